// SPDX-License-Identifier: GPL-2.0-or-later
#include "presentation/opening.h"

#include "platform/console.h"
#include "platform/graphics.h"

using namespace platform;

namespace {

constexpr int kSolid = 1;

// A disc is a filled ellipse with both radii equal, outlined in the drawing
// colour and filled with the fill in force.
void disc(int x, int y, int radius) { fillellipse(x, y, radius, radius); }

// A creature's mouth: a pie slice of its body's radius.
void wedge(int x, int y, int stangle, int endangle) { sector(x, y, stangle, endangle, 49, 49); }

// One stroke of a letter: `count` circles of `radius`, each after a wait of
// 20 ms, the centre moving by (dx, dy) from one circle to the next.
void stroke(int x, int y, int dx, int dy, int count, int radius) {
  for (int i = 0; i < count; i++) {
    delay(20);
    circle(x + dx * i, y + dy * i, radius);
  }
}

// The O and the R's bowl: `count` circles round one centre, each one pixel
// wider than the last.
void rings(int x, int y, int count, int firstradius) {
  for (int i = 0; i < count; i++) {
    delay(20);
    circle(x, y, firstradius + i);
  }
}

void word(int colour, int size, int x, int y, const char* text) {
  setcolor(colour);
  settextstyle(SMALL_FONT, HORIZ_DIR, size);
  outtextxy(x, y, text);
}

}  // namespace

void intro() {
  // The word grows by rewriting it: each new size is drawn, and the sizes
  // before it are rubbed out by writing them again in black. Rubbing out the
  // smaller word cuts holes in the new one, so the new one is written twice.
  // The pass with count 0 writes only in black, sizes below 1 draw nothing,
  // and the word first shows at size 1.
  for (int count = 0; count <= 9; count++) {
    delay(30);
    word(0, count - 2, 40, 50, "KROVA");
    delay(30);
    word(count, count, 40, 50, "KROVA");
    delay(30);
    word(0, count - 1, 40, 50, "KROVA");
    delay(30);
    word(count, count, 40, 50, "KROVA");
  }
  title();
}

void title() {
  setcolor(15);
  // W: down, up, down, up; one pixel right and two down or up per circle.
  stroke(80, 181, 1, 2, 30, 10);
  stroke(110, 239, 1, -2, 30, 10);
  stroke(140, 181, 1, 2, 30, 10);
  stroke(170, 239, 1, -2, 30, 10);
  // O
  rings(250, 215, 20, 18);
  // R: bowl, stem upwards, bar to the right, leg down and right.
  rings(330, 195, 15, 17);
  stroke(310, 240, 0, -1, 20, 10);
  stroke(310, 220, 1, 0, 30, 10);
  stroke(340, 220, 1, 1, 20, 10);
  // M: up, down, up, down.
  stroke(405, 239, 1, -2, 30, 10);
  stroke(435, 181, 1, 2, 30, 10);
  stroke(465, 239, 1, -2, 30, 10);
  stroke(495, 181, 1, 2, 30, 10);

  // The face, drawn at once.
  setcolor(1);
  circle(170, 428, 40);
  circle(155, 418, 5);
  circle(185, 418, 5);
  // The mouth opens while the word is gone and shuts as it comes back, so
  // the last phase leaves the mouth shut and "VELDRIX" on the screen.
  for (int cycle = 0; cycle < 15; cycle++) {
    delay(150);
    word(0, 12, 200, 300, "VELDRIX");
    setcolor(0);
    line(155, 436, 185, 436);
    setcolor(1);
    circle(170, 436, 15);
    delay(150);
    setcolor(0);
    circle(170, 436, 15);
    setcolor(1);
    line(155, 436, 185, 436);
    word(1, 12, 200, 300, "VELDRIX");
  }
}

namespace {

// One chomp of a creature centred on (cx, cy): its outlined body in the fill
// in force, its eye, the mouth opening in three widening wedges about the
// angle `mouth` (along its path), then shut again in the creature's colour.
void Chomp(int cx, int cy, int colour, int eye_dx, int mouth) {
  setcolor(0);
  disc(cx, cy, 50);
  setcolor(colour);
  setfillstyle(kSolid, 0);
  disc(cx + eye_dx, cy - 25, 8);
  setcolor(0);
  for (const int half : {5, 25, 45}) {
    wedge(cx, cy, mouth - half, mouth + half);
    delay(10);
  }
  setcolor(colour);
  setfillstyle(kSolid, colour);
  wedge(cx, cy, mouth - 45, mouth + 45);
}

}  // namespace

void picture() {
  for (int k = 0; k < 40; k++) {
    const int count = 5 * k;
    const int count2 = 10 * k;
    const int count3 = 10 * k;

    // The green creature, moving down and right. Its body takes the fill in
    // force: on the first step that is still the white fill the screen
    // started with, so the first body is white.
    Chomp(count, count2, 2, 15, 295);
    // The blue creature, moving down and left; it starts one pixel past the
    // right edge.
    setfillstyle(kSolid, 1);
    Chomp(640 - count, count, 1, -15, 225);

    // The ball runs ahead of the blue creature on its diagonal at twice its
    // speed. Its eraser lies where the ball was two steps before, so it takes
    // a bite out of whatever lies there as well: on the early steps, out of
    // the blue creature just drawn.
    setcolor(1);
    setfillstyle(kSolid, 1);
    disc(620 - count3, 20 + count3, 20);
    delay(10);
    setcolor(0);
    setfillstyle(kSolid, 0);
    disc(640 - count3, count3, 20);

    setfillstyle(kSolid, 2);
  }

  // The final burst, as fast as it can be drawn.
  setcolor(63);
  for (int radius = 0; radius < 300; radius++) circle(240, 400, radius);
}

void titlecard() {
  word(4, 9, 20, 270, "KROVA WORM VELDRIX");
  outtextxy(20, 300, "BY KELDRO, PRUNDEL, & OSKAV");
  // Every later text of the game is drawn in this font, because it is left
  // in force here.
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  outtextxy(20, 400, "press any key to continue");
  getch();  // any key; which one does not matter
  cleardevice();
}
