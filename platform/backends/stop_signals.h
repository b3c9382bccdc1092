// SPDX-License-Identifier: GPL-2.0-or-later
//
// SIGTERM and SIGINT, for a program that has something to finish before it
// ends: once caught, a signal only marks the stop, and a backend's next look
// ends the match there as any halt does, so that the screenshot is written,
// the goodbyes are said and the recording, written key by key, is whole.
// Two ways, one for each kind of program:
// - with a window (WindowStopSignals): the waits for the window's events end
//   the session with Halt(128 + the signal), and once everything is written
//   the program ends by that signal, as it would have without the note;
// - with nobody at it, a dedicated host (CatchStopSignals): a service
//   manager's SIGTERM or a terminal's SIGINT ends the match with status 0
//   and a line that says so.
#pragma once

#include <optional>
#include <vector>

namespace platform {

// For as long as a session with a window plays: the signals noted, where
// they still have their default handling (not in a program that embeds the
// session and gave them its own), and put back after.
class WindowStopSignals {
 public:
  // `take`: there is a window whose waits see the note; else nothing.
  explicit WindowStopSignals(bool take);
  WindowStopSignals(const WindowStopSignals&) = delete;
  WindowStopSignals& operator=(const WindowStopSignals&) = delete;
  ~WindowStopSignals();

  // Once everything is written: the program ends by the signal that
  // stopped it (a shell sees 128 + N); nothing if none did.
  void EndByTheSignal();

 private:
  void PutBack();
  std::vector<int> taken_;
};

// The signal that asked a program with a window to end, or 0.
int NotedStopSignal();

// From now on SIGTERM and SIGINT ask a dedicated host for a stop instead of
// ending the program where it stands.
void CatchStopSignals();

// The signal that asked a dedicated host for a stop, if one has.
std::optional<int> StopSignal();

// Throws the Halt that ends the match, with status 0, when a dedicated host
// has been asked for a stop.
void HaltIfStopped();

}  // namespace platform
