// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program's run: graphics start, the opening, the setup questions, the
// match loop of rounds and the closing screen.
#include "match/game.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "arena/occupancy.h"
#include "match/match.h"
#include "match/round.h"
#include "match/scoring.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "players/controls.h"
#include "presentation/opening.h"

using namespace platform;

namespace {

// Player colours by player number: white, yellow, cyan, magenta.
constexpr int kPlayerColour[5] = {0, 15, 14, 3, 5};

// Every attempt takes two key presses: the answer, and one more that is never
// looked at, even when it is a digit.
int AskWormCount() {
  for (;;) {
    writeline("How many worms do you want? (1-4)");
    const char rnumworms = static_cast<char>(getch());
    writeline(std::string(1, rnumworms));
    getch();
    if (rnumworms < '1' || rnumworms > '4') writeline("invalid input, try again");
    const int numworms = rnumworms - '0';
    if (numworms >= 1 && numworms <= 4) return numworms;
  }
}

// Lower-case "a" alone gives attack mode; nothing is echoed.
int AskMode() {
  writeline("You can either run the game in attack mode (press a)");
  writeline("or standard mode (press any other key))");
  return getch() == 'a' ? kAttackMode : kStandardMode;
}

// Any number is taken, 0 and negative ones too; only a line that is not a
// number is asked again.
int AskWinScore() {
  for (;;) {
    writeline("What do you want the winning score to be?");
    if (const auto value = readint()) return *value;
    writeline("invalid input, try again");
  }
}

void Register(Match& match) {
  for (int a = 1; a <= match.numworms; ++a) {
    match.Worm[a] = std::make_unique<TWorm>();
    match.Worm[a]->GetName(a);
    match.Worm[a]->GetKeys(match.mode);
    match.Worm[a]->SetColour(static_cast<std::int16_t>(kPlayerColour[a]));
  }
}

void PlayMatch(Match& match) {
  while (TopScore(match.numworms, match.Worm, match.winscore) < match.winscore) {
    if (match.esckey == kQuitKey) break;
    // Before the first round this is drawn over the setup text; later, over
    // the finished arena of the last round.
    setcolor(4);
    outtextxy(400, 400, "press any key to continue");
    getch();
    cleardevice();
    match.ycor = 0;
    ShowStandings(match);
    cleardevice();
    PlayRound(match);
  }
}

void ShowClosing(const Match& match) {
  cleardevice();
  if (match.esckey != kQuitKey) ShowVictory(match);
  setcolor(4);
  outtextxy(350, 370, "The Game is over.");
  outtextxy(270, 400, "Pressing any key will terminate the program");
  getch();
}

}  // namespace

int WormMain() {
  // Tests play many matches in one process: every run starts from a blank
  // map. The taken-keys table is reset with the match data below.
  ClearScreenMap();

  int gdriver = kDetect;
  int gmode = 0;
  initgraph(&gdriver, &gmode, "");
  const int errorcode = graphresult();
  if (errorcode != grOk) {
    print("Graphics error: " + grapherrormsg(errorcode) + "\n");
    print("Press any key to halt:");
    getch();
    return EXIT_FAILURE;
  }

  intro();
  picture();
  titlecard();

  Match match;
  ResetControls();
  match.numworms = AskWormCount();
  match.mode = AskMode();
  match.winscore = AskWinScore();
  Register(match);
  PlayMatch(match);
  ShowClosing(match);
  return EXIT_SUCCESS;
}
