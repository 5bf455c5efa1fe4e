\name{read_fsc}
\alias{read_fsc}
\title{Read a korvex coefficient file}
\description{
Reads a coefficient file as korvex reads it: the sectioned layout
(\code{[STD]}, \code{[MEAN]}, \code{[FSC_SORTED]}) when its first byte is
\code{[}, the legacy layout (matrix, one ignored line, standard deviations,
means) otherwise. Lines that begin with \code{#}, \code{;} or \code{!} are
comments. The names lines of the variables and the factors,
\preformatted{# variables: "A1","A2","mean radius"
# factors: "MR1","MR2"}
are comment lines too: after the colon, names separated by commas, blanks
around a name ignored, each name bare or in double quotes with \code{""}
for a quote inside. The variables line holds exactly one name per variable,
the factors line one name per real factor (the zero columns that pad the
matrix to a square are not named); at most one line of each.
}
\usage{
read_fsc(file)
}
\arguments{
\item{file}{the coefficient file.}
}
\value{
A list of \code{std}, \code{mean} (\code{NULL} when the file has none),
\code{fsc}, the square coefficient matrix, one row per variable,
\code{variables} and \code{factors}, the names of the names lines
(\code{NULL} when the file has no such line). An error, naming the file and
the line, for a file korvex would refuse: a names line that cannot be read,
a second one of a kind, more or fewer variable names than variables, more
factor names than variables.
}
\seealso{\code{\link{write_fsc}}, \code{\link{korvexfsc-package}} for the
walk from a fit to scores.}
\examples{
wine <- read_fsc(system.file("extdata", "wine.fsc", package = "korvexfsc"))
dim(wine$fsc)
wine$mean
}
