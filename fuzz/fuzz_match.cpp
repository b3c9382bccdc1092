// SPDX-License-Identifier: GPL-2.0-or-later
//
// Whole headless runs of the game, the opening, the setup questions, every
// round and the closing screen, on keys made from the fuzzer's bytes. A
// crash, a sanitizer report, a read or write past the arena map or the screen
// (the standard library's bounds checks are on), or a run that does not end is
// a failure.
//
// The bytes are read two at a time: a key code, then how much later than the
// key before it the key is stamped, in units of 5 ms (0 to 1275 ms). Stamps
// count from 16 400 ms, the first tick of the first round (the 15.4 s opening
// and the 1 s banner), because the keys before it are taken by the setup
// questions whatever their stamps: so every pair of bytes can land in play.
// An odd last byte is left over.
//
// A run is bounded by its keys: every round needs a key to begin, a worm that
// is not turned reaches a wall within 640 steps, and a key turns one worm at
// most, so a round lasts at most 740 ticks (the lone survivor's 100 moves
// included) plus 640 for each key read in it: at most about 1.4 million ticks
// for the largest input that is read.
//
// WORM_FUZZ_MATCH_DUMP=FILE writes each run's keys to FILE as a recording,
// for `worm --headless --replay FILE` or a test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "match/game.h"
#include "platform/keys/recording.h"
#include "platform/session/session.h"

namespace {

using platform::RecordedKey;

constexpr std::int64_t kFirstStamp = 16'400;
constexpr std::int64_t kStampUnit = 5;
// More keys than a fuzzer needs to reach any part of a match; beyond them the
// input is not read, which keeps the time of one run bounded whatever
// -max_len says.
constexpr std::size_t kMaxKeys = 1024;
constexpr std::int64_t kOpeningMs = 15'400;

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_match: %s %s\n", what, detail.c_str());
  std::abort();
}

std::vector<RecordedKey> Decode(const std::uint8_t* data, std::size_t size) {
  std::vector<RecordedKey> keys;
  std::int64_t stamp = kFirstStamp;
  for (std::size_t i = 0; i + 1 < size && keys.size() < kMaxKeys; i += 2) {
    stamp += kStampUnit * data[i + 1];
    keys.push_back({stamp, data[i]});
  }
  return keys;
}

std::string Format(const std::vector<RecordedKey>& keys) {
  std::string text = "# made by fuzz_match\n";
  for (const RecordedKey& key : keys) {
    text += std::to_string(key.stamp) + ' ' + std::to_string(key.code) + '\n';
  }
  return text;
}

void Dump(const std::string& text) {
  static const char* const path = std::getenv("WORM_FUZZ_MATCH_DUMP");
  if (path == nullptr || *path == '\0') return;
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) Fail("cannot write", path);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<RecordedKey> keys = Decode(data, size);
  const std::string text = Format(keys);
  Dump(text);

  // The text is made here from well-formed keys: the parser must take it,
  // and give back exactly those keys.
  try {
    if (platform::ParseRecording(text, "fuzz_match") != keys) {
      Fail("the recording made here parses to other keys");
    }
  } catch (const platform::RecordingError& error) {
    Fail("the recording made here was refused:", error.what());
  }

  // Every run starts from the session at the title card, saved once: the
  // opening reads no keys, so it is the same in every run, and drawing it
  // took most of a run. RunHeadlessFrom still plays the opening's clock and
  // generator and checks them against the saved ones.
  static const platform::TitleCardState start = [] {
    platform::TitleCardState saved;
    platform::RunHeadlessSaving("", WormMain, saved);
    return saved;
  }();

  platform::HeadlessResult first;
  try {
    first = platform::RunHeadlessFrom(start, text, WormMain);
  } catch (const std::invalid_argument& error) {
    Fail("RunHeadless refused the recording made here:", error.what());
  }
  // Headless, graphics always start, and the run ends either at the closing
  // screen or at the first key read after the keys run out: status 0.
  if (first.status != 0) Fail("exit status", std::to_string(first.status));
  // The opening reads no keys, so every run plays all of it.
  if (first.clock < kOpeningMs)
    Fail("game clock short of the opening:", std::to_string(first.clock));

  // The same keys give the same game: nothing of one run (the arena map, the
  // taken keys, the random generator) may leak into the next, and nothing may
  // depend on memory that was never set.
  const platform::HeadlessResult second = platform::RunHeadlessFrom(start, text, WormMain);
  if (second.status != first.status || second.clock != first.clock) {
    Fail("the same keys ended differently the second time");
  }
  const auto a = first.screen.Pixels();
  const auto b = second.screen.Pixels();
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
    Fail("the same keys left another screen the second time");
  }
  return 0;
}
