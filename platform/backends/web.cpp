// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web page's backends: the framebuffer drawn through the palette into the
// page's 640 x 480 <canvas>, keys taken from the page's keydowns, and waits
// that are awaits of the page (Emscripten's Asyncify), so that the game's
// blocking delay and getch need no change. In this build the canvas is the
// game's window, and the headless backend shows the last screen on it when
// the replay has run out.
#include <emscripten.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/pacing.h"
#include "platform/keys/dom_keys.h"
#include "platform/screen/changes.h"
#include "platform/session/halt.h"

// The page's side. The page (web/index.html) has put the canvas into
// Module.canvas; keydowns wait in a queue until the game takes them.
// clang-format off
EM_JS(void, worm_page_listen, (), {
  Module.wormKeys = [];
  Module.wormWake = null;
  window.addEventListener('keydown', function(event) {
    if (event.metaKey) return;
    var target = event.target;
    if (target && (target.tagName === 'INPUT' || target.tagName === 'BUTTON' ||
                   target.tagName === 'A')) return;
    event.preventDefault();
    // Alt+Enter switches full screen on and off, as in the window; the game
    // never sees it. What goes full screen is the black stage round the
    // canvas, which the page scales by whole numbers.
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      if (!event.repeat) {
        if (document.fullscreenElement) document.exitFullscreen();
        else Module.canvas.parentElement.requestFullscreen();
      }
      return;
    }
    Module.wormKeys.push({code: event.code, key: event.key, ctrl: event.ctrlKey,
                          alt: event.altKey || event.getModifierState('AltGraph')});
    if (Module.wormWake) {
      var wake = Module.wormWake;
      Module.wormWake = null;
      wake();
    }
  });
});

// The oldest keydown not yet taken, its code and key put into the buffers;
// its modifiers (1 Ctrl, 2 Alt), or -1 when none waits.
EM_JS(int, worm_page_take_key, (char* code, int code_size, char* key, int key_size), {
  var event = Module.wormKeys.shift();
  if (!event) return -1;
  stringToUTF8(event.code, code, code_size);
  stringToUTF8(event.key, key, key_size);
  return (event.ctrl ? 1 : 0) | (event.alt ? 2 : 0);
});

// Until the next keydown; the page's event loop runs meanwhile, and the
// game takes no processor time.
EM_ASYNC_JS(void, worm_page_await_key, (), {
  if (Module.wormKeys.length > 0) return;
  await new Promise(function(resolve) { Module.wormWake = resolve; });
});

// Whether the page's sleeps end close to when they were asked for, to a
// fraction of a millisecond: they do where the browser can wait on a cell of
// shared memory with a timeout (Atomics.waitAsync), which counts fractions of
// milliseconds. Memory of one page that no other thread can ever see, so no
// cross-origin isolation is needed. Elsewhere sleeps are page timers, which
// count whole milliseconds.
EM_JS(int, worm_page_sleeps_precisely, (), {
  if (Module.wormSleepCell === undefined) {
    Module.wormSleepCell = null;
    try {
      if (typeof Atomics.waitAsync === 'function') {
        var memory = new WebAssembly.Memory({initial: 1, maximum: 1, shared: true});
        var cell = new Int32Array(memory.buffer, 0, 1);
        if (Atomics.waitAsync(cell, 0, 0, 0).value === 'timed-out') Module.wormSleepCell = cell;
      }
    } catch (error) {
      // No shared memory here: timers it is.
    }
  }
  return Module.wormSleepCell ? 1 : 0;
});

// Sleeps `ms` milliseconds (fractions too) from now. Waiting on the shared
// cell, which nothing ever wakes, the sleep ends on its timeout. With timers,
// the timer is set from a fresh task, a message to the page itself, not from
// the timer callback that woke the game last: the browser holds timers set
// from timer callbacks five deep or more to at least 4 ms, and the game runs
// on from timer callbacks all along. Unheld, the timer fires within a
// fraction of a millisecond. It counts whole milliseconds, the nearest: the
// sleep ends up to half a millisecond either side of `ms`, and the caller
// asks for half a millisecond less than it needs and spins what is left.
EM_ASYNC_JS(void, worm_page_sleep, (double ms), {
  // A wait that times out at once does not give the page its turn, so
  // that sleep of nothing goes through a task (below) and lets keys in.
  if (Module.wormSleepCell && ms > 0) {
    var waiting = Atomics.waitAsync(Module.wormSleepCell, 0, 0, ms);
    if (waiting.async) {
      await waiting.value;
      return;
    }
  }
  var until = performance.now() + ms;
  if (!Module.wormChannel) {
    Module.wormChannel = new MessageChannel();
    Module.wormSleeper = null;
    Module.wormChannel.port1.onmessage = function() {
      var sleeper = Module.wormSleeper;
      Module.wormSleeper = null;
      if (sleeper) sleeper();
    };
  }
  await new Promise(function(resolve) {
    Module.wormSleeper = function() {
      var left = Math.round(until - performance.now());
      if (left >= 1) setTimeout(resolve, left);
      else resolve();
    };
    Module.wormChannel.port2.postMessage(0);
  });
});

// Puts `width` x `height` RGBA pixels at `rgba`, row after row, on the canvas
// at (x, y).
EM_JS(void, worm_page_put, (const void* rgba, int x, int y, int width, int height), {
  var canvas = Module.canvas;
  // Desynchronized: the canvas goes to the screen without waiting for the
  // page's own frames, which in a browser drawing in software cost a quarter
  // of the processor during play (docs/performance.md).
  if (!Module.wormContext) {
    Module.wormContext = canvas.getContext('2d', {alpha: false, desynchronized: true});
  }
  var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  Module.wormContext.putImageData(new ImageData(pixels, width, height), x, y);
});

EM_JS(void, worm_page_set_state, (const char* state), {
  Module.canvas.dataset.state = UTF8ToString(state);
});

// When each call of the backend began or ended, for scripts that time the
// page (bench/web_bench.mjs); only when the page asked for it (?timing).
EM_JS(void, worm_page_log, (int kind, int ms), {
  if (Module.wormLog) Module.wormLog.push([kind, ms, performance.now()]);
});

// The program is ending: the page says so.
EM_JS(void, worm_page_ended, (), {
  if (Module.onGameEnded) Module.onGameEnded();
});
// clang-format on

namespace platform {
namespace {

using pacing::Clock;

// How long before its deadline a wait stops sleeping and spins, and the
// shortest sleep worth taking. On the shared cell a sleep ends as late as the
// machine wakes anything, a few tenths of a millisecond at most: the window's
// margin. The page's timers, set from a fresh task, fire to the nearest
// millisecond, so a sleep ends up to half a millisecond before the deadline.
// A wait closer to its deadline than the shortest sleep spins all of it. (A
// margin of a whole millisecond, the timers floored, spun 5 points more with
// four worms.)
struct SleepMargins {
  Clock::duration margin;
  Clock::duration shortest_sleep;
};
SleepMargins ChooseSleepMargins() {
  if (worm_page_sleeps_precisely() != 0) {
    return {pacing::kSpinMargin, std::chrono::microseconds(500) + pacing::kSpinMargin};
  }
  return {std::chrono::microseconds(500), std::chrono::microseconds(1500)};
}

// How much later than it falls due a present may come, so that the page
// does not wake only to present a few milliseconds before it wakes for the
// deadline. With four worms (a step every 5 ms) the screen is then shown once
// a tick, 50 frames a second, where presenting at the frame interval gave 62
// and as many wakes more.
constexpr Clock::duration kPresentWakeSlack = std::chrono::milliseconds(5);

// What worm_page_log records.
enum LogKind : int { kWaitBegin = 1, kWaitEnd, kPoll, kKeyWaitBegin, kKeyWaitEnd };

// What the canvas shows: the framebuffer through the palette, sent where it
// changed since the last time.
class Canvas {
 public:
  Canvas() {
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      const Rgb c = kPalette[i];
      rgba_[i] = {c.r, c.g, c.b, 255};
    }
  }

  // Draws what changed (everything, the first time or when `whole`).
  void Show(Framebuffer& screen, bool whole) {
    whole = whole || first_;
    if (whole) {
      changed_.assign(1, Rect{0, 0, kWidth, kHeight});
    } else {
      ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
    }
    const auto pixels = screen.Pixels();
    for (const Rect& r : changed_) {
      // Each rectangle goes on its own: a small picture costs the page little,
      // where a rectangle of the whole one would have it go through all of it.
      std::uint8_t* out = picture_.data();
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
          const auto at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
          std::memcpy(out, rgba_[pixels[at] & 15].data(), 4);
          out += 4;
          shown_[at] = pixels[at];
        }
      }
      worm_page_put(picture_.data(), r.x, r.y, r.width, r.height);
    }
    screen.TakeDirty();
    first_ = false;
  }

 private:
  std::array<std::array<std::uint8_t, 4>, 16> rgba_{};
  std::vector<std::uint8_t> picture_ =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<std::uint8_t> shown_ =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<Rect> changed_;
  bool first_ = true;
};

// How long to sleep from `now` for a wake at `when`, in milliseconds: up to
// the margin before it.
double SleepMs(Clock::time_point now, Clock::time_point when, Clock::duration margin) {
  return std::max(0.0, std::chrono::duration<double, std::milli>(when - now - margin).count());
}

class WebBackend final : public Backend {
 public:
  WebBackend() { worm_page_listen(); }
  // The backend goes when the program ends; the canvas keeps what the game
  // drew last.
  ~WebBackend() override {
    if (last_screen_ && last_screen_->Dirty()) canvas_.Show(*last_screen_, false);
    worm_page_ended();
  }

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    last_screen_ = &screen;
    worm_page_log(kWaitBegin, ms);
    const Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (;;) {
      Pump(keys);
      const Clock::time_point now = Clock::now();
      const std::optional<Clock::time_point> due = PresentDue(screen, now);
      // A present due sooner than a sleep could end comes now: sleeping for
      // it would wake too late for a deadline close behind it.
      if (due && *due < now + margins_.shortest_sleep) Present(screen, now);
      if (now >= deadline) {
        worm_page_log(kWaitEnd, ms);
        return;
      }
      if (deadline - now < margins_.shortest_sleep) {
        while (Clock::now() < deadline) {
        }
        continue;
      }
      // A present that falls due a little before the deadline waits for it:
      // the next wait or poll shows it, with the whole of this step.
      const Clock::time_point wake =
          due && *due >= now + margins_.shortest_sleep && deadline - *due > kPresentWakeSlack
              ? *due
              : deadline;
      Sleep(SleepMs(now, wake, margins_.margin));
    }
  }

  void Poll(Framebuffer& screen, KeyQueue& keys) override {
    last_screen_ = &screen;
    worm_page_log(kPoll, 0);
    const Clock::time_point now = Clock::now();
    // Keys reach the page only while the game sleeps: a game that looked
    // for keys without ever waiting would never see one.
    if (now - last_sleep_ > pacing::kMaxLag) Sleep(0);
    Pump(keys);
    if (const auto due = PresentDue(screen, now); due && *due <= now) Present(screen, now);
  }

  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    last_screen_ = &screen;
    worm_page_log(kKeyWaitBegin, 0);
    const std::size_t before = keys.Size();
    for (;;) {
      if (screen.Dirty()) Present(screen, Clock::now());
      Pump(keys);
      if (keys.Size() != before) break;
      worm_page_await_key();
      last_sleep_ = Clock::now();
    }
    // The time spent waiting for a person belongs to no tick.
    deadline_.reset();
    worm_page_log(kKeyWaitEnd, 0);
  }

  void Flush(Framebuffer& screen) override {
    last_screen_ = &screen;
    if (screen.Dirty()) Present(screen, Clock::now());
  }

 private:
  void Sleep(double ms) {
    worm_page_sleep(ms);
    last_sleep_ = Clock::now();
  }

  void Pump(KeyQueue& keys) {
    std::array<char, 64> code{};
    std::array<char, 64> key{};
    for (;;) {
      const int mods = worm_page_take_key(code.data(), static_cast<int>(code.size()), key.data(),
                                          static_cast<int>(key.size()));
      if (mods < 0) return;
      const DomKeyEvent event{code.data(), key.data(), (mods & 1) != 0, (mods & 2) != 0};
      for (const std::uint8_t c : translator_.KeyDown(event)) keys.Push(c);
    }
  }

  [[nodiscard]] std::optional<Clock::time_point> PresentDue(const Framebuffer& screen,
                                                            Clock::time_point now) const {
    return pacing::PresentDue(screen.Dirty(), last_present_, now);
  }

  void Present(Framebuffer& screen, Clock::time_point now) {
    canvas_.Show(screen, &screen != shown_screen_);
    shown_screen_ = &screen;
    last_present_ = now;
  }

  Canvas canvas_;
  DomKeyTranslator translator_;
  const SleepMargins margins_ = ChooseSleepMargins();
  const Framebuffer* shown_screen_ = nullptr;
  Framebuffer* last_screen_ = nullptr;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> last_present_;
  Clock::time_point last_sleep_ = Clock::now();
};

// No real waiting: the game clock alone moves, as with --headless. When a
// key read finds the replay run out the canvas is given the screen of that
// moment and marked, for scripts to read it back.
class PageHeadlessBackend final : public Backend {
 public:
  ~PageHeadlessBackend() override { worm_page_ended(); }
  void Wait(int, Framebuffer&, KeyQueue&) override {}
  void Poll(Framebuffer&, KeyQueue&) override {}
  void WaitForKey(Framebuffer& screen, KeyQueue&) override {
    canvas_.Show(screen, true);
    worm_page_set_state("replayed");
    throw Halt{};
  }
  void Flush(Framebuffer& screen) override { canvas_.Show(screen, true); }

 private:
  Canvas canvas_;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<PageHeadlessBackend>(); }

// The page's canvas is the window; the browser gives it its size, and the
// page reads no gamepads.
std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& /*settings*/,
                                           std::string& /*error*/) {
  return std::make_unique<WebBackend>();
}

}  // namespace platform
