// SPDX-License-Identifier: GPL-2.0-or-later
//
// Where the program keeps its files, as the XDG base directories say: the
// settings under $XDG_CONFIG_HOME (~/.config), what it remembers between
// launches under $XDG_STATE_HOME (~/.local/state).
#pragma once

#include <optional>
#include <string>

namespace platform::settings {

// $XDG_CONFIG_HOME/worm/worm.conf; nothing when neither that variable nor
// HOME gives a place.
std::optional<std::string> DefaultSettingsPath();
// $XDG_STATE_HOME/worm; nothing as above.
std::optional<std::string> StateDirectory();

}  // namespace platform::settings
