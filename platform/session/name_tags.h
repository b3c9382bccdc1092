// SPDX-License-Identifier: GPL-2.0-or-later
//
// Which worm is whose, at the start of the match: each person's name beside
// its worm's start cell for the first seconds of the first round, on the
// window's surface only. Read from what the game draws: the first GET READY
// banner, then the names on the status row, then the start cells, one pixel
// of each worm's colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/screen/framebuffer.h"

namespace platform {

class NameTags {
 public:
  // How long the names stand, in game clock.
  static constexpr std::int64_t kShownMs = 2500;

  // Graphics text the game drew at (`x`, `y`).
  void GraphicsText(int x, int y, std::string_view text);
  // A key read in play at game clock `clock` on `screen`: the first puts
  // the names of the players `shown` says are people into `words`, and the
  // one after their time takes them away.
  void InPlay(const Framebuffer& screen, std::int64_t clock, const std::function<bool(int)>& shown,
              std::vector<SurfaceWord>& words);
  // A question for a person (the round is over): the names go at once.
  void Asked(std::vector<SurfaceWord>& words);

 private:
  enum class Stage { kBeforeBanner, kNames, kShown, kDone } stage_ = Stage::kBeforeBanner;
  std::array<std::string, 4> names_{};
  int worms_ = 0;
  std::int64_t until_ = 0;
  std::vector<SurfaceWord> tags_;
};

}  // namespace platform
