library(testthat)
library(korvexfsc)

test_check("korvexfsc")
