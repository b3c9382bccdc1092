// SPDX-License-Identifier: GPL-2.0-or-later
//
// A program with nobody at it (a dedicated host) is stopped by a signal:
// SIGTERM from a service manager, SIGINT from a terminal. Once caught, the
// signal only marks the stop; the backend's next look ends the match there,
// as the window's close button does, so that the goodbyes are said and the
// recording, written key by key, is whole.
#pragma once

#include <optional>

namespace platform {

// From now on SIGTERM and SIGINT ask for a stop instead of ending the
// program where it stands.
void CatchStopSignals();

// The signal that asked for a stop, if one has.
std::optional<int> StopSignal();

// Throws the Halt that ends the match, with status 0, when a stop has been
// asked for.
void HaltIfStopped();

}  // namespace platform
