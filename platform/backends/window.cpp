// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game window: SDL shows the framebuffer, scaled by whole numbers or
// fitted to the window (platform/backends/fit_scaling.h), and turns typed
// keys into console codes.
#include <SDL.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/pacing.h"
#include "platform/backends/window_events.h"
#include "platform/backends/window_layout.h"
#include "platform/backends/window_present.h"
#include "platform/backends/x11_display.h"
#include "platform/text/halt.h"
#include "platform/text/say.h"

// Last: on X11 it brings Xlib and its macros (None, Bool, Status, ...).
#include <SDL_syswm.h>

namespace platform {

namespace {

using pacing::Clock;

constexpr const char* kTitle = "KROVA WORM VELDRIX";

// How often a pause that holds a network link looks up for it: well within
// the peers' patience, and at a hundredth of a core.
constexpr int kHeldLookMs = 10;

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// Library messages written straight to standard error while SDL starts
// (a warning about XDG_RUNTIME_DIR from a Wayland library it tries, say):
// they mean nothing to a player, so they go nowhere unless --verbose.
class QuietStderr {
 public:
  explicit QuietStderr(bool quiet) {
    if (!quiet) return;
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
      if (null >= 0) close(null);
      Restore();
      return;
    }
    close(null);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  ~QuietStderr() { Restore(); }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

// SDL's video subsystem, from SDL_Init to SDL_Quit.
class SdlVideo {
 public:
  explicit SdlVideo(bool verbose) {
    // The picture is drawn into the window's own surface, which on X11 is
    // shared memory that the server copies from: only the changed parts are
    // scaled and sent. Emulating that surface through a texture would make
    // every present redraw the whole window. Default priority: a user's own
    // environment variable still wins.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Waiting for vertical sync inside a present would lengthen the game's
    // ticks, so not even the environment turns it on (a surface emulated
    // through a texture presents with a renderer).
    SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, "0", SDL_HINT_OVERRIDE);
    // Ctrl+C and kill end the program as they end any other; the keys
    // recorded so far are on disk already.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    const QuietStderr quiet(!verbose);
    ok_ = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  ~SdlVideo() { SDL_Quit(); }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

bool HasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What to tell a player when there is nowhere to show a window; SDL's own
// words (about video drivers, say) only when they asked for them.
std::string NoDisplayMessage(const std::string& sdl_says, bool verbose) {
  std::string message;
  if (HasEnv("DISPLAY")) {
    message = std::string("cannot open the display ") + std::getenv("DISPLAY");
  } else if (HasEnv("WAYLAND_DISPLAY")) {
    message = std::string("cannot open the display ") + std::getenv("WAYLAND_DISPLAY");
  } else {
    message = "no display found: DISPLAY is not set";
  }
  if (!verbose) return message;
  // What was looked at, in the player's words first, then SDL's.
  std::string found;
  if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY"))
    found = "no DISPLAY or WAYLAND_DISPLAY is set";
  if (!sdl_says.empty()) found += (found.empty() ? "" : "; ") + sdl_says;
  if (!found.empty()) message += " (" + found + ")";
  return message;
}

bool ShowsNothing(const char* driver) {
  // These drivers draw into memory only: a window nobody could see.
  for (const char* name : {"dummy", "offscreen", "evdev"}) {
    if (std::strcmp(driver, name) == 0) return true;
  }
  return false;
}

void SleepUntil(Clock::time_point when) {
  // steady_clock is CLOCK_MONOTONIC, so its time points are absolute
  // deadlines for clock_nanosleep.
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

class WindowBackend final : public Backend {
 public:
  // Opens the window; on failure leaves a message in `error` and `ok()`
  // false.
  WindowBackend(const WindowSettings& settings, std::string& error)
      : video_(settings.verbose), settings_(settings) {
    if (!video_.ok()) {
      error = NoDisplayMessage(SDL_GetError(), settings.verbose);
      return;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver)) {
      // SDL_VIDEODRIVER named only when it is what chose the driver.
      std::string says = std::string("the video driver \"") + driver + "\" shows no window";
      if (HasEnv("SDL_VIDEODRIVER")) says += ", and SDL_VIDEODRIVER asks for it";
      error = NoDisplayMessage(says, settings.verbose);
      return;
    }
    // Far beyond the largest screens, a window is wider than X11 allows.
    if (settings.scale > platform::settings::kMaxScale) {
      error = "scale " + std::to_string(settings.scale) + " is too large for a window (at most " +
              std::to_string(platform::settings::kMaxScale) + ")";
      return;
    }

    const SDL_Rect usable = UsableArea();
    const int fitting = window::WholeScale(usable.w, usable.h);
    display_fits_whole_ = fitting > 1;
    const int scale = settings.scale > 0 ? settings.scale : fitting;
    if (settings.scale > fitting && !settings.fullscreen) {
      text::Say("scale ", settings.scale, " is larger than the display; the window opens at ",
                kWidth * scale, " x ", kHeight * scale, " all the same");
    }
    int width = kWidth * scale;
    int height = kHeight * scale;
    // With no scale asked for and the picture free to fit, the window takes
    // as much of the display as a 4:3 picture can: a laptop's 1366 x 768
    // gets 1024 x 768, not the 640 x 480 of scale 1.
    if (settings.scale == 0 && window::FitsPicture(settings.scaling, display_fits_whole_, false)) {
      const window::Area fit = window::FitPicture(usable.w, usable.h);
      width = std::max(width, fit.width);
      height = std::max(height, fit.height);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    {
      const QuietStderr quiet(!settings.verbose);
      window_.reset(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, flags));
    }
    if (!window_ || SDL_GetWindowSurface(window_.get()) == nullptr) {
      error = NoDisplayMessage(SDL_GetError(), settings.verbose);
      window_.reset();
      return;
    }
    // Smaller, and part of the picture would be cut off.
    SDL_SetWindowMinimumSize(window_.get(), kWidth, kHeight);
    if (settings.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    void* x11_display = nullptr;
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      x11_display = info.info.x11.display;
      watch_ = x11::DisplayWatch::Start(info.info.x11.display, info.info.x11.window);
      // The window's own events, for the watch: its real size, its end.
      if (watch_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
    events_.emplace(window_.get(), settings, watch_.get(), x11_display);
  }

  ~WindowBackend() override {
    window_.reset();
    if (watch_) watch_->Settle();
  }
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  [[nodiscard]] bool ok() const { return window_ != nullptr; }

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (bool began_now = true;; began_now = false) {
      if (const Clock::duration paused = Pump(screen, keys); paused > Clock::duration{}) {
        // The game clock stood still: what was left of the wait is still to
        // come, and the ticks after it keep their length.
        deadline += paused;
        deadline_ = deadline;
      }
      Clock::time_point now = Clock::now();
      const std::optional<Clock::time_point> due = presenter_.Due(screen, now);
      const Clock::duration cost =
          due ? presenter_.Expect(window_.get(), screen, ViewOf()) : Clock::duration{};
      if (due && *due <= now) {
        if (pacing::PresentInWait(now, deadline, cost, began_now, put_off_)) {
          Present(screen);
          now = Clock::now();
        } else {
          // Left for the next wait, or a poll of the keyboard before it.
          put_off_ = true;
        }
      }
      if (now >= deadline) return;
      const std::optional<Clock::time_point> next_due =
          due && *due > now ? due : std::optional<Clock::time_point>();
      const Clock::time_point wake = pacing::WakeTime(now, deadline, next_due, cost);
      if (wake > now) {
        SleepUntil(wake);
      } else if (now >= deadline - pacing::kSpinMargin) {
        while (Clock::now() < deadline) {
        }
      }
    }
  }

  void Poll(Framebuffer& screen, KeyQueue& keys) override {
    if (const Clock::duration paused = Pump(screen, keys);
        paused > Clock::duration{} && deadline_) {
      *deadline_ += paused;
    }
    const Clock::time_point now = Clock::now();
    if (const auto due = presenter_.Due(screen, now); due && *due <= now) Present(screen);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    const std::size_t before = keys.Size();
    for (;;) {
      NoteWords();
      if (presenter_.Due(screen, Clock::now())) Present(screen);
      Pump(screen, keys);
      if (keys.Size() != before) break;
      events_->Await();
    }
    // The time spent waiting for a person belongs to no tick.
    deadline_.reset();
  }

  void Flush(Framebuffer& screen) override {
    if (presenter_.Due(screen, Clock::now())) Present(screen);
  }

  void ShowTimeline(const std::optional<TimelineBar>& bar) override {
    if (!bar) {
      // The rows under it are drawn again at the next present.
      if (bar_) presenter_.Damage();
      bar_.reset();
      return;
    }
    const bool moved = !bar_ || bar_->held != bar->held || bar_->rounds != bar->rounds ||
                       bar_->at_ms * 640 / bar_->length_ms != bar->at_ms * 640 / bar->length_ms;
    bar_ = bar;
    if (moved) presenter_.ShowTimeline(window_.get(), ViewOf(), *bar_);
  }

 private:
  // The part of the display windows may have (without its panels); the
  // picture's own size when the display says nothing.
  static SDL_Rect UsableArea() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0) {
      return {0, 0, kWidth, kHeight};
    }
    return usable;
  }

  // Takes the events that came; a pause among them holds everything here
  // until the next key. How long it held.
  Clock::duration Pump(Framebuffer& screen, KeyQueue& keys) {
    events_->Pump(keys);
    if (events_->TakeDamage()) presenter_.Damage();
    NoteWords();
    if (!events_->Paused()) return {};
    const Clock::time_point began = Clock::now();
    // The last step drawn, under the word.
    if (presenter_.Due(screen, began)) Present(screen);
    presenter_.ShowPaused(window_.get(), ViewOf());
    while (events_->Paused()) {
      // A network link held here goes on answering its peers meanwhile.
      events_->Await(HasMeanwhile() ? kHeldLookMs : -1);
      Meanwhile();
      events_->Pump(keys);
      if (events_->TakeDamage() && events_->Paused()) {
        presenter_.Damage();
        Present(screen);
        presenter_.ShowPaused(window_.get(), ViewOf());
      }
    }
    Present(screen);
    return Clock::now() - began;
  }

  void Present(Framebuffer& screen) {
    NoteWords();
    if (presenter_.Present(window_.get(), screen, ViewOf())) {
      put_off_ = false;
      presenter_.ShowWords(window_.get(), ViewOf(), shown_words_);
    }
    if (bar_) presenter_.ShowTimeline(window_.get(), ViewOf(), *bar_);
  }

  // Words over the picture that changed since the last present: the whole
  // window is drawn again, without those that went.
  void NoteWords() {
    if (settings_.words == nullptr || *settings_.words == shown_words_) return;
    shown_words_ = *settings_.words;
    presenter_.Damage();
  }

  [[nodiscard]] bool Fits() const {
    return window::FitsPicture(settings_.scaling, display_fits_whole_,
                               (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0);
  }

  // How the picture is laid out in a surface of `width` x `height`: in all
  // of it, unless the window really is smaller than SDL takes it to be (full
  // screen without a window manager, which leaves the window as it was). The
  // picture is laid out in that part, so that it is seen whole and centred.
  [[nodiscard]] window::ViewOf ViewOf() const {
    return [this](int width, int height) {
      const bool fit = Fits();
      if (watch_) {
        const x11::WindowSize real = watch_->Size();
        if (real.width > 0 && real.height > 0) {
          return window::View{std::min(width, real.width), std::min(height, real.height), fit};
        }
      }
      return window::View{width, height, fit};
    };
  }

  // Before SDL itself, so that its X error handlers stay for as long as SDL
  // talks to the server, to the end of SDL_Quit.
  std::unique_ptr<x11::DisplayWatch> watch_;
  // Declared next so that SDL_Quit comes after everything it made is gone.
  SdlVideo video_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::optional<window::Events> events_;  // once the window is open
  window::Presenter presenter_;
  std::vector<SurfaceWord> shown_words_;
  std::optional<Clock::time_point> deadline_;
  WindowSettings settings_;
  bool display_fits_whole_ = false;  // a whole scale above 1 fits the display
  bool put_off_ = false;             // a due present was left for later for want of time
  std::optional<TimelineBar> bar_;   // a replay's bar over the picture
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& settings, std::string& error) {
  auto backend = std::make_unique<WindowBackend>(settings, error);
  if (!backend->ok()) return nullptr;
  return backend;
}

}  // namespace platform
