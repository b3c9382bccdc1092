#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Installs what is missing, builds, and runs every test: the suite (with the
# checks of the installed files and of the Debian package, whose tools are
# installed too, and the web page's tests in headless chromium), the real
# window's tests on an X server of their own, the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and short fuzzing runs.
#
#   scripts/test.sh              WORM_FUZZ_SECONDS (default 60) per fuzz target
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package
jobs=$(nproc)
# Every ctest run's summary is kept here and added up at the end.
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export WORM_TEST_SUMMARY=$summary
# The browsers that join a host in its window or beside a guest in one type
# into windows too.
window_tests='^(RealWindow|WindowGame|NetWindow)\.|^Browser\.join_(window|dedicated)$'
fit_tests='^RealWindowFit\.'

echo "== the web page"
WORM_BUILD_JOBS=$jobs scripts/build-web.sh

echo "== build and test"
# The page is installed with the program, and packaged with it, as a host
# serves it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORM_WEB_SITE="$PWD/build-web/site" \
  -DWORM_INSTALL_PAGE="$PWD/build-web/site"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -E "$window_tests|$fit_tests" | tee -a "$summary"

# One at a time: they type into whichever window has the focus.
echo "== the real window, under Xvfb"
scripts/with-xvfb.sh --screen 1600x1200x24 -- \
  ctest --test-dir build --output-on-failure -R "$window_tests" | tee -a "$summary"

# Full screen needs a window manager; the picture of `scaling = fit` is
# checked on a laptop's screen and on a 1080p one.
for screen in 1366x768x24 1920x1080x24; do
  echo "== full screen at $screen, under Xvfb with a window manager"
  scripts/with-xvfb.sh --screen "$screen" --window-manager -- \
    ctest --test-dir build --output-on-failure -R "$fit_tests" | tee -a "$summary"
done

echo "== under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitize.sh

echo "== fuzzing"
scripts/fuzz.sh "${WORM_FUZZ_SECONDS:-60}"

# ctest says "100% tests passed, 0 tests failed out of N" once a run.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
