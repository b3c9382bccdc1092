#include "platform/session/options.h"

#include <charconv>
#include <optional>

namespace platform {

const char* const kUsage =
    "Usage: worm [--scale N] [--fullscreen] [--record FILE] [--replay FILE]\n"
    "            [--headless] [--screenshot FILE] [--help] [--version]\n"
    "\n"
    "  --scale N          open the window at N times 640 x 480 (1 to 16)\n"
    "  --fullscreen       start in full screen (Alt+Enter toggles it)\n"
    "  --record FILE      write every key taken, with its game-clock stamp, to FILE\n"
    "  --replay FILE      play the keys of a recording; then the keyboard takes over\n"
    "  --headless         no window and no waiting (needs --replay); ends when the\n"
    "                     recording runs out\n"
    "  --screenshot FILE  write the screen as a PNG when the program ends\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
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

    std::optional<std::string> error;
    if (arg == "--scale") {
      const auto text = value();
      int scale = 0;
      const char* end = text ? text->data() + text->size() : nullptr;
      if (!text || text->empty() || std::from_chars(text->data(), end, scale).ptr != end ||
          scale < 1 || scale > kMaxScale) {
        error = "option '--scale' needs a whole number from 1 to " + std::to_string(kMaxScale);
      } else if (options.scale != 0) {
        error = "option '--scale' given twice";
      } else {
        options.scale = scale;
      }
    } else if (arg == "--fullscreen") {
      error = flag(options.fullscreen);
    } else if (arg == "--headless") {
      error = flag(options.headless);
    } else if (arg == "--help") {
      error = flag(options.help);
    } else if (arg == "--version") {
      error = flag(options.version);
    } else if (arg == "--record") {
      error = file_option(options.record);
    } else if (arg == "--replay") {
      error = file_option(options.replay);
    } else if (arg == "--screenshot") {
      error = file_option(options.screenshot);
    } else {
      error = "unknown option '" + args[i] + "'";
    }
    if (error) return *error;
  }
  if (options.help || options.version) return options;
  if (options.headless && options.replay.empty())
    return std::string("option '--headless' needs --replay FILE");
  return options;
}

}  // namespace platform
