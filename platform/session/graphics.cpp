// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/graphics.h"

#include "platform/screen/bitmap_font.h"
#include "platform/screen/raster.h"
#include "platform/session/session_state.h"

namespace platform {
namespace {

// Carries out the game's drawing calls on the session's in-memory screen, using the colours, font
// and text size that the setters leave in its graphics state. initgraph comes first: it creates
// the backend, resets most of that state and raises `up`, which getch and kbhit test before they
// use the backend. While `drawing_muted` is set the drawing calls change no pixels, yet the
// setters still take effect and text is still reported. Nothing here shows the picture; the
// backend is handed the screen during waits and key reads.
GraphicsState& State() { return CurrentSession().graphics; }
Framebuffer& Screen() { return CurrentSession().screen; }
bool Muted() { return CurrentSession().drawing_muted; }

}  // namespace

// On failure `up` is not raised, so getch keeps reading the terminal; the caller learns of it
// through graphresult. Either pointer may be null, and on success both are written, whatever was
// asked for.
void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  Session& session = CurrentSession();
  GraphicsState& state = session.graphics;
  std::string error;
  session.backend = session.make_backend(error);
  if (!session.backend) {
    state.result = grNotDetected;
    state.error = error;
    return;
  }
  if (graphdriver) *graphdriver = 9;  // VGA
  if (graphmode) *graphmode = 2;      // 640 x 480, 16 colours
  state.up = true;
  state.result = grOk;
  state.colour = 15;
  state.fillcolour = 15;
  state.font = DEFAULT_FONT;
  state.charsize = 1;
  session.screen.Clear();
}

// Reading the result does not reset it: it stands until initgraph runs again.
int graphresult() { return State().result; }

std::string grapherrormsg(int errorcode) {
  switch (errorcode) {
    case grOk:
      return "No error";
    case grNoInitGraph:
      return "Graphics not initialized";
    case grNotDetected: {
      const std::string& detail = State().error;
      return detail.empty() ? "Graphics hardware not detected" : detail;
    }
    default:
      return "Graphics error " + std::to_string(errorcode);
  }
}

void cleardevice() {
  if (!Muted()) Screen().Clear();
}
int getmaxx() { return kWidth - 1; }
int getmaxy() { return kHeight - 1; }
void setcolor(int colour) { State().colour = colour; }
int getcolor() { return State().colour; }

void setfillstyle(int pattern, int colour) {
  // Only solid fills are drawn; the empty pattern fills with the background.
  State().fillcolour = pattern == 0 ? 0 : colour;
}

void putpixel(int x, int y, int colour) {
  if (!Muted()) Screen().Put(x, y, colour);
}
// Reads even while drawing is muted, and then returns what was there before the muted calls.
int getpixel(int x, int y) { return Screen().At(x, y); }

void line(int x1, int y1, int x2, int y2) {
  if (Muted()) return;
  raster::Line(Screen(), x1, y1, x2, y2, State().colour);
}

void rectangle(int left, int top, int right, int bottom) {
  line(left, top, right, top);
  line(right, top, right, bottom);
  line(right, bottom, left, bottom);
  line(left, bottom, left, top);
}

void circle(int x, int y, int radius) {
  if (!Muted()) raster::Circle(Screen(), x, y, radius, State().colour);
}

void fillellipse(int x, int y, int xradius, int yradius) {
  if (Muted()) return;
  raster::FillEllipse(Screen(), x, y, xradius, yradius, State().colour, State().fillcolour);
}

void sector(int x, int y, int stangle, int endangle, int xradius, int yradius) {
  if (Muted()) return;
  raster::Sector(Screen(), x, y, stangle, endangle, xradius, yradius, State().colour,
                 State().fillcolour);
}

void settextstyle(int font, int /*direction*/, int charsize) {
  Session& session = CurrentSession();
  GraphicsState& state = session.graphics;
  if (font == SMALL_FONT) {
    if (!state.stroked_tried) {
      // Set before the load, so a missing font file is searched for once per session and not at
      // every call.
      state.stroked_tried = true;
      state.stroked = LoadStrokedFont(session.font_dirs);
    }
    if (!state.stroked) {
      // Without its font file the stroked font falls back to the bitmap one.
      state.font = DEFAULT_FONT;
      state.charsize = 1;
      return;
    }
    state.font = SMALL_FONT;
    state.charsize = charsize;
    return;
  }
  state.font = DEFAULT_FONT;
  // The bitmap font's size is raised to at least 1, so 0 gives 1; the stroked font above takes its
  // size unchanged.
  state.charsize = charsize < 1 ? 1 : charsize;
}

void outtextxy(int x, int y, std::string_view text) {
  Session& session = CurrentSession();
  // The listeners hear the text before the mute test, so they follow the game even when nothing is
  // drawn.
  if (session.setup_keeper) session.setup_keeper->GraphicsText();
  session.setup_watch.GraphicsText(text);
  if (session.timeline) session.timeline->GraphicsText(text, session.clock);
  session.totals.GraphicsText(x, y, text);
  if (session.name_tags) session.name_tags->GraphicsText(x, y, text);
  if (session.drawing_muted) return;
  const GraphicsState& state = session.graphics;
  if (state.font == SMALL_FONT && state.stroked) {
    state.stroked->Draw(session.screen, x, y, text, state.charsize, state.colour);
  } else {
    DrawBitmapText(session.screen, x, y, text, state.charsize, state.colour);
  }
}

}  // namespace platform
