// SPDX-License-Identifier: GPL-2.0-or-later
//
// Where a session looks for the stroked font: an installed program started
// from any folder finds the same font, and never a stray file of the folder
// it was started in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/session/session_state.h"

namespace {

TEST(DefaultFontDirsTest, OnlyAbsoluteFoldersAndOneOfThemHoldsTheFont) {
  const std::vector<std::string> dirs = platform::DefaultFontDirs();
  bool found = false;
  for (const std::string& dir : dirs) {
    EXPECT_TRUE(std::filesystem::path(dir).is_absolute()) << "'" << dir << "'";
    found = found || std::filesystem::is_regular_file(dir + "/futural.jhf");
  }
  // Debian's hershey-fonts-data, which the package depends on, puts it there.
  EXPECT_TRUE(found);
}

}  // namespace
