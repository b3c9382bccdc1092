#include "platform/session/options.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

Options Parse(const std::vector<std::string>& args) {
  auto parsed = ParseOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << *error;
    return {};
  }
  return std::get<Options>(parsed);
}

TEST(Options, NoneGiveTheWindowedGame) {
  const Options options = Parse({});
  EXPECT_EQ(options.scale, 0);
  EXPECT_FALSE(options.headless);
  EXPECT_FALSE(options.fullscreen);
  EXPECT_TRUE(options.replay.empty());
}

TEST(Options, AllOptionsInBothSpellings) {
  const Options options = Parse({"--scale", "3", "--fullscreen", "--record=a.keys", "--replay",
                                 "b.keys", "--headless", "--screenshot", "c.png"});
  EXPECT_EQ(options.scale, 3);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.record, "a.keys");
  EXPECT_EQ(options.replay, "b.keys");
  EXPECT_EQ(options.screenshot, "c.png");
}

TEST(Options, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--headless", "--version"}).version);
}

TEST(Options, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"file.keys"}, "unknown option 'file.keys'"},
      {{"--scale"}, "option '--scale' needs a whole number from 1 to 16"},
      {{"--scale", "0"}, "option '--scale' needs a whole number from 1 to 16"},
      {{"--scale", "17"}, "option '--scale' needs a whole number from 1 to 16"},
      {{"--scale", "2x"}, "option '--scale' needs a whole number from 1 to 16"},
      {{"--replay"}, "option '--replay' needs a file name"},
      {{"--record="}, "option '--record' needs a file name"},
      {{"--replay", "a", "--replay", "b"}, "option '--replay' given twice"},
      {{"--scale", "2", "--scale=2"}, "option '--scale' given twice"},
      {{"--record=a", "--record", "a"}, "option '--record' given twice"},
      {{"--screenshot", "a", "--screenshot", "b"}, "option '--screenshot' given twice"},
      {{"--fullscreen", "--fullscreen"}, "option '--fullscreen' given twice"},
      {{"--headless"}, "option '--headless' needs --replay FILE"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

}  // namespace
}  // namespace platform
