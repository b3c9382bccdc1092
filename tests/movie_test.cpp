// SPDX-License-Identifier: GPL-2.0-or-later
//
// Movies of replays (--movie): read back with giflib, frame by frame, and
// held against the screenshot and against the screen of a headless replay
// at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "match/game.h"
#include "platform/console.h"
#include "platform/screen/gif.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"
#include "tests/screen_at.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs the real program in a child process to turn recordings into GIF movies, reads the movies
// back, and compares their timing and final picture with a headless replay of the same recording
// inside the test process. Tests that need files work in a directory of their own, named after the
// process id and the test, so tests running side by side do not share output. Frame timing and the
// changed rectangle are tested by calling the movie code directly, without starting the program.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("worm_movie_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since one test inspects
    // everything in the directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  [[nodiscard]] std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The real program with `args`; its exit status, standard error in `error`.
  int Run(const std::vector<std::string>& args, std::string* error = nullptr) const {
    const std::string err = Path("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // The child's standard input and output go to /dev/null; only standard error is kept, in a
      // file the parent reads after the child has ended.
      dup2(null, 0);
      dup2(null, 1);
      dup2(to, 2);
      std::vector<const char*> argv{WORM_BINARY, "--no-settings"};
      // The pointers borrow from `args`, which outlives them here because execv replaces the
      // process. The null added after the loop ends the list, as execv requires.
      for (const auto& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and 127 differs from every status the tests expect.
      _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (error) {
      std::ifstream in(err);
      std::ostringstream text;
      text << in.rdbuf();
      *error = text.str();
    }
    // A child killed by a signal gives 128 plus the signal number, 139 for signal 11, so a crash
    // cannot pass for an expected 0, 2 or 3.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  static GifRead Read(const std::string& path) {
    std::string error;
    auto read = ReadGif(path, error);
    // A gtest ASSERT cannot be used in a function that returns a value; the exception fails the
    // calling test instead.
    if (!read) throw std::runtime_error(path + ": " + error);
    return *read;
  }

  fs::path dir_;
};

std::string Example(const std::string& name) {
  return std::string(WORM_EXAMPLES_DIR) + "/" + name + ".keys";
}

// A file that cannot be opened reads as empty text, not as an error.
std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::int64_t TotalCs(const GifRead& read) {
  return std::accumulate(read.frames.begin(), read.frames.end(), std::int64_t{0},
                         [](std::int64_t sum, const GifFrame& f) { return sum + f.delay_cs; });
}

TEST_F(MovieTest, TheLastFrameIsTheScreenshotAndTheMovieLastsTheReplay) {
  for (const char* name : {"solo_one_round", "headon_duel", "bullets_cross"}) {
    SCOPED_TRACE(name);
    const std::string movie = Path(std::string(name) + ".gif");
    const std::string shot = Path(std::string(name) + ".png");
    ASSERT_EQ(
        Run({"--headless", "--replay", Example(name), "--movie", movie, "--screenshot", shot}), 0);
    const GifRead read = Read(movie);
    EXPECT_TRUE(read.gif89);
    EXPECT_TRUE(read.global_palette_is_vga);
    ASSERT_FALSE(read.frames.empty());
    EXPECT_EQ(read.frames.front().rect, (Rect{0, 0, kWidth, kHeight}));
    const auto picture = ReadPngRgb(shot);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(ToRgb(read.screen), picture->rgb);
    // Every frame but the last lasts at least two hundredths, and together
    // they last what the replay did by the game clock.
    for (std::size_t i = 0; i + 1 < read.frames.size(); ++i) {
      ASSERT_GE(read.frames[i].delay_cs, 2) << "frame " << i;
    }
    const HeadlessResult ran = RunHeadless(TextOf(Example(name)), WormMain);
    EXPECT_EQ(TotalCs(read), ran.clock / 10);
  }
}

TEST_F(MovieTest, ACutLastsItsSpanAndEndsOnTheScreenAtItsEnd) {
  struct Case {
    const char* cut;
    std::int64_t from_ms, to_ms;
  };
  const std::string keys = TextOf(Example("bullets_cross"));
  const HeadlessResult whole = RunHeadless(keys, WormMain);
  // An open start means time 0 and an open end means the clock at the end of the whole replay,
  // which is why that is run first. The cut "5-10.5" must last (10500 - 5000) / 10 = 550
  // hundredths.
  for (const Case& c :
       {Case{"5-10.5", 5000, 10500}, Case{"-7.25", 0, 7250}, Case{"12.125-", 12125, whole.clock}}) {
    SCOPED_TRACE(c.cut);
    const std::string movie = Path("cut.gif");
    ASSERT_EQ(Run({"--headless", "--replay", Example("bullets_cross"), "--movie", movie,
                   "--movie-cut", c.cut}),
              0);
    const GifRead read = Read(movie);
    EXPECT_EQ(read.frames.front().rect, (Rect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(TotalCs(read), (c.to_ms - c.from_ms) / 10);
    const Framebuffer at = testing_screen::ScreenAt(keys, c.to_ms);
    EXPECT_TRUE(std::equal(read.screen.begin(), read.screen.end(), at.Pixels().begin()));
  }
}

TEST_F(MovieTest, FramesWaitTheirTimeWithTheRemaindersCarried) {
  // Each step changes the screen at the time given; the delays are the
  // whole hundredths between the frames' starts, and a change sooner than
  // 20 ms after a frame waits for the next one.
  const std::string path = Path("steps.gif");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string error;
  auto movie = GifMovie::Start(file, error);
  ASSERT_TRUE(movie) << error;
  Framebuffer screen;
  // Frames start at 0, 25, 47 and 73 ms, or 0, 2, 4 and 7 whole hundredths, giving delays 2, 2 and
  // 3. The change at 30 ms comes only 5 ms after a frame, so it is shown with the one at 47. From
  // 7 to the end at 70010 is 70003 hundredths, split into 65535, the largest delay GIF can store,
  // and 4468 on an extra frame.
  const std::int64_t times[] = {0, 25, 30, 47, 73};
  for (std::size_t i = 0; i < std::size(times); ++i) {
    // Each step sets a pixel in a column of its own, so a frame's rectangle tells which steps it
    // contains.
    screen.Put(static_cast<int>(10 * i), 20, 15);
    ASSERT_TRUE(movie->Show(screen, times[i]));
  }
  // Then nothing changes for longer than one GIF delay can hold.
  ASSERT_TRUE(movie->End(700'101));
  // Closing flushes the buffered bytes, so it must come before the file is read back.
  std::fclose(file);
  const GifRead read = Read(path);
  std::vector<int> delays;
  for (const GifFrame& frame : read.frames) delays.push_back(frame.delay_cs);
  EXPECT_EQ(delays, (std::vector<int>{2, 2, 3, 65535, 4468}));
  EXPECT_EQ(TotalCs(read), 700'101 / 10);
  EXPECT_EQ(read.frames[2].rect, (Rect{20, 20, 11, 1}));  // the 30 ms change came with it
  EXPECT_TRUE(std::equal(read.screen.begin(), read.screen.end(), screen.Pixels().begin()));
}

TEST(MovieBox, TheChangedRectangleHoldsEveryChangedPixelAndNoMore) {
  struct Case {
    std::vector<std::pair<int, int>> changed;
    std::optional<Rect> box;
  };
  // Both edges count: columns 20 to 600 and rows 10 to 300 give 581 by 291. The edges may come
  // from different pixels, and equal screens give no box at all.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{5, 7}}, Rect{5, 7, 1, 1}},
      {{{0, 0}, {639, 479}}, Rect{0, 0, 640, 480}},
      {{{600, 10}, {20, 300}, {300, 200}}, Rect{20, 10, 581, 291}},
      {{{639, 0}, {0, 1}}, Rect{0, 0, 640, 2}},
  };
  for (const Case& c : cases) {
    Framebuffer before;
    Framebuffer now;
    for (const auto& [x, y] : c.changed) now.Put(x, y, 9);
    EXPECT_EQ(ChangedBox(now.Pixels(), before.Pixels()), c.box);
  }
}

TEST_F(MovieTest, MistakesAreRefusedBeforeAnythingIsWritten) {
  const std::string keys = Example("headon_duel");
  const std::string movie = Path("m.gif");
  // The old content reveals any case that truncates or replaces the movie, even one that fails
  // later.
  std::ofstream(movie) << "an older movie";
  std::ofstream(Path("bad.keys")) << "0 32\nnot a key\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 goes with mistakes in the arguments or the recording. /dev/full opens normally but
  // refuses every write, so that case reaches the writing itself and expects 3.
  const Case cases[] = {
      {{"--headless", "--again", "--movie", movie}, 2, "'--movie' goes with --replay"},
      {{"--headless", "--replay", keys, "--movie", keys}, 2, "would overwrite the recording"},
      {{"--headless", "--replay", keys, "--movie", movie, "--screenshot", movie},
       2,
       "name the same file"},
      {{"--headless", "--replay", keys, "--movie", movie, "--movie-cut", "9-3"},
       2,
       "ends before it starts"},
      {{"--headless", "--replay", keys, "--movie", movie, "--movie-cut", "1.2345-"},
       2,
       "needs FROM-TO"},
      {{"--headless", "--replay", keys, "--movie", movie, "--movie-cut", "-"}, 2, "needs FROM-TO"},
      {{"--headless", "--replay", keys, "--movie-cut", "1-2"}, 2, "goes with --movie"},
      {{"--headless", "--replay", Path("bad.keys"), "--movie", movie}, 2, "bad.keys:2"},
      {{"--headless", "--replay", keys, "--movie", dir_.string()}, 2, "Is a directory"},
      {{"--headless", "--replay", keys, "--movie", "/dev/full"}, 3, "/dev/full: cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::string error;
    EXPECT_EQ(Run(c.args, &error), c.status);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(TextOf(movie), "an older movie");
  }
  // Nothing was left beside it.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // A leftover whose name starts with a dot fails the test; the files made above have plain
    // names.
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

}  // namespace
}  // namespace platform
