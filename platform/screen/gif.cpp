// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace platform {

// giflib's file, from EGifOpen to EGifCloseFile.
class GifWriter {
 public:
  explicit GifWriter(GifFileType* gif) : gif_(gif) {}
  // Every path that drops the writer, early returns included, still closes giflib's file. With
  // nowhere to report it, an error here is lost, so End calls Close itself.
  ~GifWriter() { Close(nullptr); }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  [[nodiscard]] GifFileType* get() const { return gif_; }
  // Closes the file (writing its trailer); false with `error` set when that
  // could not be written.
  bool Close(std::string* error) {
    // A second call does nothing and succeeds, which lets the destructor run after End has already
    // closed the file.
    if (!gif_) return true;
    int code = 0;
    const bool ok = EGifCloseFile(gif_, &code) == GIF_OK;
    // Cleared whether or not the close worked, so that the handle is never closed twice; get()
    // returns null from here on.
    gif_ = nullptr;
    if (!ok && error) *error = GifErrorString(code);
    return ok;
  }

 private:
  GifFileType* gif_;
};

namespace {

// giflib writes through this, into the FILE* it was given.
int WriteOut(GifFileType* gif, const GifByteType* bytes, int length) {
  // UserData is the pointer handed to EGifOpen. A short count returned from here is how giflib
  // learns that a write failed.
  auto* file = static_cast<std::FILE*>(gif->UserData);
  return static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file));
}

// The system's reason, such as a full disk, says more than giflib's general write error, so it
// comes first when the stream has failed. Must be called while `gif` is still open, since it reads
// its Error.
std::string Why(const GifFileType* gif, std::FILE* file) {
  if (std::ferror(file) && errno != 0) return std::strerror(errno);
  const char* says = GifErrorString(gif->Error);
  return says ? says : "giflib failed";
}

// Start writes these colours and ReadGif compares against them, so both sides follow kPalette.
std::array<GifColorType, 16> VgaColours() {
  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  }
  return colours;
}

}  // namespace

std::optional<Rect> ChangedBox(std::span<const std::uint8_t> now,
                               std::span<const std::uint8_t> before) {
  // Row by row: a row's compare is one memcmp, which takes many bytes at
  // a time.
  const auto same_row = [&](int y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    return std::memcmp(now.data() + row, before.data() + row, kWidth) == 0;
  };
  int top = 0;
  while (top < kHeight && same_row(top)) ++top;
  if (top == kHeight) return std::nullopt;
  // Needs no lower limit: row `top` is known to differ, so the loop stops there at the latest.
  int bottom = kHeight - 1;
  while (same_row(bottom)) --bottom;
  int left = kWidth;
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    const auto* a = now.data() + row;
    const auto* b = before.data() + row;
    // Most rows of the box are the same as before: one compare each.
    if (std::memcmp(a, b, kWidth) == 0) continue;
    // Only the columns before the current `left` are searched, as a later difference could not
    // widen the box. With none found, mismatch stops at a + left and `left` stays.
    left = std::min(left, static_cast<int>(std::mismatch(a, a + left, b).first - a));
    // Likewise from the right edge, down to the best so far. Rows that differ in columns 10 to 20
    // and 5 to 15 give left 5 and right 20, a width of 16.
    for (int x = kWidth - 1; x > right; --x) {
      if (a[x] != b[x]) {
        right = x;
        break;
      }
    }
  }
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

std::unique_ptr<GifMovie> GifMovie::Start(std::FILE* file, std::string& error) {
  int code = 0;
  GifFileType* opened = EGifOpen(file, WriteOut, &code);
  if (!opened) {
    error = GifErrorString(code);
    return nullptr;
  }
  // The constructor is private, out of make_unique's reach.
  std::unique_ptr<GifMovie> movie(new GifMovie);
  movie->gif_ = std::make_unique<GifWriter>(opened);
  GifFileType* gif = movie->gif_->get();
  // Frame delays are an extension of GIF89a.
  EGifSetGifVersion(gif, true);
  auto colours = VgaColours();
  ColorMapObject* map = GifMakeMapObject(16, colours.data());
  const bool ok = map && EGifPutScreenDesc(gif, kWidth, kHeight, 4, 0, map) == GIF_OK;
  // giflib keeps its own copy of the map, so this one is freed on success and failure alike.
  GifFreeMapObject(map);
  if (!ok) {
    // Taken before the return, which destroys `movie` and closes `gif` with it.
    error = Why(gif, file);
    return nullptr;
  }
  return movie;
}

GifMovie::~GifMovie() = default;

bool GifMovie::Show(const Framebuffer& screen, std::int64_t ms, bool last) {
  // The writer is gone after End or a failed write; later calls fail and error_ keeps its message.
  if (!gif_) return false;
  const std::span<const std::uint8_t> now = screen.Pixels();
  std::optional<Rect> changed;
  if (shown_.empty()) {
    // The first frame is the whole screen: a viewer starts from nothing.
    changed = Rect{0, 0, kWidth, kHeight};
    shown_.resize(now.size());
  } else {
    // Nothing is recorded for a change that comes too soon. With a frame held from 100, a call at
    // 115 is passed over and one at 120 compares the screen afresh, so a change undone in between
    // never appears.
    if (!last && ms - held_ms_ < kShortestFrameMs) return true;
    changed = ChangedBox(now, shown_);
    if (!changed) return true;
  }
  // Must come before anything below: WriteHeld needs the old held_pixels_, held_clear_ and
  // held_ms_, and shown_ as the held frame left it.
  if (held_ && !WriteHeld(ms)) return false;
  held_ = changed;
  held_ms_ = ms;
  held_pixels_.resize(static_cast<std::size_t>(changed->width) * changed->height);
  // The pixels of the rectangle that did not change are left as they are,
  // through a colour that none of those that did change takes: long runs of
  // it cost next to nothing. The first frame, and one whose changes take
  // all 16 colours, is drawn whole.
  std::array<bool, 16> taken{};
  std::vector<bool>& same = same_rows_;
  same.assign(static_cast<std::size_t>(changed->height), false);
  for (int y = 0; y < changed->height; ++y) {
    const std::size_t from = static_cast<std::size_t>(changed->y + y) * kWidth + changed->x;
    if (frames_ > 0 && std::memcmp(now.data() + from, shown_.data() + from,
                                   static_cast<std::size_t>(changed->width)) == 0) {
      same[static_cast<std::size_t>(y)] = true;
      continue;
    }
    for (int x = 0; x < changed->width; ++x) {
      // frames_ is still 0 only while the first frame is prepared, when shown_ holds no real
      // screen to compare with.
      if (frames_ == 0 || now[from + x] != shown_[from + x]) taken[now[from + x] & 15] = true;
    }
  }
  held_clear_ = -1;
  if (frames_ > 0) {
    // The lowest free colour wins: changes to colours 0, 1 and 3 give 2. Unchanged pixels that are
    // themselves colour 2 do no harm, as they are left alone anyway.
    for (int c = 0; c < 16 && held_clear_ < 0; ++c) {
      if (!taken[static_cast<std::size_t>(c)]) held_clear_ = c;
    }
  }
  for (int y = 0; y < changed->height; ++y) {
    const std::size_t from = static_cast<std::size_t>(changed->y + y) * kWidth + changed->x;
    std::uint8_t* out = held_pixels_.data() + static_cast<std::ptrdiff_t>(y) * changed->width;
    if (held_clear_ >= 0 && same[static_cast<std::size_t>(y)]) {
      std::memset(out, held_clear_, static_cast<std::size_t>(changed->width));
      continue;
    }
    for (int x = 0; x < changed->width; ++x) {
      const std::uint8_t pixel = now[from + x];
      out[x] = held_clear_ >= 0 && pixel == shown_[from + x]
                   ? static_cast<std::uint8_t>(held_clear_)
                   : pixel;
      // Updated only after the comparison above. Pixels outside the rectangle already matched, so
      // shown_ ends up equal to the whole screen.
      shown_[from + x] = pixel;
    }
  }
  return true;
}

bool GifMovie::WriteHeld(std::int64_t until_ms) {
  GifFileType* gif = gif_->get();
  auto* file = static_cast<std::FILE*>(gif->UserData);
  // Whole hundredths from the movie's start to each end: what one frame
  // loses to rounding, the next one gets.
  const std::int64_t delay = until_ms / 10 - held_ms_ / 10;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // The field holds 16 bits. A delay of 70000 puts 65535 here and leaves 4465 for one extra frame
  // below.
  control.DelayTime = static_cast<int>(std::clamp<std::int64_t>(delay, 0, 0xffff));
  control.TransparentColor = held_clear_ >= 0 ? held_clear_ : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const auto length = EGifGCBToExtension(&control, extension);
  const Rect& rect = *held_;
  bool ok =
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
          GIF_OK &&
      EGifPutImageDesc(gif, rect.x, rect.y, rect.width, rect.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < rect.height; ++y) {
    ok = EGifPutLine(gif, held_pixels_.data() + static_cast<std::ptrdiff_t>(y) * rect.width,
                     rect.width) == GIF_OK;
  }
  // A delay longer than a GIF holds (ten minutes and more at a prompt) is
  // carried on by frames that change nothing.
  for (std::int64_t rest = delay - 0xffff; ok && rest > 0; rest -= 0xffff) {
    control.DelayTime = static_cast<int>(std::min<std::int64_t>(rest, 0xffff));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    EGifGCBToExtension(&control, extension);
    // One pixel redrawn in the colour it already has, since a frame needs some image to carry its
    // delay.
    GifPixelType pixel = shown_[static_cast<std::size_t>(rect.y) * kWidth + rect.x];
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
             GIF_OK &&
         EGifPutImageDesc(gif, rect.x, rect.y, 1, 1, false, nullptr) == GIF_OK &&
         EGifPutLine(gif, &pixel, 1) == GIF_OK;
  }
  if (!ok) {
    // Read before the reset below, which closes the file and frees `gif`.
    error_ = Why(gif, file);
    gif_.reset();
    return false;
  }
  // Counts what Show took; the extra frames of a long delay are not included.
  ++frames_;
  held_.reset();
  return true;
}

bool GifMovie::End(std::int64_t ms) {
  if (!gif_) return false;
  // An end earlier than the held frame's start gives it a delay of 0, not a negative one.
  if (held_ && !WriteHeld(std::max(ms, held_ms_))) return false;
  // Fetched now because Close frees the structure that holds it.
  auto* file = static_cast<std::FILE*>(gif_->get()->UserData);
  if (!gif_->Close(&error_)) {
    if (std::ferror(file) && errno != 0) error_ = std::strerror(errno);
    gif_.reset();
    return false;
  }
  gif_.reset();
  return true;
}

std::optional<GifRead> ReadGif(const std::string& path, std::string& error, std::size_t frames) {
  GifRead read;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char head[6] = {};
    read.gif89 = std::fread(head, 1, 6, file) == 6 && std::memcmp(head, "GIF89a", 6) == 0;
    std::fclose(file);
  }
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    error = GifErrorString(code);
    return std::nullopt;
  }
  const auto close = [&] { DGifCloseFile(gif, &code); };
  if (DGifSlurp(gif) != GIF_OK || gif->SWidth != kWidth || gif->SHeight != kHeight ||
      !gif->SColorMap) {
    error = gif->Error ? GifErrorString(gif->Error) : "not a 640 x 480 movie with colours";
    close();
    return std::nullopt;
  }
  const auto vga = VgaColours();
  // The count is checked first, so the loop never reads past a smaller map.
  read.global_palette_is_vga = gif->SColorMap->ColorCount == 16;
  for (int i = 0; read.global_palette_is_vga && i < 16; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    read.global_palette_is_vga = c.Red == vga[static_cast<std::size_t>(i)].Red &&
                                 c.Green == vga[static_cast<std::size_t>(i)].Green &&
                                 c.Blue == vga[static_cast<std::size_t>(i)].Blue;
  }
  read.screen.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    // Keeps every write into read.screen in bounds, and every index a reference to the global
    // colours.
    if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > kWidth || d.Top + d.Height > kHeight ||
        d.Interlace || d.ColorMap) {
      error = "a frame off the screen, interlaced or with colours of its own";
      close();
      return std::nullopt;
    }
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    read.frames.push_back({{d.Left, d.Top, d.Width, d.Height}, control.DelayTime});
    // Every frame is listed, but only the first `frames` are drawn: with 2, the third makes the
    // size 3 and is skipped.
    if (read.frames.size() > frames) continue;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const GifByteType pixel = image.RasterBits[static_cast<std::ptrdiff_t>(y) * d.Width + x];
        // A transparent pixel keeps what earlier frames drew there, which undoes the substitution
        // made in Show.
        if (pixel == control.TransparentColor) continue;
        read.screen[static_cast<std::size_t>(d.Top + y) * kWidth +
                    static_cast<std::size_t>(d.Left + x)] = pixel;
      }
    }
  }
  close();
  return read;
}

}  // namespace platform
