#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# `cmake --install BUILD_DIR --prefix P` into a scratch prefix puts exactly
# the files of LIST there (and, given PAGE_LIST, the web page's files it
# names in share/worm/web), and the installed program, started from another
# folder, says VERSION.
#
#   check_install.sh BUILD_DIR LIST VERSION [PAGE_LIST]
set -euo pipefail
export LC_ALL=C
build=$1
list=$2
version=$3
page_list=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

{
  cat "$list"
  if [ -n "$page_list" ]; then sed 's|^|share/worm/web/|' "$page_list"; fi
} | sort >"$scratch/expected"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
if ! diff -u "$scratch/expected" <(cd "$scratch/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort); then
  echo "the installed files differ from $list ${page_list:+and $page_list }(- expected, + installed)" >&2
  exit 1
fi
mkdir "$scratch/elsewhere"
said=$(cd "$scratch/elsewhere" && "$scratch/prefix/bin/worm" --version)
if [ "$said" != "worm $version" ]; then
  echo "the installed worm --version says '$said', not 'worm $version'" >&2
  exit 1
fi
