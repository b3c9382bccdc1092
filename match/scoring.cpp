// SPDX-License-Identifier: GPL-2.0-or-later
#include "match/scoring.h"

#include <string>

#include "platform/console.h"
#include "platform/graphics.h"

using namespace platform;

std::int16_t TopScore(int numworms, const Roster& Worm, int winscore) {
  std::int16_t first = 0;
  std::int16_t second = 0;
  for (int a = 1; a <= numworms; ++a) {
    // An equal total counts as an update too, so a shared best total ends up
    // in both. So does a lone worm's 0, as second starts at 0.
    const std::int16_t total = Worm[a]->Score(0);
    if (total >= first) {
      second = first;
      first = total;
    }
  }
  if (first >= winscore && first == second) return -1;
  return first;
}

int NumLive(int numworms, const Roster& Worm) {
  int alive = 0;
  for (int a = 1; a <= numworms; ++a) {
    if (Worm[a]->IsDead() == 0) ++alive;
  }
  return alive;
}

void ShowStandings(Match& match) {
  const int top = TopScore(match.numworms, match.Worm, match.winscore);
  if (top == -1) return;
  // Counting down from the best total, one pass over the roster for each
  // value, lists equal totals in roster order.
  for (int b = 0; b <= top; ++b) {
    for (int a = 1; a <= match.numworms; ++a) {
      TWorm& worm = *match.Worm[a];
      if (worm.Score(0) != top - b) continue;
      worm.PutName(100, match.ycor);
      // In the colour PutName left set: the worm's own.
      outtextxy(170, match.ycor, std::to_string(worm.Score(0)));
      match.ycor += 20;
    }
  }
  setcolor(4);
  outtextxy(100, 100, "press any key to continue the game");
  getch();
}

void ShowVictory(const Match& match) {
  const int top = TopScore(match.numworms, match.Worm, match.winscore);
  for (int a = 1; a <= match.numworms; ++a) {
    TWorm& worm = *match.Worm[a];
    if (worm.Score(0) != top) continue;
    worm.PutName(270, 230);
    outtextxy(270, 250, "has emerged victorious!");
  }
}
