// The command line:
//   worm [--scale N] [--fullscreen] [--record FILE] [--replay FILE]
//        [--headless] [--screenshot FILE] [--pad-mappings FILE] [--list-pads]
//        [--help] [--version]
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace platform {

struct Options {
  int scale = 0;  // 0: the largest whole scale that fits the display
  bool fullscreen = false;
  bool headless = false;
  bool help = false;
  bool version = false;
  bool list_pads = false;
  std::string record;
  std::string replay;
  std::string screenshot;
  std::string pad_mappings;  // SDL gamecontrollerdb.txt lines for unknown pads
};

inline constexpr int kMaxScale = 16;

// The options, or a one-line message saying what is wrong.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace platform
