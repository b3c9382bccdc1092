// The program around the game: command line, recordings written and played
// back, screenshots and exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys/recording.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"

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
      {{"--headless"}, "worm: option '--headless' needs --replay FILE\nTry 'worm --help'.\n"},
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

TEST_F(ProgramTest, HelpAndVersion) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--help"}, GameNeverRuns), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--screenshot FILE"), std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"--version"}, GameNeverRuns), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("worm ", 0), 0u);
}

}  // namespace
}  // namespace platform
