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
  their own.}
\item{method}{factanal only: \code{"regression"} or \code{"Bartlett"}; by
  default the \code{scores} the fit was called with, or regression.}
}
\value{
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
\examples{
\dontrun{
items <- psych::bfi[complete.cases(psych::bfi[, 1:25]), 1:25]
train <- items[1:2000, ]
fit <- psych::fa(train, nfactors = 5)
write_fsc("bfi.fsc", fit, data = train)
# shell: korvex -s 5 -f bfi.fsc new.dat
}
}
