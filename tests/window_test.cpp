// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game window. The failure without a display is tested anywhere; the
// tests of a real window (suites RealWindow and WindowGame) need an X server that
// scripts/with-xvfb.sh started, and skip otherwise: they type through XTEST
// into whatever window has the focus, which on a person's desktop could be
// anything.
//
//   scripts/with-xvfb.sh --screen 1600x1200x24 -- build/tests/worm_tests
//       --gtest_filter='RealWindow*:WindowGame*'
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "match/game.h"
#include "platform/backend.h"
#include "platform/backends/pacing.h"
#include "platform/backends/window_layout.h"
#include "platform/keys/key_queue.h"
#include "platform/keys/pad_codes.h"
#include "platform/keys/recording.h"
#include "platform/screen/changes.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/gif.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "platform/text/halt.h"
#include "tests/child_process.h"
#include "tests/screen_at.h"
#include "tests/x11_harness.h"

extern char** environ;

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Without a display.

// Sets environment variables for as long as it lives.
class ScopedEnv {
 public:
  explicit ScopedEnv(const Env& env) {
    for (const auto& [name, value] : env) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  Env saved_;
};

struct NoWindowCase {
  const char* what;
  Env env;
  bool verbose;
  std::string message_begins;
};

TEST(WindowNoDisplay, TellsAPlayerWhyThereIsNoWindow) {
  const Env no_display{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  auto with = [](Env env, const char* name, const char* value) {
    env[name] = value;
    return env;
  };
  auto unset = [](Env env, const char* name) {
    env[name] = std::nullopt;
    return env;
  };
  const Env absent{{"DISPLAY", ":9753"}, {"WAYLAND_DISPLAY", std::nullopt}};
  const NoWindowCase cases[] = {
      {"nothing to show a window on", with(no_display, "SDL_VIDEODRIVER", "x11"), false,
       "no display found: DISPLAY is not set"},
      {"SDL would draw into memory alone", with(no_display, "SDL_VIDEODRIVER", "dummy"), false,
       "no display found: DISPLAY is not set"},
      {"a display that is not there", with(absent, "SDL_VIDEODRIVER", "x11"), false,
       "cannot open the display :9753"},
      {"a video driver that shows nothing, asked for by name",
       with(absent, "SDL_VIDEODRIVER", "offscreen"), false, "cannot open the display :9753"},
      // The video driver's own words only when asked for.
      {"verbose", with(absent, "SDL_VIDEODRIVER", "offscreen"), true,
       "cannot open the display :9753 (the video driver \"offscreen\" shows no window"},
      {"verbose, no display", with(no_display, "SDL_VIDEODRIVER", "x11"), true,
       "no display found: DISPLAY is not set (no DISPLAY or WAYLAND_DISPLAY is set; "},
      {"verbose, no display, no driver asked for", unset(no_display, "SDL_VIDEODRIVER"), true,
       "no display found: DISPLAY is not set (no DISPLAY or WAYLAND_DISPLAY is set"},
  };
  for (const auto& c : cases) {
    const ScopedEnv env(c.env);
    std::string error;
    EXPECT_EQ(MakeWindowBackend(WindowSettings{.verbose = c.verbose}, error), nullptr) << c.what;
    // The variable is pointed at only where it is what chose the driver.
    if (!c.env.contains("SDL_VIDEODRIVER") || !c.env.at("SDL_VIDEODRIVER")) {
      EXPECT_EQ(error.find("SDL_VIDEODRIVER"), std::string::npos) << c.what << ": " << error;
    }
    if (c.verbose) {
      EXPECT_EQ(error.substr(0, c.message_begins.size()), c.message_begins) << c.what;
    } else {
      EXPECT_EQ(error, c.message_begins) << c.what;
    }
  }
}

TEST(WindowNoDisplay, ProgramSaysGraphicsErrorAndEndsWithStatus1) {
  const Ran ran =
      RunToEnd({WORM_BINARY}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  // With its standard input at its end it awaits no key: a program that
  // did would be killed at the end of the patience and fail here.
  EXPECT_EQ(ran.status, 1) << ran.output;
  EXPECT_NE(ran.output.find("Graphics error: no display found: DISPLAY is not set\n"),
            std::string::npos)
      << ran.output;
  EXPECT_NE(ran.output.find("Press any key to halt:"), std::string::npos) << ran.output;
}

TEST(WindowNoDisplay, LibraryNoiseStaysOffTheTerminalUnlessVerbose) {
  // A Wayland library tried on the way warns about XDG_RUNTIME_DIR.
  const Env env{{"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"XDG_RUNTIME_DIR", std::nullopt},
                {"SDL_VIDEODRIVER", "wayland"}};
  const Ran quiet = RunToEnd({WORM_BINARY}, env);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.output,
            "Graphics error: no display found: DISPLAY is not set\nPress any key to halt:");
  const Ran verbose = RunToEnd({WORM_BINARY, "--verbose"}, env);
  EXPECT_EQ(verbose.status, 1);
  EXPECT_NE(verbose.output.find("no display found: DISPLAY is not set ("), std::string::npos)
      << verbose.output;
}

// ---------------------------------------------------------------------------
// A real window, driven from this process.

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_ON_TEST_DISPLAY(); }

  // Opens the window and waits until it has the keyboard and (unless it is
  // full screen, which only shows it once the window manager has made it
  // so) shows the screen; false if it does not get there.
  bool Open(WindowSettings settings = {.scale = 1, .fullscreen = false}) {
    backend_.reset();  // one window at a time: each ends SDL when it goes
    std::string error;
    backend_ = MakeWindowBackend(settings, error);
    EXPECT_NE(backend_, nullptr) << error;
    if (!backend_) return false;
    backend_->Flush(screen_);
    window_ = FindWindow(getpid(), [&] { Pump(); });
    return window_ != 0 && (settings.fullscreen || Shows(screen_));
  }

  void Pump() { backend_->Poll(screen_, keys_); }

  // Resizes the window as a person dragging its corner would, and waits
  // until the backend has seen the new size.
  void ResizeTo(const Size& size) {
    Tool({"xdotool", "windowsize", std::to_string(window_), std::to_string(size.width),
          std::to_string(size.height)});
    EXPECT_EQ(Eventually([&]() -> std::string {
                Pump();
                const Size now = WindowSize(window_);
                return now.width == size.width && now.height == size.height ? "" : "not resized";
              }),
              "");
  }

  // Whether the window comes to show exactly `want`, kept answering
  // meanwhile; a failure of the test otherwise.
  bool Shows(const Framebuffer& want) {
    return ComesToShow(window_, want.Pixels(), kPatience, [&] { Pump(); });
  }

  // Whether the window shows `want` now, with no more pumping.
  bool ShowsNow(const Framebuffer& want) { return ComesToShow(window_, want.Pixels(), 0s); }

  // The codes of the next `count` keys typed into the window, or as many as
  // came in the patience.
  std::vector<std::uint8_t> TakeKeys(std::size_t count) {
    Eventually([&]() -> std::string {
      Pump();
      return keys_.Size() >= count ? "" : "keys still missing";
    });
    std::vector<std::uint8_t> codes;
    while (!keys_.Empty()) codes.push_back(keys_.Pop().code);
    return codes;
  }

  // A picture in which a wrong colour, a pixel out of place or a stretched
  // pixel shows: every colour, in a pattern that repeats nowhere.
  static void DrawPattern(Framebuffer& screen, std::uint32_t seed) {
    std::uint32_t s = seed;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        s = s * 1664525u + 1013904223u;
        screen.Put(x, y, static_cast<int>(s >> 28));
      }
    }
  }

  std::unique_ptr<Backend> backend_;
  Framebuffer screen_;
  KeyQueue keys_;
  unsigned long window_ = 0;
};

TEST_F(RealWindow, OpensTitledAtTheLargestWholeScaleThatFits) {
  ASSERT_TRUE(Open(WindowSettings{}));
  const Size display = DisplaySize();
  const int scale = std::max(1, std::min(display.width / kWidth, display.height / kHeight));
  const Size size = WindowSize(window_);
  EXPECT_EQ(size.width, kWidth * scale);
  EXPECT_EQ(size.height, kHeight * scale);
  EXPECT_EQ(Tool({"xdotool", "getwindowname", std::to_string(window_)}),
            std::string(kTitle) + "\n");
}

TEST_F(RealWindow, OpensAtTheScaleAskedFor) {
  const Size display = DisplaySize();
  for (const int scale : {1, 2}) {
    if (kWidth * scale > display.width || kHeight * scale > display.height) continue;
    SCOPED_TRACE("scale " + std::to_string(scale));
    ASSERT_TRUE(Open({.scale = scale, .fullscreen = false}));
    const Size size = WindowSize(window_);
    EXPECT_EQ(size.width, kWidth * scale);
    EXPECT_EQ(size.height, kHeight * scale);
    DrawPattern(screen_, 7);
    backend_->Flush(screen_);
    Shows(screen_);
    backend_.reset();
  }
}

TEST_F(RealWindow, ShowsEveryPixelInItsPaletteColour) {
  const Size display = DisplaySize();
  ASSERT_TRUE(Open(
      {.scale = std::min(display.width / kWidth, display.height / kHeight), .fullscreen = false}));
  DrawPattern(screen_, 1);
  backend_->Flush(screen_);
  Shows(screen_);
}

TEST_F(RealWindow, ShowsADrawingBeforeTheNextWaitEnds) {
  ASSERT_TRUE(Open());
  for (const std::uint32_t seed : {2u, 3u, 4u}) {
    DrawPattern(screen_, seed);
    // So long after the last wait that this one counts from now: all of its
    // 40 ms lie ahead, room for a present of the whole window even where
    // drawing the pattern took most of a wait (under the sanitizers).
    std::this_thread::sleep_for(pacing::kMaxLag + 5ms);
    backend_->Wait(40, screen_, keys_);
    EXPECT_TRUE(ShowsNow(screen_)) << "pattern " << seed;
  }
}

TEST_F(RealWindow, ShowsEveryStepOfTheGameAtTheBeginningOfTheWaitAfterIt) {
  ASSERT_TRUE(Open());
  DrawPattern(screen_, 5);
  backend_->Flush(screen_);
  ASSERT_TRUE(ShowsNow(screen_));
  // Steps of a few milliseconds each, as with four worms, each drawn right
  // after the last was shown: none waits for a frame beat, so the last is
  // on the screen as its wait ends, however soon after the one before.
  for (int step = 0; step < 8; ++step) {
    screen_.Put(100 + step, 200, 10 + step % 5);
    backend_->Wait(3, screen_, keys_);
  }
  EXPECT_TRUE(ShowsNow(screen_));
}

// Pixels a present of only what changed would get wrong first: the corners,
// both sides of tile edges, a stroke across several tiles, and a few lone
// ones far apart.
void DrawSmallChanges(Framebuffer& screen, int colour) {
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0},
                                                             {kWidth - 1, 0},
                                                             {0, kHeight - 1},
                                                             {kWidth - 1, kHeight - 1},
                                                             {15, 15},
                                                             {16, 16},
                                                             {320, 241},
                                                             {47, 400}}) {
    screen.Put(x, y, colour);
  }
  for (int x = 100; x < 180; ++x) screen.Put(x, 300, colour + 1);
  for (int y = 60; y < 130; ++y) screen.Put(500, y, colour + 2);
}

TEST_F(RealWindow, ShowsSmallChangesExactlyAtEveryScale) {
  const Size display = DisplaySize();
  for (const int scale : {1, 2}) {
    if (kWidth * scale > display.width || kHeight * scale > display.height) continue;
    SCOPED_TRACE("scale " + std::to_string(scale));
    ASSERT_TRUE(Open({.scale = scale, .fullscreen = false}));
    DrawPattern(screen_, 11);
    backend_->Flush(screen_);
    ASSERT_TRUE(Shows(screen_));
    for (const int colour : {3, 9, 0}) {
      SCOPED_TRACE("colour " + std::to_string(colour));
      DrawSmallChanges(screen_, colour);
      backend_->Flush(screen_);
      EXPECT_TRUE(ShowsNow(screen_));
    }
    // And through the waits of a game, a frame interval apart.
    DrawSmallChanges(screen_, 13);
    backend_->Wait(40, screen_, keys_);
    EXPECT_TRUE(ShowsNow(screen_));
    backend_.reset();
  }
}

TEST_F(RealWindow, PutsOffAPresentThatCannotBeOverBeforeTheDeadline) {
  ASSERT_TRUE(Open());
  for (const bool by_wait : {true, false}) {
    SCOPED_TRACE(by_wait ? "shown by the next wait" : "shown by a poll of the keyboard");
    // Long enough after the last present for the next to be due at once.
    std::this_thread::sleep_for(pacing::kFrameInterval + 5ms);
    const Framebuffer before = screen_;
    DrawPattern(screen_, by_wait ? 12 : 13);
    // A wait of nothing has no time for any present.
    backend_->Wait(0, screen_, keys_);
    EXPECT_TRUE(ShowsNow(before));
    // The next wait shows it at its very beginning, however short it is;
    // so does a look at the keyboard before it.
    if (by_wait) {
      backend_->Wait(0, screen_, keys_);
    } else {
      backend_->Poll(screen_, keys_);
    }
    EXPECT_TRUE(ShowsNow(screen_));
  }
}

TEST_F(RealWindow, KeepsTheWholeScaleCentredWhenResized) {
  ASSERT_TRUE(Open());
  DrawPattern(screen_, 5);
  backend_->Flush(screen_);
  Tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"});
  const Size display = DisplaySize();
  const Size sizes[] = {{700, 500}, {1000, 760}, {1300, 980}, {1500, 1100}, {640, 480}};
  for (const Size& size : sizes) {
    if (size.width > display.width || size.height > display.height) continue;
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ResizeTo(size);
    Shows(screen_);
  }
}

TEST_F(RealWindow, ShowsSmallChangesExactlyAfterAResize) {
  ASSERT_TRUE(Open());
  DrawPattern(screen_, 14);
  backend_->Flush(screen_);
  Tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"});
  const Size display = DisplaySize();
  int colour = 1;
  for (const Size& size : {Size{1000, 760}, Size{1300, 980}, Size{700, 500}}) {
    if (size.width > display.width || size.height > display.height) continue;
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ResizeTo(size);
    ASSERT_TRUE(Shows(screen_));
    DrawSmallChanges(screen_, colour++);
    backend_->Flush(screen_);
    EXPECT_TRUE(ShowsNow(screen_));
  }
}

TEST_F(RealWindow, FullScreenLaysThePictureOutInTheWindowsRealSize) {
  // Without a window manager nobody resizes a window for full screen: it
  // keeps its size while SDL takes it for the screen's. Started so, and
  // switched so with Alt+Enter and back, the window shows the picture whole.
  ASSERT_TRUE(Open({.scale = 1, .fullscreen = true}));
  DrawPattern(screen_, 21);
  backend_->Flush(screen_);
  EXPECT_TRUE(Shows(screen_));
  ASSERT_TRUE(Open({.scale = 1, .fullscreen = false}));
  for (const int seed : {22, 23}) {
    SCOPED_TRACE(seed == 22 ? "switched to full screen" : "and back");
    TypeKeys({"alt+Return"});
    // The switch has reached the window's queue: the next pump takes it.
    DrawPattern(screen_, static_cast<std::uint32_t>(seed));
    EXPECT_TRUE(Shows(screen_));
  }
}

struct TypedCase {
  std::string key;  // as xdotool names it
  std::vector<std::uint8_t> codes;
};

void ExpectTyped(const std::vector<TypedCase>& cases,
                 const std::function<std::vector<std::uint8_t>(std::size_t)>& take) {
  std::vector<std::string> names;
  std::vector<std::uint8_t> want;
  for (const auto& c : cases) {
    names.push_back(c.key);
    want.insert(want.end(), c.codes.begin(), c.codes.end());
  }
  // A last key that is sure to arrive: nothing may come between the others
  // and it, nor after it.
  names.push_back("x");
  want.push_back('x');
  TypeKeys(names);
  const std::vector<std::uint8_t> got = take(want.size());
  EXPECT_EQ(got, want);
}

TEST_F(RealWindow, TypedKeysArriveAsConsoleCodesOnce) {
  ASSERT_TRUE(Open());
  const std::vector<TypedCase> cases = {
      {"a", {'a'}},
      {"shift+a", {'A'}},
      {"7", {'7'}},
      {"space", {' '}},
      {"exclam", {'!'}},
      {"Return", {13}},
      {"KP_Enter", {13}},
      {"BackSpace", {8}},
      {"Tab", {9}},
      {"Escape", {27}},
      {"ctrl+a", {1}},
      {"ctrl+shift+q", {17}},
      {"ctrl+z", {26}},
      {"Up", {0, 72}},
      {"Down", {0, 80}},
      {"Left", {0, 75}},
      {"Right", {0, 77}},
      {"Home", {0, 71}},
      {"End", {0, 79}},
      {"Prior", {0, 73}},
      {"Next", {0, 81}},
      {"Insert", {0, 82}},
      {"Delete", {0, 83}},
      {"F1", {0, 59}},
      {"F10", {0, 68}},
      {"F11", {0, 133}},
      {"F12", {0, 134}},
      // Full screen on and off; the game sees neither.
      {"alt+Return", {}},
      {"alt+Return", {}},
  };
  ExpectTyped(cases, [&](std::size_t n) { return TakeKeys(n); });
}

// Switches the X server's keyboard layout for as long as it lives. A
// connection of its own stays open meanwhile: a server started without
// -noreset resets, layout and all, whenever its last client leaves, and
// setxkbmap may be that client.
class ScopedLayout {
 public:
  explicit ScopedLayout(const std::string& layout) : held_(HoldConnection()) {
    ok_ = held_ != nullptr && RunToEnd({"setxkbmap", layout}).status == 0;
  }
  ScopedLayout(const ScopedLayout&) = delete;
  ScopedLayout& operator=(const ScopedLayout&) = delete;
  ~ScopedLayout() {
    if (ok_) RunToEnd({"setxkbmap", "us"});
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::shared_ptr<void> held_;
  bool ok_ = false;
};

TEST_F(RealWindow, LettersOfTheLayoutArriveInCodePage437) {
  // Keys of a German keyboard, typed as such (xdotool would otherwise remap a
  // spare key for each, which SDL may see only after the key).
  const ScopedLayout german("de");
  if (!german.ok()) GTEST_SKIP() << "setxkbmap cannot switch to a German layout";
  ASSERT_TRUE(Open());
  const std::vector<TypedCase> cases = {
      {"udiaeresis", {129}},
      {"shift+odiaeresis", {153}},
      {"ssharp", {225}},
      // The code page has no section sign.
      {"section", {}},
      {"z", {'z'}},
  };
  ExpectTyped(cases, [&](std::size_t n) { return TakeKeys(n); });
}

// Types a key from another process, a moment later, so that it comes while
// this one is inside a wait (it still passes should the key come sooner).
class TypistAtWork {
 public:
  explicit TypistAtWork(const std::string& key) : child_({"xdotool", "sleep", "0.2", "key", key}) {}
  ~TypistAtWork() { EXPECT_EQ(child_.Finish(), 0); }

 private:
  Child child_;
};

TEST_F(RealWindow, WaitForKeyShowsTheScreenAndReturnsWithTheKey) {
  ASSERT_TRUE(Open());
  DrawPattern(screen_, 6);
  {
    const TypistAtWork typist("b");
    backend_->WaitForKey(screen_, keys_);
  }
  ASSERT_EQ(keys_.Size(), 1u);
  EXPECT_EQ(keys_.Pop().code, 'b');
  EXPECT_TRUE(ShowsNow(screen_));
}

TEST_F(RealWindow, WaitTakesTheKeysTypedMeanwhile) {
  ASSERT_TRUE(Open());
  const TypistAtWork typist("Up");
  const std::string complaint = Eventually([&]() -> std::string {
    backend_->Wait(10, screen_, keys_);
    return keys_.Size() >= 2 ? "" : "no key yet";
  });
  EXPECT_EQ(complaint, "");
  ASSERT_EQ(keys_.Size(), 2u);
  EXPECT_EQ(keys_.Pop().code, 0);
  EXPECT_EQ(keys_.Pop().code, 72);
}

TEST_F(RealWindow, ClosingTheWindowHaltsWhicheverCallIsPumping) {
  using Call = std::function<void(Backend&, Framebuffer&, KeyQueue&)>;
  const std::pair<const char*, Call> calls[] = {
      {"Poll", [](Backend& b, Framebuffer& s, KeyQueue& k) { b.Poll(s, k); }},
      {"Wait", [](Backend& b, Framebuffer& s, KeyQueue& k) { b.Wait(20, s, k); }},
      {"WaitForKey", [](Backend& b, Framebuffer& s, KeyQueue& k) { b.WaitForKey(s, k); }},
  };
  for (const auto& [name, each_call] : calls) {
    SCOPED_TRACE(name);
    // A lambda may not capture a structured binding before C++20, and clang
    // 14 holds to that.
    const Call& call = each_call;
    ASSERT_TRUE(Open());
    RequestClose(window_);
    // Should the close go unheard, a key a few seconds later ends a
    // WaitForKey that would otherwise never return.
    const Child safety({"xdotool", "sleep", "5", "key", "x"});
    std::optional<int> status;
    const std::string complaint = Eventually([&]() -> std::string {
      try {
        call(*backend_, screen_, keys_);
      } catch (const Halt& halt) {
        status = halt.status;
        return "";
      }
      return keys_.Empty() ? "still open" : "a key came, no halt";
    });
    EXPECT_EQ(complaint, "");
    EXPECT_EQ(status, 0);
    backend_.reset();
  }
}

// ---------------------------------------------------------------------------
// The whole game in its window, against the same keys played headless.

std::string Example(const std::string& name) {
  return ReadFile(std::string(WORM_EXAMPLES_DIR) + "/" + name);
}

// What `window` shows now; empty if it cannot be read.
Picture ShownIn(unsigned long window) {
  auto read = WindowPicture(window);
  return std::holds_alternative<Picture>(read) ? std::get<Picture>(read) : Picture();
}

// What `window` shows once two looks a tenth of a second apart agree;
// empty if it never settles.
Picture SettledIn(unsigned long window) {
  Picture before;
  const std::string complaint = Eventually([&]() -> std::string {
    Picture now = ShownIn(window);
    const bool same = !now.empty() && now == before;
    before = std::move(now);
    std::this_thread::sleep_for(100ms);
    return same ? "" : "still changing";
  });
  EXPECT_EQ(complaint, "");
  return complaint.empty() ? before : Picture();
}

class WindowGame : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_ON_TEST_DISPLAY(); }

  // Starts the program with `args` and waits for its window.
  bool Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{WORM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    worm_ = std::make_unique<Child>(argv);
    EXPECT_TRUE(worm_->started());
    window_ = FindWindow(worm_->pid());
    return window_ != 0;
  }

  // Starts the program recording into `record` and types the setup of two
  // worms, standard mode, winning score 9: Ann turns with d and a, Bo with l
  // and j. Whether the round is running.
  bool StartTwoWormRound(const std::string& record) {
    if (!Start({"--record", record})) return false;
    TypeKeys({"space", "2", "Return", "x", "9",      "Return", "A", "n", "n",     "Return", "d",
              "a",     "n", "B",      "o", "Return", "l",      "j", "n", "space", "space"});
    // Once the arena's frame is up the round runs.
    return ArenaIsUp();
  }

  // Waits until the arena's frame is up: the round runs.
  bool ArenaIsUp() {
    const std::string complaint = Eventually(
        [&]() -> std::string {
          auto read = WindowPicture(window_);
          if (auto* error = std::get_if<std::string>(&read)) return *error;
          const Picture& picture = std::get<Picture>(read);
          auto at = [&](int x, int y) { return picture[static_cast<std::size_t>(y) * kWidth + x]; };
          return at(0, 0) == 1 && at(639, 469) == 1 && at(2, 240) == 1 ? "" : "no arena yet";
        },
        120s);
    EXPECT_EQ(complaint, "");
    return complaint.empty();
  }

  // Whether the window comes to show what the recording being written at
  // `record` replays to headless, with no settings at all: the program
  // waits at a key read once the keys typed so far are taken.
  bool ShowsItsRecordingReplayed(const std::string& record) {
    return ComesToShow(
        window_,
        [&] {
          try {
            const HeadlessResult replayed = RunHeadless(ReadFile(record), WormMain);
            return Picture(replayed.screen.Pixels().begin(), replayed.screen.Pixels().end());
          } catch (const std::invalid_argument&) {
            return Picture();  // caught half-written: look again
          }
        },
        120s);
  }

  // The window's picture once it holds still; empty if it never settles.
  Picture Settled() { return SettledIn(window_); }

  // What the window shows now; empty if it cannot be read.
  Picture ShownNow() const { return ShownIn(window_); }

  // Closing the window ends the program at once, with status 0.
  void ExpectClosesCleanly() {
    RequestClose(window_);
    EXPECT_EQ(worm_->Finish(), 0) << worm_->Output();
  }

  std::unique_ptr<Child> worm_;
  unsigned long window_ = 0;
};

TEST_F(WindowGame, TypedSoloMatchEndsOnTheScreenOfItsHeadlessReplay) {
  const std::string keys = Example("solo_one_round.keys");
  const HeadlessResult replayed = RunHeadless(keys, WormMain);
  ASSERT_TRUE(Start({}));
  // Typed ahead during the opening: the keys wait for the game in order.
  TypeKeys(KeyNames(ParseRecording(keys, "solo_one_round.keys")));
  ComesToShow(window_, replayed.screen.Pixels(), 120s);
  // The closing screen's key ends the program, and with it the window.
  TypeKeys({"space"});
  EXPECT_EQ(worm_->Finish(), 0) << worm_->Output();
}

TEST_F(WindowGame, TypedSetupAnswersAreTakenAsTheQuestionsSay) {
  // "5" and Enter: a refused attempt of two key presses; "1" and Enter: one
  // worm; "A": standard mode; "xy": not a number, so the question again; 1.
  // The run stops at the prompt before the first round, drawn over the
  // setup lines, which the headless replay of the same keys shows too.
  const std::string keys =
      "0 32\n"
      "0 53\n0 13\n0 49\n0 13\n"
      "0 65\n"
      "0 120\n0 121\n0 13\n0 49\n0 13\n"
      "0 65\n0 108\n0 13\n0 107\n0 106\n0 110\n";
  const HeadlessResult replayed = RunHeadless(keys, WormMain);
  ASSERT_TRUE(Start({}));
  TypeKeys(KeyNames(ParseRecording(keys, "setup.keys")));
  ComesToShow(window_, replayed.screen.Pixels(), 120s);
  ExpectClosesCleanly();
}

TEST_F(WindowGame, LiveRoundRecordedReplaysHeadlessToTheSameScreen) {
  const std::string record = TempPath("live.keys");
  ASSERT_TRUE(StartTwoWormRound(record));
  // Steer both worms in the round.
  TypeKeys({"a", "l"});
  // The round ends at a prompt that waits for a key; the recording made so
  // far, played headless, ends at the first key read after it runs out.
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  // The steering keys were taken during the round, late in the game clock.
  const auto taken = ParseRecording(ReadFile(record), record);
  ASSERT_GE(taken.size(), 2u);
  EXPECT_EQ(taken[taken.size() - 2].code, 'a');
  EXPECT_EQ(taken.back().code, 'l');
  EXPECT_GT(taken.back().stamp, 15000);
  std::remove(record.c_str());
}

TEST_F(WindowGame, APersonAgainstTheComputerIsRecordedAndReplaysWithoutIt) {
  const std::string record = TempPath("robot.keys");
  ASSERT_TRUE(Start({"--no-settings", "--computer", "1", "--record", record}));
  // Two worms, standard mode, winning score 3; Ann turns with d and a. The
  // computer answers player 2's questions itself; Ann goes on at the prompt
  // and the standings, and her worm runs straight into a wall.
  const std::vector<std::string> typed{"space", "2", "Return", "x", "3", "Return", "A",
                                       "n",     "n", "Return", "d", "a", "n"};
  TypeKeys(typed);
  // Keys typed ahead would answer the computer's questions: Ann waits for
  // the prompt after the setup, as it comes headless.
  const std::string setup =
      "0 32\n0 50\n0 13\n0 120\n0 51\n0 13\n0 65\n0 110\n0 110\n0 13\n0 100\n0 97\n0 110\n";
  const HeadlessResult prompt = RunHeadless(setup, WormMain, Computers{.players = 1});
  ASSERT_TRUE(ComesToShow(window_, prompt.screen.Pixels(), 120s));
  TypeKeys({"space", "space"});
  ASSERT_TRUE(ArenaIsUp());
  // The round ends at a prompt; its recording replays headless, with no
  // computer player, to the screen the window shows.
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  // Past Ann's keys: the computer's name on the keyboard's codes, then
  // only codes of the one pad number it holds (pad 4: no real pad here).
  const auto taken = ParseRecording(ReadFile(record), record);
  ASSERT_GT(taken.size(), typed.size() + 6);
  std::string name;
  for (std::size_t i = typed.size(); i < typed.size() + 6; ++i) name += char(taken[i].code);
  EXPECT_EQ(name, "CPU 2\r");
  int pad_keys = 0;
  for (std::size_t i = typed.size() + 6; i < taken.size(); ++i) {
    if (taken[i].code == ' ') continue;  // Ann's
    EXPECT_GE(taken[i].code, 0xD4) << i;
    EXPECT_LE(taken[i].code, 0xDF) << i;
    ++pad_keys;
  }
  EXPECT_GE(pad_keys, 3);  // its two keys and "continue", and any turns
  std::remove(record.c_str());
}

// A person who dies at once against two computer players does not wait for
// them: the rest of the round runs eight times faster on the wall clock,
// and the recording, whose game clock is untouched, replays headless to
// the screen the window ends on.
TEST_F(WindowGame, ARoundOfOnlyComputerPlayersLeftRunsFast) {
  const std::string record = TempPath("fast.keys");
  ASSERT_TRUE(Start({"--no-settings", "--computer", "2", "--computer-level", "easy", "--seed", "5",
                     "--record", record}));
  // Three worms, standard mode, winning score 9; Ann turns with d and a.
  TypeKeys({"space", "3", "Return", "x", "9", "Return", "A", "n", "n", "Return", "d", "a", "n"});
  const std::string setup =
      "seed 5\n0 32\n0 51\n0 13\n0 120\n0 57\n0 13\n0 65\n0 110\n0 110\n0 13\n0 100\n0 97\n0 110\n";
  const HeadlessResult prompt = RunHeadless(setup, WormMain, Computers{.players = 2});
  ASSERT_TRUE(ComesToShow(window_, prompt.screen.Pixels(), 120s));
  // Past the prompt and the standings; four turns the same way bring Ann's
  // worm back onto its own start cell within the first ticks.
  TypeKeys({"space", "space", "d", "d", "d", "d"});
  ASSERT_TRUE(ArenaIsUp());
  const auto arena_up = std::chrono::steady_clock::now();
  // The round is over at the prompt drawn after it, in red at (400, 400).
  const std::string complaint = Eventually(
      [&]() -> std::string {
        auto read = WindowPicture(window_);
        if (auto* error = std::get_if<std::string>(&read)) return *error;
        const Picture& picture = std::get<Picture>(read);
        for (int y = 400; y < 408; ++y) {
          for (int x = 400; x < 600; ++x) {
            if (picture[static_cast<std::size_t>(y) * kWidth + x] == 4) return "";
          }
        }
        return "the round goes on";
      },
      300s);
  ASSERT_EQ(complaint, "");
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - arena_up).count();
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  // The round in game clock: from the standings' key and the second of the
  // banner after it to the prompt the replay ends at.
  const std::string keys = ReadFile(record);
  const auto taken = ParseRecording(keys, record);
  std::int64_t began = -1;
  for (std::size_t i = 1; i < taken.size(); ++i) {
    if (taken[i].code == ' ' && taken[i - 1].code == ' ') began = taken[i].stamp + 1000;
  }
  ASSERT_GE(began, 0);
  const double game = static_cast<double>(RunHeadless(keys, WormMain).clock - began) / 1000.0;
  ::testing::Test::RecordProperty("wall_clock_s", std::to_string(wall));
  ::testing::Test::RecordProperty("game_clock_s", std::to_string(game));
  EXPECT_LT(wall, game / 5) << "the round took " << wall << " s for " << game << " s of game clock";
  std::remove(record.c_str());
}

TEST_F(WindowGame, PauseStopsTheClockAndTheKeyThatEndsItIsNotTheGames) {
  const std::string record = TempPath("paused.keys");
  ASSERT_TRUE(StartTwoWormRound(record));
  TypeKeys({"Pause"});
  // The word comes up over the picture, and then nothing moves.
  const Picture before = Settled();
  ASSERT_FALSE(before.empty());
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(ShownNow() == before) << "the worms moved while paused";
  // Ann's turn key ends the pause; the game never sees it.
  TypeKeys({"a"});
  EXPECT_EQ(Eventually([&]() -> std::string {
              return ShownNow() != before ? "" : "the worms stay still after the pause";
            }),
            "");
  TypeKeys({"l"});
  // The pause is nowhere in the recording: it replays to what the window
  // shows, as the same keys typed without a pause would.
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  const auto taken = ParseRecording(ReadFile(record), record);
  ASSERT_GE(taken.size(), 2u);
  EXPECT_EQ(taken.back().code, 'l');
  EXPECT_EQ(taken[taken.size() - 2].code, ' ') << "the key that ended the pause was taken";
  std::remove(record.c_str());
}

TEST_F(WindowGame, TheScreenshotIsWrittenWhenASignalEndsTheProgram) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    const std::string shot = TempPath("signalled.png");
    std::remove(shot.c_str());
    // The title card waits for a key.
    ASSERT_TRUE(Start({"--opening", "skip", "--screenshot", shot}));
    const Picture shown = Settled();
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(kill(worm_->pid(), number), 0);
    // Ended by the signal as before, the screenshot written first.
    EXPECT_EQ(worm_->Finish(), 128 + number) << worm_->Output();
    const auto png = ReadPngRgb(shot);
    ASSERT_TRUE(png) << shot;
    EXPECT_EQ(png->rgb, ToRgb(shown));
    std::remove(shot.c_str());
  }
}

// ---------------------------------------------------------------------------
// The game steered by pads: SDL virtual pads attached inside the game's own
// process by the test driver (tests/pad_driver.cpp), the setup typed.

// The driver and its window, with a pipe for its commands.
class PadDriven {
 public:
  // Starts the driver with worm's `args`, pad 1 plugged in before the
  // window opens, and waits for the window.
  explicit PadDriven(const std::vector<std::string>& args) : fifo_(TempPath("pads.fifo")) {
    if (mkfifo(fifo_.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << fifo_;
      return;
    }
    std::vector<std::string> argv{WORM_PAD_DRIVER, fifo_};
    argv.insert(argv.end(), args.begin(), args.end());
    worm_ = std::make_unique<Child>(argv);
    EXPECT_TRUE(worm_->started());
    // Opened without waiting: a driver that never reads would block it.
    EXPECT_EQ(Eventually([&]() -> std::string {
                commands_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return commands_ >= 0 ? "" : "the driver does not read its commands";
              }),
              "");
    if (commands_ < 0) return;
    fcntl(commands_, F_SETFL, 0);
    Pads("plug 1");
    window_ = FindWindow(worm_->pid());
  }
  PadDriven(const PadDriven&) = delete;
  PadDriven& operator=(const PadDriven&) = delete;
  ~PadDriven() {
    if (commands_ >= 0) close(commands_);
    std::remove(fifo_.c_str());
  }

  [[nodiscard]] unsigned long window() const { return window_; }
  Child& worm() { return *worm_; }

  // Has the driver do `command` and waits until it is done.
  void Pads(const std::string& command) {
    const int before = Count("done " + command + "\n");
    const std::string line = command + "\n";
    ASSERT_EQ(write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(Eventually([&]() -> std::string {
                return Count("done " + command + "\n") > before ? "" : "not done: " + command;
              }),
              "")
        << worm_->Output();
  }

  [[nodiscard]] int KeyWaits() const { return Count("key-wait "); }

  // Gives the game one key, from the keyboard or a pad, while it waits for
  // one, and waits until it has taken it and waits for the next: keys of
  // both kinds arrive in the order given.
  void Answer(const std::function<void()>& give) {
    const int before = KeyWaits();
    give();
    EXPECT_EQ(Eventually([&]() -> std::string {
                return KeyWaits() > before ? "" : "the key was not taken";
              }),
              "")
        << worm_->Output();
  }
  void Type(const std::vector<std::string>& keys) {
    for (const auto& key : keys) Answer([&] { TypeKeys({key}); });
  }
  void Tap(int pad, const std::string& button) {
    Answer([&] { Pads("tap " + std::to_string(pad) + " " + button); });
  }

 private:
  [[nodiscard]] int Count(const std::string& line) const {
    const std::string output = worm_->Output();
    int count = 0;
    for (std::size_t at = output.find(line); at != std::string::npos;
         at = output.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  std::string fifo_;
  std::unique_ptr<Child> worm_;
  int commands_ = -1;
  unsigned long window_ = 0;
};

TEST_F(WindowGame, TwoPadsSteerARoundThatReplaysHeadlessToTheSameScreen) {
  const std::string record = TempPath("pads.keys");
  PadDriven game({"--no-settings", "--record", record});
  window_ = game.window();
  ASSERT_NE(window_, 0u);
  ASSERT_EQ(
      Eventually([&]() -> std::string { return game.KeyWaits() >= 1 ? "" : "no title card"; }, 60s),
      "");
  // Plugged in at the title card: pad 2 works at once.
  game.Pads("plug 2");
  // Two worms, standard mode, winning score 9; Ann binds pad 1's d-pad
  // right and left, Bo pad 2's.
  game.Type({"space", "2", "Return", "x", "9", "Return", "A", "n", "n", "Return"});
  game.Tap(1, "dpright");
  game.Tap(1, "dpleft");
  game.Type({"n", "B", "o", "Return"});
  // Pad 1's right is Ann's: refused for Bo, as a taken key is.
  game.Tap(1, "dpright");
  game.Tap(2, "dpright");
  game.Tap(2, "dpleft");
  game.Type({"n", "space"});
  TypeKeys({"space"});
  ASSERT_TRUE(ArenaIsUp());
  // In the round: Ann turns counterclockwise; Bo's pad is pulled out and
  // plugged back, and turns him clockwise as before.
  game.Pads("tap 1 dpleft");
  game.Pads("unplug 2");
  game.Pads("plug 2");
  game.Pads("tap 2 dpright");
  ShowsItsRecordingReplayed(record);
  RequestClose(window_);
  EXPECT_EQ(game.worm().Finish(), 0) << game.worm().Output();
  const auto taken = ParseRecording(ReadFile(record), record);
  std::vector<int> pad_codes;
  for (const auto& key : taken) {
    if (key.code >= 0xB0 && key.code <= 0xDF) pad_codes.push_back(key.code);
  }
  // Pad 1 right and left, pad 1 right refused, pad 2 right and left; in the
  // round pad 1 left and pad 2 right.
  EXPECT_EQ(pad_codes, (std::vector<int>{0xB1, 0xB0, 0xB1, 0xBD, 0xBC, 0xB0, 0xBD}));
  ASSERT_GE(taken.size(), 2u);
  EXPECT_EQ(taken.back().code, 0xBD);
  EXPECT_GT(taken[taken.size() - 2].stamp, 15000);
  std::remove(record.c_str());
}

// The keys of a recording made of `text`, codes alone.
std::vector<std::uint8_t> Codes(const std::string& text) {
  std::vector<std::uint8_t> codes;
  for (const RecordedKey& key : ParseRecording(text, "keys")) codes.push_back(key.code);
  return codes;
}

Picture Shown(const HeadlessResult& result) {
  return Picture(result.screen.Pixels().begin(), result.screen.Pixels().end());
}

// One worm, standard mode, winning score 9: Ann turns with d and a. Then
// the prompt before the first round, the standings, and the round.
const std::vector<std::string> kSoloSetup{"space",  "1", "Return", "x",     "9",
                                          "Return", "A", "n",      "n",     "Return",
                                          "d",      "a", "n",      "space", "space"};

TEST_F(WindowGame, AKeyThatSkipsTheOpeningIsNeverTheGamesAndNeverRecorded) {
  // Headless, a run with no keys ends at the title card's key read, with
  // the whole opening on the game clock.
  const HeadlessResult title = RunHeadless("", WormMain);
  const std::string record = TempPath("skipped.keys");
  ASSERT_TRUE(Start({"--opening", "skip-on-key", "--record", record}));
  TypeKeys({"x"});
  // The title card comes long before the opening would have ended.
  ASSERT_TRUE(
      ComesToShow(window_, title.screen.Pixels(), std::chrono::milliseconds(title.clock / 2)));
  TypeKeys({"space", "1", "Return", "x", "9", "Return", "A", "n", "n", "Return", "d", "a", "n"});
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  // The game took the title card's key first, at the opening's full length
  // of game clock; the skipping key is nowhere.
  const std::string recorded = ReadFile(record);
  const auto keys = ParseRecording(recorded, record);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), (RecordedKey{title.clock, ' '}));
  EXPECT_EQ(Codes(recorded), (std::vector<std::uint8_t>{' ', '1', 13, 'x', '9', 13, 'A', 'n', 'n',
                                                        13, 'd', 'a', 'n'}));
  std::remove(record.c_str());
}

TEST_F(WindowGame, AKeyHeldWithRepeatOffIsOneKeyPress) {
  const std::string record = TempPath("held.keys");
  ASSERT_TRUE(Start({"--key-repeat", "off", "--skip-opening", "--record", record}));
  TypeKeys(kSoloSetup);
  ASSERT_TRUE(ArenaIsUp());
  // Held for two seconds: the X server repeats it all that time.
  Tool({"xdotool", "keydown", "d"});
  std::this_thread::sleep_for(2s);
  Tool({"xdotool", "keyup", "d"});
  // The worm runs into a wall; the round ends at a prompt.
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  const auto codes = Codes(ReadFile(record));
  ASSERT_EQ(codes.size(), kSoloSetup.size() + 1);
  EXPECT_EQ(codes.back(), 'd');
  std::remove(record.c_str());
}

TEST_F(WindowGame, ASeedGivesOtherStartCellsAndItsRecordingHoldsIt) {
  const std::string record = TempPath("seeded.keys");
  ASSERT_TRUE(Start({"--seed", "7", "--skip-opening", "--record", record}));
  // Two worms that run straight into the walls.
  TypeKeys({"space", "2", "Return", "x", "9",      "Return", "A", "n", "n",     "Return", "d",
            "a",     "n", "B",      "o", "Return", "l",      "j", "n", "space", "space"});
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  const std::string recorded = ReadFile(record);
  EXPECT_EQ(recorded.rfind("seed 7\n", 0), 0u) << recorded;
  // The same keys from the game's own seed: other start cells, another end.
  const std::string unseeded = recorded.substr(recorded.find('\n') + 1);
  EXPECT_NE(Shown(RunHeadless(recorded, WormMain)), Shown(RunHeadless(unseeded, WormMain)));
  std::remove(record.c_str());
}

TEST_F(WindowGame, AgainPlaysTheLastSetupAndHandsOverAtTheFirstPrompt) {
  // Four worms, standard mode, winning score 5, typed in full.
  const std::vector<std::string> setup{
      "space", "4", "Return", "x",      "5", "Return",       // count, mode, score
      "A",     "n", "n",      "Return", "d", "a",      "n",  // Ann: d and a
      "B",     "o", "Return", "l",      "j", "n",            // Bo: l and j
      "C",     "y", "Return", "m",      "b", "n",            // Cy: m and b
      "D",     "i", "Return", "p",      "i", "n"};           // Di: p and i
  std::string keys;
  {
    const std::string record = TempPath("first.keys");
    ASSERT_TRUE(Start({"--skip-opening", "--record", record}));
    TypeKeys(setup);
    ShowsItsRecordingReplayed(record);
    ExpectClosesCleanly();
    keys = ReadFile(record);
    std::remove(record.c_str());
  }
  ASSERT_EQ(Codes(keys).size(), setup.size());
  const std::string record = TempPath("again.keys");
  ASSERT_TRUE(Start({"--again", "--record", record}));
  // At the first prompt with no key typed.
  ComesToShow(window_, RunHeadless(keys, WormMain).screen.Pixels(), 30s);
  // The standings: the same names.
  TypeKeys({"space"});
  ShowsItsRecordingReplayed(record);
  // The same keys steer: Cy turns, and so does Di.
  TypeKeys({"space"});
  ASSERT_TRUE(ArenaIsUp());
  TypeKeys({"m", "i"});
  ShowsItsRecordingReplayed(record);
  ExpectClosesCleanly();
  const std::string again = ReadFile(record);
  const auto taken = Codes(again);
  ASSERT_EQ(taken.size(), setup.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(taken.begin(), taken.begin() + setup.size()), Codes(keys));
  EXPECT_EQ(taken[setup.size() + 2], 'm');
  EXPECT_EQ(taken[setup.size() + 3], 'i');
  // Without the steering the round ends otherwise.
  const std::string unsteered = again.substr(0, again.rfind('\n', again.size() - 2) + 1);
  const std::string unsteered_twice =
      unsteered.substr(0, unsteered.rfind('\n', unsteered.size() - 2) + 1);
  EXPECT_NE(Shown(RunHeadless(again, WormMain)), Shown(RunHeadless(unsteered_twice, WormMain)));
  std::remove(record.c_str());
}

TEST_F(WindowGame, AScaleLargerThanTheDisplayOpensAsAskedAndSaysSo) {
  const Size display = DisplaySize();
  const int scale = std::max(display.width / kWidth, display.height / kHeight) + 1;
  ASSERT_TRUE(Start({"--scale", std::to_string(scale), "--skip-opening"}));
  const Size size = WindowSize(window_);
  EXPECT_EQ(size.width, kWidth * scale);
  EXPECT_EQ(size.height, kHeight * scale);
  ExpectClosesCleanly();
  // One line (under the sanitizers a leak report may follow it).
  const std::string said =
      "worm: scale " + std::to_string(scale) + " is larger than the display; the window opens at " +
      std::to_string(kWidth * scale) + " x " + std::to_string(kHeight * scale) + " all the same\n";
  EXPECT_EQ(worm_->Output().substr(0, said.size()), said);
  EXPECT_EQ(worm_->Output().find("worm:", 1), std::string::npos);
}

// ---------------------------------------------------------------------------
// The picture of `scaling = fit` in full screen, which needs a window
// manager: scripts/with-xvfb.sh --window-manager, at 1366 x 768 and at
// 1920 x 1080 (scripts/test.sh runs both).

class RealWindowFit : public RealWindow {
 protected:
  // Whether the window comes to be `size` and to show the screen as the fit
  // picture `area` (CheckFitPicture below); a failure of the test otherwise.
  bool ShowsFitted(Size size, window::Area area);
};

// Checks a screenshot of a window showing `screen` at the fit picture
// `area`: black around it; inside, every window pixel that lies wholly in
// one screen pixel shows its colour exactly, and every other one a blend of
// the screen pixels it touches. Empty on success.
std::string CheckFitPicture(const Image& image, const Framebuffer& screen, window::Area area) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb got = image.At(x, y);
      const int px = x - area.x;
      const int py = y - area.y;
      if (px < 0 || py < 0 || px >= area.width || py >= area.height) {
        if (got.r != 0 || got.g != 0 || got.b != 0)
          return "the border is not black at " + Where(x, y);
        continue;
      }
      // The screen pixels under this window pixel, first and last.
      const int x0 = px * kWidth / area.width;
      const int x1 = ((px + 1) * kWidth - 1) / area.width;
      const int y0 = py * kHeight / area.height;
      const int y1 = ((py + 1) * kHeight - 1) / area.height;
      if (x0 == x1 && y0 == y1) {
        const Rgb want = kPalette[screen.At(x0, y0) & 15];
        if (got.r != want.r || got.g != want.g || got.b != want.b) {
          return "window pixel " + Where(x, y) + " is not the colour of screen pixel " +
                 Where(x0, y0);
        }
        continue;
      }
      auto between = [&](auto channel) {
        int low = 255, high = 0;
        for (const int sy : {y0, y1}) {
          for (const int sx : {x0, x1}) {
            const int c = channel(kPalette[screen.At(sx, sy) & 15]);
            low = std::min(low, c);
            high = std::max(high, c);
          }
        }
        const int c = channel(got);
        return c >= low && c <= high;
      };
      if (!between([](Rgb c) { return int{c.r}; }) || !between([](Rgb c) { return int{c.g}; }) ||
          !between([](Rgb c) { return int{c.b}; })) {
        return "window pixel " + Where(x, y) + " is no blend of the screen pixels under it";
      }
    }
  }
  return "";
}

bool RealWindowFit::ShowsFitted(Size size, window::Area area) {
  const std::string complaint = Eventually([&]() -> std::string {
    Pump();
    const Size now = WindowSize(window_);
    if (now.width != size.width || now.height != size.height) return "not the size wanted yet";
    auto shot = Screenshot(window_);
    if (auto* error = std::get_if<std::string>(&shot)) return *error;
    return CheckFitPicture(std::get<Image>(shot), screen_, area);
  });
  EXPECT_EQ(complaint, "");
  return complaint.empty();
}

TEST_F(RealWindowFit, FullScreenShowsTheLargest4To3PictureCentred) {
  const Size display = DisplaySize();
  ASSERT_TRUE(Open({.scale = 1, .fullscreen = true}));
  DrawPattern(screen_, 21);
  backend_->Flush(screen_);
  const window::Area area = window::FitPicture(display.width, display.height);
  if (display.width == 1366 && display.height == 768) {
    EXPECT_EQ(area.width, 1024);
    EXPECT_EQ(area.x, 171);
  }
  if (display.width == 1920 && display.height == 1080) {
    EXPECT_EQ(area.width, 1440);
    EXPECT_EQ(area.x, 240);
  }
  ShowsFitted(display, area);
}

TEST_F(RealWindowFit, AWindowFitsByDefaultWhereOnlyScaleOneFitsTheDisplay) {
  const Size display = DisplaySize();
  ASSERT_TRUE(Open({.scale = 1, .fullscreen = false}));
  DrawPattern(screen_, 23);
  backend_->Flush(screen_);
  Tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"});
  const Size size{std::min(display.width, 1300), std::min(display.height, 700)};
  ResizeTo(size);
  if (display.width >= 2 * kWidth && display.height >= 2 * kHeight) {
    // A whole scale above 1 fits the display: whole scales, as ever.
    Shows(screen_);
    return;
  }
  ShowsFitted(size, window::FitPicture(size.width, size.height));
}

// With no scale asked for and `scaling = fit`, the window opens at the
// largest 4:3 size the display holds: 1024 x 768 on a laptop's 1366 x 768.
TEST_F(RealWindowFit, AWindowOfNoScaleAskedForOpensAtTheLargestFit) {
  const Size display = DisplaySize();
  std::string error;
  backend_ = MakeWindowBackend(
      {.scale = 0, .fullscreen = false, .scaling = settings::Scaling::kFit}, error);
  ASSERT_NE(backend_, nullptr) << error;
  DrawPattern(screen_, 24);
  backend_->Flush(screen_);
  window_ = FindWindow(getpid(), [&] { Pump(); });
  ASSERT_NE(window_, 0u);
  const window::Area area = window::FitPicture(display.width, display.height);
  if (display.width == 1366 && display.height == 768) {
    EXPECT_EQ(area.width, 1024);
    EXPECT_EQ(area.height, 768);
  }
  ShowsFitted({area.width, area.height}, {0, 0, area.width, area.height});
}

TEST_F(RealWindowFit, AWholeMultipleIsAnExactCopy) {
  const Size display = DisplaySize();
  ASSERT_TRUE(Open({.scale = 1, .fullscreen = false, .scaling = settings::Scaling::kFit}));
  DrawPattern(screen_, 22);
  backend_->Flush(screen_);
  Tool({"xdotool", "windowmove", "--sync", std::to_string(window_), "0", "0"});
  // Whole multiples with room left over above and below, where they fit.
  for (const Size& size : {Size{640, 520}, Size{1280, 1000}}) {
    if (size.width > display.width || size.height > display.height) continue;
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ResizeTo(size);
    Shows(screen_);
  }
}

TEST_F(WindowGame, ARecordingThatCannotBeWrittenEndsTheSessionAtTheFirstKey) {
  // The title card's key, replayed, is the first key taken.
  const std::string replay = TempPath("one.keys");
  std::ofstream(replay) << "0 32\n";
  ASSERT_TRUE(Start({"--replay", replay, "--record", "/dev/full"}));
  EXPECT_EQ(worm_->Finish(60s), 3) << worm_->Output();
  // The first line; a sanitizer's summary may follow.
  EXPECT_EQ(worm_->Output().rfind("worm: /dev/full: cannot write: No space left on device\n", 0),
            0u)
      << worm_->Output();
  std::remove(replay.c_str());
}

// An X server of the test's own, for what the shared one must be spared: its
// end. The server picks a free display itself (-displayfd) and is gone, one
// way or the other, when the object is.
class OwnXvfb {
 public:
  OwnXvfb()
      : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}) {
    const std::string complaint = Eventually([&]() -> std::string {
      // The number comes on a line of its own, among the server's messages.
      std::istringstream lines(server_.Output());
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
          display_ = ":" + line;
        }
      }
      if (display_.empty()) return "no display number yet";
      return RunToEnd({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", display_}}).status == 0
                 ? ""
                 : "the server does not answer yet";
    });
    EXPECT_EQ(complaint, "");
  }
  [[nodiscard]] const std::string& display() const { return display_; }
  void Kill() { kill(server_.pid(), SIGTERM); }

 private:
  Child server_;
  std::string display_;
};

struct LostDisplayCase {
  const char* what;
  std::function<void(OwnXvfb&, unsigned long window)> lose;
};

TEST_F(WindowGame, LosingTheDisplayMidRoundKeepsTheScreenshotAndTheRecording) {
  // One worm in its round when "q" asks whether to quit: the question waits
  // for a key, on a screen the same keys give headless.
  const std::string keys =
      "0 32\n0 49\n0 13\n0 120\n0 57\n0 13\n0 65\n0 13\n0 108\n0 106\n0 110\n0 32\n0 32\n"
      "17000 113\n";
  const HeadlessResult replayed = RunHeadless(keys, WormMain);
  const std::string replay = TempPath("lost.keys");
  std::ofstream(replay) << keys;
  const LostDisplayCase cases[] = {
      {"the X server ends", [](OwnXvfb& server, unsigned long) { server.Kill(); }},
      {"another program cuts the connection",
       [](OwnXvfb&, unsigned long window) {
         Tool({"xdotool", "windowkill", std::to_string(window)});
       }},
      {"another program destroys the window",
       [](OwnXvfb&, unsigned long window) { DestroyWindow(window); }},
  };
  struct Run {
    std::unique_ptr<OwnXvfb> server;
    std::unique_ptr<Child> worm;
    std::string screenshot, record;
  };
  // All at once, each on a server of its own: the opening takes 15 s.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Run run;
    run.server = std::make_unique<OwnXvfb>();
    run.screenshot = TempPath("lost.png");
    run.record = TempPath("lost_record.keys");
    run.worm = std::make_unique<Child>(
        // Scale 1: on this small display a window of no scale asked for
        // opens fitted, and the picture is compared whole.
        std::vector<std::string>{WORM_BINARY, "--replay", replay, "--screenshot", run.screenshot,
                                 "--record", run.record, "--scale", "1"},
        Env{{"DISPLAY", run.server->display()}});
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    SCOPED_TRACE(cases[i].what);
    const ScopedEnv on_its_display({{"DISPLAY", run.server->display()}});
    const unsigned long window = FindWindow(run.worm->pid());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ComesToShow(window, replayed.screen.Pixels(), 120s));
    cases[i].lose(*run.server, window);
    EXPECT_EQ(run.worm->Finish(), 4) << run.worm->Output();
    EXPECT_NE(run.worm->Output().find("worm: the display went away"), std::string::npos)
        << run.worm->Output();
    const auto shot = ReadPngRgb(run.screenshot);
    ASSERT_TRUE(shot) << run.screenshot;
    EXPECT_EQ(shot->rgb, ToRgb(replayed.screen));
    // Every key taken is in the recording, which replays to the same screen.
    const HeadlessResult again = RunHeadless(ReadFile(run.record), WormMain);
    EXPECT_TRUE(std::equal(again.screen.Pixels().begin(), again.screen.Pixels().end(),
                           replayed.screen.Pixels().begin()));
    std::remove(run.screenshot.c_str());
    std::remove(run.record.c_str());
  }
  std::remove(replay.c_str());
}

// ---------------------------------------------------------------------------
// A match across machines: a host in its window, a guest in another that
// plays, and a watcher with no window at all, all on this machine's
// loopback.

// The port a host says it listens on, once it has said so; 0 if it never
// does.
unsigned HostPort(const Child& host) {
  unsigned port = 0;
  Eventually([&]() -> std::string {
    const std::string out = host.Output();
    const std::string said = "worm: hosting on UDP port ";
    const auto at = out.find(said);
    if (at == std::string::npos || out.find('\n', at) == std::string::npos) return "not yet";
    port = static_cast<unsigned>(std::stoul(out.substr(at + said.size())));
    return "";
  });
  return port;
}

// Types keys into one window of several: it gets the keyboard first.
void TypeInto(unsigned long window, const std::vector<std::string>& names) {
  EXPECT_EQ(Eventually([&]() -> std::string {
              RunToEnd({"xdotool", "windowfocus", "--sync", std::to_string(window)});
              const Ran focus = RunToEnd({"xdotool", "getwindowfocus"});
              return ParseNumber(focus.output) == window ? "" : "no focus";
            }),
            "");
  TypeKeys(names);
}

// Whether the screen shows the arena's frame: the round is under way.
bool ShowsArena(unsigned long window) {
  return Eventually(
             [&]() -> std::string {
               auto read = WindowPicture(window);
               if (auto* error = std::get_if<std::string>(&read)) return *error;
               const Picture& picture = std::get<Picture>(read);
               auto at = [&](int x, int y) {
                 return picture[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
               };
               return at(0, 0) == 1 && at(639, 469) == 1 && at(2, 240) == 1 ? "" : "no arena yet";
             },
             120s) == "";
}

// A host in its window, a guest that plays in another window beside it,
// and a watcher with no window, each recording what it played, the
// watcher's last screen kept.
struct TwoMachines {
  const std::string host_keys = TempPath("host.keys");
  const std::string guest_keys = TempPath("guest.keys");
  const std::string watcher_keys = TempPath("watcher.keys");
  const std::string watcher_png = TempPath("watcher.png");
  std::unique_ptr<Child> host, guest, watcher;
  unsigned long host_window = 0;
  unsigned long guest_window = 0;

  TwoMachines() = default;
  TwoMachines(const TwoMachines&) = delete;
  TwoMachines& operator=(const TwoMachines&) = delete;
  ~TwoMachines() {
    for (const auto& path : {host_keys, guest_keys, watcher_keys, watcher_png}) {
      std::remove(path.c_str());
    }
  }

  // Whether all three have started, the two windows side by side; the
  // host with `more` on its command line.
  bool Start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> host_argv{WORM_BINARY, "--scale", "1",        "--host",
                                       "--port",    "0",       "--record", host_keys};
    host_argv.insert(host_argv.end(), more.begin(), more.end());
    host = std::make_unique<Child>(host_argv);
    host_window = FindWindow(host->pid());
    const unsigned port = HostPort(*host);
    EXPECT_NE(port, 0u) << host->Output();
    if (host_window == 0 || port == 0) return false;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    guest = std::make_unique<Child>(std::vector<std::string>{WORM_BINARY, "--scale", "1", "--join",
                                                             address, "--record", guest_keys});
    watcher = std::make_unique<Child>(std::vector<std::string>{WORM_BINARY, "--headless", "--watch",
                                                               address, "--record", watcher_keys,
                                                               "--screenshot", watcher_png});
    guest_window = FindWindow(guest->pid());
    EXPECT_NE(guest_window, 0u) << guest->Output();
    if (guest_window == 0) return false;
    // Side by side: there is no window manager to keep them apart, and each
    // window is read from the screen.
    Tool({"xdotool", "windowmove", "--sync", std::to_string(host_window), "0", "0"});
    Tool({"xdotool", "windowmove", "--sync", std::to_string(guest_window), "800", "0"});
    return true;
  }
};

TEST(NetWindow, HostGuestAndWatcherShowOneMatchTypedOnTwoMachines) {
  SKIP_UNLESS_ON_TEST_DISPLAY();
  TwoMachines m;
  ASSERT_TRUE(m.Start());
  Child& host = *m.host;
  Child& guest = *m.guest;
  Child& watcher = *m.watcher;
  const unsigned long host_window = m.host_window;
  const unsigned long guest_window = m.guest_window;
  const std::string& host_keys = m.host_keys;

  // Two worms, standard mode, winning score 9: the host answers the first
  // questions and names Bo, the guest sets the winning score and names Ann.
  // Typed ahead during the opening, each part given time to reach the host.
  TypeInto(host_window, {"space", "2", "Return", "x"});
  std::this_thread::sleep_for(1s);
  TypeInto(guest_window, {"9", "Return", "A", "n", "n", "Return", "d", "a", "n"});
  std::this_thread::sleep_for(1s);
  TypeInto(host_window, {"B", "o", "Return", "l", "j", "n", "space", "space"});
  // In the round, each machine steers a worm.
  ASSERT_TRUE(ShowsArena(host_window)) << ReadFile(host_keys) << host.Output() << guest.Output();
  // Each steers only its own: the guest's try at the host's worm and at
  // quitting the host's match, and the host's at the guest's worm, are
  // turned away before the game sees them.
  TypeInto(guest_window, {"d", "j", "q", "y"});
  std::this_thread::sleep_for(500ms);
  TypeInto(host_window, {"j", "a"});

  // The round ends at a prompt that waits for a key: the host's recording
  // so far, played headless, gives the screen all three come to show.
  HeadlessResult replayed;
  auto want = [&] {
    try {
      replayed = RunHeadless(ReadFile(host_keys), WormMain);
      return Picture(replayed.screen.Pixels().begin(), replayed.screen.Pixels().end());
    } catch (const std::invalid_argument&) {
      return Picture();  // caught half-written: look again
    }
  };
  ASSERT_TRUE(ComesToShow(host_window, want, 120s));
  EXPECT_TRUE(ComesToShow(guest_window, replayed.screen.Pixels(), 30s));
  // Closing the host's window ends the match for everyone.
  RequestClose(host_window);
  EXPECT_EQ(host.Finish(), 0) << host.Output();
  EXPECT_EQ(guest.Finish(), 0) << guest.Output();
  EXPECT_EQ(watcher.Finish(), 0) << watcher.Output();
  const std::string recording = ReadFile(host_keys);
  EXPECT_EQ(ReadFile(m.guest_keys), recording);
  EXPECT_EQ(ReadFile(m.watcher_keys), recording);
  const auto shot = ReadPngRgb(m.watcher_png);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->rgb, ToRgb(RunHeadless(recording, WormMain).screen));
  // Both machines' steering is in it, taken in the round, and nothing that
  // was turned away: a guest's keys reach only its own worm where the host
  // has a keyboard, so its 'y' is gone too.
  std::multiset<std::uint8_t> steered;
  for (const RecordedKey& key : ParseRecording(recording, host_keys)) {
    if (key.stamp > 16400) steered.insert(key.code);
  }
  EXPECT_EQ(steered, (std::multiset<std::uint8_t>{'d', 'j'})) << recording;
  const std::string said = host.Output();
  EXPECT_NE(said.find(" joined (plays)\n"), std::string::npos) << said;
  EXPECT_NE(said.find(" joined (watches)\n"), std::string::npos) << said;
}

// A computer player on the host sends its keys between the host's looks at
// its guests: beside it, every key of the host's and of the guest's still
// reaches the game as its own, and what either may not type is turned away.
TEST(NetWindow, WithAComputerPlayerOnTheHostNoPersonsKeyIsLost) {
  SKIP_UNLESS_ON_TEST_DISPLAY();
  TwoMachines m;
  ASSERT_TRUE(m.Start({"--computer", "1"}));
  // Three worms, standard mode, winning score 9: the guest names Ann (worm
  // 1), the host Bo (worm 2), and the computer answers for worm 3.
  TypeInto(m.host_window, {"space", "3", "Return", "x"});
  std::this_thread::sleep_for(1s);
  TypeInto(m.guest_window, {"9", "Return", "A", "n", "n", "Return", "d", "a", "n"});
  std::this_thread::sleep_for(1s);
  TypeInto(m.host_window, {"B", "o", "Return", "l", "j", "n"});
  // The computer answers only a question that finds no key waiting: the
  // host goes on once its keys are taken.
  const auto computer_answered = [&] {
    try {
      const auto keys = ParseRecording(ReadFile(m.host_keys), m.host_keys);
      return std::count_if(keys.begin(), keys.end(),
                           [](const RecordedKey& key) { return IsPadCode(key.code); }) >= 3;
    } catch (const std::invalid_argument&) {
      return false;  // caught half-written: look again
    }
  };
  ASSERT_EQ(Eventually([&]() -> std::string { return computer_answered() ? "" : "not yet"; }, 120s),
            "")
      << ReadFile(m.host_keys) << m.host->Output();
  TypeInto(m.host_window, {"space", "space"});
  ASSERT_TRUE(ShowsArena(m.host_window)) << ReadFile(m.host_keys) << m.host->Output();
  // In the round, with the computer steering: the guest's own key, a try
  // at the host's worm, at quitting and a key of nobody's worm; the host's
  // own key and a try at the guest's.
  TypeInto(m.guest_window, {"d", "j", "q", "y"});
  std::this_thread::sleep_for(500ms);
  TypeInto(m.host_window, {"j", "a"});

  HeadlessResult replayed;
  auto want = [&] {
    try {
      replayed = RunHeadless(ReadFile(m.host_keys), WormMain);
      return Picture(replayed.screen.Pixels().begin(), replayed.screen.Pixels().end());
    } catch (const std::invalid_argument&) {
      return Picture();  // caught half-written: look again
    }
  };
  ASSERT_TRUE(ComesToShow(m.host_window, want, 120s)) << ReadFile(m.host_keys);
  EXPECT_TRUE(ComesToShow(m.guest_window, replayed.screen.Pixels(), 30s));
  RequestClose(m.host_window);
  EXPECT_EQ(m.host->Finish(), 0) << m.host->Output();
  EXPECT_EQ(m.guest->Finish(), 0) << m.guest->Output();
  EXPECT_EQ(m.watcher->Finish(), 0) << m.watcher->Output();
  const std::string recording = ReadFile(m.host_keys);
  EXPECT_EQ(ReadFile(m.guest_keys), recording);
  EXPECT_EQ(ReadFile(m.watcher_keys), recording);
  // The people's steering in the round is all there, and nothing that was
  // turned away; the computer's are pad buttons.
  std::multiset<std::uint8_t> steered;
  for (const RecordedKey& key : ParseRecording(recording, m.host_keys)) {
    if (key.stamp > 16400 && !IsPadCode(key.code)) steered.insert(key.code);
  }
  EXPECT_EQ(steered, (std::multiset<std::uint8_t>{'d', 'j'})) << recording;
  EXPECT_EQ(m.host->Output().find("dropped"), std::string::npos) << m.host->Output();
}

// Longer than a peer that hears nothing is given (4 s), so that a pause
// that kept the network quiet would lose the match's guests.
constexpr auto kLongPause = 6s;

TEST(NetWindow, APauseOnTheHostHoldsEveryoneAndOnAGuestOnlyItself) {
  SKIP_UNLESS_ON_TEST_DISPLAY();
  TwoMachines m;
  ASSERT_TRUE(m.Start());
  auto moving = [](unsigned long window) {
    const Picture now = ShownIn(window);
    std::this_thread::sleep_for(300ms);
    return !now.empty() && ShownIn(window) != now;
  };
  // The opening plays on both.
  ASSERT_TRUE(moving(m.host_window));

  // Paused on the host, the match stands still on both screens, and
  // nobody is dropped however long it lasts.
  TypeInto(m.host_window, {"Pause"});
  const Picture host_held = SettledIn(m.host_window);
  const Picture guest_held = SettledIn(m.guest_window);
  std::this_thread::sleep_for(kLongPause);
  EXPECT_TRUE(ShownIn(m.host_window) == host_held) << "the host's opening went on while paused";
  EXPECT_TRUE(ShownIn(m.guest_window) == guest_held) << "the guest's went on past the host's pause";
  TypeInto(m.host_window, {"space"});
  EXPECT_TRUE(moving(m.guest_window)) << m.guest->Output();

  // Paused on the guest, only the guest stands still; the host plays on,
  // and the guest catches up once it goes on.
  TypeInto(m.guest_window, {"Pause"});
  const Picture guest_paused = SettledIn(m.guest_window);
  EXPECT_TRUE(moving(m.host_window)) << "the guest's pause held the host";
  std::this_thread::sleep_for(kLongPause);
  EXPECT_TRUE(ShownIn(m.guest_window) == guest_paused)
      << "the guest's opening went on while paused";
  TypeInto(m.guest_window, {"space"});
  // Past the opening's end the title card waits for a key: all come to
  // show it.
  std::this_thread::sleep_for(7s);
  const Picture title = SettledIn(m.host_window);
  EXPECT_TRUE(ComesToShow(m.guest_window, title, 60s));

  RequestClose(m.host_window);
  EXPECT_EQ(m.host->Finish(), 0) << m.host->Output();
  EXPECT_EQ(m.guest->Finish(), 0) << m.guest->Output();
  EXPECT_EQ(m.watcher->Finish(), 0) << m.watcher->Output();
  EXPECT_EQ(m.host->Output().find("dropped"), std::string::npos) << m.host->Output();
  const std::string recording = ReadFile(m.host_keys);
  EXPECT_EQ(ReadFile(m.guest_keys), recording);
  EXPECT_EQ(ReadFile(m.watcher_keys), recording);
}

// ---------------------------------------------------------------------------
// A replay's timeline, held so that where each seek lands can be looked at.

// The start of the round before the one in play at `at` (the recording's
// start before the second round), as Page Up goes to it.
std::int64_t RoundBefore(const std::vector<std::int64_t>& rounds, std::int64_t at) {
  std::vector<std::int64_t> begun;
  for (const std::int64_t start : rounds) {
    if (start <= at) begun.push_back(start);
  }
  return begun.size() >= 2 ? begun[begun.size() - 2] : 0;
}

TEST_F(WindowGame, TimelineSeeksLandOnTheScreenOfTheHeadlessReplayAtTheirTime) {
  const std::string path = std::string(WORM_TEST_DATA_DIR) + "/timeline/rounds.keys";
  const std::string keys = ReadFile(path);
  const std::vector<std::int64_t> rounds = testing_screen::RoundStarts(keys);
  ASSERT_GE(rounds.size(), 2u);
  const std::int64_t next = *std::upper_bound(rounds.begin(), rounds.end(), 30000);
  const std::int64_t before = RoundBefore(rounds, next - 10000);
  struct Step {
    std::vector<std::string> keys;
    std::int64_t at;
  };
  const Step steps[] = {
      {{"space", "Home"}, 0},                   // held, at the start: played again from there
      {{"Right"}, 10000},                       // forward 10 s
      {{"Right", "Right"}, 30000},              // and twice more, the second during the first
      {{"Next"}, next},                         // Page Down: the next round's banner
      {{"Left"}, next - 10000},                 // back: played again from the start
      {{"Prior"}, before},                      // Page Up: the round before the one in play
      {{"Up", "Up", "Right"}, before + 10000},  // faster, and on
  };
  const std::string shot = TempPath("timeline.png");
  const std::string record = TempPath("timeline.keys");
  ASSERT_TRUE(Start({"--no-settings", "--replay", path, "--screenshot", shot, "--record", record}));
  for (const Step& step : steps) {
    SCOPED_TRACE("at " + std::to_string(step.at) + " ms");
    TypeKeys(step.keys);
    const Framebuffer want = testing_screen::ScreenAt(keys, step.at);
    // The bar is over the last two rows of the window, held as it is.
    const std::size_t above_bar = static_cast<std::size_t>(kHeight - 2) * kWidth;
    EXPECT_EQ(Eventually([&]() -> std::string {
                const Picture shown = ShownNow();
                if (shown.size() != want.Pixels().size()) return "the window cannot be read";
                std::size_t differ = 0, first = 0;
                for (std::size_t i = 0; i < above_bar; ++i) {
                  if (shown[i] != want.Pixels()[i] && differ++ == 0) first = i;
                }
                if (differ == 0) return "";
                return std::to_string(differ) + " pixels differ, the first at (" +
                       std::to_string(first % kWidth) + ", " + std::to_string(first / kWidth) + ")";
              }),
              "");
  }
  // The screen itself holds no bar: the screenshot is the headless one.
  ASSERT_EQ(kill(worm_->pid(), SIGTERM), 0);
  EXPECT_EQ(worm_->Finish(), 128 + SIGTERM) << worm_->Output();
  const auto png = ReadPngRgb(shot);
  ASSERT_TRUE(png) << shot;
  EXPECT_EQ(png->rgb, ToRgb(testing_screen::ScreenAt(keys, steps[std::size(steps) - 1].at)));
  // Played again and again, the recording holds each key once: those of
  // the replay up to the furthest it came.
  const auto replayed = ParseRecording(keys, path);
  const auto recorded = ParseRecording(ReadFile(record), record);
  ASSERT_FALSE(recorded.empty());
  ASSERT_LE(recorded.size(), replayed.size());
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), replayed.begin(),
                         [](const RecordedKey& a, const RecordedKey& b) {
                           return a.stamp == b.stamp && a.code == b.code;
                         }));
  EXPECT_GE(recorded.back().stamp, next) << "the recording stops short of where the replay came";
  std::remove(shot.c_str());
  std::remove(record.c_str());
}

TEST_F(WindowGame, AMovieOfAReplayInTheWindowEndsWhereTheKeyboardTakesOver) {
  const std::string path = std::string(WORM_EXAMPLES_DIR) + "/headon_duel.keys";
  const std::string movie = TempPath("window.gif");
  const std::string headless = TempPath("headless.gif");
  std::remove(movie.c_str());
  // Headless the movie goes on to where the program ends; in the window the
  // keyboard takes over once the recording has run out, in the round.
  ASSERT_EQ(
      RunToEnd({WORM_BINARY, "--no-settings", "--headless", "--replay", path, "--movie", headless})
          .status,
      0);
  ASSERT_TRUE(Start({"--no-settings", "--replay", path, "--movie", movie}));
  EXPECT_EQ(
      Eventually([&]() -> std::string { return std::ifstream(movie) ? "" : "no movie yet"; }, 90s),
      "");
  ExpectClosesCleanly();
  std::string error;
  const auto shown = ReadGif(movie, error);
  ASSERT_TRUE(shown) << error;
  ASSERT_GE(shown->frames.size(), 2u);
  // The same frames as headless, with their delays, up to the last one,
  // which lasts only to where the recording ran out.
  const std::size_t count = shown->frames.size();
  const auto whole = ReadGif(headless, error, count);
  ASSERT_TRUE(whole) << error;
  ASSERT_GT(whole->frames.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(shown->frames[i].rect, whole->frames[i].rect) << "frame " << i;
    if (i + 1 < count) {
      EXPECT_EQ(shown->frames[i].delay_cs, whole->frames[i].delay_cs) << "frame " << i;
    }
  }
  EXPECT_LE(shown->frames.back().delay_cs, whole->frames[count - 1].delay_cs);
  EXPECT_EQ(shown->screen, whole->screen);
  std::remove(movie.c_str());
  std::remove(headless.c_str());
}

}  // namespace
}  // namespace platform
