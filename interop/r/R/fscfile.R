# Writing and reading korvex coefficient files.
#
# write_fsc() writes the sectioned layout: [STD], [MEAN], a comment line that
# names the program, its version and the method, the names lines of the
# variables and the factors, then [FSC_SORTED] with one row per variable. A k-factor matrix is padded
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
  check_names(parts$variables, p)
  check_names(parts$factors, k)
  full <- cbind(w, matrix(0, p, p - k))
  row <- function(v) paste(sprintf("%.17g", v), collapse = " ")
  lines <- c(
    "[STD]", row(parts$std),
    "[MEAN]", row(parts$mean),
    one_line(paste0("# ", parts$comment)),
    names_line("variables", parts$variables),
    names_line("factors", parts$factors),
    "[FSC_SORTED]",
    apply(full, 1, row))
  con <- file(file, "wb")
  on.exit(close(con))
  writeLines(enc2utf8(lines), con, useBytes = TRUE)
}

# The names lines: "# variables: " or "# factors: " and one record of names,
# every name in double quotes with "" for a quote inside, separated by
# commas. Comment lines to any reader that follows the plain rules.
names_line <- function(keyword, names) {
  paste0("# ", keyword, ": ",
         paste0("\"", gsub("\"", "\"\"", enc2utf8(names), fixed = TRUE), "\"", collapse = ","))
}

check_names <- function(names, n) {
  if (length(names) != n) {
    stop(sprintf("write_fsc: %d names for %d columns", length(names), n), call. = FALSE)
  }
  bad <- is.na(names) | !nzchar(names) | grepl("[\r\n]", names)
  if (any(bad)) {
    stop("write_fsc: the name \"", names[bad][1], "\" cannot be written: names are not ",
         "empty and hold no line break", call. = FALSE)
  }
}

# The names of one record (the text after "# variables:" or "# factors:"):
# fields separated by commas, blanks around a field ignored, each bare or in
# double quotes with "" for a quote. An error for a malformed record.
parse_names <- function(record) {
  chars <- strsplit(record, "", useBytes = TRUE)[[1]]
  n <- length(chars)
  names <- character(0)
  i <- 1L
  blank <- function(c) c == " " || c == "\t"
  repeat {
    while (i <= n && blank(chars[i])) i <- i + 1L
    if (i <= n && chars[i] == "\"") {
      i <- i + 1L
      name <- character(0)
      repeat {
        if (i > n) stop("a quoted name is not closed", call. = FALSE)
        if (chars[i] == "\"") {
          if (i < n && chars[i + 1L] == "\"") {
            name <- c(name, "\"")
            i <- i + 2L
          } else {
            i <- i + 1L
            break
          }
        } else {
          name <- c(name, chars[i])
          i <- i + 1L
        }
      }
      name <- paste(name, collapse = "")
      while (i <= n && blank(chars[i])) i <- i + 1L
      if (i <= n && chars[i] != ",") {
        stop("text after the quoted name \"", name, "\"", call. = FALSE)
      }
    } else {
      j <- i
      while (j <= n && chars[j] != ",") j <- j + 1L
      name <- sub("^[ \t]+", "", sub("[ \t]+$", "", paste(chars[seq_len(j - i) + i - 1L],
                                                          collapse = "")))
      if (grepl("\"", name, fixed = TRUE)) {
        stop("a quote inside the bare name ", name, call. = FALSE)
      }
      i <- j
    }
    if (!nzchar(name)) stop("an empty name", call. = FALSE)
    names <- c(names, name)
    if (i > n) break
    i <- i + 1L
  }
  Encoding(names) <- "UTF-8"
  names
}

# The names lines among the lines of a file: list(variables, factors), NULL
# for a kind the file has no line of.
read_names <- function(lines, file) {
  found <- list(variables = NULL, factors = NULL)
  for (keyword in names(found)) {
    head <- paste0("# ", keyword, ":")
    at <- which(startsWith(lines, head))
    if (length(at) > 1L) {
      stop(sprintf("read_fsc: %s line %d: a second \"%s\" line", file, at[2], head),
           call. = FALSE)
    }
    if (length(at) == 1L) {
      record <- sub("\r$", "", substring(lines[at], nchar(head, type = "bytes") + 1L))
      found[[keyword]] <- tryCatch(
        parse_names(record),
        error = function(e) stop(sprintf("read_fsc: %s line %d: %s", file, at,
                                         conditionMessage(e)), call. = FALSE))
    }
  }
  found
}

one_line <- function(text) gsub("[\r\n]+", " ", text)

# Reads a coefficient file as korvex does: the sectioned layout when the first
# byte is "[", the legacy layout (matrix, one ignored line, std, mean)
# otherwise. Lines beginning with "#", ";" or "!" are comment lines. Returns
# list(std, mean, fsc, variables, factors); mean is NULL when the file has
# none, and the names are NULL when it has no names line.
read_fsc <- function(file) {
  first <- readBin(file, "raw", 1L)
  lines <- readLines(file, warn = FALSE, encoding = "UTF-8")
  names <- read_names(lines, file)
  lines <- lines[!grepl("^[#;!]", lines, useBytes = TRUE)]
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
  if (!is.null(names$variables) && length(names$variables) != n) {
    stop(sprintf("read_fsc: %s: %d variable names for %d variables", file,
                 length(names$variables), n), call. = FALSE)
  }
  if (length(names$factors) > n) {
    stop(sprintf("read_fsc: %s: %d factor names for %d variables", file,
                 length(names$factors), n), call. = FALSE)
  }
  c(parts, list(variables = names$variables, factors = names$factors))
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
