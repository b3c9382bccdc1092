// SPDX-License-Identifier: GPL-2.0-or-later
//
// The replay's timeline on its own: which keys are its, and where each ask
// goes from where the replay stands. Its seeks in a window and the page are
// in WindowGame.Timeline* and Browser.share_timeline.
#include "platform/session/timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

using Ask = TimelineAsk;

std::vector<std::uint8_t> Left(KeyQueue& keys) {
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < keys.Size(); ++i) codes.push_back(keys.CodeAt(i));
  return codes;
}

TEST(Timeline, TakesItsKeysAndLeavesTheRest) {
  struct Case {
    std::vector<std::uint8_t> typed;
    std::vector<Ask> asks;
    std::vector<std::uint8_t> left;
    bool half = false;
  };
  const Case cases[] = {
      {{32}, {Ask::kHold}, {}},
      {{0, 77, 'a', 0, 75}, {Ask::kForward, Ask::kBack}, {'a'}},
      {{0, 72, 0, 80, 0, 73, 0, 81, 0, 71},
       {Ask::kFaster, Ask::kSlower, Ask::kPreviousRound, Ask::kNextRound, Ask::kStart},
       {}},
      // F1 and Delete are not the timeline's: they stay, whole.
      {{0, 59, 'q', 0, 83}, {}, {0, 59, 'q', 0, 83}},
      // Its scan code comes with the next look.
      {{'x', 0}, {}, {'x'}, true},
  };
  for (const Case& c : cases) {
    KeyQueue keys;
    for (const std::uint8_t code : c.typed) keys.Push(code);
    bool half = false;
    EXPECT_EQ(TakeTimelineKeys(keys, half), c.asks);
    EXPECT_EQ(Left(keys), c.left);
    EXPECT_EQ(half, c.half);
  }
  // The half key's scan code, first in the next look.
  KeyQueue keys;
  keys.Push(77);
  keys.Push('b');
  bool half = true;
  EXPECT_EQ(TakeTimelineKeys(keys, half), std::vector<Ask>{Ask::kForward});
  EXPECT_EQ(Left(keys), std::vector<std::uint8_t>{'b'});
  EXPECT_FALSE(half);
}

// A timeline that has seen rounds start at 15.4 s and 41.69 s.
Timeline Seen() {
  Timeline timeline(67530);
  timeline.GraphicsText("GET READY", 15400);
  timeline.GraphicsText("nice work", 20000);
  timeline.GraphicsText("GET READY FOR SUDDEN DEATH O.T.", 41690);
  timeline.GraphicsText("GET READY", 15400);  // seen again after a rewind
  return timeline;
}

TEST(Timeline, EachAskGoesWhereItSays) {
  EXPECT_EQ(Seen().rounds(), (std::vector<std::int64_t>{15400, 41690}));
  struct Case {
    Ask ask;
    std::int64_t now;
    std::optional<std::int64_t> rewind;       // thrown back to
    std::optional<std::int64_t> forward;      // seeking forward to
    std::optional<std::int64_t> round_after;  // running on to the next round after
  };
  const Case cases[] = {
      {Ask::kForward, 20000, {}, 30000, {}},
      {Ask::kBack, 20000, 10000, {}, {}},
      {Ask::kBack, 4000, 0, {}, {}},
      {Ask::kStart, 50000, 0, {}, {}},
      {Ask::kNextRound, 20000, {}, 41690, {}},
      {Ask::kNextRound, 10000, {}, 15400, {}},
      {Ask::kNextRound, 45000, {}, {}, 45000},  // not seen yet
      {Ask::kPreviousRound, 50000, 15400, {}, {}},
      {Ask::kPreviousRound, 41690, 15400, {}, {}},
      {Ask::kPreviousRound, 30000, 0, {}, {}},  // the first round's: the start
      {Ask::kPreviousRound, 9000, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.ask)) + " at " + std::to_string(c.now));
    Timeline timeline = Seen();
    std::optional<std::int64_t> rewound;
    try {
      timeline.Ask(c.ask, c.now);
    } catch (const TimelineRewind& rewind) {
      rewound = rewind.to_ms;
    }
    EXPECT_EQ(rewound, c.rewind);
    if (!c.rewind) {
      EXPECT_EQ(timeline.seeking(), c.forward);
    }
    EXPECT_EQ(timeline.seeking_round_after(), c.round_after);
  }
}

TEST(Timeline, SpeedsHoldAndSeeksUnderWay) {
  Timeline timeline = Seen();
  EXPECT_EQ(timeline.speed_halves(), 2);
  for (int i = 0; i < 6; ++i) timeline.Ask(Ask::kFaster, 0);
  EXPECT_EQ(timeline.speed_halves(), 16);
  for (int i = 0; i < 6; ++i) timeline.Ask(Ask::kSlower, 0);
  EXPECT_EQ(timeline.speed_halves(), 1);
  timeline.Ask(Ask::kHold, 0);
  EXPECT_TRUE(timeline.held());
  // A second step forward counts from where the first is going.
  timeline.Ask(Ask::kForward, 5000);
  timeline.Ask(Ask::kForward, 6000);
  EXPECT_EQ(timeline.seeking(), 25000);
  // The game runs through every wait up to it; the one it falls in ends it.
  EXPECT_TRUE(timeline.RunsThrough(24980, 25000));
  EXPECT_FALSE(timeline.RunsThrough(25000, 25020));
  EXPECT_EQ(timeline.seeking(), std::nullopt);
  EXPECT_TRUE(timeline.held());
  // To a round not seen yet: up to the wait its banner is held in.
  timeline.Ask(Ask::kNextRound, 45000);
  EXPECT_TRUE(timeline.RunsThrough(60000, 60020));
  timeline.GraphicsText("GET READY", 60020);
  EXPECT_TRUE(timeline.RunsThrough(60000, 60020));
  EXPECT_FALSE(timeline.RunsThrough(60020, 61020));
  EXPECT_EQ(timeline.seeking_round_after(), std::nullopt);
}

}  // namespace
}  // namespace platform
