// SPDX-License-Identifier: GPL-2.0-or-later
//
// The programs of a match across machines, as the tests start them on
// 127.0.0.1: guests and watchers, headless, with the files they write; and
// the replay of a host's recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"

namespace platform::net {

// Looks again and again until `ready` says yes, or patience runs out.
inline bool WaitUntil(const std::function<bool()>& ready,
                      std::chrono::steady_clock::duration patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A program of the match, with the files it writes.
struct Player {
  std::unique_ptr<Child> child;
  std::string record;
  std::string screenshot;
  std::uint16_t port = 0;  // a host's, once it has said it; 0 if it never did
};

// A headless guest of the host at `port`: "--join" or "--watch".
inline Player StartGuest(const std::string& role, std::uint16_t port,
                         const std::vector<std::string>& extra = {}) {
  Player guest{nullptr, TempPath("guest.keys"), TempPath("guest.png")};
  std::vector<std::string> argv{
      WORM_BINARY, "--headless", role,           "127.0.0.1:" + std::to_string(port),
      "--record",  guest.record, "--screenshot", guest.screenshot};
  argv.insert(argv.end(), extra.begin(), extra.end());
  guest.child = std::make_unique<Child>(argv);
  return guest;
}

// The screenshot of the host's recording replayed headless.
inline std::string ReplayedScreenshot(const std::string& recording) {
  const std::string shot = TempPath("replayed.png");
  const Ran ran =
      RunToEnd({WORM_BINARY, "--headless", "--replay", recording, "--screenshot", shot});
  EXPECT_EQ(ran.status, 0) << ran.output;
  return ReadFile(shot);
}

}  // namespace platform::net
