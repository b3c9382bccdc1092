// SPDX-License-Identifier: GPL-2.0-or-later
//
// The example recordings give exactly the screens that come with them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "match/game.h"
#include "platform/screen/png.h"
#include "platform/session/session.h"

namespace worm_test {
namespace {

using namespace platform;

// A file that cannot be opened gives an empty string, not an error. The test's first assertion
// turns that into a failure naming the path.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Example {
  const char* name;
  // With nullopt the test compares no fixed clock value, only that two runs agree.
  std::optional<std::int64_t> clock;  // the game clock at the stop, where given
};

class ExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleTest, GivesItsScreenPixelForPixel) {
  const std::string base = std::string(WORM_EXAMPLES_DIR) + "/" + GetParam().name;
  const std::string keys = ReadText(base + ".keys");
  ASSERT_FALSE(keys.empty()) << base << ".keys";
  const std::optional<RgbImage> png = ReadPngRgb(base + ".png");
  ASSERT_TRUE(png.has_value()) << base << ".png";
  // The size must hold before the loop below, which indexes png->rgb as 640 by 480 pixels of three
  // bytes, row by row.
  ASSERT_EQ(png->width, 640);
  ASSERT_EQ(png->height, 480);

  const HeadlessResult run = RunHeadless(keys, WormMain);
  EXPECT_EQ(run.status, 0);
  const std::vector<std::uint8_t> rgb = ToRgb(run.screen);
  int differ = 0;
  std::string first;
  for (int i = 0; i < 640 * 480; ++i) {
    const bool same = rgb[3 * i] == png->rgb[3 * i] && rgb[3 * i + 1] == png->rgb[3 * i + 1] &&
                      rgb[3 * i + 2] == png->rgb[3 * i + 2];
    // The count goes up only for a differing pixel, and the old value 0 picks out the first. For i
    // = 1290 the message reads (10,2), since 1290 = 2 * 640 + 10.
    if (!same && differ++ == 0) {
      first = "(" + std::to_string(i % 640) + "," + std::to_string(i / 640) + ")";
    }
  }
  EXPECT_EQ(differ, 0) << "pixels differ, the first at " << first;
  if (GetParam().clock) {
    EXPECT_EQ(run.clock, *GetParam().clock);
  }

  // The same recording always gives the same screen.
  const HeadlessResult again = RunHeadless(keys, WormMain);
  EXPECT_TRUE(ToRgb(again.screen) == rgb);
  EXPECT_EQ(again.clock, run.clock);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ExampleTest,
                         ::testing::Values(Example{"solo_one_round", std::nullopt},
                                           Example{"headon_duel", 18050},
                                           Example{"bullets_cross", 16730}),
                         [](const ::testing::TestParamInfo<Example>& example) {
                           // The name serves twice, as the stem of the .keys and .png files and as
                           // the test's suffix, so it must be unique and hold only letters, digits
                           // and underscores.
                           return std::string(example.param.name);
                         });

}  // namespace
}  // namespace worm_test
