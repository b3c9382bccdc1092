// SPDX-License-Identifier: GPL-2.0-or-later
//
// Hooks for tests and measurements; the game never calls these.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::testing {

// Font directories for sessions started from now on (nothing: the defaults).
void SetFontDirs(std::optional<std::vector<std::string>> dirs);

// A wrapper put round every backend that sessions started from now on make,
// for measuring the real window (nothing: none).
using BackendWrapper = std::function<std::unique_ptr<Backend>(std::unique_ptr<Backend>)>;
void SetBackendWrapper(BackendWrapper wrapper);

}  // namespace platform::testing
