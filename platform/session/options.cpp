// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/text/numbers.h"

namespace platform {
namespace {

// Turns the command line into an Options value or one error message, and prints the help from the
// same table that drives the parsing. ParseOptions steps an Arguments cursor along the list, looks
// each name up in kOptions and then among the settings, and calls a reader that takes its value
// from the cursor and writes into Options. The first error stops the walk; CheckTogether runs
// after it, when the order of the options no longer matters. NetInForce is a later step that joins
// the parsed network options with the chosen settings.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  const auto port = text::Whole<std::uint16_t>(text);
  // Zero fits the type but is no usable port, so it gives the same empty result as text that is no
  // number.
  if (!port || *port == 0) return std::nullopt;
  return port;
}

// "ADDRESS" or "ADDRESS:PORT" into `net`; a message when it is neither.
std::optional<std::string> ParseEndpoint(const std::string& option,
                                         const std::optional<std::string>& text, NetOptions& net) {
  // A missing value and an empty one, as in `--join=`, get the same message.
  if (!text || text->empty()) return "option '" + option + "' needs the host's address";
  std::string address = *text;
  // The split is at the last colon, so `a:1:2` gives port 2 and address `a:1`, which the check for
  // a remaining colon then refuses.
  if (const auto colon = address.rfind(':'); colon != std::string::npos) {
    const auto port = ParsePort(std::string_view(address).substr(colon + 1));
    if (!port) return "option '" + option + "' needs ADDRESS or ADDRESS:PORT, port 1 to 65535";
    // The port is stored before the address has been checked. A refusal further down leaves it
    // changed, which does no harm in ParseOptions because an error discards the whole Options
    // value.
    net.port = *port;
    address.resize(colon);
  }
  // Catches `:7744`, where cutting off the port leaves nothing, as well as an address with more
  // than one colon.
  if (address.empty() || address.find(':') != std::string::npos) {
    return "option '" + option + "' needs ADDRESS or ADDRESS:PORT, port 1 to 65535";
  }
  // NAME@LOBBY is a host reached through its lobby, at the lobby's port
  // unless told.
  if (address.find('@') != std::string::npos && text->rfind(':') == std::string::npos) {
    // The test above looks for the colon in the original text, because the address has already
    // lost its port by now. `NAME@LOBBY:9000` therefore keeps 9000 and `NAME@LOBBY` gets this one.
    net.port = 7743;
  }
  net.address = address;
  return std::nullopt;
}

using Error = std::optional<std::string>;

}  // namespace

// The arguments as ParseOptions walks them: the option at hand, with its
// short form spelt out, its value after `=` when it had one, and the
// arguments after it, where a value may come from.
class Arguments {
 public:
  // Keeps a reference to the list, not a copy, so the list must outlive this object and stay
  // unchanged while it is walked.
  explicit Arguments(const std::vector<std::string>& args) : args_(args) {}

  // On to the next argument; false when there is none.
  bool Next() {
    // The index starts at the largest std::size_t, so the first increment wraps round to 0, which
    // unsigned arithmetic defines.
    if (++at_ >= args_.size()) return false;
    name_ = args_[at_];
    // Without this reset, the value of an earlier `--name=value` would be handed to the next
    // option.
    inline_value_.reset();
    for (const Option& option : OptionTable()) {
      // The whole argument has to match: `-h` becomes `--help`, while `-hV` stays as it is and
      // ends up as an unknown option.
      if (option.short_name != 0 && name_ == std::string{'-', option.short_name}) {
        name_ = option.name;
      }
    }
    if (name_.starts_with("--")) {
      // Splits at the first `=`, so `--record=a=b` has the value `a=b`. `--record=` has an empty
      // value, which is not the same as none: the reader sees it and does not go on to take the
      // next argument.
      if (const auto eq = name_.find('='); eq != std::string::npos) {
        inline_value_ = name_.substr(eq + 1);
        name_.resize(eq);
      }
    }
    return true;
  }

  // The option's name ("--help" for -h), and as it was given.
  [[nodiscard]] const std::string& name() const { return name_; }
  // Reads the list at the current position, so once a value has been taken from the next argument
  // this gives that value. Call it before OptionalValue or Value; ParseOptions uses it for unknown
  // names, where neither has run.
  [[nodiscard]] const std::string& given() const { return args_[at_]; }
  [[nodiscard]] bool HasInlineValue() const { return inline_value_.has_value(); }

  // A value that may be left out: what followed `=`, else the next
  // argument when it is no option (taken).
  std::optional<std::string> OptionalValue() {
    if (inline_value_) return inline_value_;
    // In `--find --quick` the second argument begins with a dash, so it is left for Next to read
    // as an option of its own.
    if (at_ + 1 < args_.size() && !args_[at_ + 1].starts_with("-")) return args_[++at_];
    return std::nullopt;
  }

  // Its value: what followed `=`, else the next argument (taken).
  std::optional<std::string> Value() {
    if (inline_value_) return inline_value_;
    // Unlike OptionalValue, this takes an argument that begins with a dash too, which is what lets
    // `--movie-cut -60` work. Moving the position on keeps Next from reading the value again as an
    // option.
    if (at_ + 1 < args_.size()) return args_[++at_];
    return std::nullopt;
  }

  [[nodiscard]] std::string Quoted() const { return "option '" + name_ + "'"; }

 private:
  const std::vector<std::string>& args_;
  // One before the first argument, modulo the size of the type; Next must be called before name or
  // given.
  std::size_t at_ = static_cast<std::size_t>(-1);
  std::string name_;
  std::optional<std::string> inline_value_;
};

namespace {

// The readers of the options' kinds.

template <bool Options::*Member>
Error Flag(Arguments& arguments, Options& into) {
  // The value is refused, not ignored, so that `--headless=no` cannot switch the option on.
  if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
  // The flag itself records that the option was seen, so this relies on the member starting out
  // false.
  if (into.*Member) return arguments.Quoted() + " given twice";
  into.*Member = true;
  return std::nullopt;
}

// An empty member means the option was not given, both in the repeat check here and in
// CheckTogether. That is why an empty file name has to be refused before it is stored.
template <std::string Options::*Member>
Error File(Arguments& arguments, Options& into) {
  const auto file = arguments.Value();
  if (!file || file->empty()) return arguments.Quoted() + " needs a file name";
  if (!(into.*Member).empty()) return arguments.Quoted() + " given twice";
  into.*Member = *file;
  return std::nullopt;
}

// A setting of the settings file, `--name value` (`--name` alone for an
// on/off one that is a flag), or `forced` for an option that stands for a
// setting's value.
Error ReadSetting(const settings::Setting& entry, Arguments& arguments, Options& into,
                  std::optional<std::string> forced = std::nullopt) {
  for (const auto& earlier : into.settings) {
    // Settings are compared by address, so the entry must come from the shared settings table. It
    // also catches two spellings of one setting: `--computer 1 --computer-players 2` is refused as
    // given twice.
    if (earlier.setting == &entry) return arguments.Quoted() + " given twice";
  }
  std::optional<std::string> given = std::move(forced);
  // An on/off setting does not look at the next argument, so in `--name off` the word `off` is
  // left for Next and refused as an unknown option. A forced value skips this branch, and its
  // caller must refuse an inline value itself.
  if (!given && entry.flag) {
    if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
    given = "on";
  }
  if (!given) given = arguments.Value();
  if (!given || given->empty()) {
    return arguments.Quoted() + " needs a value: it takes " + std::string(entry.takes);
  }
  // The value is applied to a throwaway Settings merely to find out whether it is acceptable. What
  // is kept is the text with its source, to be applied to the real settings elsewhere.
  settings::Settings scratch;
  if (const auto error = settings::Apply(entry, *given, scratch)) {
    return arguments.Quoted() + ": bad value '" + *given + "': " + *error;
  }
  // The address of the table entry is stored, so the entry has to live as long as the Options
  // value.
  into.settings.push_back({&entry, *given, {settings::Source::Kind::kCommandLine, "", 0}});
  return std::nullopt;
}

// Seconds of game clock, to the millisecond: "12", "12.5", "0.125".
std::optional<std::int64_t> Milliseconds(std::string_view text) {
  // "12.5" splits into "12" and "5" and comes out as 12000 + 500 = 12500.
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view part = point == std::string_view::npos ? "" : text.substr(point + 1);
  // Refuses "12." with nothing after the point, and "0.1255" because it is finer than a
  // millisecond.
  if (point != std::string_view::npos && (part.empty() || part.size() > 3)) return std::nullopt;
  const auto seconds = text::Whole<std::int64_t>(whole);
  // A year of game clock is longer than any match.
  if (!seconds || *seconds > 366LL * 24 * 3600) return std::nullopt;
  // Cannot overflow: the bound above allows at most 31,622,400 seconds, about 3.2e10 milliseconds.
  std::int64_t ms = *seconds * 1000;
  if (!part.empty()) {
    const auto fraction = text::Whole<std::int64_t>(part);
    if (!fraction) return std::nullopt;
    std::int64_t scaled = *fraction;
    // Scales by the number of digits written, not by the number's value, so leading zeros count:
    // "5" becomes 500, "05" becomes 50 and "005" stays 5.
    for (std::size_t i = part.size(); i < 3; ++i) scaled *= 10;
    ms += scaled;
  }
  return ms;
}

// --movie-cut FROM-TO: seconds of game clock, either side left out for the
// start or the end of the replay.
Error MovieCutOption(Arguments& arguments, Options& into) {
  const auto given = arguments.Value();
  const std::string wrong =
      arguments.Quoted() + " needs FROM-TO in seconds of game clock (12-40.5, 30-, -60)";
  if (!given) return wrong;
  if (into.movie_cut_given) return arguments.Quoted() + " given twice";
  // The first dash is the separator, and its place tells which sides are there: at 0 there is no
  // start, at the last character no end. So "12-40.5" gives 12000 and 40500, and "-60" gives just
  // an end of 60000.
  const auto dash = given->find('-');
  // A lone "-" names neither side and is refused, so a cut that is accepted has at least one bound
  // written out.
  if (dash == std::string::npos || given->size() == 1) return wrong;
  const std::string_view text(*given);
  // Built apart and copied into the options at the end, so a refused value leaves them as they
  // were.
  MovieCut cut;
  if (dash > 0) {
    const auto from = Milliseconds(text.substr(0, dash));
    if (!from) return wrong;
    cut.from_ms = *from;
  }
  if (dash + 1 < text.size()) {
    cut.to_ms = Milliseconds(text.substr(dash + 1));
    if (!cut.to_ms) return wrong;
    // Equal ends are refused as well, so a cut with both sides has a length above zero.
    if (*cut.to_ms <= cut.from_ms) return arguments.Quoted() + ": the cut ends before it starts";
  }
  into.movie_cut = cut;
  // A separate flag is needed because "0-" is a valid cut that may look no different from one that
  // was not given. The repeat check above and CheckTogether both read it.
  into.movie_cut_given = true;
  return std::nullopt;
}

Error SkipOpening(Arguments& arguments, Options& into) {
  // ReadSetting does not look at an inline value when one is forced on it, so `--skip-opening=no`
  // has to be caught here.
  if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
  // The lookup is dereferenced unchecked, so the settings table must keep an entry named
  // "opening". Going through ReadSetting makes `--skip-opening` and `--opening` count as the same
  // setting given twice.
  return ReadSetting(*settings::Find("opening"), arguments, into, "skip");
}

// --computer N: the computer-players setting.
Error Computer(Arguments& arguments, Options& into) {
  // Needs the settings table to keep this name, as the result of the lookup is not checked. Error
  // messages still say `--computer`, since they quote the name that was typed.
  return ReadSetting(*settings::Find("computer-players"), arguments, into);
}

// One reader for three options, told apart at compile time. A host takes no address, and its port
// is filled in by NetInForce from the settings; the other two roles must have an endpoint, and its
// port stays as ParseEndpoint left it.
template <NetRole Role>
Error Network(Arguments& arguments, Options& into) {
  into.net.role = Role;
  if constexpr (Role == NetRole::kHost) {
    if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
    return std::nullopt;
  } else {
    return ParseEndpoint(arguments.name(), arguments.Value(), into.net);
  }
}

// --find, and the lobby's address when one follows.
Error Find(Arguments& arguments, Options& into) {
  into.net.role = NetRole::kFind;
  // With no lobby the address stays empty, and both CheckTogether and NetInForce take an empty
  // address with this role to mean a search of the local network. `--find=` is different: its
  // empty value reaches ParseEndpoint and is refused.
  const auto lobby = arguments.OptionalValue();
  if (!lobby) return std::nullopt;
  // Must come before ParseEndpoint, which overwrites it when the address carries a port of its
  // own.
  into.net.port = 7743;  // a lobby's, unless told
  return ParseEndpoint(arguments.name(), lobby, into.net);
}

// The port is left alone here because `--port` may still follow on the command line; NetInForce
// settles it.
Error LobbyServer(Arguments& arguments, Options& into) {
  into.net.role = NetRole::kLobby;
  if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
  return std::nullopt;
}

// Flag cannot serve here: its template argument is a pointer to a member of Options itself, and
// this flag lies one level down, in net. Giving the option twice is accepted and changes nothing.
Error Quick(Arguments& arguments, Options& into) {
  if (arguments.HasInlineValue()) return arguments.Quoted() + " takes no value";
  into.net.quick = true;
  return std::nullopt;
}

// Follows the same rules as File, written out because the target lies inside net, where a pointer
// to a member of Options cannot reach.
Error Page(Arguments& arguments, Options& into) {
  const auto dir = arguments.Value();
  if (!dir || dir->empty()) return arguments.Quoted() + " needs a folder";
  if (!into.net.page.empty()) return arguments.Quoted() + " given twice";
  into.net.page = *dir;
  return std::nullopt;
}

// The single list behind parsing, short forms, help and the group messages, so a new option needs
// an entry here and a reader. Its order is the order shown in the help and in GroupNames. Options
// that share a `group` exclude one another; one without a group is free of that check.
// ParseOptions calls `read` without testing it, so no entry may leave it out. Names must be
// unique, as FindOption stops at the first match.
const Option kOptions[] = {
    {.name = "--again",
     .description = "play the setup answers of the last match again",
     .more =
         "Those of the last match started at this machine's keyboard (worm count, mode, winning "
         "score, names and keys) play at once, the opening is skipped, and the keyboard takes over "
         "at the first \"press any key to continue\". The computer plays the worms it played "
         "then, at the same levels, unless `--computer` or `--computer-level` says otherwise. "
         "With nothing kept it says so and ends with "
         "status 2; `--record` or `--screenshot` naming the kept file is refused.",
     .read = Flag<&Options::again>},
    {.name = "--record",
     .argument = "FILE",
     .description = "write every key taken, with its game-clock stamp, to FILE as it is taken",
     .more = "Whatever ends the program, the file holds everything up to then. A key that cannot "
             "be written (a full disk, a closed pipe) ends the program at once with a line naming "
             "the file and the reason, status 3; in a window, the window closes.",
     .read = File<&Options::record>},
    {.name = "--replay",
     .argument = "FILE",
     .description =
         "play the keys of a recording; in a window the keyboard takes over when they run out",
     .read = File<&Options::replay>},
    {.name = "--headless",
     .description =
         "no window and no waiting (needs --replay or --again, or --join, --watch or --host)",
     .more = "The keys play in milliseconds and the program ends at the first key read after they "
             "run out. With `--join` or `--watch` it waits only for the host and ends with its "
             "match; with `--host` the replay plays in real time. `--host` with no recording is a "
             "dedicated host: nobody is at it, the match runs in real time, the guests alone "
             "answer the setup and play, and SIGTERM or SIGINT ends the match with goodbyes to "
             "the guests and the recording whole (status 0).",
     .read = Flag<&Options::headless>},
    {.name = "--screenshot",
     .argument = "FILE",
     .description = "write the screen as a 640 x 480 PNG when the program ends",
     .more = "Also when the display went away, and when SIGINT or SIGTERM (Ctrl+C, `kill`) "
             "ends a window game or a host. A FILE that is a folder, or beside which nothing can "
             "be written, is refused before anything is drawn; names up to the longest a file "
             "may have work. It is written beside FILE first and takes FILE's "
             "place only once complete: a run that fails leaves an older FILE as it was.",
     .read = File<&Options::screenshot>},
    {.name = "--movie",
     .argument = "FILE",
     .description = "with --replay, write the replay as an animated GIF to FILE",
     .more = "Headless or in a window, a frame at each of the game's waits where the screen "
             "changed (the rectangle that changed, 16 colours), each lasting what it lasts by "
             "the game clock, none shorter than 20 ms (what viewers show shorter they show for "
             "100 ms), so that it plays at the game's speed. It ends where the replay runs out "
             "(headless, where the program ends: its last frame is `--screenshot`'s picture). "
             "Written beside FILE and put in its place once complete; one that cannot be "
             "written ends the program with status 3.",
     .read = File<&Options::movie>},
    {.name = "--movie-cut",
     .argument = "FROM-TO",
     .description = "film only the replay's game clock from FROM to TO seconds (12-40.5, 30-, -60)",
     .more = "A side left out is the replay's start or its end. The movie starts with the "
             "screen as it stands at FROM.",
     .read = MovieCutOption},
    {.name = "--share",
     .argument = "FILE",
     .description = "print a link to the web page that replays the recording FILE, and end",
     .more = "The recording goes into the link itself, after `#keys=` (deflated, base64url), "
             "on the address of the `page-url` setting; the link names nothing on any server "
             "and the page needs nothing but it.",
     .read = File<&Options::share>},
    {.name = "--host",
     .description =
         "host the match for others to join or watch, on UDP port 7744 (the port setting)",
     .more = "The host's terminal gets a line for each guest that joins or leaves. When it "
             "serves the web page (`--page`) it does so on TCP with the same port number as "
             "well, takes guests over WebSocket there, and its first line gives the page's link.",
     .group = "network",
     .read = Network<NetRole::kHost>},
    {.name = "--page",
     .argument = "DIR",
     .description = "with --host, serve the web page in DIR over HTTP on the host's port number",
     .more = "Only the page's own files, read-only, to GET and HEAD. Without it, a host serves "
             "the page installed with the program (with the web build) when there is one.",
     .read = Page},
    {.name = "--join",
     .argument = "ADDRESS[:PORT]",
     .description = "play in the match of the host at ADDRESS (a name or an IPv4 address; port "
                    "7744 unless told)",
     .more = "Its match is shown live, and the keys typed here go to it one network trip later "
             "than the host's own. `NAME@LOBBY[:PORT]` reaches the host listed as NAME in the "
             "lobby at LOBBY (port 7743 unless told) through the lobby's relay, for a host "
             "nobody can reach straight; the host's first lines say its NAME@LOBBY.",
     .group = "network",
     .read = Network<NetRole::kJoin>},
    {.name = "--watch",
     .argument = "ADDRESS[:PORT]",
     .description = "watch the match of the host at ADDRESS, sending nothing",
     .more = "`NAME@LOBBY[:PORT]` as with `--join`.",
     .group = "network",
     .read = Network<NetRole::kWatch>},
    {.name = "--find",
     .argument = "[ADDRESS[:PORT]]",
     .description = "list the matches on the local network, or in the lobby at ADDRESS (port "
                    "7743 unless told), and offer to join or watch one",
     .more = "On the local network it asks every host on the `port` setting's port, as a probe "
             "to each network's broadcast address, and lists those that answer within a second: "
             "each with its host's name, its players and seats, its mode and winning score, "
             "whether it wants a password, its watchers and its version. With a terminal it then "
             "asks which to join or watch; without one it ends there with status 0.",
     .group = "network",
     .read = Find},
    {.name = "--quick",
     .description = "with --find, join at once the open match with the most players",
     .more = "Of the matches still in their setup with a seat free and no password; when there "
             "is none it says so and ends with status 5.",
     .read = Quick},
    {.name = "--lobby-server",
     .description = "run a lobby on port 7743 (the --port option): a list of matches that hosts "
                    "keep their entries in, and the web page for players",
     .more = "Hosts list themselves with the `lobby` setting over UDP; players go to "
             "`http://ADDRESS:PORT/`, which lists the matches with Join and Watch, and "
             "`/matches` gives the list as JSON. SIGTERM or SIGINT ends it (status 0).",
     .group = "network",
     .read = LobbyServer},
    {.name = "--settings",
     .argument = "FILE",
     .description = "read the settings from FILE instead of ~/.config/worm/worm.conf",
     .read = File<&Options::settings_file>},
    {.name = "--no-settings",
     .description = "read no settings file",
     .read = Flag<&Options::no_settings>},
    {.name = "--show-settings",
     .description = "list the settings in force, in the settings file's form, and end",
     .more = "Each comes with its value, where it came from and what it does, so that the list can "
             "start a settings file.",
     .read = Flag<&Options::show_settings>},
    {.name = "--list-pads",
     .description = "list the gamepads SDL sees and end",
     .more = "Each with the number it would get, its name, its GUID and whether it is mapped (a "
             "pad SDL has no mapping for is not read); the status is 0. Needs no window.",
     .read = Flag<&Options::list_pads>},
    {.name = "--verbose",
     .description = "say more when graphics cannot start",
     .more = "It adds what was found (no DISPLAY or WAYLAND_DISPLAY set, say) and what the "
             "video driver said.",
     .read = Flag<&Options::verbose>},
    {.name = "--skip-opening", .description = "the same as --opening skip", .read = SkipOpening},
    {.name = "--computer",
     .argument = "N",
     .description = "the same as --computer-players N: the computer plays the last N worms",
     .read = Computer},
    {.name = "--help",
     .short_name = 'h',
     .description = "show the options and the settings, and end",
     .read = Flag<&Options::help>},
    {.name = "--version",
     .short_name = 'V',
     .description = "show the version, and end",
     .read = Flag<&Options::version>},
};

// Expects the name with its dashes and without any `=value`, as Arguments::Next leaves it. A null
// result sends ParseOptions on to the settings.
const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// "--host, --join and --watch": the options of `group`.
std::string GroupNames(std::string_view group) {
  std::vector<std::string_view> names;
  for (const Option& option : kOptions) {
    if (option.group == group) names.push_back(option.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Adds the separator before each name but the first, with " and " before the last: "--host,
    // --join, --watch, --find and --lobby-server". A group of one gets no separator.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The options that only make sense together with others, or not with
// others, once all are read.
Error CheckTogether(const Options& options) {
  // These show something and play no match, so the combination rules are passed over: `--help
  // --quick` is accepted although `--quick` alone is not.
  if (options.help || options.version || options.list_pads) return std::nullopt;
  const NetRole role = options.net.role;
  // A search counts as a guest, since it may end in joining or watching a match.
  const bool guest = role == NetRole::kJoin || role == NetRole::kWatch || role == NetRole::kFind;
  if (!options.share.empty() &&
      (options.headless || !options.replay.empty() || options.again || role != NetRole::kNone ||
       !options.record.empty() || !options.screenshot.empty() || !options.movie.empty()))
    return "option '--share' prints a link and plays nothing: it goes with no other option "
           "but settings";
  // A network role is enough to pass this check, so `--host --headless` needs no recording.
  if (options.headless && options.replay.empty() && !options.again && role == NetRole::kNone)
    return "option '--headless' needs --replay FILE or --again";
  if (!options.net.page.empty() && role != NetRole::kHost && role != NetRole::kLobby)
    return "option '--page' goes with --host or --lobby-server";
  if (options.net.quick && role != NetRole::kFind) return "option '--quick' goes with --find";
  if (options.again && !options.replay.empty())
    return "options '--again' and '--replay' cannot go together";
  // The test is for a replay file, so `--again --movie FILE` is refused as well.
  if (!options.movie.empty() && options.replay.empty())
    return "option '--movie' goes with --replay";
  if (options.movie_cut_given && options.movie.empty())
    return "option '--movie-cut' goes with --movie";
  if (options.no_settings && !options.settings_file.empty())
    return "options '--settings' and '--no-settings' cannot go together";
  // Given on the command line they are meant for this run's network role;
  // in the settings file they wait for whenever the player hosts or joins.
  auto given = [&](std::string_view name) {
    // Looks through the assignments ReadSetting collected from the command line, which is how a
    // setting in the file escapes the two checks below.
    return std::any_of(options.settings.begin(), options.settings.end(),
                       [&](const settings::Assignment& a) { return a.setting->name == name; });
  };
  // Without an address, the port setting says where the local network is searched. With one, the
  // port belongs in the address, so `--find LOBBY --port 9000` is refused.
  const bool lan_find = role == NetRole::kFind && options.net.address.empty();
  if (given("port") && role != NetRole::kHost && role != NetRole::kLobby && !lan_find)
    return "option '--port' goes with --host (a guest gives ADDRESS:PORT)";
  if (given("password") && role == NetRole::kNone)
    return "option '--password' goes with --host, --join or --watch";
  // A guest's match comes from the host, so keys of its own recording have no place in it. Since
  // `guest` covers `--find`, that option is refused here too.
  if (guest && (!options.replay.empty() || options.again))
    return "options '--replay' and '--again' cannot go with --join or --watch";
  return std::nullopt;
}

// `text` broken into lines of at most `width` columns after `indent`
// columns, the first line's indent already written.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
  std::string wrapped;
  std::size_t column = indent;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The comparison with `indent` tells whether the line already holds a word, and the 1 is the
    // space before the next. A word too long for a line is put on one by itself and runs over, as
    // it is not cut.
    if (column > indent && column + 1 + word.size() > width) {
      wrapped += '\n' + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      wrapped += ' ';
      ++column;
    }
    wrapped += word;
    column += word.size();
    // Steps over the space. After the last word this is past the end of the text, which stops the
    // loop.
    at = end + 1;
  }
  return wrapped;
}

// One entry of --help: the option's head, its description beside it.
std::string UsageEntry(const std::string& head, std::string_view description) {
  constexpr std::size_t kColumn = 21;
  constexpr std::size_t kWidth = 79;
  std::string entry = "  " + head;
  // The 1 keeps at least one space between head and description. `--screenshot FILE` with its
  // two-space margin is 19 columns and is padded to 21; `--movie-cut FROM-TO` comes to 21, so its
  // description starts on the next line.
  if (entry.size() + 1 > kColumn) {
    entry += '\n' + std::string(kColumn, ' ');
  } else {
    entry += std::string(kColumn - entry.size(), ' ');
  }
  return entry + Wrapped(description, kColumn, kWidth) + '\n';
}

}  // namespace

// The span views a static array, so it stays valid for the life of the program. Arguments::Next
// uses it to reach the table, which is defined further down than that class.
std::span<const Option> OptionTable() { return kOptions; }

// Reads both tables when called, so an added option or setting shows up without a change here. The
// longer `more` texts are not printed.
std::string Usage() {
  std::string usage =
      "Usage: worm [OPTION]...\n"
      "A hot-seat arcade game for one to four worms at one keyboard, or against the\n"
      "computer, or across machines.\n"
      "\n"
      "Keys in play: each player's own two turning keys (and a firing key in attack\n"
      "mode), chosen at the start; q asks to quit the match; Pause stops the game\n"
      "until the next key; Alt+Enter switches between a window and full screen.\n"
      "\n"
      "Examples:\n"
      "  worm --computer 1        play against one computer player\n"
      "  worm --host              host a match for others to join\n"
      "  worm --join ADDRESS      play in the match of the host at ADDRESS\n"
      "\n"
      "Options:\n";
  for (const Option& option : kOptions) {
    std::string head;
    if (option.short_name != 0) head = std::string{'-', option.short_name} + ", ";
    head += std::string(option.name);
    if (!option.argument.empty()) head += " " + std::string(option.argument);
    usage += UsageEntry(head, option.description);
  }
  usage += "\nEvery setting of the settings file is an option too, and wins over the file:\n";
  for (const settings::Setting& setting : settings::Table()) {
    std::string head = "--" + std::string(setting.name);
    // An on/off setting is shown without an argument, matching ReadSetting, which refuses a value
    // for one.
    if (!setting.flag) head += " " + std::string(setting.argument);
    usage += UsageEntry(head, setting.description);
  }
  usage += "\nThe whole of it, with the settings file and the rules of play: man worm\n";
  return usage;
}

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  Arguments arguments(args);
  // Holds the groups already used. The views point into the static option table, so they stay
  // valid. Repeating one option of a group is caught here too: `--host --host` gets the "only one
  // of" message.
  std::vector<std::string_view> groups;
  while (arguments.Next()) {
    // Refers to the cursor's own string. A reader that takes the next argument moves the position
    // but leaves this name alone, so error messages still quote the right option.
    const std::string& name = arguments.name();
    Error error;
    // Options are looked up before settings, so an option would win over a setting of the same
    // name.
    if (const Option* option = FindOption(name)) {
      if (!option->group.empty()) {
        if (std::find(groups.begin(), groups.end(), option->group) != groups.end()) {
          return "only one of " + GroupNames(option->group) + " may be given";
        }
        groups.push_back(option->group);
      }
      error = option->read(arguments, options);
    } else if (const settings::Setting* setting =
                   name.starts_with("--") ? settings::Find(name.substr(2)) : nullptr) {
      error = ReadSetting(*setting, arguments, options);
    } else {
      // Reached by stray words and single-dash arguments as well, since the settings are searched
      // only for names that begin with two dashes. No value has been taken yet, so given() still
      // quotes the argument as typed, with its `=value`.
      error = "unknown option '" + arguments.given() + "'";
    }
    if (error) return *error;
  }
  // Has to wait for the end of the walk: in `--quick --find` the first option is wrong until the
  // second has been read.
  if (const Error error = CheckTogether(options)) return *error;
  return options;
}

// Needs `chosen` to hold the command line's settings already, as a `--port` is read back from it
// and not from the options. The port of `--join`, `--watch` and a search with an address passes
// through as ParseEndpoint and Find left it.
NetOptions NetInForce(const Options& options, const settings::Settings& chosen) {
  NetOptions net = options.net;
  if (net.role == NetRole::kHost) {
    net.port = chosen.port;
    // With neither a recording nor the last match's answers to play, and no window, the host has
    // no player of its own.
    net.dedicated = options.headless && options.replay.empty() && !options.again;
  }
  // A lobby's port unless told; the local network's probes go to the
  // hosts' port.
  if (net.role == NetRole::kLobby) {
    // Looks at the command line alone, so a port in the settings file, which is meant for hosting
    // matches, does not move the lobby.
    const bool given = std::any_of(options.settings.begin(), options.settings.end(),
                                   [](const auto& a) { return a.setting->name == "port"; });
    net.port = given ? chosen.port : 7743;
  }
  // A search through a lobby has an address and keeps the lobby's port; one on the local network
  // takes the port setting.
  if (net.role == NetRole::kFind && net.address.empty()) net.port = chosen.port;
  net.host_name = chosen.host_name;
  net.findable = chosen.findable;
  net.lobby = chosen.lobby;
  net.page_origins = chosen.page_origins;
  net.password = chosen.password;
  return net;
}

}  // namespace platform
