// SPDX-License-Identifier: GPL-2.0-or-later
//
// Showing the framebuffer in the game window: what changed since the last
// present is scaled (by a whole number, or fitted to the window) into the
// window's surface and sent to the window system.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/fit_scaling.h"
#include "platform/backends/pacing.h"
#include "platform/backends/window_layout.h"
#include "platform/screen/changes.h"
#include "platform/screen/framebuffer.h"

namespace platform::window {

// How the picture is laid out in a window surface: the part of it that the
// window really shows, and whether the picture is fitted to it rather than
// at a whole scale.
struct View {
  int width, height;
  bool fit;
};

// The view of a surface of `width` x `height`.
using ViewOf = std::function<View(int width, int height)>;

class Presenter {
 public:
  Presenter();

  // The window was uncovered, resized or switched: the next present draws
  // all of it.
  void Damage() { damaged_ = true; }

  // Whether the window has to be drawn in full: it was uncovered, resized or
  // switched, or is to show another screen than the last time.
  [[nodiscard]] bool NeedsWhole(const Framebuffer& screen) const {
    return damaged_ || &screen != last_screen_;
  }

  // Whether a present is due now: something was drawn, or the whole picture
  // is to be shown again. At once, on no frame beat: a step the game drew
  // reaches the window before the wait after it sleeps (a present here
  // costs a few tens of microseconds, docs/performance.md), where waiting
  // for a beat of 16 ms put off the steps of two or more worms by up to
  // that much.
  [[nodiscard]] std::optional<pacing::Clock::time_point> Due(const Framebuffer& screen,
                                                             pacing::Clock::time_point now) const {
    if (!screen.Dirty() && !NeedsWhole(screen)) return std::nullopt;
    return now;
  }

  // What the next present of `screen` into `window` is expected to take.
  pacing::Clock::duration Expect(SDL_Window* window, const Framebuffer& screen,
                                 const ViewOf& view_of);

  // Draws what changed on the screen since the last present (the whole
  // window when it needs it) and sends it to the window system; false when
  // the surface could not be had, and the present is left for the next.
  bool Present(SDL_Window* window, Framebuffer& screen, const ViewOf& view_of);

  // Shows the word PAUSED over the picture in the window, leaving the
  // screen itself as it is; the next present of the whole window takes it
  // away.
  void ShowPaused(SDL_Window* window, const ViewOf& view_of);

  // Shows `words` over the picture in the window, after a present: on the
  // window surface only (window_words.cpp).
  void ShowWords(SDL_Window* window, const ViewOf& view_of, std::span<const SurfaceWord> words);

  // Draws a replay's bar over the two rows at the foot of the picture
  // (under everything the game writes on its status row), leaving the
  // screen itself as it is: where the replay stands, the round starts seen
  // so far. The next present draws the picture under it again; the caller
  // draws it again after each.
  void ShowTimeline(SDL_Window* window, const ViewOf& view_of, const TimelineBar& bar);

 private:
  std::int64_t PendingPixels(SDL_Window* window, const Framebuffer& screen, const ViewOf& view_of);
  void FillBorders(SDL_Surface* surface, View shown, Area picture) const;
  template <typename DrawFn>
  void DrawInto(SDL_Surface* surface, const SDL_Rect& out, DrawFn draw);

  std::array<Uint32, 16> argb_{};     // the palette in ARGB8888
  std::array<Uint32, 16> colours_{};  // the palette in the window surface's format
  Uint32 surface_format_ = SDL_PIXELFORMAT_UNKNOWN;
  // The surface of the last present: a new one (after a resize) starts out
  // with nothing in it.
  const SDL_Surface* last_surface_ = nullptr;
  int last_surface_width_ = 0;
  int last_surface_height_ = 0;
  const Framebuffer* last_screen_ = nullptr;
  // The screen as the window surface shows it, to find what changed.
  std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> shown_{};
  std::vector<Rect> changed_;    // screen rectangles to draw, reused
  std::vector<SDL_Rect> sent_;   // window rectangles to send, reused
  std::vector<Uint32> staging_;  // for window surfaces of other pixel formats
  // What each window column and row of a fitted picture shows.
  std::vector<Tap> fit_columns_;
  std::vector<Tap> fit_rows_;
  bool last_fit_ = false;
  pacing::PresentCost cost_;
  bool damaged_ = true;  // the window was uncovered, resized or switched
};

}  // namespace platform::window
