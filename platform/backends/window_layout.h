// SPDX-License-Identifier: GPL-2.0-or-later
//
// Where the picture goes in the game window, apart from SDL so that it can be
// tested without a display.
#pragma once

#include <algorithm>

#include "platform/screen/changes.h"
#include "platform/screen/framebuffer.h"
#include "platform/settings/settings.h"

namespace platform::window {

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

namespace platform::window {

struct Area {
  int x, y, width, height;
};

// The largest 4:3 size that fits into `width` x `height`, centred: the
// picture of `scaling = fit`.
inline Area FitPicture(int width, int height) {
  Area area{0, 0, width, height};
  if (width * 3 > height * 4) {
    area.width = height * 4 / 3;
  } else {
    area.height = width * 3 / 4;
  }
  area.x = (width - area.width) / 2;
  area.y = (height - area.height) / 2;
  return area;
}

// Whether the picture fills its space at the largest 4:3 size rather than
// at a whole scale: as the setting says, and by default in full screen and
// where no whole scale above 1 fits the display.
inline bool FitsPicture(settings::Scaling scaling, bool display_fits_whole, bool fullscreen) {
  switch (scaling) {
    case settings::Scaling::kWhole:
      return false;
    case settings::Scaling::kFit:
      return true;
    case settings::Scaling::kAuto:
      break;
  }
  return !display_fits_whole || fullscreen;
}

}  // namespace platform::window
