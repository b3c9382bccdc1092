// SPDX-License-Identifier: GPL-2.0-or-later
//
// Waiting to deadlines: when a wait of a backend that shows the game in real
// time ends, when it sleeps, and whether a present still fits before the
// deadline. Apart from any window system, so that it can be tested alone and
// shared by every such backend.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace platform::pacing {

using Clock = std::chrono::steady_clock;

// At most about 60 presents a second; a change waits no longer than this.
inline constexpr Clock::duration kFrameInterval = std::chrono::milliseconds(16);
// A wait that begins further than this behind the last deadline starts
// afresh: the game was not waiting (a key read, a long computation), and
// catching up would run the next ticks with no pause at all.
inline constexpr Clock::duration kMaxLag = std::chrono::milliseconds(50);
// The sleep ends this long before a deadline and the rest is spun, because a
// sleeping thread wakes a little late: here 74 us at the median and 103 us in
// a hundred (docs/performance.md). Every microsecond of it is spun before
// each wait's end, up to 200 times a second with four worms.
inline constexpr Clock::duration kSpinMargin = std::chrono::microseconds(150);
// A present inside a wait starts only if it should be over this long before
// the deadline even when it takes half as long again as expected: one that
// runs past the deadline makes the tick late by what is left of it.
inline constexpr Clock::duration kPresentSlack = std::chrono::microseconds(250);
// The longest sleep between two looks at the window's events, so that a long
// pause still answers the close button and redraws an uncovered window.
inline constexpr Clock::duration kPumpInterval = std::chrono::milliseconds(10);

// When a wait of `ms` that begins at `now` ends: the last wait's deadline
// plus `ms`, so that the time spent drawing between waits does not lengthen
// a tick, unless there is no recent deadline to count from.
inline Clock::time_point NextDeadline(std::optional<Clock::time_point> previous,
                                      Clock::time_point now, int ms) {
  const Clock::duration length = std::chrono::milliseconds(std::max(ms, 0));
  if (!previous || now - *previous > kMaxLag) return now + length;
  return *previous + length;
}

// When the next present may happen, if anything waits to be shown
// (`pending`): at once after a while without one, else a frame interval
// after the last.
inline std::optional<Clock::time_point> PresentDue(bool pending,
                                                   std::optional<Clock::time_point> last_present,
                                                   Clock::time_point now) {
  if (!pending) return std::nullopt;
  if (!last_present) return now;
  return *last_present + kFrameInterval;
}

// Whether a present expected to take `cost`, started at `start`, is over in
// time for `deadline`.
inline bool PresentFits(Clock::time_point start, Clock::time_point deadline, Clock::duration cost) {
  return start + cost + cost / 2 + kPresentSlack <= deadline;
}

// Whether a wait that ends at `deadline` starts a present that is due at
// `now` and expected to take `cost`: when it fits before the deadline; or
// when the wait has only just begun and the present was put off before, so
// that a present longer than any wait still comes, and no later than one
// wait after it was due. At a wait's beginning the game has just drawn and
// the whole wait lies ahead.
inline bool PresentInWait(Clock::time_point now, Clock::time_point deadline, Clock::duration cost,
                          bool wait_began_now, bool put_off_before) {
  return PresentFits(now, deadline, cost) || (wait_began_now && put_off_before);
}

// Until when a wait sleeps before it looks at the window again: short of the
// deadline by the spin margin, and no later than the next look at the events
// or the next present that is due, if it expects to take `present_cost` and
// still fits before the deadline. At or before `now` means: spin.
inline Clock::time_point WakeTime(Clock::time_point now, Clock::time_point deadline,
                                  std::optional<Clock::time_point> present_due,
                                  Clock::duration present_cost) {
  Clock::time_point wake = std::min(deadline - kSpinMargin, now + kPumpInterval);
  if (present_due && PresentFits(*present_due, deadline, present_cost)) {
    wake = std::min(wake, *present_due);
  }
  return wake;
}

// What a present is expected to take: a fixed part (the trip to the window
// system and back) and a part that grows with the window pixels drawn and
// sent, each learnt from the presents so far. A present slower than
// expected counts at once for much, a quicker one only little by little: a
// present started too close to a deadline makes a tick late, while one held
// back for want of time only comes a wait later.
class PresentCost {
 public:
  // Below this many pixels a present teaches the fixed part, above it the
  // part per pixel (a few tiles of the screen at scale 2, against the 300 000
  // pixels of a whole screen at scale 1).
  static constexpr std::int64_t kFewPixels = 32'768;

  [[nodiscard]] Clock::duration Expect(std::int64_t pixels) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::nano>(fixed_ns_ + per_pixel_ns_ * pixels));
  }

  void Learn(std::int64_t pixels, Clock::duration took) {
    const double ns = std::chrono::duration<double, std::nano>(took).count();
    if (pixels < kFewPixels) {
      Blend(fixed_ns_, ns - per_pixel_ns_ * pixels);
    } else {
      Blend(per_pixel_ns_, (ns - fixed_ns_) / static_cast<double>(pixels));
    }
  }

 private:
  static void Blend(double& estimate, double sample) {
    sample = std::max(sample, 0.0);
    estimate += (sample - estimate) * (sample > estimate ? 0.5 : 0.125);
  }

  // Until the first presents tell better: on the slow side of what this
  // picture costs under an X server without a GPU (about 1 ms for a whole
  // screen at scale 1, 4 ms at scale 2).
  double fixed_ns_ = 200'000;
  double per_pixel_ns_ = 3.0;
};

}  // namespace platform::pacing
