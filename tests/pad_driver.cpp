// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game in its real window with SDL virtual pads attached inside its own
// process, driven by a test: the shipped program has no way in for them.
//
//   worm_pad_driver COMMANDS [worm options...]
//
// COMMANDS (a FIFO, or any file) is read a line at a time from a thread of
// its own, while the game runs as worm would:
//
//   plug N                 attach virtual pad N (1 to 9), the same pad (the
//                          same GUID) every time
//   unplug N               detach it
//   tap N BUTTON           press BUTTON and let it go, each held 80 ms
//   press N BUTTON         hold it down
//   release N BUTTON       let it go
//   axis N AXIS VALUE      move an axis (VALUE as the game controller reports
//                          it: -32768 to 32767 for a stick, 0 to 32767 for a
//                          trigger)
//
// with buttons and axes by SDL's names (a, b, dpleft, dpright, start,
// leftshoulder, leftx, lefttrigger...). After each command, "done COMMAND"
// goes to standard output; each time the game starts to wait for a key,
// "key-wait N" does, N counting from 1.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match/game.h"
#include "platform/backend.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"
#include "tests/virtual_pad.h"

namespace {

using platform::testing::VirtualPad;

std::mutex g_output;

void Say(const std::string& line) {
  const std::lock_guard lock(g_output);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class AnnouncingBackend final : public platform::Backend {
 public:
  explicit AnnouncingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}
  void Wait(int ms, platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    inner_->Wait(ms, screen, keys);
  }
  void Poll(platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    inner_->Poll(screen, keys);
  }
  void WaitForKey(platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    Say("key-wait " + std::to_string(++waits_));
    inner_->WaitForKey(screen, keys);
  }
  void Flush(platform::Framebuffer& screen) override { inner_->Flush(screen); }

 private:
  std::unique_ptr<Backend> inner_;
  int waits_ = 0;
};

void Drive(const std::string& path) {
  std::array<std::unique_ptr<VirtualPad>, 10> pads;
  std::ifstream commands(path);
  for (std::string line; std::getline(commands, line);) {
    std::istringstream words(line);
    std::string verb;
    std::string name;
    int n = 0;
    words >> verb >> n;
    if (n < 1 || n >= static_cast<int>(pads.size())) {
      Say("bad command: " + line);
      continue;
    }
    auto& pad = pads[static_cast<std::size_t>(n)];
    if (verb == "plug") {
      if (!pad) {
        pad = std::make_unique<VirtualPad>(static_cast<std::uint16_t>(n),
                                           "worm test pad " + std::to_string(n));
      } else {
        pad->Plug();
      }
      // Time for the game to take it in before it is pressed.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else if (!pad || !pad->plugged()) {
      Say("no pad " + std::to_string(n) + ": " + line);
      continue;
    } else if (verb == "unplug") {
      pad->Unplug();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else if (verb == "tap" || verb == "press" || verb == "release") {
      words >> name;
      const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
      if (button == SDL_CONTROLLER_BUTTON_INVALID) {
        Say("bad button: " + line);
        continue;
      }
      const auto which = static_cast<platform::ControllerButton>(button);
      if (verb != "release") pad->Set(which, true);
      if (verb == "tap") {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pad->Set(which, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
      }
      if (verb == "release") pad->Set(which, false);
    } else if (verb == "axis") {
      int value = 0;
      words >> name >> value;
      const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
      if (axis == SDL_CONTROLLER_AXIS_INVALID) {
        Say("bad axis: " + line);
        continue;
      }
      pad->Set(static_cast<platform::ControllerAxis>(axis), value);
    } else {
      Say("bad command: " + line);
      continue;
    }
    Say("done " + line);
  }
  // The pads stay as they are: SDL_Quit at the game's end takes them away.
  for (auto& pad : pads) static_cast<void>(pad.release());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: worm_pad_driver COMMANDS [worm options...]\n");
    return 2;
  }
  // The pads need SDL's joystick subsystem before the game starts the rest.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    std::fprintf(stderr, "worm_pad_driver: %s\n", SDL_GetError());
    return 1;
  }
  platform::testing::SetBackendWrapper([](std::unique_ptr<platform::Backend> inner) {
    return std::unique_ptr<platform::Backend>(
        std::make_unique<AnnouncingBackend>(std::move(inner)));
  });
  std::thread(Drive, std::string(argv[1])).detach();
  std::vector<const char*> args{"worm"};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  const int status = platform::RunProgram(static_cast<int>(args.size()), args.data(), WormMain);
  // The driving thread may still be blocked in a read: the process ends
  // without unwinding it.
  std::fflush(nullptr);
  std::_Exit(status);
}
