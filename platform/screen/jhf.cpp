// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/jhf.h"

#include <charconv>
#include <string>

#include "platform/text/lines.h"

namespace platform {
namespace {

// The roman Hershey fonts stand on row 9 of their coordinates, which grow
// downwards; the glyphs are kept with y growing upwards from the baseline.
constexpr int kBaseline = 9;
constexpr char kOrigin = 'R';
constexpr unsigned kFirstCode = 32;

// A coordinate letter: printable, so that a damaged file is caught.
bool Coordinate(char c) { return c >= ' ' && c <= '~'; }

std::optional<int> Number(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  int value = 0;
  const char* end = field.data() + field.size();
  if (field.empty() || std::from_chars(field.data(), end, value).ptr != end) return std::nullopt;
  return value;
}

// The next line of `text` without its line end, '\r\n' or '\n'; consumed
// from `text`.
std::string_view TakeLine(std::string_view& text) {
  std::string_view line = text::TakeLine(text);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<JhfFont> ParseJhf(std::string_view text) {
  JhfFont font{};
  unsigned code = kFirstCode;
  while (!text.empty()) {
    std::string_view line = TakeLine(text);
    if (line.empty()) continue;
    if (line.size() < 8 || !Number(line.substr(0, 5))) return std::nullopt;
    const std::optional<int> pairs = Number(line.substr(5, 3));
    if (!pairs || *pairs < 1) return std::nullopt;
    // The pairs, joined across the lines a long glyph goes on over.
    const std::size_t wanted = 2 * static_cast<std::size_t>(*pairs);
    std::string data(line.substr(8));
    while (data.size() < wanted && !text.empty()) data += TakeLine(text);
    if (data.size() != wanted) return std::nullopt;
    if (code > 255) return std::nullopt;

    JhfGlyph& glyph = font[code++];
    const int left = data[0] - kOrigin;
    const int right = data[1] - kOrigin;
    if (!Coordinate(data[0]) || !Coordinate(data[1]) || right < left) return std::nullopt;
    glyph.width = right - left;
    std::vector<JhfPoint> stroke;
    for (std::size_t i = 2; i < wanted; i += 2) {
      if (!Coordinate(data[i]) || !Coordinate(data[i + 1])) return std::nullopt;
      if (data[i] == ' ' && data[i + 1] == kOrigin) {
        if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
        stroke.clear();
        continue;
      }
      stroke.push_back({data[i] - kOrigin - left, kBaseline - (data[i + 1] - kOrigin)});
    }
    if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
  }
  if (code == kFirstCode) return std::nullopt;
  return font;
}

}  // namespace platform
