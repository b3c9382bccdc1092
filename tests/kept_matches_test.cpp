// SPDX-License-Identifier: GPL-2.0-or-later
//
// A dedicated host's recordings, a file a match, in a folder of the test's
// own.
#include "platform/session/kept_matches.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/child_process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Each test makes one for itself: the folder exists from construction, and leaving the scope
// removes it with whatever the test wrote there, even after a failed ASSERT.
struct Folder {
  fs::path path = TempPath("kept");
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  // Bare names in a set, so the unspecified order of directory_iterator cannot matter; a symlink
  // counts under its own name.
  [[nodiscard]] std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

// 17:55:00 UTC on the year's last day, so that adding 24h must turn the year in a file's name:
// 20261231 becomes 20270101.
const auto kNewYear = sys_days{std::chrono::year{2026} / 12 / 31} + 17h + 55min;

// One match, its first key written: what its file is called.
std::string Play(const std::string& link, std::size_t keep,
                 std::chrono::system_clock::time_point start, const std::string& keys) {
  const auto kept = KeptMatches::For(link, keep, start);
  EXPECT_TRUE(kept.has_value());
  // EXPECT_TRUE does not stop the test, so this keeps the empty optional from being dereferenced;
  // the caller's comparison of names then fails too.
  if (!kept) return {};
  // The temporary stream closes at the end of this statement, so the keys are in the file before
  // Begun() runs.
  std::ofstream(kept->path()) << keys;
  EXPECT_EQ(kept->Begun(), std::nullopt);
  return fs::path(kept->path()).filename().string();
}

TEST(KeptMatches, EachMatchHasItsFileAndTheNameGivenIsTheNewest) {
  Folder folder;
  const std::string link = (folder.path / "last-match.keys").string();
  std::ofstream(folder.path / "notes.txt") << "not a match";
  // Shares both the stem and the extension of the matches, so only the missing date and time tell
  // it apart.
  std::ofstream(folder.path / "last-match-notes.keys") << "not a match either";
  EXPECT_EQ(Play(link, 3, kNewYear, "0 a\n"), "last-match-20261231-175500.keys");
  // The link holds a bare name, which resolves in the link's own folder.
  EXPECT_EQ(fs::read_symlink(link), "last-match-20261231-175500.keys");
  // Two in one second are told apart.
  EXPECT_EQ(Play(link, 3, kNewYear, "0 b\n"), "last-match-20261231-175500-2.keys");
  EXPECT_EQ(Play(link, 3, kNewYear + 1h, "0 c\n"), "last-match-20261231-185500.keys");
  EXPECT_EQ(ReadFile(link), "0 c\n");
  // Past the ones kept, the oldest go; nothing else in the folder does.
  EXPECT_EQ(Play(link, 3, kNewYear + 24h, "0 d\n"), "last-match-20270101-175500.keys");
  // Four matches with three kept: the first goes and its "-2" stays. Sorting by plain name would
  // drop the wrong one, as '-' comes before '.'.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"last-match.keys", "notes.txt",
                                                    "last-match-notes.keys",
                                                    "last-match-20261231-175500-2.keys",
                                                    "last-match-20261231-185500.keys",
                                                    "last-match-20270101-175500.keys"}));
  EXPECT_EQ(ReadFile(link), "0 d\n");
  EXPECT_EQ(ReadFile((folder.path / "last-match-20261231-175500-2.keys").string()), "0 b\n");
}

TEST(KeptMatches, ARecordingUnderTheNameGivenIsKeptAsAMatch) {
  Folder folder;
  const std::string link = (folder.path / "host.keys").string();
  std::ofstream(link) << "0 old\n";
  const auto written = kNewYear - 24h;
  const timespec when{std::chrono::system_clock::to_time_t(written), 0};
  // Access time, then modification time; a day before the new match, so the two dates cannot be
  // confused.
  const timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), times, 0), 0);
  EXPECT_EQ(Play(link, 5, kNewYear, "0 new\n"), "host-20261231-175500.keys");
  EXPECT_EQ(ReadFile(link), "0 new\n");
  // The old recording is named by the file's own time, 24h before kNewYear, not by the new match's
  // start.
  EXPECT_EQ(ReadFile((folder.path / "host-20261230-175500.keys").string()), "0 old\n");
}

TEST(KeptMatches, WhatIsNoFileIsWrittenIntoAsItIs) {
  EXPECT_FALSE(KeptMatches::For("/dev/null", 5, kNewYear).has_value());
  Folder folder;
  EXPECT_FALSE(KeptMatches::For(folder.path.string(), 5, kNewYear).has_value());
}

}  // namespace
}  // namespace platform
