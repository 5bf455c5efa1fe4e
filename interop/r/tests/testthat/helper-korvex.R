# Runs the korvex program on rows of numbers and compares its scores with the
# scores a fitting tool computes itself.

# The korvex program: $KORVEX, else korvex on the PATH. A test that needs it
# is skipped when there is none, unless KORVEX_REQUIRED=1 (as in CI), where
# that is a failure.
korvex_binary <- function() {
  path <- Sys.getenv("KORVEX", "")
  if (!nzchar(path)) path <- Sys.which("korvex")
  if (nzchar(path) && file.exists(path)) {
    return(normalizePath(path))
  }
  why <- if (nzchar(Sys.getenv("KORVEX"))) {
    paste("no korvex program at", Sys.getenv("KORVEX"))
  } else {
    "no korvex program: set KORVEX or put korvex on the PATH"
  }
  if (identical(Sys.getenv("KORVEX_REQUIRED"), "1")) stop(why)
  testthat::skip(why)
}

# psych is suggested, not required: its tests are skipped without it, unless
# KORVEX_REQUIRED=1.
need_psych <- function() {
  if (!identical(Sys.getenv("KORVEX_REQUIRED"), "1")) testthat::skip_if_not_installed("psych")
}

# psych's oblique rotations (oblimin, promax) need GPArotation, which is
# suggested too: without it psych leaves oblimin unrotated (with a warning)
# and fails on promax, so those cases are skipped, unless KORVEX_REQUIRED=1.
need_gparotation <- function() {
  need_psych()
  if (!identical(Sys.getenv("KORVEX_REQUIRED"), "1")) testthat::skip_if_not_installed("GPArotation")
}

write_rows <- function(x, file) {
  writeLines(apply(as.matrix(x), 1, function(r) paste(sprintf("%.17g", r), collapse = " ")),
             file)
}

# Writes `x` as a data file beside a copy of `fsc`, runs korvex with `args` in
# that directory and returns the values of the output file (.sco, or .tad with
# -i) as a matrix.
run_korvex <- function(fsc, x, args) {
  korvex <- korvex_binary()
  dir <- tempfile("korvex-run-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file.copy(fsc, file.path(dir, "model.fsc"))
  write_rows(x, file.path(dir, "rows.dat"))
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE, after = FALSE)
  out <- suppressWarnings(system2(korvex, c("-q", args, "-f", "model.fsc", "rows.dat"),
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop("korvex ended with status ", status, ":\n", paste(out, collapse = "\n"))
  }
  written <- if ("-i" %in% args) "rows.tad" else "rows.sco"
  unname(as.matrix(utils::read.table(written)))
}

# The largest difference between korvex's scores and the tool's must stay
# within 1e-7 of the largest score: a score file holds 8 significant digits.
# With KORVEX_INTEROP_REPORT set, each comparison is appended to that file.
expect_scores <- function(got, want, label) {
  want <- unname(as.matrix(want))
  expect_identical(dim(got), dim(want), label = label)
  largest <- max(abs(want))
  diff <- max(abs(got - want))
  report <- Sys.getenv("KORVEX_INTEROP_REPORT", "")
  if (nzchar(report)) {
    cat(sprintf("R  %-56s largest difference %.2e, largest score %.3g, ratio %.1e\n",
                label, diff, largest, diff / largest), file = report, append = TRUE)
  }
  expect_true(diff <= 1e-7 * largest,
              label = sprintf("%s: largest difference %.3g against largest score %.3g",
                              label, diff, largest))
}

# psych's bfi: 25 personality items of 2800 people, some missing. The complete
# cases are split: the first 2000 fit the models, the other 436 are scored.
bfi_split <- function() {
  need_psych()
  items <- psych::bfi[, 1:25]
  items <- items[stats::complete.cases(items), ]
  list(train = items[1:2000, ], test = items[2001:nrow(items), ])
}

# The korvex program if it reads delimited tables (--csv); the test is
# skipped otherwise, even under KORVEX_REQUIRED=1, since older korvex
# programs have no such option.
korvex_with_csv <- function() {
  korvex <- korvex_binary()
  help <- suppressWarnings(system2(korvex, "--help", stdout = TRUE, stderr = TRUE))
  if (!any(grepl("--csv", help, fixed = TRUE))) {
    testthat::skip("this korvex program has no --csv option")
  }
  korvex
}

# Runs `korvex --csv args -f model.fsc table` in a directory of its own,
# where `write` writes the table file; returns the score file's path.
run_korvex_table <- function(korvex, fsc, name, write, args) {
  dir <- tempfile("korvex-table-")
  dir.create(dir)
  file.copy(fsc, file.path(dir, "model.fsc"))
  write(file.path(dir, name))
  old <- setwd(dir)
  on.exit(setwd(old))
  out <- suppressWarnings(system2(korvex, shQuote(c("-q", "--csv", args, "-f", "model.fsc", name)),
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop("korvex ended with status ", status, ":\n", paste(out, collapse = "\n"))
  }
  file.path(dir, sub("[.][^.]*$", ".sco", name))
}
