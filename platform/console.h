// SPDX-License-Identifier: GPL-2.0-or-later
//
// Keyboard, time, random numbers and the console text lines that the setup
// questions are written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Waits for a key and returns its code, 0 to 255, without echo. A key
// without a character arrives as two codes: 0, then its PC scan code.
int getch();
// Nonzero when a key is waiting; the key stays for the next getch().
int kbhit();
// Moves the game clock by `ms`; in a window it also waits that long.
void delay(int ms);
// The game clock: the milliseconds of every delay() so far.
std::int64_t gameclock();

// The game's own generator: state 1 at start, never reseeded.
int rand();
// 0 to n - 1 for n >= 1.
int random(int n);

// Writes one console line on the graphics screen, scrolling when full.
void writeline(std::string_view text);
// Reads one typed line, echoed as it is typed; Backspace removes the last
// character and Enter ends the line. At most `max_chars` are kept; extended
// keys are ignored.
std::string readline(std::size_t max_chars = 79);
// Reads a typed line that begins with a decimal integer from -32768 to 32767
// and drops the rest of the line. Lines of blanks are passed over. Returns
// nothing for a line that does not begin with such a number.
std::optional<int> readint();

// Writes text to the terminal the program was started from (used only when
// the graphics screen cannot start).
void print(std::string_view text);

}  // namespace platform
