// SPDX-License-Identifier: GPL-2.0-or-later
//
// Shape rasterisers on the framebuffer: the pixels behind line, circle,
// fillellipse and sector. Every shape is clipped per pixel.
#pragma once

#include "platform/screen/framebuffer.h"

namespace platform::raster {

void Line(Framebuffer& fb, int x1, int y1, int x2, int y2, int colour);
// A round 1-pixel outline.
void Circle(Framebuffer& fb, int x, int y, int radius, int colour);
// A disc (or ellipse) filled with `fill` and outlined in `outline`.
void FillEllipse(Framebuffer& fb, int x, int y, int xradius, int yradius, int outline, int fill);
// A pie slice from `stangle` to `endangle` degrees, counter-clockwise from
// 3 o'clock, filled with `fill` and outlined (arc and both radii) in `outline`.
void Sector(Framebuffer& fb, int x, int y, int stangle, int endangle, int xradius, int yradius,
            int outline, int fill);

}  // namespace platform::raster
