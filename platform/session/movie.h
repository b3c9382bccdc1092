// SPDX-License-Identifier: GPL-2.0-or-later
//
// The movie of a replay (--movie): the screen at each of the game's waits,
// by the game clock, written as an animated GIF while the recording plays
// and ended when it runs out (or the program ends first). Like the
// screenshot, a regular file is written beside its name and takes its place
// only once complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/screen/gif.h"
#include "platform/session/options.h"

namespace platform {

struct Session;

class MovieFile {
 public:
  MovieFile(std::string path, MovieCut cut);
  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  // Opens the file for writing now (beside its name for a regular file):
  // "PATH: cannot write: why" when it cannot be.
  [[nodiscard]] std::optional<std::string> Start();
  // The screen as it stands from game-clock `from` to `until` (a wait of
  // the game), if that is within the cut; the wait the cut ends in ends the
  // movie. Throws Halt (a lost output) when the file cannot be written.
  void Show(const Framebuffer& screen, std::int64_t from, std::int64_t until);
  // The movie ends with `screen` at `ms` (the cut's end, if that came
  // first) and takes its file's place. "PATH: cannot write: why" on failure.
  [[nodiscard]] std::optional<std::string> Finish(const Framebuffer& screen, std::int64_t ms);
  [[nodiscard]] bool finished() const { return finished_; }

 private:
  void Drop();
  std::string path_;
  MovieCut cut_;
  std::string temporary_;  // empty when writing straight into path_
  std::FILE* file_ = nullptr;
  std::unique_ptr<GifMovie> movie_;
  std::optional<std::int64_t> last_ms_;  // the last time shown within the cut
  bool finished_ = false;
};

// The session's backend, filming the screen for `session.movie` at every
// wait while the replay lasts.
std::unique_ptr<Backend> FilmedBackend(std::unique_ptr<Backend> inner, Session& session);

}  // namespace platform
