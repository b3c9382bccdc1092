// The command line:
//   worm [--scale N] [--fullscreen] [--record FILE] [--replay FILE]
//        [--headless] [--screenshot FILE] [--again] [--settings FILE]
//        [--no-settings] [--show-settings] [--list-pads] [--verbose] [--help]
//        [--version]
// and every setting of the settings file as `--name value`.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/settings/settings.h"

namespace platform {

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool again = false;          // play the last setup answers again
  bool no_settings = false;    // read no settings file
  bool show_settings = false;  // list the settings in force and end
  bool list_pads = false;      // list the gamepads SDL sees and end
  bool verbose = false;        // say more when graphics cannot start
  std::string record;
  std::string replay;
  std::string screenshot;
  std::string settings_file;  // empty: the default one
  // The settings given on the command line, in order; they win over the
  // file's.
  std::vector<settings::Assignment> settings;
};

using settings::kMaxScale;

// The options, or a one-line message saying what is wrong.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace platform
