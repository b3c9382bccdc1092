// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/setup_keeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

namespace platform {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string KeptSetupPath(const std::string& state_directory) {
  return state_directory + "/last-setup.keys";
}

void SetupKeeper::KeyTaken(const RecordedKey& key) {
  if (done_) return;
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
  // Written aside and renamed into place: a program killed halfway leaves
  // the answers kept before, never half of new ones.
  const std::string partial = path_ + ".partial";
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  int error = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partial.c_str(), "w"));
  if (!file) error = errno;
  for (const RecordedKey& key : keys_) {
    if (error != 0) break;
    const std::string line = FormatRecordedKey(key);
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) error = errno;
  }
  if (file && std::fclose(file.release()) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(partial.c_str(), path_.c_str()) != 0) error = errno;
  if (error == 0) return;
  std::remove(partial.c_str());
  std::cerr << "worm: " << path_ << ": cannot keep the setup for --again: " << std::strerror(error)
            << '\n';
}

}  // namespace platform
