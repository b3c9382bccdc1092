#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Measures the game in its real window, under an X server of its own (Xvfb):
# for rounds of 1, 2, 3 and 4 worms at scales 1 and 2, the tick period
# against its nominal 20, 30, 30 and 20 ms, the opening against 15 400 ms, the
# processor share during play and during a key wait, the start-up time to the
# first frame and the peak memory. Takes about six minutes; nothing is
# asserted, the figures are printed against their targets (docs/performance.md).
#
#   scripts/bench-window.sh [window_bench.py options...]
#       e.g. --scales 1 --worms 4 --key-wait 3 --json out.json
#       --guests 4: hosting, with four headless watchers attached
#
# Builds window_timing in build-bench (the project's default build type,
# RelWithDebInfo) first.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "bench-window.sh: $tool is not installed" >&2; exit 2; }
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORM_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target window_timing worm

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), X server: Xvfb"
exec python3 bench/window_bench.py --timing "$build/bench/window_timing" --worm "$build/worm" "$@"
