// SPDX-License-Identifier: GPL-2.0-or-later
//
// Ending the program from deep inside a wait or a key read: the window was
// closed, a headless replay ran out at a key read, the recording could not be
// written, the display went away. The session catches it, writes the
// screenshot, says `message` (when there is one) and leaves with `status`.
#pragma once

#include <string>

namespace platform {

struct Halt {
  explicit Halt(int status_ = 0, std::string message_ = {})
      : status(status_), message(std::move(message_)) {}
  int status;
  std::string message;  // for the player, without "worm: "
};

// The statuses the program can end with (also in the README).
inline constexpr int kStatusOutputLost = 3;   // a recording or screenshot could not be written
inline constexpr int kStatusDisplayLost = 4;  // the X server or the window went away

}  // namespace platform

namespace platform {

// Ends the program at once from where neither a Halt may be thrown nor the
// call returned to (inside Xlib, whose I/O error handler must not return):
// writes the screenshot of the running program from the screen in memory,
// says `message` and exits with `status`. Nothing else is tidied: the
// recording is on disk already, key by key.
[[noreturn]] void EndProgramNow(int status, const std::string& message);

// The signal (SIGTERM or SIGINT) that asked a program with a window to end,
// or 0. The window's waits end the session on it with Halt(128 + it), so
// that the screenshot is written; the program then ends by that signal.
int StopSignal();

}  // namespace platform
