# The grammar cases korvex's own tests read (tests/cases/*.tsv): number rows
# and names lines, read by this package as korvex reads them.

# $KORVEX_CASES, the copy a package build puts into the package (inst/cases),
# or the source tree's own; the tests are skipped when there is none.
cases_dir <- function() {
  for (d in c(Sys.getenv("KORVEX_CASES"), system.file("cases", package = "korvexfsc"),
              file.path("..", "..", "..", "..", "tests", "cases"))) {
    if (nzchar(d) && file.exists(file.path(d, "number_rows.tsv"))) return(d)
  }
  why <- "no grammar cases: set KORVEX_CASES to the tests/cases folder of korvex's sources"
  if (identical(Sys.getenv("KORVEX_REQUIRED"), "1")) stop(why)
  testthat::skip(why)
}

# A column's bytes as a string (R's strings end at a NUL, as korvex's text does).
unescape <- function(text) {
  b <- charToRaw(text)
  out <- raw(0)
  i <- 1L
  while (i <= length(b)) {
    if (b[i] == charToRaw("\\") && i < length(b)) {
      c <- rawToChar(b[i + 1L])
      if (c == "x") {
        out <- c(out, as.raw(strtoi(rawToChar(b[i + 2:3]), 16L)))
        i <- i + 4L
        next
      }
      out <- c(out, charToRaw(switch(c, t = "\t", n = "\n", r = "\r", v = "\v", f = "\f",
                                     "0" = "\001", "\\" = "\\")))
      if (c == "0") out[length(out)] <- as.raw(0)
      i <- i + 2L
    } else {
      out <- c(out, b[i])
      i <- i + 1L
    }
  }
  nul <- which(out == as.raw(0))
  if (length(nul)) out <- out[seq_len(nul[1] - 1L)]
  rawToChar(out)
}

read_cases <- function(name) {
  file <- file.path(cases_dir(), name)
  lines <- readLines(file, encoding = "UTF-8", warn = FALSE)
  at <- which(nzchar(lines) & !startsWith(lines, "##"))
  lapply(at, function(i) {
    columns <- strsplit(lines[i], "\t", fixed = TRUE)[[1]]
    if (endsWith(lines[i], "\t")) columns <- c(columns, "")
    list(line = i, columns = vapply(columns, unescape, "", USE.NAMES = FALSE))
  })
}

bits <- function(v) {
  vapply(v, function(x) paste(rev(as.character(writeBin(x, raw(), endian = "little"))),
                              collapse = ""), "")
}

expected <- function(word) {
  switch(word, inf = Inf, "-inf" = -Inf, nan = abs(NaN), "-nan" = -abs(NaN), as.numeric(word))
}

test_that("number rows are read as korvex reads them, bit for bit", {
  for (case in read_cases("number_rows.tsv")) {
    c <- case$columns
    got <- scan_row(c[1])
    label <- paste0("number_rows.tsv line ", case$line)
    want <- vapply(strsplit(c[3], " ", fixed = TRUE)[[1]], expected, 0, USE.NAMES = FALSE)
    expect_identical(got$consumed, as.integer(c[2]), label = label)
    expect_identical(bits(got$values), bits(want), label = label)
  }
})

test_that("names lines are read as korvex reads them", {
  for (case in read_cases("names_lines.tsv")) {
    c <- case$columns
    line <- parse_names_line(c[1])
    got <- if (is.null(line$kind)) "none" else if (nzchar(line$error)) {
      c(line$kind, "error", line$error)
    } else {
      c(line$kind, "names", line$names)
    }
    expect_identical(enc2utf8(got), enc2utf8(c[-1]), label = paste0("names_lines.tsv line ", case$line))
  }
})
