// SPDX-License-Identifier: GPL-2.0-or-later
//
// The files a run names on its command line, looked at before anything is
// drawn: no output may be the recording being replayed, the setup kept for
// --again, the settings file read, nor the other output, and the screenshot
// replaces its file only once it is written whole.
#pragma once

#include <optional>
#include <string>

#include "platform/screen/framebuffer.h"
#include "platform/session/options.h"

namespace platform {

// How a run uses the file that keeps the setup for --again: it plays the
// answers kept there (--again), keeps a new setup over them at the end of its
// setup (a match started at the keyboard), or both.
struct KeptSetupUse {
  std::string path;  // empty: there is no place to keep a setup
  bool played = false;
  bool kept = false;
};

// What is wrong with the files of `options` taken together (an output that
// is the replayed file, the kept setup the run plays or keeps, the settings
// file the run read, `settings_read` (empty: none), or the other output), for
// a person; nothing when they are apart. Character devices (a terminal,
// /dev/null) are streams, not files that could be clobbered, and may be named
// twice.
std::optional<std::string> OutputsClash(const Options& options, const KeptSetupUse& setup = {},
                                        const std::string& settings_read = {});

// The screenshot of a run. A regular file (or a new one) is written to a
// temporary file beside it and renamed into place once complete, so that a
// run that fails leaves an existing file as it was; anything else (a pipe,
// /dev/stdout) is written straight into.
class ScreenshotFile {
 public:
  explicit ScreenshotFile(std::string path) : path_(std::move(path)) {}
  // Whether the file can be written, tried now: "PATH: cannot write: why".
  [[nodiscard]] std::optional<std::string> Probe() const;
  // Writes `screen`; "PATH: cannot write: why" on failure.
  [[nodiscard]] std::optional<std::string> Write(const Framebuffer& screen) const;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform
