// SPDX-License-Identifier: GPL-2.0-or-later
//
// Movies: the screen as an animated GIF89a, written as it plays. Each frame
// is the rectangle of the screen that changed since the frame before, in the
// 16 colours, left in place under the next; each waits its own time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/screen/changes.h"
#include "platform/screen/framebuffer.h"

namespace platform {

// GIF delays are hundredths of a second, and viewers (every browser) show a
// frame of less than two of them for a tenth of a second instead: no frame
// is shorter than this, and what changes within it waits for the next one.
inline constexpr std::int64_t kShortestFrameMs = 20;

class GifWriter;

// A movie of one screen, in the game clock's milliseconds. Frames are taken
// with Show; each one's delay is known only when the next comes (or the
// movie ends), so one frame is always held back. Delays are the whole
// hundredths between the frames' starting times, so the remainders carry
// over and the movie lasts exactly as long as what it shows.
class GifMovie {
 public:
  // Writes into `file` (not closed here). Nothing when giflib cannot start
  // on it: `error` says why.
  static std::unique_ptr<GifMovie> Start(std::FILE* file, std::string& error);
  ~GifMovie();
  GifMovie(const GifMovie&) = delete;
  GifMovie& operator=(const GifMovie&) = delete;

  // The screen as it stands from `ms` on. A frame is begun when it differs
  // from the last one and that one has lasted kShortestFrameMs, or `last`
  // asks for it whatever the time. False when the file cannot be written
  // (error() says why).
  bool Show(const Framebuffer& screen, std::int64_t ms, bool last = false);
  // Ends the movie at `ms`: the last frame lasts up to then. False when the
  // file cannot be written.
  bool End(std::int64_t ms);
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::int64_t frames() const { return frames_; }

 private:
  GifMovie() = default;
  bool WriteHeld(std::int64_t until_ms);

  std::unique_ptr<GifWriter> gif_;
  std::vector<std::uint8_t> shown_;  // the screen as the frames so far leave it
  // The frame held back until its delay is known.
  std::optional<Rect> held_;
  std::vector<std::uint8_t> held_pixels_;
  std::int64_t held_ms_ = 0;
  int held_clear_ = -1;          // the colour that leaves a pixel as it was; -1: none
  std::vector<bool> same_rows_;  // the rows of the held frame that did not change
  std::int64_t frames_ = 0;
  std::string error_;
};

// The rectangle round every pixel in which `now` differs from `before`
// (whole screens of palette indices); nothing when they are the same.
std::optional<Rect> ChangedBox(std::span<const std::uint8_t> now,
                               std::span<const std::uint8_t> before);

struct GifFrame {
  Rect rect;
  int delay_cs = 0;
};
// A movie read back: its frames, and the screen as the last one leaves it
// (for tests and the benchmark). Nothing when giflib cannot read it;
// `error` says why.
struct GifRead {
  std::vector<GifFrame> frames;
  std::vector<std::uint8_t> screen;  // palette indices, kWidth x kHeight, after `frames`
  bool gif89 = false;
  bool global_palette_is_vga = false;
};
// `frames`: the screen as that many frames leave it (all, unless told).
std::optional<GifRead> ReadGif(const std::string& path, std::string& error,
                               std::size_t frames = static_cast<std::size_t>(-1));

}  // namespace platform
