// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/stop_signals.h"

#include <csignal>
#include <iostream>
#include <string>

#include "platform/text/halt.h"

namespace platform {
namespace {

// The signal caught, and which of the two ways caught it: each way reads
// only its own.
enum class Way { kNone, kWindow, kDedicated };
volatile std::sig_atomic_t g_stop_signal = 0;
Way g_way = Way::kNone;

extern "C" void MarkStop(int signal) { g_stop_signal = signal; }

std::optional<int> Caught(Way way) {
  if (g_way != way || g_stop_signal == 0) return std::nullopt;
  return static_cast<int>(g_stop_signal);
}

}  // namespace

WindowStopSignals::WindowStopSignals(bool take) {
  if (!take) return;
  g_stop_signal = 0;
  for (const int number : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    if (::sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction taken {};
    taken.sa_handler = MarkStop;
    ::sigemptyset(&taken.sa_mask);
    // No SA_RESTART: a wait for the window's events ends at the signal.
    if (::sigaction(number, &taken, nullptr) == 0) taken_.push_back(number);
  }
  if (!taken_.empty()) g_way = Way::kWindow;
}

WindowStopSignals::~WindowStopSignals() { PutBack(); }

void WindowStopSignals::EndByTheSignal() {
  const int number = Caught(Way::kWindow).value_or(0);
  PutBack();
  if (number == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::raise(number);
}

void WindowStopSignals::PutBack() {
  for (const int number : taken_) std::signal(number, SIG_DFL);
  if (!taken_.empty()) g_way = Way::kNone;
  taken_.clear();
}

int NotedStopSignal() { return Caught(Way::kWindow).value_or(0); }

void CatchStopSignals() {
  g_way = Way::kDedicated;
  struct sigaction action {};
  action.sa_handler = MarkStop;
  sigemptyset(&action.sa_mask);
  // A wait that a signal cuts short is simply looked at again.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

std::optional<int> StopSignal() { return Caught(Way::kDedicated); }

// The mark is never cleared, so once a signal has come each further call throws again, here in
// ordinary code because a handler must not throw.
void HaltIfStopped() {
  if (const auto signal = StopSignal()) {
    // Only these two signals are caught, so whatever is not SIGTERM is SIGINT; if both came, the
    // later one is named.
    throw Halt{0, std::string("stopped by ") + (*signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                      ": the match ends here"};
  }
}

}  // namespace platform
