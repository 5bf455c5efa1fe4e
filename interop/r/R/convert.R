# Converting score coefficients saved by SAS or SPSS to a coefficient file.
#
# SAS: the OUTSTAT= data set of PROC FACTOR (SCORE option) or PROC PRINCOMP:
# BY variables, _TYPE_, _NAME_, one column per variable; rows MEAN, STD and
# SCORE (one per factor), or USTD and USCORE of a NOINT analysis (mean 0);
# without STD the standard deviation is 1. An Obs column is skipped.
# SPSS: the FSC matrix file of FACTOR /MATRIX=OUT(FSC=): split variables,
# ROWTYPE_, VARNAME_ (FAC1, ...; or a FACTOR_ column), one column per
# variable; rows MEAN, STDDEV (none with /METHOD=COVARIANCE: 1) and FSCOEF.
# Every column before _TYPE_ / ROWTYPE_ but Obs is a BY (split) variable;
# `by` chooses one group of a file of several. The rules are those of the
# Python package's converter (korvex_fsc.convert), which documents them.

# The rules both packages' converters share (inst/convert_rules.tsv, the
# Python package's file): a named character vector, read once.
convert_rules <- local({
  rules <- NULL
  function() {
    if (is.null(rules)) {
      lines <- readLines(system.file("convert_rules.tsv", package = "korvexfsc", mustWork = TRUE),
                         encoding = "UTF-8")
      lines <- lines[nzchar(lines) & !startsWith(lines, "##")]
      rules <<- stats::setNames(sub("^[^\t]*\t", "", lines), sub("\t.*$", "", lines))
    }
    rules
  }
})

# The text of rule `name`, its details filled in.
rule_text <- function(name, ...) sprintf(convert_rules()[[name]], ...)

export_layout <- function(layout) {
  r <- convert_rules()
  field <- function(f) r[[paste0(layout, ".", f)]]
  list(title = field("title"), type = field("type"), labels = strsplit(field("labels"), " ")[[1]],
       mean = field("mean"), std = field("std"), score = field("score"))
}
export_layouts <- function() list(sas = export_layout("sas"), spss = export_layout("spss"))

export_error <- function(...) stop(paste0("convert_export: ", ...), call. = FALSE)

convert_export <- function(input, output, layout = NULL, by = NULL, accept_rounded = FALSE,
                           sep = NULL) {
  parts <- read_export(input, layout, by, accept_rounded, sep)
  group <- if (length(parts$group)) {
    paste0("; group ", paste(names(parts$group), parts$group, sep = "=", collapse = ", "))
  } else ""
  comment <- sprintf(
    "korvexfsc %s convert_export: %s (%s%s); %s rows; the version of the program that wrote it is not recorded in the export",
    pkg_version(), export_layout(parts$layout)$title, basename(input), group, parts$rows)
  for (note in parts$notes) message("convert_export: ", note)
  write_fsc_parts(output, list(std = parts$std, mean = parts$mean, weights = parts$weights,
                               variables = parts$variables, factors = parts$factors,
                               comment = paste(c(comment, parts$notes), collapse = "; ")))
  invisible(parts)
}

# The header and the rows (as text) of a CSV export, a .sav or a .sas7bdat
# file, and whether the numbers are text as printed.
read_export_table <- function(input, sep) {
  ext <- tolower(sub("^.*[.]", "", basename(input)))
  if (ext %in% c("sav", "sas7bdat")) {
    if (!requireNamespace("haven", quietly = TRUE)) {
      export_error(input, ": reading .", ext, " files needs haven (Debian: r-cran-haven)")
    }
    d <- if (ext == "sav") haven::read_sav(input) else haven::read_sas(input)
    cells <- lapply(d, function(x) {
      if (is.numeric(x)) ifelse(is.na(x), "", sprintf("%.17g", as.numeric(x)))
      else ifelse(is.na(x), "", trimws(as.character(haven::zap_labels(x))))
    })
    return(list(header = names(d), rows = do.call(cbind, cells), text = FALSE))
  }
  first <- readLines(input, n = 1L, warn = FALSE, encoding = "UTF-8")
  if (!length(first)) export_error(input, " is empty")
  if (is.null(sep)) {
    counts <- vapply(c(",", ";", "\t"), function(s) lengths(regmatches(first, gregexpr(s, first, fixed = TRUE))), 0L)
    sep <- names(counts)[which.max(counts)]
  }
  width <- max(utils::count.fields(input, sep = sep, quote = "\"", comment.char = "",
                                   blank.lines.skip = TRUE), na.rm = TRUE)
  d <- utils::read.table(input, sep = sep, header = FALSE, colClasses = "character",
                         quote = "\"", na.strings = character(0), fill = TRUE,
                         strip.white = TRUE, blank.lines.skip = TRUE, comment.char = "",
                         fileEncoding = "UTF-8-BOM", col.names = paste0("V", seq_len(width)))
  rows <- as.matrix(d[-1L, , drop = FALSE])
  if (sep != ",") {
    comma <- grepl("^[+-]?[0-9]*,[0-9]+([eE][+-]?[0-9]+)?$", rows)
    rows[comma] <- sub(",", ".", rows[comma], fixed = TRUE)
  }
  list(header = unname(unlist(d[1L, ])), rows = unname(rows), text = TRUE)
}

read_export <- function(input, layout = NULL, by = NULL, accept_rounded = FALSE, sep = NULL) {
  table <- read_export_table(input, sep)
  header <- table$header
  rows <- table$rows
  upper <- toupper(header)
  layouts <- export_layouts()
  if (is.null(layout)) {
    layout <- names(layouts)[vapply(layouts, function(l) l$type %in% upper, NA)][1]
    if (is.na(layout)) export_error(rule_text("error.no_layout", input))
  }
  names_ <- layouts[[match.arg(layout, names(layouts))]]
  type_col <- match(names_$type, upper)
  if (is.na(type_col)) export_error(rule_text("error.no_type", input, names_$type))
  label_col <- match(names_$labels, upper)
  label_col <- label_col[!is.na(label_col)][1]
  by_cols <- seq_len(type_col - 1L)
  by_cols <- by_cols[upper[by_cols] != "OBS"]
  var_cols <- integer(0)
  for (i in seq_along(header)[-seq_len(type_col)]) {
    if (upper[i] %in% strsplit(convert_rules()[["label_columns"]], " ")[[1]]) next
    if (!nzchar(header[i])) {
      if (any(nzchar(rows[, i]))) export_error(rule_text("error.unnamed_column", input, i))
      next
    }
    var_cols <- c(var_cols, i)
  }
  if (!length(var_cols)) export_error(rule_text("error.no_variables", input))

  keys <- if (length(by_cols)) {
    apply(rows[, by_cols, drop = FALSE], 1, paste, collapse = "\r")
  } else rep("", nrow(rows))
  groups <- unique(keys)
  by_names <- header[by_cols]
  show <- function(key) {
    paste(by_names, strsplit(key, "\r", fixed = TRUE)[[1]], sep = "=", collapse = ", ")
  }
  if (length(by)) {
    unknown <- setdiff(names(by), by_names)
    if (length(unknown)) {
      export_error(input, " has no BY or split-file variable ", unknown[1], " (it has ",
                   if (length(by_names)) paste(by_names, collapse = ", ") else "none", ")")
    }
    fits <- vapply(groups, function(key) {
      values <- strsplit(key, "\r", fixed = TRUE)[[1]]
      all(vapply(names(by), function(n) {
        v <- values[match(n, by_names)]
        w <- as.character(by[[n]])
        identical(v, w) || isTRUE(suppressWarnings(as.numeric(v) == as.numeric(w)))
      }, NA))
    }, NA)
    if (sum(fits) != 1L) {
      export_error(input, ": ", if (sum(fits)) sum(fits) else "no", " groups match ",
                   paste(names(by), by, sep = "=", collapse = ", "), "; the groups are: ",
                   paste(vapply(groups, show, ""), collapse = "; "))
    }
    key <- groups[fits]
  } else if (length(groups) > 1L) {
    first <- strsplit(groups[1], "\r", fixed = TRUE)[[1]][1]
    export_error(input, " holds ", length(groups), " models, one per BY or split-file group (",
                 paste(vapply(groups, show, ""), collapse = "; "), "); choose one with by, e.g. ",
                 "by = list(", by_names[1], " = \"", first, "\")")
  } else {
    key <- groups[1]
  }
  line <- which(keys == key) + 1L
  where <- if (length(by_cols)) sprintf("%s (%s)", input, show(key)) else input
  kinds <- toupper(rows[line - 1L, type_col])
  of <- function(kind) line[kinds == kind]
  notes <- character(0)
  one <- function(kind) {
    at <- of(kind)
    if (length(at) > 1L) {
      export_error(rule_text("error.twice", where, length(at), kind, paste(at, collapse = ", ")))
    }
    at
  }
  score_kind <- names_$score
  centred <- TRUE
  if (layout == "sas" && !length(of("SCORE")) && length(of("USCORE"))) {
    score_kind <- "USCORE"
    centred <- FALSE
  }
  scores <- of(score_kind)
  if (!length(scores)) {
    export_error(rule_text("error.no_scores", where, names_$score,
                           convert_rules()[[paste0(layout, ".no_scores")]]))
  }
  if (score_kind == "SCORE" && length(of("USCORE"))) {
    notes <- c(notes, rule_text("note.uscore_left_out"))
  }
  std_kind <- if (centred) names_$std else "USTD"
  std_row <- one(std_kind)
  mean_row <- if (centred) one(names_$mean) else integer(0)
  if (centred && !length(mean_row)) export_error(rule_text("error.no_mean", where, names_$mean))
  if (!length(std_row)) {
    hint <- convert_rules()[paste0(layout, ".no_std")]
    notes <- c(notes, rule_text("note.no_std", std_kind, if (is.na(hint)) "" else hint))
  }
  if (!centred) notes <- c(notes, rule_text("note.uncentred"))
  values <- function(n) {
    cells <- rows[n - 1L, var_cols]
    out <- suppressWarnings(as.numeric(cells))
    bad <- which(is.na(out))
    if (length(bad)) {
      at <- rule_text("error.cell", input, n, rows[n - 1L, type_col], header[var_cols[bad[1]]])
      if (cells[bad[1]] %in% c("", ".")) export_error(rule_text("error.missing_value", at))
      export_error(rule_text("error.not_a_number", at, cells[bad[1]]))
    }
    out
  }
  p <- length(var_cols)
  weights <- matrix(unlist(lapply(scores, values)), p)
  factors <- if (is.na(label_col)) rep("", length(scores)) else rows[scores - 1L, label_col]
  if (!is.na(label_col) && upper[label_col] == "FACTOR_") {
    numbered <- !is.na(suppressWarnings(as.numeric(factors)))
    factors[numbered] <- sprintf("FACTOR_%d", as.integer(as.numeric(factors[numbered])))
  }
  factors[!nzchar(factors)] <- paste0(score_kind, seq_along(factors))[!nzchar(factors)]
  order <- numeric_order(factors)
  if (!identical(order, seq_along(factors))) {
    notes <- c(notes, rule_text("note.order", paste(factors[order], collapse = " ")))
  }
  weights <- weights[, order, drop = FALSE]
  factors <- factors[order]

  digits <- NA_integer_
  if (table$text) {
    checked <- c(scores, std_row)
    cells <- rows[checked - 1L, var_cols]
    digits <- max(significant_digits(cells))
    min_digits <- as.integer(convert_rules()[["min_digits"]])
    if (digits < min_digits) {
      text <- rule_text("error.rounded", where, digits, checked[1],
                        paste(rows[checked[1] - 1L, var_cols[1:min(3, p)]], collapse = " "),
                        min_digits, convert_rules()[["how_to_export_more"]])
      if (!accept_rounded) export_error(text, " (accept_rounded = TRUE takes them as they are)")
      warning("convert_export: ", text, call. = FALSE)
    }
  }
  list(std = if (length(std_row)) values(std_row) else rep(1, p),
       mean = if (length(mean_row)) values(mean_row) else rep(0, p),
       weights = weights, variables = header[var_cols], factors = factors, layout = layout,
       group = if (length(by_cols)) stats::setNames(strsplit(key, "\r", fixed = TRUE)[[1]], by_names)
               else character(0),
       notes = notes, digits = digits, rows = score_kind)
}

# The significant digits a number was printed with: "0.0312" 3, "0.50000" 5.
significant_digits <- function(cells) {
  mantissa <- gsub(".", "", sub("[eE].*$", "", sub("^[+-]", "", cells)), fixed = TRUE)
  nchar(sub("^0+", "", mantissa))
}

# Factors whose names differ only in a trailing number go in numeric order.
numeric_order <- function(names) {
  m <- regmatches(names, regexec("^(.*?)([0-9]+)$", names, perl = TRUE))
  ok <- lengths(m) == 3L
  if (length(names) < 2L || !all(ok)) return(seq_along(names))
  prefix <- vapply(m, `[`, "", 2L)
  number <- as.numeric(vapply(m, `[`, "", 3L))
  if (length(unique(prefix)) != 1L || anyDuplicated(number)) return(seq_along(names))
  order(number)
}
