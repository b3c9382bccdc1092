// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/robots/robots.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/keys/pad_codes.h"

namespace platform::robots {
namespace {

using Kind = SetupQuestion::Kind;

constexpr std::uint8_t kEnter = 13;
// What a robot presses to go on at a "press any key" when no person can.
constexpr std::uint8_t kGoOn = ' ';

// The buttons a robot tries for each binding, its choice first: another
// one is tried only when the game refuses it as taken.
constexpr std::array<PadButton, kPadButtons> kButtonOrder{
    PadButton::kRight,        PadButton::kLeft,          PadButton::kA,    PadButton::kB,
    PadButton::kUp,           PadButton::kDown,          PadButton::kX,    PadButton::kY,
    PadButton::kLeftShoulder, PadButton::kRightShoulder, PadButton::kBack, PadButton::kStart};

}  // namespace

struct Robots::Robot {
  Robot(int player_number, std::unique_ptr<Mind> mind)
      : player(player_number), brain(*mind), owned(std::move(mind)) {}

  int player;
  Mind& brain;
  std::unique_ptr<Mind> owned;
  std::optional<int> pad;
  std::string name;
  std::size_t typed = 0;  // of its name and Enter
  SetupQuestion last_answered{};
  std::size_t tries = 0;  // answers given to the question asked again
  // The codes it answered its key questions with, by binding.
  std::array<std::uint8_t, 3> bound{};

  [[nodiscard]] bool Owns(std::uint8_t code) const {
    return pad && code >= PadCode(*pad, PadButton::kLeft) &&
           code <= PadCode(*pad, PadButton::kStart);
  }
  [[nodiscard]] Action ActionOf(std::uint8_t code) const {
    if (code == bound[SetupQuestion::kClockwise]) return Action::kClockwise;
    if (code == bound[SetupQuestion::kCounterclockwise]) return Action::kCounterclockwise;
    if (code == bound[SetupQuestion::kFiring]) return Action::kFire;
    return Action::kNone;
  }
  [[nodiscard]] std::uint8_t CodeOf(Action action) const {
    switch (action) {
      case Action::kClockwise:
        return bound[SetupQuestion::kClockwise];
      case Action::kCounterclockwise:
        return bound[SetupQuestion::kCounterclockwise];
      default:
        return bound[SetupQuestion::kFiring];
    }
  }
};

Robots::Robots(int players, std::vector<Level> levels, std::uint32_t seed, PadClaims& pads,
               int go_on, MindMaker minds)
    : players_(players),
      levels_(std::move(levels)),
      seed_(seed),
      pads_(pads),
      go_on_(go_on),
      minds_(std::move(minds)) {
  if (levels_.empty()) levels_.push_back(Level::kHard);
}

Robots::~Robots() = default;

// Once the count is known: the last `players_` worms are robots.
void Robots::Seat(int worms) {
  if (worms_ != 0 || worms == 0) return;
  worms_ = worms;
  const int first = std::max(1, worms - players_ + 1);
  for (int player = first; player <= worms; ++player) {
    const auto seat = static_cast<std::size_t>(player - first);
    const Level level = levels_[std::min(seat, levels_.size() - 1)];
    std::unique_ptr<Mind> mind = minds_ ? minds_(player, level, seed_) : nullptr;
    if (!mind) mind = std::make_unique<Brain>(player, level, seed_);
    auto robot = std::make_unique<Robot>(player, std::move(mind));
    robot->name = "CPU " + std::to_string(player);
    seated_.push_back(std::move(robot));
  }
}

Robots::Robot* Robots::Of(int player) {
  for (auto& robot : seated_) {
    if (robot->player == player) return robot.get();
  }
  return nullptr;
}

bool Robots::Plays(int player) const {
  return std::any_of(seated_.begin(), seated_.end(),
                     [&](const auto& robot) { return robot->player == player; });
}

std::optional<std::uint8_t> Robots::Answer(const SetupWatch& watch) {
  Seat(watch.Worms());
  const SetupQuestion& asking = watch.Asking();
  if (asking.kind == Kind::kOver) {
    // Between rounds and at the end the people at the keyboard go on; with
    // nobody there the robots do.
    if (go_on_ == 0 || worms_ == 0 || static_cast<int>(seated_.size()) != worms_) {
      return std::nullopt;
    }
    if (go_on_ > 0) --go_on_;
    return kGoOn;
  }
  Robot* robot = Of(asking.player);
  if (!robot) return std::nullopt;
  if (asking.kind == Kind::kName) {
    if (robot->typed < robot->name.size()) {
      return static_cast<std::uint8_t>(robot->name[robot->typed++]);
    }
    ++robot->typed;
    return kEnter;
  }
  if (asking.kind != Kind::kKey && asking.kind != Kind::kKeysAgain) return std::nullopt;
  if (!robot->pad) robot->pad = pads_.Hold();
  // Every pad number is a real pad's: the people answer for it.
  if (!robot->pad) return std::nullopt;
  if (asking.kind == Kind::kKeysAgain) return PadCode(*robot->pad, PadButton::kStart);
  // Asked again: the key was refused (taken), so the next button.
  robot->tries = asking == robot->last_answered ? robot->tries + 1 : 0;
  robot->last_answered = asking;
  const std::size_t first = static_cast<std::size_t>(asking.key);
  const PadButton button = kButtonOrder[(first + robot->tries) % kButtonOrder.size()];
  return PadCode(*robot->pad, button);
}

void Robots::Play(const Framebuffer& screen, const SetupWatch& watch, KeyQueue& keys) {
  if (!watch.Over()) return;
  const auto start = std::chrono::steady_clock::now();
  Decide(screen, watch, keys);
  if (timings_) {
    timings_->push_back(
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count()));
  }
}

void Robots::Decide(const Framebuffer& screen, const SetupWatch& watch, KeyQueue& keys) {
  struct Wish {
    Robot* robot;
    int room;
  };
  std::vector<Wish> wishes;
  for (auto& robot : seated_) {
    robot->brain.Look(screen);
    if (!robot->pad || robot->bound[SetupQuestion::kClockwise] == 0 || !robot->brain.Playing()) {
      continue;
    }
    const auto [first, last] =
        std::pair(PadCode(*robot->pad, PadButton::kLeft), PadCode(*robot->pad, PadButton::kStart));
    if (keys.Holds(first, last)) continue;
    wishes.push_back({robot.get(), robot->brain.Room()});
  }
  // Every robot sees every worm; the first one's eyes are enough.
  only_they_live_ = false;
  if (!seated_.empty()) {
    const Mind& eyes = seated_.front()->brain;
    bool robot_alive = false;
    bool person_alive = false;
    for (int player = 1; player <= worms_; ++player) {
      if (!eyes.Alive(player)) continue;
      (Plays(player) ? robot_alive : person_alive) = true;
    }
    only_they_live_ = robot_alive && !person_alive;
  }
  // The one with the least room ahead goes first; each key sent delays
  // those after it by a tick, and they choose knowing that.
  std::stable_sort(wishes.begin(), wishes.end(),
                   [](const Wish& a, const Wish& b) { return a.room < b.room; });
  for (const Wish& wish : wishes) {
    const Action action =
        wish.robot->brain.Choose(static_cast<int>(keys.Size()), watch.AttackMode());
    const std::uint8_t code = wish.robot->CodeOf(action);
    // Standard mode has no firing key.
    if (action != Action::kNone && code != 0) keys.Push(code, KeyFrom::Computer());
  }
}

void Robots::Taken(std::uint8_t code, const SetupWatch& watch) {
  Seat(watch.Worms());
  // Its key questions answered, by itself or by a recording played before
  // it sat down (--again): those are the keys it plays with.
  const SetupQuestion& asking = watch.Asking();
  if (asking.kind == Kind::kKey) {
    if (Robot* robot = Of(asking.player)) {
      robot->bound[static_cast<std::size_t>(asking.key)] = code;
      if (!robot->pad && IsPadCode(code)) {
        robot->pad = (code - kFirstPadCode) / kPadButtons;
        pads_.Hold(*robot->pad);
      }
    }
  }
  for (auto& robot : seated_) {
    if (robot->Owns(code)) robot->brain.Taken(robot->ActionOf(code));
  }
}

}  // namespace platform::robots
