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

# A comment line read as a names line: list(kind, names, error), kind NULL
# for a plain comment line and error "" when nothing is wrong.
parse_names_line <- function(line) {
  for (kind in c("variables", "factors")) {
    head <- paste0("# ", kind, ":")
    if (startsWith(line, head)) {
      record <- sub(head, "", line, fixed = TRUE, useBytes = TRUE)
      got <- tryCatch(list(kind = kind, names = parse_names(record), error = ""),
                      error = function(e) list(kind = kind, names = character(0),
                                               error = conditionMessage(e)))
      return(got)
    }
  }
  list(kind = NULL, names = character(0), error = "")
}

# The names of one record (the text after "# variables:" or "# factors:", its
# line end aside): fields separated by commas, blanks around a field ignored,
# each bare or in double quotes with "" for a quote, none empty, holding a
# line end or listed twice. An error in korvex's words otherwise.
parse_names <- function(record) {
  record <- sub("\r$", "", sub("\n$", "", record, useBytes = TRUE), useBytes = TRUE)
  ch <- strsplit(record, "", useBytes = TRUE)[[1]]
  n <- length(ch)
  blank <- function(k) k <= n && (ch[k] == " " || ch[k] == "\t")
  text <- function(a, b) if (b >= a) paste(ch[a:b], collapse = "") else ""
  trim <- function(s) sub("[ \t]+$", "", s, useBytes = TRUE)
  fail <- function(...) stop(..., call. = FALSE)
  names <- character(0)
  i <- 1L
  repeat {
    while (blank(i)) i <- i + 1L
    if (i <= n && ch[i] == "\"") {
      j <- i + 1L
      repeat {  # the closing quote: one that is not doubled
        while (j <= n && ch[j] != "\"") j <- j + 1L
        if (j > n) fail("a quote that does not close")
        if (j < n && ch[j + 1L] == "\"") j <- j + 2L else break
      }
      name <- gsub("\"\"", "\"", text(i + 1L, j - 1L), fixed = TRUE, useBytes = TRUE)
      i <- j + 1L
      while (blank(i)) i <- i + 1L
      if (i <= n && ch[i] != ",") {
        while (i <= n && ch[i] != ",") i <- i + 1L
        fail("text after the closing quote of \"", name, trim(text(j + 1L, i - 1L)), "\"")
      }
    } else {
      start <- i
      while (i <= n && ch[i] != ",") i <- i + 1L
      name <- trim(text(start, i - 1L))
      if (grepl("\"", name, fixed = TRUE, useBytes = TRUE)) fail("a quote inside the bare name ", name)
    }
    if (!nzchar(name)) fail("an empty name")
    if (grepl("[\r\n]", name, useBytes = TRUE)) fail("a line end inside a name")
    names <- c(names, name)
    if (i > n) break
    i <- i + 1L
  }
  twice <- names[duplicated(names)]
  if (length(twice)) fail("\"", twice[1], "\" is named twice")
  Encoding(names) <- "UTF-8"
  names
}

# The names lines among the lines of a file: list(variables, factors), NULL
# for a kind the file has no line of.
read_names <- function(lines, file) {
  found <- list(variables = NULL, factors = NULL)
  for (at in which(grepl("^# (variables|factors):", lines, useBytes = TRUE))) {
    line <- parse_names_line(lines[at])
    where <- sprintf("read_fsc: %s line %d: ", file, at)
    if (nzchar(line$error)) {
      stop(where, line$error, " in the \"# ", line$kind, ":\" line", call. = FALSE)
    }
    if (!is.null(found[[line$kind]])) {
      stop(where, "a second \"# ", line$kind, ":\" line", call. = FALSE)
    }
    found[[line$kind]] <- line$names
  }
  found
}

one_line <- function(text) gsub("[\r\n]+", " ", text)

# Reads a coefficient file as korvex does: the sectioned layout when the first
# byte (after a UTF-8 byte order mark) is "[", the legacy layout (matrix, one ignored line, std, mean)
# otherwise. Lines beginning with "#", ";" or "!" are comment lines. Returns
# list(std, mean, fsc, variables, factors); mean is NULL when the file has
# none, and the names are NULL when it has no names line.
read_fsc <- function(file) {
  first <- readBin(file, "raw", 4L)
  bom <- length(first) >= 3L && identical(first[1:3], as.raw(c(0xef, 0xbb, 0xbf)))
  first <- first[if (bom) 4L else 1L]
  lines <- readLines(file, warn = FALSE, encoding = "UTF-8")
  if (bom) {
    lines[1] <- rawToChar(charToRaw(lines[1])[-(1:3)])  # the byte order mark
    Encoding(lines[1]) <- "UTF-8"
  }
  names <- read_names(lines, file)
  lines <- lines[!grepl("^[#;!]", lines, useBytes = TRUE)]
  sectioned <- isTRUE(first == charToRaw("["))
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
