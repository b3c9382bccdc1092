#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Makes the pictures in docs/ with the program itself, headless:
#   docs/title-card.png    a recording with no keys stops at the title card
#   docs/round-in-play.png docs/round-in-play.keys stops after its round
#
#   scripts/make-screenshots.sh [BUILD_DIR]     (default: build)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
worm=${1:-"$top/build"}/worm
[ -x "$worm" ] || { echo "$0: no program at $worm; build it first" >&2; exit 1; }

empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
echo "# no keys: the run stops at the title card" >"$empty"

"$worm" --no-settings --headless --replay "$empty" --screenshot "$top/docs/title-card.png"
"$worm" --no-settings --headless --replay "$top/docs/round-in-play.keys" --screenshot "$top/docs/round-in-play.png"
echo "wrote docs/title-card.png and docs/round-in-play.png"
