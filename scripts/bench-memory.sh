#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Peak memory of the real program replaying a recording of five million keys
# (about 50 MB): the keys of a short match, which ends at its closing screen,
# and then millions more that the match never reaches. Reading the recording
# is what is measured; the figure goes into docs/performance.md.
#
#   scripts/bench-memory.sh [WORM_BINARY] [KEYS]    defaults: build/worm, 5000000
set -euo pipefail
cd "$(dirname "$0")/.."

worm=${1:-build/worm}
keys=${2:-5000000}
[ -x "$worm" ] || { echo "bench-memory.sh: build $worm first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench-memory.sh: /usr/bin/time is not installed" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/bench-memory.XXXXXX")
trap 'rm -rf "$dir"' EXIT
recording=$dir/big.keys
{
  grep -v '^#' tests/data/examples/solo_one_round.keys
  # Stamps from a minute on, one a millisecond, key "a".
  seq 60000 $((60000 + keys - 1)) | sed 's/$/ 97/'
} >"$recording"

/usr/bin/time -v "$worm" --headless --replay "$recording" --screenshot "$dir/end.png" \
  2>"$dir/time.txt" || { cat "$dir/time.txt" >&2; exit 1; }
size=$(stat -c %s "$recording")
peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$dir/time.txt")
lines=$(wc -l <"$recording")
awk -v lines="$lines" -v size="$size" -v peak="$peak" 'BEGIN {
  printf "recording: %d lines, %.1f MB\n", lines, size / 1e6
  printf "peak resident memory: %.1f MiB\n", peak / 1024
}'
echo "wall clock: $elapsed"
