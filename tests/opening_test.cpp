// SPDX-License-Identifier: GPL-2.0-or-later
//
// The opening: its waits, what each stage leaves on the screen, the title
// card's key read and the state the opening hands on to the rest of the game.
#include "presentation/opening.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "match/game.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"
#include "watch_waits.h"

namespace {

using platform::Framebuffer;
using platform::kHeight;
using platform::kWidth;
using platform::WatchWaits;

// The opening as the game runs it, right after graphics start; a headless
// run with no keys left ends at the title card's key read.
int Opening() {
  int driver = platform::kDetect;
  int mode = 0;
  platform::initgraph(&driver, &mode, "");
  intro();
  picture();
  titlecard();
  return 0;
}

// Sessions started while it lives find no font files at all.
class NoFontFiles {
 public:
  NoFontFiles() {
    platform::testing::SetFontDirs(std::vector<std::string>{"/nonexistent/worm-fonts"});
  }
  NoFontFiles(const NoFontFiles&) = delete;
  NoFontFiles& operator=(const NoFontFiles&) = delete;
  ~NoFontFiles() { platform::testing::SetFontDirs(std::nullopt); }
};

// The screen as each of the `wanted` waits of `run` (counted from 0) begins.
std::map<std::size_t, Framebuffer> ScreensAtWaits(void (*run)(),
                                                  const std::set<std::size_t>& wanted) {
  std::map<std::size_t, Framebuffer> screens;
  std::size_t waits = 0;
  WatchWaits watch([&](int, const Framebuffer& screen, platform::KeyQueue&) {
    if (wanted.contains(waits)) screens.emplace(waits, screen);
    waits++;
  });
  platform::ScopedHeadless session;
  run();
  return screens;
}

// What `draw` leaves on a freshly started screen.
Framebuffer DrawnAlone(const std::function<void()>& draw) {
  platform::ScopedHeadless session;
  draw();
  return session.screen();
}

// A text written alone in `colour`.
Framebuffer TextAlone(int font, int size, int x, int y, const char* text, int colour) {
  return DrawnAlone([&] {
    platform::setcolor(colour);
    platform::settextstyle(font, platform::HORIZ_DIR, size);
    platform::outtextxy(x, y, text);
  });
}

// `screen` with the pixels set in `mask` blackened.
Framebuffer Without(Framebuffer screen, const Framebuffer& mask) {
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (mask.At(x, y) != 0) screen.Put(x, y, 0);
    }
  }
  return screen;
}

int CountNonBlack(const Framebuffer& screen) {
  int count = 0;
  for (const std::uint8_t pixel : screen.Pixels()) count += pixel != 0 ? 1 : 0;
  return count;
}

testing::AssertionResult SameScreen(const Framebuffer& actual, const Framebuffer& expected) {
  int differing = 0;
  std::string first;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (actual.At(x, y) == expected.At(x, y)) continue;
      if (differing++ == 0) {
        first = "first at (" + std::to_string(x) + ", " + std::to_string(y) +
                "): " + std::to_string(actual.At(x, y)) + " instead of " +
                std::to_string(expected.At(x, y));
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " pixels differ, " << first;
}

// Every pixel that is set in `mask` has `colour` on `screen`.
testing::AssertionResult AllInColour(const Framebuffer& screen, const Framebuffer& mask,
                                     int colour) {
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (mask.At(x, y) != 0 && screen.At(x, y) != colour) {
        return testing::AssertionFailure()
               << "(" << x << ", " << y << ") is " << int{screen.At(x, y)} << ", not " << colour;
      }
    }
  }
  return testing::AssertionSuccess();
}

// The point `distance` pixels from (x, y) in the direction `degrees`,
// counted counter-clockwise from 3 o'clock.
struct Point {
  int x;
  int y;
};
Point Towards(Point centre, double degrees, double distance) {
  const double radians = degrees * std::numbers::pi / 180.0;
  return {centre.x + static_cast<int>(std::lround(distance * std::cos(radians))),
          centre.y - static_cast<int>(std::lround(distance * std::sin(radians)))};
}

// `pattern` `times` over, after `before`.
std::vector<int> Repeated(std::vector<int> before, int times, const std::vector<int>& pattern) {
  for (int i = 0; i < times; i++) before.insert(before.end(), pattern.begin(), pattern.end());
  return before;
}

TEST(OpeningTest, TitleCardReadsItsKeyAtGameClock15400) {
  struct Run {
    const char* name;
    platform::GameFn game;
  };
  for (const Run& run : {Run{"the opening alone", Opening}, Run{"the whole game", WormMain}}) {
    SCOPED_TRACE(run.name);
    const platform::HeadlessResult result = platform::RunHeadless("", run.game);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.clock, 15400);
  }
}

// What docs/title-card.png is made from (presentation/make_title_card.sh):
// the program's screenshot of a headless run on a recording without keys.
TEST(OpeningTest, ScreenshotOfARunWithoutKeysShowsTheTitleCard) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("worm_opening_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string recording = (dir / "no-keys.keys").string();
  const std::string screenshot = (dir / "title-card.png").string();
  std::ofstream(recording) << "# no keys\n";
  const std::vector<std::string> args = {"worm",    "--headless",   "--replay",
                                         recording, "--screenshot", screenshot};
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int status = platform::RunProgram(static_cast<int>(argv.size()), argv.data(), WormMain);
  const std::optional<platform::RgbImage> image = platform::ReadPngRgb(screenshot);
  std::filesystem::remove_all(dir);

  EXPECT_EQ(status, 0);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);
  EXPECT_TRUE(image->rgb == platform::ToRgb(platform::RunHeadless("", Opening).screen))
      << "the screenshot is not the title card";
}

TEST(OpeningTest, EachStageWaitsInItsOwnRhythm) {
  struct Stage {
    const char* name;
    void (*run)();
    std::vector<int> waits;
  };
  // The word grows in 40 waits of 30 ms; WORM takes 345 circles of 20 ms and
  // the face 15 cycles of two 150 ms phases; each creature step waits 70 ms.
  const std::vector<int> word_waits = Repeated({}, 40, {30});
  const std::vector<int> title_waits = Repeated(Repeated({}, 345, {20}), 30, {150});
  std::vector<int> intro_waits = word_waits;
  intro_waits.insert(intro_waits.end(), title_waits.begin(), title_waits.end());
  const std::vector<Stage> stages = {
      {"title", title, title_waits},
      {"intro, which ends with the title", intro, intro_waits},
      {"picture", picture, Repeated({}, 40, {10, 10, 10, 10, 10, 10, 10})},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    std::vector<int> waits;
    WatchWaits watch([&](int ms, const Framebuffer&, platform::KeyQueue&) { waits.push_back(ms); });
    platform::ScopedHeadless session;
    stage.run();
    EXPECT_EQ(waits, stage.waits);
    std::int64_t total = 0;
    for (const int ms : stage.waits) total += ms;
    EXPECT_EQ(platform::gameclock(), total);
  }
}

// The word's four writes in each pass rub out every smaller size, so after
// the pass with `count` c only the word at size c, in colour c, is left.
// Without the font file every write falls back to font 0 at size 1, and the
// erasing still works.
TEST(OpeningTest, IntroLeavesOnlyTheLatestWordAfterEachPass) {
  struct Fonts {
    const char* name;
    bool missing;
  };
  for (const Fonts fonts : {Fonts{"font file present", false}, Fonts{"font file missing", true}}) {
    SCOPED_TRACE(fonts.name);
    std::optional<NoFontFiles> no_fonts;
    if (fonts.missing) no_fonts.emplace();
    // The word at sizes 1 to 9 in the colour of its pass, and the shapes
    // the erasing writes cut, at sizes -2 to 9 (shape[size + 2]).
    std::vector<Framebuffer> word(10);
    std::vector<Framebuffer> shape(12);
    for (int size = -2; size <= 9; size++) {
      shape[size + 2] = TextAlone(platform::SMALL_FONT, size, 40, 50, "KROVA", 15);
      if (size >= 1) word[size] = TextAlone(platform::SMALL_FONT, size, 40, 50, "KROVA", size);
    }
    ASSERT_GT(CountNonBlack(word[1]), 0);

    // The screen as each wait begins, for the intro's waits and the title's
    // first one.
    std::vector<Framebuffer> at_wait;
    WatchWaits watch([&](int, const Framebuffer& screen, platform::KeyQueue&) {
      if (at_wait.size() <= 40) at_wait.push_back(screen);
    });
    platform::ScopedHeadless session;
    intro();
    ASSERT_EQ(at_wait.size(), 41u);

    // Pass 0 writes only in black and sizes below 1; the word first shows
    // after six waits, at size 1 in colour 1.
    EXPECT_EQ(CountNonBlack(at_wait[5]), 0);
    EXPECT_TRUE(SameScreen(at_wait[6], word[1]));
    EXPECT_EQ(CountNonBlack(at_wait[4]), 0) << "after the pass with count 0";
    for (int count = 1; count <= 9; count++) {
      EXPECT_TRUE(SameScreen(at_wait[4 * (count + 1)], word[count]))
          << "after the pass with count " << count;
    }
    // Within a pass, each erasing cuts the shape of the smaller word out of
    // the word on the screen: the last pass's word after write 1, the new
    // word after write 3.
    for (int count = 2; count <= 9; count++) {
      EXPECT_TRUE(SameScreen(at_wait[4 * count + 1], Without(word[count - 1], shape[count])))
          << "after write 1 of the pass with count " << count;
      EXPECT_TRUE(SameScreen(at_wait[4 * count + 3], Without(word[count], shape[count + 1])))
          << "after write 3 of the pass with count " << count;
    }
  }
}

// What the intro leaves, the title draws over, and it ends with the word.
TEST(OpeningTest, IntroEndsWithTheTitleOverItsLastWord) {
  const Framebuffer expected = DrawnAlone([] {
    platform::setcolor(9);
    platform::settextstyle(platform::SMALL_FONT, platform::HORIZ_DIR, 9);
    platform::outtextxy(40, 50, "KROVA");
    title();
  });
  EXPECT_TRUE(SameScreen(DrawnAlone(intro), expected));
}

// Points on the outermost circle of each piece of WORM, where the piece ends,
// and the point just past each, which no circle reaches.
TEST(OpeningTest, TitleDrawsWormOutOfWhiteCircles) {
  struct Edge {
    const char* piece;
    Point on;
    Point past;
  };
  const std::vector<Edge> edges = {
      {"W, first circle", {70, 181}, {69, 181}},
      {"W, foot of stroke 1", {109, 249}, {109, 250}},
      {"W, top of stroke 4", {199, 171}, {199, 170}},
      {"O, widest ring", {287, 215}, {288, 215}},
      {"R, top of the bowl", {330, 164}, {330, 163}},
      {"R, foot of the stem", {310, 250}, {310, 251}},
      {"R, underside of the bar", {325, 230}, {325, 231}},
      {"R, tip of the leg", {369, 239}, {370, 239}},
      {"M, first circle", {395, 239}, {394, 239}},
      {"M, last circle", {534, 239}, {535, 239}},
  };
  const Framebuffer screen = DrawnAlone(title);
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.piece);
    EXPECT_EQ(screen.At(edge.on.x, edge.on.y), 15);
    EXPECT_EQ(screen.At(edge.past.x, edge.past.y), 0);
  }
}

// The face's mouth and the word take turns: the word shows while the mouth
// is shut and is gone while it is open, and the last phase leaves the mouth
// shut with "VELDRIX" shown.
TEST(OpeningTest, FaceChompsAndEndsShutWithTheWordShown) {
  const Framebuffer veldrix = TextAlone(platform::SMALL_FONT, 12, 200, 300, "VELDRIX", 1);
  const Framebuffer open = DrawnAlone([] { platform::circle(170, 436, 15); });
  const Framebuffer shut = DrawnAlone([] { platform::line(155, 436, 185, 436); });
  const Framebuffer face = DrawnAlone([] {
    platform::circle(170, 428, 40);
    platform::circle(155, 418, 5);
    platform::circle(185, 418, 5);
  });
  ASSERT_GT(CountNonBlack(veldrix), 0);

  enum class Mouth { kNone, kOpen, kShut };
  const auto mouth_is = [&](const Framebuffer& screen, Mouth mouth) -> testing::AssertionResult {
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        const bool on_circle = open.At(x, y) != 0;
        const bool on_line = shut.At(x, y) != 0;
        if (!on_circle && !on_line) continue;
        const int want = mouth == Mouth::kOpen   ? (on_circle ? 1 : 0)
                         : mouth == Mouth::kShut ? (on_line ? 1 : 0)
                                                 : 0;
        if (screen.At(x, y) != want) {
          return testing::AssertionFailure()
                 << "(" << x << ", " << y << ") is " << int{screen.At(x, y)} << ", not " << want;
        }
      }
    }
    return testing::AssertionSuccess();
  };

  std::vector<Framebuffer> phases;  // the screen as each 150 ms wait begins
  WatchWaits watch([&](int ms, const Framebuffer& screen, platform::KeyQueue&) {
    if (ms == 150) phases.push_back(screen);
  });
  platform::ScopedHeadless session;
  title();
  phases.push_back(session.screen());
  ASSERT_EQ(phases.size(), 31u);

  for (std::size_t phase = 0; phase < phases.size(); phase++) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const Framebuffer& screen = phases[phase];
    EXPECT_TRUE(AllInColour(screen, face, 1));
    if (phase == 0) {
      EXPECT_TRUE(mouth_is(screen, Mouth::kNone));
      EXPECT_TRUE(AllInColour(screen, veldrix, 0));
    } else if (phase % 2 == 1) {
      EXPECT_TRUE(mouth_is(screen, Mouth::kOpen));
      EXPECT_TRUE(AllInColour(screen, veldrix, 0));
    } else {
      EXPECT_TRUE(mouth_is(screen, Mouth::kShut));
      EXPECT_TRUE(AllInColour(screen, veldrix, 1));
    }
  }
}

// Each creature's mouth opens in three widening wedges along its path and
// shuts again. Probes 30 pixels from the centre in the given directions, and
// on its eye: the black middle and the outline in the creature's colour.
TEST(OpeningTest, CreaturesOpenTheirMouthsInThreeWideningWedges) {
  struct Probe {
    int step;  // k
    int wait;  // the wait of the step, 0 to 6, as it begins
    const char* creature;
    Point offset;  // from the creature's centre
    int colour;
  };
  const auto at = [](double degrees) { return Towards({0, 0}, degrees, 30); };
  constexpr int k = 20;
  const std::vector<Probe> probes = {
      // The green creature at (100, 200).
      {k, 0, "green", at(295), 0},
      {k, 0, "green", at(280), 2},
      {k, 0, "green", at(260), 2},
      {k, 1, "green", at(280), 0},
      {k, 1, "green", at(310), 0},
      {k, 1, "green", at(260), 2},
      {k, 1, "green", at(330), 2},
      {k, 2, "green", at(260), 0},
      {k, 2, "green", at(330), 0},
      {k, 2, "green", at(90), 2},
      {k, 3, "green", at(260), 2},
      {k, 3, "green", at(295), 2},
      {k, 3, "green", at(330), 2},
      {k, 0, "green", {15, -25}, 0},
      {k, 0, "green", {23, -25}, 2},
      {k, 0, "green", {-15, -25}, 2},
      // The blue creature at (540, 100).
      {k, 3, "blue", at(225), 0},
      {k, 3, "blue", at(210), 1},
      {k, 3, "blue", at(190), 1},
      {k, 4, "blue", at(210), 0},
      {k, 4, "blue", at(240), 0},
      {k, 4, "blue", at(190), 1},
      {k, 5, "blue", at(190), 0},
      {k, 5, "blue", at(260), 0},
      {k, 5, "blue", at(90), 1},
      {k, 6, "blue", at(190), 1},
      {k, 6, "blue", at(225), 1},
      {k, 6, "blue", at(260), 1},
      {k, 3, "blue", {-15, -25}, 0},
      {k, 3, "blue", {-23, -25}, 1},
      {k, 3, "blue", {15, -25}, 1},
      // The first green body takes the white fill the screen started with;
      // the next one is green.
      {0, 0, "green", Towards({0, 0}, 315, 20), 15},
      {1, 0, "green", Towards({0, 0}, 315, 20), 2},
  };
  std::set<std::size_t> waits;
  for (const Probe& probe : probes)
    waits.insert(static_cast<std::size_t>(7 * probe.step + probe.wait));
  const std::map<std::size_t, Framebuffer> at_wait = ScreensAtWaits(picture, waits);
  for (const Probe& probe : probes) {
    const Point centre = std::string(probe.creature) == "green"
                             ? Point{5 * probe.step, 10 * probe.step}
                             : Point{640 - 5 * probe.step, 5 * probe.step};
    const Point point{centre.x + probe.offset.x, centre.y + probe.offset.y};
    const Framebuffer& screen = at_wait.at(static_cast<std::size_t>(7 * probe.step + probe.wait));
    EXPECT_EQ(screen.At(point.x, point.y), probe.colour)
        << probe.creature << " creature, step " << probe.step << ", wait " << probe.wait << ", at ("
        << point.x << ", " << point.y << ")";
  }
}

// The ball's eraser lies on the ball of two steps before and bites into what
// lies there: it eats the centre of the ball of one step before as well, and,
// on the first step, the middle of the blue creature just drawn.
TEST(OpeningTest, BallsEraserFollowsTwoStepsBehind) {
  struct Probe {
    const char* what;
    std::size_t wait;
    Point at;
    int colour;
  };
  const std::vector<Probe> probes = {
      {"ball of step 20, as drawn", 7 * 20 + 6, {420, 220}, 1},
      {"ball of step 19, before step 20's eraser", 7 * 20 + 6, {430, 210}, 1},
      {"ball of step 20, after step 20", 7 * 21, {420, 220}, 1},
      {"ball of step 19, after step 20", 7 * 21, {430, 210}, 0},
      {"ball of step 18, after step 20", 7 * 21, {440, 200}, 0},
      {"blue creature of step 0, as drawn", 6, {636, 2}, 1},
      {"blue creature of step 0, after step 0", 7, {636, 2}, 0},
  };
  std::set<std::size_t> waits;
  for (const Probe& probe : probes) waits.insert(probe.wait);
  const std::map<std::size_t, Framebuffer> at_wait = ScreensAtWaits(picture, waits);
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.what);
    EXPECT_EQ(at_wait.at(probe.wait).At(probe.at.x, probe.at.y), probe.colour);
  }
}

// Within reach of the picture's shapes: the creatures' bodies, the ball, its
// eraser and the final burst.
bool PictureReaches(int x, int y) {
  const auto within = [&](int cx, int cy, int radius) {
    const int dx = x - cx;
    const int dy = y - cy;
    return dx * dx + dy * dy <= (radius + 1) * (radius + 1);
  };
  for (int k = 0; k < 40; k++) {
    if (within(5 * k, 10 * k, 50) || within(640 - 5 * k, 5 * k, 50) ||
        within(620 - 10 * k, 20 + 10 * k, 20) || within(640 - 10 * k, 10 * k, 20)) {
      return true;
    }
  }
  return within(240, 400, 299);
}

// Nothing is cleared between the stages: the picture draws over the title,
// and wherever none of its shapes reach the title stays as it was (clipped
// shapes never wrap round to the other side).
TEST(OpeningTest, PictureDrawsOverWhatTheTitleLeft) {
  platform::ScopedHeadless session;
  intro();
  const Framebuffer before = session.screen();
  picture();
  const Framebuffer& after = session.screen();
  std::array<int, 16> kept{};  // pixels of each colour out of the picture's reach
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (PictureReaches(x, y)) continue;
      ASSERT_EQ(after.At(x, y), before.At(x, y)) << "at (" << x << ", " << y << ")";
      kept[before.At(x, y)]++;
    }
  }
  EXPECT_GT(kept[9], 0) << "some of the word";
  EXPECT_GT(kept[15], 0) << "some of WORM";
}

// Colour 63 shows as white, and the burst is the last thing drawn.
TEST(OpeningTest, PictureEndsInAWhiteBurstOverEverything) {
  const Framebuffer burst = DrawnAlone([] {
    for (int radius = 0; radius < 300; radius++) platform::circle(240, 400, radius);
  });
  platform::ScopedHeadless session;
  intro();
  picture();
  EXPECT_TRUE(AllInColour(session.screen(), burst, 15));
}

// The title card's three texts in red over the finished picture, as the key
// read finds it.
TEST(OpeningTest, TitleCardWritesItsTextsInRedOverThePicture) {
  const Framebuffer texts = DrawnAlone([] {
    platform::settextstyle(platform::SMALL_FONT, platform::HORIZ_DIR, 9);
    platform::outtextxy(20, 270, "KROVA WORM VELDRIX");
    platform::outtextxy(20, 300, "BY KELDRO, PRUNDEL, & OSKAV");
    platform::settextstyle(platform::DEFAULT_FONT, platform::HORIZ_DIR, 1);
    platform::outtextxy(20, 400, "press any key to continue");
  });
  Framebuffer expected = DrawnAlone([] {
    intro();
    picture();
  });
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (texts.At(x, y) != 0) expected.Put(x, y, 4);
    }
  }
  EXPECT_TRUE(SameScreen(platform::RunHeadless("", Opening).screen, expected));
}

// Without the font file every text of the opening shows in font 0 at size 1,
// and the opening goes on to the title card's key read as usual.
TEST(OpeningTest, WithoutTheFontFileTheTitleCardIsInTheBitmapFont) {
  NoFontFiles no_fonts;
  const Framebuffer texts = DrawnAlone([] {
    platform::settextstyle(platform::DEFAULT_FONT, platform::HORIZ_DIR, 1);
    platform::outtextxy(20, 270, "KROVA WORM VELDRIX");
    platform::outtextxy(20, 300, "BY KELDRO, PRUNDEL, & OSKAV");
    platform::outtextxy(20, 400, "press any key to continue");
  });
  const platform::HeadlessResult run = platform::RunHeadless("", Opening);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.clock, 15400);
  Framebuffer red;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      if (run.screen.At(x, y) == 4) red.Put(x, y, 15);
    }
  }
  EXPECT_TRUE(SameScreen(red, texts));
}

// The opening hands on colour 4, font 0 at size 1 and the solid fill in
// colour 2, font file or none.
TEST(OpeningTest, LeavesRedBitmapTextAndGreenFill) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "font file missing" : "font file present");
    std::optional<NoFontFiles> no_fonts;
    if (missing) no_fonts.emplace();
    const Framebuffer text = TextAlone(platform::DEFAULT_FONT, 1, 100, 100, "Worm 42", 4);
    platform::ScopedHeadless session("0 32\n");
    intro();
    picture();
    titlecard();
    EXPECT_EQ(CountNonBlack(session.screen()), 0) << "the title card clears the screen";
    EXPECT_EQ(platform::getcolor(), 4);
    platform::outtextxy(100, 100, "Worm 42");
    EXPECT_TRUE(SameScreen(session.screen(), text));
    platform::fillellipse(320, 240, 10, 10);
    EXPECT_EQ(session.screen().At(320, 240), 2);
    EXPECT_EQ(session.screen().At(330, 240), 4);
  }
}

// The opening reads no keys: those typed meanwhile wait, the first ends the
// title card at once, and the next stays for the game.
TEST(OpeningTest, KeysTypedDuringTheOpeningWaitAndTheFirstEndsTheTitleCard) {
  struct Case {
    const char* name;
    const char* recording;
    int next;
  };
  const std::vector<Case> cases = {
      {"two letters", "100 65\n5000 66\n", 66},
      {"an arrow key, as two codes", "50 0\n50 72\n", 72},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    platform::ScopedHeadless session(test.recording);
    intro();
    picture();
    ASSERT_EQ(platform::gameclock(), 15400);
    titlecard();
    EXPECT_EQ(platform::gameclock(), 15400);
    EXPECT_EQ(CountNonBlack(session.screen()), 0);
    EXPECT_EQ(platform::getch(), test.next);
  }
}

TEST(OpeningTest, TwoRunsDrawTheSameScreen) {
  const platform::HeadlessResult first = platform::RunHeadless("", Opening);
  const platform::HeadlessResult second = platform::RunHeadless("", Opening);
  EXPECT_TRUE(SameScreen(second.screen, first.screen));
  EXPECT_EQ(second.clock, first.clock);
}

}  // namespace
