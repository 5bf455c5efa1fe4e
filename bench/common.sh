# What the benchmark scripts share, sourced once `here` (bench/) is set:
#   bench_help         prints the script's header comment (its usage), exits 0
#   bench_unknown ARG  says the argument is unknown, exits 2
#   bench_option "$@"  the options every script takes: --korvex PATH and
#                      --out DIR (set korvex and out; bench_took=2, the words
#                      taken), --help; any other is unknown
#   bench_korvex PATH  prints PATH made absolute, or says no korvex is built
#                      there and exits 2:   korvex=$(bench_korvex "$korvex")
bench_help() {
  sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
}

bench_unknown() {
  echo "$(basename "$0"): unknown argument $1 (try --help)" >&2
  exit 2
}

bench_option() {
  bench_took=1
  case $1 in
    --korvex) korvex=$2; bench_took=2 ;;
    --out) out=$2; bench_took=2 ;;
    -h|--help) bench_help ;;
    *) bench_unknown "$1" ;;
  esac
}

bench_korvex() {
  local korvex
  korvex=$(realpath "$1")
  if [ ! -x "$korvex" ]; then
    echo "$(basename "$0"): no korvex at $korvex; build it first (see bench/README.md)" >&2
    exit 2
  fi
  echo "$korvex"
}
