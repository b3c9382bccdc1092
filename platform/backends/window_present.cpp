// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/window_present.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/screen/bitmap_font.h"

namespace platform::window {

namespace {

using pacing::Clock;

// Scales the framebuffer's palette indices into the SDL window surface and sends the window system
// the rectangles it drew. Present draws the whole view when what the surface holds is in doubt,
// and otherwise the differences from shown_, its copy of the screen as last sent. It then records
// the screen, surface and layout for the next comparison, and the cost for Expect to predict from.
// ShowPaused and ShowTimeline draw on the surface alone, with colours that Present has mapped, so
// they need a present in the same pixel format first.
bool ByteChannel(Uint32 mask) {
  // A channel passes when it fills one whole byte, whichever byte that is; a 10-bit channel such
  // as 0x3FF00000 does not.
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

// Where the picture goes in a window of that size, and how large it is.
Area PictureArea(int width, int height, bool fit) {
  if (fit) return FitPicture(width, height);
  // At a whole scale a window of 1000 x 800 gives {180, 160, 640, 480}; fitted, it gives {0, 25,
  // 1000, 750}. In a window smaller than 640 x 480, x or y is negative here, and callers have to
  // clip.
  const Placement place = PlacePicture(width, height);
  return {place.x, place.y, kWidth * place.scale, kHeight * place.scale};
}

// Draws the screen's pixels of `area` into `out`, each one a square of
// `scale` x `scale` window pixels.
void DrawWhole(const Framebuffer& screen, Rect area, int scale, const SDL_Rect& out,
               const std::array<Uint32, 16>& colours, std::uint8_t* first, std::size_t pitch) {
  const auto source = screen.Pixels();
  const std::size_t row_bytes = static_cast<std::size_t>(out.w) * sizeof(Uint32);
  std::uint8_t* row = first;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const auto line =
        source.subspan(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(area.x),
                       static_cast<std::size_t>(area.width));
    auto* pixel = reinterpret_cast<Uint32*>(row);
    if (scale == 1) {
      // The mask keeps the index inside the table of 16 colours.
      for (const std::uint8_t index : line) *pixel++ = colours[index & 15];
    } else {
      for (const std::uint8_t index : line) {
        const Uint32 colour = colours[index & 15];
        for (int k = 0; k < scale; ++k) *pixel++ = colour;
      }
    }
    std::uint8_t* const drawn = row;
    row += pitch;
    // One row of pixels is built, then copied scale - 1 times. The loop also moves `row` on, so at
    // scale 3 it ends three pitches below `drawn`, where the next screen line starts.
    for (int copy = 1; copy < scale; ++copy, row += pitch) std::memcpy(row, drawn, row_bytes);
  }
}

}  // namespace

Presenter::Presenter() {
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    const Rgb c = kPalette[i];
    // The top byte is an opaque alpha. DrawInto hands these values to SDL as ARGB8888, so unlike
    // colours_ they never depend on the surface.
    argb_[i] = 0xFF000000u | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
  }
}

Clock::duration Presenter::Expect(SDL_Window* window, const Framebuffer& screen,
                                  const ViewOf& view_of) {
  return cost_.Expect(PendingPixels(window, screen, view_of));
}

// How many window pixels the next present draws and sends.
std::int64_t Presenter::PendingPixels(SDL_Window* window, const Framebuffer& screen,
                                      const ViewOf& view_of) {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window, &width, &height);
  const View shown = view_of(width, height);
  if (NeedsWhole(screen)) return std::int64_t{shown.width} * shown.height;
  const Area picture = PictureArea(shown.width, shown.height, shown.fit);
  // Fills the same scratch list as Present, which builds it anew before drawing.
  ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
  std::int64_t pixels = 0;
  for (const Rect& r : changed_) pixels += std::int64_t{r.width} * r.height;
  // Scales the count from screen to window pixels, multiplying first so that the division loses
  // little: 128 changed pixels in a picture of 1280 x 960 give 128 * 1280 * 960 / 307200 = 512.
  return pixels * picture.width * picture.height / (std::int64_t{kWidth} * kHeight);
}

bool Presenter::Present(SDL_Window* window, Framebuffer& screen, const ViewOf& view_of) {
  const Clock::time_point began = Clock::now();
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;  // left for the next present
  const View shown = view_of(surface->w, surface->h);
  const bool fit = shown.fit;
  // In each of these cases shown_ may not describe what the surface holds. The old surface is
  // compared by address only and never read through, since SDL may have freed it; a new one can
  // get the same address, hence the size and format beside it.
  const bool whole = NeedsWhole(screen) || surface != last_surface_ ||
                     surface->w != last_surface_width_ || surface->h != last_surface_height_ ||
                     surface->format->format != surface_format_ || fit != last_fit_;
  // Has to follow the test above: with surface_format_ updated first, a change of format would no
  // longer force a whole draw.
  if (surface->format->format != surface_format_) {
    surface_format_ = surface->format->format;
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      const Rgb c = kPalette[i];
      colours_[i] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
  }
  const Placement place = PlacePicture(shown.width, shown.height);
  const Area picture = PictureArea(shown.width, shown.height, fit);
  // The taps depend only on the picture's size, so they are kept until it changes.
  if (fit && (static_cast<int>(fit_columns_.size()) != picture.width ||
              static_cast<int>(fit_rows_.size()) != picture.height)) {
    fit_columns_ = SharpTaps(kWidth, picture.width);
    fit_rows_ = SharpTaps(kHeight, picture.height);
  }
  if (whole) {
    changed_.assign(1, Rect{0, 0, kWidth, kHeight});
  } else {
    ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
  }
  sent_.clear();
  const bool locked = SDL_MUSTLOCK(surface);
  // Leaving here keeps the screen dirty and damaged_ and the last_ fields as they were, so the
  // next present takes up the same work.
  if (locked && SDL_LockSurface(surface) != 0) return false;
  if (whole) {
    FillBorders(surface, shown, picture);
    // One rectangle covers borders and picture together, which is why the loop below adds none of
    // its own for a whole draw.
    sent_.push_back({0, 0, shown.width, shown.height});
  }
  std::int64_t pixels = 0;
  for (const Rect& area : changed_) {
    SDL_Rect out{};
    if (fit) {
      // `part` counts from the picture's corner, as the taps do; only `out` is moved to window
      // coordinates.
      const Rect part = FitArea(area, fit_columns_, fit_rows_);
      out = {picture.x + part.x, picture.y + part.y, part.width, part.height};
      if (out.w == 0 || out.h == 0) continue;
      DrawInto(surface, out,
               [&](const std::array<Uint32, 16>& colours, std::uint8_t* target, std::size_t pitch) {
                 DrawFit(screen.Pixels(), colours, fit_columns_, fit_rows_, part, target, pitch);
               });
    } else {
      // Keeps the raw pixel writes inside the surface. With a window of 600 x 400 the picture is
      // placed at (-20, -40) at scale 1, the full screen is cut to {20, 40, 600, 400}, and `out`
      // becomes {0, 0, 600, 400}.
      const Rect visible = VisiblePart(area, place, shown.width, shown.height);
      if (visible.width == 0 || visible.height == 0) continue;
      out = {place.x + visible.x * place.scale, place.y + visible.y * place.scale,
             visible.width * place.scale, visible.height * place.scale};
      DrawInto(surface, out,
               [&](const std::array<Uint32, 16>& colours, std::uint8_t* target, std::size_t pitch) {
                 DrawWhole(screen, visible, place.scale, out, colours, target, pitch);
               });
    }
    if (!whole) sent_.push_back(out);
    pixels += std::int64_t{out.w} * out.h;
  }
  if (locked) SDL_UnlockSurface(surface);
  // Counts the borders too, the same measure PendingPixels uses for a whole draw, so that Learn
  // and Expect speak of the same pixels.
  if (whole) pixels = std::int64_t{shown.width} * shown.height;
  if (!sent_.empty()) {
    SDL_UpdateWindowSurfaceRects(window, sent_.data(), static_cast<int>(sent_.size()));
  }
  // What the surface shows now. Rows drawn on are copied whole: where they
  // were not sent they did not differ.
  const auto shown_now = screen.Pixels();
  const auto drawn = screen.DrawnRows();
  for (std::size_t y = 0; y < static_cast<std::size_t>(kHeight); ++y) {
    if (whole || drawn[y] != 0) {
      std::memcpy(&shown_[y * kWidth], &shown_now[y * kWidth], kWidth);
    }
  }
  // Reached only once the drawing is done: the early returns above must not take the dirty mark,
  // or the change would not be shown.
  screen.TakeDirty();
  damaged_ = false;
  last_screen_ = &screen;
  last_surface_ = surface;
  last_surface_width_ = surface->w;
  last_surface_height_ = surface->h;
  last_fit_ = fit;
  cost_.Learn(pixels, Clock::now() - began);
  return true;
}

void Presenter::ShowPaused(SDL_Window* window, const ViewOf& view_of) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  const View shown = view_of(surface->w, surface->h);
  const Area picture = PictureArea(shown.width, shown.height, shown.fit);
  // In the 8 x 8 font at twice its size on the game's screen, white on a
  // black box with a white frame, in the middle of the picture.
  constexpr std::string_view kWord = "PAUSED";
  // Twice the picture's own scale, rounded down: 2 for a height of 480, 3 for 750, and at least 1
  // for a tiny picture.
  const int size = std::max(1, 2 * picture.height / kHeight);
  const int text_width = static_cast<int>(kWord.size()) * 8 * size;
  const int margin = 4 * size;
  // At size 2 the text is 96 x 16 and the margin 8, so the box is 112 x 32, at (264, 224) in a
  // picture of 640 x 480 placed at the window's corner.
  const SDL_Rect box{picture.x + (picture.width - text_width) / 2 - margin,
                     picture.y + (picture.height - 8 * size) / 2 - margin, text_width + 2 * margin,
                     8 * size + 2 * margin};
  if (surface->format->format != surface_format_) return;  // no present yet
  const Uint32 white = colours_[15];
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return;
  // The whole box goes white first; the smaller black fill then leaves the frame standing.
  SDL_FillRect(surface, &box, white);
  const int frame = std::max(1, size / 2);
  const SDL_Rect inside{box.x + frame, box.y + frame, box.w - 2 * frame, box.h - 2 * frame};
  SDL_FillRect(surface, &inside, colours_[0]);
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    const std::uint8_t* rows = Glyph8x8(static_cast<std::uint8_t>(kWord[i]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Each glyph row is one byte with its leftmost pixel in the top bit.
        if ((rows[row] & (0x80 >> column)) == 0) continue;
        const SDL_Rect dot{box.x + margin + (static_cast<int>(i) * 8 + column) * size,
                           box.y + margin + row * size, size, size};
        SDL_FillRect(surface, &dot, white);
      }
    }
  }
  if (locked) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurfaceRects(window, &box, 1);
  // What the window shows under the word is no longer the screen.
  damaged_ = true;
}

// Blackens the shown part of the window around the picture.
void Presenter::FillBorders(SDL_Surface* surface, View shown, Area picture) const {
  const Uint32 black = colours_[0];
  const int right = picture.x + picture.width;
  const int bottom = picture.y + picture.height;
  // The strips above and below take the full width, those at the sides only the picture's height,
  // so none overlap. Where the picture reaches past the window a strip's size is zero or negative,
  // and the loop skips it.
  const std::array<SDL_Rect, 4> borders{{
      {0, 0, shown.width, picture.y},
      {0, bottom, shown.width, shown.height - bottom},
      {0, picture.y, picture.x, bottom - picture.y},
      {right, picture.y, shown.width - right, bottom - picture.y},
  }};
  for (const SDL_Rect& border : borders) {
    if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, black);
  }
}

// Has `draw` draw the window pixels `out` of the surface, given the
// palette, where the first of them goes and the bytes between rows.
// Surfaces of 32 bits with channels of 8 bits are drawn on directly; any
// other is drawn in ARGB first, then converted by SDL.
template <typename DrawFn>
void Presenter::DrawInto(SDL_Surface* surface, const SDL_Rect& out, DrawFn draw) {
  const SDL_PixelFormat& format = *surface->format;
  const bool direct = format.BytesPerPixel == 4 && ByteChannel(format.Rmask) &&
                      ByteChannel(format.Gmask) && ByteChannel(format.Bmask);
  if (direct) {
    const auto pitch = static_cast<std::size_t>(surface->pitch);
    // The callback writes through this pointer with no clipping, so `out` must lie inside the
    // surface.
    draw(colours_,
         static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(out.y) * pitch +
             static_cast<std::size_t>(out.x) * sizeof(Uint32),
         pitch);
    return;
  }
  // The staging rows are packed with no gap, so their pitch is just the width of `out`; the
  // surface's own pitch applies only to the converted result.
  staging_.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h));
  const std::size_t pitch = static_cast<std::size_t>(out.w) * sizeof(Uint32);
  draw(argb_, reinterpret_cast<std::uint8_t*>(staging_.data()), pitch);
  auto* target = static_cast<std::uint8_t*>(surface->pixels) +
                 static_cast<std::size_t>(out.y) * static_cast<std::size_t>(surface->pitch) +
                 static_cast<std::size_t>(out.x) * format.BytesPerPixel;
  SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_ARGB8888, staging_.data(),
                    static_cast<int>(pitch), format.format, target, surface->pitch);
}

void Presenter::ShowTimeline(SDL_Window* window, const ViewOf& view_of, const TimelineBar& bar) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  // colours_ holds pixel values for surface_format_ alone; in another format they would be wrong
  // colours.
  if (surface == nullptr || surface->format->format != surface_format_) return;
  const View shown = view_of(surface->w, surface->h);
  const Area picture = PictureArea(shown.width, shown.height, shown.fit);
  constexpr int kFirstRow = kHeight - 2;
  // The top edge of the screen's last two rows: in a picture 960 high, 478 * 960 / 480 = 956,
  // leaving a bar of 4 window pixels.
  const int top = picture.y + kFirstRow * picture.height / kHeight;
  const SDL_Rect track{picture.x, top, picture.width,
                       std::max(1, picture.y + picture.height - top)};
  // Columns of the screen's pixels, laid out as the picture's: at a whole
  // scale each is as wide as a pixel of the picture.
  const auto column = [&](std::int64_t ms) {
    // A replay of length 0 counts as 1 ms, which avoids dividing by zero.
    const std::int64_t length = std::max<std::int64_t>(bar.length_ms, 1);
    // Times outside the replay are held to its ends, and kWidth - 1 puts the end on the last
    // column, 639. Halfway through 60000 ms gives column 319, or 638 window pixels into a picture
    // 1280 wide.
    const auto x =
        static_cast<int>(std::clamp<std::int64_t>(ms, 0, length) * (kWidth - 1) / length);
    return picture.x + x * picture.width / kWidth;
  };
  const int pixel = std::max(1, picture.width / kWidth);
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return;
  SDL_FillRect(surface, &track, colours_[8]);
  const SDL_Rect played{picture.x, top, column(bar.at_ms) - picture.x, track.h};
  // Held, the part played is red; playing, light grey.
  SDL_FillRect(surface, &played, colours_[bar.held ? 12 : 7]);
  for (const std::int64_t round : bar.rounds) {
    const SDL_Rect tick{column(round), top, pixel, track.h};
    SDL_FillRect(surface, &tick, colours_[14]);
  }
  // Drawn last, so that the present position stays visible over a round's tick in the same column.
  const SDL_Rect now{column(bar.at_ms), top, pixel, track.h};
  SDL_FillRect(surface, &now, colours_[15]);
  if (locked) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurfaceRects(window, &track, 1);
}

}  // namespace platform::window
