// SPDX-License-Identifier: GPL-2.0-or-later
//
// A dedicated host's recordings: a server plays match after match (a
// service restarts it after each), and every one is kept. Each match
// records into a file of its own named by when it started
// ("last-match-20261231-175500.keys" beside "last-match.keys", in UTC), and
// once its first key is written the name the host was given becomes a link
// to it: the newest match is always there under the one name, and only the
// newest few are kept (the `kept-matches` setting).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

class KeptMatches {
 public:
  // Where a match started at `start` records when the host was told to
  // record into `link`, keeping `keep` matches; none when `link` is no file
  // of its own (a terminal, a pipe): then it records into `link` as it is.
  static std::optional<KeptMatches> For(const std::string& link, std::size_t keep,
                                        std::chrono::system_clock::time_point start);

  // The file this match records into.
  [[nodiscard]] const std::string& path() const { return path_; }

  // The match's file holds its first key: `link` names it from now on (a
  // file that was there under that name is kept as a match of its own,
  // named by when it was last written), and the oldest matches past the
  // ones kept go. What went wrong, for a person; the match goes on.
  [[nodiscard]] std::optional<std::string> Begun() const;

 private:
  KeptMatches(std::string link, std::string path, std::size_t keep)
      : link_(std::move(link)), path_(std::move(path)), keep_(keep) {}

  std::string link_;
  std::string path_;
  std::size_t keep_;
};

}  // namespace platform
