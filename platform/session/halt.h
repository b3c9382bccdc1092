// SPDX-License-Identifier: GPL-2.0-or-later
//
// Ending the program from deep inside a wait or a key read: the window was
// closed, a headless replay ran out at a key read, the recording could not be
// written, the display went away. The session catches it, writes the
// screenshot, says `message` (when there is one) and leaves with `status`.
#pragma once

#include <cstdlib>
#include <string>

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
