#!/usr/bin/env bash
# Quoted line breaks against none: workload f with a first column of quoted
# text, once holding a line break on every row ("n<LF>x") and once a blank
# ("n x"), the same bytes otherwise. korvex reads both with every thread and
# with one; the file with the breaks should take at most 1.5 x as long. The
# scores of both must be the same bytes.
#
# Usage: bench/quoted_breaks.sh [--korvex PATH] [--runs N] [--out DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/common.sh"
korvex=$root/build/korvex runs=10 out=$here/work
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    *) bench_option "$@"; ((bench_took == 1)) || shift ;;
  esac
  shift
done
korvex=$(bench_korvex "$korvex")
command -v hyperfine >/dev/null || "$root/scripts/deps" hyperfine
/usr/bin/python3 "$here/gen_workload.py" --only f "$out" >/dev/null
cd "$out/full"
awk 'NR == 1 { print "note," $0; next } { print "\"n\nx\"," $0 }' f.csv > fq.csv
awk 'NR == 1 { print "note," $0; next } { print "\"n x\"," $0 }' f.csv > fn.csv
"$korvex" -q --csv -e qsco -f f.fsc fq.csv >/dev/null
"$korvex" -q --csv -e qsco -f f.fsc fn.csv >/dev/null
cmp -s fq.qsco fn.qsco || { echo "quoted_breaks.sh: the scores differ" >&2; exit 1; }
for threads in default 1; do
  env=""; [ "$threads" = 1 ] && env="KORVEX_THREADS=1 "
  hyperfine -N --warmup 1 --runs "$runs" --export-json "times-$threads.json" \
    "env ${env}$korvex -q --csv -f f.fsc fn.csv" "env ${env}$korvex -q --csv -f f.fsc fq.csv" >/dev/null
  /usr/bin/python3 - "times-$threads.json" "$threads" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
n, q = r[0]["median"], r[1]["median"]
print("threads %s: without breaks %.3f s, with %.3f s: %.2f x (target 1.5): %s"
      % (sys.argv[2], n, q, q / n, "ok" if q / n <= 1.5 else "SLOWER"))
PY
done
