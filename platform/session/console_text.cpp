// SPDX-License-Identifier: GPL-2.0-or-later
//
// Console lines on the graphics screen: font-0 text in light grey from the
// top-left corner down, one line every 12 pixels, scrolling when full.
#include <cstdio>

#include "platform/console.h"
#include "platform/screen/bitmap_font.h"
#include "platform/session/session_state.h"

namespace platform {
namespace {

constexpr int kLineHeight = 12;
constexpr int kGlyphHeight = 8;
constexpr int kGlyphWidth = 8;
constexpr int kTextColour = 7;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;

// The top of the line about to be written, after scrolling if it would
// pass the bottom of the screen.
int BeginLine(Session& session) {
  if (session.console_y + kGlyphHeight > kHeight) {
    session.screen.ScrollUp(kLineHeight);
    session.console_y -= kLineHeight;
  }
  return session.console_y;
}

void DrawChar(Session& session, int column, int y, char c, int colour) {
  DrawBitmapText(session.screen, column * kGlyphWidth, y, std::string_view(&c, 1), 1, colour);
}

// A console acts on control codes rather than showing them.
bool Shown(char c) { return static_cast<std::uint8_t>(c) >= 32; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void writeline(std::string_view text) {
  Session& session = CurrentSession();
  session.setup_watch.ConsoleLine(text);
  const int y = BeginLine(session);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Shown(text[i])) DrawChar(session, static_cast<int>(i), y, text[i], kTextColour);
  }
  session.console_y = y + kLineHeight;
}

std::string readline(std::size_t max_chars) {
  Session& session = CurrentSession();
  const int y = BeginLine(session);
  std::string typed;
  for (;;) {
    const int code = getch();
    if (code == kEnter) break;
    if (code == 0) {
      getch();  // an extended key: its scan code goes with it
      continue;
    }
    if (code == kBackspace) {
      if (!typed.empty()) {
        DrawChar(session, static_cast<int>(typed.size()) - 1, y, typed.back(), 0);
        typed.pop_back();
      }
      continue;
    }
    const char c = static_cast<char>(code);
    if (!Shown(c) || typed.size() >= max_chars) continue;
    DrawChar(session, static_cast<int>(typed.size()), y, c, kTextColour);
    typed.push_back(c);
  }
  session.console_y = y + kLineHeight;
  return typed;
}

std::optional<int> readint() {
  for (;;) {
    const std::string typed = readline();
    std::size_t i = 0;
    while (i < typed.size() && IsBlank(typed[i])) ++i;
    if (i == typed.size()) continue;  // a line of blanks: wait for another
    bool negative = false;
    if (typed[i] == '+' || typed[i] == '-') negative = typed[i++] == '-';
    long value = 0;
    const std::size_t first_digit = i;
    while (i < typed.size() && typed[i] >= '0' && typed[i] <= '9') {
      value = value * 10 + (typed[i++] - '0');
      if (value > 32768) return std::nullopt;
    }
    if (i == first_digit) return std::nullopt;
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<int>(value);
  }
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
