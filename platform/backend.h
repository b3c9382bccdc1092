// SPDX-License-Identifier: GPL-2.0-or-later
//
// The narrow seam between the platform layer and the machine: a real window,
// or the headless backend that only keeps the game clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys/key_queue.h"
#include "platform/keys/pad_claims.h"
#include "platform/screen/framebuffer.h"
#include "platform/settings/settings.h"

namespace platform {

// Where a replay in a window stands, for the bar drawn over the foot of the
// picture (never into the screen itself).
struct TimelineBar {
  std::int64_t at_ms = 0;              // the game clock now
  std::int64_t length_ms = 1;          // the stamp of the recording's last key
  std::vector<std::int64_t> rounds{};  // the round starts seen so far
  bool held = false;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Lets `ms` milliseconds of real time pass since the last deadline, showing
  // the screen and taking typed keys into `keys` meanwhile. Headless: returns
  // at once. Throws Halt when the window is closed.
  virtual void Wait(int ms, Framebuffer& screen, KeyQueue& keys) = 0;
  // Takes any keys typed by now into `keys`, without waiting.
  virtual void Poll(Framebuffer& screen, KeyQueue& keys) = 0;
  // Blocks until at least one key has been added to `keys`, showing the
  // screen meanwhile. Throws Halt when the window is closed, or at once when
  // there is no keyboard at all (headless).
  virtual void WaitForKey(Framebuffer& screen, KeyQueue& keys) = 0;
  // Shows the screen now if it changed (before the program ends, say).
  virtual void Flush(Framebuffer& screen) = 0;
  // Shows a replay's bar over the picture from the next present on, or
  // takes it away (nothing). Only a window has one.
  virtual void ShowTimeline(const std::optional<TimelineBar>& /*bar*/) {}

  // What must go on while this backend holds the game without returning
  // (the player's pause): a network link keeps its connections alive and
  // its news coming. Called every few milliseconds while held.
  void WhileHeld(std::function<void()> meanwhile) { meanwhile_ = std::move(meanwhile); }

 protected:
  [[nodiscard]] bool HasMeanwhile() const { return static_cast<bool>(meanwhile_); }
  void Meanwhile() const {
    if (meanwhile_) meanwhile_();
  }

 private:
  std::function<void()> meanwhile_;
};

// No window, no real waiting: the game clock alone moves.
std::unique_ptr<Backend> MakeHeadlessBackend();

// A word the window shows over the picture, on its own surface: never in
// the framebuffer, so that no screenshot or recording holds it. At (`x`,
// `y`) of the 640 x 480 screen, in the 8 x 8 font, in palette colour
// `colour` on black.
struct SurfaceWord {
  std::string text;
  int x = 0;
  int y = 0;
  int colour = 15;
  friend bool operator==(const SurfaceWord&, const SurfaceWord&) = default;
};

// What the game asks of the players now, as the session reads it from the
// screen: for a backend that offers the answer's own field (the page on a
// touch screen, whose players have no keyboard until a field brings up the
// phone's own).
struct Asking {
  enum class What { kNothing, kCount, kMode, kScore, kName, kKey, kKeysAgain };
  What what = What::kNothing;
  int player = 0;       // 1 to 4 for kName, kKey and kKeysAgain
  int binding = 0;      // kKey: 0 clockwise, 1 counterclockwise, 2 firing
  bool attack = false;  // attack mode was chosen

  friend bool operator==(const Asking&, const Asking&) = default;
};

struct WindowSettings {
  int scale = 0;  // 0: the largest whole scale that fits the display
  bool fullscreen = false;
  settings::Scaling scaling = settings::Scaling::kAuto;
  bool key_repeat = true;  // off: a held key is one key press
  settings::PauseKey pause_key = settings::PauseKey::kPause;
  bool pause_on_focus_loss = false;  // pause when the window loses the keyboard
  bool verbose = false;              // failure messages with the video driver's own words
  // A gamecontrollerdb.txt file named by the player, with the mappings of
  // pads SDL does not know; empty for none.
  std::string pad_mappings{};
  // The pad numbers computer players hold, which no real pad may take;
  // null: none are held.
  PadClaims* pad_claims = nullptr;
  // What the game asks now; empty: no backend needs to know.
  std::function<Asking()> asking{};
  // The words to show over the picture as they stand (the session's); null:
  // none.
  const std::vector<SurfaceWord>* words = nullptr;
};

// Opens the game window, which reads the gamepads too. On failure returns
// null and puts a message for a person into `error` (no display, say).
std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& settings, std::string& error);

}  // namespace platform
