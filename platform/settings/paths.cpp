// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/settings/paths.h"

#include <cstdlib>

namespace platform::settings {
namespace {

// `variable` when it holds an absolute path (a relative one is to be
// ignored), else `fallback` under HOME.
std::optional<std::string> BaseDirectory(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::string(home) + "/" + fallback;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DefaultSettingsPath() {
  const auto base = BaseDirectory("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base + "/worm/worm.conf";
}

std::optional<std::string> StateDirectory() {
  const auto base = BaseDirectory("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base + "/worm";
}

}  // namespace platform::settings
