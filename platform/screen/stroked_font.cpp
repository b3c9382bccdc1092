// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/stroked_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/screen/jhf.h"
#include "platform/screen/raster.h"

namespace platform {
namespace {

// Pixels per font unit at size 1; size n draws n times as large. It is the
// largest round scale at which the title card's longer line, "BY KELDRO,
// PRUNDEL, & OSKAV" at size 9 from x = 20, still ends a few pixels short of the
// screen's right edge (its last pixel is at x = 636). The capitals, 21 units
// tall, are then 26 pixels at size 9: the first line, at y = 270, leaves three
// black rows above the second at y = 300.
constexpr double kPixelsPerUnit = 0.135;

constexpr std::uintmax_t kMaxFontBytes = 1 << 20;

constexpr unsigned char kFirstGlyph = 32;
constexpr unsigned char kLastGlyph = 126;

int Round(double v) { return static_cast<int>(std::lround(v)); }

class HersheyFont final : public StrokedFont {
 public:
  explicit HersheyFont(JhfFont font) : font_(std::move(font)) {}

  // The font's y grows upwards from the baseline; the highest vertex of any
  // glyph in `text` is put on row y. Column x is where the first glyph's cell
  // begins, its left side bearing included, as each glyph's advance counts
  // from the start of its cell. Every vertex is rounded to the nearest
  // pixel the same way each time, so a text drawn again in colour 0 is erased.
  void Draw(Framebuffer& fb, int x, int y, std::string_view text, int size,
            int colour) const override {
    if (size < 1) return;
    const std::optional<int> top = Top(text);
    if (!top) return;
    const double scale = size * kPixelsPerUnit;
    int pen = 0;
    for (const char c : text) {
      const JhfGlyph* glyph = GlyphOf(c);
      if (glyph == nullptr) {
        pen += font_[static_cast<unsigned char>(' ')].width;
        continue;
      }
      const auto px = [&](const JhfPoint& v) { return x + Round((pen + v.x) * scale); };
      const auto py = [&](const JhfPoint& v) { return y + Round((*top - v.y) * scale); };
      for (const std::vector<JhfPoint>& verts : glyph->strokes) {
        if (verts.size() == 1) {
          raster::Line(fb, px(verts[0]), py(verts[0]), px(verts[0]), py(verts[0]), colour);
        }
        for (std::size_t i = 1; i < verts.size(); ++i) {
          raster::Line(fb, px(verts[i - 1]), py(verts[i - 1]), px(verts[i]), py(verts[i]), colour);
        }
      }
      pen += glyph->width;
    }
  }

  // True when the file gave the font any strokes at all.
  [[nodiscard]] bool HasStrokes() const {
    for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
      if (!font_[static_cast<std::size_t>(c)].strokes.empty()) return true;
    }
    return false;
  }

 private:
  // Null for a character outside 32..126.
  [[nodiscard]] const JhfGlyph* GlyphOf(char c) const {
    const auto code = static_cast<unsigned char>(c);
    if (code < kFirstGlyph || code > kLastGlyph) return nullptr;
    return &font_[code];
  }

  // The highest font y of the glyphs of `text`; none when it has no strokes.
  [[nodiscard]] std::optional<int> Top(std::string_view text) const {
    std::optional<int> top;
    for (const char c : text) {
      const JhfGlyph* glyph = GlyphOf(c);
      if (glyph == nullptr) continue;
      for (const std::vector<JhfPoint>& verts : glyph->strokes) {
        for (const JhfPoint& v : verts) top = std::max<int>(top.value_or(v.y), v.y);
      }
    }
    return top;
  }

  JhfFont font_;
};

}  // namespace

std::unique_ptr<StrokedFont> LoadStrokedFont(std::span<const std::string> dirs) {
  for (const std::string& dir : dirs) {
    const std::string path = dir.empty() ? "futural.jhf" : dir + "/futural.jhf";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    // Debian's largest Hershey font is 16 KB: anything far beyond is not
    // one, and is not read into memory.
    if (std::filesystem::file_size(path, error) > kMaxFontBytes || error) continue;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::optional<JhfFont> font = ParseJhf(text.str());
    if (!font) continue;
    auto loaded = std::make_unique<HersheyFont>(std::move(*font));
    if (loaded->HasStrokes()) return loaded;
  }
  return nullptr;
}

}  // namespace platform
