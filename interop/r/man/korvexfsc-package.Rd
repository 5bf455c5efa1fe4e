\name{korvexfsc-package}
\alias{korvexfsc-package}
\alias{korvexfsc}
\docType{package}
\title{From a fit in R to korvex's scores of new data}
\description{
korvex is a command-line program that scores new observations with a model
fitted elsewhere: for every row x of a data file it computes
\code{((x - mean) / std) \%*\% W} with the training means and standard
deviations and the score coefficients \code{W} of a coefficient file. This
package writes that file from a psych \code{fa()} or \code{principal()}
result, a \code{factanal()} fit or a \code{prcomp()} fit
(\code{\link{write_fsc}}), and reads coefficient files back
(\code{\link{read_fsc}}).
}
\section{The walk from a fit to scores}{
\enumerate{
\item Fit the model on training data, in R:
\preformatted{train <- USArrests[1:40, ]
new <- USArrests[41:50, ]
fit <- prcomp(train, scale. = TRUE, rank. = 2)}
\item Write the coefficient file. psych and factanal fits do not keep
the means and standard deviations of their data: pass the training data as
\code{data} (\code{write_fsc("model.fsc", fit, data = train)}).
\preformatted{write_fsc("model.fsc", fit)}
\item Write the new rows, with a header, and score them with korvex (in a
shell), keeping the row names as an id column:
\preformatted{write.csv(new, "new.csv")
korvex --csv --keep= -s 2 -f model.fsc new.csv    # writes new.sco}
(\code{--keep=} names the column without a name, which holds the row names
that \code{write.csv} writes first),
or, with a korvex that reads only whitespace-separated numbers:
\preformatted{write.table(new, "new.dat", row.names = FALSE, col.names = FALSE)
korvex -s 2 -f model.fsc new.dat              # writes new.sco}
\item Read the scores back: \code{read.csv("new.sco", row.names = 1)} after
\code{--csv --keep=}, \code{read.table("new.sco")} otherwise. They equal
\code{predict(fit, new)} to the 8 significant digits of a score file.
}
For a k-factor model give korvex \code{-s k}: it writes 3 scores per row
unless told otherwise. The names lines of the file name the variables and
the factors.
}
\seealso{\code{\link{write_fsc}}, \code{\link{read_fsc}}; the korvex
sources' doc/scoring-new-data.md for the score methods korvex can reproduce
and each tool's conventions.}
\examples{
train <- USArrests[1:40, ]
new <- USArrests[41:50, ]
fit <- prcomp(train, scale. = TRUE, rank. = 2)
fsc <- tempfile(fileext = ".fsc")
write_fsc(fsc, fit)
m <- read_fsc(fsc)
# What korvex computes for each new row:
scores <- scale(as.matrix(new), center = m$mean, scale = m$std) \%*\% m$fsc[, 1:2]
max(abs(scores - predict(fit, new)))
korvex <- Sys.getenv("KORVEX", Sys.which("korvex"))
if (nzchar(korvex)) {
  dir <- tempfile()
  dir.create(dir)
  file.copy(fsc, file.path(dir, "model.fsc"))
  write.table(new, file.path(dir, "new.dat"), row.names = FALSE, col.names = FALSE)
  old <- setwd(dir)
  system2(korvex, c("-q", "-s", "2", "-f", "model.fsc", "new.dat"))
  print(max(abs(as.matrix(read.table("new.sco")) - predict(fit, new))))
  # The table walk: the row names go through as the first column.
  write.csv(new, "new.csv")
  system2(korvex, c("-q", "--csv", "--keep=", "-s", "2", "-f", "model.fsc", "new.csv"))
  scored <- read.csv("new.sco", row.names = 1)
  stopifnot(identical(rownames(scored), rownames(new)))
  print(max(abs(as.matrix(scored) - predict(fit, new))))
  setwd(old)
}
}
