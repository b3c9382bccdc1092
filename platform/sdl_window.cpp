// The game window: SDL shows the framebuffer scaled by whole numbers and
// turns typed keys into console codes.
#include <SDL.h>
#include <poll.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/halt.h"
#include "platform/options.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_window_internal.h"

// Last: on X11 it brings Xlib and its macros (None, Bool, Status, ...).
#include <SDL_syswm.h>

namespace platform {
namespace {

using window::Clock;

constexpr const char* kTitle = "KROVA WORM VELDRIX";

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// SDL's video subsystem, from SDL_Init to SDL_Quit.
class SdlVideo {
 public:
  SdlVideo() {
    // The software renderer presents this 640 x 480 picture faster than the
    // OpenGL one (under Xvfb about 0.4 against 1.5 ms at scale 1, 1.8 against
    // 2.5 at scale 2), and X11's own framebuffer beats one emulated through a
    // texture. Default priority: a user's own environment variables still win.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Waiting for vertical sync inside a present would lengthen the game's
    // ticks, so not even the environment turns it on.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, "0", SDL_HINT_OVERRIDE);
    // Ctrl+C and kill end the program as they end any other; the keys
    // recorded so far are on disk already.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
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

// What to tell a person when SDL found nowhere to show a window.
std::string NoDisplayMessage(const std::string& sdl_says) {
  if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
    return "no display found (DISPLAY is not set)";
  }
  if (HasEnv("DISPLAY")) {
    return std::string("no window could be opened on display ") + std::getenv("DISPLAY") + " (" +
           sdl_says + ")";
  }
  return sdl_says;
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
  WindowBackend(const WindowSettings& settings, std::string& error) {
    if (!video_.ok()) {
      error = NoDisplayMessage(SDL_GetError());
      return;
    }
    if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver)) {
      error = NoDisplayMessage(std::string("the video driver \"") + driver +
                               "\" shows no window; see SDL_VIDEODRIVER");
      return;
    }
    // Far beyond the largest screens, a window is wider than X11 allows.
    if (settings.scale > kMaxScale) {
      error = "scale " + std::to_string(settings.scale) + " is too large for a window (at most " +
              std::to_string(kMaxScale) + ")";
      return;
    }

    const int scale = settings.scale > 0 ? settings.scale : FittingScale();
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kWidth * scale, kHeight * scale, flags));
    if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (renderer_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight));
    }
    if (!texture_) {
      error = SDL_GetError();
      return;
    }
    SDL_RenderSetVSync(renderer_.get(), 0);
    SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    // Smaller, and part of the picture would be cut off.
    SDL_SetWindowMinimumSize(window_.get(), kWidth, kHeight);
    if (settings.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      x11_display_ = info.info.x11.display;
    }
#endif
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      const Rgb c = kPalette[i];
      argb_[i] = 0xFF000000u | (Uint32{c.r} << 16) | (Uint32{c.g} << 8) | Uint32{c.b};
    }
  }

  [[nodiscard]] bool ok() const { return texture_ != nullptr; }

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    const Clock::time_point deadline = window::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (;;) {
      Pump(keys);
      Show(screen, /*at_once=*/false);
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return;
      const Clock::time_point wake = window::WakeTime(now, deadline, PresentDue());
      if (wake > now) {
        SleepUntil(wake);
      } else if (now >= deadline - window::kSpinMargin) {
        while (Clock::now() < deadline) {
        }
      }
    }
  }

  void Poll(Framebuffer& screen, KeyQueue& keys) override {
    Pump(keys);
    Show(screen, /*at_once=*/false);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    const std::size_t before = keys.Size();
    for (;;) {
      Show(screen, /*at_once=*/true);
      Pump(keys);
      if (keys.Size() != before) break;
      AwaitEvents();
    }
    // The time spent waiting for a person belongs to no tick.
    deadline_.reset();
  }

  void Flush(Framebuffer& screen) override { Show(screen, /*at_once=*/true); }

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
    constexpr int kTimeoutMs = 250;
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
      poll(&fd, 1, kTimeoutMs);
      return;
    }
#endif
    SDL_WaitEventTimeout(nullptr, kTimeoutMs);
  }

  void Pump(KeyQueue& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Handle(event, keys);
  }

  void Handle(const SDL_Event& event, KeyQueue& keys) {
    switch (event.type) {
      case SDL_QUIT:
        throw Halt{0};
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            throw Halt{0};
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
        if (IsFullScreenToggle(key.sym, key.mod)) {
          if (event.key.repeat == 0) ToggleFullScreen();
          break;
        }
        for (const std::uint8_t code : translator_.KeyDown(key.sym, key.mod)) keys.Push(code);
        break;
      }
      case SDL_TEXTINPUT:
        for (const std::uint8_t code : translator_.TextInput(event.text.text)) keys.Push(code);
        break;
      default:
        break;
    }
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    damaged_ = true;
  }

  // When the next present may happen, if one is waiting.
  [[nodiscard]] std::optional<Clock::time_point> PresentDue() const {
    if (!pending_ && !damaged_) return std::nullopt;
    if (!last_present_) return Clock::now();
    return *last_present_ + window::kFrameInterval;
  }

  // Presents the screen if it changed or the window needs drawing again;
  // unless `at_once`, no sooner than a frame interval after the last time.
  void Show(Framebuffer& screen, bool at_once) {
    if (screen.TakeDirty()) pending_ = true;
    if (!pending_ && !damaged_) return;
    const Clock::time_point now = Clock::now();
    if (!at_once && last_present_ && now - *last_present_ < window::kFrameInterval) return;
    Present(screen);
    pending_ = damaged_ = false;
    last_present_ = now;
  }

  void Present(const Framebuffer& screen) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch) == 0) {
      const auto source = screen.Pixels();
      auto* row = static_cast<std::uint8_t*>(pixels);
      for (int y = 0; y < kHeight; ++y, row += pitch) {
        auto* out = reinterpret_cast<Uint32*>(row);
        const auto line = source.subspan(static_cast<std::size_t>(y) * kWidth, kWidth);
        for (int x = 0; x < kWidth; ++x) out[x] = argb_[line[static_cast<std::size_t>(x)] & 15];
      }
      SDL_UnlockTexture(texture_.get());
    }
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    const window::Placement place = window::PlacePicture(width, height);
    const SDL_Rect target{place.x, place.y, kWidth * place.scale, kHeight * place.scale};
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
    SDL_RenderPresent(renderer_.get());
  }

  // Declared first so that SDL_Quit comes after everything it made is gone.
  SdlVideo video_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  std::array<Uint32, 16> argb_{};
  KeyTranslator translator_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> last_present_;
#ifdef SDL_VIDEO_DRIVER_X11
  Display* x11_display_ = nullptr;  // SDL's connection, when the window is on X11
#endif
  bool pending_ = false;  // the screen changed since the last present
  bool damaged_ = false;  // the window was uncovered, resized or switched
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& settings, std::string& error) {
  auto backend = std::make_unique<WindowBackend>(settings, error);
  if (!backend->ok()) return nullptr;
  return backend;
}

}  // namespace platform
