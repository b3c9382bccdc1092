#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Builds the libFuzzer targets with clang-14 in build-fuzz (AddressSanitizer,
# UndefinedBehaviorSanitizer, the standard library's bounds checks), runs every
# seed and saved regression once, then fuzzes each target for a bounded time
# over its seed corpus.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]      default 60; 0: build and run
#                                             the seeds only
#
# New inputs go to build-fuzz/corpus/TARGET, never into fuzz/corpus; a failing
# input is saved as build-fuzz/artifacts/TARGET/crash-* (or timeout-*, oom-*),
# and the run fails. How to fuzz for hours, and what to do with a failing
# input: docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DWORM_FUZZ=ON -DWORM_SANITIZE=ON -DWORM_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_recording fuzz_match fuzz_message

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# The seeds and regressions, once each, and the check that the seeds of the
# example recordings give back those recordings' keys.
ctest --test-dir "$build" --output-on-failure -R '^fuzz_' | tee -a "${WORM_TEST_SUMMARY:-/dev/null}"

# -max_len: a recording line is short, and 2048 bytes are 1024 keys for a
# match, more than any round can read. -timeout: the longest whole match that
# an input can make takes a few seconds under the sanitizers; a run of 30 s is
# a hang. -rss_limit_mb: a run holds a few screens and a few thousand keys.
fuzz() {
  local target=$1
  shift
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -max_len=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    "$@" "$build/corpus/$target" "fuzz/corpus/${target#fuzz_}"
}

[ "$seconds" -gt 0 ] || exit 0
fuzz fuzz_recording -dict=fuzz/recording.dict
fuzz fuzz_match
fuzz fuzz_message
