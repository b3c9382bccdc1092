// SPDX-License-Identifier: GPL-2.0-or-later
//
// The settings, one entry each: its name, its values, what it does, and how
// its value is read and written.
#include <algorithm>
#include <array>
#include <utility>

#include "platform/settings/settings.h"
#include "platform/text/numbers.h"

namespace platform::settings {
namespace {

using text::Whole;

// An on/off setting held in `Member`.
template <bool Settings::*Member>
bool ParseOnOff(std::string_view text, Settings& into) {
  // Only the two exact lower-case words count: `On`, `1` and an empty text are refused, and the
  // member keeps its value.
  if (text != "on" && text != "off") return false;
  into.*Member = text == "on";
  return true;
}

// The member is a template argument and not a function argument, so every instance is a plain
// function with the signature that Setting's `format` pointer wants; ParseOnOff does the same for
// `parse`.
template <bool Settings::*Member>
std::string FormatOnOff(const Settings& from) {
  return from.*Member ? "on" : "off";
}

// One array serves both directions, ParseName from word to value and NameOf from value to word, so
// that the two cannot disagree on a spelling.
template <typename Enum, std::size_t N>
using Names = std::array<std::pair<Enum, std::string_view>, N>;

// Looks for an exact match and writes `into` only when it finds one. The callers below hand over
// the member of Settings itself, so a refused word must leave it alone.
template <typename Enum, std::size_t N>
bool ParseName(const Names<Enum, N>& names, std::string_view text, Enum& into) {
  for (const auto& [value, name] : names) {
    if (name == text) {
      into = value;
      return true;
    }
  }
  return false;
}

template <typename Enum, std::size_t N>
std::string NameOf(const Names<Enum, N>& names, Enum value) {
  for (const auto& [each, name] : names) {
    if (each == value) return std::string(name);
  }
  // Reached only by a value without an entry in its array. No array here holds `?` as a name, so
  // such a text would not be read back: a new enum value needs its pair below.
  return "?";
}

// An address a link may start with: http or https, something after the
// scheme, printable ASCII with no space, and no fragment of its own (the
// recording is the link's fragment).
bool PageUrl(std::string_view text) {
  // The limit counts bytes, scheme included: 1024 pass, 1025 do not.
  if (text.size() > kMaxPageUrlBytes) return false;
  const std::string_view schemes[] = {"http://", "https://"};
  bool scheme = false;
  for (const std::string_view each : schemes) {
    scheme = scheme || (text.starts_with(each) && text.size() > each.size());
  }
  if (!scheme) return false;
  for (const char c : text) {
    // Bytes past ASCII fail whichever way char is signed: as negative numbers they lie below the
    // space, as positive ones above `~`. The space and the control bytes fail the first test.
    if (c <= ' ' || c > '~' || c == '#') return false;
  }
  return true;
}

// The count must match the pairs given. With a larger one the array would be filled up with pairs
// of the value 0 and an empty name, and ParseName would then take an empty text for the first
// value, here kPlay. The same goes for the arrays that follow.
constexpr Names<Opening, 3> kOpenings{{
    {Opening::kPlay, "play"},
    {Opening::kSkipOnKey, "skip-on-key"},
    {Opening::kSkip, "skip"},
}};

constexpr Names<Scaling, 3> kScalings{{
    {Scaling::kAuto, "auto"},
    {Scaling::kWhole, "whole"},
    {Scaling::kFit, "fit"},
}};

constexpr Names<ComputerLevel, 4> kComputerLevels{{
    {ComputerLevel::kEasy, "easy"},
    {ComputerLevel::kGood, "good"},
    {ComputerLevel::kHard, "hard"},
    {ComputerLevel::kExpert, "expert"},
}};

constexpr Names<PauseKey, 3> kPauseKeys{{
    {PauseKey::kPause, "pause"},
    {PauseKey::kScrollLock, "scroll-lock"},
    {PauseKey::kNone, "none"},
}};

// The order of the entries is the order in which settings are listed, and the count must grow with
// a new entry: a slot left over would have no name and null functions. The lambdas capture
// nothing, which lets them become the plain function pointers of Setting. Two rules hold
// throughout: `parse` checks the whole text before it writes to `into`, so a refused value leaves
// the settings as they were, and `format` gives the default in words that `parse` takes.
const std::array<Setting, 21> kTable{{
    {"scale", "auto, or a whole number from 1 to 16",
     "the window's size on opening, in times 640 x 480; auto: the largest that fits", false,
     [](std::string_view text, Settings& into) {
       // Automatic scaling is held as 0, a number the range test below refuses, so it can be asked
       // for by its word alone.
       if (text == "auto") {
         into.scale = 0;
         return true;
       }
       const auto scale = Whole<int>(text);
       if (!scale || *scale < 1 || *scale > kMaxScale) return false;
       into.scale = *scale;
       return true;
     },
     [](const Settings& from) {
       // The reverse of the parser's 0: it has to come out as `auto`, as the parser would refuse
       // the text `0`.
       return from.scale == 0 ? std::string("auto") : std::to_string(from.scale);
     },
     "N|auto",
     "A scale larger than the display opens as asked, with a line saying so. The window can be "
     "resized."},
    {"fullscreen", "on or off", "start in full screen (Alt+Enter switches at any time)", true,
     ParseOnOff<&Settings::fullscreen>, FormatOnOff<&Settings::fullscreen>, ""},
    {"scaling", "auto, whole or fit",
     "whole-number scales, or the largest 4:3 size (fit); auto: fit in full screen and on "
     "small displays",
     false,
     [](std::string_view text, Settings& into) { return ParseName(kScalings, text, into.scaling); },
     [](const Settings& from) { return NameOf(kScalings, from.scaling); }, "MODE",
     "`whole` leaves black borders round the picture; `fit` keeps the pixels crisp (only where "
     "two pixels meet do they blend). Small displays are those where only scale 1 fits."},
    {"opening", "play, skip-on-key or skip",
     "play the opening in full, skip the rest at a key (which the game never sees), or skip it",
     false,
     [](std::string_view text, Settings& into) { return ParseName(kOpenings, text, into.opening); },
     [](const Settings& from) { return NameOf(kOpenings, from.opening); }, "MODE",
     "With `skip-on-key` a key pressed during the opening runs the rest of it at once, up to the "
     "title card; that key is the program's, never read by the game nor recorded. With `skip` "
     "there is no opening to wait through at all."},
    {"key-repeat", "on or off",
     "whether a held key repeats; off: a held key is one key press, Backspace included", false,
     ParseOnOff<&Settings::key_repeat>, FormatOnOff<&Settings::key_repeat>, "on|off",
     "That holds in play and at every question."},
    {"seed", "a whole number from 0 to 4294967295, or random",
     "where the random numbers (the start cells) begin; 1 is the game's own; a replay keeps its "
     "own",
     false,
     [](std::string_view text, Settings& into) {
       // An empty optional stands for a fresh seed, since no number is free to mean it: 0 is a
       // seed like the others.
       if (text == "random") {
         into.seed.reset();
         return true;
       }
       // No bounds are tested here; the range is that of the 32-bit type asked for.
       const auto seed = Whole<std::uint32_t>(text);
       if (!seed) return false;
       into.seed = *seed;
       return true;
     },
     [](const Settings& from) {
       return from.seed ? std::to_string(*from.seed) : std::string("random");
     },
     "N|random", "With `random` each launch takes a fresh one."},
    {"pad-mappings", "none, or a file in SDL's gamecontrollerdb.txt format",
     "mappings for gamepads SDL does not know; a file that cannot be used is reported and "
     "play goes on",
     false,
     [](std::string_view text, Settings& into) {
       // The text is kept without opening the file, so a wrong path is not noticed at this point.
       // A file that is really called `none` can still be named as `./none`.
       into.pad_mappings = text == "none" ? std::string() : std::string(text);
       return true;
     },
     [](const Settings& from) {
       return from.pad_mappings.empty() ? std::string("none") : from.pad_mappings;
     },
     "FILE",
     "The file holds one line a pad, and a relative name is taken from the current directory; it "
     "cannot be used when it cannot be read, or holds no mapping for Linux or more than 5000 of "
     "them. `worm --list-pads` "
     "shows what the game sees."},
    {"port", "a whole number from 0 to 65535",
     "the UDP port a host listens on; 0: any free one (a guest's comes with the host's address)",
     false,
     [](std::string_view text, Settings& into) {
       // The 16-bit type sets the upper limit. 0 is a value of its own here, unlike the port in
       // `lobby`, where it is refused.
       const auto port = Whole<std::uint16_t>(text);
       if (!port) return false;
       into.port = *port;
       return true;
     },
     [](const Settings& from) { return std::to_string(from.port); }, "N",
     "The host's first line says which port it has."},
    {"password", "none, or a word of 1 to 64 bytes",
     "the word a host asks of its guests, and a guest gives; none: a host lets anyone in", false,
     [](std::string_view text, Settings& into) {
       // The length is counted in bytes, so a word with accented letters in UTF-8 reaches the
       // limit of 64 sooner than its letters suggest. An empty text is refused, though empty is
       // how no password is held: that has to be asked for as `none`.
       if (text.empty() || text.size() > kMaxPasswordBytes) return false;
       into.password = text == "none" ? std::string() : std::string(text);
       return true;
     },
     [](const Settings& from) {
       return from.password.empty() ? std::string("none") : from.password;
     },
     "WORD"},
    {"page-origins", "none, or up to 8 addresses of pages (https://worm.example.org) with commas",
     "the pages besides a host's own that may join it: one served elsewhere or behind a proxy",
     false,
     [](std::string_view text, Settings& into) {
       // The list is built apart and moved into place at the end, so that a bad third address does
       // not leave the first two behind in the settings.
       std::vector<std::string> origins;
       if (text != "none") {
         // Goes round once for each piece between commas and leaves by the break after the last
         // one, or by a refusal.
         for (std::size_t start = 0;;) {
           const std::size_t comma = text.find(',', start);
           // Without a further comma, `comma` is npos and the length comes out huge; substr cuts
           // it to what is left of the text, which is the last piece.
           const std::string_view origin = text.substr(start, comma - start);
           // This also refuses empty pieces, as after a comma at the end or between two commas in
           // a row, for they start with neither scheme.
           const bool web = origin.starts_with("http://") || origin.starts_with("https://");
           // The count is tested before the piece is added, so the eighth address still goes in
           // and a ninth refuses the whole value. Spaces are refused too, so the list is written
           // with bare commas.
           if (!web || origin.size() > 200 || origins.size() == kMostPageOrigins ||
               std::any_of(origin.begin(), origin.end(), [](char c) { return c <= ' ' || c > '~'; })) {
             return false;
           }
           origins.emplace_back(origin);
           if (comma == std::string_view::npos) break;
           start = comma + 1;
         }
       }
       // Replaces the former list and does not add to it; with `none` the new list is empty.
       into.page_origins = std::move(origins);
       return true;
     },
     [](const Settings& from) {
       std::string text;
       // The comma goes before every address but the first, told by the text still being empty, so
       // the result splits again at the same places.
       for (const std::string& origin : from.page_origins) text += (text.empty() ? "" : ",") + origin;
       return text.empty() ? std::string("none") : text;
     },
     "URLS",
     "A browser names the page that opens a host's WebSocket; a host takes its own page's and "
     "these, and refuses any other site's page with a line, so that no page a player visits can "
     "join a host on the player's network. Each is a page's scheme, name and port as the browser "
     "shows it, with no path."},
    {"kept-matches", "a whole number from 1 to 100000",
     "how many matches a dedicated host recording with --record FILE keeps, FILE naming the "
     "newest",
     false,
     [](std::string_view text, Settings& into) {
       // 0 is refused: there is no value here for keeping no match, nor one for keeping them all.
       const auto kept = Whole<int>(text);
       if (!kept || *kept < 1 || *kept > kMostKeptMatches) return false;
       into.kept_matches = *kept;
       return true;
     },
     [](const Settings& from) { return std::to_string(from.kept_matches); }, "N",
     "Each match records into a file of its own beside FILE, named by when it started in UTC "
     "(`last-match-20261231-175500.keys` for `last-match.keys`), and FILE becomes a link to it "
     "at its first key; the oldest past N go then. A FILE that is a terminal or a pipe is "
     "written into as it is."},
    {"host-name", "machine, or a name of 1 to 32 printable characters",
     "the name a host is listed under, on the local network and in a lobby; machine: this "
     "machine's name",
     false,
     [](std::string_view text, Settings& into) {
       // The test for an empty text has to come first, as front() and back() need at least one
       // character. Spaces inside a name pass, those at its ends do not. Bytes past ASCII are
       // refused whether char is signed or not: they fall below 0x20 or above 0x7e.
       if (text.empty() || text.size() > kMaxHostNameBytes || text.front() == ' ' ||
           text.back() == ' ' ||
           std::any_of(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7e; })) {
         return false;
       }
       // The machine's own name is not looked up here: an empty string is stored in its stead, and
       // `format` turns that back into `machine`.
       into.host_name = text == "machine" ? std::string() : std::string(text);
       return true;
     },
     [](const Settings& from) {
       return from.host_name.empty() ? std::string("machine") : from.host_name;
     },
     "NAME", "A lobby that lists another match under the same name adds -2, -3 and so on."},
    {"findable", "on or off",
     "whether a host answers those looking for matches on the local network (worm --find)",
     false, ParseOnOff<&Settings::findable>, FormatOnOff<&Settings::findable>, "on|off",
     "Off, the host stays silent to the probes; it is still listed in its lobby, if it has one."},
    {"lobby", "none, or ADDRESS or ADDRESS:PORT (port 7743 unless told)",
     "the lobby a host keeps an entry in, so that players find its match there", false,
     [](std::string_view text, Settings& into) {
       if (text == "none") {
         into.lobby.clear();
         return true;
       }
       // Splits at the last colon. When there is none, `colon` is npos and substr gives the whole
       // text as the address. With `a:b:80` the address would be `a:b`, which the letters allowed
       // below refuse, so a value holds one colon at most.
       const std::size_t colon = text.rfind(':');
       const std::string_view address = text.substr(0, colon);
       if (address.empty() || address.size() > 253 ||
           std::any_of(address.begin(), address.end(), [](char c) {
             return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-');
           })) {
         return false;
       }
       // The port is read only to check it; 0 is refused, since a host needs a definite port to
       // reach the lobby at.
       if (colon != std::string_view::npos) {
         const auto port = Whole<std::uint16_t>(text.substr(colon + 1));
         if (!port || *port == 0) return false;
       }
       // Address and port are kept together as typed. When no port was given none is added, so
       // whoever uses the value has to supply the usual one.
       into.lobby = std::string(text);
       return true;
     },
     [](const Settings& from) { return from.lobby.empty() ? std::string("none") : from.lobby; },
     "ADDRESS[:PORT]",
     "The host tells the lobby (`worm --lobby-server`) of its match every few seconds; its "
     "entry there goes at once when the host ends, and within 30 seconds however it ends. The "
     "entry is signed with a key the host makes as it starts, so that nobody else can change "
     "or remove it."},
    {"computer-players", "a whole number from 0 to 4",
     "how many of the worms the computer plays: the last ones asked for (all when fewer)", false,
     [](std::string_view text, Settings& into) {
       // Tested as a signed number against both ends; 0, the default, leaves the worms to people.
       const auto players = Whole<int>(text);
       if (!players || *players < 0 || *players > kMaxComputerPlayers) return false;
       into.computer_players = *players;
       return true;
     },
     [](const Settings& from) { return std::to_string(from.computer_players); }, "N",
     "`--computer N` is the same. The computer answers its own worms' questions and presses "
     "the buttons of a pad number no real pad has."},
    {"computer-level",
     "easy, good, hard or expert, or one of them for each computer player (hard,easy)",
     "how well the computer plays: easy is beaten by a casual player two rounds in three, good "
     "keeps clear of traps and packs its trail, hard also races for ground and fires, expert "
     "weighs its moves against the nearest worm's answers",
     false,
     [](std::string_view text, Settings& into) {
       // Collected apart for the same reason as the page origins: in `hard,wrong` the first name
       // is good, yet the levels in force must stay as they were.
       std::vector<ComputerLevel> levels;
       for (std::size_t start = 0;;) {
         // For `hard,easy` the first round finds the comma at 4, takes `hard` and sets `start` to
         // 5; the second finds no comma, takes the rest, `easy`, and ends the loop.
         const std::size_t comma = text.find(',', start);
         const std::string_view name = text.substr(start, comma - start);
         ComputerLevel level{};
         // An empty piece matches no name, so `hard,` and an empty text are refused. The list
         // stored therefore holds at least one level, which the rule that the last one given
         // serves the seats beyond relies on.
         if (!ParseName(kComputerLevels, name, level)) return false;
         levels.push_back(level);
         if (comma == std::string_view::npos) break;
         // Reached only when another comma follows, so four levels pass and a comma after the
         // fourth refuses the value. It stands after the break for that reason: before it, a full
         // list of four would be refused as well.
         if (levels.size() == kMaxComputerPlayers) return false;
         start = comma + 1;
       }
       into.computer_levels = std::move(levels);
       return true;
     },
     [](const Settings& from) {
       std::string names;
       for (const ComputerLevel level : from.computer_levels) {
         // Written without spaces, since the parser does not trim them: ` easy` would match no
         // name.
         if (!names.empty()) names += ',';
         names += NameOf(kComputerLevels, level);
       }
       return names;
     },
     "LEVEL",
     "With one level for each computer worm, the last one given "
     "goes for the seats beyond it."},
    {"fast-forward", "on or off",
     "while only the computer's worms are alive in a round, play it up to 8 times faster", false,
     ParseOnOff<&Settings::fast_forward>, FormatOnOff<&Settings::fast_forward>, "on|off",
     "Only the wall clock runs faster: the game clock, and so a recording of the match, is the "
     "same. The window says FAST meanwhile, over the picture; a host's guests follow its clock "
     "as they do when they join late."},
    {"show-names", "on or off",
     "against the computer and on a guest, show each person's name by its worm as the match "
     "starts",
     false, ParseOnOff<&Settings::show_names>, FormatOnOff<&Settings::show_names>, "on|off",
     "In the window, over the picture, for the first seconds of the first round: never in the "
     "game's screen, a screenshot or a recording."},
    {"pause-key", "pause, scroll-lock or none",
     "the key that stops the game clock until the next key (which the game never sees)", false,
     [](std::string_view text, Settings& into) {
       // `none` is a name in the array like the others, with an enum value of its own, so this
       // setting needs no special case for it.
       return ParseName(kPauseKeys, text, into.pause_key);
     },
     [](const Settings& from) { return NameOf(kPauseKeys, from.pause_key); }, "KEY",
     "While paused the word PAUSED shows over the picture and nothing moves; the next key or pad "
     "button goes on where the game stood, and a recording of a paused match is the same as one "
     "never paused. With `none` no key pauses."},
    {"pause-on-focus-loss", "on or off", "pause when the window loses the keyboard", true,
     ParseOnOff<&Settings::pause_on_focus_loss>, FormatOnOff<&Settings::pause_on_focus_loss>, "",
     "The next key goes on, as after the pause key."},
    {"page-url", "an http:// or https:// address, without a #",
     "the web page's address, that `worm --share` puts a recording after", false,
     [](std::string_view text, Settings& into) {
       // There is no word for having no address: an empty text fails for want of a scheme, so a
       // value that was accepted is never empty.
       if (!PageUrl(text)) return false;
       into.page_url = std::string(text);
       return true;
     },
     [](const Settings& from) { return from.page_url; }, "URL",
     "The default is the page a host on this machine serves (`worm --host`); the page "
     "installed anywhere else (its `index.html`) takes the same links."},
}};

}  // namespace

// The span looks into the one static array and copies nothing, so pointers to its entries, such as
// the one an Assignment keeps, hold for as long as the program runs.
std::span<const Setting> Table() { return kTable; }

// Names are compared exactly, capitals included, and without the `--` of the command line. Callers
// must be ready for null, as CheckPageSetting is.
const Setting* Find(std::string_view name) {
  // Taken by reference, because the address of the entry is returned: that of a copy would be dead
  // once the loop moved on.
  for (const Setting& setting : kTable) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

// A value that comes back means failure, an empty optional success. The message is made from the
// entry's `takes`, so that text has to read on after "it takes" and to state the same limits as
// the parser; it names neither the setting nor the value refused.
std::optional<std::string> Apply(const Setting& setting, std::string_view value, Settings& into) {
  // The parser does both the check and the change, so `into` has the new value already when this
  // returns nothing.
  if (setting.parse(value, into)) return std::nullopt;
  return "it takes " + std::string(setting.takes);
}

}  // namespace platform::settings
