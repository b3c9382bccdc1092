// SPDX-License-Identifier: GPL-2.0-or-later
//
// The program around the game: command line, recordings written and played
// back, screenshots and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "match/game.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys/recording.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"
#include "platform/session/setup_keeper.h"
#include "tests/child_process.h"
#include "watch_waits.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own and two ways to start the program. Run calls RunProgram
// inside the test process with whatever game function the test hands it. RunBinary starts the
// built executable as a child, for tests that need other standard streams, another environment or
// a signal's default action. Write takes a bare name inside the folder, while Read takes a whole
// path, hence the many Read(Path(...)).
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name both go into the folder's name, so tests running side by
    // side in several processes don't share files.
    dir_ = fs::temp_directory_path() /
           ("worm_program_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Only this folder is cleared. What a test writes under XDG_CONFIG_HOME or XDG_STATE_HOME lies
  // elsewhere, and the test has to remove it itself.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // when Write returns. Older contents are replaced. A folder in `name` has to exist already, as
    // nothing is created for it and a failed open goes unreported.
    std::ofstream(Path(name)) << text;
  }
  // A file that is missing or can't be opened reads as an empty string, not as an error. A test
  // that must tell an empty file from a missing one asks fs::exists as well.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // `argv` holds pointers into the strings of `args`, so the program's name goes in first:
  // inserting it later would move the strings and leave the pointers stale. `args` is the
  // function's own copy and outlives the call. The result is the exit status RunProgram returns.
  static int Run(std::vector<std::string> args, GameFn game) {
    args.insert(args.begin(), "worm");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return RunProgram(static_cast<int>(argv.size()), argv.data(), game);
  }

  // Runs the real program, its standard input empty, its standard error
  // kept, its standard output `out` (nothing: a file that is thrown away),
  // `env` (NAME=VALUE) added to its environment, or NAME alone taken out.
  struct Ran {
    int status = -1;  // 128 + N when killed by signal N
    std::string error;
  };
  // Forks, points the child's three standard streams at their files and executes args.front(). The
  // parent waits for the end and then reads stderr.txt, which each call truncates, so `error`
  // holds the words of this run alone. The wait has no time limit; a program that might hang
  // belongs in a Child with Finish instead.
  Ran RunBinary(const std::vector<std::string>& args, std::optional<int> out = std::nullopt,
                const std::vector<std::string>& env = {}) const {
    const std::string err_path = Path("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int to = out ? *out : open(Path("stdout.txt").c_str(), O_WRONLY | O_CREAT, 0600);
      dup2(in, 0);
      dup2(to, 1);
      dup2(err, 2);
      for (const auto& e : env) {
        // Splits at the first '=', so a value may hold more of them: "A=b=c" sets A to "b=c".
        // Without any '=', as in "DISPLAY", the variable is removed, which is not the same as
        // setting it to nothing.
        const auto eq = e.find('=');
        if (eq == std::string::npos) {
          unsetenv(e.c_str());
        } else {
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      // As a shell starts it: with the default action for every signal.
      signal(SIGPIPE, SIG_DFL);
      // execvp wants the list to end in a null pointer. It also searches PATH when the name has no
      // slash, which lets a test run "unshare" as easily as the program's full path.
      std::vector<const char*> argv{args.front().c_str()};
      for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].c_str());
      argv.push_back(nullptr);
      execvp(argv[0], const_cast<char* const*>(argv.data()));
      // Reached only when execvp fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test process, which would print its pending output twice. 127
      // is what a shell reports for a command it can't find.
      _exit(127);
    }
    Ran ran;
    int raw = 0;
    waitpid(pid, &raw, 0);
    // A normal exit gives its own status, from 0 to 255. A child killed by a signal gives 128 plus
    // the number, as in a shell: SIGPIPE, number 13 on Linux, shows up as 141.
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    ran.error = Read(err_path);
    return ran;
  }
  // Puts the executable's path in front, for RunBinary and Child. Run must get its arguments
  // without it, since it adds the name "worm" itself.
  static std::vector<std::string> Worm(std::vector<std::string> args) {
    args.insert(args.begin(), WORM_BINARY);
    return args;
  }

  fs::path dir_;
};

const char* const kExample = WORM_EXAMPLES_DIR "/bullets_cross.keys";

// A pipe whose reading end is closed: every write into it fails.
class ClosedPipe {
 public:
  // The reading end is closed here, before any child is forked, so no process is left holding a
  // reader. A write then fails with EPIPE, or kills the writer if SIGPIPE has its default action.
  ClosedPipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    close(fds[0]);
    write_ = fds[1];
  }
  // A copy would close the same descriptor a second time, perhaps after its number had been given
  // to another file.
  ClosedPipe(const ClosedPipe&) = delete;
  ClosedPipe& operator=(const ClosedPipe&) = delete;
  ~ClosedPipe() { close(write_); }
  [[nodiscard]] int fd() const { return write_; }

 private:
  int write_ = -1;
};

// Keys steer a dot, one key read a tick, as the round loop reads them; a
// blocking read waits between rounds.
int DotGame() {
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  int x = 100;
  int y = 100;
  // The loop has no way out of its own: a run ends when a read finds the recording used up. A
  // round is 60 ticks of 15 ms, so the blocking read after the first round comes at 900 ms if
  // nothing advanced the clock in between.
  for (;;) {
    for (int tick = 0; tick < 60; ++tick) {
      if (kbhit()) {
        const int key = getch();
        if (key == 'l') ++y;
        if (key == 'r') --y;
        // This second read in the same tick swallows the key after 'q', or waits for it, which
        // puts a blocking read in the middle of a round.
        if (key == 'q') getch();
      }
      putpixel(x++, y, 15);
      delay(15);
    }
    // After one round from x = 100 the dots fill columns 100 to 159 and x is 160, so this mark
    // lies just past the end of the line, five rows below it.
    putpixel(x, y + 5, 4);
    getch();
  }
}

// Stands in where the run must end before play starts. ADD_FAILURE marks the test failed without
// stopping it, so a wrongly started game is noticed even when the exit status happens to be right.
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
  // The ticks fall on multiples of 15 ms. The three keys of 0 and 7 ms are read one a tick, at 0,
  // 15 and 30. The key of 200 waits for the tick at 210, where 'q' takes the next key too, so both
  // carry 210. The keys of 400 and 410 are found at 405 and 420.
  const auto recorded = ReadRecordingFile(Path("out.keys")).All();
  // Each key is stamped with the clock of the first read that found it waiting.
  const std::vector<RecordedKey> expected{{0, 108},   {15, 108}, {30, 114}, {210, 113},
                                          {210, 120}, {405, 32}, {420, 108}};
  EXPECT_EQ(recorded, expected);

  // The recorded stamps now lie on the tick grid, so replaying them must give each key to the same
  // tick as before and draw the same picture.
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
  // The one 'l' is read at the first tick, before anything is drawn, so y goes from 100 to 101 and
  // the whole line lies on row 101. The red mark comes at (160, 106), and the read after it finds
  // no key left and ends the run.
  Write("in.keys", "0 108\n");
  ASSERT_EQ(
      Run({"--headless", "--replay", Path("in.keys"), "--screenshot", Path("s.png")}, DotGame), 0);
  const auto shot = ReadPngRgb(Path("s.png"));
  ASSERT_TRUE(shot);
  auto pixel = [&](int x, int y) {
    // Three bytes a pixel, row after row, 640 pixels to a row: (100, 101) starts at byte (101 *
    // 640 + 100) * 3 = 194220.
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
  // The last case has two faults, a bad recording to replay and an output folder that doesn't
  // exist. The message must name the first, which fixes the order: the replayed file is read
  // before the outputs are tried.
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
  fs::create_directories(Path("folder"));
  struct Case {
    const char* option;
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"--record", Path("no/dir/x"), "No such file or directory"},
      {"--screenshot", Path("no/dir/x"), "No such file or directory"},
      {"--record", Path("folder"), "Is a directory"},
      {"--screenshot", Path("folder"), "Is a directory"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"--headless", "--replay", Path("ok.keys"), c.option, c.path}, GameNeverRuns), 2)
        << c.option << " " << c.path;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "worm: " + c.path + ": cannot write: " + c.why + "\n");
  }
}

TEST_F(ProgramTest, OutputsMayHaveTheLongestNameAFileMayHave) {
  Write("in.keys", "0 32\n");
  // A name of NAME_MAX bytes leaves no room for a suffix. Writing first to a file called by this
  // name plus a few letters would fail with a name too long.
  const std::string longest(NAME_MAX, 's');
  for (const std::string option : {"--record", "--screenshot"}) {
    // Both options use the same path, so the file of the first round has to go, or it would
    // satisfy the is_regular_file check of the second.
    fs::remove(Path(longest));
    EXPECT_EQ(Run({"--headless", "--replay", Path("in.keys"), option, Path(longest)}, DotGame), 0)
        << option;
    EXPECT_TRUE(fs::is_regular_file(Path(longest))) << option;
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
  // This needs XDG_CONFIG_HOME set in the environment of the tests, since a std::string can't be
  // made from a null pointer. The folder is shared with other tests, unlike dir_.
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
  // Left behind, the bad file would be read by every later run that takes the default settings,
  // and each would be refused.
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
  // Seed 1 is what a recording without a seed line means, so it is not written out, while 7 is.
  // The second run was given --seed 7 but must match the first picture, because the replayed file
  // decides.
  EXPECT_EQ(Read(Path("one.keys")), "0 32\n");
  EXPECT_EQ(Read(Path("again.keys")), "seed 7\n0 32\n");
  const auto one = ReadPngRgb(Path("one.png"));
  const auto still_one = ReadPngRgb(Path("still_one.png"));
  const auto seven = ReadPngRgb(Path("seven.png"));
  ASSERT_TRUE(one && still_one && seven);
  EXPECT_EQ(one->rgb, still_one->rgb);
  EXPECT_NE(one->rgb, seven->rgb);
  // The same check through RunHeadless, which takes the recording as text. The pixels are copied
  // into a vector because `result`, which holds the screen, is gone once the lambda returns.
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
  // Both 'l' keys are due at 0 but are read one a tick, at 0 and 15. The key of 900 goes to the
  // blocking read after the first round, since 60 ticks of 15 ms end exactly there.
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

// After a match against the computer, --again seats the same computer
// players at the same levels: the kept setup names them, and they play
// their seats from the answers they gave then.
TEST_F(ProgramTest, AgainSeatsTheComputerPlayersTheKeptSetupNames) {
  const std::string kept = std::string(std::getenv("XDG_STATE_HOME")) + "/worm/last-setup.keys";
  fs::create_directories(fs::path(kept).parent_path());
  // Two worms, standard mode, winning score 2: the rest the robots answer.
  Write("count.keys", "0 32\n0 50\n0 32\n0 120\n0 50\n0 13\n");
  // WormMain is the real game here, so this plays a whole match. The robots' keys land in
  // first.keys along with the six replayed ones, and that file is the yardstick for the runs
  // below.
  ASSERT_EQ(Run({"--headless", "--replay", Path("count.keys"), "--opening", "skip", "--computer",
                 "2", "--computer-level", "easy,hard", "--record", Path("first.keys")},
                WormMain),
            0);
  // What the keeper keeps of that match: the count, then each robot's name
  // ("CPU n" and Enter) and its two pad buttons and the one that goes on.
  std::istringstream first(Read(Path("first.keys")));
  std::string setup;
  std::string line;
  // Six replayed answers, then nine keys for each of two robots: five characters of name, Enter
  // and three buttons. That makes 24 lines, and what remains in the stream belongs to the match.
  // No seed line comes first, as the seed is the default 1.
  for (int i = 0; i < 6 + 2 * 9 && std::getline(first, line); ++i) setup += line + "\n";
  std::size_t match_keys = 0;
  while (std::getline(first, line)) ++match_keys;
  ASSERT_GT(match_keys, 20u);  // the robots played a whole match

  settings::Settings played;
  played.computer_players = 2;
  played.computer_levels = {settings::ComputerLevel::kEasy, settings::ComputerLevel::kHard};
  // The header built from `played` goes in front of the answers and is the only thing that tells
  // the run below who sits at the computer and at what level; its command line names no computer
  // players.
  std::ofstream(kept) << ComputersHeader(played) << setup;
  ASSERT_EQ(Run({"--again", "--headless", "--record", Path("again.keys")}, WormMain), 0);
  EXPECT_EQ(Read(Path("again.keys")), Read(Path("first.keys")));
  // The command line still wins.
  ASSERT_EQ(
      Run({"--again", "--headless", "--computer-level", "hard", "--record", Path("hard.keys")},
          WormMain),
      0);
  EXPECT_NE(Read(Path("hard.keys")), Read(Path("first.keys")));
  // A setup kept with no computer players named plays as before: the
  // answers alone, and nobody drives the worms after them.
  std::ofstream(kept) << setup;
  ASSERT_EQ(Run({"--again", "--headless", "--record", Path("none.keys")}, WormMain), 0);
  // With no robots named, the recording must end with the last of the 24 answers. One more line
  // would mean that something still pressed keys in the match.
  EXPECT_EQ(Read(Path("none.keys")), setup);
  fs::remove(kept);
}

TEST_F(ProgramTest, AgainWithNothingKeptSaysSo) {
  ::testing::internal::CaptureStderr();
  // Relies on no last-setup.keys lying under XDG_STATE_HOME, which is why the tests that write one
  // remove it at their end.
  EXPECT_EQ(Run({"--again", "--headless"}, GameNeverRuns), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: no match has been started on this machine yet: nothing to play again\n");
}

// The kept setup is read by --again and written over at the end of the setup
// of every match started at the keyboard, --again's too: an output there
// would clobber it or be clobbered by it, so the run is refused at once.
TEST_F(ProgramTest, NoOutputIsTheSetupKeptForAgain) {
  const std::string kept = std::string(std::getenv("XDG_STATE_HOME")) + "/worm/last-setup.keys";
  fs::create_directories(fs::path(kept).parent_path());
  const std::string setup = "0 108\n0 108\n900 114\n";
  const std::string would_overwrite = ": --record would overwrite the setup kept for --again\n";
  const std::string overwritten = ": --record would be overwritten by the setup kept for --again\n";
  const std::string shot_over = ": --screenshot would overwrite the setup kept for --again\n";
  struct Case {
    const char* what;
    bool kept_before;  // else no setup is kept yet
    std::vector<std::string> args;
    std::string error;
  };
  // The wording depends on which way the damage goes. With --again the kept setup is an input, so
  // a recording "would overwrite" it. Without --again the new setup is written later, so the
  // recording "would be overwritten". A screenshot has one wording for both.
  const Case cases[] = {
      {"a replayed setup recorded over",
       true,
       {"--again", "--headless", "--record", kept},
       "worm: " + kept + would_overwrite},
      {"a replayed setup recorded over by another name",
       true,
       {"--again", "--headless", "--record", Path("link.keys")},
       "worm: " + Path("link.keys") + would_overwrite},
      {"a replayed setup shot over through a symbolic link",
       true,
       {"--again", "--headless", "--screenshot", Path("sym.keys")},
       "worm: " + Path("sym.keys") + shot_over},
      {"a setup replayed in a window, then kept anew",
       true,
       {"--again", "--record", kept},
       "worm: " + kept + would_overwrite},
      {"a new setup kept over the recording",
       true,
       {"--record", kept},
       "worm: " + kept + overwritten},
      {"a new setup kept over the recording of the host",
       true,
       {"--host", "--record", Path("link.keys")},
       "worm: " + Path("link.keys") + overwritten},
      {"the first setup kept over the recording",
       false,
       {"--record", kept},
       "worm: " + kept + overwritten},
      {"the first setup kept where a symbolic link leads the recording",
       false,
       {"--record", Path("sym.keys")},
       "worm: " + Path("sym.keys") + overwritten},
      {"a new setup shot over",
       true,
       {"--screenshot", Path("link.keys")},
       "worm: " + Path("link.keys") + shot_over},
      {"the first setup shot over", false, {"--screenshot", kept}, "worm: " + kept + shot_over},
  };
  // The link is made once and follows the path, so it dangles in the cases where no setup is kept
  // yet. The clash must be found there too, although there is no file to compare with.
  fs::create_symlink(kept, Path("sym.keys"));
  for (const Case& c : cases) {
    // A hard link belongs to the file and not to its name. Once `kept` is removed and written
    // anew, the old link.keys would point to a different file, so both are made afresh for each
    // case.
    fs::remove(kept);
    fs::remove(Path("link.keys"));
    if (c.kept_before) {
      std::ofstream(kept) << setup;
      fs::create_hard_link(kept, Path("link.keys"));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(c.args, GameNeverRuns), 2) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error) << c.what;
    if (c.kept_before) {
      EXPECT_EQ(Read(kept), setup) << c.what;
    } else {
      // The refusal must come before any output is opened, or an empty file would already stand
      // where the setup is to be kept.
      EXPECT_FALSE(fs::exists(kept)) << c.what;
    }
  }
  // A run that neither plays nor keeps a setup may write there, as anywhere.
  Write("in.keys", "0 32\n");
  EXPECT_EQ(Run({"--headless", "--replay", Path("in.keys"), "--record", kept}, DotGame), 0);
  EXPECT_EQ(Read(kept), "0 32\n");
  fs::remove(kept);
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
  // Ten waits of 10 ms with at most one key read before each. A key 'A' (65) draws at column 65,
  // so the picture shows which keys arrived here.
  for (int i = 0; i < 10; ++i) {
    if (kbhit()) putpixel(getch(), 20, 14);
    delay(10);
  }
  getch();
  return 0;
}

TEST_F(ProgramTest, TheOpeningSkippedAtAKeyWaitsNoMoreAndTheKeyGoesToNoOne) {
  // The opening lasts 100 * 10 = 1000 ms. The space answers the title card at 1000, 65 is found by
  // the round's first look, still at 1000, and 66 by the second at 1010. The stamps already match
  // the reads, so the run must record this very text, whether or not the opening was skipped.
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
      // The watch lives only in this block, so it covers this run and not the plain replay further
      // down.
      const WatchWaits watch([&](int, const Framebuffer&, KeyQueue& keys) {
        // `waits` is counted up before the comparison and so starts at 1: a case with `at` = 0
        // types no key. The typed 'x' may cut the opening short but must not turn up in out.keys.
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
    // The recording played again with no --opening option must give the same picture: skipping
    // saves waiting time and leaves out none of the drawing.
    ASSERT_EQ(Run({"--headless", "--replay", Path("out.keys"), "--screenshot", Path("plain.png")},
                  OpeningGame),
              0);
    const auto out = ReadPngRgb(Path("out.png"));
    const auto plain = ReadPngRgb(Path("plain.png"));
    ASSERT_TRUE(out && plain);
    EXPECT_EQ(out->rgb, plain->rgb);
  }
}

TEST_F(ProgramTest, AFileReadAtTheStartThatIsNoRegularFileIsRefusedAtOnce) {
  Write("ok.keys", "0 32\n");
  fs::create_directories(Path("cfg/worm"));
  fs::create_directories(Path("state/worm"));
  fs::create_directories(Path("folder.conf"));
  // Opening a named pipe for reading blocks until somebody opens it for writing, so the program
  // has to find out what kind of file it is before it opens it in the plain way.
  ASSERT_EQ(mkfifo(Path("pipe.conf").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Path("cfg/worm/worm.conf").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Path("state/worm/last-setup.keys").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string config_home;
    std::string said;
  };
  // Path("empty") is never created: as the configuration folder it means there is no default
  // settings file, so each case meets only the file it is about. The pipe in the state folder is
  // there in every case but is named only in the --again one.
  const Case cases[] = {
      // Nobody ever writes into these pipes: a program that waited on one
      // would be stopped by the patience below and fail.
      {{"--settings", Path("pipe.conf"), "--headless", "--replay", Path("ok.keys")},
       Path("empty"),
       Path("pipe.conf") + ": a named pipe, not a settings file"},
      {{"--settings", Path("folder.conf"), "--headless", "--replay", Path("ok.keys")},
       Path("empty"),
       Path("folder.conf") + ": a folder, not a settings file"},
      {{"--settings", "/dev/zero", "--headless", "--replay", Path("ok.keys")},
       Path("empty"),
       "/dev/zero: a device, not a settings file"},
      {{"--headless", "--replay", Path("ok.keys")},
       Path("cfg"),
       Path("cfg/worm/worm.conf") + ": a named pipe, not a settings file"},
      {{"--again", "--headless"},
       Path("empty"),
       Path("state/worm/last-setup.keys") + ": a named pipe, not a kept setup"},
  };
  for (const Case& c : cases) {
    // A child process, not Run: a blocked read would hang the whole test program, whereas Finish
    // gives up after ten seconds.
    Child worm(Worm(c.args),
               {{"XDG_CONFIG_HOME", c.config_home}, {"XDG_STATE_HOME", Path("state")}});
    EXPECT_EQ(worm.Finish(std::chrono::seconds(10)), 2) << c.said;
    EXPECT_EQ(worm.Output(), "worm: " + c.said + "\n");
  }
}

struct LostOutputCase {
  const char* what;
  std::vector<std::string> args;
  bool closed_pipe_out;  // standard output is a pipe nobody reads
  std::string error;
};

TEST_F(ProgramTest, AnOutputThatCannotBeWrittenIsReportedAndEndsWithStatusThree) {
  const LostOutputCase cases[] = {
      {"a full disk under the recording",
       {"--record", "/dev/full"},
       false,
       "worm: /dev/full: cannot write: No space left on device\n"},
      {"the recording into a closed pipe",
       {"--record", "/dev/stdout"},
       true,
       "worm: /dev/stdout: cannot write: Broken pipe\n"},
      {"a full disk under the screenshot",
       {"--screenshot", "/dev/full"},
       false,
       "worm: /dev/full: cannot write: No space left on device\n"},
      {"the screenshot into a closed pipe",
       {"--screenshot", "/dev/stdout"},
       true,
       "worm: /dev/stdout: cannot write: Broken pipe\n"},
  };
  for (const LostOutputCase& c : cases) {
    std::vector<std::string> args{"--headless", "--replay", kExample};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ClosedPipe pipe;
    // RunBinary restores the default action of SIGPIPE, which would kill the program with status
    // 141 at its first write into the closed pipe. Status 3 and a message are possible only if the
    // program deals with the signal itself.
    const Ran ran =
        RunBinary(Worm(args), c.closed_pipe_out ? std::optional(pipe.fd()) : std::nullopt);
    EXPECT_EQ(ran.status, 3) << c.what;
    EXPECT_EQ(ran.error, c.error) << c.what;
  }
}

TEST_F(ProgramTest, ARecordingCutShortByAFullFileSystemEndsTheRunAtTheFirstLostKey) {
  // A file system of 8 KiB, mounted in a namespace of the run's own; where
  // none may be made the test has nothing to run on.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mount namespace may be made here";
  }
  std::string keys;
  // Every stamp has five digits, so every line, such as "16400 32", is 9 bytes with its newline.
  // 3000 lines make 27000 bytes, more than three times what the 8 KiB file system holds.
  for (int i = 0; i < 3000; ++i) keys += std::to_string(16400 + i) + " 32\n";
  Write("long.keys", keys);
  const std::string mnt = Path("mnt");
  fs::create_directories(mnt);
  // The arguments after the script become $0 to $3: the mount point, the program, the recording to
  // replay and the place for the copy. The copy is made inside the script because the mount
  // vanishes with its namespace. The status is saved first, since cp would replace $?.
  const std::string script =
      "mount -t tmpfs -o size=8k none \"$0\" && \"$1\" --headless --replay \"$2\" --record "
      "\"$0/r.keys\"; status=$?; cp \"$0/r.keys\" \"$3\"; exit $status";
  const Ran ran = RunBinary({"unshare", "-rm", "sh", "-c", script, mnt, WORM_BINARY,
                             Path("long.keys"), Path("kept.keys")});
  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.error, "worm: " + mnt + "/r.keys: cannot write: No space left on device\n");
  // What reached the disk is the beginning of the recording, far from all of
  // it, in whole lines: half of one could read as another key.
  const std::string kept = Read(Path("kept.keys"));
  ASSERT_GT(kept.size(), 0u);
  // 8 KiB is 8192 bytes, about 910 lines of 9 bytes. The bound of 9000 leaves a little room and
  // still lies far below the full 27000.
  EXPECT_LT(kept.size(), 9000u);
  EXPECT_EQ(kept.back(), '\n');
  const auto taken = ParseRecording(kept, "kept.keys");
  const auto replayed = ParseRecording(keys, "long.keys");
  ASSERT_LT(taken.size(), replayed.size());
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].code, replayed[i].code);
}

TEST_F(ProgramTest, RecordingsThatCannotBeReadAsTextFilesAreRefusedAtOnce) {
  fs::create_directories(Path("dir"));
  Write("long_line.keys", "0 32\n" + std::string(5000, '7') + " 32\n");
  // The '#' and kMaxLineBytes dashes make a line one byte over the limit, so this tests the exact
  // edge and shows that comments are held to it as well.
  Write("long_comment.keys", "0 32\n0 49\n#" + std::string(kMaxLineBytes, '-') + "\n");
  // No newline at all: the limit has to be applied while reading, not once a line is complete.
  // /dev/zero below asks the same in earnest, since its first line never ends.
  Write("no_end.keys", std::string(100'000, ' '));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {Path("dir"), "worm: " + Path("dir") + ": cannot read: Is a directory\n"},
      {"/dev/zero", "worm: /dev/zero:1: the line is longer than 4096 bytes\n"},
      {Path("long_line.keys"),
       "worm: " + Path("long_line.keys") + ":2: the line is longer than 4096 bytes\n"},
      {Path("long_comment.keys"),
       "worm: " + Path("long_comment.keys") + ":3: the line is longer than 4096 bytes\n"},
      {Path("no_end.keys"),
       "worm: " + Path("no_end.keys") + ":1: the line is longer than 4096 bytes\n"},
  };
  for (const Case& c : cases) {
    // The recording is checked before it matters whether there is a window, so the answer must be
    // the same in both modes, and no screenshot may be started in either.
    for (const bool headless : {true, false}) {
      std::vector<std::string> args{"--replay", c.path, "--screenshot", Path("s.png")};
      if (headless) args.insert(args.begin(), "--headless");
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Run(args, GameNeverRuns), 2) << c.path;
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
      EXPECT_FALSE(fs::exists(Path("s.png")));
    }
  }
}

TEST_F(ProgramTest, ARunThatFailsLeavesTheFilesItNamesAsTheyWere) {
  Write("in.keys", "0 108\n");
  fs::create_hard_link(Path("in.keys"), Path("link.keys"));
  fs::create_symlink(Path("in.keys"), Path("sym.keys"));
  // The settings a run reads, named by --settings or found where they are
  // looked for by default, and both by other names.
  Write("my.conf", "seed = 3\n");
  fs::create_symlink(Path("my.conf"), Path("my-sym.conf"));
  const std::string conf = std::string(std::getenv("XDG_CONFIG_HOME")) + "/worm/worm.conf";
  fs::create_directories(fs::path(conf).parent_path());
  std::ofstream(conf) << "key-repeat = off\n";
  fs::create_hard_link(conf, Path("conf-link.conf"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string error;
  };
  // The first case names a good screenshot path and a bad recording path: the older picture must
  // survive although its own option was fine. In the third, "./new.png" is another spelling of a
  // file that doesn't exist yet, so neither comparing the strings nor comparing existing files
  // would reveal the clash.
  const Case cases[] = {
      {"a bad recording path after the screenshot",
       {"--screenshot", Path("old.png"), "--record", Path("no/dir/r.keys")},
       "worm: " + Path("no/dir/r.keys") + ": cannot write: No such file or directory\n"},
      {"the recording over the screenshot",
       {"--record", Path("old.png"), "--screenshot", Path("old.png")},
       "worm: " + Path("old.png") + ": --record and --screenshot name the same file\n"},
      {"the recording over the screenshot, neither there yet",
       {"--record", Path("new.png"), "--screenshot", Path("./new.png")},
       "worm: " + Path("./new.png") + ": --record and --screenshot name the same file\n"},
      {"the recording over the replayed file",
       {"--record", Path("in.keys")},
       "worm: " + Path("in.keys") + ": --record would overwrite the recording given to --replay\n"},
      {"the recording over the replayed file by another name",
       {"--record", Path("link.keys")},
       "worm: " + Path("link.keys") +
           ": --record would overwrite the recording given to --replay\n"},
      {"the screenshot over the replayed file",
       {"--screenshot", Path("sym.keys")},
       "worm: " + Path("sym.keys") +
           ": --screenshot would overwrite the recording given to --replay\n"},
      {"the recording over the settings file",
       {"--settings", Path("my.conf"), "--record", Path("my.conf")},
       "worm: " + Path("my.conf") + ": --record would overwrite the settings file\n"},
      {"the screenshot over the settings file through a symbolic link",
       {"--settings", Path("my.conf"), "--screenshot", Path("my-sym.conf")},
       "worm: " + Path("my-sym.conf") + ": --screenshot would overwrite the settings file\n"},
      {"the recording over the default settings file by another name",
       {"--record", Path("conf-link.conf")},
       "worm: " + Path("conf-link.conf") + ": --record would overwrite the settings file\n"},
      {"the screenshot over the default settings file",
       {"--screenshot", conf},
       "worm: " + conf + ": --screenshot would overwrite the settings file\n"},
  };
  for (const Case& c : cases) {
    // Deliberately no PNG, so any write shows as a change of text. It is written anew for each
    // case, so that damage done in one isn't blamed on the next.
    Write("old.png", "an older screenshot");
    std::vector<std::string> args{"--headless", "--replay", Path("in.keys")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args, GameNeverRuns), 2) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error) << c.what;
    EXPECT_EQ(Read(Path("old.png")), "an older screenshot") << c.what;
    EXPECT_EQ(Read(Path("in.keys")), "0 108\n") << c.what;
    EXPECT_EQ(Read(Path("my.conf")), "seed = 3\n") << c.what;
    EXPECT_EQ(Read(conf), "key-repeat = off\n") << c.what;
    EXPECT_FALSE(fs::exists(Path("new.png"))) << c.what;
  }
  // A settings file the run does not read may be written, as any other file.
  EXPECT_EQ(
      Run({"--headless", "--replay", Path("in.keys"), "--no-settings", "--record", Path("my.conf")},
          DotGame),
      0);
  EXPECT_EQ(Read(Path("my.conf")), "0 108\n");
  Write("empty.conf", "");
  // Naming another settings file takes the default one out of play, so it may now be written over.
  // The named file is empty, which is a valid settings file.
  EXPECT_EQ(Run({"--headless", "--replay", Path("in.keys"), "--settings", Path("empty.conf"),
                 "--record", conf},
                DotGame),
            0);
  EXPECT_EQ(Read(conf), "0 108\n");
  // This has to happen before the runs below: the real program looks in the same default place,
  // and the file now holds a recording, not settings.
  fs::remove(conf);
  // Graphics that cannot start leave the screenshot as it was, and make none.
  for (const std::string name : {"old.png", "new.png"}) {
    // With both display variables removed and SDL told to use x11, no window can open. Status 1
    // sets this failure apart from the 2 of a refused command line. One name exists already and
    // the other doesn't, to cover both keeping and not creating.
    const Ran ran = RunBinary(Worm({"--screenshot", Path(name)}), std::nullopt,
                              {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(ran.status, 1) << ran.error;
  }
  EXPECT_EQ(Read(Path("old.png")), "an older screenshot");
  EXPECT_FALSE(fs::exists(Path("new.png")));
  // Nothing is left beside them.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // A name that starts with a dot would be a temporary file some run had put beside its output
    // and not cleared away.
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(ProgramTest, TheScreenshotReplacesAnOlderOneWhole) {
  Write("in.keys", "0 108\n");
  Write("s.png", "an older screenshot");
  ASSERT_EQ(
      Run({"--headless", "--replay", Path("in.keys"), "--screenshot", Path("s.png")}, DotGame), 0);
  const auto shot = ReadPngRgb(Path("s.png"));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 640);
  // Made as any other new file is: readable by others when the umask lets it.
  struct stat info {};
  ASSERT_EQ(stat(Path("s.png").c_str(), &info), 0);
  // The mask can only be read by setting another, so it is put back on the next line. With a mask
  // of 022 the picture must have mode 0644. A temporary file from mkstemp starts as 0600, so one
  // merely renamed into place would fail here.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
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
  // Searching backwards from position 0 can match only at the very start, so this says that the
  // output begins with "worm ".
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("worm ", 0), 0u);
}

}  // namespace
}  // namespace platform
