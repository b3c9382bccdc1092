// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/options.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks ParseOptions, whose result holds either an Options or an error message, and the text
// Usage gives for --help. Tests of accepted command lines go through Parse, which records a
// failure and hands back default Options if an error comes out, and often through Given, which
// flattens the settings to strings for comparison. Tests of refused command lines, and those that
// accept either outcome, look at the result of ParseOptions directly. The help tests hold the text
// against OptionTable and settings::Table, so the tables, the parser and the help must change
// together.
Options Parse(const std::vector<std::string>& args) {
  auto parsed = ParseOptions(args);
  // get_if gives null when the result holds Options. ADD_FAILURE is used since it lets a function
  // return a value, which the ASSERT macros do not.
  if (auto* error = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << *error;
    return {};
  }
  return std::get<Options>(parsed);
}

// The settings the command line gives, as name=value.
std::vector<std::string> Given(const Options& options) {
  std::vector<std::string> given;
  // The order of the settings is kept, so comparisons with Given check the order as well as the
  // values.
  for (const auto& a : options.settings)
    given.push_back(std::string(a.setting->name) + "=" + a.value);
  return given;
}

TEST(Options, NoneGiveTheWindowedGame) {
  const Options options = Parse({});
  EXPECT_TRUE(options.settings.empty());
  EXPECT_FALSE(options.headless);
  EXPECT_FALSE(options.again);
  EXPECT_TRUE(options.replay.empty());
}

TEST(Options, AllOptionsInBothSpellings) {
  const Options options =
      Parse({"--scale", "3", "--fullscreen", "--record=a.keys", "--replay", "b.keys", "--headless",
             "--screenshot", "c.png", "--settings", "s.conf", "--show-settings", "--verbose"});
  // Settings come out in command-line order, and a flag given without a value is stored as "on".
  // The other options fill fields of their own and add nothing to this list.
  EXPECT_EQ(Given(options), (std::vector<std::string>{"scale=3", "fullscreen=on"}));
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.record, "a.keys");
  EXPECT_EQ(options.replay, "b.keys");
  EXPECT_EQ(options.screenshot, "c.png");
  EXPECT_EQ(options.settings_file, "s.conf");
  EXPECT_TRUE(options.show_settings);
  EXPECT_TRUE(options.verbose);
}

TEST(Options, EverySettingOfTheFileIsAnOptionToo) {
  const Options options =
      Parse({"--scaling=fit", "--opening", "skip-on-key", "--key-repeat", "off", "--seed", "7"});
  EXPECT_EQ(Given(options), (std::vector<std::string>{"scaling=fit", "opening=skip-on-key",
                                                      "key-repeat=off", "seed=7"}));
  // --skip-opening is stored as the setting opening with the value skip, which is why it clashes
  // with --opening in the error cases below.
  EXPECT_EQ(Given(Parse({"--skip-opening", "--seed=random"})),
            (std::vector<std::string>{"opening=skip", "seed=random"}));
  // --host adds no setting, and 0 is a valid port.
  EXPECT_EQ(Given(Parse({"--host", "--port", "0", "--password=pw"})),
            (std::vector<std::string>{"port=0", "password=pw"}));
  // Addresses are compared, not contents: Find must return the table's own entry. Two entries
  // sharing a name would fail here, as Find can return only one of them.
  for (const auto& setting : settings::Table()) {
    EXPECT_EQ(settings::Find(setting.name), &setting);
  }
}

TEST(Options, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
  // --headless alone is an error, but --version lifts its need for a replay.
  EXPECT_TRUE(Parse({"--headless", "--version"}).version);
  EXPECT_TRUE(Parse({"-V"}).version);
}

TEST(Options, AgainIsAReplayOfTheKeptSetup) {
  EXPECT_TRUE(Parse({"--again"}).again);
  // --again meets the need of --headless for something to play, just as --replay does.
  EXPECT_TRUE(Parse({"--again", "--headless"}).headless);
}

TEST(Options, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The two halves of the message for a bad scale, with the value between them: scale + "17" +
  // takes reads "option '--scale': bad value '17': it takes auto, or a whole number from 1 to 16".
  const std::string scale = "option '--scale': bad value '";
  const std::string takes = "': it takes auto, or a whole number from 1 to 16";
  // The numbers sit just outside their ranges: 0 and 17 for a scale of 1 to 16, 4294967296 for a
  // seed that ends at 4294967295. An option counts as given twice whichever spelling is used and
  // even if the value is the same, and --skip-opening counts as --opening. For options that clash,
  // the message has a fixed order: --settings is named first though --no-settings came first.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"file.keys"}, "unknown option 'file.keys'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--scale"},
       "option '--scale' needs a value: it takes auto, or a whole number from 1 to 16"},
      {{"--scale", "0"}, scale + "0" + takes},
      {{"--scale", "17"}, scale + "17" + takes},
      {{"--scale", "2x"}, scale + "2x" + takes},
      {{"--scale=-1"}, scale + "-1" + takes},
      {{"--seed", "-1"},
       "option '--seed': bad value '-1': it takes a whole number from 0 to 4294967295, or random"},
      {{"--seed", "4294967296"},
       "option '--seed': bad value '4294967296': it takes a whole number from 0 to 4294967295, "
       "or random"},
      {{"--opening", "fast"},
       "option '--opening': bad value 'fast': it takes play, skip-on-key or skip"},
      {{"--key-repeat", "yes"}, "option '--key-repeat': bad value 'yes': it takes on or off"},
      {{"--seed", "1", "--seed", "2"}, "option '--seed' given twice"},
      {{"--skip-opening", "--opening", "play"}, "option '--opening' given twice"},
      {{"--replay"}, "option '--replay' needs a file name"},
      {{"--record="}, "option '--record' needs a file name"},
      {{"--replay", "a", "--replay", "b"}, "option '--replay' given twice"},
      {{"--scale", "2", "--scale=2"}, "option '--scale' given twice"},
      {{"--record=a", "--record", "a"}, "option '--record' given twice"},
      {{"--screenshot", "a", "--screenshot", "b"}, "option '--screenshot' given twice"},
      {{"--fullscreen", "--fullscreen"}, "option '--fullscreen' given twice"},
      {{"--headless"}, "option '--headless' needs --replay FILE or --again"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
      {{"--skip-opening=1"}, "option '--skip-opening' takes no value"},
      {{"--again", "--replay", "a"}, "options '--again' and '--replay' cannot go together"},
      {{"--no-settings", "--settings", "a"},
       "options '--settings' and '--no-settings' cannot go together"},
      {{"--pad-mappings"},
       "option '--pad-mappings' needs a value: it takes none, or a file in "
       "SDL's gamecontrollerdb.txt format"},
      {{"--pad-mappings", "a", "--pad-mappings=b"}, "option '--pad-mappings' given twice"},
      {{"--list-pads=all"}, "option '--list-pads' takes no value"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    // ASSERT rather than EXPECT, because std::get below would throw if the arguments had been
    // accepted.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

// --help as one line, its entries' descriptions unwrapped.
std::string UsageUnwrapped() {
  std::string usage;
  for (const char c : Usage()) {
    // A line break becomes a space unless one is already there, and a space after a space is
    // dropped. So "scale\n      of the window" becomes "scale of the window", and the result never
    // has two spaces in a row.
    if (c == '\n' || (c == ' ' && !usage.empty() && usage.back() == ' ')) {
      if (usage.empty() || usage.back() != ' ') usage += ' ';
    } else {
      usage += c;
    }
  }
  return usage;
}

TEST(Options, HelpListsEveryOptionAndSettingWithItsDescription) {
  const std::string usage = UsageUnwrapped();
  for (const Option& option : OptionTable()) {
    std::string head(option.name);
    if (!option.argument.empty()) head += " " + std::string(option.argument);
    // The spaces at both ends make the match cover whole words, so an option whose name begins
    // another's is not found by accident. The text after the last description must also end in a
    // space or line break.
    EXPECT_NE(usage.find(" " + head + " " + std::string(option.description) + " "),
              std::string::npos)
        << option.name << " in:\n"
        << Usage();
    // What --help shows is what the command line takes.
    std::vector<std::string> args{std::string(option.name)};
    // The word "value" need not suit the option, since only an "unknown option" error counts as a
    // failure below.
    if (!option.argument.empty()) args.emplace_back("value");
    // An option with a short name is tried by that alone, as "-h" for example; the long spelling
    // and its argument are replaced.
    if (option.short_name != 0) args = {std::string{'-', option.short_name}};
    const auto parsed = ParseOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
      EXPECT_FALSE(error->starts_with("unknown option")) << *error;
    }
  }
  for (const settings::Setting& setting : settings::Table()) {
    std::string head = "--" + std::string(setting.name);
    // A flag is listed by its name alone, without an argument.
    if (!setting.flag) head += " " + std::string(setting.argument);
    EXPECT_NE(usage.find(" " + head + " " + std::string(setting.description) + " "),
              std::string::npos)
        << setting.name;
  }
}

// A newcomer's --help: what the program is, the keys of play, examples that
// the command line really takes, and where the rest is.
TEST(Options, HelpStartsAsANewcomerNeedsIt) {
  // The text is taken as printed, since line breaks and indents are part of what is checked here.
  const std::string usage = Usage();
  EXPECT_TRUE(usage.starts_with("Usage: worm [OPTION]...\nA hot-seat arcade game")) << usage;
  for (const char* words : {"q asks to quit", "Pause stops the game", "Alt+Enter", "man worm"}) {
    EXPECT_NE(usage.find(words), std::string::npos) << words;
  }
  const std::vector<std::vector<std::string>> examples{
      {"--computer", "1"}, {"--host"}, {"--join", "ADDRESS"}};
  for (const auto& example : examples) {
    std::string line = "  worm";
    for (const auto& arg : example) line += " " + arg;
    // Each example is indented by two spaces and must be followed by a space, so "worm --host"
    // does not match a longer word.
    EXPECT_NE(usage.find(line + " "), std::string::npos) << line;
    // ADDRESS is passed as it stands: the parser takes it as the value of --join.
    EXPECT_TRUE(std::holds_alternative<Options>(ParseOptions(example))) << line;
  }
  // The examples come before the long list.
  EXPECT_LT(usage.find("worm --computer 1"), usage.find("--again"));
}

TEST(Options, PadOptions) {
  // The mapping file is a setting like any other.
  EXPECT_EQ(Given(Parse({"--pad-mappings", "gamecontrollerdb.txt"})),
            std::vector<std::string>{"pad-mappings=gamecontrollerdb.txt"});
  // The listing needs nothing else, and ends before anything else would start.
  EXPECT_TRUE(Parse({"--list-pads", "--headless"}).list_pads);
  EXPECT_FALSE(Parse({"--pad-mappings=db.txt"}).list_pads);
}

}  // namespace
}  // namespace platform
