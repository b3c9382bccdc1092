// SPDX-License-Identifier: GPL-2.0-or-later
//
// Driving the game window from a test: running X tools, finding the window of
// a process, typing keys into it through XTEST and reading back what it shows.
// The window tests need the X server that scripts/with-xvfb.sh started and
// skip otherwise.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/keys/recording.h"
#include "platform/screen/framebuffer.h"
#include "tests/child_process.h"

namespace platform {

// How long a window may take to show what a test waits for. Only a program
// that hangs ever reaches it.
inline constexpr std::chrono::steady_clock::duration kPatience = std::chrono::seconds(30);
inline constexpr const char* kTitle = "KROVA WORM VELDRIX";

// ---------------------------------------------------------------------------
// Programs run by the tests.

inline std::optional<unsigned long> ParseNumber(const std::string& text) {
  std::istringstream in(text);
  unsigned long n = 0;
  if (in >> n) return n;
  return std::nullopt;
}

// An X tool that must succeed; its output.
inline std::string Tool(const std::vector<std::string>& argv) {
  const Ran ran = RunToEnd(argv);
  std::string command;
  for (const auto& arg : argv) command += arg + " ";
  EXPECT_EQ(ran.status, 0) << command << "\n" << ran.output;
  return ran.output;
}

// ---------------------------------------------------------------------------
// The X server: windows, keys, screenshots.

inline bool OnTestDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* ours = std::getenv("WORM_XVFB_DISPLAY");
  return display != nullptr && *display != '\0' && ours != nullptr &&
         std::string_view(display) == ours;
}

#define SKIP_UNLESS_ON_TEST_DISPLAY()                                                   \
  do {                                                                                  \
    if (!OnTestDisplay()) GTEST_SKIP() << "needs the X server of scripts/with-xvfb.sh"; \
  } while (0)

struct Size {
  int width = 0, height = 0;
};

inline Size DisplaySize() {
  std::istringstream in(Tool({"xdotool", "getdisplaygeometry"}));
  Size size;
  in >> size.width >> size.height;
  return size;
}

inline Size WindowSize(unsigned long window) {
  std::istringstream in(Tool({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}));
  Size size;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WIDTH=", 0) == 0) size.width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) size.height = std::stoi(line.substr(7));
  }
  return size;
}

// Looks again and again until `check` has no complaint, or patience runs
// out; the last complaint then, empty on success.
inline std::string Eventually(const std::function<std::string()>& check,
                              std::chrono::steady_clock::duration patience = kPatience) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::string complaint = check();
    if (complaint.empty() || std::chrono::steady_clock::now() >= deadline) return complaint;
    std::this_thread::sleep_for(20ms);
  }
}

// The game window of process `pid` once it is on the screen and has the
// keyboard (keys typed before that are lost); 0 if it never gets there.
// `pump` keeps a window of this very process answering meanwhile.
inline unsigned long FindWindow(pid_t pid, const std::function<void()>& pump = {}) {
  unsigned long found = 0;
  const std::string complaint = Eventually([&]() -> std::string {
    if (pump) pump();
    const Ran ran =
        RunToEnd({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
    std::istringstream ids(ran.output);
    for (unsigned long id = 0; ids >> id;) {
      const Ran owner = RunToEnd({"xdotool", "getwindowpid", std::to_string(id)});
      if (owner.status == 0 && ParseNumber(owner.output) == static_cast<unsigned long>(pid)) {
        found = id;
      }
    }
    if (found == 0) return "no window of process " + std::to_string(pid);
    const Ran focus = RunToEnd({"xdotool", "getwindowfocus"});
    if (focus.status != 0 || ParseNumber(focus.output) != found) {
      // Under a bare X server SDL takes the focus itself, a moment later.
      RunToEnd({"xdotool", "windowfocus", std::to_string(found)});
      return "the window has not got the keyboard";
    }
    return "";
  });
  EXPECT_EQ(complaint, "");
  return complaint.empty() ? found : 0;
}

// Types keys given by their X names (as xdotool spells them) into the window
// that has the focus.
inline void TypeKeys(const std::vector<std::string>& names) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "15"};
  argv.insert(argv.end(), names.begin(), names.end());
  Tool(argv);
}

// The X name of the key that types `code`.
inline std::string KeyName(std::uint8_t code) {
  switch (code) {
    case 13:
      return "Return";
    case 8:
      return "BackSpace";
    case 9:
      return "Tab";
    case 27:
      return "Escape";
    case 32:
      return "space";
    default:
      break;
  }
  if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
      (code >= 'A' && code <= 'Z')) {
    return std::string(1, static_cast<char>(code));
  }
  ADD_FAILURE() << "no key name for code " << int{code};
  return "space";
}

inline std::vector<std::string> KeyNames(const std::vector<RecordedKey>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(KeyName(key.code));
  return names;
}

// Asks the window to close as a window manager does when its close button is
// clicked. In tests/x11_harness.cpp, where Xlib's macros harm nothing.
void RequestClose(unsigned long window);
// Destroys the window as any other program could.
void DestroyWindow(unsigned long window);
// A connection to the X server of DISPLAY, open for as long as the result
// lives; null when there is none.
std::shared_ptr<void> HoldConnection();

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  [[nodiscard]] Rgb At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Reads an xwd dump of a true-colour window (ZPixmap, 24 or 32 bits a
// pixel); the reason it cannot, otherwise.
inline std::variant<Image, std::string> ParseXwd(const std::string& data) {
  auto card32 = [&](std::size_t at) {  // the header is always big-endian
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data[at + i]);
    return v;
  };
  if (data.size() < 100) return "xwd dump too short: " + std::to_string(data.size()) + " bytes";
  enum : std::size_t {
    kHeaderSize = 0,
    kVersion = 1,
    kFormat = 2,
    kPixmapWidth = 4,
    kPixmapHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColours = 19,
  };
  auto field = [&](std::size_t i) { return card32(i * 4); };
  if (field(kVersion) != 7 || field(kFormat) != 2) return std::string("not an xwd ZPixmap dump");
  const std::uint32_t bits = field(kBitsPerPixel);
  if (bits != 24 && bits != 32) return "xwd dump of " + std::to_string(bits) + " bits a pixel";
  Image image;
  image.width = static_cast<int>(field(kPixmapWidth));
  image.height = static_cast<int>(field(kPixmapHeight));
  const std::size_t line = field(kBytesPerLine);
  const std::size_t start = field(kHeaderSize) + std::size_t{field(kColours)} * 12;
  const std::size_t bytes = bits / 8;
  if (line < bytes * static_cast<std::size_t>(image.width) ||
      data.size() < start + line * static_cast<std::size_t>(image.height)) {
    return std::string("xwd dump cut short");
  }
  const bool msb_first = field(kByteOrder) != 0;
  auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return std::uint8_t{0};
    const int shift = __builtin_ctz(mask);
    const std::uint32_t top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
  };
  const std::uint32_t red = field(kRedMask), green = field(kGreenMask), blue = field(kBlueMask);
  image.pixels.reserve(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::size_t at =
          start + static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x) * bytes;
      std::uint32_t pixel = 0;
      for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[at + (msb_first ? i : bytes - 1 - i)]);
        pixel = (pixel << 8) | byte;
      }
      image.pixels.push_back({channel(pixel, red), channel(pixel, green), channel(pixel, blue)});
    }
  }
  return image;
}

inline std::variant<Image, std::string> Screenshot(unsigned long window) {
  const Ran ran = RunToEnd({"xwd", "-silent", "-id", std::to_string(window)});
  if (ran.status != 0) return "xwd failed: " + ran.output;
  return ParseXwd(ran.output);
}

// The game's screen as a window shows it: palette indices, row after row.
using Picture = std::vector<std::uint8_t>;

inline std::string Where(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Reads the screen back out of a screenshot of the window. The picture must
// sit at the largest whole scale that fits, centred, each screen pixel a
// square of one palette colour, and all around it black.
inline std::variant<Picture, std::string> ReadPicture(const Image& image) {
  const int scale = std::min(image.width / kWidth, image.height / kHeight);
  if (scale < 1) {
    return "window of " + std::to_string(image.width) + "x" + std::to_string(image.height);
  }
  const int left = (image.width - kWidth * scale) / 2;
  const int top = (image.height - kHeight * scale) / 2;
  auto index = [](Rgb c) -> std::optional<std::uint8_t> {
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      if (kPalette[i].r == c.r && kPalette[i].g == c.g && kPalette[i].b == c.b) {
        return static_cast<std::uint8_t>(i);
      }
    }
    return std::nullopt;
  };
  Picture picture(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto colour = index(image.At(x, y));
      if (!colour) return "a colour outside the palette at " + Where(x, y);
      const int sx = x - left;
      const int sy = y - top;
      const bool border = sx < 0 || sy < 0 || sx >= kWidth * scale || sy >= kHeight * scale;
      if (border) {
        if (*colour != 0) return "the border is not black at " + Where(x, y);
        continue;
      }
      auto& pixel = picture[static_cast<std::size_t>(sy / scale) * kWidth +
                            static_cast<std::size_t>(sx / scale)];
      if (sx % scale == 0 && sy % scale == 0) {
        pixel = *colour;
      } else if (pixel != *colour) {
        return "screen pixel " + Where(sx / scale, sy / scale) + " is not one square of colour";
      }
    }
  }
  return picture;
}

// Saves a picture as a PPM file for a person to look at.
inline std::string SavePicture(const Picture& picture, const std::string& name) {
  const std::string path = TempPath(name + ".ppm");
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (const std::uint8_t i : picture) {
    const Rgb c = kPalette[i & 15];
    out << static_cast<char>(c.r) << static_cast<char>(c.g) << static_cast<char>(c.b);
  }
  return path;
}

// The screen as the window shows it, or why it cannot be read.
inline std::variant<Picture, std::string> WindowPicture(unsigned long window) {
  auto shot = Screenshot(window);
  if (auto* error = std::get_if<std::string>(&shot)) return *error;
  return ReadPicture(std::get<Image>(shot));
}

// Empty when `got` is `want`; how they differ otherwise.
inline std::string Difference(const Picture& got, std::span<const std::uint8_t> want) {
  if (got.size() != want.size()) return "nothing to compare with";
  std::size_t differ = 0;
  std::size_t first = 0;
  for (std::size_t i = got.size(); i-- > 0;) {
    if (got[i] == want[i]) continue;
    ++differ;
    first = i;
  }
  if (differ == 0) return "";
  return std::to_string(differ) + " pixels differ, the first at " +
         Where(static_cast<int>(first % kWidth), static_cast<int>(first / kWidth)) + ": " +
         std::to_string(got[first]) + " instead of " + std::to_string(want[first]);
}

// Whether the window comes to show exactly the picture that `want` gives
// (asked anew each time), within `patience`; `pump` keeps a window of this
// very process answering meanwhile. A failure of the test otherwise, with the
// last picture seen and the one wanted saved for a person to compare.
inline bool ComesToShow(unsigned long window, const std::function<Picture()>& want,
                        std::chrono::steady_clock::duration patience,
                        const std::function<void()>& pump = {}) {
  std::optional<Picture> seen;
  Picture wanted;
  const std::string complaint = Eventually(
      [&]() -> std::string {
        if (pump) pump();
        auto read = WindowPicture(window);
        if (auto* error = std::get_if<std::string>(&read)) return *error;
        seen = std::move(std::get<Picture>(read));
        wanted = want();
        return Difference(*seen, wanted);
      },
      patience);
  if (complaint.empty()) return true;
  std::string saved;
  if (seen && seen->size() == wanted.size()) {
    saved = "; the window showed " + SavePicture(*seen, "window") + ", wanted " +
            SavePicture(wanted, "wanted");
  }
  ADD_FAILURE() << complaint << saved;
  return false;
}

inline bool ComesToShow(unsigned long window, std::span<const std::uint8_t> want,
                        std::chrono::steady_clock::duration patience,
                        const std::function<void()>& pump = {}) {
  const Picture fixed(want.begin(), want.end());
  return ComesToShow(
      window, [&] { return fixed; }, patience, pump);
}

}  // namespace platform
