#!/usr/bin/Rscript
# The job korvex does, written the way an R data.table user would write it.
#
# The benchmark's second reference point: fread with all threads,
# standardize, a matrix product with the coefficient columns (%*%), fwrite.
# Every data file is loaded whole, as such scripts do. The output is not
# meant to equal korvex's byte for byte (fwrite writes up to 15 significant
# digits in its own form); it is there to be timed.
#
# Usage: datatable_korvex.R [-i] [-a | -s N] -f FSC_FILE DATA_FILE...
#
# Forward: (x - mean) / std, times the first N columns of fsc, written to the
# data file's name with the extension ".dtsco". Inverse (-i): x times the
# first N columns of solve(fsc), times std plus mean, written as ".dttad".
# N is 3 by default, all columns with -a, clamped to the number of variables.

suppressPackageStartupMessages(library(data.table))
setDTthreads(0)  # every thread of the machine

usage <- function() {
  cat("usage: datatable_korvex.R [-i] [-a | -s N] -f FSC_FILE DATA_FILE...\n", file = stderr())
  quit(status = 2)
}

args <- commandArgs(trailingOnly = TRUE)
inverse <- FALSE
all_scores <- FALSE
scores <- 3L
fsc_file <- NULL
files <- character()
i <- 1L
while (i <= length(args)) {
  a <- args[i]
  if (a == "-i") inverse <- TRUE
  else if (a == "-a") all_scores <- TRUE
  else if (a == "-s") { i <- i + 1L; scores <- as.integer(args[i]) }
  else if (a == "-f") { i <- i + 1L; fsc_file <- args[i] }
  else if (startsWith(a, "-")) usage()
  else files <- c(files, a)
  i <- i + 1L
}
if (is.null(fsc_file)) usage()

# std, mean (or NULL) and fsc from a coefficient file in the sectioned
# layout. The short lines are read one by one; the matrix, the bulk of the
# file, with fread from the line after its tag.
read_coefficients <- function(path) {
  con <- file(path, "r")
  on.exit(close(con))
  std <- NULL
  mean <- NULL
  consumed <- 0L
  numbers <- function(line) as.numeric(strsplit(trimws(line), "[ \t]+")[[1]])
  next_line <- function() {
    repeat {
      line <- readLines(con, n = 1L)
      if (length(line) == 0L) return(NULL)
      consumed <<- consumed + 1L
      if (!grepl("^[#;!]", line)) return(line)
    }
  }
  repeat {
    line <- next_line()
    if (is.null(line)) stop(path, ": no [FSC_SORTED]")
    if (grepl("[STD]", line, fixed = TRUE)) std <- numbers(next_line())
    else if (grepl("[MEAN]", line, fixed = TRUE)) mean <- numbers(next_line())
    else if (grepl("[FSC_SORTED]", line, fixed = TRUE)) break
  }
  if (is.null(std)) stop(path, ": no [STD] before [FSC_SORTED]")
  n <- length(std)
  fsc <- as.matrix(fread(path, skip = consumed, nrows = n, header = FALSE))
  list(std = std, mean = mean, fsc = fsc)
}

co <- read_coefficients(fsc_file)
nvars <- length(co$std)
scores <- if (all_scores) nvars else min(scores, nvars)
mean <- if (is.null(co$mean)) rep(0, nvars) else co$mean

if (inverse) {
  coef <- solve(co$fsc)[, seq_len(scores), drop = FALSE]
  ext <- ".dttad"
} else {
  coef <- co$fsc[, seq_len(scores), drop = FALSE]
  ext <- ".dtsco"
}

for (path in files) {
  x <- as.matrix(fread(path, header = FALSE))
  if (inverse) {
    y <- x %*% coef
    y <- sweep(sweep(y, 2L, co$std[seq_len(scores)], "*"), 2L, mean[seq_len(scores)], "+")
  } else {
    z <- sweep(sweep(x, 2L, mean, "-"), 2L, co$std, "/")
    y <- z %*% coef
  }
  fwrite(as.data.table(y), sub("\\.[^./]*$", "", path) |> paste0(ext),
         sep = " ", col.names = FALSE)
  cat(sprintf("File:      %s\nRows:      %d\n", path, nrow(x)))
}
