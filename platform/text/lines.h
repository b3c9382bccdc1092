// SPDX-License-Identifier: GPL-2.0-or-later
//
// The line-oriented text files the program reads (recordings, the settings
// file): lines end at '\n', a '\r' before it is a blank, '#' begins a
// comment that runs to the end of the line, and a NUL byte is never part of
// such a file.
#pragma once

#include <string_view>

namespace platform::text {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the next line off the front of `text`, without its '\n'.
inline std::string_view TakeLine(std::string_view& text) {
  const std::size_t eol = text.find('\n');
  const std::string_view line = text.substr(0, eol);
  text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  return line;
}

inline bool HasNul(std::string_view line) { return line.find('\0') != std::string_view::npos; }

// The line up to its comment.
inline std::string_view WithoutComment(std::string_view line) {
  return line.substr(0, line.find('#'));
}

}  // namespace platform::text
