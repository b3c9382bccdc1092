// SPDX-License-Identifier: GPL-2.0-or-later
//
// The arena of a new round: walls in the map, the get-ready banner, the frame.
#include "arena/walls.h"

#include "arena/occupancy.h"
#include "platform/console.h"
#include "platform/graphics.h"

using namespace platform;

namespace {
constexpr int kWallTop = 4;
constexpr int kWallBottom = 465;
constexpr int kWallLeft = 4;
constexpr int kWallRight = 635;
constexpr int kBannerMs = 1000;
}  // namespace

void ShowBanner(std::int16_t tie) {
  setcolor(14);
  if (tie < 0) {
    outtextxy(200, 200, "GET READY FOR SUDDEN DEATH O.T.");
  } else {
    outtextxy(260, 200, "GET READY");
  }
}

void InitArray(std::int16_t tie) {
  // The wall rows and columns are fixed; only their spans follow the screen.
  // The four corner cells stay unmarked: no worm can reach them.
  for (int x = 5; x < getmaxx() - 4; ++x) Screen[x][kWallTop] = kWallCell;
  for (int y = 5; y < getmaxy() - 14; ++y) Screen[kWallLeft][y] = kWallCell;
  for (int x = 5; x < getmaxx() - 4; ++x) Screen[x][kWallBottom] = kWallCell;
  for (int y = 5; y < getmaxy() - 14; ++y) Screen[kWallRight][y] = kWallCell;

  ShowBanner(tie);

  // Every trail, head and bullet mark of the last round goes.
  for (int x = 5; x <= getmaxx() - 5; ++x) {
    for (int y = 5; y <= getmaxy() - 15; ++y) Screen[x][y] = kEmptyCell;
  }
  // Emptying the map takes no time now, so the banner is held on its own.
  delay(kBannerMs);
  cleardevice();
}

void Box() {
  const int maxx = getmaxx();
  const int maxy = getmaxy() - 10;
  setcolor(1);
  for (int i = 0; i < 5; ++i) rectangle(i, i, maxx - i, maxy - i);
}
