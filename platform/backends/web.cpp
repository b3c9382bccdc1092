// SPDX-License-Identifier: GPL-2.0-or-later
//
// The web page's backends: the framebuffer drawn through the palette into the
// page's 640 x 480 <canvas>, keys taken from the page's keydowns, and waits
// that are awaits of the page (Emscripten's Asyncify), so that the game's
// blocking delay and getch need no change. In this build the canvas is the
// game's window, and the headless backend shows the last screen on it when
// the replay has run out.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/fit_scaling.h"
#include "platform/backends/pacing.h"
#include "platform/backends/page_js.h"
#include "platform/backends/window_layout.h"
#include "platform/keys/dom_keys.h"
#include "platform/keys/pad_mapper.h"
#include "platform/screen/changes.h"
#include "platform/settings/page_settings.h"
#include "platform/text/halt.h"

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

class Canvas;
// The canvas of the backend in use, for the page to have the screen drawn
// at 640 x 480 when it is shown at fit sizes.
Canvas* current_canvas = nullptr;

// What the page shows: the framebuffer through the palette on the 640 x 480
// canvas, sent where it changed since the last time; or, where the stage
// round it calls for `fit`, the same picture drawn at that size onto a
// canvas of its own, one pixel to a pixel of the display. The 640 x 480 one
// is then hidden, and drawn only when asked (DrawScreen) and as the
// program ends: drawn all along, though no one sees it, it cost a sixth of
// the page's processor time in play (docs/performance.md).
class Canvas {
 public:
  explicit Canvas(settings::Scaling scaling) : scaling_(scaling) {
    current_canvas = this;
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      const Rgb c = kPalette[i];
      rgba_[i] = {c.r, c.g, c.b, 255};
      // The four bytes r, g, b, a in memory, on WebAssembly's little end.
      colours_[i] = c.r | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16) | 0xFF000000u;
    }
  }

  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() {
    if (fit_) DrawScreen();
    if (current_canvas == this) current_canvas = nullptr;
  }

  // Draws the 640 x 480 canvas whole, as last shown.
  void DrawScreen() { Put(Rect{0, 0, kWidth, kHeight}); }

  // Whether the stage changed size (or went full screen) since it was last
  // laid out.
  [[nodiscard]] bool StageChanged() const {
    std::array<int, 3> stage{};
    return worm_page_stage(stage.data()) != stage_version_;
  }

  // Draws what changed (everything, the first time, when `whole` or when
  // the stage changed).
  void Show(Framebuffer& screen, bool whole) {
    whole = LayOut() || whole || first_;
    if (whole) {
      changed_.assign(1, Rect{0, 0, kWidth, kHeight});
    } else {
      ChangedRects(screen.Pixels(), shown_, screen.DrawnRows(), changed_);
    }
    const auto pixels = screen.Pixels();
    for (const Rect& r : changed_) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        const auto row = static_cast<std::size_t>(y) * kWidth;
        std::memcpy(&shown_[row + static_cast<std::size_t>(r.x)],
                    &pixels[row + static_cast<std::size_t>(r.x)],
                    static_cast<std::size_t>(r.width));
      }
      if (!fit_) Put(r);
      if (fit_) {
        const Rect part = window::FitArea(r, columns_, rows_);
        if (part.width == 0 || part.height == 0) continue;
        const auto pitch = static_cast<std::size_t>(part.width) * 4;
        fit_picture_.resize(pitch * static_cast<std::size_t>(part.height));
        window::DrawFit(shown_, colours_, columns_, rows_, part, fit_picture_.data(), pitch);
        worm_page_put_fit(fit_picture_.data(), part.x, part.y, part.width, part.height);
      }
    }
    screen.TakeDirty();
    first_ = false;
  }

 private:
  // Puts the area `r` of what was last shown on the 640 x 480 canvas. Each
  // rectangle goes on its own: a small picture costs the page little, where
  // a rectangle of the whole one would have it go through all of it.
  void Put(Rect r) {
    std::uint8_t* out = picture_.data();
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) {
        const auto at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        std::memcpy(out, rgba_[shown_[at] & 15].data(), 4);
        out += 4;
      }
    }
    worm_page_put(picture_.data(), r.x, r.y, r.width, r.height);
  }

  // Lays the picture out on the stage as the window lays it out in its
  // window, when the stage changed; whether it did.
  bool LayOut() {
    std::array<int, 3> stage{};
    const int version = worm_page_stage(stage.data());
    if (version == stage_version_) return false;
    stage_version_ = version;
    const int width = std::max(stage[0], 1);
    const int height = std::max(stage[1], 1);
    fit_ = window::FitsPicture(scaling_, window::WholeScale(width, height) > 1, stage[2] != 0);
    if (fit_) {
      const window::Area area = window::FitPicture(width, height);
      columns_ = window::SharpTaps(kWidth, std::max(area.width, kWidth));
      rows_ = window::SharpTaps(kHeight, std::max(area.height, kHeight));
      worm_page_layout(1, static_cast<int>(columns_.size()), static_cast<int>(rows_.size()));
    } else {
      const int scale = window::WholeScale(width, height);
      worm_page_layout(0, kWidth * scale, kHeight * scale);
    }
    return true;
  }

  const settings::Scaling scaling_;
  std::array<std::array<std::uint8_t, 4>, 16> rgba_{};
  std::array<std::uint32_t, 16> colours_{};
  std::vector<std::uint8_t> picture_ =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<std::uint8_t> shown_ =
      std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<Rect> changed_;
  bool first_ = true;
  int stage_version_ = -1;
  bool fit_ = false;
  std::vector<window::Tap> columns_;
  std::vector<window::Tap> rows_;
  std::vector<std::uint8_t> fit_picture_;
};

// The browser's gamepads, read at every look for keys once the page has
// seen one: each is numbered and its presses mapped as the window maps an
// SDL controller's. Only pads the browser lays out in its standard way are
// read (as the window reads only pads SDL has a mapping for).
class PagePads {
 public:
  // Pad numbers held in `claims` (by computer players) are never given.
  explicit PagePads(PadClaims* claims) : claims_(claims) {}

  // Whether any pad is connected now.
  [[nodiscard]] bool AnyConnected() const {
    return std::any_of(pads_.begin(), pads_.end(), [](int pad) { return pad >= 0; });
  }

  void Read(std::vector<std::uint8_t>& codes) {
    const int count = worm_page_pads(reports_.data(), kMostPads);
    std::array<bool, kMostPads> present{};
    for (int i = 0; i < count; ++i) {
      const int* r = &reports_[static_cast<std::size_t>(i) * kReportInts];
      const int index = r[0];
      if (index < 0 || index >= kMostPads) continue;
      present[static_cast<std::size_t>(index)] = true;
      int& pad = pads_[static_cast<std::size_t>(index)];
      if (pad == kUnseen) {
        std::array<char, 256> id{};
        worm_page_pad_id(index, id.data(), static_cast<int>(id.size()));
        pad = numbers_.Connect(id.data(), claims_).value_or(kIgnored);
      }
      if (pad < 0) continue;
      mapper_.Read(pad, ReportOf(r), codes);
    }
    for (int index = 0; index < kMostPads; ++index) {
      int& pad = pads_[static_cast<std::size_t>(index)];
      if (present[static_cast<std::size_t>(index)] || pad == kUnseen) continue;
      if (pad >= 0) {
        numbers_.Disconnect(pad);
        mapper_.Forget(pad);
      }
      pad = kUnseen;
    }
  }

 private:
  // What web/page.js reports of a pad: its index among the browser's pads,
  // the buttons of the standard layout down (a bit each), the four stick
  // axes and the two triggers, each from -32768 or 0 to 32767.
  static constexpr int kReportInts = 8;
  static constexpr int kMostPads = 16;  // the browser's indices looked at
  static constexpr int kUnseen = -1;
  static constexpr int kIgnored = -2;  // a fifth pad, while it stays

  // The browser's standard layout, button by button.
  static PadMapper::Report ReportOf(const int* r) {
    using B = ControllerButton;
    static constexpr std::array<B, 17> kStandard{
        B::kA,
        B::kB,
        B::kX,
        B::kY,
        B::kLeftShoulder,
        B::kRightShoulder,
        B::kGuide,  // 6 and 7 are the triggers, read as axes below
        B::kGuide,
        B::kBack,
        B::kStart,
        B::kLeftStick,
        B::kRightStick,
        B::kDpadUp,
        B::kDpadDown,
        B::kDpadLeft,
        B::kDpadRight,
        B::kGuide};
    PadMapper::Report report;
    const auto bits = static_cast<unsigned>(r[1]);
    for (std::size_t i = 0; i < kStandard.size(); ++i) {
      if (i == 6 || i == 7) continue;
      if ((bits >> i) & 1U) report.down[static_cast<std::size_t>(kStandard[i])] = true;
    }
    for (std::size_t axis = 0; axis < 6; ++axis) report.axes[axis] = r[2 + axis];
    return report;
  }

  std::array<int, static_cast<std::size_t>(kMostPads) * kReportInts> reports_{};
  std::array<int, kMostPads> pads_ = [] {
    std::array<int, kMostPads> all{};
    all.fill(kUnseen);
    return all;
  }();
  PadClaims* claims_;
  PadNumbers numbers_;
  PadMapper mapper_;

 public:
  // A press of the touch screen's controls (web/touch.js): set `set` (the
  // worm of player set + 1), control `control` (0 turns clockwise, 1
  // counterclockwise, 2 fires, 3 is a tap on the picture, which goes on).
  // The controls are pads of their own, numbered as pads are: two sets to a
  // pad, each on buttons of its own, so that a phone's one or two worms take
  // one pad number. Their codes are pad codes, as a recording and a host see
  // them. Nothing when every pad number is taken.
  void Touch(int set, int control, std::vector<std::uint8_t>& codes) {
    static constexpr std::array<std::array<PadButton, 4>, 2> kControls{{
        {PadButton::kRight, PadButton::kLeft, PadButton::kA, PadButton::kStart},
        {PadButton::kB, PadButton::kX, PadButton::kY, PadButton::kStart},
    }};
    if (set < 0 || set >= kMaxPads || control < 0 || control >= 4) return;
    auto& pad = touch_pads_[static_cast<std::size_t>(set / 2)];
    if (!pad) {
      pad = numbers_.Connect("touch screen " + std::to_string(set / 2 + 1), claims_);
      if (!pad) return;
    }
    codes.push_back(PadCode(
        *pad, kControls[static_cast<std::size_t>(set % 2)][static_cast<std::size_t>(control)]));
  }

 private:
  std::array<std::optional<int>, kMaxPads / 2> touch_pads_{};
};

// How long to sleep from `now` for a wake at `when`, in milliseconds: up to
// the margin before it.
double SleepMs(Clock::time_point now, Clock::time_point when, Clock::duration margin) {
  return std::max(0.0, std::chrono::duration<double, std::milli>(when - now - margin).count());
}

// The page's name (KeyboardEvent.code) of the pause key; empty for none.
const char* PauseCode(settings::PauseKey key) {
  switch (key) {
    case settings::PauseKey::kPause:
      return "Pause";
    case settings::PauseKey::kScrollLock:
      return "ScrollLock";
    case settings::PauseKey::kNone:
      break;
  }
  return "";
}

class WebBackend final : public Backend {
 public:
  explicit WebBackend(const WindowSettings& settings)
      : canvas_(settings.scaling),
        key_repeat_(settings.key_repeat),
        pads_(settings.pad_claims),
        asking_(settings.asking) {
    worm_page_listen(PauseCode(settings.pause_key), settings.pause_on_focus_loss ? 1 : 0);
  }
  // The backend goes when the program ends; the canvas keeps what the game
  // drew last.
  ~WebBackend() override {
    if (last_screen_ && last_screen_->Dirty()) canvas_.Show(*last_screen_, false);
    worm_page_ended();
  }

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    last_screen_ = &screen;
    worm_page_log(kWaitBegin, ms);
    Clock::time_point deadline = pacing::NextDeadline(deadline_, Clock::now(), ms);
    deadline_ = deadline;
    for (;;) {
      Pump(keys);
      // Paused, the game clock stands still: what was left of the wait is
      // left of it after the pause, and the ticks do not catch up.
      if (worm_page_paused() != 0) {
        const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
        HoldWhilePaused(screen);
        deadline = Clock::now() + left;
        deadline_ = deadline;
        continue;
      }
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
      if (screen.Dirty() || canvas_.StageChanged()) Present(screen, Clock::now());
      Pump(keys);
      if (keys.Size() != before) break;
      // Pads bring no events of their own: while one is connected they are
      // looked at every 16 ms, soon enough for a press to seem at once.
      if (pads_.AnyConnected()) {
        Sleep(16);
      } else {
        worm_page_await_key();
        last_sleep_ = Clock::now();
      }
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
  // Until the player's next key takes the pause back (web/page.js shows
  // PAUSED over the picture and keeps that key from the game); the screen
  // stays as it was, laid out again if the stage changes.
  void HoldWhilePaused(Framebuffer& screen) {
    while (worm_page_paused() != 0) {
      if (screen.Dirty() || canvas_.StageChanged()) Present(screen, Clock::now());
      // A guest's link takes the host's news meanwhile, so that what the
      // page holds for it does not pile up unread.
      Meanwhile();
      if (!pads_.AnyConnected() && !HasMeanwhile()) {
        worm_page_await_key();
        continue;
      }
      // A pad's press ends a pause as a key does, and is not the game's
      // either.
      pad_codes_.clear();
      pads_.Read(pad_codes_);
      if (!pad_codes_.empty()) {
        worm_page_go_on();
        break;
      }
      Sleep(16);
    }
    last_sleep_ = Clock::now();
  }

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
      if (mods < 0) break;
      // A held key's repeats, unless they are wanted.
      if ((mods & 4) != 0 && !key_repeat_) continue;
      const DomKeyEvent event{code.data(), key.data(), (mods & 1) != 0, (mods & 2) != 0};
      for (const std::uint8_t c : translator_.KeyDown(event)) keys.Push(c);
    }
    pad_codes_.clear();
    pads_.Read(pad_codes_);
    for (int press = worm_page_take_touch(); press >= 0; press = worm_page_take_touch()) {
      pads_.Touch(press / 4, press % 4, pad_codes_);
    }
    for (const std::uint8_t c : pad_codes_) keys.Push(c);
    TellAsking();
  }

  // The page offers a field for the answer the game asks for (or the
  // controls to press), told when the question changes.
  void TellAsking() {
    if (!asking_) return;
    const Asking now = asking_();
    if (told_ && now == *told_) return;
    told_ = now;
    worm_page_asking(static_cast<int>(now.what), now.player, now.binding, now.attack ? 1 : 0);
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
  const bool key_repeat_;
  DomKeyTranslator translator_;
  PagePads pads_;
  const std::function<Asking()> asking_;
  std::optional<Asking> told_;
  std::vector<std::uint8_t> pad_codes_;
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
  explicit PageHeadlessBackend(settings::Scaling scaling) : canvas_(scaling) {}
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

// The headless page lays its picture out as the page does by default.
std::unique_ptr<Backend> MakeHeadlessBackend() {
  return std::make_unique<PageHeadlessBackend>(settings::Scaling::kAuto);
}

// The page's canvas is the window; the browser gives it its size.
std::unique_ptr<Backend> MakeWindowBackend(const WindowSettings& settings, std::string& /*error*/) {
  return std::make_unique<WebBackend>(settings);
}

}  // namespace platform

// The screen at 640 x 480 on its canvas, as last shown, for scripts that
// read it back while it is shown at a fit size.
extern "C" EMSCRIPTEN_KEEPALIVE void worm_page_draw_screen() {
  if (platform::current_canvas != nullptr) platform::current_canvas->DrawScreen();
}

// The page's settings as JSON, for its settings form and its address
// (platform/settings/page_settings.h).
extern "C" EMSCRIPTEN_KEEPALIVE const char* worm_page_settings() {
  static std::string json;
  json = platform::settings::PageSettingsJson();
  return json.c_str();
}

// What is wrong with `value` for the setting `name`; empty when the page can
// take it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* worm_page_check_setting(const char* name,
                                                                    const char* value) {
  static std::string message;
  message = platform::settings::CheckPageSetting(name, value);
  return message.c_str();
}
