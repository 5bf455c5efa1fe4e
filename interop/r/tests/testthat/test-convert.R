# convert_export() on the SAS and SPSS layouts built by the package's
# exports/vendor_exports.R from R fits of psych's bfi (no SAS or SPSS here),
# each scored by korvex against the fit's own scores of held-out rows.

exports <- local({
  dir <- NULL
  function() {
    need_psych()
    if (is.null(dir)) {
      dir <<- tempfile("exports-")
      script <- system.file("exports", "vendor_exports.R", package = "korvexfsc", mustWork = TRUE)
      status <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(script), shQuote(dir)))
      stopifnot(status == 0)
    }
    dir
  }
})

test_that("every layout reproduces the fit's scores, with the file's factor names", {
  dir <- exports()
  cases <- utils::read.delim(file.path(dir, "cases.tsv"), header = FALSE,
                             col.names = c("export", "by", "data", "scores"),
                             colClasses = "character")
  expect_true(all(c("sas_by.sas7bdat", "spss_split.csv", "sas_noint.csv") %in% cases$export) ||
                !requireNamespace("haven", quietly = TRUE))
  factors <- list(sas_noint.csv = paste0("Prin", 1:5), sas_princomp_cov.csv = paste0("Prin", 1:5),
                  sas_factor12_sorted.csv = paste0("Factor", 1:12),
                  spss_fac1_1.csv = paste0("FAC", 1:5, "_1"),
                  spss_factor_column.csv = paste0("FACTOR_", 1:5))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    by <- if (case$by == "-") NULL else {
      kv <- strsplit(case$by, "=", fixed = TRUE)[[1]]
      stats::setNames(list(kv[2]), kv[1])
    }
    fsc <- tempfile(fileext = ".fsc")
    parts <- suppressMessages(convert_export(file.path(dir, case$export), fsc, by = by))
    want_factors <- factors[[case$export]]
    if (is.null(want_factors)) {
      want_factors <- if (startsWith(case$export, "sas")) paste0("Factor", 1:5) else paste0("FAC", 1:5)
    }
    back <- read_fsc(fsc)
    expect_identical(back$factors, want_factors, label = case$export)
    expect_identical(back$variables[1:3], c("A1", "A2", "A3"))
    rows <- as.matrix(utils::read.table(file.path(dir, case$data)))
    got <- run_korvex(fsc, rows, c("-s", length(want_factors)))
    want <- as.matrix(utils::read.table(file.path(dir, case$scores)))
    expect_scores(got, want, sprintf("convert_export %s%s", case$export,
                                     if (is.null(by)) "" else paste0(", by ", case$by)))
  }
})

test_that("notes say what the converter chose", {
  dir <- exports()
  fsc <- tempfile(fileext = ".fsc")
  notes <- list(
    spss_covariance.csv = "no STDDEV row (/METHOD=COVARIANCE): the coefficients apply to unscaled data, standard deviation 1",
    sas_princomp_cov.csv = "no STD row: the coefficients apply to unscaled data, standard deviation 1",
    sas_noint.csv = "USCORE rows (NOINT): the coefficients apply to uncentred data, mean 0",
    sas_factor12_sorted.csv = "factors put in numeric order: Factor1 Factor2 Factor3")
  for (export in names(notes)) {
    expect_message(convert_export(file.path(dir, export), fsc), notes[[export]], fixed = TRUE)
  }
  expect_silent(convert_export(file.path(dir, "sas_one_group.csv"), fsc))
})

test_that("a rounded export, a file of several groups and unmappable files are refused", {
  dir <- exports()
  fsc <- tempfile(fileext = ".fsc")
  expect_error(convert_export(file.path(dir, "spss_f8_2.csv"), fsc),
               "printed with at most 3 significant digits (line 4: 0.01 0.05 0.04); scores to a score file's 8 digits need 9 or more: export more digits: SPSS: FORMATS",
               fixed = TRUE)
  expect_false(file.exists(fsc))
  expect_warning(convert_export(file.path(dir, "spss_f8_2.csv"), fsc, accept_rounded = TRUE),
                 "at most 3 significant digits")
  expect_true(file.exists(fsc))
  unlink(fsc)
  expect_error(convert_export(file.path(dir, "sas_by_obs.csv"), fsc),
               "holds 2 models, one per BY or split-file group (gender=1; gender=2); choose one with by",
               fixed = TRUE)
  expect_error(convert_export(file.path(dir, "sas_by_obs.csv"), fsc, by = list(gender = 3)),
               "no groups match gender=3; the groups are: gender=1; gender=2", fixed = TRUE)
  head <- "_TYPE_,_NAME_,a,b"
  digits <- "0.123456789,0.987654321"
  bad <- list(
    list(text = c(head, "MEAN,,1,2", "STD,,1,1"), message = "no SCORE rows (PROC FACTOR needs the SCORE option)"),
    list(text = c(head, "MEAN,,1,.", "STD,,1,1", paste0("SCORE,Factor1,", digits)),
         message = "line 2 (MEAN row), column b: missing value"),
    list(text = c(head, "MEAN,,1,2", "STD,,1,1", "SCORE,Factor1,0.123456789,x"),
         message = "line 4 (SCORE row), column b: 'x' is not a number"),
    list(text = c(head, "MEAN,,1,2", "STD,,1,1", "STD,,1,1", paste0("SCORE,Factor1,", digits)),
         message = "2 STD rows (lines 3, 4)"),
    list(text = c("x,y", "1,2"), message = "neither a _TYPE_ column (SAS) nor a ROWTYPE_ column"))
  for (case in bad) {
    csv <- tempfile(fileext = ".csv")
    writeLines(case$text, csv)
    expect_error(convert_export(csv, fsc), case$message, fixed = TRUE)
    expect_false(file.exists(fsc))
  }
})

test_that("SPSS .sav matrix files are read with haven", {
  dir <- exports()
  testthat::skip_if_not_installed("haven")
  csv <- utils::read.csv(file.path(dir, "spss_split.csv"), colClasses = c(VARNAME_ = "character"))
  sav <- tempfile(fileext = ".sav")
  haven::write_sav(csv, sav)
  fsc <- tempfile(fileext = ".fsc")
  convert_export(sav, fsc, by = list(gender = 1))
  rows <- as.matrix(utils::read.table(file.path(dir, "spss_split.dat")))
  expect_scores(run_korvex(fsc, rows, c("-s", "5")),
                as.matrix(utils::read.table(file.path(dir, "spss_split.scores"))),
                "convert_export .sav (haven), split gender=1")
})
