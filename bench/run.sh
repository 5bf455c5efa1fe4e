#!/usr/bin/env bash
# The korvex benchmark: korvex with its default threads and with one thread,
# beside the floor (cat of the same input), a numpy script and an R
# data.table script doing the same job, on the deterministic workloads of
# gen_workload.py. See bench/README.md for what the columns mean.
#
# Usage: bench/run.sh [MODE] [OPTIONS]
#   (no mode)         time every workload with hyperfine, measure peak memory,
#                     print a Markdown table, write and compare checksums
#   --check           run korvex once per workload and compare its outputs'
#                     checksums with bench/expected.sha256 (exit 1 on mismatch)
#   --save-expected   run korvex once per workload and store its checksums in
#                     bench/expected.sha256 (only this size's lines change)
#   --memcheck        peak memory of korvex on 1 M and on 10 M rows of the
#                     shape of workload a (generates a ~1 GB file once)
# Options:
#   --quick           the small workloads (seconds instead of minutes)
#   --runs N          timed runs per command (default 3)
#   --warmup N        untimed runs per command before them (default 1)
#   --only a,c        only these workloads
#   --no-numpy        leave the numpy script out
#   --no-datatable    leave the data.table script out
#   --korvex PATH     the program to measure (default build/korvex)
#   --out DIR         where workloads and results go (default bench/work)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/common.sh"
py=/usr/bin/python3
action=bench size=full runs=3 warmup=1 only=a,b,c,d,e,f,g numpy=1 datatable=1
korvex=$root/build/korvex
out=$here/work
expected=$here/expected.sha256

while (($#)); do
  case $1 in
    --check) action=check ;;
    --save-expected) action=save ;;
    --memcheck) action=memcheck ;;
    --quick) size=quick ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --only) only=$2; shift ;;
    --no-numpy) numpy=0 ;;
    --no-datatable) datatable=0 ;;
    *) bench_option "$@"; ((bench_took == 1)) || shift ;;
  esac
  shift
done

# The table's times are those of korvex without syncing (the README says
# so): KORVEX_SYNC=0 unless the caller sets it. bench/sync.sh measures what
# syncing costs.
export KORVEX_SYNC=${KORVEX_SYNC:-0}

korvex=$(bench_korvex "$korvex")
out=$(realpath -m "$out")
if [ ! -x /usr/bin/time ] || ! command -v hyperfine >/dev/null; then "$root/scripts/deps" hyperfine time; fi
"$py" -c 'import numpy' 2>/dev/null || "$root/scripts/deps" python3-numpy
if [ "$action" = bench ] && ((datatable)); then
  Rscript -e 'library(data.table)' >/dev/null 2>&1 || "$root/scripts/deps" r-cran-data.table
fi

# The workloads: args, inputs and outputs.
# shellcheck source=bench/workloads.sh
. "$here/workloads.sh"

q() { printf '%q' "$1"; }
korvex_cmd() { echo "$(q "$korvex") ${args[$1]}"; }
# The same with one thread: the scaling is measured in the same run.
korvex1_cmd() { echo "KORVEX_THREADS=1 $(korvex_cmd "$1")"; }
# The numpy script runs without the OpenBLAS tuning variables some machines
# set (they make it slower or break it on some CPUs); korvex uses no BLAS.
numpy_cmd() { echo "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE $py $(q "$here/numpy_korvex.py") ${args[$1]}"; }
floor_cmd() { echo "cat ${inputs[$1]} > /dev/null"; }
# data.table's fread and fwrite use every thread (setDTthreads(0)).
datatable_cmd() { echo "Rscript $(q "$here/datatable_korvex.R") ${args[$1]}"; }

# sha256 over the named files in order, and a line "HASH  SIZE/WORKLOAD KIND".
checksum() {  # workload kind files...
  local w=$1 kind=$2; shift 2
  "$py" - "$@" <<'EOF' | sed "s|\$|  $size/$w $kind|"
import hashlib, sys
h = hashlib.sha256()
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        h.update(hashlib.sha256(f.read()).hexdigest().encode() + b"  " + name.encode() + b"\n")
print(h.hexdigest())
EOF
}

# Runs korvex once on workload $1 under /usr/bin/time -v; writes the time
# report to $2. Stops the benchmark with korvex's messages if it fails.
run_once() {
  local w=$1 report=$2 cmd=$3 log
  log=$(mktemp)
  if ! /usr/bin/time -v -o "$report" sh -c "$cmd" >/dev/null 2>"$log"; then
    echo "run.sh: workload $w failed: $cmd" >&2
    tail -5 "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# The files (patterns, as korvex's outputs are given) that the numpy and
# data.table scripts write for workload $1.
peer_outputs() {
  local o list
  read -r -a list <<< "${outputs[$1]}"
  for o in "${list[@]}"; do
    printf '%s ' "${o%.*}.npsco" "${o%.*}.nptad" "${o%.*}.dtsco" "${o%.*}.dttad"
  done
}

# Removes korvex's earlier outputs of workload $1, so that a run that writes
# nothing cannot pass the checksums with stale files.
clean_outputs() {
  # shellcheck disable=SC2086
  (cd "$dir" && rm -f ${outputs[$1]})
}

checksums_of() {  # workload -> input and output lines
  local w=$1
  # shellcheck disable=SC2086  # the lists are meant to be split and globbed
  (cd "$dir" && checksum "$w" input ${inputs[$w]} && checksum "$w" output ${outputs[$w]})
}

# Runs korvex on workload $1 with one thread and compares its outputs with
# the checksum lines in $2 (the default threads' run); 1 if they differ.
one_thread_same() {
  local w=$1 sums=$2 mine
  clean_outputs "$w"
  (cd "$dir" && run_once "$w" /dev/null "$(korvex1_cmd "$w")")
  mine=$(checksums_of "$w" | grep ' output$')
  if grep -qxF "$mine" "$sums"; then return 0; fi
  echo "checksum: $size/$w output DIFFERS between one thread and the default threads"
  return 1
}

# Compares the lines of $1 with the lines of the same names in the expected
# file; prints what differs; returns 1 if anything does.
compare() {
  local got=$1 status=0 hash name want
  [ -f "$expected" ] || { echo "no $expected: run --save-expected once korvex works" >&2; return 1; }
  while read -r hash name; do
    want=$(awk -v n="$name" '{ k = $2; for (i = 3; i <= NF; i++) k = k " " $i } k == n { print $1 }' "$expected")
    if [ -z "$want" ]; then echo "checksum: $name not in expected.sha256"; status=1
    elif [ "$want" != "$hash" ]; then
      case $name in
        *input) echo "checksum: $name DIFFERS: the generated workload is not the one the expected sums were made from" ;;
        *) echo "checksum: $name DIFFERS" ;;
      esac
      status=1
    fi
  done < "$got"
  ((status)) || echo "checksums: all $(wc -l < "$got") match bench/expected.sha256"
  return $status
}

gen() { "$py" "$here/gen_workload.py" "$@" "$out" | sed 's/^/  /'; }

if [ "$action" = memcheck ]; then
  echo "generating workloads (once):"
  gen --only a
  gen --big
  res=$out/memcheck
  mkdir -p "$res"
  (cd "$out/full" && run_once a "$res/a1m.time" "$(korvex_cmd a)")
  (cd "$out/big" && run_once a10m "$res/a10m.time" "$(q "$korvex") -f a10m.fsc a10m.dat")
  "$py" - "$res/a1m.time" "$res/a10m.time" <<'EOF'
import sys
def rss(p):
    for l in open(p):
        if "Maximum resident set size" in l:
            return int(l.split(":")[1]) / 1024
small, big = rss(sys.argv[1]), rss(sys.argv[2])
print("| rows | korvex peak RSS MiB |\n|---:|---:|")
print("| 1,000,000 | %.1f |\n| 10,000,000 | %.1f |" % (small, big))
print("difference: %.1f MiB (%s)" % (big - small, "same within 4 MiB" if abs(big - small) <= 4 else "GROWS with the rows"))
EOF
  exit 0
fi

IFS=, read -r -a todo <<< "$only"
dir=$out/$size
echo "generating workloads ($size; only what is missing):"
if [ "$size" = quick ]; then gen --quick --only "$only"; else gen --only "$only"; fi

if [ "$action" != bench ]; then
  got=$out/$size-korvex.sha256
  : > "$got"
  threads_status=0
  for w in "${todo[@]}"; do
    clean_outputs "$w"
    (cd "$dir" && run_once "$w" /dev/null "$(korvex_cmd "$w")")
    checksums_of "$w" >> "$got"
    [ "$action" = check ] && { one_thread_same "$w" "$got" || threads_status=1; }
  done
  if [ "$action" = check ]; then
    ((threads_status)) || echo "one thread: the same outputs as the default threads on every workload"
    compare "$got" && exit $threads_status
    exit 1
  fi
  touch "$expected"
  grep -v " $size/" "$expected" > "$expected.new" || true
  cat "$got" >> "$expected.new"
  sort -k2 "$expected.new" > "$expected"
  rm "$expected.new"
  echo "stored $(wc -l < "$got") checksums of $size workloads in $expected"
  exit 0
fi

res=$out/results-$size
rm -rf "$res"
mkdir -p "$res"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
got=$res/korvex.sha256
: > "$got"
threads_differ=0
for w in "${todo[@]}"; do
  echo "== workload $w: korvex ${args[$w]}"
  clean_outputs "$w"
  (
    cd "$dir"
    # Peak memory: one run of each program under /usr/bin/time -v (it also
    # warms the page cache and stops here if korvex fails).
    run_once "$w" "$res/$w.korvex.time" "$(korvex_cmd "$w")"
    checksums_of "$w" >> "$got"
    peers=$((${korvex_only[$w]:-0} == 0))
    ((numpy && peers)) && run_once "$w" "$res/$w.numpy.time" "$(numpy_cmd "$w")"
    ((datatable && peers)) && run_once "$w" "$res/$w.datatable.time" "$(datatable_cmd "$w")"
    # shellcheck disable=SC2086
    du -b --apparent-size -c ${inputs[$w]} | tail -1 | cut -f1 > "$res/$w.bytes"
    cmds=(-n floor "$(floor_cmd "$w")" -n korvex "$(korvex_cmd "$w")"
          -n korvex-1 "$(korvex1_cmd "$w")")
    ((numpy && peers)) && cmds+=(-n numpy "$(numpy_cmd "$w")")
    ((datatable && peers)) && cmds+=(-n datatable "$(datatable_cmd "$w")")
    # Each timed run writes its outputs afresh: the outputs of earlier runs
    # are removed and what they wrote is put on disk first (not timed), so
    # that no run pays for another's files.
    hyperfine --style basic --runs "$runs" --warmup "$warmup" \
      --prepare "rm -f ${outputs[$w]} $(peer_outputs "$w"); sync" \
      --export-json "$res/$w.json" "${cmds[@]}"
  )
  one_thread_same "$w" "$got" || threads_differ=1
done

echo
echo "machine: $(nproc) cores, $(uname -sm); korvex: $korvex (default threads: ${KORVEX_THREADS:-all $(nproc)}; KORVEX_SYNC=$KORVEX_SYNC)"
echo "load average (1, 5, 15 min) at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
"$py" - "$here" "$size" "$res" "${todo[@]}" <<'EOF' | tee "$res/table.md"
import json, os, sys

here, size, res, todo = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
sys.path.insert(0, here)
import gen_workload
shapes = gen_workload.QUICK if size == "quick" else gen_workload.FULL
options = {"a": "forward", "b": "forward -a", "c": "inverse -a", "d": "forward -s 5", "e": "forward",
           "f": "--csv, a's numbers", "g": "--csv, a's numbers, ';' and the decimal comma"}

def name(w):
    p = shapes[w]
    shape = "{:,} x {:,}".format(p["rows"], p["nvars"])
    if "files" in p:
        shape = "{:,} files of {}".format(p["files"], shape)
    return "%s: %s, %s" % (w, options[w], shape)
# The targets: korvex-1/korvex (the scaling of the default threads) at least,
# numpy/korvex and datatable/korvex at least, korvex/floor at most.
targets = {
    "a": dict(scaling=1.7, numpy=15, datatable=10, floor=15),
    "b": dict(scaling=1.6, numpy=15, datatable=10),
    "c": dict(scaling=1.6, numpy=15, datatable=10),
    "d": dict(scaling=1.6, numpy=15, datatable=15),
    "e": dict(scaling=1.5, numpy=10),
    "f": dict(scaling=1.7),
    "g": dict(scaling=1.7),
}
# --csv reads the same numbers at 0.9 x plain mode's speed at least.
CSV_SPEED = 0.9
# The decimal comma reads at 0.95 x the speed of the decimal point at least.
COMMA_SPEED = 0.95
RSS_MAX = 64

def rss(path):
    if not os.path.exists(path):
        return None
    for line in open(path):
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]) / 1024
    return None

rows, notes = [], []
for w in todo:
    results = {r["command"]: r for r in json.load(open(os.path.join(res, w + ".json")))["results"]}
    mb = int(open(os.path.join(res, w + ".bytes")).read()) / 1e6
    med = lambda c: results.get(c, {}).get("median")
    k, k1, f, n, d = med("korvex"), med("korvex-1"), med("floor"), med("numpy"), med("datatable")
    krss = rss(os.path.join(res, w + ".korvex.time"))
    nrss = rss(os.path.join(res, w + ".numpy.time"))
    drss = rss(os.path.join(res, w + ".datatable.time"))
    t = targets[w]
    missed = []
    def at_least(name, value, want):
        if value is not None and want is not None and value < want:
            missed.append("%s %.2f < %s" % (name, value, want))
    at_least("scaling", k1 / k, t.get("scaling"))
    at_least("numpy/korvex", None if n is None else n / k, t.get("numpy"))
    at_least("datatable/korvex", None if d is None else d / k, t.get("datatable"))
    if t.get("floor") is not None and k / f > t["floor"]:
        missed.append("korvex/floor %.1f > %d" % (k / f, t["floor"]))
    if krss is not None and krss > RSS_MAX:
        missed.append("RSS %.0f > %d MiB" % (krss, RSS_MAX))
    fmt = lambda v, p: "-" if v is None else ("%." + str(p) + "f") % v
    ratio = lambda a: None if a is None else a / k
    rows.append("| %s | %.1f | %.3f | %.0f | %s | %.3f | %.2f | %.3f | %.1f | %s | %s | %s | %s | %s | %s | %s |" % (
        name(w), mb, k, mb / k, fmt(krss, 1), k1, k1 / k, f, k / f,
        fmt(n, 3), fmt(nrss, 1), fmt(ratio(n), 1),
        fmt(d, 3), fmt(drss, 1), fmt(ratio(d), 1),
        "met" if not missed else "; ".join(missed)))
    for c, r in results.items():
        notes.append("| %s | %s | %.3f | %.3f ± %.3f | %.3f | %.3f | %.3f | %.3f |" % (
            w, c, r["median"], r["mean"], r["stddev"] or 0, r["min"], r["max"], r["user"], r["system"]))

print("| workload | input MB | korvex s | korvex MB/s | korvex RSS MiB | korvex 1 thread s | scaling | floor s | korvex/floor | numpy s | numpy RSS MiB | numpy/korvex | data.table s | data.table RSS MiB | data.table/korvex | targets |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
print("\n".join(rows))
print()
print("| workload | command | median s | mean ± sd s | min s | max s | user s | sys s |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
print("\n".join(notes))
speed = lambda w, c: {r["command"]: r["median"] for r in json.load(open(os.path.join(res, w + ".json")))["results"]}[c]
# Each pair: the workload a table is measured against, the table, what is
# compared, the target.
for base, table, what, target in (("a", "f", "--csv against plain mode on the same numbers", CSV_SPEED),
                                   ("f", "g", "the decimal comma against the point on the same table", COMMA_SPEED)):
    if base not in todo or table not in todo:
        continue
    for c, label in (("korvex", "default threads"), ("korvex-1", "1 thread")):
        ratio = speed(base, c) / speed(table, c)
        print()
        print("%s (%s): %.2f x the speed (%s %.3f s, %s %.3f s), target %.2f: %s" % (
            what, label, ratio, base, speed(base, c), table, speed(table, c), target,
            "met" if ratio >= target else "MISSED"))
EOF
echo
echo "checksums of korvex's outputs: $got"
((threads_differ)) || echo "one thread: the same outputs as the default threads on every workload"
if grep -q " $size/" "$expected" 2>/dev/null; then compare "$got"; else echo "(no $size lines in bench/expected.sha256 to compare with)"; fi
exit $threads_differ
