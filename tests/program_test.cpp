// The program around the game: command line, recordings written and played
// back, screenshots and exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys/recording.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "watch_waits.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("worm_program_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Run(std::vector<std::string> args, GameFn game) {
    args.insert(args.begin(), "worm");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return RunProgram(static_cast<int>(argv.size()), argv.data(), game);
  }

  fs::path dir_;
};

// Keys steer a dot, one key read a tick, as the round loop reads them; a
// blocking read waits between rounds.
int DotGame() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  int x = 100;
  int y = 100;
  for (;;) {
    for (int tick = 0; tick < 60; ++tick) {
      if (kbhit()) {
        const int key = getch();
        if (key == 'l') ++y;
        if (key == 'r') --y;
        if (key == 'q') getch();
      }
      putpixel(x++, y, 15);
      delay(15);
    }
    putpixel(x, y + 5, 4);
    getch();
  }
}

int GameNeverRuns() {
  ADD_FAILURE() << "the game ran";
  return 0;
}

TEST_F(ProgramTest, ARecordingTakenDuringAReplayReplaysToTheSameScreen) {
  // Stamps off the tick grid, keys bunched in one tick, a blocking read.
  Write("in.keys", "0 108\n7 108\n7 114\n200 113\n200 120\n400 32\n410 108\n");
  ASSERT_EQ(Run({"--headless", "--replay", Path("in.keys"), "--record", Path("out.keys"),
                 "--screenshot", Path("first.png")},
                DotGame),
            0);
  const auto recorded = ReadRecordingFile(Path("out.keys"));
  // Each key is stamped with the clock of the first read that found it waiting.
  const std::vector<RecordedKey> expected{{0, 108},   {15, 108}, {30, 114}, {210, 113},
                                          {210, 120}, {405, 32}, {420, 108}};
  EXPECT_EQ(recorded, expected);

  ASSERT_EQ(Run({"--headless", "--replay", Path("out.keys"), "--screenshot", Path("second.png")},
                DotGame),
            0);
  const auto first = ReadPngRgb(Path("first.png"));
  const auto second = ReadPngRgb(Path("second.png"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->width, 640);
  EXPECT_EQ(first->height, 480);
  EXPECT_EQ(first->rgb, second->rgb);
}

TEST_F(ProgramTest, TheScreenshotIsTheScreenWhenTheRecordingRanOut) {
  Write("in.keys", "0 108\n");
  ASSERT_EQ(
      Run({"--headless", "--replay", Path("in.keys"), "--screenshot", Path("s.png")}, DotGame), 0);
  const auto shot = ReadPngRgb(Path("s.png"));
  ASSERT_TRUE(shot);
  auto pixel = [&](int x, int y) {
    const auto* p = &shot->rgb[static_cast<std::size_t>((y * 640 + x) * 3)];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(100, 101), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(160, 106), (std::array<int, 3>{170, 0, 0}));  // drawn before the last read
  EXPECT_EQ(pixel(161, 101), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(ProgramTest, BadCommandLinesAndRecordingsExitWithStatusTwoBeforeAnythingRuns) {
  Write("bad.keys", "0 32\n0 300\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "worm: unknown option '--frobnicate'\nTry 'worm --help'.\n"},
      {{"--headless"},
       "worm: option '--headless' needs --replay FILE or --again\nTry 'worm --help'.\n"},
      {{"--headless", "--replay", Path("bad.keys")},
       "worm: " + Path("bad.keys") + ":2: the key code is not a whole number from 0 to 255\n"},
      {{"--headless", "--replay", Path("missing.keys")},
       "worm: " + Path("missing.keys") + ": cannot read: No such file or directory\n"},
      {{"--headless", "--replay", Path("bad.keys"), "--record", Path("no/such/dir/r.keys")},
       "worm: " + Path("bad.keys") + ":2: the key code is not a whole number from 0 to 255\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.args, GameNeverRuns), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST_F(ProgramTest, UnwritableOutputFilesAreRefusedBeforeTheGameStarts) {
  Write("ok.keys", "0 32\n");
  for (const std::string option : {"--record", "--screenshot"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        Run({"--headless", "--replay", Path("ok.keys"), option, Path("no/dir/x")}, GameNeverRuns),
        2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "worm: " + Path("no/dir/x") + ": cannot write: No such file or directory\n");
  }
}

TEST_F(ProgramTest, ABadSettingsFileIsRefusedWithItsLineAndStatusTwo) {
  Write("bad.conf", "seed = 7\nopening = fast\n");
  Write("ok.keys", "0 32\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--settings", Path("bad.conf"), "--headless", "--replay", Path("ok.keys")},
                GameNeverRuns),
            2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: " + Path("bad.conf") +
                ":2: bad value 'fast' for 'opening': it takes play, skip-on-key or skip\n");
  // The default file is read as well, and refused the same way.
  const std::string conf = std::string(std::getenv("XDG_CONFIG_HOME")) + "/worm/worm.conf";
  fs::create_directories(fs::path(conf).parent_path());
  std::ofstream(conf) << "scale = 2\nwindow = big\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--show-settings"}, GameNeverRuns), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: " + conf + ":2: unknown setting 'window'\n");
  // --no-settings reads none at all.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--no-settings", "--show-settings"}, GameNeverRuns), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\nscale = auto  # the default\n"),
            std::string::npos);
  fs::remove(conf);
}

TEST_F(ProgramTest, ShowSettingsListsTheFileUnderTheCommandLine) {
  Write("my.conf", "# mine\nkey-repeat = off\nseed = 3\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(
      Run({"--settings", Path("my.conf"), "--seed", "random", "--show-settings"}, GameNeverRuns),
      0);
  const std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("\nkey-repeat = off  # from " + Path("my.conf") + ":2\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\nseed = random  # from the command line\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nopening = play  # the default\n"), std::string::npos) << shown;
}

// Draws a dot where the first random numbers say, then waits for a key.
int RandomDotGame() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  putpixel(random(640), random(480), 15);
  getch();
  return 0;
}

TEST_F(ProgramTest, ARecordingHoldsItsSeedAndReplaysWithIt) {
  Write("in.keys", "0 32\n");
  ASSERT_EQ(Run({"--headless", "--replay", Path("in.keys"), "--record", Path("one.keys"),
                 "--screenshot", Path("one.png")},
                RandomDotGame),
            0);
  // A replay's own seed wins over the setting; with none it is 1.
  ASSERT_EQ(Run({"--headless", "--replay", Path("in.keys"), "--seed", "7", "--screenshot",
                 Path("still_one.png")},
                RandomDotGame),
            0);
  Write("seven.keys", "seed 7\n0 32\n");
  ASSERT_EQ(Run({"--headless", "--replay", Path("seven.keys"), "--record", Path("again.keys"),
                 "--screenshot", Path("seven.png")},
                RandomDotGame),
            0);
  EXPECT_EQ(Read(Path("one.keys")), "0 32\n");
  EXPECT_EQ(Read(Path("again.keys")), "seed 7\n0 32\n");
  const auto one = ReadPngRgb(Path("one.png"));
  const auto still_one = ReadPngRgb(Path("still_one.png"));
  const auto seven = ReadPngRgb(Path("seven.png"));
  ASSERT_TRUE(one && still_one && seven);
  EXPECT_EQ(one->rgb, still_one->rgb);
  EXPECT_NE(one->rgb, seven->rgb);
  const auto pixels = [](std::string_view keys) {
    const HeadlessResult result = RunHeadless(keys, RandomDotGame);
    const auto shown = result.screen.Pixels();
    return std::vector<std::uint8_t>(shown.begin(), shown.end());
  };
  EXPECT_NE(pixels("seed 7\n0 32\n"), pixels("0 32\n"));
  EXPECT_EQ(pixels("seed 1\n0 32\n"), pixels("0 32\n"));
}

TEST_F(ProgramTest, AgainPlaysTheKeptSetupWithTheSeedInForce) {
  const std::string kept = std::string(std::getenv("XDG_STATE_HOME")) + "/worm/last-setup.keys";
  fs::create_directories(fs::path(kept).parent_path());
  std::ofstream(kept) << "0 108\n0 108\n900 114\n";
  ASSERT_EQ(Run({"--again", "--headless", "--seed", "7", "--record", Path("again.keys")}, DotGame),
            0);
  // The kept answers carry no seed: the setting's is the one recorded.
  EXPECT_EQ(Read(Path("again.keys")), "seed 7\n0 108\n15 108\n900 114\n");
  // A headless run keeps nothing.
  EXPECT_EQ(Read(kept), "0 108\n0 108\n900 114\n");
  std::ofstream(kept) << "0 108\nbroken\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--again", "--headless"}, GameNeverRuns), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: " + kept + ":2: expected '<ms> <code>', found one field\n");
  fs::remove(kept);
}

TEST_F(ProgramTest, AgainWithNothingKeptSaysSo) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--again", "--headless"}, GameNeverRuns), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: no match has been started on this machine yet: nothing to play again\n");
}

// An opening of 100 waits of 10 ms, then a key read (the title card's),
// then a round of ten waits that reads keys as they come.
int OpeningGame() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  for (int i = 0; i < 100; ++i) {
    putpixel(i, 10, 15);
    delay(10);
  }
  getch();
  for (int i = 0; i < 10; ++i) {
    if (kbhit()) putpixel(getch(), 20, 14);
    delay(10);
  }
  getch();
  return 0;
}

TEST_F(ProgramTest, TheOpeningSkippedAtAKeyWaitsNoMoreAndTheKeyGoesToNoOne) {
  Write("in.keys", "1000 32\n1000 65\n1010 66\n");
  struct Case {
    std::string opening;
    int at;
    int waits_in_opening;
  };
  const Case cases[] = {
      {"play", 0, 100},
      {"skip-on-key", 0, 100},  // no key pressed: the whole opening
      {"skip-on-key", 30, 30},  // the rest fast-forwarded from the key on
      {"skip", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening + " key at wait " + std::to_string(c.at));
    // The waits that reach the backend; at the `at`-th a key is typed.
    int waits = 0;
    int status = 0;
    {
      const WatchWaits watch([&](int, const Framebuffer&, KeyQueue& keys) {
        if (++waits == c.at) keys.Push('x');
      });
      status = Run({"--headless", "--replay", Path("in.keys"), "--opening", c.opening, "--record",
                    Path("out.keys"), "--screenshot", Path("out.png")},
                   OpeningGame);
    }
    EXPECT_EQ(status, 0);
    // The round's ten waits are real again.
    EXPECT_EQ(waits, c.waits_in_opening + 10);
    // The game took exactly the recording's keys, at the same clock.
    EXPECT_EQ(Read(Path("out.keys")), Read(Path("in.keys")));
    ASSERT_EQ(Run({"--headless", "--replay", Path("out.keys"), "--screenshot", Path("plain.png")},
                  OpeningGame),
              0);
    const auto out = ReadPngRgb(Path("out.png"));
    const auto plain = ReadPngRgb(Path("plain.png"));
    ASSERT_TRUE(out && plain);
    EXPECT_EQ(out->rgb, plain->rgb);
  }
}

TEST_F(ProgramTest, HelpAndVersion) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}, GameNeverRuns), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--screenshot FILE"), std::string::npos);
  for (const std::string short_form : {"-h", "-V"}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run({short_form}, GameNeverRuns), 0);
    EXPECT_FALSE(::testing::internal::GetCapturedStdout().empty());
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--version"}, GameNeverRuns), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("worm ", 0), 0u);
}

}  // namespace
}  // namespace platform
