// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/kept_matches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".keys";

struct Parts {
  fs::path dir;
  std::string stem;  // "last-match" of "last-match.keys"
};

Parts PartsOf(const std::string& link) {
  const fs::path path(link);
  std::string name = path.filename().string();
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
    name.resize(name.size() - kSuffix.size());
  }
  return {path.has_parent_path() ? path.parent_path() : fs::path("."), name};
}

// "20261231-175500", in UTC.
std::string Stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// A match's file of `parts`: its stamp and its number within that second
// (1 for the first), or none for any other file.
struct Match {
  std::string stamp;
  unsigned number = 1;
  fs::path path;
};
std::optional<Match> MatchOf(const Parts& parts, const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  const std::string head = parts.stem + "-";
  if (!name.starts_with(head) || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string middle = name.substr(head.size(), name.size() - head.size() - kSuffix.size());
  // "YYYYMMDD-HHMMSS", then perhaps "-N".
  if (middle.size() < 15 || middle[8] != '-') return std::nullopt;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(middle[i]))) return std::nullopt;
  }
  Match match{middle.substr(0, 15), 1, entry.path()};
  if (middle.size() > 15) {
    const std::string number = middle.substr(16);
    if (middle[15] != '-' || number.empty() || number.size() > 6 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    match.number = static_cast<unsigned>(std::stoul(number));
  }
  return match;
}

std::string Named(const Parts& parts, const std::string& stamp, unsigned number) {
  std::string name = parts.stem + "-" + stamp;
  if (number > 1) name += "-" + std::to_string(number);
  return (parts.dir / (name + std::string(kSuffix))).string();
}

// A free name for a match of `stamp`.
std::string FreeName(const Parts& parts, const std::string& stamp) {
  for (unsigned number = 1;; ++number) {
    const std::string name = Named(parts, stamp, number);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(name, error)) || number >= 999999) return name;
  }
}

}  // namespace

std::optional<KeptMatches> KeptMatches::For(const std::string& link, std::size_t keep,
                                            std::chrono::system_clock::time_point start) {
  struct stat info {};
  // A terminal, a pipe, a folder: nothing to keep beside.
  if (::stat(link.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return std::nullopt;
  const Parts parts = PartsOf(link);
  if (parts.stem.empty()) return std::nullopt;
  return KeptMatches(link, FreeName(parts, Stamp(start)), std::max<std::size_t>(keep, 1));
}

std::optional<std::string> KeptMatches::Begun() const {
  const Parts parts = PartsOf(link_);
  std::error_code error;
  const fs::file_status was = fs::symlink_status(link_, error);
  // A recording of an older run under the one name (before matches were
  // kept apart) is a match like the others, not something to replace.
  if (fs::is_regular_file(was)) {
    struct stat info {};
    const auto when = ::stat(link_.c_str(), &info) == 0
                          ? std::chrono::system_clock::from_time_t(info.st_mtime)
                          : std::chrono::system_clock::now();
    fs::rename(link_, FreeName(parts, Stamp(when)), error);
    if (error) return link_ + ": cannot keep the older recording: " + error.message();
  }
  // The link goes in whole or not at all: made beside, then renamed over.
  const std::string beside = link_ + ".new-" + std::to_string(::getpid());
  fs::remove(beside, error);
  fs::create_symlink(fs::path(path_).filename(), beside, error);
  if (!error) fs::rename(beside, link_, error);
  if (error) {
    fs::remove(beside);
    return link_ + ": cannot name the newest match: " + error.message();
  }
  // The newest are kept; this match is one of them whatever its name.
  std::vector<Match> matches;
  for (const fs::directory_entry& entry : fs::directory_iterator(parts.dir, error)) {
    if (const auto match = MatchOf(parts, entry); match && match->path != fs::path(path_)) {
      matches.push_back(*match);
    }
  }
  if (error) return std::nullopt;
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
  });
  for (std::size_t i = keep_ - 1; i < matches.size(); ++i) {
    fs::remove(matches[i].path, error);
    if (error) return matches[i].path.string() + ": cannot remove an old match: " + error.message();
  }
  return std::nullopt;
}

}  // namespace platform
