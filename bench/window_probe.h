// SPDX-License-Identifier: GPL-2.0-or-later
//
// For window_timing: when each step the game drew reaches the window's
// pixels in the X server. At the start of every wait (the game has drawn a
// step and is about to wait) the pixels that changed since the last wait are
// handed to a thread that reads them back from the window on a connection of
// its own, over and over, until the window shows them. Each step is then one
// line of the probe's log:
//
//   <wait began, ns> <shown, ns or -1> <x> <y> <colour> <pixels changed>
//
// (steady_clock, which is CLOCK_MONOTONIC; x, y and colour those of the
// step's first changed pixel on the game's 640 x 480 screen).
#pragma once

#include <memory>
#include <string>

#include "platform/screen/framebuffer.h"

namespace bench {

class WindowProbe {
 public:
  // Writes its log to `path`; null when it cannot be opened.
  static std::unique_ptr<WindowProbe> Start(const std::string& path);
  virtual ~WindowProbe() = default;
  // At the start of a wait, from the game's thread, at `now_ns`.
  virtual void Step(const platform::Framebuffer& screen, long long now_ns) = 0;
};

}  // namespace bench
