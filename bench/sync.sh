#!/usr/bin/env bash
# What syncing costs: workload e (2,000 small files) with KORVEX_SYNC=1 (the
# default: every score file on the disk before it is renamed into place)
# against KORVEX_SYNC=0, on a journaled ext4 file system made for the
# purpose in a file (a loop device: needs root, skipped otherwise) and on the
# file system that holds the work folder. Prints the median times and their
# ratio; the exit status says whether the ext4 ratio stayed within 1.6.
#
# Usage: bench/sync.sh [--korvex PATH] [--out DIR] [--runs N]
#   --korvex PATH   the program to measure (default build/korvex)
#   --out DIR       work folder (default bench/work/sync); the image takes up
#                   to 1 GB there while mounted
#   --runs N        timed runs per command (default 9)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/common.sh"
korvex=$root/build/korvex
out=$here/work/sync
runs=9
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    *) bench_option "$@"; ((bench_took == 1)) || shift ;;
  esac
  shift
done
korvex=$(bench_korvex "$korvex")
command -v hyperfine >/dev/null || "$root/scripts/deps" hyperfine
/usr/bin/python3 -c 'import numpy' 2>/dev/null || "$root/scripts/deps" python3-numpy
mkdir -p "$out"
out=$(realpath "$out")
/usr/bin/python3 "$here/gen_workload.py" "$out/gen" --only e > /dev/null

# Median seconds of korvex over workload e in folder $1 with KORVEX_SYNC=$2.
median() {
  (cd "$1" && hyperfine --style none --runs "$runs" --warmup 1 \
    --prepare 'rm -f e/*.sco; sync' --export-json "$out/t.json" \
    "KORVEX_SYNC=$2 $(printf '%q' "$korvex") -q -f e.fsc e/*.dat" > /dev/null)
  /usr/bin/python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$out/t.json"
}

# Prints "<where>: synced S s, not synced N s, ratio R" and returns whether
# R <= 1.6.
measure() {
  local where=$1 folder=$2
  rm -rf "$folder/e" "$folder/e.fsc"
  cp -r "$out/gen/full/e" "$out/gen/full/e.fsc" "$folder/"
  local on off
  on=$(median "$folder" 1)
  off=$(median "$folder" 0)
  local ratio
  ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }')
  echo "$where: synced $on s, not synced $off s, ratio $ratio"
  rm -rf "$folder/e" "$folder/e.fsc"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.6) }'
}

echo "korvex: $korvex; $(nproc) cores, $(uname -sr); KORVEX_THREADS=${KORVEX_THREADS:-all}"
status=0
if [ "$(id -u)" = 0 ] && command -v mkfs.ext4 >/dev/null; then
  image=$out/ext4.img mnt=$out/mnt
  mkdir -p "$mnt"
  rm -f "$image"
  truncate -s 1G "$image"
  mkfs.ext4 -q -F "$image"
  if mount -o loop "$image" "$mnt" 2>/dev/null; then
    trap 'umount "$mnt"; rm -f "$image"' EXIT
    measure "ext4 image (journaled, loop device)" "$mnt" || status=1
  else
    echo "ext4 image: no loop device here; skipped"
  fi
else
  echo "ext4 image: needs root and mkfs.ext4; skipped"
fi
fs=$(df -T "$out" | awk 'NR == 2 { print $2 }')
measure "work folder ($fs)" "$out" || true
exit $status
