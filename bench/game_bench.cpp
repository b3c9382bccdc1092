// SPDX-License-Identifier: GPL-2.0-or-later
//
// How fast the game runs headless: one tick of a four-worm round in attack
// mode, and whole matches against the game-clock time they cover.
//
// Both drive the game's own code: the tick through the round loop of
// match/round.h, the match through RunHeadless and WormMain with a recording
// that sets up four worms and plays every round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "match/game.h"
#include "match/match.h"
#include "match/round.h"
#include "platform/console.h"
#include "platform/keys/recording.h"
#include "platform/session/session.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::RecordedKey;

struct PlayerKeys {
  char clockwise, counterclockwise, trigger;
};
constexpr std::array<PlayerKeys, 4> kKeys{
    {{'k', 'j', 'l'}, {'s', 'a', 'd'}, {'m', 'n', 'b'}, {'6', '4', '5'}}};
constexpr std::array<std::int16_t, 5> kColour{0, 15, 14, 3, 5};
constexpr int kWorms = 4;
constexpr int kTickMs = 20;  // four worms: 5 ms after each worm's step
constexpr std::int64_t kBannerMs = 1000;

// Keys for one round that starts its first tick at `start`: every worm fires
// at once and winds outwards in a square spiral (a clockwise turn after 8, 8,
// 16, 16, 24, ... steps), firing again on every fourth turn, so that the
// round runs long with four worms and their bullets in play.
std::vector<RecordedKey> RoundKeys(std::int64_t start) {
  std::vector<RecordedKey> keys;
  for (int a = 0; a < kWorms; ++a) {
    keys.push_back({start, static_cast<std::uint8_t>(kKeys[a].trigger)});
  }
  std::vector<RecordedKey> turns;
  for (int a = 0; a < kWorms; ++a) {
    std::int64_t at = start + a * kTickMs;
    for (int turn = 0; turn < 60; ++turn) {
      at += 8 * (turn / 2 + 1) * kTickMs;
      turns.push_back({at, static_cast<std::uint8_t>(kKeys[a].clockwise)});
      if (turn % 4 == 3) {
        turns.push_back({at + kWorms * kTickMs, static_cast<std::uint8_t>(kKeys[a].trigger)});
      }
    }
  }
  std::stable_sort(turns.begin(), turns.end(),
                   [](const RecordedKey& l, const RecordedKey& r) { return l.stamp < r.stamp; });
  keys.insert(keys.end(), turns.begin(), turns.end());
  return keys;
}

std::string Text(const std::vector<RecordedKey>& keys) {
  std::string text;
  for (const RecordedKey& key : keys) text += platform::FormatRecordedKey(key);
  return text;
}

// ---------------------------------------------------------------------------
// One tick.

Match FourAttackWorms() {
  Match match;
  match.numworms = kWorms;
  match.mode = kAttackMode;
  match.winscore = 1000;
  for (int a = 1; a <= kWorms; ++a) {
    auto worm = std::make_unique<TWorm>();
    worm->Name[0] = 'P';
    worm->Name[1] = static_cast<char>('0' + a);
    worm->clockwise = kKeys[a - 1].clockwise;
    worm->counterclockwise = kKeys[a - 1].counterclockwise;
    worm->trigger = kKeys[a - 1].trigger;
    worm->SetColour(kColour[a]);
    match.Worm[a] = std::move(worm);
  }
  return match;
}

// A whole round of four worms in attack mode, the same one every time (the
// generator starts afresh with each session); only the ticks are timed, and
// the time is given per tick.
void BM_AttackModeTick(benchmark::State& state) {
  // A session's clock starts at 0 and the banner holds 1 s: the first tick.
  const std::string keys = Text(RoundKeys(kBannerMs));
  std::int64_t ticks = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    platform::ScopedHeadless session(keys);
    Match match = FourAttackWorms();
    SetUpRound(match);
    const std::int64_t before = platform::gameclock();
    const auto start = Clock::now();
    RunTicks(match);
    const auto stop = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    // Every tick waits 5 ms after each of the four worms' steps.
    ticks += (platform::gameclock() - before) / kTickMs;
    ++rounds;
    benchmark::DoNotOptimize(session.screen().Pixels().data());
  }
  state.counters["ticks_per_round"] =
      benchmark::Counter(static_cast<double>(ticks) / static_cast<double>(rounds));
  // Seconds per tick: the time of the ticks over their number.
  state.counters["per_tick"] = benchmark::Counter(
      static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AttackModeTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Whole matches.

std::vector<RecordedKey> Setup(int worms, bool attack, int winscore) {
  std::string typed = " " + std::to_string(worms) + "\r" + (attack ? "a" : "x");
  typed += std::to_string(winscore) + "\r";
  for (int a = 1; a <= worms; ++a) {
    typed += "P" + std::to_string(a) + "\r";
    typed += kKeys[a - 1].clockwise;
    typed += kKeys[a - 1].counterclockwise;
    if (attack) typed += kKeys[a - 1].trigger;
    typed += 'y';  // keep the keys
  }
  std::vector<RecordedKey> keys;
  for (const char c : typed) keys.push_back({0, static_cast<std::uint8_t>(c)});
  return keys;
}

// Keys for one round of a whole match, all of them read within its first 24
// ticks, long before the round can end (no worm starts closer than 107 steps
// to a wall): every worm fires at once, turns clockwise after 12 steps and
// fires again. A key left unread when its round ended would be taken by the
// prompt after it, and every later key with it.
std::vector<RecordedKey> MatchRoundKeys(std::int64_t start) {
  std::vector<RecordedKey> keys;
  for (const PlayerKeys& player : kKeys) {
    keys.push_back({start, static_cast<std::uint8_t>(player.trigger)});
  }
  for (const PlayerKeys& player : kKeys) {
    keys.push_back({start + 12 * kTickMs, static_cast<std::uint8_t>(player.clockwise)});
  }
  for (const PlayerKeys& player : kKeys) {
    keys.push_back({start + 20 * kTickMs, static_cast<std::uint8_t>(player.trigger)});
  }
  return keys;
}

// A four-worm attack-mode match played to its closing screen. The keys of a
// round must be stamped after the round before it ends, and when that is
// depends on the play: the recording is built a round at a time, each time
// running what there is so far to the prompt after the last round.
std::string WholeMatchRecording(int winscore) {
  std::vector<RecordedKey> keys = Setup(kWorms, true, winscore);
  std::optional<std::int64_t> last_clock;
  for (int round = 0; round < 100; ++round) {
    const platform::HeadlessResult so_far = platform::RunHeadless(Text(keys), WormMain);
    // The closing screen took the prompt's key and the match is over: the
    // keys added last went unread, and the clock stood still.
    if (last_clock && so_far.clock == *last_clock) return Text(keys);
    last_clock = so_far.clock;
    keys.push_back({so_far.clock, ' '});  // press any key to continue
    keys.push_back({so_far.clock, ' '});  // the standings
    for (const RecordedKey& key : MatchRoundKeys(so_far.clock + kBannerMs)) keys.push_back(key);
  }
  throw std::runtime_error("the match did not end in 100 rounds");
}

// The whole program headless: the opening (15.4 s of game clock), the setup,
// every round and the closing screen. The speed-up is game-clock time covered
// over real time taken.
// From `title_card`, when given, as the fuzzer runs them.
void RunMatches(benchmark::State& state, const std::string& recording,
                const platform::TitleCardState* title_card = nullptr) {
  double game_seconds = 0;
  double real_seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const platform::HeadlessResult result =
        title_card ? platform::RunHeadlessFrom(*title_card, recording, WormMain)
                   : platform::RunHeadless(recording, WormMain);
    const auto stop = Clock::now();
    const double taken = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(taken);
    real_seconds += taken;
    game_seconds += static_cast<double>(result.clock) / 1000.0;
    benchmark::DoNotOptimize(result.screen.Pixels().data());
  }
  state.counters["game_s"] =
      benchmark::Counter(game_seconds / static_cast<double>(state.iterations()));
  // Game-clock time covered over real time taken.
  state.counters["speedup"] = benchmark::Counter(game_seconds / real_seconds);
}

void BM_WholeMatchFourWormsAttack(benchmark::State& state) {
  static const std::string recording = WholeMatchRecording(20);
  RunMatches(state, recording);
}
BENCHMARK(BM_WholeMatchFourWormsAttack)->UseManualTime()->Unit(benchmark::kMillisecond);

// The opening alone, up to the first setup question: what every headless run
// costs before the first round.
void BM_OpeningOnly(benchmark::State& state) { RunMatches(state, "0 32\n"); }
BENCHMARK(BM_OpeningOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same, started from the session saved at the title card.
void BM_OpeningFromTitleCard(benchmark::State& state) {
  platform::TitleCardState title_card;
  platform::RunHeadlessSaving("", WormMain, title_card);
  RunMatches(state, "0 32\n", &title_card);
}
BENCHMARK(BM_OpeningFromTitleCard)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
