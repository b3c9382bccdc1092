// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/options.h"

#include <optional>
#include <string_view>

#include "platform/text/numbers.h"

namespace platform {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  const auto port = text::Whole<std::uint16_t>(text);
  if (!port || *port == 0) return std::nullopt;
  return port;
}

// "ADDRESS" or "ADDRESS:PORT" into `net`; a message when it is neither.
std::optional<std::string> ParseEndpoint(const std::string& option,
                                         const std::optional<std::string>& text, NetOptions& net) {
  if (!text || text->empty()) return "option '" + option + "' needs the host's address";
  std::string address = *text;
  if (const auto colon = address.rfind(':'); colon != std::string::npos) {
    const auto port = ParsePort(std::string_view(address).substr(colon + 1));
    if (!port) return "option '" + option + "' needs ADDRESS or ADDRESS:PORT, port 1 to 65535";
    net.port = *port;
    address.resize(colon);
  }
  if (address.empty() || address.find(':') != std::string::npos) {
    return "option '" + option + "' needs ADDRESS or ADDRESS:PORT, port 1 to 65535";
  }
  net.address = address;
  return std::nullopt;
}

}  // namespace

const char* const kUsage =
    "Usage: worm [OPTION]...\n"
    "\n"
    "  --scale N          open the window at N times 640 x 480 (1 to 16)\n"
    "  --fullscreen       start in full screen (Alt+Enter toggles it)\n"
    "  --scaling MODE     whole, fit or auto: how the picture fills the window\n"
    "  --opening MODE     play, skip-on-key or skip\n"
    "  --skip-opening     the same as --opening skip\n"
    "  --key-repeat on|off  whether a held key repeats\n"
    "  --seed N|random    where the random numbers (the start cells) begin\n"
    "  --pad-mappings FILE  mappings for gamepads SDL does not know (SDL's\n"
    "                     gamecontrollerdb.txt format)\n"
    "  --again            play the setup answers of the last match again\n"
    "  --record FILE      write every key taken, with its game-clock stamp, to FILE\n"
    "  --replay FILE      play the keys of a recording; then the keyboard takes over\n"
    "  --headless         no window and no waiting (needs --replay or --again); ends\n"
    "                     when the keys run out. With --join or --watch: waits only\n"
    "                     for the host and ends with it; with --host the replay\n"
    "                     plays in real time, and with no replay the host is a\n"
    "                     dedicated one: the guests alone answer and play, and\n"
    "                     SIGTERM ends the match\n"
    "  --screenshot FILE  write the screen as a PNG when the program ends\n"
    "  --host             host the match for others to join, on UDP port 7744\n"
    "  --port N           the port to host on (0: any free one)\n"
    "  --page DIR         as a host, serve the web page in DIR over TCP on the\n"
    "                     same port (default: the installed page, if any)\n"
    "  --join HOST[:PORT] play in the match of the host at HOST\n"
    "  --watch HOST[:PORT] watch the match of the host at HOST\n"
    "  --password WORD    a host lets in only guests that give WORD\n"
    "  --settings FILE    read the settings from FILE instead of\n"
    "                     ~/.config/worm/worm.conf\n"
    "  --no-settings      read no settings file\n"
    "  --show-settings    list the settings in force, in the settings file's form\n"
    "  --list-pads        list the gamepads SDL sees and end\n"
    "  --verbose          say more when graphics cannot start\n"
    "  -h, --help         show this text\n"
    "  -V, --version      show the version\n";

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "-h") arg = "--help";
    if (arg == "-V") arg = "--version";
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto file_option = [&](std::string& target) -> std::optional<std::string> {
      const auto file = value();
      if (!file || file->empty()) return "option '" + arg + "' needs a file name";
      if (!target.empty()) return "option '" + arg + "' given twice";
      target = *file;
      return std::nullopt;
    };
    auto flag = [&](bool& target) -> std::optional<std::string> {
      if (inline_value) return "option '" + arg + "' takes no value";
      if (target) return "option '" + arg + "' given twice";
      target = true;
      return std::nullopt;
    };
    // A setting of the settings file, `--name value` (`--name` alone for an
    // on/off one that is a flag).
    auto setting = [&](const settings::Setting& entry,
                       std::optional<std::string> given) -> std::optional<std::string> {
      for (const auto& earlier : options.settings) {
        if (earlier.setting == &entry) return "option '" + arg + "' given twice";
      }
      if (!given && entry.flag) {
        if (inline_value) return "option '" + arg + "' takes no value";
        given = "on";
      }
      if (!given) given = value();
      if (!given || given->empty()) {
        return "option '" + arg + "' needs a value: it takes " + std::string(entry.takes);
      }
      settings::Settings scratch;
      if (const auto error = settings::Apply(entry, *given, scratch)) {
        return "option '" + arg + "': bad value '" + *given + "': " + *error;
      }
      options.settings.push_back({&entry, *given, {settings::Source::Kind::kCommandLine, "", 0}});
      return std::nullopt;
    };

    std::optional<std::string> error;
    if (arg == "--headless") {
      error = flag(options.headless);
    } else if (arg == "--help") {
      error = flag(options.help);
    } else if (arg == "--version") {
      error = flag(options.version);
    } else if (arg == "--again") {
      error = flag(options.again);
    } else if (arg == "--no-settings") {
      error = flag(options.no_settings);
    } else if (arg == "--show-settings") {
      error = flag(options.show_settings);
    } else if (arg == "--verbose") {
      error = flag(options.verbose);
    } else if (arg == "--record") {
      error = file_option(options.record);
    } else if (arg == "--replay") {
      error = file_option(options.replay);
    } else if (arg == "--screenshot") {
      error = file_option(options.screenshot);
    } else if (arg == "--host" || arg == "--join" || arg == "--watch") {
      const NetRole role = arg == "--host"   ? NetRole::kHost
                           : arg == "--join" ? NetRole::kJoin
                                             : NetRole::kWatch;
      if (options.net.role != NetRole::kNone) {
        error = std::string("only one of --host, --join and --watch may be given");
      } else if (role == NetRole::kHost) {
        bool on = false;
        error = flag(on);
      } else {
        error = ParseEndpoint(arg, value(), options.net);
      }
      options.net.role = role;
    } else if (arg == "--page") {
      error = file_option(options.net.page);
    } else if (arg == "--list-pads") {
      error = flag(options.list_pads);
    } else if (arg == "--settings") {
      error = file_option(options.settings_file);
    } else if (arg == "--skip-opening") {
      error = inline_value ? std::optional<std::string>("option '" + arg + "' takes no value")
                           : setting(*settings::Find("opening"), "skip");
    } else if (const settings::Setting* entry =
                   arg.rfind("--", 0) == 0 ? settings::Find(arg.substr(2)) : nullptr) {
      error = setting(*entry, std::nullopt);
    } else {
      error = "unknown option '" + args[i] + "'";
    }
    if (error) return *error;
  }
  if (options.help || options.version || options.list_pads) return options;
  const NetRole role = options.net.role;
  const bool guest = role == NetRole::kJoin || role == NetRole::kWatch;
  if (options.headless && options.replay.empty() && !options.again && role == NetRole::kNone)
    return std::string("option '--headless' needs --replay FILE or --again");
  if (!options.net.page.empty() && role != NetRole::kHost)
    return std::string("option '--page' goes with --host");
  if (options.again && !options.replay.empty())
    return std::string("options '--again' and '--replay' cannot go together");
  if (options.no_settings && !options.settings_file.empty())
    return std::string("options '--settings' and '--no-settings' cannot go together");
  // Given on the command line they are meant for this run's network role;
  // in the settings file they wait for whenever the player hosts or joins.
  auto given = [&](std::string_view name) {
    for (const auto& assignment : options.settings) {
      if (assignment.setting->name == name) return true;
    }
    return false;
  };
  if (given("port") && role != NetRole::kHost)
    return std::string("option '--port' goes with --host (a guest gives ADDRESS:PORT)");
  if (given("password") && role == NetRole::kNone)
    return std::string("option '--password' goes with --host, --join or --watch");
  if (guest && (!options.replay.empty() || options.again))
    return std::string("options '--replay' and '--again' cannot go with --join or --watch");
  return options;
}

NetOptions NetInForce(const Options& options, const settings::Settings& chosen) {
  NetOptions net = options.net;
  if (net.role == NetRole::kHost) {
    net.port = chosen.port;
    net.dedicated = options.headless && options.replay.empty() && !options.again;
  }
  net.password = chosen.password;
  return net;
}

}  // namespace platform
