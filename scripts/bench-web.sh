#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Times the game in the web page in headless chromium, as bench-window.sh
# times the window: the tick period against its nominal for 1 to 4 worms, the
# opening against 15 400 ms, and the browser's processor share during play
# and while the game waits for a key. About four minutes; nothing is asserted,
# the figures are printed against their targets (docs/performance.md).
#
#   scripts/bench-web.sh [web_bench.mjs options...]
#       e.g. --worms 4 --key-wait 10 --json out.json
#
# Builds the page first (scripts/build-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-web.sh >/dev/null
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(/usr/bin/chromium --version 2>/dev/null | head -1)"
exec node bench/web_bench.mjs "$PWD/build-web/site" "$@"
