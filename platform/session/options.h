// SPDX-License-Identifier: GPL-2.0-or-later
//
// The command line: the options of the table below, and every setting of
// the settings file as `--name value` (settings/table.cpp). `--help`, the
// manual page's OPTIONS and SETTINGS and the README's tables are all made
// from these two tables (packaging/make_docs.cpp), so that what an option
// or a setting does is written once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/net/net_options.h"
#include "platform/settings/settings.h"

namespace platform {

// The part of a replay a movie shows, in game-clock milliseconds.
struct MovieCut {
  std::int64_t from_ms = 0;
  std::optional<std::int64_t> to_ms;  // nothing: to the end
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
  std::string movie;  // an animated GIF of the replay
  MovieCut movie_cut;
  bool movie_cut_given = false;
  std::string share;  // a recording to print the page's link to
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

class Arguments;

// One option of the command line that is no setting. To add one: a member
// of Options for it, and one entry of the table in options.cpp; --help, the
// manual page and the README's table follow (scripts/update-docs.sh
// rewrites the README's).
struct Option {
  std::string_view name;           // "--record"
  char short_name = 0;             // 'h' for -h; 0 for none
  std::string_view argument = {};  // what follows it, "FILE"; empty for nothing
  // What it does, in one line of plain text, for --help too. Then whatever
  // more the manual page and the README say of it, in sentences, `code` in
  // backquotes (bold on the manual page, code in the README).
  std::string_view description;
  std::string_view more = {};
  // Options of one group exclude one another (--host, --join, --watch).
  std::string_view group = {};
  // Reads the option (and its value from `arguments`) into `into`; a
  // message when it cannot.
  std::optional<std::string> (*read)(Arguments& arguments, Options& into) = nullptr;
};

// Every option, in the order --help lists them.
std::span<const Option> OptionTable();

// The text of --help: every option, then every setting as an option.
std::string Usage();

}  // namespace platform
