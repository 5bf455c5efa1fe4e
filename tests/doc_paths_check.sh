#!/bin/sh
# Every path of the source tree that the documents name in backquotes (such
# as `interop/r/inst/exports/vendor_exports.R` or `scripts/deb-test`) exists.
# Usage: doc_paths_check.sh SOURCE_DIR
cd "$1" || exit 1
status=0
for doc in README.md NEWS.md doc/*.md examples/README.md interop/*/README.md; do
  [ -f "$doc" ] || continue
  # The text between backquotes, one piece a line; a path's first part is a
  # folder at the top of the tree.
  for p in $(sed -n 's/`\([^`]*\)`/\n\1\n/gp' "$doc" | grep -E '^(src|doc|tests|scripts|interop|examples|bench|cmake|completion)/[^ ]*$' |
             sed 's/[.,:;)]*$//' | sort -u); do
    case $p in *'*'*|*'<'*|*'{'*|*:*) continue ;; esac  # patterns and places, not paths
    [ -e "$p" ] || { echo "$doc names $p, which does not exist"; status=1; }
  done
done
exit $status
