// SPDX-License-Identifier: GPL-2.0-or-later
//
// The drawing services the game is written against: one 640 x 480 screen of
// 16 colours, coordinates from the top-left corner, y growing downwards.
// Drawing is clipped per pixel at the screen edges.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr int kDetect = 0;  // graphics driver: detect the display
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grNotDetected = -2;

// Starts the graphics screen: the window, or the in-memory screen when the
// program runs headless. `pathtodriver` is where the game's own files would
// be looked for; the window needs none. The result is in graphresult().
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();
std::string grapherrormsg(int errorcode);

void cleardevice();
int getmaxx();
int getmaxy();
void setcolor(int colour);
int getcolor();
void setfillstyle(int pattern, int colour);
void putpixel(int x, int y, int colour);
int getpixel(int x, int y);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void circle(int x, int y, int radius);
void fillellipse(int x, int y, int xradius, int yradius);
// A pie slice from `stangle` to `endangle` degrees, counter-clockwise from
// 3 o'clock, filled with the fill colour and outlined in the drawing colour.
void sector(int x, int y, int stangle, int endangle, int xradius, int yradius);

inline constexpr int DEFAULT_FONT = 0;  // the 8 x 8 bitmap font
inline constexpr int SMALL_FONT = 2;    // the stroked font
inline constexpr int HORIZ_DIR = 0;
void settextstyle(int font, int direction, int charsize);
// Draws `text` in the drawing colour with its top-left corner at (x, y).
void outtextxy(int x, int y, std::string_view text);

}  // namespace platform
