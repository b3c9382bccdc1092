// SPDX-License-Identifier: GPL-2.0-or-later
//
// Every test program runs with its own empty XDG_CONFIG_HOME and
// XDG_STATE_HOME, made before any test and removed after the last: no test
// reads the settings file of the person running them, nor keeps a setup
// where their `worm --again` would find it. The programs the tests start
// inherit both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/settings/paths.h"

namespace {

namespace fs = std::filesystem;

class ScratchHome : public ::testing::Environment {
 public:
  ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "worm_tests_home.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  ~ScratchHome() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

ScratchHome* const g_home =
    static_cast<ScratchHome*>(::testing::AddGlobalTestEnvironment(new ScratchHome));

TEST(TestEnvironment, SettingsAndStateLieInAScratchDirectory) {
  const std::string root = g_home->root().string();
  EXPECT_EQ(platform::settings::DefaultSettingsPath(), root + "/config/worm/worm.conf");
  EXPECT_EQ(platform::settings::StateDirectory(), root + "/state/worm");
}

}  // namespace
