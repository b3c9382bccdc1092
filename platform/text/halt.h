// SPDX-License-Identifier: GPL-2.0-or-later
//
// Ending the program from deep inside a wait or a key read: the window was
// closed, a headless replay ran out at a key read, the recording could not be
// written, the display went away. The session catches it, writes the
// screenshot, says `message` (when there is one) and leaves with `status`.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

// The statuses the program ends with, the ones the README and the manual
// page list. A plain enum: a Halt, the game's own return and main() all
// carry them as int. The game returns the standard library's
// EXIT_SUCCESS and EXIT_FAILURE itself, which are the first two.
enum ExitStatus : int {
  kStatusOk = EXIT_SUCCESS,          // the match ended, the window closed, a replay ran out
  kStatusNoGraphics = EXIT_FAILURE,  // graphics could not start
  kStatusBadStart = 2,               // a bad command line, settings file, recording or output
  kStatusOutputLost = 3,             // a recording or screenshot could not be written
  kStatusDisplayLost = 4,            // the X server or the window went away
  kStatusHostGone = 5,               // a guest's host went away, or none answered
  kStatusRefused = 6,                // a guest's host refused it
};
static_assert(kStatusOk == 0 && kStatusNoGraphics == 1, "the statuses players have known");

// When the program ends with each status, for the README's and the manual
// page's tables (packaging/make_docs.cpp), `code` in backquotes. A new
// status is an enumerator above and an entry here, in the same order.
struct ExitStatusMeaning {
  ExitStatus status;
  std::string_view when;
};
inline constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {kStatusOk,
     "the game ended, the window was closed, or a headless replay ran out; on a guest, the "
     "host's match ended"},
    {kStatusNoGraphics, "graphics could not start (no display, say)"},
    {kStatusBadStart,
     "a bad command line or settings file (`worm: FILE:LINE: ...`), a settings file or kept "
     "setup that is no regular file (`worm: FILE: a named pipe, not a settings file`), an "
     "output file that is a folder or cannot be written (`worm: FILE: cannot write: ...`), an "
     "output file that is the "
     "replayed recording, the settings file read, the kept setup or the other output (`worm: "
     "FILE: ...`), `--again` with nothing kept, a recording that cannot be read or is malformed "
     "(`worm: FILE:LINE: ...`), or a port the host cannot have; nothing has been drawn or "
     "written"},
    {kStatusOutputLost,
     "the recording or the screenshot could not be written (a full disk, a closed pipe; "
     "`worm: FILE: cannot write: ...`)"},
    {kStatusDisplayLost,
     "the display went away while playing (the X server ended, or another program closed the "
     "connection or destroyed the window): `worm: the display went away (...)`; the screenshot "
     "is still written"},
    {kStatusHostGone,
     "on a guest: the host went away or the connection was lost (`worm: the host has left`), "
     "or no host answered (then nothing has been written)"},
    {kStatusRefused,
     "on a guest: the host refused it (wrong password, no password given to a host that needs "
     "one, versions that cannot play together, the host full, too many tries from its "
     "address); nothing has been written"},
};
static_assert(
    [] {
      int next = kStatusOk;
      for (const ExitStatusMeaning& meaning : kExitStatusMeanings) {
        if (meaning.status != next++) return false;
      }
      return true;
    }(),
    "every status has its meaning, in order");

struct Halt {
  explicit Halt(int status_ = kStatusOk, std::string message_ = {})
      : status(status_), message(std::move(message_)) {}
  int status;
  std::string message;  // for the player, without "worm: "
};

// Ends the program at once from where neither a Halt may be thrown nor the
// call returned to (inside Xlib, whose I/O error handler must not return):
// writes the screenshot of the running program from the screen in memory,
// says `message` and exits with `status`. Nothing else is tidied: the
// recording is on disk already, key by key.
[[noreturn]] void EndProgramNow(int status, const std::string& message);

}  // namespace platform
