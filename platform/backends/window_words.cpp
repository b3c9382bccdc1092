// SPDX-License-Identifier: GPL-2.0-or-later
//
// Words over the picture, on the window's own surface: what the program says
// while the game plays (FAST, the players' names), never in the screen.
#include <algorithm>

#include "platform/backends/window_present.h"
#include "platform/screen/bitmap_font.h"

namespace platform::window {

void Presenter::ShowWords(SDL_Window* window, const ViewOf& view_of,
                          std::span<const SurfaceWord> words) {
  if (words.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->format->format != surface_format_) return;
  const View shown = view_of(surface->w, surface->h);
  Area picture{};
  if (shown.fit) {
    picture = FitPicture(shown.width, shown.height);
  } else {
    const Placement place = PlacePicture(shown.width, shown.height);
    picture = {place.x, place.y, kWidth * place.scale, kHeight * place.scale};
  }
  // The game's 8 x 8 font at the picture's scale, on a black box a pixel
  // wider all round, so that it reads over trails.
  const int size = std::max(1, picture.height / kHeight);
  auto at_x = [&](int x) { return picture.x + x * picture.width / kWidth; };
  auto at_y = [&](int y) { return picture.y + y * picture.height / kHeight; };
  std::vector<SDL_Rect> boxes;
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return;
  for (const SurfaceWord& word : words) {
    const int length = static_cast<int>(std::min<std::size_t>(word.text.size(), 40));
    SDL_Rect box{at_x(word.x) - size, at_y(word.y) - size, (length * 8 + 2) * size, 10 * size};
    SDL_Rect clipped{};
    const SDL_Rect whole{picture.x, picture.y, picture.width, picture.height};
    if (SDL_IntersectRect(&box, &whole, &clipped) != SDL_TRUE) continue;
    // Drawn again only where the present just drew the picture over it.
    const bool covered = std::any_of(sent_.begin(), sent_.end(), [&](const SDL_Rect& sent) {
      return SDL_HasIntersection(&sent, &clipped) == SDL_TRUE;
    });
    if (!covered) continue;
    SDL_FillRect(surface, &clipped, colours_[0]);
    const Uint32 colour = colours_[static_cast<std::size_t>(word.colour & 15)];
    for (int i = 0; i < length; ++i) {
      const std::uint8_t* rows = Glyph8x8(static_cast<std::uint8_t>(word.text[i]));
      for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
          if ((rows[row] & (0x80 >> column)) == 0) continue;
          SDL_Rect dot{box.x + (1 + i * 8 + column) * size, box.y + (1 + row) * size, size, size};
          SDL_Rect inside{};
          if (SDL_IntersectRect(&dot, &whole, &inside) == SDL_TRUE) {
            SDL_FillRect(surface, &inside, colour);
          }
        }
      }
    }
    boxes.push_back(clipped);
  }
  if (locked) SDL_UnlockSurface(surface);
  if (!boxes.empty())
    SDL_UpdateWindowSurfaceRects(window, boxes.data(), static_cast<int>(boxes.size()));
}

}  // namespace platform::window
