// SPDX-License-Identifier: GPL-2.0-or-later
//
// The player's settings: one table of them, shared by the settings file
// (`name = value` lines) and the command line (`--name value`). With none
// of them set, the program is the game as it always was.
//
// To add a setting: a member of Settings, and one entry of the table in
// table.cpp. --show-settings, --help, the manual page's SETTINGS and
// OPTIONS and the README's table are made from the table
// (packaging/make_docs.cpp; scripts/update-docs.sh rewrites the README's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

// How the opening runs: in full; fast-forwarded from the first key pressed
// during it (the key is the program's, never the game's); or fast-forwarded
// from the start. Fast-forwarded waits still move the game clock.
enum class Opening { kPlay, kSkipOnKey, kSkip };

// How well a computer player plays, weakest first.
enum class ComputerLevel { kEasy, kGood, kHard, kExpert };
inline constexpr int kMaxComputerPlayers = 4;

// How the picture fills the window: whole-number scales with black borders,
// the largest 4:3 size that fits, or `fit` in full screen and on displays
// where only scale 1 fits, `whole` otherwise.
enum class Scaling { kAuto, kWhole, kFit };

// The key that pauses the window's game until the next key; the program's
// own, never the game's. Keys the game has no use for.
enum class PauseKey { kPause, kScrollLock, kNone };

// The port a host listens on, and a guest connects to, unless told.
inline constexpr std::uint16_t kDefaultPort = 7744;

// The page that a host on this machine serves on the default port.
inline constexpr std::string_view kDefaultPageUrl = "http://localhost:7744/";

struct Settings {
  int scale = 0;  // 0: the largest whole scale that fits the display
  bool fullscreen = false;
  Scaling scaling = Scaling::kAuto;
  Opening opening = Opening::kPlay;
  bool key_repeat = true;
  std::optional<std::uint32_t> seed = 1;  // nothing: a fresh one each launch
  std::string pad_mappings;  // a gamecontrollerdb.txt file for unknown pads; empty: none
  PauseKey pause_key = PauseKey::kPause;
  bool pause_on_focus_loss = false;
  // Playing across machines: the UDP port a host listens on (0: any free
  // one; a guest's comes from the address it is given), and the word a host
  // asks of its guests and a guest gives (empty: none).
  std::uint16_t port = kDefaultPort;
  std::string password;
  // Finding matches: the name a host is listed under (empty: the machine's),
  // whether it answers probes on the local network, and the lobby it keeps
  // an entry in (ADDRESS[:PORT]; empty: none).
  std::string host_name;
  bool findable = true;
  std::string lobby;
  // Computer players: the last `computer_players` worms of the match, at
  // these levels in seat order (the last level for the seats beyond).
  int computer_players = 0;
  std::vector<ComputerLevel> computer_levels{ComputerLevel::kHard};
  // How many matches' recordings a dedicated host keeps.
  int kept_matches = 100;
  // The pages besides a host's own that may join it ("https://worm.example.org").
  std::vector<std::string> page_origins;
  // While only computer players' worms are alive, the round runs faster on
  // the wall clock.
  bool fast_forward = true;
  // Each person's name by its worm at the start of a match against the
  // computer, or on a guest.
  bool show_names = true;
  // The web page's address, that `--share` puts a recording after.
  std::string page_url = std::string(kDefaultPageUrl);
};

inline constexpr int kMaxScale = 16;
inline constexpr int kMostKeptMatches = 100000;
inline constexpr std::size_t kMostPageOrigins = 8;
inline constexpr std::size_t kMaxHostNameBytes = 32;
// As long as the page's address given to `--share` may be: a link starts
// with it, and the recording needs the room.
inline constexpr std::size_t kMaxPageUrlBytes = 1024;
// As long as a password may be, from the settings file, the command line or
// the page's form. It never goes to the host: only answers made from it do.
inline constexpr std::size_t kMaxPasswordBytes = 64;

struct Setting {
  std::string_view name;   // in the file; `--name` on the command line
  std::string_view takes;  // what the values are, for a person
  // One line of plain text of what it does, for --show-settings, --help
  // and the page too.
  std::string_view description;
  // On the command line `--name` alone, and it means "on"; in the file
  // `on` or `off`.
  bool flag;
  // Sets the setting in `into` from `text`; false when `text` is no value
  // of it.
  bool (*parse)(std::string_view text, Settings& into);
  std::string (*format)(const Settings& from);
  // What its value is called in --help and the manual page (`--seed
  // N|random`); a flag has none.
  std::string_view argument = "VALUE";
  // Whatever more the manual page and the README say of it, in sentences,
  // `code` in backquotes.
  std::string_view more = {};
};

// Every setting, in the order --show-settings lists them.
std::span<const Setting> Table();
// The setting of that name, or null.
const Setting* Find(std::string_view name);

// Where a value in force came from.
struct Source {
  enum class Kind { kDefault, kFile, kCommandLine } kind = Kind::kDefault;
  std::string file;
  int line = 0;
};

// One `name = value` of the file or `--name value` of the command line,
// already known to be a value the setting takes.
struct Assignment {
  const Setting* setting = nullptr;
  std::string value;
  Source source;
};

// A refused settings file: what() reads "FILE:LINE: what is wrong" (or
// "FILE: cannot read: ..." when there is no reading it).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of a settings file named `name`. Throws SettingsError at the
// first line that is not blank, a comment or `name = value` of a known
// setting with a value it takes, and at a setting set twice.
std::vector<Assignment> ParseSettingsText(std::string_view text, const std::string& name);
// Reads and parses the file at `path`; a missing file is an error only
// when `must_exist`, and gives no assignments otherwise.
std::vector<Assignment> ReadSettingsFile(const std::string& path, bool must_exist);

// Applies one setting's value; the message for a person when the setting
// does not take it ("it takes on or off"), nothing on success.
std::optional<std::string> Apply(const Setting& setting, std::string_view value, Settings& into);

// The settings in force and where each came from, in table order.
struct InForce {
  Settings values;
  std::vector<Source> sources;
};

// The defaults, then the file's assignments, then the command line's.
InForce Resolve(std::span<const Assignment> file, std::span<const Assignment> command_line);

// Every setting with its value in force, where it came from and what it
// does, as lines a settings file can start from.
std::string Show(const InForce& in_force);

// A value as a settings file line holds it: as it is, or in double quotes
// (with \\, \", \n, \r, \t and \xHH inside) when it has a '#', a
// control byte, a space at either end or a leading quote, so that it reads
// back as the same bytes.
std::string QuoteValue(std::string_view value);

}  // namespace platform::settings
