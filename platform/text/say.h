// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the program tells the player on its terminal: one line on standard
// error, after the program's name, as command-line programs do.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace platform::text {

// The line `worm: ` and `parts` on `out`, streamed one after the other. The
// line is put together first and written in one piece: standard error
// writes at once, and a line written bit by bit could come out split by the
// lines of the other programs sharing the terminal (a host and its guests
// started from one script, say).
template <typename... Parts>
void SayTo(std::ostream& out, const Parts&... parts) {
  std::ostringstream line;
  line << "worm: ";
  (line << ... << parts);
  line << '\n';
  out << line.str() << std::flush;
}

// The line on standard error, where the player reads it.
template <typename... Parts>
void Say(const Parts&... parts) {
  SayTo(std::cerr, parts...);
}

}  // namespace platform::text
