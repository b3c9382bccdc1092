// SPDX-License-Identifier: GPL-2.0-or-later
//
// The setup answers kept for --again: the keys from the first key read up to
// the first graphics text after it.
#include "platform/session/setup_keeper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

class SetupKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("worm_keeper_" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  [[nodiscard]] std::string Kept() const {
    std::ifstream in(Path());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  [[nodiscard]] std::string Path() const { return KeptSetupPath((dir_ / "state").string()); }
  fs::path dir_;
};

TEST_F(SetupKeeperTest, KeepsTheKeysUpToTheFirstGraphicsTextAfterTheFirstKey) {
  SetupKeeper keeper(Path());
  keeper.GraphicsText();  // the title card, before its key read
  EXPECT_FALSE(fs::exists(Path()));
  keeper.KeyTaken({14000, 32});
  keeper.KeyTaken({14000, 49});
  keeper.KeyTaken({14000, 13});
  keeper.GraphicsText();  // "press any key to continue"
  EXPECT_EQ(Kept(), "14000 32\n14000 49\n14000 13\n");
  // What follows is the match, not its setup.
  keeper.KeyTaken({20000, 32});
  keeper.GraphicsText();
  EXPECT_EQ(Kept(), "14000 32\n14000 49\n14000 13\n");
  // Nothing is left beside it.
  for (const auto& entry : fs::directory_iterator(fs::path(Path()).parent_path())) {
    EXPECT_EQ(entry.path(), Path());
  }
}

// Who the computer played goes first, as lines a recording's reader passes
// over; --again reads back only those, and only a value they take.
TEST_F(SetupKeeperTest, TheComputerPlayersGoFirstAndReadBack) {
  settings::Settings played;
  played.computer_players = 1;
  played.computer_levels = {settings::ComputerLevel::kGood};
  SetupKeeper keeper(Path(), ComputersHeader(played));
  keeper.KeyTaken({0, 32});
  keeper.GraphicsText();
  EXPECT_EQ(Kept(), "# computer-players = 1\n# computer-level = good\n0 32\n");
  EXPECT_EQ(ParseRecording(Kept(), "kept").size(), 1u);

  settings::Settings again;
  EXPECT_TRUE(ReadKeptComputers(Path(), again, {}));
  EXPECT_EQ(again.computer_players, 1);
  EXPECT_EQ(again.computer_levels, played.computer_levels);
  settings::Settings told;
  told.computer_levels = {settings::ComputerLevel::kEasy};
  EXPECT_TRUE(ReadKeptComputers(Path(), told, {"computer-level"}));
  EXPECT_EQ(told.computer_players, 1);
  EXPECT_EQ(told.computer_levels.front(), settings::ComputerLevel::kEasy);

  struct Case {
    const char* file;
    bool named;
    int players;
  };
  const Case cases[] = {
      {"0 32\n", false, 0},                                      // kept before it said
      {"# computer-players = 9\n0 32\n", true, 0},               // no value it takes
      {"# seed = 5\n# computer-players = 2\n0 32\n", false, 0},  // none of theirs
      {"# computer-players = 3\n", true, 3},
  };
  for (const Case& c : cases) {
    std::ofstream(Path()) << c.file;
    settings::Settings read;
    EXPECT_EQ(ReadKeptComputers(Path(), read, {}), c.named) << c.file;
    EXPECT_EQ(read.computer_players, c.players) << c.file;
  }
}

// The answers are written aside under a name made afresh, never one that a
// file of the player's (a recording, say) could already bear.
TEST_F(SetupKeeperTest, KeepingLeavesTheFilesBesideItAsTheyWere) {
  fs::create_directories(fs::path(Path()).parent_path());
  const std::string beside = Path() + ".partial";
  std::ofstream(beside) << "0 13\n";
  SetupKeeper keeper(Path());
  keeper.KeyTaken({0, 32});
  keeper.GraphicsText();
  EXPECT_EQ(Kept(), "0 32\n");
  std::ifstream in(beside);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0 13\n");
}

TEST_F(SetupKeeperTest, AnEndlessSetupIsNotKeptAndLeavesTheLastOne) {
  {
    SetupKeeper keeper(Path());
    keeper.KeyTaken({0, 32});
    keeper.GraphicsText();
  }
  SetupKeeper keeper(Path());
  for (std::size_t i = 0; i <= SetupKeeper::kMaxKeys; ++i) keeper.KeyTaken({0, 'a'});
  keeper.GraphicsText();
  EXPECT_EQ(Kept(), "0 32\n");
}

TEST_F(SetupKeeperTest, APlaceThatCannotBeWrittenIsSaidOnce) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "state") << "a file where the directory should be";
  SetupKeeper keeper(Path());
  keeper.KeyTaken({0, 32});
  ::testing::internal::CaptureStderr();
  keeper.GraphicsText();
  keeper.GraphicsText();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "worm: " + Path() + ": cannot keep the setup for --again: Not a directory\n");
}

}  // namespace
}  // namespace platform
