# Numbers as korvex reads them: each as the C library's "%lg" reads it, bit
# for bit. After white space and a sign: "inf" or "infinity" (once "infi" is
# seen, the whole word), "nan", hex digits after "0x" with a point and a "p"
# exponent, or decimal digits with a point and an "e" exponent; an exponent
# marker and its sign are taken even when no digit follows them. A line is
# read byte by byte (any bytes; R's strings end at a NUL as korvex's text
# does). R's own as.numeric() is not used for the value: it can miss the
# nearest double by one unit (it reads "3.48739325" one above it), so a
# decimal is converted exactly (decimal_values) and a hex one by its bits.

# The longest run of plain decimals at the start of a line, each followed by
# white space or the end: read together, the rest byte by byte.
plain_decimals <- paste0("^(?:[ \t\n\v\f\r]*[+-]?(?:[0-9]+[.]?[0-9]*|[.][0-9]+)",
                         "(?:[eE][+-]?[0-9]+)?(?=[ \t\n\v\f\r]|\\z))*")

# Returns list(values, consumed): the numbers, and the bytes read up to the
# end of the last one.
scan_row <- function(line) {
  m <- regexpr(plain_decimals, line, perl = TRUE, useBytes = TRUE)
  pos <- attr(m, "match.length")
  values <- numeric(0)
  if (pos > 0L) {
    words <- strsplit(trimws(substr(line, 1L, pos), whitespace = "[ \t\n\v\f\r]"),
                      "[ \t\n\v\f\r]+", perl = TRUE)[[1]]
    parts <- regmatches(words, regexec("^([+-]?)([0-9]*)[.]?([0-9]*)(?:[eE]([+-]?[0-9]+))?$", words))
    part <- function(k) vapply(parts, `[`, "", k)
    values <- decimal_values(part(3), part(4), vapply(part(5), exponent_value, 0))
    values[part(2) == "-"] <- -values[part(2) == "-"]
  }
  x <- as.integer(charToRaw(line))
  n <- length(x)
  at <- function(i) if (i <= n) x[i] else 0L
  lower <- function(c) bitwOr(c, 32L)
  digit <- function(c) c >= 48L && c <= 57L
  xdigit <- function(c) digit(c) || (lower(c) >= 97L && lower(c) <= 102L)
  text <- function(from, to) if (to > from) rawToChar(as.raw(x[from:(to - 1L)])) else ""
  repeat {
    i <- pos + 1L
    while (at(i) == 32L || (at(i) >= 9L && at(i) <= 13L)) i <- i + 1L
    negative <- at(i) == 45L
    if (negative || at(i) == 43L) i <- i + 1L
    c <- at(i)
    if (digit(c) || c == 46L) {
      hex <- c == 48L && lower(at(i + 1L)) == 120L
      is_digit <- if (hex) xdigit else digit
      first <- if (hex) i + 2L else i
      j <- first
      while (is_digit(at(j))) j <- j + 1L
      int <- text(first, j)
      frac <- ""
      if (at(j) == 46L) {
        k <- j <- j + 1L
        while (is_digit(at(j))) j <- j + 1L
        frac <- text(k, j)
      }
      got <- nzchar(int) || nzchar(frac)
      if (if (hex) j == first else !got) break  # "0x" alone, or no digit
      e <- 0
      if (got && lower(at(j)) == (if (hex) 112L else 101L)) {
        j <- j + 1L
        sign <- if (at(j) == 45L || at(j) == 43L) rawToChar(as.raw(at(j))) else ""
        if (nzchar(sign)) j <- j + 1L
        k <- j
        while (digit(at(j))) j <- j + 1L
        e <- exponent_value(paste0(sign, text(k, j)))
      }
      v <- if (hex) hex_value(int, frac, e) else decimal_values(int, frac, e)
    } else if (lower(c) == 110L && lower(at(i + 1L)) == 97L && lower(at(i + 2L)) == 110L) {
      v <- abs(NaN)  # the quiet NaN with the sign bit clear
      j <- i + 3L
    } else if (lower(c) == 105L && lower(at(i + 1L)) == 110L && lower(at(i + 2L)) == 102L) {
      j <- i + 3L
      if (lower(at(j)) == 105L) {
        rest <- vapply(j + 1:4, function(k) lower(at(k)), 0L)
        if (!identical(rest, c(110L, 105L, 116L, 121L))) break  # "infi" needs "infinity"
        j <- j + 5L
      }
      v <- Inf
    } else {
      break
    }
    values <- c(values, if (negative) -v else v)
    pos <- j - 1L
  }
  list(values = values, consumed = pos)
}

number_row <- function(line) scan_row(line)$values

# An exponent's digits (with their sign) as a number, held short of where it
# could matter: beyond any double's range either way.
exponent_value <- function(text) {
  if (!nzchar(text)) return(0)
  digits <- sub("^[+-]?0*", "", text)
  v <- if (nchar(digits) > 9) 1e9 else as.numeric(paste0("0", digits))
  if (startsWith(text, "-")) -v else v
}

# 10^0 to 10^22, each exact.
exact_powers <- 10^(0:22)

# The doubles nearest to the decimal numbers int.frac x 10^e (ties to even),
# for vectors of their digits and exponents.
decimal_values <- function(int, frac, e) {
  digits <- sub("^0+", "", paste0(int, frac))
  e <- e - nchar(frac)
  kept <- sub("0+$", "", digits)
  e <- e + nchar(digits) - nchar(kept)
  digits <- kept
  nd <- nchar(digits)
  v <- numeric(length(digits))
  v[nd > 0 & nd + e > 310] <- Inf
  # Exact operands and one rounding: the nearest double at once.
  clinger <- nd > 0 & nd <= 15 & abs(e) <= 22
  m <- as.numeric(digits[clinger])
  v[clinger] <- ifelse(e[clinger] < 0, m / exact_powers[1 - pmin(e[clinger], 0)],
                       m * exact_powers[1 + pmax(e[clinger], 0)])
  # Up to 19 digits: corrected by exact sums of doubles, all at once.
  short <- nd > 15 & nd <= 19 & abs(e) <= 22
  v[short] <- short_decimals(digits[short], e[short])
  # Any other: corrected with whole numbers, one by one.
  other <- which(nd > 0 & !clinger & !short & nd + e <= 310 & nd + e >= -324)
  v[other] <- vapply(other, function(i) long_decimal(digits[i], e[i]), 0)
  v
}

# 10^0 to 10^22 and 5^0 to 5^22, each exact.
exact_powers <- 10^(0:22)
exact_fives <- cumprod(c(1, rep(5, 22)))

# Decimals of 16 to 19 digits (no zeros at either end) and exponents of -22
# to 22: R's reading, each then moved to its neighbour while the number lies
# beyond the midpoint towards it (exact_sign). All are normal numbers.
short_decimals <- function(digits, e) {
  if (!length(digits)) return(numeric(0))
  padded <- paste0(strrep("0", 19L - nchar(digits)), digits)
  a <- as.numeric(substr(padded, 1L, 9L))
  b <- as.numeric(substr(padded, 10L, 19L))
  c <- as.numeric(paste0(digits, "e", e))
  k <- floor(log2(c)) - 52
  k <- k + (c / 2^k >= 2^53) - (c / 2^k < 2^52)
  m <- c / 2^k
  repeat {
    odd <- m %% 2 == 1
    above <- exact_sign(a, b, e, m, k - 1)
    up <- above > 0 | (above == 0 & odd)
    bottom <- m == 2^52  # the binade's first: the gap below is half as wide
    below <- exact_sign(a, b, e, ifelse(bottom, 2^53 - 1, m - 1), ifelse(bottom, k - 2, k - 1))
    down <- below < 0 | (below == 0 & odd)
    if (!any(up | down)) break
    m[up] <- m[up] + 1
    carry <- m == 2^53
    m[carry] <- 2^52
    k[carry] <- k[carry] + 1
    m[down & bottom] <- 2^53 - 1
    k[down & bottom] <- k[down & bottom] - 1
    m[down & !bottom] <- m[down & !bottom] - 1
  }
  m * 2^k
}

# The sign of (a 10^10 + b) 10^e - (2 h + 1) 2^t, each side an exact sum
# of doubles (error-free products), the difference summed exactly.
exact_sign <- function(a, b, e, h, t) {
  f <- exact_fives[abs(e) + 1]
  ab <- two_product(a, 1e10)
  left <- list(ab$p, ab$q, b)
  s <- 2^(t - pmax(e, 0) + pmax(-e, 0))  # the right side's scale, 10^e's powers of 2 moved over
  if (any(e >= 0)) {
    l <- lapply(left, two_product, f)
    left <- lapply(seq_along(left), function(i) ifelse(e >= 0, l[[i]]$p, left[[i]]))
    left <- c(left, lapply(l, function(x) ifelse(e >= 0, x$q, 0)))
  }
  hf <- two_product(2 * h, ifelse(e < 0, f, 1))
  right <- list(hf$p * s, hf$q * s, ifelse(e < 0, f, 1) * s)
  expansion_sign(c(left, lapply(right, `-`)))
}

# x y as p + q exactly (Dekker's product: halves of 26 bits multiply exactly).
two_product <- function(x, y) {
  split <- function(v) {
    c <- 134217729 * v
    hi <- c - (c - v)
    list(hi = hi, lo = v - hi)
  }
  p <- x * y
  xs <- split(x)
  ys <- split(y)
  list(p = p, q = ((xs$hi * ys$hi - p) + xs$hi * ys$lo + xs$lo * ys$hi) + xs$lo * ys$lo)
}

# The sign of the exact sum of the vectors in `terms`: grown into an
# expansion of parts that do not overlap, by exact sums (Knuth's), whose
# largest nonzero part has the sum's sign.
expansion_sign <- function(terms) {
  parts <- terms[1]
  for (x in terms[-1]) {
    grown <- vector("list", length(parts) + 1L)
    q <- x
    for (i in seq_along(parts)) {
      s <- q + parts[[i]]
      bv <- s - q
      grown[[i]] <- (q - (s - bv)) + (parts[[i]] - bv)
      q <- s
    }
    grown[[length(grown)]] <- q
    parts <- grown
  }
  out <- numeric(length(terms[[1]]))
  for (p in parts) out <- ifelse(p != 0, sign(p), out)
  out
}

# The double nearest to the decimal number (digits, no zeros at either end)
# x 10^e, within the range of doubles.
long_decimal <- function(digits, e) {
  nd <- nchar(digits)
  # Otherwise from R's reading, within a few units of the nearest: the
  # neighbour is taken while the number lies beyond the midpoint towards it.
  c <- as.numeric(paste0(substr(digits, 1L, 20L), "e", e + max(nd - 20L, 0L)))
  c <- min(max(c, 2^-1074), .Machine$double.xmax)
  if (c >= 2^-1022) {
    k <- floor(log2(c)) - 52
    while (c / 2^k >= 2^53) k <- k + 1
    while (c / 2^k < 2^52) k <- k - 1
  } else {
    k <- -1074
  }
  m <- c / 2^k
  d <- as.integer(strsplit(digits, "")[[1]])
  repeat {
    if (compare_decimal(d, e, m, k - 1) >= !(m %% 2)) {
      m <- m + 1
      if (m == 2^53) {
        m <- 2^52
        k <- k + 1
      }
      if (k > 971) return(Inf)
      next
    }
    bottom <- m == 2^52 && k > -1074  # the binade's first: the gap below is half
    below <- if (bottom) compare_decimal(d, e, 2^53 - 1, k - 2) else compare_decimal(d, e, m - 1, k - 1)
    if (below < 0 || (below == 0 && m %% 2 == 1)) {
      if (bottom) {
        m <- 2^53 - 1
        k <- k - 1
      } else {
        m <- m - 1
        if (m == 0) return(0)
      }
      next
    }
    return(m * 2^k)
  }
}

# The sign of (digits d) x 10^e - (2 h + 1) x 2^t, h a whole number below
# 2^53, by whole numbers in decimal digits.
compare_decimal <- function(d, e, h, t) {
  r <- doubled(decimal_digits(h))
  r[length(r)] <- r[length(r)] + 1L  # an even last digit: no carry
  if (e >= 0) d <- c(d, integer(e)) else r <- c(r, integer(-e))
  if (t >= 0) for (i in seq_len(t)) r <- doubled(r) else for (i in seq_len(-t)) d <- doubled(d)
  d <- d[cumsum(d) > 0]
  r <- r[cumsum(r) > 0]
  if (length(d) != length(r)) return(sign(length(d) - length(r)))
  at <- which(d != r)
  if (length(at)) sign(d[at[1]] - r[at[1]]) else 0
}

decimal_digits <- function(q) as.integer(strsplit(sprintf("%.0f", q), "")[[1]])

# Twice a whole number in decimal digits: no carry passes on further than
# one place, since an even digit plus one is at most 9.
doubled <- function(d) {
  t <- 2L * d
  c(t[1] %/% 10L, t %% 10L + c(t[-1] %/% 10L, 0L))
}

# The double nearest to the hex number int.frac x 2^e (ties to even).
hex_value <- function(int, frac, e) {
  h <- strtoi(strsplit(paste0(int, frac), "")[[1]], 16L)
  bits <- as.vector(vapply(h, function(v) bitwAnd(v, c(8L, 4L, 2L, 1L)) > 0L, logical(4)))
  if (!any(bits)) return(0)
  first <- which(bits)[1]
  bits <- bits[first:length(bits)]
  top <- e - 4 * nchar(frac) + length(bits) - 1  # the exponent of the leading bit
  if (top > 1023) return(Inf)
  keep <- if (top >= -1022) 53 else top + 1075  # bits above 2^-1075
  if (keep < 0) return(0)
  have <- min(keep, length(bits))
  m <- if (have > 0) sum(2^((keep - 1):(keep - have))[bits[seq_len(have)]]) else 0
  rest <- bits[seq_along(bits) > have]
  if (length(rest) && rest[1] && (any(rest[-1]) || m %% 2 == 1)) m <- m + 1
  m * 2^(top - keep + 1)
}
