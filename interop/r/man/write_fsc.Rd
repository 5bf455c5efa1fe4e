\name{write_fsc}
\alias{write_fsc}
\alias{fsc_coefficients}
\title{Write a korvex coefficient file from a fitted model}
\description{
Writes the coefficient file korvex scores new data with: the standard
deviations and means the fit standardized with, and its score coefficients,
padded with zero columns to a square matrix, the factors in the fit's order
and with its signs. korvex then computes, for every row x of a data file,
\code{((x - mean) / std) \%*\% coefficients}.
}
\usage{
write_fsc(file, model, data = NULL, method = NULL)
fsc_coefficients(model, data = NULL, method = NULL)
}
\arguments{
\item{file}{the coefficient file to write.}
\item{model}{a psych \code{fa()} or \code{principal()} result (its
  \code{weights}), a \code{factanal()} fit or a \code{prcomp()} fit.}
\item{data}{the data the model was fitted on: the means and n - 1 standard
  deviations of its columns (taken by the fit's variable names) are written.
  Needed for psych and factanal fits, ignored for prcomp fits, which keep
  their own. A warning says when the correlations of \code{data} (of the
  kind the fit used: Pearson, Spearman or Kendall) differ from the fit's;
  for polychoric, tetrachoric, mixed or covariance fits there is no such
  check.}
\item{method}{factanal only: \code{"regression"} or \code{"Bartlett"}; by
  default the \code{scores} the fit was called with, or regression.}
}
\value{
The file holds, after \code{[STD]} and \code{[MEAN]}, a comment line naming
the package, the versions and the method, and the names lines of the
variables (the fit's variable names, \code{V1} ... where it has none) and
the factors (the fit's column names, \code{F1} ... where it has none); see
\code{\link{read_fsc}}.
\code{write_fsc} returns, invisibly, what \code{fsc_coefficients} returns: a
list of \code{std}, \code{mean}, \code{weights} (variables x factors),
\code{variables}, \code{factors} and \code{comment}.
}
\details{
korvex reproduces the scores psych's \code{predict(fit, newdata, old.data =
data)}, factanal's own scores and \code{predict.prcomp} compute, to the 8
significant digits of a score file. See doc/scoring-new-data.md in the korvex
sources.
}
\seealso{\code{\link{korvexfsc-package}} for the walk from a fit to
scores, \code{\link{read_fsc}}.}
\examples{
fit <- prcomp(USArrests, scale. = TRUE, rank. = 2)
fsc <- tempfile(fileext = ".fsc")
write_fsc(fsc, fit)
str(fsc_coefficients(fit))
if (requireNamespace("psych", quietly = TRUE)) {
  items <- psych::bfi[complete.cases(psych::bfi[, 1:25]), 1:25]
  train <- items[1:2000, ]
  fa5 <- psych::fa(train, nfactors = 5)
  write_fsc(fsc, fa5, data = train)
  read_fsc(fsc)$factors
}
}
