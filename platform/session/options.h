// SPDX-License-Identifier: GPL-2.0-or-later
//
// The command line:
//   worm [--scale N] [--fullscreen] [--record FILE] [--replay FILE]
//        [--headless] [--screenshot FILE] [--again] [--settings FILE]
//        [--no-settings] [--show-settings] [--list-pads] [--verbose] [--help]
//        [--version]
//        [--host [--page DIR] | --join ADDRESS[:PORT] | --watch ADDRESS[:PORT]]
// and every setting of the settings file as `--name value` (--port N
// and --password WORD among them).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/settings/settings.h"

namespace platform {

// Playing across machines: hosting a match, or following one.
enum class NetRole { kNone, kHost, kJoin, kWatch };

using settings::kDefaultPort;

struct NetOptions {
  NetRole role = NetRole::kNone;
  std::string address;  // the host's, for --join and --watch
  // A guest's, from its ADDRESS[:PORT]; a host's is the `port` setting's,
  // filled in by NetInForce.
  std::uint16_t port = kDefaultPort;
  std::string password;  // the `password` setting's, filled in by NetInForce
  std::string page{};    // a host's page directory (--page); empty: the installed one
  // A host headless with no recording to play, filled in by NetInForce:
  // nobody is at it, and the guests alone answer and play.
  bool dedicated{};
};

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
  NetOptions net;
  std::string settings_file;  // empty: the default one
  // The settings given on the command line, in order; they win over the
  // file's.
  std::vector<settings::Assignment> settings;
};

using settings::kMaxScale;

// The options, or a one-line message saying what is wrong.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

// What the network link starts from: the role and a guest's address from
// the command line, the host's port and everyone's password from the
// settings in force.
NetOptions NetInForce(const Options& options, const settings::Settings& chosen);

extern const char* const kUsage;

}  // namespace platform
