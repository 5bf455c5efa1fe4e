#!/usr/bin/env bash
# What this machine's cores can give at most, to read the threads' scaling
# in bench/run.sh against: for each workload, one single-threaded korvex run
# alone, then N of them at once (N = the cores), each on its own copy of the
# workload in a folder of its own, so that they share nothing but the
# machine. The ceiling is N x (time alone) / (time of the N at once): the
# scaling that N cores give to work that needs no coordination at all. On a
# machine whose cores share a physical core, a memory bus or a host with
# other guests, it is below N, and so is any program's.
#
# Usage: bench/ceiling.sh [--runs N] [--only a,e] [--korvex PATH]
# Needs the full workloads of bench/run.sh (it generates them if missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
. "$here/common.sh"
py=/usr/bin/python3
runs=10 only=a,b,c,d,e korvex=$root/build/korvex
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --only) only=$2; shift ;;
    *) bench_option "$@"; ((bench_took == 1)) || shift ;;
  esac
  shift
done
korvex=$(bench_korvex "$korvex")
command -v hyperfine >/dev/null || "$root/scripts/deps" hyperfine
n=$(nproc)

# shellcheck source=bench/workloads.sh
. "$here/workloads.sh"

IFS=, read -r -a todo <<< "$only"
"$py" "$here/gen_workload.py" --only "$only" "$here/work" | sed 's/^/  /'
tmp=$(mktemp -d /tmp/korvex-ceiling.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
echo "| workload | 1 alone s | $n at once s | ceiling |"
echo "|---|---:|---:|---:|"
for w in "${todo[@]}"; do
  for ((i = 1; i <= n; i++)); do
    mkdir "$tmp/$w$i"
    # shellcheck disable=SC2086
    (cd "$here/work/full" && cp --parents ${inputs[$w]} "$tmp/$w$i/")
  done
  one="cd $tmp/${w}1 && KORVEX_THREADS=1 $korvex -q ${args[$w]} >/dev/null"
  all=""
  for ((i = 1; i <= n; i++)); do
    all+="(cd $tmp/$w$i && KORVEX_THREADS=1 $korvex -q ${args[$w]} >/dev/null) & "
  done
  all+="wait"
  clean=""
  for ((i = 1; i <= n; i++)); do clean+="(cd $tmp/$w$i && rm -f ${outputs[$w]}); "; done
  hyperfine --style none --runs "$runs" --warmup 1 --prepare "$clean sync" \
    --export-json "$tmp/$w.json" -n alone "$one" -n together "$all" >/dev/null
  "$py" - "$tmp/$w.json" "$w" "$n" <<'EOF'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[3])
print("| %s | %.3f | %.3f | %.2f |" % (sys.argv[2], r["alone"], r["together"], n * r["alone"] / r["together"]))
EOF
  rm -rf "${tmp:?}/$w"?*
done
