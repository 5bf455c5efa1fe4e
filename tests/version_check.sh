#!/bin/sh
# The one version in VERSION is the one every part of the project states:
# the program's banner (korvex --version), the R package's DESCRIPTION, the
# Python package (its __version__, which pyproject.toml reads), CITATION.cff
# and a heading of NEWS.md. Usage: version_check.sh SOURCE_DIR KORVEX
cd "$1" || exit 1
korvex=$2
version=$(cat VERSION)
status=0
say() {  # say WHAT FOUND
  if [ "$2" != "$version" ]; then
    echo "$1 says \"$2\", VERSION \"$version\""
    status=1
  fi
}
echo "$version" | grep -Eqx '[0-9]+\.[0-9]+\.[0-9]+' || { echo "VERSION: \"$version\" is not MAJOR.MINOR.PATCH"; status=1; }
banner=$("$korvex" --version)
say "korvex --version" "$(echo "$banner" | sed -n 's/^korvex Version \([0-9.]*\)\(-[0-9]*-g[0-9a-f]*\)\{0,1\} .*/\1/p')"
say "interop/r/DESCRIPTION" "$(sed -n 's/^Version: //p' interop/r/DESCRIPTION)"
say "korvex_fsc.__version__" "$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' interop/python/korvex_fsc/__init__.py)"
grep -q '^version = {attr = "korvex_fsc.__version__"}' interop/python/pyproject.toml ||
  { echo "interop/python/pyproject.toml does not take korvex_fsc.__version__"; status=1; }
say "CITATION.cff" "$(sed -n 's/^version: "\(.*\)"$/\1/p' CITATION.cff)"
say "NEWS.md" "$(sed -n 's/^## \([0-9.]*\) (.*/\1/p' NEWS.md | head -n 1)"
exit $status
