# Builds the score coefficient exports of SAS and SPSS from R fits of psych's
# bfi, so that the converter can be tested without either program, and the
# scores each export implies for held-out rows. Usage:
#   Rscript vendor_exports.R OUTDIR
# (used by the tests of both packages: interop/r and interop/python)
# Writes OUTDIR/cases.tsv, one line per export: the file, the --by choice
# (or "-"), the held-out rows (.dat) and the scores to expect (.scores).
#
# The layouts follow the programs' documentation:
#   SAS OUTSTAT= of PROC FACTOR (with SCORE) and PROC PRINCOMP: BY variables,
#     _TYPE_, _NAME_, one column per variable; rows MEAN, STD, N, CORR, ...,
#     SCORE (one per factor, _NAME_ Factor1, ...); NOINT: USTD and USCORE;
#     PRINCOMP COV: no STD row. Exported with PROC EXPORT (CSV) or PROC
#     PRINT / ODS CSV (an Obs column first).
#   SPSS FACTOR /MATRIX=OUT(FSC=): split variables, ROWTYPE_, VARNAME_, one
#     column per variable; rows MEAN, STDDEV (not with /METHOD=COVARIANCE)
#     and FSCOEF (VARNAME_ FAC1, FAC2, ...). Saved as CSV by SAVE TRANSLATE.
# The numbers are printed with 12 significant digits (SAS's BEST12. shows
# about that many), except in the 2-decimal export that must be refused.
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)

bfi <- psych::bfi[stats::complete.cases(psych::bfi[, 1:25]), c(1:25, 26)]
vars <- colnames(bfi)[1:25]
train <- bfi[1:2000, ]
test <- bfi[2001:nrow(bfi), ]
num <- function(x) sprintf("%.12g", x)
line <- function(..., sep = ",") paste(c(...), collapse = sep)
cases <- character(0)

# Held-out rows and the scores to expect, and a line of cases.tsv.
expect <- function(name, export, by, rows, scores) {
  writeLines(apply(as.matrix(rows[, vars]), 1, paste, collapse = " "),
             file.path(out, paste0(name, ".dat")))
  writeLines(apply(as.matrix(scores), 1, function(s) paste(sprintf("%.17g", s), collapse = " ")),
             file.path(out, paste0(name, ".scores")))
  cases <<- c(cases, paste(export, by, paste0(name, ".dat"), paste0(name, ".scores"), sep = "\t"))
}

fa5 <- function(x) suppressMessages(psych::fa(x[, vars], nfactors = 5, rotate = "varimax"))

# SAS PROC FACTOR OUTSTAT= rows of one fit; `by` the BY values in front.
sas_factor_rows <- function(fit, x, by = character(0), sep = ",") {
  w <- unclass(fit$weights)
  r <- cor(x[, vars])
  k <- ncol(w)
  c(line(by, "MEAN", "", num(colMeans(x[, vars])), sep = sep),
    line(by, "STD", "", num(apply(x[, vars], 2, sd)), sep = sep),
    line(by, "N", "", rep(nrow(x), 25), sep = sep),
    vapply(seq_along(vars), function(i) line(by, "CORR", vars[i], num(r[i, ]), sep = sep), ""),
    line(by, "COMMUNAL", "", num(fit$communality), sep = sep),
    vapply(seq_len(k), function(j) line(by, "PATTERN", paste0("Factor", j),
                                         num(unclass(fit$loadings)[, j]), sep = sep), ""),
    vapply(seq_len(k), function(j) line(by, "SCORE", paste0("Factor", j), num(w[, j]),
                                         sep = sep), ""))
}

fit <- fa5(train)
psych_scores <- predict(fit, test[, vars], old.data = train[, vars])
writeLines(c(line("_TYPE_", "_NAME_", vars), sas_factor_rows(fit, train)),
           file.path(out, "sas_outstat.csv"))
expect("sas_outstat", "sas_outstat.csv", "-", test, psych_scores)

# BY gender: one fit per group. With an Obs column (PROC PRINT / ODS CSV).
groups <- split(train, train$gender)
fits <- lapply(groups, fa5)
by_rows <- unlist(lapply(names(groups), function(g) sas_factor_rows(fits[[g]], groups[[g]], g)))
writeLines(c(line("Obs", "gender", "_TYPE_", "_NAME_", vars),
             paste(seq_along(by_rows), by_rows, sep = ",")),
           file.path(out, "sas_by_obs.csv"))
for (g in names(groups)) {
  held <- test[test$gender == as.numeric(g), ]
  expect(paste0("sas_by_obs_", g), "sas_by_obs.csv", paste0("gender=", g), held,
         predict(fits[[g]], held[, vars], old.data = groups[[g]][, vars]))
}
# One BY group only: the BY and Obs columns must still not be read as variables.
one <- sas_factor_rows(fits[["2"]], groups[["2"]], "2")
writeLines(c(line("Obs", "gender", "_TYPE_", "_NAME_", vars), paste(seq_along(one), one, sep = ",")),
           file.path(out, "sas_one_group.csv"))
held2 <- test[test$gender == 2, ]
expect("sas_one_group", "sas_one_group.csv", "-", held2,
       predict(fits[["2"]], held2[, vars], old.data = groups[["2"]][, vars]))
# The same BY data set as SAS's own file (written by haven, where it is).
sas_frame <- do.call(rbind, lapply(names(groups), function(g) {
  x <- groups[[g]][, vars]
  w <- unclass(fits[[g]]$weights)
  d <- rbind(colMeans(x), apply(x, 2, sd), t(w))
  data.frame(gender = as.numeric(g), `_TYPE_` = c("MEAN", "STD", rep("SCORE", 5)),
             `_NAME_` = c("", "", paste0("Factor", 1:5)), d, check.names = FALSE,
             row.names = NULL)
}))
held1 <- test[test$gender == 1, ]
if (requireNamespace("haven", quietly = TRUE)) {
  suppressWarnings(haven::write_sas(sas_frame, file.path(out, "sas_by.sas7bdat")))
  expect("sas_by_sas7bdat", "sas_by.sas7bdat", "gender=1", held1,
         predict(fits[["1"]], held1[, vars], old.data = groups[["1"]][, vars]))
}

# NOINT: USTD (uncorrected standard deviations) and USCORE, the coefficients
# of uncentred data: prcomp(center = FALSE, scale. = TRUE) is that map.
pc <- prcomp(train[, vars], center = FALSE, scale. = TRUE, rank. = 5)
writeLines(c(line("_TYPE_", "_NAME_", vars),
             line("MEAN", "", num(colMeans(train[, vars]))),
             line("STD", "", num(apply(train[, vars], 2, sd))),
             line("USTD", "", num(pc$scale)),
             line("N", "", rep(2000, 25)),
             vapply(1:5, function(j) line("USCORE", paste0("Prin", j), num(pc$rotation[, j])), "")),
           file.path(out, "sas_noint.csv"))
expect("sas_noint", "sas_noint.csv", "-", test, predict(pc, test[, vars]))

# PROC PRINCOMP COV: no STD row; the SCORE rows apply to centred raw data.
pcov <- prcomp(train[, vars], scale. = FALSE, rank. = 5)
writeLines(c(line("_TYPE_", "_NAME_", vars),
             line("MEAN", "", num(pcov$center)),
             line("N", "", rep(2000, 25)),
             line("EIGENVAL", "", num(c(pcov$sdev^2, rep(0, 0)))[1:25]),
             vapply(1:5, function(j) line("SCORE", paste0("Prin", j), num(pcov$rotation[, j])), "")),
           file.path(out, "sas_princomp_cov.csv"))
expect("sas_princomp_cov", "sas_princomp_cov.csv", "-", test, predict(pcov, test[, vars]))

# 12 factors in _NAME_ order (Factor1, Factor10, Factor11, Factor12, Factor2,
# ...), every line with a trailing delimiter.
pr12 <- psych::principal(train[, vars], nfactors = 12, rotate = "none")
w12 <- unclass(pr12$weights)
sorted <- order(paste0("Factor", 1:12))
writeLines(paste0(c(line("_TYPE_", "_NAME_", vars),
                    line("MEAN", "", num(colMeans(train[, vars]))),
                    line("STD", "", num(apply(train[, vars], 2, sd))),
                    vapply(sorted, function(j) line("SCORE", paste0("Factor", j), num(w12[, j])), "")),
                  ","),
           file.path(out, "sas_factor12_sorted.csv"))
expect("sas_factor12_sorted", "sas_factor12_sorted.csv", "-", test,
       predict(pr12, test[, vars], old.data = train[, vars]))

# SPSS: the documented FSC layout, split by gender, COVARIANCE, FAC1_1 names,
# the FACTOR_ variant, semicolons with decimal commas, and a 2-decimal export.
spss_rows <- function(fit, x, by = character(0), names = paste0("FAC", 1:5), sep = ",",
                      fmt = num, std = TRUE) {
  w <- unclass(fit$weights)
  c(line(by, "MEAN", "", fmt(colMeans(x[, vars])), sep = sep),
    if (std) line(by, "STDDEV", "", fmt(apply(x[, vars], 2, sd)), sep = sep),
    vapply(1:5, function(j) line(by, "FSCOEF", names[j], fmt(w[, j]), sep = sep), ""))
}
spss_head <- line("ROWTYPE_", "VARNAME_", vars)
writeLines(c(spss_head, spss_rows(fit, train)), file.path(out, "spss_fsc.csv"))
expect("spss_fsc", "spss_fsc.csv", "-", test, psych_scores)
writeLines(c(line("gender", spss_head), unlist(lapply(names(groups), function(g)
  spss_rows(fits[[g]], groups[[g]], g)))), file.path(out, "spss_split.csv"))
expect("spss_split", "spss_split.csv", "gender=1", held1,
       predict(fits[["1"]], held1[, vars], old.data = groups[["1"]][, vars]))
cov_fit <- list(weights = pcov$rotation)
writeLines(c(spss_head, spss_rows(cov_fit, train, std = FALSE)), file.path(out, "spss_covariance.csv"))
expect("spss_covariance", "spss_covariance.csv", "-", test, predict(pcov, test[, vars]))
writeLines(c(spss_head, spss_rows(fit, train, names = paste0("FAC", 1:5, "_1"))),
           file.path(out, "spss_fac1_1.csv"))
expect("spss_fac1_1", "spss_fac1_1.csv", "-", test, psych_scores)
writeLines(c(line("ROWTYPE_", "FACTOR_", vars), spss_rows(fit, train, names = 1:5)),
           file.path(out, "spss_factor_column.csv"))
expect("spss_factor_column", "spss_factor_column.csv", "-", test, psych_scores)
writeLines(c(line("ROWTYPE_", "VARNAME_", vars, sep = ";"),
             spss_rows(fit, train, sep = ";", fmt = function(x) chartr(".", ",", num(x)))),
           file.path(out, "spss_semicolon.csv"))
expect("spss_semicolon", "spss_semicolon.csv", "-", test, psych_scores)
writeLines(c(spss_head, spss_rows(fit, train, fmt = function(x) sprintf("%.2f", x))),
           file.path(out, "spss_f8_2.csv"))

writeLines(cases, file.path(out, "cases.tsv"))
