// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(Recording, ParsesKeysCommentsAndBlankLines) {
  // The text mixes a trailing comment, a line of only spaces and a tab, a CRLF ending and a last
  // line with no ending. Two keys share the stamp 16670, so equal stamps are allowed.
  const auto keys = ParseRecording(
      "# a comment line\n"
      "0 32   # title card\n"
      "\n"
      "   \t\n"
      "0 49\r\n"
      "16670 97\n"
      "16670 255",
      "r.keys");
  const std::vector<RecordedKey> expected{{0, 32}, {0, 49}, {16670, 97}, {16670, 255}};
  EXPECT_EQ(keys, expected);
}

TEST(Recording, ASeedLineBeforeTheKeysGivesTheSeed) {
  std::uint32_t seed = 0;
  const auto keys = ParseRecording("# made with --seed\nseed 4294967295\n0 32\n", "r.keys", &seed);
  EXPECT_EQ(seed, 4294967295u);
  EXPECT_EQ(keys, (std::vector<RecordedKey>{{0, 32}}));
  // Without a seed line the seed is set to 1, not left at its earlier value. FormatSeedLine writes
  // nothing for 1, so leaving the line out and reading it back agree.
  ParseRecording("0 32\n", "r.keys", &seed);
  EXPECT_EQ(seed, 1u);
  EXPECT_EQ(FormatSeedLine(7), "seed 7\n");
  EXPECT_EQ(FormatSeedLine(1), "");
}

TEST(Recording, ReportsTheFileAndLineOfWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"0 32\nx 1\n", "r.keys:2: the stamp is not a whole number of milliseconds"},
      {"-1 32\n", "r.keys:1: the stamp is not a whole number of milliseconds"},
      {"+1 32\n", "r.keys:1: the stamp is not a whole number of milliseconds"},
      {"0 256\n", "r.keys:1: the key code is not a whole number from 0 to 255"},
      {"0 -1\n", "r.keys:1: the key code is not a whole number from 0 to 255"},
      {"0 1.5\n", "r.keys:1: the key code is not a whole number from 0 to 255"},
      {"\n\n5\n", "r.keys:3: expected '<ms> <code>', found one field"},
      {"0 1 2\n", "r.keys:1: expected '<ms> <code>', found more fields"},
      {"10 1\n9 1\n", "r.keys:2: the stamp is earlier than the one before it"},
      {"99999999999999999999 1\n", "r.keys:1: the stamp is not a whole number of milliseconds"},
      {"seed 7\nseed 8\n0 1\n", "r.keys:2: a seed line comes once, before the keys"},
      {"0 1\nseed 7\n", "r.keys:2: a seed line comes once, before the keys"},
      {"seed\n", "r.keys:1: expected 'seed <n>', n a whole number from 0 to 4294967295"},
      {"seed -1\n", "r.keys:1: expected 'seed <n>', n a whole number from 0 to 4294967295"},
      {"seed 4294967296\n", "r.keys:1: expected 'seed <n>', n a whole number from 0 to 4294967295"},
      {"seed 7 8\n", "r.keys:1: expected 'seed <n>', n a whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    try {
      ParseRecording(c.text, "r.keys");
      // Reached only if nothing was thrown. ADD_FAILURE records that and lets the loop go on to
      // the other cases.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RecordingError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
  }
}

TEST(Recording, NulByteInsideALineIsRefused) {
  // The length is given because the text contains a NUL: built from the literal alone, the string
  // would end after the second 0 and the byte under test would be lost.
  const std::string text("0 1\n0\0 1\n", 9);
  try {
    ParseRecording(text, "r");
    FAIL();
  } catch (const RecordingError& error) {
    EXPECT_STREQ(error.what(), "r:2: a NUL byte in the line");
  }
}

TEST(Recording, FormattedKeysParseBack) {
  const std::vector<RecordedKey> keys{{0, 0}, {15400, 13}, {16430, 255}};
  std::string text;
  // The pieces are joined with nothing between them, so each formatted key has to bring its own
  // line end.
  for (const auto& key : keys) text += FormatRecordedKey(key);
  EXPECT_EQ(ParseRecording(text, "r"), keys);
}

TEST(Recording, ALineAsLongAsTheLimitIsTaken) {
  std::string line = "5 32 #";
  // Pads the trailing comment until the line is exactly at the limit. Comment bytes count towards
  // the length but the line end does not, as one more dash below is refused.
  line.resize(kMaxLineBytes, '-');
  EXPECT_EQ(ParseRecording(line + "\n6 33", "r"), (std::vector<RecordedKey>{{5, 32}, {6, 33}}));
  try {
    ParseRecording(line + "-\n", "r");
    FAIL();
  } catch (const RecordingError& error) {
    EXPECT_STREQ(error.what(), "r:1: the line is longer than 4096 bytes");
  }
}

TEST(Recording, AFileReadAsAStreamGivesTheKeysOfItsText) {
  // Lines of every length, so that some straddle each boundary of the pieces
  // the file is read in; a last line without its end.
  std::string text;
  std::int64_t stamp = 0;
  for (int i = 0; i < 40'000; ++i) {
    // Adds 0 to 6 each time, so stamps repeat but never go back. They end at 119995, well below
    // the 99999999 of the last line, which would otherwise be refused as too early.
    stamp += i % 7;
    text += std::to_string(stamp) + ' ' + std::to_string(i % 256);
    text += i % 5 == 0 ? " # " + std::string(static_cast<std::size_t>(i % 300), 'c') + "\n" : "\n";
  }
  text += "99999999 7";
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "stream_" + std::to_string(getpid()) + ".keys";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << text;
  const RecordedKeys read = ReadRecordingFile(path);
  // The file is removed before the keys are looked at, so they must not depend on it once
  // ReadRecordingFile has returned.
  std::remove(path.c_str());
  const std::vector<RecordedKey> parsed = ParseRecording(text, "r");
  EXPECT_EQ(read.size(), parsed.size());
  EXPECT_EQ(read.All(), parsed);
  EXPECT_EQ(parsed.back(), (RecordedKey{99999999, 7}));
}

TEST(Recording, UnreadableFileNamesTheFile) {
  try {
    ReadRecordingFile("/nonexistent/dir/x.keys");
    FAIL();
  } catch (const RecordingError& error) {
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(error.what()).rfind("/nonexistent/dir/x.keys: cannot read", 0), 0u);
  }
}

}  // namespace
}  // namespace platform
