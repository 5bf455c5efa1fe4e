\name{read_fsc}
\alias{read_fsc}
\title{Read a korvex coefficient file}
\description{
Reads a coefficient file as korvex reads it: the sectioned layout
(\code{[STD]}, \code{[MEAN]}, \code{[FSC_SORTED]}) when its first byte is
\code{[}, the legacy layout (matrix, one ignored line, standard deviations,
means) otherwise. Lines that begin with \code{#}, \code{;} or \code{!} are
comments.
}
\usage{
read_fsc(file)
}
\arguments{
\item{file}{the coefficient file.}
}
\value{
A list of \code{std}, \code{mean} (\code{NULL} when the file has none) and
\code{fsc}, the square coefficient matrix, one row per variable.
}
