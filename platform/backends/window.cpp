// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game window: SDL shows the framebuffer, scaled by whole numbers or
// fitted to the window (platform/backends/fit_scaling.h), and turns typed
// keys into console codes.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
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
#include "platform/backends/fit_scaling.h"
#include "platform/backends/pacing.h"
#include "platform/backends/window_layout.h"
#include "platform/backends/x11_display.h"
#include "platform/keys/pads.h"
#include "platform/keys/sdl_keys.h"
#include "platform/session/halt.h"
#include "platform/session/options.h"
#include "platform/text/say.h"

// Last: on X11 it brings Xlib and its macros (None, Bool, Status, ...).
#include <SDL_syswm.h>

namespace platform {

namespace {

using pacing::Clock;

constexpr const char* kTitle = "KROVA WORM VELDRIX";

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
  if (verbose && !sdl_says.empty()) message += " (" + sdl_says + ")";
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
      error = NoDisplayMessage(
          std::string("the video driver \"") + driver + "\" shows no window; see SDL_VIDEODRIVER",
          settings.verbose);
      return;
    }
    // Far beyond the largest screens, a window is wider than X11 allows.
    if (settings.scale > kMaxScale) {
      error = "scale " + std::to_string(settings.scale) + " is too large for a window (at most " +
              std::to_string(kMaxScale) + ")";
      return;
    }

    const int fitting = FittingScale();
    display_fits_whole_ = fitting > 1;
    const int scale = settings.scale > 0 ? settings.scale : fitting;
    if (settings.scale > fitting && !settings.fullscreen) {
      text::Say("scale ", settings.scale, " is larger than the display; the window opens at ",
                kWidth * scale, " x ", kHeight * scale, " all the same");
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    {
      const QuietStderr quiet(!settings.verbose);
      window_.reset(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     kWidth * scale, kHeight * scale, flags));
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
    pads_.emplace(settings.pad_mappings);
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      x11_display_ = info.info.x11.display;
      watch_ = x11::DisplayWatch::Start(info.info.x11.display, info.info.x11.window);
      // The window's own events, for the watch: its real size, its end.
      if (watch_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      const Rgb c = kPalette[i];
      argb_[i] = 0xFF000000u | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
    }
  }

  ~WindowBackend() override {
    window_.reset();
    if (watch_) watch_->Settle();
  }
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  [[nodiscard]] bool ok() const { return window_ != nullptr; }

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    const Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (bool began_now = true;; began_now = false) {
      Pump(keys);
      Clock::time_point now = Clock::now();
      const std::optional<Clock::time_point> due = PresentDue(screen, now);
      const Clock::duration cost = due ? cost_.Expect(PendingPixels(screen)) : Clock::duration{};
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
    Pump(keys);
    const Clock::time_point now = Clock::now();
    if (const auto due = PresentDue(screen, now); due && *due <= now) Present(screen);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    const std::size_t before = keys.Size();
    for (;;) {
      if (PresentDue(screen, Clock::now())) Present(screen);
      Pump(keys);
      if (keys.Size() != before) break;
      AwaitEvents();
    }
    // The time spent waiting for a person belongs to no tick.
    deadline_.reset();
  }

  void Flush(Framebuffer& screen) override {
    if (PresentDue(screen, Clock::now())) Present(screen);
  }

 private:
  int FittingScale() const {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0) {
      return 1;
    }
    return window::WholeScale(usable.w, usable.h);
  }

  // Sleeps until the window system has news for the window: no processor
  // time while nobody types. The timeout only bounds how late SDL's own
  // timed chores (focus changes) can come.
  void AwaitEvents() {
    // Pads bring no news to the window system: with one connected, SDL is
    // asked about them every 30 ms, soon enough for a press to seem at once.
    // (Each wake costs some 70 us of processor time on a virtual machine:
    // every 10 ms would be 1 % of a core for a wait.)
    const int timeout_ms = pads_ && pads_->AnyConnected() ? 30 : 250;
#ifdef SDL_VIDEO_DRIVER_X11
    // On X11, SDL_WaitEventTimeout wakes itself with a message to the window
    // over a second connection. When the window is destroyed right after (the
    // last key of the game, the close button) that message can reach the
    // server after the window is gone, and Xlib ends the program with status
    // 1. Sleeping on the connection ourselves sends nothing.
    if (x11_display_ != nullptr) {
      // Events that Xlib has read already wake nobody: a present may have
      // read some while it waited for its reply.
      if (QLength(x11_display_) > 0) return;
      pollfd fd{ConnectionNumber(x11_display_), POLLIN, 0};
      poll(&fd, 1, timeout_ms);
      return;
    }
#endif
    SDL_WaitEventTimeout(nullptr, timeout_ms);
  }

  void Pump(KeyQueue& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Handle(event, keys);
    CheckWindowThere();
  }

  // A window destroyed by another program ends the session as a lost
  // display does: nothing can be shown any more, nor typed.
  void CheckWindowThere() const {
    if (watch_ && watch_->WindowGone()) {
      throw Halt(kStatusDisplayLost,
                 "the display went away (the window was destroyed by another program)");
    }
  }

  void Handle(const SDL_Event& event, KeyQueue& keys) {
    switch (event.type) {
      case SDL_QUIT:
        throw Halt{};
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            throw Halt{};
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            damaged_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        // A held key's repeats, and the text they bring, are dropped when
        // repeating is off: one key press, in play and at every question.
        repeat_dropped_ = event.key.repeat != 0 && !settings_.key_repeat;
        if (repeat_dropped_) break;
        if (IsFullScreenToggle(key.sym, key.mod)) {
          if (event.key.repeat == 0) ToggleFullScreen();
          break;
        }
        for (const std::uint8_t code : translator_.KeyDown(key.sym, key.mod)) keys.Push(code);
        break;
      }
      case SDL_TEXTINPUT:
        if (repeat_dropped_) break;
        for (const std::uint8_t code : translator_.TextInput(event.text.text)) keys.Push(code);
        break;
      case SDL_SYSWMEVENT:
#ifdef SDL_VIDEO_DRIVER_X11
        if (watch_ && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
          const x11::WindowSize before = watch_->Size();
          watch_->Saw(&event.syswm.msg->msg.x11.event);
          const x11::WindowSize after = watch_->Size();
          if (after.width != before.width || after.height != before.height) damaged_ = true;
        }
#endif
        break;
      default:
        if (pads_) pads_->Handle(event, keys);
        break;
    }
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    damaged_ = true;
  }

  // Whether the window has to be drawn in full: it was uncovered, resized or
  // switched, or is to show another screen than the last time.
  [[nodiscard]] bool NeedsWhole(const Framebuffer& screen) const {
    return damaged_ || &screen != last_screen_;
  }

  // When the next present may happen: something was drawn, or the whole
  // picture is to be shown again.
  [[nodiscard]] std::optional<Clock::time_point> PresentDue(const Framebuffer& screen,
                                                            Clock::time_point now) const {
    return pacing::PresentDue(screen.Dirty() || NeedsWhole(screen), last_present_, now);
  }

  [[nodiscard]] bool Fits() const {
    return window::FitsPicture(settings_.scaling, display_fits_whole_,
                               (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0);
  }

  // Where the picture goes in a window of that size, and how large it is.
  [[nodiscard]] window::Area PictureArea(int width, int height, bool fit) const {
    if (fit) return window::FitPicture(width, height);
    const window::Placement place = window::PlacePicture(width, height);
    return {place.x, place.y, kWidth * place.scale, kHeight * place.scale};
  }

  // How many window pixels the next present draws and sends.
  std::int64_t PendingPixels(const Framebuffer& screen) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_.get(), &width, &height);
    const Area shown = ShownArea(width, height);
    width = shown.width;
    height = shown.height;
    if (NeedsWhole(screen)) return std::int64_t{width} * height;
    const window::Area picture = PictureArea(width, height, Fits());
    ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
    std::int64_t pixels = 0;
    for (const Rect& r : changed_) pixels += std::int64_t{r.width} * r.height;
    return pixels * picture.width * picture.height / (std::int64_t{kWidth} * kHeight);
  }

  struct Area {
    int width, height;
  };

  // The part of a surface of `width` x `height` that the window shows: all
  // of it, unless the window really is smaller than SDL takes it to be (full
  // screen without a window manager, which leaves the window as it was). The
  // picture is laid out in that part, so that it is seen whole and centred.
  [[nodiscard]] Area ShownArea(int width, int height) const {
    if (watch_) {
      const x11::WindowSize real = watch_->Size();
      if (real.width > 0 && real.height > 0) {
        return {std::min(width, real.width), std::min(height, real.height)};
      }
    }
    return {width, height};
  }

  // Draws what changed on the screen since the last present (the whole
  // window when it needs it) and sends it to the window system.
  void Present(Framebuffer& screen) {
    const Clock::time_point began = Clock::now();
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (surface == nullptr) return;  // left for the next present
    const bool fit = Fits();
    const bool whole = NeedsWhole(screen) || surface != last_surface_ ||
                       surface->w != last_surface_width_ || surface->h != last_surface_height_ ||
                       surface->format->format != surface_format_ || fit != last_fit_;
    if (surface->format->format != surface_format_) {
      surface_format_ = surface->format->format;
      for (std::size_t i = 0; i < kPalette.size(); ++i) {
        const Rgb c = kPalette[i];
        colours_[i] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
      }
    }
    const Area shown = ShownArea(surface->w, surface->h);
    const window::Placement place = window::PlacePicture(shown.width, shown.height);
    const window::Area picture = PictureArea(shown.width, shown.height, fit);
    if (fit && (static_cast<int>(fit_columns_.size()) != picture.width ||
                static_cast<int>(fit_rows_.size()) != picture.height)) {
      fit_columns_ = window::SharpTaps(kWidth, picture.width);
      fit_rows_ = window::SharpTaps(kHeight, picture.height);
    }
    if (whole) {
      changed_.assign(1, Rect{0, 0, kWidth, kHeight});
    } else {
      ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
    }
    sent_.clear();
    const bool locked = SDL_MUSTLOCK(surface);
    if (locked && SDL_LockSurface(surface) != 0) return;
    if (whole) {
      FillBorders(surface, shown, picture);
      sent_.push_back({0, 0, shown.width, shown.height});
    }
    std::int64_t pixels = 0;
    for (const Rect& area : changed_) {
      SDL_Rect out{};
      if (fit) {
        const Rect part = window::FitArea(area, fit_columns_, fit_rows_);
        out = {picture.x + part.x, picture.y + part.y, part.width, part.height};
        if (out.w == 0 || out.h == 0) continue;
        DrawInto(
            surface, out,
            [&](const std::array<Uint32, 16>& colours, std::uint8_t* target, std::size_t pitch) {
              window::DrawFit(screen.Pixels(), colours, fit_columns_, fit_rows_, part, target,
                              pitch);
            });
      } else {
        const Rect visible = window::VisiblePart(area, place, shown.width, shown.height);
        if (visible.width == 0 || visible.height == 0) continue;
        out = {place.x + visible.x * place.scale, place.y + visible.y * place.scale,
               visible.width * place.scale, visible.height * place.scale};
        DrawInto(
            surface, out,
            [&](const std::array<Uint32, 16>& colours, std::uint8_t* target, std::size_t pitch) {
              DrawWhole(screen, visible, place.scale, out, colours, target, pitch);
            });
      }
      if (!whole) sent_.push_back(out);
      pixels += std::int64_t{out.w} * out.h;
    }
    if (locked) SDL_UnlockSurface(surface);
    if (whole) pixels = std::int64_t{shown.width} * shown.height;
    if (!sent_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_.get(), sent_.data(), static_cast<int>(sent_.size()));
    }
    // What the surface shows now. Rows drawn on are copied whole: where they
    // were not sent they did not differ.
    const auto shown_now = screen.Pixels();
    const auto drawn = screen.DrawnRows();
    for (std::size_t y = 0; y < static_cast<std::size_t>(kHeight); ++y) {
      if (whole || drawn[y] != 0) {
        std::memcpy(&shown_[y * kWidth], &shown_now[y * kWidth], kWidth);
      }
    }
    screen.TakeDirty();
    damaged_ = put_off_ = false;
    last_screen_ = &screen;
    last_surface_ = surface;
    last_surface_width_ = surface->w;
    last_surface_height_ = surface->h;
    last_fit_ = fit;
    last_present_ = began;
    cost_.Learn(pixels, Clock::now() - began);
  }

  // Blackens the shown part of the window around the picture.
  void FillBorders(SDL_Surface* surface, Area shown, window::Area picture) const {
    const Uint32 black = colours_[0];
    const int right = picture.x + picture.width;
    const int bottom = picture.y + picture.height;
    const std::array<SDL_Rect, 4> borders{{
        {0, 0, shown.width, picture.y},
        {0, bottom, shown.width, shown.height - bottom},
        {0, picture.y, picture.x, bottom - picture.y},
        {right, picture.y, shown.width - right, bottom - picture.y},
    }};
    for (const SDL_Rect& border : borders) {
      if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, black);
    }
  }

  // Has `draw` draw the window pixels `out` of the surface, given the
  // palette, where the first of them goes and the bytes between rows.
  // Surfaces of 32 bits with channels of 8 bits are drawn on directly; any
  // other is drawn in ARGB first, then converted by SDL.
  template <typename DrawFn>
  void DrawInto(SDL_Surface* surface, const SDL_Rect& out, DrawFn draw) {
    const SDL_PixelFormat& format = *surface->format;
    const bool direct = format.BytesPerPixel == 4 && ByteChannel(format.Rmask) &&
                        ByteChannel(format.Gmask) && ByteChannel(format.Bmask);
    if (direct) {
      const auto pitch = static_cast<std::size_t>(surface->pitch);
      draw(colours_,
           static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(out.y) * pitch +
               static_cast<std::size_t>(out.x) * sizeof(Uint32),
           pitch);
      return;
    }
    staging_.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h));
    const std::size_t pitch = static_cast<std::size_t>(out.w) * sizeof(Uint32);
    draw(argb_, reinterpret_cast<std::uint8_t*>(staging_.data()), pitch);
    auto* target = static_cast<std::uint8_t*>(surface->pixels) +
                   static_cast<std::size_t>(out.y) * static_cast<std::size_t>(surface->pitch) +
                   static_cast<std::size_t>(out.x) * format.BytesPerPixel;
    SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_ARGB8888, staging_.data(),
                      static_cast<int>(pitch), format.format, target, surface->pitch);
  }

  static bool ByteChannel(Uint32 mask) {
    return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
  }

  // Draws the screen's pixels of `area` into `out`, each one a square of
  // `scale` x `scale` window pixels.
  static void DrawWhole(const Framebuffer& screen, Rect area, int scale, const SDL_Rect& out,
                        const std::array<Uint32, 16>& colours, std::uint8_t* first,
                        std::size_t pitch) {
    const auto source = screen.Pixels();
    const std::size_t row_bytes = static_cast<std::size_t>(out.w) * sizeof(Uint32);
    std::uint8_t* row = first;
    for (int y = area.y; y < area.y + area.height; ++y) {
      const auto line =
          source.subspan(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(area.x),
                         static_cast<std::size_t>(area.width));
      auto* pixel = reinterpret_cast<Uint32*>(row);
      if (scale == 1) {
        for (const std::uint8_t index : line) *pixel++ = colours[index & 15];
      } else {
        for (const std::uint8_t index : line) {
          const Uint32 colour = colours[index & 15];
          for (int k = 0; k < scale; ++k) *pixel++ = colour;
        }
      }
      std::uint8_t* const drawn = row;
      row += pitch;
      for (int copy = 1; copy < scale; ++copy, row += pitch) std::memcpy(row, drawn, row_bytes);
    }
  }

  // Before SDL itself, so that its X error handlers stay for as long as SDL
  // talks to the server, to the end of SDL_Quit.
  std::unique_ptr<x11::DisplayWatch> watch_;
  // Declared next so that SDL_Quit comes after everything it made is gone.
  SdlVideo video_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::array<Uint32, 16> argb_{};     // the palette in ARGB8888
  std::array<Uint32, 16> colours_{};  // the palette in the window surface's format
  Uint32 surface_format_ = SDL_PIXELFORMAT_UNKNOWN;
  // The surface of the last present: a new one (after a resize) starts out
  // with nothing in it.
  const SDL_Surface* last_surface_ = nullptr;
  int last_surface_width_ = 0;
  int last_surface_height_ = 0;
  const Framebuffer* last_screen_ = nullptr;
  // The screen as the window surface shows it, to find what changed.
  std::array<std::uint8_t, static_cast<std::size_t>(kWidth) * kHeight> shown_{};
  std::vector<Rect> changed_;    // screen rectangles to draw, reused
  std::vector<SDL_Rect> sent_;   // window rectangles to send, reused
  std::vector<Uint32> staging_;  // for window surfaces of other pixel formats
  // What each window column and row of a fitted picture shows.
  std::vector<window::Tap> fit_columns_;
  std::vector<window::Tap> fit_rows_;
  bool last_fit_ = false;
  pacing::PresentCost cost_;
  KeyTranslator translator_;
  std::optional<PadReader> pads_;  // once the window is open
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> last_present_;
#ifdef SDL_VIDEO_DRIVER_X11
  Display* x11_display_ = nullptr;  // SDL's connection, when the window is on X11
#endif
  WindowSettings settings_;
  bool display_fits_whole_ = false;  // a whole scale above 1 fits the display
  bool repeat_dropped_ = false;      // the last key-down was a repeat, dropped
  bool damaged_ = true;              // the window was uncovered, resized or switched
  bool put_off_ = false;             // a due present was left for later for want of time
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& settings, std::string& error) {
  auto backend = std::make_unique<WindowBackend>(settings, error);
  if (!backend->ok()) return nullptr;
  return backend;
}

}  // namespace platform
