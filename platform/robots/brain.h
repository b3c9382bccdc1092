// SPDX-License-Identifier: GPL-2.0-or-later
//
// A computer player's eyes and mind: it looks at the screen at every key
// read of a round, follows the worms by their colours, and says which of its
// keys it wants pressed. It knows nothing of the game but what a player sees:
// every non-black pixel of the arena is something to run into, and a worm's
// head is the cell just past the last pixel its trail drew.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/screen/framebuffer.h"
#include "platform/settings/settings.h"

namespace platform::robots {

using Level = settings::ComputerLevel;

// What a robot wants pressed at a key read.
enum class Action { kNone, kClockwise, kCounterclockwise, kFire };

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The playing field inside the walls.
inline constexpr int kLeft = 5;
inline constexpr int kRight = 634;
inline constexpr int kTop = 5;
inline constexpr int kBottom = 464;

// The colour of player 1 to 4's worm.
inline constexpr std::array<int, 4> kPlayerColours{15, 14, 3, 5};

// What plays a robot's seat: it looks at the screen and chooses its keys.
// The robots' own is the Brain below; the benchmarks seat players of their
// own making, that read the screen as well.
class Mind {
 public:
  Mind() = default;
  Mind(const Mind&) = delete;
  Mind& operator=(const Mind&) = delete;
  virtual ~Mind() = default;

  // The screen at a key read of a round (once a tick).
  virtual void Look(const Framebuffer& screen) = 0;
  // What to press now, when `waiting` keys are ahead of any key it sends
  // (each delays its own by a tick); kNone goes straight on.
  [[nodiscard]] virtual Action Choose(int waiting, bool attack) = 0;
  // How many steps its worm can still go straight: the robot closest to a
  // wall sends its key first when several want one in the same tick.
  [[nodiscard]] virtual int Room() const = 0;
  // One of its keys was read by the game.
  virtual void Taken(Action action) = 0;
  // Whether it is following its own live worm.
  [[nodiscard]] virtual bool Playing() const = 0;
  // Whether player `player`'s worm (1 to 4) is in sight and not yet seen to
  // have died: started, or moving.
  [[nodiscard]] virtual bool Alive(int player) const = 0;
};

class Brain final : public Mind {
 public:
  // For player 1 to 4; `seed` makes the easy level's whims the same in
  // every run with that seed.
  Brain(int player, Level level, std::uint32_t seed);

  void Look(const Framebuffer& screen) override;
  [[nodiscard]] Action Choose(int waiting, bool attack) override;
  [[nodiscard]] int Room() const override;
  void Taken(Action action) override;
  [[nodiscard]] bool Playing() const override { return self_.state == State::kMoving; }
  [[nodiscard]] bool Alive(int player) const override {
    const State state = worms_[static_cast<std::size_t>(player - 1)].state;
    return state == State::kStarted || state == State::kMoving;
  }

 private:
  enum class State { kAbsent, kStarted, kMoving, kDead };
  // What is known of one worm from its pixels. For its own worm the head is
  // exact; for another the head is one of the three cells ahead of `last`.
  struct Worm {
    State state = State::kAbsent;
    Point start;
    Point last;       // the newest pixel of its trail
    Point head;       // own worm: the head cell
    int heading = 1;  // 0 up, 1 right, 2 down, 3 left
    int misses = 0;   // reads without a new pixel since it started
  };

  struct Option;

  void Restart();
  [[nodiscard]] bool Vanished(const Worm& worm, int colour) const;
  void Follow(Worm& worm, int colour);
  void FollowSelf();
  void MarkDanger();
  [[nodiscard]] bool Free(Point p) const;
  [[nodiscard]] bool Drawn(Point p, int colour) const;
  void Evaluate(Option& option, int waiting);
  void Spread(std::size_t cell);
  int Fill(Point from, int cap);
  void TheirDistances(int budget);
  int Territory(Point from, int budget);
  void CountBlocks();
  void TheirBlocks();
  int Ground(Point from);
  [[nodiscard]] int Tightness(Point p, int heading) const;
  [[nodiscard]] bool ShouldFire() const;
  // The expert's search over both worms' next moves; nothing when there is
  // no other worm to race (then it plays as hard does).
  std::optional<Action> Search(std::array<Option, 3>& options, int waiting);
  [[nodiscard]] const Worm* Rival() const;
  int Voronoi(Point mine, Point theirs, int budget);
  std::uint32_t NextRandom();

  int colour_;
  Level level_;
  std::uint32_t random_;
  const std::uint8_t* pixels_ = nullptr;
  std::vector<std::uint8_t> previous_;  // the screen at the last look
  bool looked_ = false;
  int absent_looks_ = 0;
  std::array<Worm, 4> worms_{};
  Worm& self_;
  int turned_ = 0;        // turns taken since the last look: +1 clockwise
  int bullet_ticks_ = 0;  // ticks its bullet still flies
  bool fire_taken_ = false;
  // Cells where another worm's head may be, or step into at the next step:
  // marked with the number of the look.
  std::vector<std::uint32_t> danger_;
  std::uint32_t look_ = 0;
  std::vector<Point> their_heads_;
  // Per-cell marks of the current search, told apart by a generation.
  std::vector<std::uint32_t> mark_;
  std::uint32_t generation_ = 0;
  std::vector<std::uint32_t> their_mark_;
  std::vector<std::uint16_t> their_distance_;
  std::uint32_t their_generation_ = 0;
  std::vector<std::int32_t> queue_;
  // The arena in blocks of 4 x 4 cells, for the race over the whole of it:
  // the drawn pixels in each block (a block with none is open ground), and
  // the other heads' distances in blocks.
  std::vector<std::uint16_t> drawn_in_block_;
  std::vector<std::uint16_t> their_blocks_;
  std::vector<std::uint16_t> my_blocks_;
  std::vector<std::int32_t> block_queue_;
  // The expert's race: who reaches each cell first, by generation.
  std::vector<std::uint32_t> race_mark_;
  std::vector<std::uint16_t> race_distance_;
  std::vector<std::uint8_t> race_owner_;
  std::uint32_t race_generation_ = 0;
  bool met_ = false;  // the two heads' races met, in this search
};

// Makes the mind of player `player`'s seat at `level`; null: the Brain.
using MindMaker = std::function<std::unique_ptr<Mind>(int player, Level level, std::uint32_t seed)>;

}  // namespace platform::robots
