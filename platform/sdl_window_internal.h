// The arithmetic of the game window, apart from SDL so that it can be tested
// without a display: where the picture goes in the window, and when a wait
// sleeps, looks at the keyboard and shows the screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The largest whole scale at which 640 x 480 fits into `width` x `height`,
// at least 1.
inline int WholeScale(int width, int height) {
  return std::max(1, std::min(width / kWidth, height / kHeight));
}

struct Placement {
  int x, y, scale;
};

// A rectangle of the screen, in pixels.
struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Changes are looked for, drawn and sent in square tiles of this many pixels
// a side: during a round a tick changes a few worms and bullets, a handful
// of pixels far apart, which one box round all of them would spread over
// most of the screen.
inline constexpr int kTile = 16;

// Rectangles that together hold every pixel in which the screen `now`
// differs from `shown` (both palette indices, row after row), looking only
// at the rows marked in `drawn_rows` (Framebuffer::DrawnRows): whole tiles,
// those of one row of tiles joined where they touch, and those of the rows
// of tiles below joined on where they span the same columns. Put into
// `rects`, emptied first; none when nothing differs.
void ChangedRects(std::span<const std::uint8_t> now, std::span<const std::uint8_t> shown,
                  std::span<const std::uint8_t> drawn_rows, std::vector<Rect>& rects);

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

// The part of `area` (screen pixels) whose squares of `place.scale` window
// pixels lie wholly inside a window of `width` x `height`: all of it unless
// the window is smaller than the picture.
inline Rect VisiblePart(Rect area, Placement place, int width, int height) {
  const int s = place.scale;
  const int left = place.x >= 0 ? 0 : (-place.x + s - 1) / s;
  const int top = place.y >= 0 ? 0 : (-place.y + s - 1) / s;
  const int x0 = std::max(area.x, left);
  const int y0 = std::max(area.y, top);
  const int x1 = std::min(area.x + area.width, (width - place.x) / s);
  const int y1 = std::min(area.y + area.height, (height - place.y) / s);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace platform::window
