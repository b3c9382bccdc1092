// SPDX-License-Identifier: GPL-2.0-or-later
//
// The texts of the tables of options and settings mark what is typed as it
// stands (an option, a value, a file's name) `in backquotes`: the manual
// page sets it in bold, the README as code, and a terminal shows it plain.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// `text` as a terminal shows it: the backquotes taken out.
inline std::string Plain(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c != '`') plain += c;
  }
  return plain;
}

}  // namespace platform::text
