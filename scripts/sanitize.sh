#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Builds everything with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the whole test suite there.
# Any sanitizer report fails the run.
#
#   scripts/sanitize.sh [--clang] [ctest arguments...]
#
# gcc is the default compiler; --clang builds with clang-14 instead. The
# standard library's own bounds checks (_GLIBCXX_ASSERTIONS) come on with the
# sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
compiler=()
if [ "${1:-}" = "--clang" ]; then
  shift
  build=build-asan-clang
  compiler=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
jobs=$(nproc)

cmake -S . -B "$build" "${compiler[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWORM_SANITIZE=ON -DWORM_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$jobs"

# halt_on_error: the first report ends the process with a failure status, so
# that ctest sees it. detect_leaks: LeakSanitizer stops the process's threads
# with ptrace-like access when it exits; that works here (docs/fuzzing.md),
# and a leak is a failure. WORM_DETECT_LEAKS=0 turns it off on a machine that
# forbids it.
leaks=${WORM_DETECT_LEAKS:-1}
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$leaks:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# libdbus, which SDL starts for the screen saver and input methods, keeps its
# connection's buffers until dbus_shutdown, which SDL does not call (other
# users of the library in the process may still need it). That one
# allocation is the library's, not the game's. libwebsockets 4.1 leaves one
# small buffer behind when it cannot create a context (the port is taken),
# when there is no context to destroy.
cat >"$build/lsan.supp" <<'SUPP'
leak:libdbus-1.so
leak:libwebsockets.so
SUPP
export LSAN_OPTIONS="suppressions=$PWD/$build/lsan.supp"

# The suite; the tests of the real window skip here, as no X server of our
# own is up.
window_tests='^(RealWindow|WindowGame|NetWindow)\.'
ctest --test-dir "$build" --output-on-failure -j"$jobs" -E "$window_tests" "$@" | tee -a "${WORM_TEST_SUMMARY:-/dev/null}"

# The real window's tests, one at a time (they type into whichever window
# has the focus) on an X server of their own.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  scripts/with-xvfb.sh --screen 1600x1200x24 -- \
    ctest --test-dir "$build" --output-on-failure -R "$window_tests" "$@" | tee -a "${WORM_TEST_SUMMARY:-/dev/null}"
else
  echo "sanitize.sh: Xvfb or xdotool missing: the real window's tests were skipped" >&2
fi

# The benchmarks are programs of their own: one short pass of each under the
# sanitizers, so that their drivers of the game are checked too. Their output
# is shown only when they fail.
if [ -x "$build/bench/worm_bench" ]; then
  if ! "$build/bench/worm_bench" --benchmark_min_time=0.01 >"$build/bench.log" 2>&1; then
    cat "$build/bench.log" >&2
    exit 1
  fi
fi
