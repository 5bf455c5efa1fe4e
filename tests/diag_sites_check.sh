#!/bin/sh
# Every call of a diagnostic macro (DEBUG_TRACE, WARNING, FATAL...) in src/
# stands on one line: where a call is spread over several lines, compilers
# differ in which of them __LINE__ names, and the message would name another
# line under another compiler. Prints each call that is spread and fails.
# Usage: tests/diag_sites_check.sh [SOURCE_DIR]
set -eu
src=${1:-$(dirname "$0")/..}/src
status=0
for f in "$src"/*.cpp "$src"/*.h; do
  [ -e "$f" ] || continue
  awk -v file="${f#"$src"/}" '
    # A macro definition may spread; its calls are what count.
    /^[ \t]*#[ \t]*define/ { while ($0 ~ /\\$/ && (getline) > 0) ; next }
    {
      line = $0
      gsub(/\\./, "", line)              # escapes inside literals
      gsub(/"[^"]*"/, "\"\"", line)      # string literals
      gsub(/'\''[^'\'']*'\''/, "", line) # character literals
      sub(/\/\/.*/, "", line)            # a comment to the end of the line
      if (match(line, /(^|[^A-Za-z0-9_])(DEBUG_TRACE|WARNING|FATAL[A-Z_]*)[ \t]*\(/)) {
        rest = substr(line, RSTART + RLENGTH - 1)
        depth = 0
        for (i = 1; i <= length(rest); i++) {
          c = substr(rest, i, 1)
          if (c == "(") depth++
          else if (c == ")" && --depth == 0) break
        }
        if (depth > 0) { printf "%s:%d: diagnostic call spread over several lines\n", file, NR; bad = 1 }
      }
    }
    END { exit bad }
  ' "$f" || status=1
done
exit $status
