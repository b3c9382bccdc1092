// SPDX-License-Identifier: GPL-2.0-or-later
//
// The timeline of a replay in a window or the page: faster and slower (½×
// to 8×), back and forward 10 s, to the start of the next and the previous
// round, to the start, held and let go, and a bar showing where the replay
// stands. Its keys are the program's while the recording plays (keys typed
// then never reach the game, as ever); once it has run out the keyboard is
// the game's again, as without it.
//
// Forward, the game runs on without waiting up to the time asked. Back, the
// game starts again from the start of the recording and runs on without
// waiting up to that time: everything the game does comes from the
// recording alone, so the screen is the one it showed then, and a recording
// of the run holds each key once.
//
// A round starts where the game draws its GET READY banner: what a person
// watching sees as the start of a round, with nothing asked of the game.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/backend.h"

namespace platform {

struct Session;

// Thrown out of a wait to play the recording again from its start, up to
// `to_ms` of its game clock (session.cpp starts the game again).
struct TimelineRewind {
  std::int64_t to_ms = 0;
};

// What the timeline can be asked, by its keys or by the page's controls.
enum class TimelineAsk {
  kHold,
  kBack,
  kForward,
  kPreviousRound,
  kNextRound,
  kSlower,
  kFaster,
  kStart,
  kSeek
};

// The speeds, in halves: ½×, 1×, 2×, 4×, 8×.
inline constexpr int kTimelineSpeeds[] = {1, 2, 4, 8, 16};
inline constexpr std::int64_t kTimelineStepMs = 10'000;

class Timeline {
 public:
  explicit Timeline(std::int64_t length_ms) : length_ms_(length_ms) {}

  // Graphics text the game drew, at the game clock `clock`.
  void GraphicsText(std::string_view text, std::int64_t clock);

  // The recording's start, the length of its keys, and what is known of it.
  [[nodiscard]] std::int64_t length_ms() const { return length_ms_; }
  [[nodiscard]] const std::vector<std::int64_t>& rounds() const { return rounds_; }
  [[nodiscard]] int speed_halves() const { return kTimelineSpeeds[speed_]; }
  [[nodiscard]] bool held() const { return held_; }

  // Takes `ask` at game clock `now`; throws TimelineRewind when it goes
  // back. `to_ms` is the time a seek asks for.
  void Ask(TimelineAsk ask, std::int64_t now, std::int64_t to_ms = 0);

  // Where the game is to run on without waiting to: a time, or the next
  // round start after a time.
  [[nodiscard]] const std::optional<std::int64_t>& seeking() const { return seek_to_; }
  [[nodiscard]] const std::optional<std::int64_t>& seeking_round_after() const {
    return round_after_;
  }
  // Whether a wait from `from` to `until` is one to run through without
  // waiting; the one the seek ends in ends it.
  bool RunsThrough(std::int64_t from, std::int64_t until);
  // The seek is over (the recording ran out, say).
  void StopSeeking() {
    seek_to_.reset();
    round_after_.reset();
  }

 private:
  void SeekTo(std::int64_t to_ms, std::int64_t now);
  std::int64_t length_ms_;
  std::vector<std::int64_t> rounds_;  // sorted, each once
  std::size_t speed_ = 1;
  bool held_ = false;
  std::optional<std::int64_t> seek_to_;
  std::optional<std::int64_t> round_after_;
};

// The timeline's codes among `keys` (the console's: Space, and the arrows,
// Page Up, Page Down and Home as 0 and their scan code), taken out of it in
// order; an extended key cut in two by a read is kept for the next look.
std::vector<TimelineAsk> TakeTimelineKeys(KeyQueue& keys, bool& half_key);

// The session's backend for a replay with a timeline, round `inner` (the
// window's or the page's).
std::unique_ptr<Backend> TimelineBackend(std::unique_ptr<Backend> inner, Session& session);

}  // namespace platform
