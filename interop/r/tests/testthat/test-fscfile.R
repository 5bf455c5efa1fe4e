# Reading and writing coefficient files.

test_that("the wine example reads as a 13 x 13 model", {
  wine <- read_fsc(system.file("extdata", "wine.fsc", package = "korvexfsc", mustWork = TRUE))
  expect_identical(dim(wine$fsc), c(13L, 13L))
  expect_length(wine$std, 13)
  expect_equal(wine$mean[13], 746.893258, tolerance = 1e-8)
})

test_that("both layouts and korvex's reading rules give the same parts", {
  sectioned <- c("[FSC_SORTED]", "1 2", "# a comment between rows", "3 4",
                 "title [MEAN] text", "; comment before the data line", "5 6 trailing text",
                 "[std] is no tag", "[STD]", "0.5 1e1")
  legacy <- c("# legacy: matrix, an ignored line, std, mean", "1 2", "3 4", "ignored",
              "0.5 10", "5 6")
  want <- list(std = c(0.5, 10), mean = c(5, 6), fsc = matrix(c(1, 3, 2, 4), 2))
  for (text in list(sectioned, legacy)) {
    f <- tempfile(fileext = ".fsc")
    writeLines(text, f)
    got <- read_fsc(f)
    expect_identical(got[c("std", "mean", "fsc")], want)
  }
})

test_that("number rows are read as korvex reads them", {
  rows <- list("1  2\t3 " = c(1, 2, 3), "1 2 x 3" = c(1, 2), "x 1 2" = numeric(0),
               "1,2,3" = 1, "1-2" = c(1, -2), "1e3 -2.5E-2 +4" = c(1000, -0.025, 4),
               "0x10 inf -nan" = c(16, Inf, NaN))
  for (line in names(rows)) expect_identical(number_row(line), rows[[line]], label = line)
})

test_that("any double written with %.17g or %a reads back exactly (R's as.numeric need not)", {
  set.seed(11)
  bytes <- matrix(as.raw(sample(0:255, 8 * 300, TRUE)), 8)
  bytes[8, ] <- bytes[8, ] & as.raw(0x7f)  # positive; every exponent, subnormals among them
  x <- apply(bytes, 2, function(b) readBin(b, "double", endian = "little"))
  x <- c(x[is.finite(x)], 3.48739325, 0.1, 2^-1074, .Machine$double.xmax)
  expect_identical(number_row(paste(sprintf("%.17g", x), collapse = " ")), x)
  expect_identical(number_row(paste(sprintf("%a", -x), collapse = "\t")), -x)
})

test_that("values are written so that they read back exactly", {
  parts <- list(std = c(1 / 3, pi, 1e-300), mean = c(-2 / 7, 0, 123456.789),
                weights = matrix(c(0.1, -1 / 9, 2^-40, exp(1), 5, -6), 3, 2),
                variables = c("a", "b", "c"), factors = c("F1", "F2"), comment = "test")
  f <- tempfile(fileext = ".fsc")
  write_fsc_parts(f, parts)
  back <- read_fsc(f)
  expect_identical(back$std, parts$std)
  expect_identical(back$mean, parts$mean)
  expect_identical(back$fsc, cbind(parts$weights, 0))
})

test_that("names of any kind are written as names lines and read back", {
  variables <- c("A1", "mean radius", "x,y", "say \"hi\"", " lead", "#7", "gr\u00f6\u00dfe")
  parts <- list(std = rep(1, 7), mean = rep(0, 7), weights = diag(7)[, 1:2],
                variables = variables, factors = c("MR1", "F,2"), comment = "test")
  f <- tempfile(fileext = ".fsc")
  write_fsc_parts(f, parts)
  text <- readLines(f, encoding = "UTF-8")
  expect_identical(
    text[grepl("^# (variables|factors):", text)],
    c(enc2utf8("# variables: \"A1\",\"mean radius\",\"x,y\",\"say \"\"hi\"\"\",\" lead\",\"#7\",\"gr\u00f6\u00dfe\""),
      "# factors: \"MR1\",\"F,2\""))
  back <- read_fsc(f)
  expect_identical(back$variables, enc2utf8(variables))
  expect_identical(back$factors, c("MR1", "F,2"))
  for (bad in list(c("a", ""), c("a", "b\nc"))) {
    expect_error(write_fsc_parts(f, utils::modifyList(parts, list(variables = c(variables[1:5], bad)))),
                 "cannot be written")
  }
})

test_that("names lines: bare fields, blanks, a CR; files without names; bad lines refused", {
  body <- c("[STD]", "1 1", "[FSC_SORTED]", "1 0", "0 1")
  f <- tempfile(fileext = ".fsc")
  writeLines(c(body[1:2], "# variables:  a , \"b\" \r", "# factors: F1", body[3:5]), f)
  expect_identical(read_fsc(f)[c("variables", "factors")], list(variables = c("a", "b"), factors = "F1"))
  writeLines(c(body[1:2], "# variables (old human-readable line): a b", body[3:5]), f)
  expect_identical(read_fsc(f)[c("variables", "factors")], list(variables = NULL, factors = NULL))
  bad <- list(
    list(line = "# variables: a,b,c", message = "3 variable names for 2 variables"),
    list(line = "# factors: a,b,c", message = "3 factor names for 2 variables"),
    list(line = "# variables: \"a,b",
         message = "line 3: a quote that does not close in the \"# variables:\" line"),
    list(line = "# variables: b,b", message = "line 3: \"b\" is named twice in the \"# variables:\" line"),
    list(line = "# variables: a,,b", message = "an empty name"),
    list(line = c("# factors: a", "# factors: b"), message = "line 4: a second \"# factors:\" line"))
  for (case in bad) {
    writeLines(c(body[1:2], case$line, body[3:5]), f)
    expect_error(read_fsc(f), case$message, fixed = TRUE)
  }
})

test_that("parts korvex cannot use are refused", {
  good <- list(std = c(1, 2), mean = c(0, 0), weights = diag(2), variables = c("a", "b"),
               factors = c("F1", "F2"), comment = "test")
  three <- list(weights = matrix(1, 2, 3), factors = c("F1", "F2", "F3"))
  f <- tempfile(fileext = ".fsc")
  bad <- list(
    list(change = list(std = c(1, 0)), message = "variable b has no positive standard deviation"),
    list(change = list(mean = c(0, NA)), message = "not a finite number"),
    list(change = three, message = "3 factors for 2 variables"),
    list(change = list(mean = 0), message = "2 standard deviations, 1 means"))
  for (case in bad) {
    expect_error(write_fsc_parts(f, utils::modifyList(good, case$change)), case$message)
  }
})
