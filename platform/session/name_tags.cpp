// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/name_tags.h"

#include <algorithm>

namespace platform {
namespace {

// Turns text and pixels the game has drawn into short-lived labels beside the worms' start cells.
// GraphicsText collects the names once the banner has passed, the next InPlay call places the
// labels, and a later one takes them down through Asked, which a caller may also use sooner. The
// stage moves one way, so labels go up at most once per object, and InPlay and Asked must be
// handed the same list of words.
constexpr int kStatusRow = 470;
constexpr int kSlot = 100;
constexpr std::size_t kMaxName = 8;
constexpr std::array<int, 4> kColours{15, 14, 3, 5};
// The arena inside the walls, where the start cells are.
constexpr int kLeft = 5, kRight = 634, kTop = 5, kBottom = 464;

}  // namespace

void NameTags::GraphicsText(int x, int y, std::string_view text) {
  if (stage_ == Stage::kBeforeBanner && text.starts_with("GET READY")) {
    stage_ = Stage::kNames;
    return;
  }
  if (stage_ != Stage::kNames || y != kStatusRow || x < 0 || x % kSlot != 0) return;
  const int slot = x / kSlot;
  // x = 200 is slot 2 and raises worms_ to 3. Dropping longer names also bounds a label at 64
  // pixels, so the clamp in InPlay has a valid range.
  if (slot >= 4 || text.size() > kMaxName) return;
  names_[static_cast<std::size_t>(slot)] = std::string(text);
  worms_ = std::max(worms_, slot + 1);
}

void NameTags::Asked(std::vector<SurfaceWord>& words) {
  if (stage_ != Stage::kShown) return;
  for (const SurfaceWord& tag : tags_) std::erase(words, tag);
  tags_.clear();
  stage_ = Stage::kDone;
}

void NameTags::InPlay(const Framebuffer& screen, std::int64_t clock,
                      const std::function<bool(int)>& shown, std::vector<SurfaceWord>& words) {
  if (stage_ == Stage::kShown && clock >= until_) {
    Asked(words);
    return;
  }
  if (stage_ != Stage::kNames || worms_ == 0) return;
  stage_ = Stage::kShown;
  until_ = clock + kShownMs;
  for (int a = 1; a <= worms_; ++a) {
    if (!shown(a)) continue;
    // Its start cell: the one pixel of its colour in the arena.
    const int colour = kColours[static_cast<std::size_t>(a - 1)];
    int count = 0, sx = 0, sy = 0;
    // A second match ends the search after its row, as two pixels already rule the worm out.
    for (int y = kTop; y <= kBottom && count < 2; ++y) {
      for (int x = kLeft; x <= kRight; ++x) {
        if (screen.At(x, y) != colour) continue;
        ++count;
        sx = x;
        sy = y;
      }
    }
    if (count != 1) continue;
    std::string name;
    for (const char c : names_[static_cast<std::size_t>(a - 1)]) {
      const auto byte = static_cast<unsigned char>(c);
      name += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
    if (name.empty()) continue;
    // Above the cell, or below it near the top wall; kept inside the arena.
    const int width = static_cast<int>(name.size()) * 8;
    const int x = std::clamp(sx - width / 2, kLeft + 2, kRight - 1 - width);
    // A cell at y = 21 gets its label at 7, one at y = 20 gets it at 26.
    const int y = sy >= kTop + 16 ? sy - 14 : sy + 6;
    tags_.push_back({name, x, y, colour});
    words.push_back(tags_.back());
  }
}

}  // namespace platform
