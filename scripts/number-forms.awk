# Generates a coefficient file and a data file of every number form the
# reader takes, for comparing two builds of korvex byte for byte:
#   awk -v seed=7 -v n=12 -v rows=20000 -v dat=x.dat -v fsc=x.fsc -f scripts/number-forms.awk
# Data values: short and long decimals, 17-digit and longer mantissas, wide
# exponents up to 1e308, subnormals, +0 and -0, integers, hexadecimal
# floats, and rarely inf, nan and 1e400 text (the rest of such a row then
# meets infinities: inf - inf and 0 x inf give NaNs). Some rows are short,
# some separated by tabs, a third end in CR LF.
function r() { return rand() * 2 - 1 }
function value(k) {
  if (rand() < 0.003) {                                        # rare: inf or nan text
    k = int(rand() * 4)
    return k == 0 ? (rand() < 0.5 ? "-" : "+") "inf" : k == 1 ? "nan" : k == 2 ? "-nan" : "1e400"
  }
  k = int(rand() * 12)
  if (k == 0) return sprintf("%.6f", r() * 100)
  if (k == 1) return sprintf("%.17g", r())
  if (k == 2) return sprintf("%.9e", r() * 10 ^ int(r() * (rand() < 0.1 ? 300 : 20)))
  if (k == 3) return sprintf("%.4fe-%d", r() * 9, 308 + int(rand() * 16))  # subnormal
  if (k == 4) return sprintf("%d", int(r() * 1e6))
  if (k == 5) return sprintf("%+.4fe%+d", r(), int(r() * 20))
  if (k == 6) return (rand() < 0.5 ? "-" : "") "0x1." sprintf("%x", int(rand() * 65536)) "p" int(r() * 40)
  if (k == 7) return sprintf("%.20f", r() * 1e-5)
  if (k == 8) return rand() < 0.5 ? "-0" : (rand() < 0.5 ? "0" : "-0.0e5")
  if (k == 9) return sprintf("%s%.6fe%d", rand() < 0.5 ? "-" : "", rand() * 1.79,
                             rand() < 0.1 ? 308 : int(r() * 300))  # up to 1e308
  if (k == 10) return sprintf("%d%d%d.%d%d", int(rand() * 1e9), int(rand() * 1e9), int(rand() * 1e9),
                              int(rand() * 1e9), int(rand() * 1e9))  # a long mantissa
  return sprintf("%.1f", r())
}
BEGIN {
  srand(seed)
  printf "[STD]\n" > fsc
  for (j = 0; j < n; j++) printf "%s%.17g", j ? " " : "", 0.5 + rand() * 3 >> fsc
  printf "\n[MEAN]\n" >> fsc
  for (j = 0; j < n; j++) printf "%s%.17g", j ? " " : "", r() * 10 >> fsc
  printf "\n[FSC_SORTED]\n" >> fsc
  for (i = 0; i < n; i++) {
    for (j = 0; j < n; j++) printf "%s%.17g", j ? " " : "", r() + (i == j ? 2 : 0) >> fsc
    printf "\n" >> fsc
  }
  for (i = 0; i < rows; i++) {
    m = n - int(rand() * 3)                                    # some rows short
    for (j = 0; j < m; j++) printf "%s%s", j ? (rand() < 0.2 ? "\t" : " ") : "", value() > dat
    printf (i % 3 == 0 ? "\r\n" : "\n") > dat                 # CRLF and LF lines
  }
}
