// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/backends/x11_display.h"

#include <SDL_config.h>

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>

#include "platform/text/halt.h"

namespace platform::x11 {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);

// The window of the one watch there is, and whether it is gone. Atomic: an
// error handler runs in whichever thread met the error.
std::atomic<unsigned long> g_window{0};
std::atomic<bool> g_window_gone{false};
ErrorHandler g_previous_error = nullptr;

// A request about the game window that the server refused because the window
// no longer exists: another program destroyed it. Everything after that is
// about a window that is gone. Any other error is not ours to judge.
int OnError(Display* display, XErrorEvent* error) {
  const unsigned long window = g_window.load();
  const bool about_ours = (error->error_code == BadWindow || error->error_code == BadDrawable) &&
                          window != 0 && error->resourceid == window;
  if (about_ours) g_window_gone = true;
  if (about_ours || g_window_gone) return 0;
  return g_previous_error != nullptr ? g_previous_error(display, error) : 0;
}

// The connection to the X server is lost. Xlib ends the program as soon as
// this handler returns, and nothing of the connection may be used again: the
// screenshot is written from the screen in memory and the program ends here.
int OnIoError(Display*) {
  EndProgramNow(kStatusDisplayLost,
                "the display went away (the connection to the X server was lost)");
}

}  // namespace

// Xlib as SDL loaded it: the handlers set here are the ones its calls use.
struct DisplayWatch::Xlib {
  void* library = nullptr;
  Display* display = nullptr;
  ErrorHandler (*set_error)(ErrorHandler) = nullptr;
  IoErrorHandler (*set_io_error)(IoErrorHandler) = nullptr;
  IoErrorHandler previous_io = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  ~Xlib() {
    if (library != nullptr) dlclose(library);
  }
};

std::unique_ptr<DisplayWatch> DisplayWatch::Start(void* display, unsigned long window) {
  auto xlib = std::make_unique<Xlib>();
  xlib->display = static_cast<Display*>(display);
  // Already loaded by SDL, or there is no X11 here at all.
  xlib->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib->library == nullptr) return nullptr;
  xlib->set_error =
      reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(xlib->library, "XSetErrorHandler"));
  xlib->set_io_error = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(
      dlsym(xlib->library, "XSetIOErrorHandler"));
  const auto get_attributes = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
      dlsym(xlib->library, "XGetWindowAttributes"));
  xlib->sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib->library, "XSync"));
  if (!xlib->set_error || !xlib->set_io_error || !get_attributes || !xlib->sync) return nullptr;

  std::unique_ptr<DisplayWatch> watch(new DisplayWatch);
  watch->window_ = window;
  g_window = window;
  g_window_gone = false;
  g_previous_error = xlib->set_error(OnError);
  xlib->previous_io = xlib->set_io_error(OnIoError);
  XWindowAttributes attributes{};
  if (get_attributes(xlib->display, window, &attributes) != 0) {
    watch->size_ = {attributes.width, attributes.height};
  }
  watch->xlib_ = std::move(xlib);
  return watch;
}

DisplayWatch::~DisplayWatch() {
  // Put back only what is still ours: SDL puts back its own when it ends.
  if (const ErrorHandler now = xlib_->set_error(g_previous_error); now != OnError) {
    xlib_->set_error(now);
  }
  if (const IoErrorHandler now = xlib_->set_io_error(xlib_->previous_io); now != OnIoError) {
    xlib_->set_io_error(now);
  }
  g_window = 0;
  g_previous_error = nullptr;
}

void DisplayWatch::Saw(const void* any) {
  const auto* event = static_cast<const XEvent*>(any);
  if (event->type == DestroyNotify && event->xdestroywindow.window == window_) {
    g_window_gone = true;
  } else if (event->type == ConfigureNotify && event->xconfigure.window == window_) {
    size_ = {event->xconfigure.width, event->xconfigure.height};
  }
}

bool DisplayWatch::WindowGone() const { return g_window_gone; }

void DisplayWatch::Settle() const {
  if (g_window_gone) xlib_->sync(xlib_->display, False);
}

}  // namespace platform::x11

#else  // SDL without X11: nothing to watch.

namespace platform::x11 {

struct DisplayWatch::Xlib {};
std::unique_ptr<DisplayWatch> DisplayWatch::Start(void*, unsigned long) { return nullptr; }
DisplayWatch::~DisplayWatch() = default;
void DisplayWatch::Saw(const void*) {}
bool DisplayWatch::WindowGone() const { return false; }
void DisplayWatch::Settle() const {}

}  // namespace platform::x11

#endif
