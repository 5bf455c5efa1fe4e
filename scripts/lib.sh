# The steps the scripts in scripts/ share, sourced from the repository's
# root after `set -euo pipefail`:   . scripts/lib.sh
#   jobs                       build and test jobs: $KORVEX_JOBS, or one a processor
#   fail TEXT                  says "FAIL: TEXT" on standard error and ends the script
#   since T                    the seconds since T (an $EPOCHREALTIME), to a tenth
#   configure DIR [ARG...]     configures a Release build in DIR (cmake's report hidden)
#   build DIR [TARGET...]      builds the targets, or everything, in DIR
#   suite DIR                  runs every test of the build in DIR
#   build_korvex [--if-missing]  build/korvex, configured and built quietly (with
#                              --if-missing only when there is none)

jobs=${KORVEX_JOBS:-$(nproc)}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

build() {
  local dir=$1
  shift
  if (($#)); then
    cmake --build "$dir" -j"$jobs" --target "$@"
  else
    cmake --build "$dir" -j"$jobs"
  fi
}

suite() { ctest --test-dir "$1" --output-on-failure -j"$jobs"; }

build_korvex() {
  if [ "${1-}" = --if-missing ] && [ -x build/korvex ]; then
    return 0
  fi
  configure build
  build build korvex >/dev/null
}
