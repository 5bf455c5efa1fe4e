\name{convert_export}
\alias{convert_export}
\alias{read_export}
\title{Convert SAS or SPSS score coefficients to a korvex coefficient file}
\description{
Reads the score coefficients SAS or SPSS saved, as a CSV export, an SPSS
\code{.sav} matrix file or a SAS \code{.sas7bdat} data set (both read with
haven), and writes the coefficient file korvex scores new data with.
}
\usage{
convert_export(input, output, layout = NULL, by = NULL, accept_rounded = FALSE,
               sep = NULL)
read_export(input, layout = NULL, by = NULL, accept_rounded = FALSE, sep = NULL)
}
\arguments{
\item{input}{the export: a CSV file (any extension but the two below), a
  \code{.sav} or a \code{.sas7bdat} file.}
\item{output}{the coefficient file to write.}
\item{layout}{\code{"sas"} or \code{"spss"}; by default told by the header
  (a \code{_TYPE_} or a \code{ROWTYPE_} column).}
\item{by}{the BY (split-file) group to convert, as a named list such as
  \code{list(gender = 2)}; needed for a file of several groups.}
\item{accept_rounded}{take coefficients printed with fewer than 9
  significant digits, with a warning, instead of refusing them.}
\item{sep}{the field separator of a CSV export; by default the one of
  \code{","}, \code{";"} and tab the header line holds most. With \code{";"}
  or tab a decimal comma is read.}
}
\details{
\describe{
\item{SAS}{the \code{OUTSTAT=} data set of \code{PROC FACTOR} with the
  \code{SCORE} option, or of \code{PROC PRINCOMP}: the BY variables,
  \code{_TYPE_}, \code{_NAME_} and one column per variable. Rows used:
  \code{MEAN}, \code{STD} and one \code{SCORE} row per factor; of a
  \code{NOINT} analysis \code{USTD} and \code{USCORE} (mean 0). Without a
  \code{STD} row (\code{PROC PRINCOMP COV}) the standard deviation is 1, with
  a note. An \code{Obs} column (\code{PROC PRINT}, ODS) is skipped.}
\item{SPSS}{the matrix file of \code{FACTOR /MATRIX=OUT(FSC=file)}: the
  split-file variables, \code{ROWTYPE_}, \code{VARNAME_} and one column per
  variable. Rows used: \code{MEAN}, \code{STDDEV} and one \code{FSCOEF} row
  per factor (\code{FAC1}, \code{FAC2}, ...). \code{/METHOD=COVARIANCE}
  writes no \code{STDDEV} row: standard deviation 1, with a note.}
}
Every column before \code{_TYPE_} / \code{ROWTYPE_} but \code{Obs} is a BY
variable, never a variable of the model. The factors keep the names and
the order of the file, except that names differing only in a trailing
number (\code{Factor1} ... \code{Factor12}) are put in numeric order.
A CSV export holds the numbers as printed: coefficients (and standard
deviations) printed with fewer than 9 significant digits are refused, with
a message that says how to export more (SPSS: \code{FORMATS ... (F20.16)}
before \code{SAVE TRANSLATE}; SAS: \code{FORMAT _NUMERIC_ BEST32.} before
\code{PROC EXPORT}; or the \code{.sav} / \code{.sas7bdat} file itself).
Whatever cannot be mapped is an error naming the row or the column, and no
file is written. The notes (what the converter chose) are messages.
}
\value{
\code{read_export} returns a list of \code{std}, \code{mean},
\code{weights} (variables x factors), \code{variables}, \code{factors},
\code{layout}, \code{group} (the BY values), \code{notes}, \code{digits}
(the most significant digits of a coefficient; \code{NA} for the binary
files) and \code{rows} (the score rows used); \code{convert_export} returns
it invisibly.
}
\seealso{\code{\link{write_fsc}}, \code{\link{read_fsc}}.}
\examples{
csv <- tempfile(fileext = ".csv")
writeLines(c("_TYPE_,_NAME_,a,b",
             "MEAN,,10,20",
             "STD,,2,4",
             "SCORE,Factor1,0.412345678901,0.587654321098"), csv)
fsc <- tempfile(fileext = ".fsc")
convert_export(csv, fsc)
read_fsc(fsc)$factors
}
