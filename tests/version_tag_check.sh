#!/bin/sh
# The banner's version tag as cmake/version.cmake makes it: the plain
# version for a source tree without history (a source archive), also when
# it is unpacked inside some other git checkout; VERSION-COUNT-gCOMMIT for
# the git checkout of the sources. Usage: version_tag_check.sh SOURCE_DIR CMAKE
src=$1
cmake=$2
version=$(cat "$src/VERSION")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
tag_of() {  # tag_of TREE: the tag version.cmake writes for TREE
  "$cmake" -DSRC="$1" -DOUT="$tmp/version.cpp" -DMAINTAINER=someone -P "$src/cmake/version.cmake" &&
    sed -n 's/^const char korvex_version_tag\[\] = "\(.*\)";$/\1/p' "$tmp/version.cpp"
  rm -f "$tmp/version.cpp"
}
expect() {  # expect WHAT TAG PATTERN
  echo "$2" | grep -Eqx "$3" || { echo "$1: tag \"$2\", expected $3"; status=1; }
}
mkdir "$tmp/archive"
cp "$src/VERSION" "$tmp/archive/"
expect "source archive" "$(tag_of "$tmp/archive")" "$version"
if command -v git >/dev/null; then
  mkdir -p "$tmp/outer/archive"
  cp "$src/VERSION" "$tmp/outer/archive/"
  (cd "$tmp/outer" && git init -q . && git add -A &&
     git -c user.name=t -c user.email=t@t.invalid commit -qm t) >/dev/null 2>&1
  expect "archive inside another checkout" "$(tag_of "$tmp/outer/archive")" "$version"
  if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
    expect "git checkout" "$(tag_of "$src")" "$version-[0-9]+-g[0-9a-f]+"
  fi
fi
exit $status
