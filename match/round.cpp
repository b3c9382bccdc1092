// SPDX-License-Identifier: GPL-2.0-or-later
#include "match/round.h"

#include <string>

#include "arena/occupancy.h"
#include "arena/walls.h"
#include "match/scoring.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "players/controls.h"

using namespace platform;

namespace {

constexpr int kStatusRow = 470;
constexpr int kSurvivorMoves = 100;
constexpr int kAwardColour = 2;
constexpr int kQuitColour = 4;
constexpr int kQuitX = 420;
constexpr int kQuitY = 400;
constexpr char kQuitQuestion[] = "Really quit? (y/n)";

// The award label of player `a`, right of its name in the status strip.
void DrawAward(int a, int award) {
  outtextxy(100 * a - 30, kStatusRow, "+" + std::to_string(award));
}

// The lone survivor is finished off once it has made its 100 more moves.
void CountDown(Match& match) {
  if (NumLive(match.numworms, match.Worm) != 1 || match.numworms <= 1) return;
  if (match.timer++ != kSurvivorMoves) return;
  for (int a = 1; a <= match.numworms; ++a) {
    TWorm& worm = *match.Worm[a];
    if (worm.IsDead() != 0) continue;
    ++match.points;
    worm.Kill(static_cast<std::int16_t>(match.points));
    setcolor(kAwardColour);
    DrawAward(a, match.points);
    outtextxy(470, kStatusRow, "nice work");
    worm.PutName(550, kStatusRow);
  }
}

// At most one key a tick. Returns false when the players confirmed a quit.
bool ReadKey(Match& match) {
  if (!kbhit()) return true;
  match.newkey = static_cast<char>(getch());
  match.esckey = match.newkey;
  if (match.newkey == kQuitKey) {
    setcolor(kQuitColour);
    outtextxy(kQuitX, kQuitY, kQuitQuestion);
    match.newkey = static_cast<char>(getch());
    if (match.newkey == 'y') {
      cleardevice();
      return false;
    }
    // The question is erased by drawing it again in black, which also
    // blackens any trail pixels under it; the map keeps those cells.
    setcolor(0);
    outtextxy(kQuitX, kQuitY, kQuitQuestion);
    // A "q" answer declines, yet leaves "q" as the last key read: unless
    // another key follows, the match ends after this round as if quit.
    match.esckey = match.newkey;
  }
  // The answer to a declined quit goes to the worms like any key.
  for (int a = 1; a <= match.numworms; ++a) {
    match.Worm[a]->DChange(match.newkey);
    if (match.mode == kAttackMode) match.Worm[a]->GetBDirection(match.newkey);
  }
  return true;
}

// Every worm's bullet and step in roster order, dead worms included, so
// the deaths of one tick are awarded in roster order.
void StepWorms(Match& match) {
  for (int a = 1; a <= match.numworms; ++a) {
    TWorm& worm = *match.Worm[a];
    if (match.mode == kAttackMode) worm.Throw();
    const int b = worm.Grow(static_cast<std::int16_t>(a));
    if (b != 0) {
      ++match.points;
      const auto award = static_cast<std::int16_t>(match.points);
      worm.Kill(award);
      setcolor(kAwardColour);
      DrawAward(a, award);
      if (b > 0) {
        // Head-on: the other worm gets the same award. It may have died on
        // that cell earlier; its Kill then does nothing, but the label is
        // drawn in its slot all the same.
        match.Worm[b]->Kill(award);
        DrawAward(b, award);
      }
    }
    delay(StepDelay(match.numworms));
  }
}

}  // namespace

int StepDelay(int numworms) { return 20 - 5 * (numworms - 1); }

void SetUpRound(Match& match) {
  InitArray(TopScore(match.numworms, match.Worm, match.winscore));
  Box();
  for (int a = 1; a <= match.numworms; ++a) {
    match.Worm[a]->GetStart(static_cast<std::int16_t>(a));
    match.Worm[a]->PutName(match.xcor, kStatusRow);
    match.xcor += 100;
  }
  match.xcor = 0;
}

void RunTicks(Match& match) {
  do {
    CountDown(match);
    if (!ReadKey(match)) return;
    StepWorms(match);
  } while (NumLive(match.numworms, match.Worm) > 0);
}

void EndRound(Match& match) {
  for (int a = 1; a <= match.numworms; ++a) match.Worm[a]->Revive();
  match.timer = 0;
  match.points = 0;
}

void PlayRound(Match& match) {
  SetUpRound(match);
  RunTicks(match);
  EndRound(match);
}
