// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file of its own beside `path`, made now: its name and descriptor.
std::optional<std::pair<std::string, int>> MakeBeside(const std::string& path, int& error) {
  const fs::path target(path);
  // The new file shares the target's directory because rename works only within one file system; a
  // bare file name has no parent, hence ".".
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Hidden, and no longer than the longest name the target itself may have.
  constexpr std::string_view kSuffix = ".XXXXXX";
  std::string base = target.filename().string();
  // With a NAME_MAX of 255 the base is cut to 247 bytes: the dot in front and the 7 bytes of
  // suffix bring it back to 255.
  base.resize(std::min(base.size(), static_cast<std::size_t>(NAME_MAX) - 1 - kSuffix.size()));
  std::string name = (dir / ("." + base + std::string(kSuffix))).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return std::pair{name, fd};
}

}  // namespace

std::optional<std::string> ProbeBeside(const std::string& path) {
  int error = 0;
  const auto made = MakeBeside(path, error);
  if (!made) return std::strerror(error);
  ::close(made->second);
  ::unlink(made->first.c_str());
  return std::nullopt;
}

std::optional<std::string> ReplaceWhole(const std::string& path, const FillFile& fill) {
  int error = 0;
  const auto made = MakeBeside(path, error);
  if (!made) return std::strerror(error);
  const auto& [temporary, fd] = *made;
  // mkostemp makes a file only its owner may read.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::string why;
  // Once this succeeds the stream owns the descriptor and fclose closes it; only on failure is fd
  // closed by hand.
  std::FILE* file = ::fdopen(fd, "wb");
  bool ok = file != nullptr;
  if (!ok) {
    why = std::strerror(errno);
    ::close(fd);
  }
  ok = ok && fill(file, why);
  // Buffered bytes may reach the disk only here, so a full disk can first show now. The close runs
  // after a failed fill too, but then the reason fill gave is kept.
  if (file != nullptr && std::fclose(file) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok) return std::nullopt;
  ::unlink(temporary.c_str());
  return why;
}

}  // namespace platform
