// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/setup_keeper.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/session/whole_file.h"
#include "platform/text/say.h"

namespace platform {

// Gathers the keys of a match's setup in memory and writes them out once, behind header lines that
// name the computer players; the same header can be read back later. KeyTaken collects until
// GraphicsText finds keys collected, which triggers the single Write, and `done_` then shuts both
// for the rest of the object's life. ComputersHeader and ReadKeptComputers share the setting names
// and the "# name = value" form, so a change to one needs the other.
std::string KeptSetupPath(const std::string& state_directory) {
  return state_directory + "/last-setup.keys";
}

namespace {

constexpr std::array<std::string_view, 2> kComputerSettings{"computer-players", "computer-level"};
constexpr std::string_view kHeaderStart = "# ";

}  // namespace

std::string ComputersHeader(const settings::Settings& chosen) {
  std::string header;
  for (const std::string_view name : kComputerSettings) {
    const settings::Setting* setting = settings::Find(name);
    header +=
        std::string(kHeaderStart) + std::string(name) + " = " + setting->format(chosen) + "\n";
  }
  return header;
}

bool ReadKeptComputers(const std::string& path, settings::Settings& into,
                       const std::vector<std::string_view>& skip) {
  std::ifstream in(path);
  bool named = false;
  // A line of the header is short; a longer one, or any other, ends it.
  std::array<char, 128> line{};
  for (std::size_t read = 0;
       read < kComputerSettings.size() && in.getline(line.data(), line.size()); ++read) {
    const std::string_view text(line.data());
    if (!text.starts_with(kHeaderStart)) break;
    const std::string_view rest = text.substr(kHeaderStart.size());
    const auto equals = rest.find(" = ");
    if (equals == std::string_view::npos) break;
    const std::string_view name = rest.substr(0, equals);
    if (std::find(kComputerSettings.begin(), kComputerSettings.end(), name) ==
        kComputerSettings.end()) {
      break;
    }
    // Set before `skip` is looked at, so a header naming a computer setting counts even when its
    // value is skipped or refused.
    named = true;
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    // Apply works on a copy, and `into` takes it only when no error comes back, so a refused value
    // leaves nothing half changed.
    settings::Settings scratch = into;
    if (!settings::Apply(*settings::Find(name), rest.substr(equals + 3), scratch)) into = scratch;
  }
  return named;
}

void SetupKeeper::KeyTaken(const RecordedKey& key) {
  if (done_) return;
  // The 4096th key is still kept; one more drops them all, as a part of the answers would replay
  // to the wrong prompt. GraphicsText then writes nothing.
  if (keys_.size() >= kMaxKeys) {
    done_ = true;
    keys_.clear();
    return;
  }
  keys_.push_back(key);
}

void SetupKeeper::GraphicsText() {
  // Graphics text drawn before the first key does not end the setup.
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
    if (std::fwrite(header_.data(), 1, header_.size(), file) != header_.size()) {
      why = std::strerror(errno);
      return false;
    }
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
