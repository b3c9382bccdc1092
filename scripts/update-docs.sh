#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The README's synopsis and its tables of options and settings are made from
# the program's own tables (packaging/make_docs.cpp), between
# `<!-- generated: NAME -->` and `<!-- end of generated: NAME -->` lines.
#   scripts/update-docs.sh [BUILD]        builds make_docs in BUILD (build/)
#                                         and rewrites them in README.md
#   scripts/update-docs.sh --check TOOL   fails, showing the difference, when
#                                         README.md's are not what TOOL makes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme=$root/README.md

if [ "${1:-}" = --check ]; then
  tool=$2
  made=$(mktemp)
  trap 'rm -f "$made"' EXIT
  "$tool" readme "$readme" >"$made"
  if ! diff -u --label README.md --label "README.md as the tables make it" "$readme" "$made"; then
    echo "README.md's generated parts differ from the program's tables:" \
      "run scripts/update-docs.sh" >&2
    exit 1
  fi
  exit 0
fi

build=${1:-$root/build}
cmake --build "$build" --target make_docs -j6 >/dev/null
made=$(mktemp "$readme.XXXXXX")
trap 'rm -f "$made"' EXIT
"$build/packaging/make_docs" readme "$readme" >"$made"
chmod --reference="$readme" "$made"
mv "$made" "$readme"
trap - EXIT
