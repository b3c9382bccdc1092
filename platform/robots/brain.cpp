// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/robots/brain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace platform::robots {
namespace {

constexpr std::array<Point, 4> kSteps{{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

constexpr Point Add(Point p, int heading, int times = 1) {
  return {p.x + kSteps[static_cast<std::size_t>(heading)].x * times,
          p.y + kSteps[static_cast<std::size_t>(heading)].y * times};
}
constexpr int Clockwise(int heading) { return (heading + 1) & 3; }
constexpr int Counterclockwise(int heading) { return (heading + 3) & 3; }
constexpr bool Inside(Point p) {
  return p.x >= kLeft && p.x <= kRight && p.y >= kTop && p.y <= kBottom;
}
constexpr std::size_t Index(Point p) {
  return static_cast<std::size_t>(p.y) * kWidth + static_cast<std::size_t>(p.x);
}
constexpr std::size_t kCells = static_cast<std::size_t>(kWidth) * kHeight;
constexpr int kBlock = 8;
constexpr int kBlocksAcross = (kRight - kLeft + kBlock) / kBlock;
constexpr int kBlocksDown = (kBottom - kTop + kBlock) / kBlock;
constexpr std::size_t kBlocks = static_cast<std::size_t>(kBlocksAcross) * kBlocksDown;
constexpr std::size_t BlockOf(Point p) {
  return static_cast<std::size_t>((p.y - kTop) / kBlock) * kBlocksAcross +
         static_cast<std::size_t>((p.x - kLeft) / kBlock);
}
constexpr std::uint16_t kFar = 0xffff;

// How far each level looks: the cells a move's room is counted up to (a
// smaller room is a trap), the cells of the race for territory (0: none),
// whether it keeps close to walls, minds the other heads and fires, and how
// often it turns on a whim or goes on without looking.
struct Sight {
  int room;
  int territory;
  bool hugs;
  bool wary;
  bool fires;
  int whim;      // one tick in this many it turns on a whim (0: never)
  int doze = 0;  // one tick in this many it does not look where it goes (0: never)
};
Sight SightOf(Level level) {
  switch (level) {
    case Level::kEasy:
      // Its lapses are what a casual player beats it by: about one round
      // in three is its own (docs/performance.md).
      return {24, 0, false, false, false, 0, 72};
    case Level::kGood:
      return {400, 0, true, false, false, 0};
    case Level::kExpert:
      return {2500, 3000, true, true, true, 0};
    default:
      return {2500, 3000, true, true, true, 0};
  }
}

// The steps of a bullet: launched ten cells ahead of the head, first drawn
// three further on in the same tick, three cells a tick after that, gone
// once its centre has left the flight bounds.
constexpr int kLaunch = 10;
constexpr int kBulletStep = 3;
constexpr int kFlightLeft = 13, kFlightRight = 626, kFlightTop = 13, kFlightBottom = 456;
constexpr bool InFlight(Point c) {
  return c.x >= kFlightLeft && c.x <= kFlightRight && c.y >= kFlightTop && c.y <= kFlightBottom;
}

}  // namespace

struct Brain::Option {
  Action action = Action::kNone;
  int heading = 0;
  Point at;        // where the worm is once the key has acted
  int alive = 0;   // 0: certain death; 1: another head may get there; 2: free
  int steps = 0;   // the steps it survives when it dies on the way
  int room = 0;    // free cells it can reach from there, up to the level's cap
  int ground = 0;  // cells it reaches before any other head
  int blocks = 0;  // blocks of the whole arena it reaches before any other head
  int tight = 0;   // walls around the cell: keeping close to them packs the trail
};

Brain::Brain(int player, Level level, std::uint32_t seed)
    : colour_(kPlayerColours[static_cast<std::size_t>(player - 1)]),
      level_(level),
      random_(seed * 2654435761u + static_cast<std::uint32_t>(player)),
      previous_(kCells),
      self_(worms_[static_cast<std::size_t>(player - 1)]),
      danger_(kCells),
      mark_(kCells),
      their_mark_(kCells),
      their_distance_(kCells),
      drawn_in_block_(kBlocks),
      their_blocks_(kBlocks),
      my_blocks_(kBlocks) {
  queue_.reserve(kCells);
  if (level == Level::kExpert) {
    race_mark_.assign(kCells, 0);
    race_distance_.assign(kCells, 0);
    race_owner_.assign(kCells, 0);
  }
}

std::uint32_t Brain::NextRandom() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return random_;
}

bool Brain::Drawn(Point p, int colour) const { return pixels_[Index(p)] == colour; }

bool Brain::Free(Point p) const {
  return Inside(p) && pixels_[Index(p)] == 0 && danger_[Index(p)] != look_;
}

// A worm is lost from sight when neither its first nor its newest pixel is
// there any more: the screen has been cleared for another round.
bool Brain::Vanished(const Worm& worm, int colour) const {
  return worm.state != State::kAbsent && !Drawn(worm.start, colour) && !Drawn(worm.last, colour);
}

// A new round: each worm is the one pixel of its colour in the arena.
void Brain::Restart() {
  std::array<int, 4> count{};
  std::array<Point, 4> seen{};
  for (int y = kTop; y <= kBottom; ++y) {
    const std::uint8_t* row = pixels_ + static_cast<std::size_t>(y) * kWidth;
    for (int x = kLeft; x <= kRight; ++x) {
      const int c = row[x];
      if (c == 0) continue;
      for (std::size_t i = 0; i < 4; ++i) {
        if (c == kPlayerColours[i]) {
          ++count[i];
          seen[i] = {x, y};
        }
      }
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    Worm& worm = worms_[i];
    worm = Worm{};
    if (count[i] == 1) {
      worm.state = State::kStarted;
      worm.start = worm.last = worm.head = seen[i];
    }
  }
  turned_ = 0;
  bullet_ticks_ = 0;
  fire_taken_ = false;
  CountBlocks();
}

void Brain::CountBlocks() {
  std::fill(drawn_in_block_.begin(), drawn_in_block_.end(), 0);
  for (int y = kTop; y <= kBottom; ++y) {
    for (int x = kLeft; x <= kRight; ++x) {
      if (pixels_[Index({x, y})] != 0) ++drawn_in_block_[BlockOf({x, y})];
    }
  }
}

// Another worm: its newest pixel is the cell ahead of the last one that has
// just taken its colour. It starts heading left or right, and its first
// step draws its start cell again.
void Brain::Follow(Worm& worm, int colour) {
  std::array<Point, 3> ahead{};
  std::size_t count = 0;
  if (worm.state == State::kStarted) {
    ahead[count++] = Add(worm.last, 1);
    ahead[count++] = Add(worm.last, 3);
  } else {
    ahead[count++] = Add(worm.last, worm.heading);
    ahead[count++] = Add(worm.last, Clockwise(worm.heading));
    ahead[count++] = Add(worm.last, Counterclockwise(worm.heading));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Point p = ahead[i];
    if (Inside(p) && Drawn(p, colour) && previous_[Index(p)] != colour) {
      worm.heading = p.x != worm.last.x ? (p.x > worm.last.x ? 1 : 3) : (p.y > worm.last.y ? 2 : 0);
      worm.last = p;
      worm.head = Add(p, worm.heading);
      worm.state = State::kMoving;
      worm.misses = 0;
      return;
    }
  }
  // A worm that started may not have drawn anything new yet; one that
  // moved draws a pixel at every step until it dies.
  if (worm.state == State::kMoving || ++worm.misses > 2) worm.state = State::kDead;
}

// Its own worm: the head is known, and so is every turn it made, since the
// keys were its own.
void Brain::FollowSelf() {
  if (self_.state == State::kStarted) {
    Follow(self_, colour_);
    turned_ = 0;
    return;
  }
  if (self_.state != State::kMoving) return;
  const int heading = (self_.heading + turned_ + 4) & 3;
  turned_ = 0;
  const Point cell = self_.head;
  if (!Drawn(cell, colour_) || previous_[Index(cell)] == colour_) {
    self_.state = State::kDead;
    return;
  }
  self_.last = cell;
  self_.heading = heading;
  self_.head = Add(cell, heading);
  if (fire_taken_) {
    // Handed out before the step, from the cell it stood on.
    fire_taken_ = false;
    Point centre = Add(cell, heading, kLaunch);
    bullet_ticks_ = 0;
    while (InFlight(centre)) {
      centre = Add(centre, heading, kBulletStep);
      ++bullet_ticks_;
    }
  } else if (bullet_ticks_ > 0) {
    --bullet_ticks_;
  }
}

// Every cell another live head may be on, and every cell it may reach in
// two steps: running into one may mean dying with it.
void Brain::MarkDanger() {
  ++look_;
  their_heads_.clear();
  for (std::size_t i = 0; i < 4; ++i) {
    const Worm& worm = worms_[i];
    if (&worm == &self_) continue;
    std::array<Point, 4> heads{};
    std::size_t count = 0;
    if (worm.state == State::kMoving) {
      heads[count++] = Add(worm.last, worm.heading);
      heads[count++] = Add(worm.last, Clockwise(worm.heading));
      heads[count++] = Add(worm.last, Counterclockwise(worm.heading));
    } else if (worm.state == State::kStarted) {
      heads[count++] = Add(worm.last, 1);
      heads[count++] = Add(worm.last, 3);
      heads[count++] = Add(worm.last, 1, 2);
      heads[count++] = Add(worm.last, 3, 2);
    }
    for (std::size_t h = 0; h < count; ++h) {
      const Point head = heads[h];
      if (!Inside(head) || pixels_[Index(head)] != 0) continue;
      their_heads_.push_back(head);
      // Two steps on: its next step, and the one it takes while a key
      // waits ahead of this one's.
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = std::abs(dy) - 2; dx <= 2 - std::abs(dy); ++dx) {
          const Point near{head.x + dx, head.y + dy};
          if (Inside(near)) danger_[Index(near)] = look_;
        }
      }
    }
  }
}

void Brain::Look(const Framebuffer& screen) {
  pixels_ = screen.Pixels().data();
  bool restart = !looked_;
  if (!restart) {
    for (std::size_t i = 0; i < 4; ++i) restart = restart || Vanished(worms_[i], kPlayerColours[i]);
  }
  // Not in sight at all (it died at once, or another worm started on its
  // cell): look again now and then, for the next round.
  if (!restart && self_.state == State::kAbsent && ++absent_looks_ >= 16) restart = true;
  if (restart) {
    absent_looks_ = 0;
    Restart();
  } else {
    for (std::size_t i = 0; i < 4; ++i) {
      Worm& worm = worms_[i];
      if (&worm == &self_) {
        FollowSelf();
      } else if (worm.state == State::kStarted || worm.state == State::kMoving) {
        Follow(worm, kPlayerColours[i]);
      }
    }
  }
  if (!restart) {
    // What changed since the last look, row by row: a pixel or two a worm.
    for (int y = kTop; y <= kBottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kWidth;
      if (std::memcmp(pixels_ + row + kLeft, previous_.data() + row + kLeft, kRight - kLeft + 1) ==
          0) {
        continue;
      }
      for (int x = kLeft; x <= kRight; ++x) {
        const bool now = pixels_[row + static_cast<std::size_t>(x)] != 0;
        const bool before = previous_[row + static_cast<std::size_t>(x)] != 0;
        if (now && !before) ++drawn_in_block_[BlockOf({x, y})];
        if (before && !now) --drawn_in_block_[BlockOf({x, y})];
      }
    }
  }
  looked_ = true;
  MarkDanger();
  std::memcpy(previous_.data(), pixels_, kCells);
}

int Brain::Room() const {
  if (!Playing()) return 1 << 20;
  int steps = 0;
  Point p = self_.head;
  while (steps < 64) {
    p = Add(p, self_.heading);
    if (!Free(p)) break;
    ++steps;
  }
  return steps;
}

void Brain::Taken(Action action) {
  if (action == Action::kClockwise) ++turned_;
  if (action == Action::kCounterclockwise) --turned_;
  if (action == Action::kFire) fire_taken_ = true;
}

// Queues the free neighbours of `cell` not marked in this generation.
void Brain::Spread(std::size_t cell) {
  const Point p{static_cast<int>(cell % kWidth), static_cast<int>(cell / kWidth)};
  for (int d = 0; d < 4; ++d) {
    const Point n = Add(p, d);
    if (!Free(n) || mark_[Index(n)] == generation_) continue;
    mark_[Index(n)] = generation_;
    queue_.push_back(static_cast<std::int32_t>(Index(n)));
  }
}

// The free cells reachable from `from`, counted up to `cap`; cells marked
// in the current generation already (the way there) are not.
int Brain::Fill(Point from, int cap) {
  int count = 0;
  queue_.clear();
  mark_[Index(from)] = generation_;
  queue_.push_back(static_cast<std::int32_t>(Index(from)));
  std::size_t head = 0;
  while (head < queue_.size() && count < cap) {
    const auto cell = static_cast<std::size_t>(queue_[head++]);
    ++count;
    Spread(cell);
  }
  return count;
}

// How far the other heads are from every cell near them, up to `budget`
// cells, searched once a tick.
void Brain::TheirDistances(int budget) {
  ++their_generation_;
  queue_.clear();
  for (const Point head : their_heads_) {
    if (their_mark_[Index(head)] == their_generation_) continue;
    their_mark_[Index(head)] = their_generation_;
    their_distance_[Index(head)] = 0;
    queue_.push_back(static_cast<std::int32_t>(Index(head)));
  }
  std::size_t head = 0;
  while (head < queue_.size() && static_cast<int>(head) < budget) {
    const auto cell = static_cast<std::size_t>(queue_[head++]);
    const Point p{static_cast<int>(cell % kWidth), static_cast<int>(cell / kWidth)};
    for (int d = 0; d < 4; ++d) {
      const Point n = Add(p, d);
      if (!Inside(n) || pixels_[Index(n)] != 0 || their_mark_[Index(n)] == their_generation_) {
        continue;
      }
      their_mark_[Index(n)] = their_generation_;
      their_distance_[Index(n)] = static_cast<std::uint16_t>(their_distance_[cell] + 1);
      queue_.push_back(static_cast<std::int32_t>(Index(n)));
    }
  }
}

// The race for the cells round about: those it reaches first, less those
// another head reaches first, among the `budget` nearest to it.
int Brain::Territory(Point from, int budget) {
  std::vector<std::uint16_t>& mine = their_distance_;  // read only for theirs
  int ground = 0;
  queue_.clear();
  ++generation_;
  mark_[Index(from)] = generation_;
  queue_.push_back(static_cast<std::int32_t>(Index(from)));
  std::size_t visited = 0;
  int distance = 0;
  // Layer by layer, so that the distance is known without storing it.
  std::size_t layer_end = queue_.size();
  std::size_t head = 0;
  while (head < queue_.size() && static_cast<int>(visited) < budget) {
    if (head == layer_end) {
      ++distance;
      layer_end = queue_.size();
    }
    const auto cell = static_cast<std::size_t>(queue_[head++]);
    ++visited;
    const bool theirs = their_mark_[cell] == their_generation_;
    if (!theirs || mine[cell] > distance) {
      ++ground;
    } else if (mine[cell] < distance) {
      --ground;
    }
    Spread(cell);
  }
  return ground;
}

// Distances in blocks over open ground, from `sources`, into `into`.
namespace {
void BlockDistances(const std::vector<std::uint16_t>& drawn, std::vector<std::int32_t>& queue,
                    std::vector<std::uint16_t>& into) {
  std::size_t head = 0;
  while (head < queue.size()) {
    const auto block = static_cast<std::size_t>(queue[head++]);
    const int bx = static_cast<int>(block % kBlocksAcross);
    const int by = static_cast<int>(block / kBlocksAcross);
    const std::uint16_t next = static_cast<std::uint16_t>(into[block] + 1);
    auto visit = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= kBlocksAcross || y >= kBlocksDown) return;
      const auto b = static_cast<std::size_t>(y) * kBlocksAcross + static_cast<std::size_t>(x);
      if (drawn[b] != 0 || into[b] != kFar) return;
      into[b] = next;
      queue.push_back(static_cast<std::int32_t>(b));
    };
    visit(bx - 1, by);
    visit(bx + 1, by);
    visit(bx, by - 1);
    visit(bx, by + 1);
  }
}
}  // namespace

void Brain::TheirBlocks() {
  std::fill(their_blocks_.begin(), their_blocks_.end(), kFar);
  block_queue_.clear();
  for (const Point head : their_heads_) {
    const std::size_t block = BlockOf(head);
    if (their_blocks_[block] == kFar) {
      their_blocks_[block] = 0;
      block_queue_.push_back(static_cast<std::int32_t>(block));
    }
  }
  BlockDistances(drawn_in_block_, block_queue_, their_blocks_);
}

// The blocks it reaches before the other heads, less those they reach
// first, over the whole arena, going on from `from`.
int Brain::Ground(Point from) {
  std::fill(my_blocks_.begin(), my_blocks_.end(), kFar);
  block_queue_.clear();
  my_blocks_[BlockOf(from)] = 0;
  block_queue_.push_back(static_cast<std::int32_t>(BlockOf(from)));
  BlockDistances(drawn_in_block_, block_queue_, my_blocks_);
  int ground = 0;
  for (std::size_t b = 0; b < kBlocks; ++b) {
    if (my_blocks_[b] < their_blocks_[b]) ++ground;
    if (their_blocks_[b] < my_blocks_[b]) --ground;
  }
  return ground;
}

int Brain::Tightness(Point p, int heading) const {
  int walls = 0;
  for (const int d : {heading, Clockwise(heading), Counterclockwise(heading)}) {
    if (!Free(Add(p, d))) ++walls;
  }
  return walls;
}

void Brain::Evaluate(Option& option, int waiting) {
  const Sight sight = SightOf(level_);
  ++generation_;
  // Straight on while the keys ahead are read, then the key acts.
  Point p = self_.head;
  mark_[Index(p)] = generation_;
  option.alive = 2;
  for (int step = 0; step <= waiting; ++step) {
    const int heading = step == waiting ? option.heading : self_.heading;
    p = Add(p, heading);
    if (!Inside(p) || pixels_[Index(p)] != 0) {
      option.alive = 0;
      option.steps = step;
      return;
    }
    if (danger_[Index(p)] == look_) option.alive = 1;
    if (step < waiting) mark_[Index(p)] = generation_;
  }
  option.at = p;
  // A cell it must turn out of at once is a risk while others play: a key
  // of theirs waiting ahead of its own makes its turn a tick late.
  if (sight.wary && !their_heads_.empty() && option.alive == 2 && !Free(Add(p, option.heading))) {
    option.alive = 1;
  }
  // The cell itself counts as taken: the room is what lies beyond it.
  mark_[Index(p)] = generation_;
  int room = 0;
  for (int d = 0; d < 4; ++d) {
    const Point n = Add(p, d);
    if (Free(n) && mark_[Index(n)] != generation_) room = std::max(room, Fill(n, sight.room));
  }
  option.room = room;
  if (sight.hugs) option.tight = Tightness(p, option.heading);
}

Action Brain::Choose(int waiting, bool attack) {
  if (!Playing()) return Action::kNone;
  const Sight sight = SightOf(level_);
  if (sight.doze > 0 && NextRandom() % static_cast<std::uint32_t>(sight.doze) == 0) {
    return Action::kNone;
  }
  std::array<Option, 3> options{};
  options[0].heading = self_.heading;
  options[1].action = Action::kClockwise;
  options[1].heading = Clockwise(self_.heading);
  options[2].action = Action::kCounterclockwise;
  options[2].heading = Counterclockwise(self_.heading);
  for (Option& option : options) Evaluate(option, waiting);
  const bool racing = sight.territory > 0 && !their_heads_.empty();
  if (racing) {
    TheirDistances(sight.territory);
    TheirBlocks();
    for (Option& option : options) {
      if (option.alive == 0) continue;
      option.ground = Territory(option.at, sight.territory);
      // A block on, the way the key turns it.
      Point ahead = option.at;
      for (int i = 0; i < 2 * kBlock && Free(Add(ahead, option.heading)); ++i) {
        ahead = Add(ahead, option.heading);
      }
      option.blocks = Ground(ahead);
    }
  }
  if (level_ == Level::kExpert && racing) {
    if (const auto chosen = Search(options, waiting)) return *chosen;
  }
  if (sight.whim > 0 && NextRandom() % static_cast<std::uint32_t>(sight.whim) == 0) {
    const std::size_t pick = 1 + NextRandom() % 2;
    if (options[pick].alive == 2 && options[pick].room >= sight.room) return options[pick].action;
  }
  // A room smaller than the cap is a trap: the larger trap is better. Rooms
  // at the cap are all "open", and the race or the walls decide.
  auto key = [&](const Option& o) {
    const bool alive = o.alive > 0;
    const int risk = sight.wary ? -o.alive : 0;
    return std::make_tuple(alive, alive ? std::min(o.room, sight.room) : o.steps, -risk, o.blocks,
                           o.ground, o.tight, o.action == Action::kNone ? 1 : 0);
  };
  const Option* best = &options[0];
  for (const Option& option : options) {
    if (key(option) > key(*best)) best = &option;
  }
  if (best->action == Action::kNone && attack && sight.fires && ShouldFire()) return Action::kFire;
  return best->action;
}

// The other live worm whose head is nearest: the one to race.
const Brain::Worm* Brain::Rival() const {
  const Worm* rival = nullptr;
  int nearest = 1 << 30;
  for (const Worm& worm : worms_) {
    if (&worm == &self_ || worm.state != State::kMoving) continue;
    const int distance =
        std::abs(worm.last.x - self_.head.x) + std::abs(worm.last.y - self_.head.y);
    if (distance < nearest) {
      nearest = distance;
      rival = &worm;
    }
  }
  return rival;
}

// The race from the two heads at once, cell by cell over free ground, up to
// `budget` cells: those it reaches first less those the rival does (a cell
// both reach at the same step is nobody's). The cells marked in the current
// generation of `mark_` are taken (the way there).
int Brain::Voronoi(Point mine, Point theirs, int budget) {
  constexpr std::uint8_t kMine = 1, kTheirs = 2, kNobody = 3;
  ++race_generation_;
  queue_.clear();
  auto start = [&](Point p, std::uint8_t owner) {
    const std::size_t i = Index(p);
    race_mark_[i] = race_generation_;
    race_distance_[i] = 0;
    race_owner_[i] = owner;
    queue_.push_back(static_cast<std::int32_t>(i));
  };
  start(mine, kMine);
  start(theirs, kTheirs);
  int score = 0;
  std::size_t head = 0;
  while (head < queue_.size() && static_cast<int>(head) < budget) {
    const auto cell = static_cast<std::size_t>(queue_[head++]);
    const std::uint8_t owner = race_owner_[cell];
    if (owner == kMine) ++score;
    if (owner == kTheirs) --score;
    if (owner == kNobody) continue;
    const auto next = static_cast<std::uint16_t>(race_distance_[cell] + 1);
    // The arena's walls are drawn: the race never leaves it.
    for (const std::size_t i : {cell - kWidth, cell + 1, cell + kWidth, cell - 1}) {
      if (pixels_[i] != 0 || mark_[i] == generation_) continue;
      if (race_mark_[i] == race_generation_) {
        if (race_owner_[i] != owner) met_ = true;
        if (race_distance_[i] == next && race_owner_[i] != owner) race_owner_[i] = kNobody;
        continue;
      }
      race_mark_[i] = race_generation_;
      race_distance_[i] = next;
      race_owner_[i] = owner;
      queue_.push_back(static_cast<std::int32_t>(i));
    }
  }
  return score;
}

// Each of its moves against each of the rival's next three, the rival
// answering with the one worst for it (alpha-beta: a move is dropped as
// soon as one answer makes it no better than the best so far). The
// measure is the race for the ground round about, then the blocks of the
// whole arena. Once the rival cannot reach it any more, it is alone with
// its room and packs it as hard does.
std::optional<Action> Brain::Search(std::array<Option, 3>& options, int waiting) {
  const Worm* rival = Rival();
  if (rival == nullptr) return std::nullopt;
  // Cells of the race a move: about a tenth of the arena, the ground that
  // is near enough to be fought over, within a couple of milliseconds for
  // all nine.
  constexpr int kBudget = 24000;
  constexpr int kBlockWeight = 64;
  std::array<Point, 3> replies{};
  std::size_t reply_count = 0;
  for (const int h :
       {rival->heading, Clockwise(rival->heading), Counterclockwise(rival->heading)}) {
    const Point p = Add(rival->last, h);
    if (Inside(p) && pixels_[Index(p)] == 0) replies[reply_count++] = p;
  }
  if (reply_count == 0) return std::nullopt;  // it dies whatever it does
  const Sight sight = SightOf(level_);
  met_ = false;
  const bool safe =
      std::any_of(options.begin(), options.end(), [](const Option& o) { return o.alive == 2; });
  int best = -(1 << 30);
  const Option* chosen = nullptr;
  for (Option& option : options) {
    if (option.alive == 0) continue;
    // The way there is taken, and so is the cell it moves to.
    ++generation_;
    Point p = self_.head;
    mark_[Index(p)] = generation_;
    for (int step = 0; step < waiting; ++step) {
      p = Add(p, self_.heading);
      mark_[Index(p)] = generation_;
    }
    // A cell another head may step into is left while there is another.
    if (safe && option.alive == 1) continue;
    // A trap smaller than the cap loses whatever the race says; then the
    // blocks of the whole arena, the race round about, and the walls it
    // keeps close to.
    const int trapped = option.room < sight.room ? option.room - sight.room : 0;
    const int bonus = kBlockWeight * option.blocks + 64 * trapped + 2 * option.tight;
    int worst = 1 << 30;
    for (std::size_t r = 0; r < reply_count && worst + bonus > best; ++r) {
      const Point reply = replies[r];
      int value;
      if (reply == option.at) {
        value = -kBudget;  // head-on: both die, the worst of draws
      } else {
        mark_[Index(reply)] = generation_;
        mark_[Index(option.at)] = generation_;
        // Each counts from the cell beyond its move: the first step of the
        // race is the one after both have moved.
        value = Voronoi(option.at, reply, kBudget);
        mark_[Index(reply)] = 0;
      }
      worst = std::min(worst, value);
    }
    const int value = worst + bonus;
    // Straight on, tried first, wins a tie.
    if (value > best) {
      best = value;
      chosen = &option;
    }
  }
  // Apart: no race left to run, only room to fill.
  if (chosen == nullptr || !met_) return std::nullopt;
  return chosen->action;
}

// Fires when the bullet's cross, flying on, would stand in another head's
// way as it goes straight on.
bool Brain::ShouldFire() const {
  if (bullet_ticks_ > 0 || fire_taken_) return false;
  const int heading = self_.heading;
  for (std::size_t i = 0; i < 4; ++i) {
    const Worm& worm = worms_[i];
    if (&worm == &self_ || worm.state != State::kMoving) continue;
    Point centre = Add(self_.head, heading, kLaunch);
    Point them = worm.head;
    for (int t = 1; t <= 40; ++t) {
      centre = Add(centre, heading, kBulletStep);
      if (!InFlight(centre)) break;
      them = Add(them, worm.heading);
      const int dx = std::abs(them.x - centre.x);
      const int dy = std::abs(them.y - centre.y);
      if ((dx <= 5 && dy <= 1) || (dx <= 1 && dy <= 5)) return true;
    }
  }
  return false;
}

}  // namespace platform::robots
