# korvex --csv on the tables R writes by default, with the columns in another
# order than the model's, missing values and an id column kept, against
# psych's own scores.

bfi <- bfi_split()

test_that("korvex --csv scores write.csv, write.table, fwrite, write.csv2 and TSV files", {
  korvex <- korvex_with_csv()
  fit <- suppressMessages(psych::fa(bfi$train, nfactors = 5, rotate = "varimax"))
  fsc <- tempfile(fileext = ".fsc")
  write_fsc(fsc, fit, bfi$train)
  new <- bfi$test
  new[3, "A2"] <- NA
  new[10, "O5"] <- NA
  want <- predict(fit, new, old.data = bfi$train)
  set.seed(1)
  new$id <- sprintf("p%03d", seq_len(nrow(new)))
  new <- new[, sample(ncol(new))]
  tsv <- function(f) utils::write.table(new, f, sep = "\t", na = "", quote = FALSE,
                                        row.names = FALSE)
  cases <- list(
    list(label = "write.csv", name = "new.csv", write = function(f) utils::write.csv(new, f),
         args = character(0), read = utils::read.csv),
    list(label = "write.table (default)", name = "new.txt",
         write = function(f) utils::write.table(new, f), args = "--sep=space",
         read = function(f) utils::read.table(f, header = TRUE)),
    list(label = "write.csv2", name = "new.csv", write = function(f) utils::write.csv2(new, f),
         args = c("--sep=;", "--decimal=,"), read = utils::read.csv2),
    list(label = "TSV with empty fields", name = "new.tsv", write = tsv, args = "--sep=tab",
         read = utils::read.delim))
  if (requireNamespace("data.table", quietly = TRUE)) {
    cases[[length(cases) + 1]] <- list(
      label = "data.table::fwrite", name = "new.csv",
      write = function(f) data.table::fwrite(new, f), args = character(0), read = utils::read.csv)
  }
  for (case in cases) {
    sco <- run_korvex_table(korvex, fsc, case$name, case$write, c("--keep=id", "-s", "5", case$args))
    got <- case$read(sco)
    expect_identical(names(got), c("id", colnames(fit$weights)), label = case$label)
    expect_identical(got$id, new$id, label = case$label)
    scores <- as.matrix(got[, colnames(fit$weights)])
    expect_identical(unname(is.na(scores)), unname(is.na(want)), label = case$label)
    ok <- stats::complete.cases(want)
    expect_scores(scores[ok, ], want[ok, ], sprintf("korvex --csv, %s", case$label))
  }
})
