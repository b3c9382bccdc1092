// SPDX-License-Identifier: GPL-2.0-or-later
//
// What SDL does not tell about the game window on X11: the size the window
// really has (without a window manager a full-screen window keeps the size it
// had, while SDL takes it for the screen's), and that the display went away
// (the X server ended, the connection was cut, the window was destroyed by
// another program). Types are kept opaque here so that Xlib's macros stay out
// of the files that include this one.
#pragma once

#include <memory>
#include <optional>

namespace platform::x11 {

struct WindowSize {
  int width = 0, height = 0;
};

class DisplayWatch {
 public:
  // Watches `window` on SDL's connection `display` (a Display*). The X error
  // handlers are the process's own: one watch at a time. Null when Xlib
  // cannot be reached.
  static std::unique_ptr<DisplayWatch> Start(void* display, unsigned long window);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // An event SDL passed on (an XEvent*): the window resized or destroyed.
  void Saw(const void* event);
  // The window's size as the X server has it.
  [[nodiscard]] WindowSize Size() const { return size_; }
  // Whether the window is gone: destroyed, or refused as a bad window.
  [[nodiscard]] bool WindowGone() const;
  // Waits until the server has answered every request sent, so that the
  // errors of those about a window that is gone come while the handler here
  // still takes them (SDL_Quit puts back Xlib's, which ends the program).
  void Settle() const;

 private:
  DisplayWatch() = default;
  struct Xlib;
  std::unique_ptr<Xlib> xlib_;
  unsigned long window_ = 0;
  WindowSize size_;
};

}  // namespace platform::x11
