// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/outside_players.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {
namespace {

using platform::Framebuffer;
using platform::kHeight;
using platform::kWidth;
using platform::robots::Action;
using platform::robots::Mind;

constexpr std::array<int, 4> kColours{15, 14, 3, 5};
constexpr std::array<int, 4> kDx{0, 1, 0, -1};  // up, right, down, left
constexpr std::array<int, 4> kDy{-1, 0, 1, 0};
constexpr std::size_t kCells = static_cast<std::size_t>(kWidth) * kHeight;

// What both players share: their own worm followed on the screen. Its
// newest pixel is the cell it has just left; it stands one cell on.
class ScreenPlayer : public Mind {
 public:
  explicit ScreenPlayer(int player)
      : colour_(kColours[static_cast<std::size_t>(player - 1)]), previous_(kCells) {}

  void Look(const Framebuffer& screen) override {
    pixels_ = screen.Pixels().data();
    // Its newest pixels: of its colour now, not at the last look.
    int found = 0;
    int fx = 0, fy = 0;
    int mine = 0;
    for (int y = 0; y < kHeight; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kWidth;
      if (std::memcmp(pixels_ + row, previous_.data() + row, kWidth) == 0) {
        continue;
      }
      for (int x = 0; x < kWidth; ++x) {
        const bool now = pixels_[row + static_cast<std::size_t>(x)] == colour_;
        const bool before = previous_[row + static_cast<std::size_t>(x)] == colour_;
        if (now && !before) {
          ++found;
          fx = x;
          fy = y;
        }
        if (before && !now) ++mine;  // its pixels went: the screen was cleared
      }
    }
    std::memcpy(previous_.data(), pixels_, kCells);
    ++looks_;
    if (mine > 0) {
      known_ = 0;
      alive_ = false;
    }
    if (found == 1) {
      if (known_ > 0 && std::abs(fx - last_x_) + std::abs(fy - last_y_) == 1) {
        heading_ = fx > last_x_ ? 1 : fx < last_x_ ? 3 : fy > last_y_ ? 2 : 0;
        alive_ = true;
        ++known_;
      } else {
        known_ = 1;  // a new round's start, or lost track
        alive_ = false;
      }
      x_ = fx;
      y_ = fy;
      last_x_ = fx;
      last_y_ = fy;
      if (alive_) {
        // The game draws the cell a worm leaves: it stands one further on.
        x_ += kDx[static_cast<std::size_t>(heading_)];
        y_ += kDy[static_cast<std::size_t>(heading_)];
      }
    } else if (found == 0 && alive_) {
      alive_ = false;  // a moving worm draws a pixel every step
      known_ = 0;
    }
  }
  [[nodiscard]] int Room() const override { return alive_ ? Straight(heading_, 64) : 1 << 20; }
  void Taken(Action) override {}
  [[nodiscard]] bool Playing() const override { return alive_; }
  [[nodiscard]] bool Alive(int) const override { return true; }

 protected:
  [[nodiscard]] bool Free(int x, int y) const {
    return x >= 0 && y >= 0 && x < kWidth && y < kHeight &&
           pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] == 0;
  }
  // The free cells straight on from the head in `heading`, up to `most`.
  [[nodiscard]] int Straight(int heading, int most) const {
    int steps = 0;
    int x = x_, y = y_;
    while (steps < most) {
      x += kDx[static_cast<std::size_t>(heading)];
      y += kDy[static_cast<std::size_t>(heading)];
      if (!Free(x, y)) break;
      ++steps;
    }
    return steps;
  }
  static Action Turn(int from, int to) {
    if (to == ((from + 1) & 3)) return Action::kClockwise;
    if (to == ((from + 3) & 3)) return Action::kCounterclockwise;
    return Action::kNone;
  }

  int colour_;
  const std::uint8_t* pixels_ = nullptr;
  std::vector<std::uint8_t> previous_;
  int looks_ = 0;
  int known_ = 0;  // positions of the head seen in a row
  bool alive_ = false;
  int x_ = 0, y_ = 0, heading_ = 1;  // where the worm stands, and its way
  int last_x_ = 0, last_y_ = 0;      // its newest pixel
};

class Casual final : public ScreenPlayer {
 public:
  Casual(int player, int tick_ms) : ScreenPlayer(player), every_(std::max(1, 200 / tick_ms)) {}

  Action Choose(int, bool) override {
    if (!alive_ || looks_ % every_ != 0) return Action::kNone;
    constexpr int kAhead = 40;
    if (Straight(heading_, kAhead) >= kAhead) return Action::kNone;
    const int right = (heading_ + 1) & 3;
    const int left = (heading_ + 3) & 3;
    const int ahead = Straight(heading_, kWidth);
    const int on_right = Straight(right, kWidth);
    const int on_left = Straight(left, kWidth);
    if (ahead >= on_right && ahead >= on_left) return Action::kNone;
    return Turn(heading_, on_right >= on_left ? right : left);
  }

 private:
  int every_;
};

class Flood final : public ScreenPlayer {
 public:
  explicit Flood(int player) : ScreenPlayer(player), mark_(kCells) { queue_.reserve(kCells); }

  Action Choose(int, bool) override {
    if (!alive_) return Action::kNone;
    int best = -1;
    int best_heading = heading_;
    for (const int heading : {heading_, (heading_ + 1) & 3, (heading_ + 3) & 3}) {
      const int x = x_ + kDx[static_cast<std::size_t>(heading)];
      const int y = y_ + kDy[static_cast<std::size_t>(heading)];
      if (!Free(x, y)) continue;
      const int room = Fill(x, y);
      if (room > best) {
        best = room;
        best_heading = heading;
      }
    }
    return Turn(heading_, best_heading);
  }

 private:
  // The free cells reachable from (x, y), that cell included, up to a cap
  // that keeps a tick's three fills within a millisecond or so.
  int Fill(int x, int y) {
    constexpr int kCap = 40000;
    ++generation_;
    queue_.clear();
    auto push = [&](int px, int py) {
      const std::size_t i = static_cast<std::size_t>(py) * kWidth + static_cast<std::size_t>(px);
      if (mark_[i] == generation_) return;
      mark_[i] = generation_;
      queue_.push_back(static_cast<std::int32_t>(i));
    };
    push(x, y);
    std::size_t head = 0;
    while (head < queue_.size() && static_cast<int>(head) < kCap) {
      const auto cell = static_cast<std::size_t>(queue_[head++]);
      const int cx = static_cast<int>(cell % kWidth);
      const int cy = static_cast<int>(cell / kWidth);
      for (std::size_t d = 0; d < 4; ++d) {
        const int nx = cx + kDx[d];
        const int ny = cy + kDy[d];
        if (Free(nx, ny) && !(nx == x_ && ny == y_)) push(nx, ny);
      }
    }
    return static_cast<int>(head);
  }

  std::vector<std::uint32_t> mark_;
  std::uint32_t generation_ = 0;
  std::vector<std::int32_t> queue_;
};

}  // namespace

std::unique_ptr<Mind> MakeOutside(Outside kind, int player, int worms) {
  // A tick: each worm's step waits 20 ms less 5 for every worm beyond one.
  const int tick_ms = (20 - 5 * (worms - 1)) * worms;
  if (kind == Outside::kCasual) return std::make_unique<Casual>(player, tick_ms);
  return std::make_unique<Flood>(player);
}

}  // namespace bench
