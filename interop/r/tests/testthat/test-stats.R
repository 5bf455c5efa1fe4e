# factanal() and prcomp() fits from R's stats package.

bfi <- bfi_split()

test_that("factanal regression and Bartlett coefficients reproduce factanal's own scores", {
  # factanal() scores only the rows it was fitted on (it has no predict()),
  # so those rows are the ones korvex scores here.
  for (rotation in c("none", "varimax", "promax")) {
    for (scores in c("regression", "Bartlett")) {
      fit <- factanal(bfi$train, factors = 5, scores = scores, rotation = rotation)
      fsc <- tempfile(fileext = ".fsc")
      write_fsc(fsc, fit, bfi$train, method = scores)
      got <- run_korvex(fsc, bfi$train, c("-s", "5"))
      expect_scores(got, fit$scores, sprintf("factanal %s, %s (fitting rows)", rotation, scores))
    }
  }
})

test_that("factanal's method comes from a literal scores = in the call, or from method =", {
  literal <- factanal(bfi$train, factors = 5, scores = "Bartlett")
  fsc <- tempfile(fileext = ".fsc")
  write_fsc(fsc, literal, bfi$train)
  expect_scores(run_korvex(fsc, bfi$train, c("-s", "5")), literal$scores,
                "factanal varimax, Bartlett from the call")
  chosen <- "Bartlett"
  by_name <- factanal(bfi$train, factors = 5, scores = chosen)
  expect_error(write_fsc(fsc, by_name, bfi$train), "scores = chosen; say which coefficients")
})

test_that("factanal coefficients can be of the other method than the fit's scores", {
  fit <- factanal(bfi$train, factors = 5, scores = "Bartlett")
  other <- factanal(bfi$train, factors = 5, scores = "regression")
  fsc <- tempfile(fileext = ".fsc")
  write_fsc(fsc, fit, bfi$train, method = "regression")
  expect_scores(run_korvex(fsc, bfi$train, c("-s", "5")), other$scores,
                "factanal varimax, regression via method =")
  expect_match(readLines(fsc), "factanal, 5 factors, rotation = varimax, scores = regression",
               all = FALSE)
})

test_that("prcomp scores match predict() on the held-out rows, scaled or not", {
  cases <- list(
    list(label = "prcomp scale. = TRUE, all 25", args = list(scale. = TRUE)),
    list(label = "prcomp scale. = FALSE, rank. = 5", args = list(scale. = FALSE, rank. = 5)),
    list(label = "prcomp center = FALSE, rank. = 5", args = list(center = FALSE, rank. = 5)))
  for (case in cases) {
    fit <- do.call(prcomp, c(list(bfi$train), case$args))
    fsc <- tempfile(fileext = ".fsc")
    write_fsc(fsc, fit)
    k <- ncol(fit$rotation)
    got <- run_korvex(fsc, bfi$test, c("-s", k))
    expect_scores(got, predict(fit, bfi$test), case$label)
  }
})

test_that("a full square model goes back from korvex's scores to the data with -i", {
  fit <- prcomp(bfi$train, scale. = TRUE)
  fsc <- tempfile(fileext = ".fsc")
  write_fsc(fsc, fit)
  scores <- run_korvex(fsc, bfi$test, "-a")
  back <- run_korvex(fsc, scores, c("-a", "-i"))
  # The scores carry 8 significant digits, so the data come back to about that.
  expect_lt(max(abs(back - as.matrix(bfi$test))), 1e-6)
})
