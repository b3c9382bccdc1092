// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/setup_keeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/session/whole_file.h"
#include "platform/text/say.h"

namespace platform {

// Gathers keys in memory until the first graphics text that follows at least one key, then writes
// them out once. KeyTaken feeds keys_ and GraphicsText decides when Write runs; done_ then closes
// the object for good, as it does when the key limit is passed.
std::string KeptSetupPath(const std::string& state_directory) {
  return state_directory + "/last-setup.keys";
}

void SetupKeeper::KeyTaken(const RecordedKey& key) {
  if (done_) return;
  // With 4096 keys held, one more drops them all: no cut-off recording is written, and an earlier
  // one stays.
  if (keys_.size() >= kMaxKeys) {
    done_ = true;
    keys_.clear();
    return;
  }
  keys_.push_back(key);
}

void SetupKeeper::GraphicsText() {
  if (done_ || keys_.empty()) return;
  done_ = true;
  Write();
  keys_.clear();
}

void SetupKeeper::Write() {
  // Replaced whole: a program killed halfway leaves the answers kept before,
  // never half of new ones.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  const auto failed = ReplaceWhole(path_, [&](std::FILE* file, std::string& why) {
    for (const RecordedKey& key : keys_) {
      const std::string line = FormatRecordedKey(key);
      if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
        why = std::strerror(errno);
        return false;
      }
    }
    return true;
  });
  if (failed) {
    text::Say(path_, ": cannot keep the setup for --again: ", *failed);
  }
}

}  // namespace platform
