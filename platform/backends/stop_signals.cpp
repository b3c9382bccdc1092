// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/stop_signals.h"

#include <csignal>
#include <string>

#include "platform/text/halt.h"

namespace platform {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void MarkStop(int signal) { g_stop_signal = signal; }

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = MarkStop;
  sigemptyset(&action.sa_mask);
  // A wait that a signal cuts short is simply looked at again.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

std::optional<int> StopSignal() {
  if (g_stop_signal == 0) return std::nullopt;
  return static_cast<int>(g_stop_signal);
}

void HaltIfStopped() {
  if (const auto signal = StopSignal()) {
    throw Halt{0, std::string("stopped by ") + (*signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                      ": the match ends here"};
  }
}

}  // namespace platform
