#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# `cmake --install BUILD_DIR --prefix P` into a scratch prefix puts exactly
# the files of LIST there, and the installed program, started from another
# folder, says VERSION.
#
#   check_install.sh BUILD_DIR LIST VERSION
set -euo pipefail
export LC_ALL=C
build=$1
list=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
if ! diff -u "$list" <(cd "$scratch/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort); then
  echo "the installed files differ from $list (- expected, + installed)" >&2
  exit 1
fi
mkdir "$scratch/elsewhere"
said=$(cd "$scratch/elsewhere" && "$scratch/prefix/bin/worm" --version)
if [ "$said" != "worm $version" ]; then
  echo "the installed worm --version says '$said', not 'worm $version'" >&2
  exit 1
fi
