// SPDX-License-Identifier: GPL-2.0-or-later
//
// The settings file: its lines, its refusals, the command line over it, and
// the listing a player can start a file from.
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/settings/page_settings.h"

namespace platform::settings {
namespace {

// Checks how settings text becomes settings in force, mostly without touching the disk. Text goes
// through ParseSettingsText, which refuses a bad line by throwing SettingsError, and Resolve then
// lays command-line assignments over the file's and records where each value came from. This
// helper passes no command-line assignments, so what it returns comes from the text or the
// defaults. Show's listing is fed back through it to prove that nothing is lost on the way. The
// last tests turn to real files in a temporary directory and to the JSON and value checks that
// serve the page.
InForce FromFile(const std::string& text) {
  const auto file = ParseSettingsText(text, "worm.conf");
  return Resolve(file, {});
}

TEST(Settings, NoneGiveTheGameAsItAlwaysWas) {
  const Settings values = FromFile("").values;
  // Zero is how auto is held: Show lists an unset scale as auto, and a file cannot write 0 itself,
  // since the numbers it may give run from 1 to 16.
  EXPECT_EQ(values.scale, 0);
  EXPECT_FALSE(values.fullscreen);
  EXPECT_EQ(values.scaling, Scaling::kAuto);
  EXPECT_EQ(values.opening, Opening::kPlay);
  EXPECT_TRUE(values.key_repeat);
  EXPECT_EQ(values.seed, 1u);
  EXPECT_EQ(values.port, kDefaultPort);
  EXPECT_EQ(values.password, "");
}

TEST(Settings, ReadsEverySettingWithCommentsAndBlankLines) {
  // The text mixes what the parser must pass over: blanks before a name, no blanks around '=', a
  // comment after a value, a CRLF ending, a line of only a tab, and a last line without a newline.
  const InForce in_force = FromFile(
      "# my settings\n"
      "\n"
      "scale = 2\n"
      "  fullscreen=on   # at work\r\n"
      "scaling = fit\n"
      "\t\n"
      "opening = skip-on-key\n"
      "key-repeat = off\n"
      "seed = random");
  const Settings& v = in_force.values;
  EXPECT_EQ(v.scale, 2);
  EXPECT_TRUE(v.fullscreen);
  EXPECT_EQ(v.scaling, Scaling::kFit);
  EXPECT_EQ(v.opening, Opening::kSkipOnKey);
  EXPECT_FALSE(v.key_repeat);
  // An empty optional stands for random, because 0 is itself a valid seed and could not serve as
  // the mark.
  EXPECT_EQ(v.seed, std::nullopt);
  EXPECT_EQ(in_force.sources[0].kind, Source::Kind::kFile);
  EXPECT_EQ(in_force.sources[0].line, 3);
  EXPECT_EQ(in_force.sources[5].line, 9);
}

TEST(Settings, ASettingsFileMayBeginWithAByteOrderMark) {
  // The hex escape ends at the 's', which is no hex digit. A name beginning with a to f would need
  // the literal split here.
  const InForce in_force = FromFile("\xEF\xBB\xBFseed = 7\nscale = 2\n");
  EXPECT_EQ(in_force.values.seed, 7u);
  EXPECT_EQ(in_force.values.scale, 2);
  // Only at the very start: anywhere else it is part of a name.
  EXPECT_THROW(FromFile("seed = 7\n\xEF\xBB\xBFscale = 2\n"), SettingsError);
}

TEST(Settings, RefusesEveryBadLineWithTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared whole, so rewording one in the parser means changing it here. The
  // numeric cases sit just past the limits: 4294967296 is one more than 32 bits hold, and 65536
  // one more than 16 bits hold. Setting a name twice is refused even when both values agree.
  const Case cases[] = {
      {"seed = 3\nspeed = 3\n", "worm.conf:2: unknown setting 'speed'"},
      {"Seed = 3\n", "worm.conf:1: unknown setting 'Seed'"},
      {"scale 2\n", "worm.conf:1: expected 'name = value', found no '='"},
      {"\n\nfullscreen\n", "worm.conf:3: expected 'name = value', found no '='"},
      {"= on\n", "worm.conf:1: expected 'name = value', found no name before '='"},
      {"opening =\n", "worm.conf:1: 'opening' has no value: it takes play, skip-on-key or skip"},
      {"pause-key = escape\n",
       "worm.conf:1: bad value 'escape' for 'pause-key': it takes pause, scroll-lock or none"},
      {"opening = # later\n",
       "worm.conf:1: 'opening' has no value: it takes play, skip-on-key or skip"},
      {"scale = 0\n",
       "worm.conf:1: bad value '0' for 'scale': it takes auto, or a whole number from 1 to 16"},
      {"scale = 2 3\n",
       "worm.conf:1: bad value '2 3' for 'scale': it takes auto, or a whole number from 1 to 16"},
      {"fullscreen = yes\n", "worm.conf:1: bad value 'yes' for 'fullscreen': it takes on or off"},
      {"key-repeat = On\n", "worm.conf:1: bad value 'On' for 'key-repeat': it takes on or off"},
      {"scaling = stretch\n",
       "worm.conf:1: bad value 'stretch' for 'scaling': it takes auto, whole or fit"},
      {"seed = 0x10\n",
       "worm.conf:1: bad value '0x10' for 'seed': it takes a whole number from 0 to 4294967295, "
       "or random"},
      {"seed = 4294967296\n",
       "worm.conf:1: bad value '4294967296' for 'seed': it takes a whole number from 0 to "
       "4294967295, or random"},
      {"seed = 1\n# again:\nseed = 2\n", "worm.conf:3: 'seed' is set twice (first on line 1)"},
      {"scale = 2\nscale = 2\n", "worm.conf:2: 'scale' is set twice (first on line 1)"},
      {"opening = skip\0\n", "worm.conf:1: a NUL byte in the line"},
      {"port = 65536\n",
       "worm.conf:1: bad value '65536' for 'port': it takes a whole number from 0 to 65535"},
      {"port = 7744x\n",
       "worm.conf:1: bad value '7744x' for 'port': it takes a whole number from 0 to 65535"},
      {"password =\n",
       "worm.conf:1: 'password' has no value: it takes none, or a word of 1 to 64 bytes"},
      {"password = \"open\n", "worm.conf:1: a quote that is not closed"},
      {"password = \"open\" sesame\n", "worm.conf:1: something after the closing quote"},
      {"password = \"a\\qb\"\n",
       "worm.conf:1: an unknown escape in quotes (it takes \\\\ \\\" \\n \\r \\t \\xHH)"},
      {"password = \"a\\x4\"\n", "worm.conf:1: a bad \\x escape in quotes"},
      {"password = \"\"\n",
       "worm.conf:1: 'password' has no value: it takes none, or a word of 1 to 64 bytes"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // A string built from a C string stops at the first NUL, so the table's "skip\0\n" arrives as
    // "opening = skip". The NUL is put back here, for the case whose message speaks of it.
    if (std::string_view(c.message).find("NUL") != std::string_view::npos) text += '\0';
    try {
      ParseSettingsText(text, "worm.conf");
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SettingsError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Settings, TheCommandLineWinsOverTheFile) {
  const auto file = ParseSettingsText("seed = 5\nopening = skip\n", "f.conf");
  const std::vector<Assignment> command_line{
      {Find("seed"), "9", {Source::Kind::kCommandLine, "", 0}}};
  const InForce in_force = Resolve(file, command_line);
  EXPECT_EQ(in_force.values.seed, 9u);
  EXPECT_EQ(in_force.values.opening, Opening::kSkip);
  const std::string shown = Show(in_force);
  // The newlines at both ends pin a whole line, so neither a longer name nor a longer value can
  // match by accident.
  EXPECT_NE(shown.find("\nseed = 9  # from the command line\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nopening = skip  # from f.conf:2\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nscale = auto  # the default\n"), std::string::npos) << shown;
}

TEST(Settings, TheListingIsASettingsFileThatGivesTheSameSettings) {
  const InForce in_force = FromFile(
      "scale = 3\nkey-repeat = off\nseed = 77\nscaling = whole\nfullscreen = on\n"
      "pad-mappings = /home/ann/gamecontrollerdb.txt\nport = 0\npassword = open sesame\n");
  const std::string shown = Show(in_force);
  // Every setting, each with a line of what it does.
  for (const Setting& setting : Table()) {
    EXPECT_NE(shown.find("\n" + std::string(setting.name) + " = "), std::string::npos);
    EXPECT_NE(shown.find("# " + std::string(setting.description) + "\n"), std::string::npos);
  }
  // The listing's own descriptions and source notes are comments, so the parser must skip them and
  // find the same values.
  const InForce again = FromFile(shown);
  EXPECT_EQ(again.values.scale, 3);
  EXPECT_FALSE(again.values.key_repeat);
  EXPECT_EQ(again.values.seed, 77u);
  EXPECT_EQ(again.values.scaling, Scaling::kWhole);
  EXPECT_TRUE(again.values.fullscreen);
  EXPECT_EQ(again.values.pad_mappings, "/home/ann/gamecontrollerdb.txt");
  EXPECT_EQ(again.values.port, 0);
  EXPECT_EQ(again.values.password, "open sesame");
  // No mapping file is listed as none, which reads back as none.
  EXPECT_EQ(FromFile(Show(FromFile(""))).values.pad_mappings, "");
  EXPECT_EQ(FromFile("pad-mappings = none\n").values.pad_mappings, "");
  EXPECT_EQ(FromFile(Show(FromFile(""))).values.password, "");
  EXPECT_EQ(FromFile(Show(FromFile("port = 9000\n"))).values.port, 9000);
}

// A password from the command line may hold anything but a NUL; the listing
// quotes what a file line could not hold as it is, and reads back the same.
TEST(Settings, TheListingQuotesAPasswordSoThatItReadsBack) {
  // Each awkward entry would be changed or cut if written bare, such as edge blanks that are
  // trimmed or a newline that ends the line. The last one holds a backslash followed by the letter
  // n, which must not come back as a newline.
  const char* const passwords[] = {
      "plain",   "a#b",        "#",           " edge", "edge ",  "line\nend", "cr\r",
      "tab\tin", "\"quoted\"", "back\\slash", "\\\"",  "bell\a", "del\x7f",   "x \" # \\n y",
  };
  for (const std::string password : passwords) {
    const std::vector<Assignment> command_line{
        {Find("password"), password, {Source::Kind::kCommandLine, "", 0}}};
    const std::string shown = Show(Resolve({}, command_line));
    EXPECT_EQ(FromFile(shown).values.password, password) << shown;
  }
  // What needs no quotes gets none; quoted, a value means the same.
  EXPECT_EQ(QuoteValue("open sesame"), "open sesame");
  EXPECT_EQ(QuoteValue("a#b"), "\"a#b\"");
  // A comment may follow the closing quote, though other text there is refused.
  EXPECT_EQ(FromFile("password = \"sesame\"  # quoted\n").values.password, "sesame");
  // Inside a bare value a quote mark is an ordinary character, so this is not an unclosed quote.
  EXPECT_EQ(FromFile("password = a\"b\n").values.password, "a\"b");
}

TEST(Settings, FilesThatCannotBeRead) {
  // The process id keeps test processes running side by side out of each other's directory.
  const std::string dir = ::testing::TempDir() + "worm_settings_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  // No file where the default one would be: no settings.
  EXPECT_TRUE(ReadSettingsFile(dir + "/none.conf", false).empty());
  try {
    // The flag decides what a missing file means: with false it gave an empty list above, with
    // true it must throw.
    ReadSettingsFile(dir + "/none.conf", true);
    ADD_FAILURE() << "a missing file named on the command line was taken";
  } catch (const SettingsError& error) {
    EXPECT_EQ(std::string(error.what()),
              dir + "/none.conf: cannot read: No such file or directory");
  }
  // Far too large for a settings file: refused before it is held.
  const std::string big = dir + "/big.conf";
  // These 102400 bytes are a single comment line, valid as settings, so only the size can cause
  // the refusal. The unnamed stream closes at the end of the statement, which puts the bytes in
  // the file before it is read.
  std::ofstream(big) << std::string(100 * 1024, '#');
  EXPECT_THROW(ReadSettingsFile(big, false), SettingsError);
  std::filesystem::remove_all(dir);
}

// The page reads its settings with JSON.parse: any text in them, a control
// character too, must come out as a string that reads back as it was.
TEST(PageSettings, EveryTextIsAJsonStringThatReadsBackAsItWas) {
  struct Case {
    // A view carries its length, so the case with a NUL in the middle keeps all three of its
    // bytes.
    std::string_view text;
    std::string_view json;
  };
  using namespace std::string_view_literals;
  // Control bytes below 0x20 must be escaped in JSON, while 0x7f and UTF-8 bytes pass through
  // unchanged. The accented word is split in two literals because its next letter, 'c', would be
  // read as part of the hex escape.
  const Case cases[] = {
      {"on or off", R"("on or off")"},
      {R"(say "on")", R"("say \"on\"")"},
      {R"(C:\worm)", R"("C:\\worm")"},
      {"one\ntwo\tthree\rfour", R"("one\ntwo\tthree\rfour")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"a\0b"sv, R"("a\u0000b")"},
      {"sp\xc3\xa9"
       "cial",
       "\"sp\xc3\xa9"
       "cial\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

TEST(PageSettings, ThePageOffersAllButTheWindowsAndTheNetworksSettings) {
  const std::string json = PageSettingsJson();
  ASSERT_TRUE(json.starts_with("[{") && json.ends_with("}]")) << json;
  // The cast matters where char is signed: a UTF-8 byte would be negative there and fail the
  // comparison.
  for (const char c : json) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json;
  for (const Setting& setting : Table()) {
    // The quotes and the comma make this match a whole name, so "scale" is not found in "scaling".
    // It also relies on name being followed by another member in its object.
    const bool listed =
        json.find("\"name\":" + JsonString(setting.name) + ",") != std::string::npos;
    EXPECT_EQ(listed, InThePage(setting.name)) << setting.name;
  }
  // The loop above proves only that the JSON and InThePage agree; this fixes which names they must
  // leave out.
  for (const char* name : {"scale", "fullscreen", "port", "password"}) {
    EXPECT_FALSE(InThePage(name)) << name;
  }
  struct Check {
    const char* name;
    const char* value;
    const char* says;  // nullptr: some complaint
  };
  // An empty answer means the value is accepted. An unknown name and a known one that the page
  // does not offer get different complaints.
  const Check checks[] = {
      {"seed", "5", ""},
      {"seed", "banana", nullptr},
      {"no-such-setting", "1", "there is no such setting"},
      {"password", "sesame", "it is not a setting of the page"},
  };
  for (const Check& c : checks) {
    const std::string said = CheckPageSetting(c.name, c.value);
    // The null case goes first, since comparing a std::string with a null pointer is undefined.
    if (c.says == nullptr) {
      EXPECT_FALSE(said.empty()) << c.name << " " << c.value;
    } else {
      EXPECT_EQ(said, c.says) << c.name << " " << c.value;
    }
  }
}

}  // namespace
}  // namespace platform::settings
