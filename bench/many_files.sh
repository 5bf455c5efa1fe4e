#!/usr/bin/env bash
# Linear in files: korvex's CPU time (user + system) over 10,000 and over
# 100,000 one-row data files, one thread, without syncing (so that the disk's
# time does not hide the bookkeeping). The larger run must stay within 1.3 x
# ten times the smaller one; the exit status says whether it did.
#
# Usage: bench/many_files.sh [--korvex PATH] [--out DIR]
#   --korvex PATH   the program to measure (default build/korvex)
#   --out DIR       where the files go (default bench/work/many); about 400 MB
#                   of directory entries and inodes for the larger run
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/common.sh"
korvex=$root/build/korvex
out=$here/work/many
while (($#)); do
  case $1 in
    *) bench_option "$@"; ((bench_took == 1)) || shift ;;
  esac
  shift
done
korvex=$(bench_korvex "$korvex")
[ -x /usr/bin/time ] || "$root/scripts/deps" time

mkdir -p "$out"
printf '[STD]\n1\n[FSC_SORTED]\n1\n' > "$out/c.fsc"

# CPU seconds (user + system) of one run over `count` files, median of 3.
cpu_seconds() {
  local count=$1 dir=$out/f$1 times=()
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    /usr/bin/python3 - "$dir" "$count" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, "f%06d.dat" % i), "w") as f:
        f.write("%d\n" % i)
PY
    touch "$dir/.done"
  fi
  for _ in 1 2 3; do
    find "$dir" -name '*.sco' -delete
    # Every name on one command line: a larger stack limit gives the
    # arguments room (a quarter of it, up to 6 MB on Linux).
    (cd "$dir" && ulimit -s 65536 && KORVEX_SYNC=0 KORVEX_THREADS=1 \
      /usr/bin/time -f '%U %S' -o ../time.txt "$korvex" -q -f ../c.fsc ./*.dat > /dev/null)
    times+=("$(awk '{print $1 + $2}' "$out/time.txt")")
  done
  find "$dir" -name '*.sco' -delete
  printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

small=$(cpu_seconds 10000)
large=$(cpu_seconds 100000)
ratio=$(awk -v s="$small" -v l="$large" 'BEGIN { printf "%.2f", l / (10 * s) }')
echo "10,000 files: $small s CPU; 100,000 files: $large s CPU; 100,000 / (10 x 10,000) = $ratio (target <= 1.3)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }'
