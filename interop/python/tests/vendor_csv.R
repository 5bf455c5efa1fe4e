# Builds, from a psych factor analysis of bfi, the score coefficient exports
# that SAS and SPSS write, so that the converter can be tested without either
# program. Usage: Rscript vendor_csv.R OUTDIR
#
# The layouts follow the programs' documentation of these data sets:
#   sas_outstat.csv  PROC FACTOR OUTSTAT= (with SCORE) exported as CSV:
#                    _TYPE_,_NAME_,<variables>; rows MEAN, STD, N, CORR (one
#                    per variable), COMMUNAL, PATTERN and SCORE (one per factor)
#   spss_fsc.csv     FACTOR /MATRIX OUT(FSC=) saved as CSV: ROWTYPE_,FACTOR_,
#                    <variables>; rows MEAN, STDDEV, FSCOEF (one per factor)
#   spss_fsc_semicolon.csv  the same with ";" between fields and decimal commas
# and, for the comparison:
#   heldout.dat      the held-out rows, one per line
#   psych.scores     psych's scores of them: predict(fit, heldout, old.data = training rows)
# The coefficients are written with 12 significant digits, less than these
# programs can export, to show that such exports still reproduce the scores.
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)

items <- psych::bfi[, 1:25]
items <- items[stats::complete.cases(items), ]
train <- items[1:2000, ]
test <- items[2001:nrow(items), ]
fit <- suppressMessages(psych::fa(train, nfactors = 5, rotate = "varimax", scores = "regression"))
w <- unclass(fit$weights)
vars <- colnames(train)
k <- ncol(w)

num <- function(x) sprintf("%.12g", x)
csv_line <- function(cells, sep = ",") paste(cells, collapse = sep)

means <- colMeans(train)
sds <- apply(train, 2, sd)
r <- cor(train)
loadings <- unclass(fit$loadings)
sas <- c(
  csv_line(c("_TYPE_", "_NAME_", vars)),
  csv_line(c("MEAN", "", num(means))),
  csv_line(c("STD", "", num(sds))),
  csv_line(c("N", "", rep(nrow(train), length(vars)))),
  vapply(seq_along(vars), function(i) csv_line(c("CORR", vars[i], num(r[i, ]))), ""),
  csv_line(c("COMMUNAL", "", num(fit$communality))),
  vapply(seq_len(k), function(j) csv_line(c("PATTERN", paste0("Factor", j), num(loadings[, j]))), ""),
  vapply(seq_len(k), function(j) csv_line(c("SCORE", paste0("Factor", j), num(w[, j]))), ""))
writeLines(sas, file.path(out, "sas_outstat.csv"))

spss_rows <- function(sep, fmt) c(
  csv_line(c("ROWTYPE_", "FACTOR_", vars), sep),
  csv_line(c("MEAN", "", fmt(means)), sep),
  csv_line(c("STDDEV", "", fmt(sds)), sep),
  vapply(seq_len(k), function(j) csv_line(c("FSCOEF", j, fmt(w[, j])), sep), ""))
writeLines(spss_rows(",", num), file.path(out, "spss_fsc.csv"))
writeLines(spss_rows(";", function(x) chartr(".", ",", num(x))),
           file.path(out, "spss_fsc_semicolon.csv"))

writeLines(apply(as.matrix(test), 1, paste, collapse = " "), file.path(out, "heldout.dat"))
scores <- predict(fit, test, old.data = train)
writeLines(apply(scores, 1, function(s) paste(sprintf("%.17g", s), collapse = " ")),
           file.path(out, "psych.scores"))
