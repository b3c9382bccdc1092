// SPDX-License-Identifier: GPL-2.0-or-later
//
// The few requests the window tests make of the X server themselves, apart
// from the rest of the harness because Xlib's macros (None, Bool, Status, ...)
// would clash with it. Xlib is loaded at run time, so the tests need no link
// to it.
#include "tests/x11_harness.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace platform {
namespace {

// Xlib, loaded at run time.
struct Xlib {
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  Xlib() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto get = [&](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      ok = ok && call != nullptr;
    };
    ok = true;
    get(open, "XOpenDisplay");
    get(intern, "XInternAtom");
    get(send, "XSendEvent");
    get(destroy, "XDestroyWindow");
    get(sync, "XSync");
    get(close, "XCloseDisplay");
    get(set_handler, "XSetErrorHandler");
  }
  Xlib(const Xlib&) = delete;
  Xlib& operator=(const Xlib&) = delete;
  ~Xlib() {
    if (library != nullptr) dlclose(library);
  }
  void* library = nullptr;
  bool ok = false;
  Display* (*open)(const char*) = nullptr;
  Atom (*intern)(Display*, const char*, int) = nullptr;
  int (*send)(Display*, Window, int, long, XEvent*) = nullptr;
  int (*destroy)(Display*, Window) = nullptr;
  int (*sync)(Display*, int) = nullptr;
  int (*close)(Display*) = nullptr;
  ErrorHandler (*set_handler)(ErrorHandler) = nullptr;
};

// Errors of the requests below, which the default handler would answer by
// ending the whole test program (a window already gone, say).
int request_errors = 0;
int CountError(Display*, XErrorEvent*) {
  ++request_errors;
  return 0;
}

// Sends one request about `window` on a connection of its own, and waits
// for the server to take it; the number of errors it caused.
int OnWindow(const std::function<void(const Xlib&, Display*)>& request) {
  const Xlib xlib;
  EXPECT_TRUE(xlib.ok) << dlerror();
  if (!xlib.ok) return -1;
  Display* display = xlib.open(nullptr);
  EXPECT_NE(display, nullptr);
  if (display == nullptr) return -1;
  request_errors = 0;
  const Xlib::ErrorHandler before = xlib.set_handler(CountError);
  request(xlib, display);
  xlib.sync(display, 0);
  xlib.set_handler(before);
  xlib.close(display);
  return request_errors;
}

}  // namespace

void RequestClose(unsigned long window) {
  const int errors = OnWindow([&](const Xlib& xlib, Display* display) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib.intern(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(xlib.intern(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    EXPECT_NE(xlib.send(display, window, 0, NoEventMask, &event), 0);
  });
  EXPECT_EQ(errors, 0) << "window " << window << " could not be asked to close";
}

void DestroyWindow(unsigned long window) {
  const int errors =
      OnWindow([&](const Xlib& xlib, Display* display) { xlib.destroy(display, window); });
  EXPECT_EQ(errors, 0) << "window " << window << " could not be destroyed";
}

std::shared_ptr<void> HoldConnection() {
  auto xlib = std::make_shared<Xlib>();
  if (!xlib->ok) return nullptr;
  Display* display = xlib->open(nullptr);
  if (display == nullptr) return nullptr;
  return std::shared_ptr<void>(display,
                               [xlib](void* held) { xlib->close(static_cast<Display*>(held)); });
}

}  // namespace platform
