// SPDX-License-Identifier: GPL-2.0-or-later
//
// The documents' lists of options and settings, made from the program's own
// tables, so that what an option or a setting does is written once (there):
//   make_docs man TEMPLATE PAGE  the manual page, with each `.\" generated:
//                                NAME` line of TEMPLATE replaced by its part
//   make_docs readme FILE        FILE (the README) on standard output, with
//                                what is between `<!-- generated: NAME -->`
//                                and `<!-- end of generated: NAME -->` made
//                                again
// The parts are `synopsis`, `options`, `settings` and `exit-status`.
#include <cctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/options.h"
#include "platform/settings/settings.h"
#include "platform/text/halt.h"

namespace {

using platform::Option;
using platform::OptionTable;
namespace settings = platform::settings;

// An option's or a setting's head, as pieces a document sets each in its
// own way: the names as typed, the argument as a placeholder.
struct Head {
  std::vector<std::string> names;  // "-h", "--help"
  std::string argument;            // "FILE"; empty for none
};

Head HeadOf(const Option& option) {
  Head head;
  if (option.short_name != 0) head.names.push_back(std::string{'-', option.short_name});
  head.names.emplace_back(option.name);
  head.argument = option.argument;
  return head;
}

Head HeadOf(const settings::Setting& setting) {
  return {{"--" + std::string(setting.name)}, setting.flag ? "" : std::string(setting.argument)};
}

// A status the shell gives, not the program: the last row of the tables.
constexpr std::string_view kKilledStatus = "128 + N";
constexpr std::string_view kKilledWhen =
    "killed by signal N (Ctrl+C: 130); the recording holds every key up to then, and a window "
    "game or a host writes its screenshot first";

// What an entry says: its one line, then whatever more.
std::string Described(std::string_view description, std::string_view more) {
  std::string described(description);
  if (!more.empty()) described += ". " + std::string(more);
  return described;
}

// What a setting is when nothing sets it.
std::string DefaultOf(const settings::Setting& setting) { return setting.format({}); }

std::string Join(const std::vector<std::string>& parts, std::string_view between) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += between;
    joined += part;
  }
  return joined;
}

// The synopsis as alternatives within brackets: one bracket for each
// option, one for each group of options that exclude one another.
std::vector<std::vector<Head>> SynopsisBrackets() {
  std::vector<std::vector<Head>> brackets;
  std::string_view group;
  for (const Option& option : OptionTable()) {
    if (!option.group.empty() && option.group == group) {
      brackets.back().push_back(HeadOf(option));
    } else {
      brackets.push_back({HeadOf(option)});
    }
    group = option.group;
  }
  for (const settings::Setting& setting : settings::Table()) brackets.push_back({HeadOf(setting)});
  return brackets;
}

// The manual page's roff.

// Plain text as roff: backslashes and hyphens as roff wants them, `code`
// in bold, and no line that roff would take for a request.
std::string Roff(std::string_view text) {
  std::string roff;
  bool code = false;
  for (const char c : text) {
    if (c == '\\') {
      roff += "\\e";
    } else if (c == '-') {
      roff += "\\-";
    } else if (c == '`') {
      roff += code ? "\\fR" : "\\fB";
      code = !code;
    } else {
      roff += c;
    }
  }
  return roff;
}

// Sentences of text, one a line, as roff likes them.
std::string RoffSentences(std::string_view text) {
  std::string lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(". ", at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line = Roff(text.substr(at, end - at));
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
    lines += line + '\n';
    at = end + 1;
  }
  return lines;
}

std::string Capitalized(std::string_view text) {
  std::string capitalized(text);
  if (!capitalized.empty()) {
    capitalized[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalized[0])));
  }
  return capitalized;
}

// What an entry says, as sentences.
std::string Said(std::string_view description, std::string_view more = {}) {
  return Capitalized(Described(description, more)) + (more.empty() ? "." : "");
}

std::string RoffHead(const Head& head, std::string_view between_names = ", ") {
  std::vector<std::string> names;
  for (const auto& name : head.names) names.push_back("\\fB" + Roff(name) + "\\fR");
  std::string roff = Join(names, between_names);
  if (!head.argument.empty()) roff += " \\fI" + Roff(head.argument) + "\\fR";
  return roff;
}

std::string ManSynopsis() {
  std::string roff = ".SY worm\n";
  for (const auto& bracket : SynopsisBrackets()) {
    std::vector<std::string> alternatives;
    for (const Head& head : bracket) {
      std::string alternative = RoffHead(head, "|");
      // An option and its argument stay on one line.
      if (const auto space = alternative.find(' '); space != std::string::npos) {
        alternative.replace(space, 1, "\\~");
      }
      alternatives.push_back(alternative);
    }
    roff += "[" + Join(alternatives, " | ") + "]\n";
  }
  return roff + ".YS\n";
}

std::string ManOptions() {
  std::string roff;
  for (const Option& option : OptionTable()) {
    roff += ".TP\n" + RoffHead(HeadOf(option)) + "\n";
    roff += RoffSentences(Said(option.description, option.more));
  }
  std::string request = ".TP";
  for (const settings::Setting& setting : settings::Table()) {
    roff += request + "\n" + RoffHead(HeadOf(setting)) + "\n";
    request = ".TQ";
  }
  roff +=
      "The settings of the same names (see\n"
      ".BR SETTINGS ),\n"
      "for this launch; the command line wins over the settings file.\n";
  return roff;
}

std::string ManSettings() {
  std::string roff;
  for (const settings::Setting& setting : settings::Table()) {
    roff += ".TP\n.B " + Roff(setting.name) + "\n";
    roff += RoffSentences(Said(setting.description, setting.more));
    roff += "It takes " + Roff(setting.takes) + "; the default is\n.BR " +
            Roff(DefaultOf(setting)) + " .\n";
  }
  return roff;
}

std::string ManExitStatus() {
  std::string roff;
  for (const auto& [status, when] : platform::kExitStatusMeanings) {
    roff += ".TP\n.B " + std::to_string(status) + "\n" + RoffSentences(Said(when));
  }
  return roff + ".TP\n.B " + Roff(kKilledStatus) + "\n" + RoffSentences(Said(kKilledWhen));
}

// The README's Markdown.

// Text for a cell of a table: a bar there would end the cell.
std::string Cell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

std::string CodeHead(const Head& head) {
  std::string text = Join(head.names, ", ");
  if (!head.argument.empty()) text += " " + head.argument;
  return "`" + text + "`";
}

std::string ReadmeSynopsis() {
  constexpr std::size_t kWidth = 78;
  std::string text = "```\n";
  std::string line = "worm";
  for (const auto& bracket : SynopsisBrackets()) {
    std::vector<std::string> alternatives;
    for (const Head& head : bracket) {
      std::string alternative = Join(head.names, "|");
      if (!head.argument.empty()) alternative += " " + head.argument;
      alternatives.push_back(alternative);
    }
    const std::string word = "[" + Join(alternatives, " | ") + "]";
    if (line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line = "    ";
    }
    line += " " + word;
  }
  return text + line + "\n```\n";
}

std::string ReadmeOptions() {
  std::string text = "| option | what it does |\n|---|---|\n";
  for (const Option& option : OptionTable()) {
    text += "| " + Cell(CodeHead(HeadOf(option))) + " | " +
            Cell(Described(option.description, option.more)) + " |\n";
  }
  std::vector<std::string> names;
  for (const settings::Setting& setting : settings::Table()) {
    names.push_back(Cell(CodeHead(HeadOf(setting))));
  }
  text += "| " + Join(names, ", ") +
          " | the settings above, for this launch; the command line wins over the settings "
          "file |\n";
  return text;
}

std::string ReadmeSettings() {
  std::string text = "| setting | values | what it does |\n|---|---|---|\n";
  for (const settings::Setting& setting : settings::Table()) {
    text += "| `" + std::string(setting.name) + "` | " + Cell(setting.takes) + "; default `" +
            Cell(DefaultOf(setting)) + "` | " + Cell(Described(setting.description, setting.more)) +
            " |\n";
  }
  return text;
}

std::string ReadmeExitStatus() {
  std::string text = "| status | when |\n|---|---|\n";
  for (const auto& [status, when] : platform::kExitStatusMeanings) {
    text += "| " + std::to_string(status) + " | " + Cell(when) + " |\n";
  }
  return text + "| " + std::string(kKilledStatus) + " | " + Cell(kKilledWhen) + " |\n";
}

struct Parts {
  std::function<std::string()> synopsis, options, settings, exit_status;
  [[nodiscard]] std::string Make(const std::string& name) const {
    if (name == "synopsis") return synopsis();
    if (name == "options") return options();
    if (name == "settings") return settings();
    if (name == "exit-status") return exit_status();
    throw std::runtime_error("no part called '" + name + "'");
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Man(const std::string& template_text) {
  const Parts parts{ManSynopsis, ManOptions, ManSettings, ManExitStatus};
  const std::string marker = ".\\\" generated: ";
  std::string page;
  for (const auto& line : Lines(template_text)) {
    page += line.starts_with(marker) ? parts.Make(line.substr(marker.size())) : line + "\n";
  }
  return page;
}

std::string Readme(const std::string& readme) {
  const Parts parts{ReadmeSynopsis, ReadmeOptions, ReadmeSettings, ReadmeExitStatus};
  const std::string begin = "<!-- generated: ";
  std::string text;
  std::string inside;  // the part being skipped, till its end
  for (const auto& line : Lines(readme)) {
    if (!inside.empty()) {
      if (line != "<!-- end of generated: " + inside + " -->") continue;
      inside.clear();
      text += line + "\n";
    } else if (line.starts_with(begin) && line.ends_with(" -->")) {
      inside = line.substr(begin.size(), line.size() - begin.size() - 4);
      text += line + "\n" + parts.Make(inside);
    } else {
      text += line + "\n";
    }
  }
  if (!inside.empty()) throw std::runtime_error("the generated part '" + inside + "' has no end");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "man") {
      const std::string page = Man(ReadAll(args[1]));
      std::ofstream out(args[2], std::ios::binary);
      out << page;
      if (!out.flush()) throw std::runtime_error("cannot write " + args[2]);
      return 0;
    }
    if (args.size() == 2 && args[0] == "readme") {
      std::cout << Readme(ReadAll(args[1]));
      return std::cout.flush() ? 0 : 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "make_docs: " << error.what() << '\n';
    return 1;
  }
  std::cerr << "usage: make_docs man TEMPLATE PAGE | make_docs readme FILE\n";
  return 2;
}
