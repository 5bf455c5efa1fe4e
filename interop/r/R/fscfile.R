# Writing and reading korvex coefficient files.
#
# write_fsc() writes the sectioned layout: [STD], [MEAN], comment lines that
# name the program, its version, the method, the variables and the factors,
# then [FSC_SORTED] with one row per variable. A k-factor matrix is padded
# with zero columns to the p x p square korvex reads; the factors keep the
# order and the signs of the fit. Values are written with "%.17g", which reads
# back to the same double.

write_fsc <- function(file, model, data = NULL, method = NULL) {
  parts <- fsc_coefficients(model, data, method)
  write_fsc_parts(file, parts)
  invisible(parts)
}

write_fsc_parts <- function(file, parts) {
  p <- length(parts$std)
  w <- parts$weights
  k <- ncol(w)
  if (length(parts$mean) != p || nrow(w) != p) {
    stop(sprintf("write_fsc: %d standard deviations, %d means and %d coefficient rows",
                 p, length(parts$mean), nrow(w)), call. = FALSE)
  }
  if (k > p) {
    stop(sprintf("write_fsc: %d factors for %d variables; korvex reads a square matrix", k, p),
         call. = FALSE)
  }
  if (!all(is.finite(c(parts$std, parts$mean, w)))) {
    stop("write_fsc: a standard deviation, mean or coefficient is not a finite number",
         call. = FALSE)
  }
  if (any(parts$std <= 0)) {
    stop("write_fsc: variable ", paste(parts$variables[parts$std <= 0], collapse = ", "),
         " has no positive standard deviation", call. = FALSE)
  }
  full <- cbind(w, matrix(0, p, p - k))
  row <- function(v) paste(sprintf("%.17g", v), collapse = " ")
  padding <- if (k < p) sprintf("; columns %d to %d are zero", k + 1, p) else ""
  lines <- c(
    "[STD]", row(parts$std),
    "[MEAN]", row(parts$mean),
    one_line(paste0("# ", parts$comment)),
    one_line(paste0("# variables (the columns of a data file, in this order): ",
                    paste(parts$variables, collapse = " "))),
    one_line(paste0("# factors (the columns of the matrix, in this order): ",
                    paste(parts$factors, collapse = " "), padding)),
    "[FSC_SORTED]",
    apply(full, 1, row))
  writeLines(lines, file)
}

one_line <- function(text) gsub("[\r\n]+", " ", text)

# Reads a coefficient file as korvex does: the sectioned layout when the first
# byte is "[", the legacy layout (matrix, one ignored line, std, mean)
# otherwise. Lines beginning with "#", ";" or "!" are comment lines. Returns
# list(std, mean, fsc); mean is NULL when the file has none.
read_fsc <- function(file) {
  first <- readBin(file, "raw", 1L)
  lines <- readLines(file, warn = FALSE)
  lines <- lines[!grepl("^[#;!]", lines)]
  sectioned <- length(first) == 1L && first == charToRaw("[")
  parts <- if (sectioned) read_sectioned(lines, file) else read_legacy(lines, file)
  n <- nrow(parts$fsc)
  if (is.null(parts$std) || is.null(parts$fsc)) {
    stop("read_fsc: ", file, " has no std or no coefficient matrix", call. = FALSE)
  }
  if (length(parts$std) != n || (!is.null(parts$mean) && length(parts$mean) != n)) {
    stop(sprintf("read_fsc: %s: %d standard deviations, %d means, a %d x %d matrix", file,
                 length(parts$std), length(parts$mean), n, n), call. = FALSE)
  }
  parts
}

read_sectioned <- function(lines, file) {
  parts <- list(std = NULL, mean = NULL, fsc = NULL)
  i <- 1L
  while (i <= length(lines)) {
    line <- lines[i]
    if (grepl("[STD]", line, fixed = TRUE) || grepl("[MEAN]", line, fixed = TRUE)) {
      if (i == length(lines)) stop("read_fsc: ", file, " ends after a tag", call. = FALSE)
      key <- if (grepl("[STD]", line, fixed = TRUE)) "std" else "mean"
      parts[[key]] <- number_row(lines[i + 1L])
      i <- i + 2L
    } else if (grepl("[FSC_SORTED]", line, fixed = TRUE)) {
      parts$fsc <- read_matrix(lines, i + 1L, file)
      i <- i + 1L + nrow(parts$fsc)
    } else {
      i <- i + 1L
    }
  }
  parts
}

read_legacy <- function(lines, file) {
  fsc <- read_matrix(lines, 1L, file)
  at <- nrow(fsc) + 2L
  if (length(lines) < at + 1L) stop("read_fsc: ", file, " ends early", call. = FALSE)
  list(std = number_row(lines[at]), mean = number_row(lines[at + 1L]), fsc = fsc)
}

read_matrix <- function(lines, from, file) {
  if (from > length(lines)) stop("read_fsc: ", file, " ends before the matrix", call. = FALSE)
  first <- number_row(lines[from])
  n <- length(first)
  if (from + n - 1L > length(lines)) {
    stop(sprintf("read_fsc: %s: the matrix is %d wide but has fewer rows", file, n), call. = FALSE)
  }
  rows <- lapply(lines[from:(from + n - 1L)], number_row)
  widths <- lengths(rows)
  if (any(widths != n)) {
    stop(sprintf("read_fsc: %s: a matrix row of %d values, expected %d", file,
                 widths[widths != n][1], n), call. = FALSE)
  }
  matrix(unlist(rows), n, n, byrow = TRUE)
}

# The numbers at the start of a line, one after another, each after any white
# space, up to the first text that is not a number (so "1,2" is one value).
number_pattern <- paste0(
  "^[ \t\r\n\v\f]*([+-]?(",
  "0[xX]([0-9a-fA-F]+[.]?[0-9a-fA-F]*|[.][0-9a-fA-F]+)([pP][+-]?[0-9]+)?",
  "|([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?",
  "|[iI][nN][fF]([iI][nN][iI][tT][yY])?|[nN][aA][nN]))")

number_row <- function(line) {
  values <- numeric(0)
  repeat {
    m <- regexpr(number_pattern, line, perl = TRUE)
    if (m < 0) break
    len <- attr(m, "match.length")
    token <- sub("^[ \t\r\n\v\f]+", "", substr(line, 1L, len))
    values <- c(values, parse_number(token))
    line <- substring(line, len + 1L)
  }
  values
}

parse_number <- function(token) {
  lower <- tolower(sub("^[+-]", "", token))
  sign <- if (startsWith(token, "-")) -1 else 1
  if (startsWith(lower, "inf")) return(sign * Inf)
  if (lower == "nan") return(NaN)
  if (startsWith(lower, "0x")) return(sign * as.numeric(lower))
  as.numeric(token)
}
