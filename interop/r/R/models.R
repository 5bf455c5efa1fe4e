# The three parts of a korvex coefficient file, taken from a fit:
#   std     standard deviation of each variable, as the fit standardized it
#   mean    mean of each variable in the data the fit was made from
#   weights p x k score coefficients: score = ((x - mean) / std) %*% weights
# A fit from psych or factanal() does not keep its training data's means and
# standard deviations, so those come from `data`: the means and the n - 1
# (sample) standard deviations, missing values left out, as psych's
# predict(fit, newdata, old.data = data) and factanal's own scores use them.

fsc_coefficients <- function(model, data = NULL, method = NULL) {
  if (inherits(model, "prcomp")) {
    return(from_prcomp(model, data, method))
  }
  if (inherits(model, "factanal")) {
    return(from_factanal(model, data, method))
  }
  if (inherits(model, "psych") && (inherits(model, "fa") || inherits(model, "principal"))) {
    return(from_psych(model, data, method))
  }
  stop("write_fsc: a model of class '", paste(class(model), collapse = "/"),
       "' is not supported: give a psych fa() or principal() result, ",
       "a factanal() fit or a prcomp() fit", call. = FALSE)
}

from_psych <- function(model, data, method) {
  kind <- if (inherits(model, "fa")) "fa" else "principal"
  if (!is.null(method)) {
    stop("write_fsc: a psych fit carries its score method (the `scores` argument ",
         "of ", kind, "()); `method` is only for factanal()", call. = FALSE)
  }
  if (kind == "principal" && isTRUE(model$Call$covar)) {
    stop("write_fsc: principal(covar = TRUE) scores centred but unscaled data, ",
         "while predict() scales it; fit with covar = FALSE, or use prcomp()",
         call. = FALSE)
  }
  w <- model$weights
  if (is.null(w)) {
    stop("write_fsc: this ", kind, "() result has no score weights; fit it with ",
         "scores = \"regression\" (or another method than \"none\")", call. = FALSE)
  }
  w <- unclass(as.matrix(w))
  what <- paste0("a psych ", kind, "() result")
  m <- training_moments(data, rownames(w), nrow(w), what)
  check_training_correlations(m$x, model$r, psych_correlation_kind(model$Call))
  how <- if (kind == "fa") {
    sprintf("fa, fm = %s, rotate = %s, scores = %s", model$fm, model$rotation, model$method)
  } else {
    sprintf("principal, rotate = %s", model$rotation)
  }
  comment <- sprintf(
    "korvexfsc %s (R %s, psych %s): %s; the fit's weights, standardized with the training data's means and n - 1 standard deviations (%d rows), as psych's predict(fit, newdata, old.data) scores",
    pkg_version(), r_version(), pkg_version("psych"), how, nrow(m$x))
  fsc_parts(m$sd, m$mean, w, comment)
}

from_factanal <- function(model, data, method) {
  if (is.null(method)) {
    # The fit keeps the method only as it was written in the call.
    asked <- model$call$scores
    if (!is.null(asked) && !is.character(asked)) {
      stop("write_fsc: this factanal() fit was called with scores = ", deparse(asked),
           "; say which coefficients to write with method = \"regression\" or \"Bartlett\"",
           call. = FALSE)
    }
    method <- if (is.null(asked) || identical(asked, "none")) "regression" else asked
  }
  method <- match.arg(method, c("regression", "Bartlett"))
  loadings <- model$loadings
  phi <- attr(loadings, "covariance")
  lambda <- unclass(loadings)
  attr(lambda, "covariance") <- NULL
  # The coefficients factanal() applies to the standardized data when it
  # computes its own scores.
  w <- if (method == "regression") {
    w <- solve(model$correlation, lambda)
    if (!is.null(phi)) w %*% phi else w
  } else {
    tmp <- t(lambda * (1 / model$uniquenesses))
    t(solve(tmp %*% lambda, tmp))
  }
  dimnames(w) <- dimnames(lambda)
  m <- training_moments(data, rownames(w), nrow(w), "a factanal() fit")
  kind <- if (is.null(model$call$covmat)) "pearson" else NULL
  check_training_correlations(m$x, model$correlation, kind)
  rotation <- model$call$rotation
  rotation <- if (is.null(rotation)) "varimax" else paste(deparse(rotation), collapse = "")
  comment <- sprintf(
    "korvexfsc %s (R %s, stats): factanal, %d factors, rotation = %s, scores = %s; coefficients computed from the fit as factanal() computes its scores, standardized with the training data's means and n - 1 standard deviations (%d rows)",
    pkg_version(), r_version(), ncol(w), gsub("\"", "", rotation), method, nrow(m$x))
  fsc_parts(m$sd, m$mean, w, comment)
}

from_prcomp <- function(model, data, method) {
  if (!is.null(method)) {
    stop("write_fsc: `method` is only for factanal()", call. = FALSE)
  }
  w <- unclass(as.matrix(model$rotation))
  p <- nrow(w)
  centre <- if (isFALSE(model$center)) rep(0, p) else unname(model$center)
  scale <- if (isFALSE(model$scale)) rep(1, p) else unname(model$scale)
  comment <- sprintf(
    "korvexfsc %s (R %s, stats): prcomp, center = %s, scale. = %s, %d of %d components; the rotation, as predict(fit, newdata) scores",
    pkg_version(), r_version(), !isFALSE(model$center), !isFALSE(model$scale), ncol(w), p)
  fsc_parts(scale, centre, w, comment)
}

# Means and n - 1 standard deviations of the columns of `data` that the fit
# names (in the fit's order), or of all its columns when either has no names.
training_moments <- function(data, variables, p, what) {
  if (is.null(data)) {
    stop("write_fsc: ", what, " does not keep the means and standard deviations ",
         "of the data it was fitted on: pass that data as `data`", call. = FALSE)
  }
  if (!is.null(variables) && !is.null(colnames(data))) {
    absent <- setdiff(variables, colnames(data))
    if (length(absent)) {
      stop("write_fsc: `data` has no column ", paste(absent, collapse = ", "), call. = FALSE)
    }
    data <- data[, variables, drop = FALSE]
  } else if (ncol(data) != p) {
    stop(sprintf("write_fsc: `data` has %d columns, the fit %d variables", ncol(data), p),
         call. = FALSE)
  }
  x <- as.matrix(data)
  if (!is.numeric(x)) {
    stop("write_fsc: the columns of `data` must be numeric", call. = FALSE)
  }
  list(x = x, mean = unname(colMeans(x, na.rm = TRUE)),
       sd = unname(apply(x, 2, sd, na.rm = TRUE)))
}

# The correlations a psych fit was made from, as cor()'s method, or NULL
# where they cannot be recomputed here (polychoric, tetrachoric, mixed,
# covariances, or a kind not written literally in the call).
psych_correlation_kind <- function(call) {
  if (isTRUE(call$covar)) return(NULL)
  kind <- call$cor
  if (is.null(kind)) return("pearson")
  if (!is.character(kind)) return(NULL)
  switch(kind, cor = , pearson = "pearson", spearman = "spearman", kendall = "kendall", NULL)
}

# A warning when `data` is not the data the fit was made from: the most
# common way to get wrong scores is to pass the new batch here. The check
# computes the fit's own kind of correlation (`kind`, a cor() method) and is
# left out when that kind is not known (NULL).
check_training_correlations <- function(x, r, kind) {
  if (is.null(kind) || !is.matrix(r) || nrow(r) != ncol(x) || ncol(r) != ncol(x)) {
    return(invisible())
  }
  rx <- suppressWarnings(cor(x, use = "pairwise.complete.obs", method = kind))
  gap <- max(abs(rx - unname(r)))
  if (!isTRUE(gap < 1e-6)) {
    warning(sprintf(paste0("write_fsc: the correlations of `data` differ from those of the fit ",
                           "by up to %.3g: is `data` the data the model was fitted on?"), gap),
            call. = FALSE)
  }
  invisible()
}

fsc_parts <- function(std, mean, weights, comment) {
  p <- nrow(weights)
  k <- ncol(weights)
  variables <- rownames(weights)
  if (is.null(variables)) variables <- paste0("V", seq_len(p))
  factors <- colnames(weights)
  if (is.null(factors)) factors <- paste0("F", seq_len(k))
  list(std = as.numeric(std), mean = as.numeric(mean),
       weights = unname(matrix(as.numeric(weights), p, k)),
       variables = variables, factors = factors, comment = comment)
}

pkg_version <- function(pkg = "korvexfsc") as.character(utils::packageVersion(pkg))

r_version <- function() paste(R.version$major, R.version$minor, sep = ".")
