# psych fits, scored by korvex on the held-out rows, against psych's own
# predict(fit, newdata, old.data = training data).

bfi <- bfi_split()

# Every score method of fa with the rotations given, scored by korvex
# against predict().
expect_fa_scores <- function(rotations) {
  cases <- expand.grid(scores = c("regression", "tenBerge", "Anderson", "Bartlett",
                                  "Harman", "components"),
                       rotate = rotations, stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    sc <- cases$scores[i]
    rot <- cases$rotate[i]
    # fa(scores = "components") of psych 2.2.9 needs a matrix, not a data frame.
    fit <- suppressMessages(psych::fa(as.matrix(bfi$train), nfactors = 5, rotate = rot,
                                      scores = sc))
    fsc <- tempfile(fileext = ".fsc")
    write_fsc(fsc, fit, bfi$train)
    got <- run_korvex(fsc, bfi$test, c("-s", "5"))
    want <- predict(fit, bfi$test, old.data = bfi$train)
    expect_scores(got, want, sprintf("psych fa %s, %s", rot, sc))
  }
}

expect_principal_scores <- function(rotations) {
  for (rot in rotations) {
    fit <- psych::principal(bfi$train, nfactors = 5, rotate = rot)
    fsc <- tempfile(fileext = ".fsc")
    write_fsc(fsc, fit, bfi$train)
    got <- run_korvex(fsc, bfi$test, c("-s", "5"))
    want <- predict(fit, bfi$test, old.data = bfi$train)
    expect_scores(got, want, sprintf("psych principal %s", rot))
  }
}

test_that("fa scores of every method match predict() with old.data: varimax", {
  expect_fa_scores("varimax")
})

test_that("fa scores of every method match predict() with old.data: oblique rotations", {
  need_gparotation()
  expect_fa_scores(c("oblimin", "promax"))
})

test_that("principal component scores match predict() with old.data", {
  expect_principal_scores(c("none", "varimax"))
})

test_that("principal component scores match predict() with old.data: promax", {
  need_gparotation()
  expect_principal_scores("promax")
})

test_that("the file keeps the fit's weights, factor order and signs, padded to square", {
  need_gparotation()
  fit <- suppressMessages(psych::fa(bfi$train, nfactors = 5, rotate = "promax"))
  fsc <- tempfile(fileext = ".fsc")
  write_fsc(fsc, fit, bfi$train)
  back <- read_fsc(fsc)
  expect_identical(back$fsc[, 1:5], unname(unclass(fit$weights)))
  expect_identical(back$fsc[, 6:25], matrix(0, 25, 20))
  expect_identical(back$mean, unname(colMeans(bfi$train)))
  expect_identical(back$std, unname(apply(bfi$train, 2, sd)))
  text <- readLines(fsc)
  expect_identical(text[1], "[STD]")
  expect_match(text, "^# korvexfsc .*psych .*fa, fm = minres, rotate = promax, scores = regression",
               all = FALSE)
  expect_identical(text[grepl("^# factors:", text)],
                   paste0("# factors: ", paste0("\"", colnames(fit$weights), "\"", collapse = ",")))
  expect_identical(back$factors, colnames(fit$weights))
  expect_identical(back$variables, colnames(bfi$train))
})

test_that("columns of data are taken by name, in the fit's order", {
  fit <- psych::principal(bfi$train, nfactors = 3)
  a <- tempfile(fileext = ".fsc")
  b <- tempfile(fileext = ".fsc")
  write_fsc(a, fit, bfi$train)
  write_fsc(b, fit, cbind(age = 1, bfi$train[, 25:1]))
  expect_identical(readLines(a), readLines(b))
})

test_that("a fit without training data, or with the wrong data, is refused or warned of", {
  fit <- psych::principal(bfi$train, nfactors = 3)
  fsc <- tempfile(fileext = ".fsc")
  expect_error(write_fsc(fsc, fit), "pass that data as `data`")
  expect_error(write_fsc(fsc, fit, bfi$train[, -3]), "no column A3")
  expect_warning(write_fsc(fsc, suppressMessages(psych::fa(bfi$train, 5, rotate = "varimax")), bfi$test),
                 "is `data` the data the model was fitted on")
  expect_error(write_fsc(fsc, psych::fa(bfi$train, 3, rotate = "varimax", scores = "none"), bfi$train),
               "has no score weights")
  expect_error(write_fsc(fsc, psych::principal(bfi$train, 3, covar = TRUE), bfi$train),
               "covar = TRUE")
  expect_error(write_fsc(fsc, fit, bfi$train, method = "Bartlett"), "only for factanal")
  expect_error(write_fsc(fsc, lm(A1 ~ A2, bfi$train)), "class 'lm' is not supported")
})

# Where the rotation is not the point, varimax: psych's default, oblimin,
# needs GPArotation.
test_that("the check of `data` uses the fit's own kind of correlation", {
  # Spearman and polychoric fits score with linear weights all the same; the
  # check must not take their correlations for Pearson's.
  small <- bfi$train[1:600, 1:10]
  for (kind in c("spearman", "poly")) {
    fit <- suppressWarnings(suppressMessages(psych::fa(small, 2, rotate = "varimax", cor = kind)))
    fsc <- tempfile(fileext = ".fsc")
    expect_no_warning(write_fsc(fsc, fit, small))
    expect_scores(run_korvex(fsc, bfi$test[, 1:10], c("-s", "2")),
                  predict(fit, bfi$test[, 1:10], old.data = small), sprintf("psych fa cor = %s", kind))
  }
  spearman <- suppressMessages(psych::fa(small, 2, rotate = "varimax", cor = "spearman"))
  expect_warning(write_fsc(tempfile(), spearman, bfi$test[1:300, 1:10]),
                 "is `data` the data the model was fitted on")
})
