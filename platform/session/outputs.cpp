// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <variant>

#include "platform/screen/png.h"
#include "platform/session/whole_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Where a name leads once the symbolic links at its end are followed, as
// opening it to write follows them: a link to a file not there yet is that
// file, made by the first write.
fs::path Followed(fs::path path) {
  // As many links as the system follows before it gives up (ELOOP).
  for (int links = 0; links < 40; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Which file a name means: the file itself when it exists, else the name
// it leads to with every directory on its way resolved.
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
  const fs::path resolved = fs::weakly_canonical(fs::absolute(Followed(path), error), error);
  return {false, error ? path : resolved.string()};
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  return !a.device && !b.device && a.id == b.id;
}

std::string CannotWrite(const std::string& path, int error) {
  return path + ": cannot write: " + std::strerror(error);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSpecial(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::string> OutputsClash(const Options& options, const KeptSetupUse& setup,
                                        const std::string& settings_read) {
  struct Named {
    std::string path;
    FileIdentity identity;
  };
  // A file the run names, or nothing when `used` is false or it names none.
  const auto named = [](const std::string& path, bool used = true) -> std::optional<Named> {
    if (!used || path.empty()) return std::nullopt;
    return Named{path, Identify(path)};
  };
  const auto record = named(options.record);
  const auto screenshot = named(options.screenshot);
  const auto replay = named(options.replay);
  const auto movie = named(options.movie);
  const auto played = named(setup.path, setup.played);
  const auto replaced = named(setup.path, setup.kept);
  const auto setup_file = named(setup.path, setup.played || setup.kept);
  const auto settings = named(settings_read);
  // Each output against each file it must not be; the first that is says.
  struct Apart {
    const std::optional<Named>& output;
    const std::optional<Named>& other;
    const char* why;
  };
  const Apart rules[] = {
      {record, replay, "--record would overwrite the recording given to --replay"},
      {screenshot, replay, "--screenshot would overwrite the recording given to --replay"},
      {record, settings, "--record would overwrite the settings file"},
      {screenshot, settings, "--screenshot would overwrite the settings file"},
      {record, played, "--record would overwrite the setup kept for --again"},
      {record, replaced, "--record would be overwritten by the setup kept for --again"},
      {screenshot, setup_file, "--screenshot would overwrite the setup kept for --again"},
      {screenshot, record, "--record and --screenshot name the same file"},
      {movie, replay, "--movie would overwrite the recording given to --replay"},
      {movie, settings, "--movie would overwrite the settings file"},
      {movie, setup_file, "--movie would overwrite the setup kept for --again"},
      {movie, record, "--record and --movie name the same file"},
      {movie, screenshot, "--screenshot and --movie name the same file"},
  };
  for (const Apart& rule : rules) {
    if (rule.output && rule.other && Same(rule.output->identity, rule.other->identity)) {
      return rule.output->path + ": " + rule.why;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ScreenshotFile::Probe() const {
  // A folder passes the test of writing beside it, and would only fail at
  // the end of the run.
  if (IsDirectory(path_)) return CannotWrite(path_, EISDIR);
  if (IsSpecial(path_)) {
    if (::access(path_.c_str(), W_OK) != 0) return CannotWrite(path_, errno);
    return std::nullopt;
  }
  if (const auto why = ProbeBeside(path_)) return path_ + ": cannot write: " + *why;
  return std::nullopt;
}

std::optional<std::string> ScreenshotFile::Write(const Framebuffer& screen) const {
  std::string why;
  if (IsSpecial(path_)) {
    if (!WritePng(path_, screen, why)) return path_ + ": cannot write: " + why;
    return std::nullopt;
  }
  const auto failed = ReplaceWhole(
      path_, [&](std::FILE* file, std::string& error) { return WritePng(file, screen, error); });
  if (failed) return path_ + ": cannot write: " + *failed;
  return std::nullopt;
}

}  // namespace platform
