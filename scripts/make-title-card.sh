#!/bin/sh
# Writes docs/title-card.png: the title card as the program shows it, taken
# headless with a recording that holds no keys, so that the run ends at the
# title card's key read.
#
#   scripts/make-title-card.sh [BUILD_DIR] [OUT]
#
# BUILD_DIR defaults to build, OUT to docs/title-card.png (both from the top of
# the source tree).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
out=${2:-"$top/docs/title-card.png"}
worm="$build/worm"
[ -x "$worm" ] || { echo "$0: no program at $worm; build it first" >&2; exit 1; }

recording=$(mktemp)
trap 'rm -f "$recording"' EXIT
echo "# no keys: the run stops at the title card" >"$recording"

mkdir -p "$(dirname "$out")"
"$worm" --headless --replay "$recording" --screenshot "$out"
echo "wrote $out"
