// The arithmetic of the game window, apart from SDL so that it can be tested
// without a display: where the picture goes in the window, and when a wait
// sleeps, looks at the keyboard and shows the screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/framebuffer.h"

namespace platform::window {

using Clock = std::chrono::steady_clock;

// At most about 60 presents a second; a change waits no longer than this.
inline constexpr Clock::duration kFrameInterval = std::chrono::milliseconds(16);
// A wait that begins further than this behind the last deadline starts
// afresh: the game was not waiting (a key read, a long computation), and
// catching up would run the next ticks with no pause at all.
inline constexpr Clock::duration kMaxLag = std::chrono::milliseconds(50);
// The sleep ends this long before a deadline and the rest is spun, because a
// sleeping thread wakes a little late.
inline constexpr Clock::duration kSpinMargin = std::chrono::microseconds(250);
// The longest sleep between two looks at the window's events, so that a long
// pause still answers the close button and redraws an uncovered window.
inline constexpr Clock::duration kPumpInterval = std::chrono::milliseconds(10);

// The largest whole scale at which 640 x 480 fits into `width` x `height`,
// at least 1.
inline int WholeScale(int width, int height) {
  return std::max(1, std::min(width / kWidth, height / kHeight));
}

struct Placement {
  int x, y, scale;
};

// The picture at its largest whole scale, centred in a window of that size;
// the rest of the window is border.
inline Placement PlacePicture(int width, int height) {
  const int scale = WholeScale(width, height);
  return {(width - kWidth * scale) / 2, (height - kHeight * scale) / 2, scale};
}

// When a wait of `ms` that begins at `now` ends: the last wait's deadline
// plus `ms`, so that the time spent drawing between waits does not lengthen
// a tick, unless there is no recent deadline to count from.
inline Clock::time_point NextDeadline(std::optional<Clock::time_point> previous,
                                      Clock::time_point now, int ms) {
  const Clock::duration length = std::chrono::milliseconds(std::max(ms, 0));
  if (!previous || now - *previous > kMaxLag) return now + length;
  return *previous + length;
}

// Until when a wait sleeps before it looks at the window again: short of the
// deadline by the spin margin, and no later than the next present that is due
// or the next look at the events. At or before `now` means: spin.
inline Clock::time_point WakeTime(Clock::time_point now, Clock::time_point deadline,
                                  std::optional<Clock::time_point> present_due) {
  Clock::time_point wake = std::min(deadline - kSpinMargin, now + kPumpInterval);
  if (present_due) wake = std::min(wake, *present_due);
  return wake;
}

}  // namespace platform::window
