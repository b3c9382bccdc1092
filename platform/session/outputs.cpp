// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <variant>

#include "platform/screen/png.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Which file a name means: the file itself when it exists, else the name
// with every directory on its way resolved.
struct FileIdentity {
  bool device = false;  // a character device: a stream, never clobbered
  std::variant<std::pair<dev_t, ino_t>, std::string> id;
};

FileIdentity Identify(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return {S_ISCHR(info.st_mode), std::pair{info.st_dev, info.st_ino}};
  }
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  return {false, error ? path : resolved.string()};
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  return !a.device && !b.device && a.id == b.id;
}

std::string CannotWrite(const std::string& path, int error) {
  return path + ": cannot write: " + std::strerror(error);
}

// A file of its own beside `path`, made now: its name and descriptor.
std::optional<std::pair<std::string, int>> MakeBeside(const std::string& path, int& error) {
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return std::pair{name, fd};
}

bool IsSpecial(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> OutputsClash(const Options& options) {
  const FileIdentity replay = Identify(options.replay);
  const FileIdentity record = Identify(options.record);
  const FileIdentity screenshot = Identify(options.screenshot);
  const bool has_replay = !options.replay.empty();
  const bool has_record = !options.record.empty();
  const bool has_screenshot = !options.screenshot.empty();
  if (has_replay && has_record && Same(replay, record)) {
    return options.record + ": --record would overwrite the recording given to --replay";
  }
  if (has_replay && has_screenshot && Same(replay, screenshot)) {
    return options.screenshot + ": --screenshot would overwrite the recording given to --replay";
  }
  if (has_record && has_screenshot && Same(record, screenshot)) {
    return options.screenshot + ": --record and --screenshot name the same file";
  }
  return std::nullopt;
}

std::optional<std::string> ScreenshotFile::Probe() const {
  if (IsSpecial(path_)) {
    if (::access(path_.c_str(), W_OK) != 0) return CannotWrite(path_, errno);
    return std::nullopt;
  }
  int error = 0;
  const auto made = MakeBeside(path_, error);
  if (!made) return CannotWrite(path_, error);
  ::close(made->second);
  ::unlink(made->first.c_str());
  return std::nullopt;
}

std::optional<std::string> ScreenshotFile::Write(const Framebuffer& screen) const {
  std::string why;
  if (IsSpecial(path_)) {
    if (!WritePng(path_, screen, why)) return path_ + ": cannot write: " + why;
    return std::nullopt;
  }
  int error = 0;
  const auto made = MakeBeside(path_, error);
  if (!made) return CannotWrite(path_, error);
  const auto& [temporary, fd] = *made;
  // mkostemp makes a file only its owner may read; a screenshot is made as
  // any other new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* file = ::fdopen(fd, "wb");
  bool ok = file != nullptr;
  if (!ok) {
    why = std::strerror(errno);
    ::close(fd);
  }
  ok = ok && WritePng(file, screen, why);
  if (file != nullptr && std::fclose(file) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return path_ + ": cannot write: " + why;
  }
  return std::nullopt;
}

}  // namespace platform
