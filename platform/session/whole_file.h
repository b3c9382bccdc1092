// SPDX-License-Identifier: GPL-2.0-or-later
//
// A file replaced whole or not at all: written into a new file of its own
// beside it and renamed into place once complete, so that a program that
// fails or is killed halfway leaves the file that was there as it was. The
// new file's name is made afresh each time, so it is never a file of
// someone else's that happens to bear a fixed name.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Fills the open file; on failure, false and why in `why`.
using FillFile = std::function<bool(std::FILE* file, std::string& why)>;

// Replaces `path` with what `fill` writes, made as any other new file (its
// mode from the umask). Why it failed, or nothing once it is in place.
std::optional<std::string> ReplaceWhole(const std::string& path, const FillFile& fill);

// Whether a file can be made beside `path` now: why not, or nothing.
std::optional<std::string> ProbeBeside(const std::string& path);

}  // namespace platform
