// SPDX-License-Identifier: GPL-2.0-or-later
//
// The settings in force: the defaults overlaid by the file, overlaid by the
// command line; and their listing for --show-settings.
#include <algorithm>

#include "platform/settings/settings.h"
#include "platform/text/lines.h"

namespace platform::settings {
namespace {

// Overlays assignments on the default settings and prints the outcome. Resolve applies the file's
// list and then the command line's, noting each source at the setting's position in the table;
// Show walks the same table and pairs each entry with the source at that index. Both therefore
// need setting pointers that point into Table() itself, not at copies. QuoteValue keeps the
// printed values readable by the settings parser.
std::size_t IndexOf(const Setting* setting) {
  return static_cast<std::size_t>(setting - Table().data());
}

std::string Describe(const Source& source) {
  switch (source.kind) {
    case Source::Kind::kDefault:
      return "the default";
    case Source::Kind::kFile:
      return "from " + source.file + ":" + std::to_string(source.line);
    case Source::Kind::kCommandLine:
      return "from the command line";
  }
  return "";
}

}  // namespace

InForce Resolve(std::span<const Assignment> file, std::span<const Assignment> command_line) {
  InForce in_force;
  // One slot for each table entry; a fresh Source is kDefault, so settings nobody assigned are
  // already described correctly.
  in_force.sources.resize(Table().size());
  // The order is the precedence: a later assignment overwrites both value and source, also within
  // one list.
  for (const auto list : {file, command_line}) {
    for (const Assignment& assignment : list) {
      // Checked when the assignment was read: it cannot fail here.
      Apply(*assignment.setting, assignment.value, in_force.values);
      in_force.sources[IndexOf(assignment.setting)] = assignment.source;
    }
  }
  return in_force;
}

std::string QuoteValue(std::string_view value) {
  // Without the cast, a signed char would make UTF-8 bytes such as 0xC3 negative and count them as
  // control bytes.
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  // A quote in the middle may stay bare, since the parser looks for one only at the start. An
  // empty value is quoted so that it stays visible.
  const bool plain = !value.empty() && !text::IsBlank(value.front()) &&
                     !text::IsBlank(value.back()) && value.front() != '"' &&
                     value.find('#') == std::string_view::npos &&
                     std::none_of(value.begin(), value.end(), control);
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    switch (c) {
      case '"':
      case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (control(c)) {
          constexpr char kHex[] = "0123456789abcdef";
          const auto byte = static_cast<unsigned char>(c);
          quoted += "\\x";
          // High half first, always two digits as the parser demands: byte 0x1B becomes \x1b.
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 15];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + '"';
}

std::string Show(const InForce& in_force) {
  std::string text =
      "# worm settings: each one's value in force and where it came from.\n"
      "# A settings file takes these lines as they are; '#' begins a comment.\n";
  const auto table = Table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Setting& setting = table[i];
    text += "\n# " + std::string(setting.description) + "\n";
    text += "# (" + std::string(setting.takes) + ")\n";
    text += std::string(setting.name) + " = " + QuoteValue(setting.format(in_force.values)) +
            "  # " + Describe(in_force.sources[i]) + "\n";
  }
  return text;
}

}  // namespace platform::settings
