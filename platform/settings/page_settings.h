// SPDX-License-Identifier: GPL-2.0-or-later
//
// The settings the page offers, for its settings form and its address:
// every setting of the program's table but those of a window or of the
// network, as JSON for the page's script, and each value checked as the
// program checks it.
#pragma once

#include <string>
#include <string_view>

namespace platform::settings {

// Whether the page offers the setting `name`.
bool InThePage(std::string_view name);

// The page's settings as JSON: [{name, takes, description, flag, value}],
// the value being the default.
std::string PageSettingsJson();

// What is wrong with `value` for the setting `name`, as the program says it
// ("it takes on or off"); empty when the page can take it.
std::string CheckPageSetting(std::string_view name, std::string_view value);

// `text` as a JSON string, quotes and all: a quote, a backslash and every
// control character escaped, so that no text can end the string early or
// make the whole unreadable. Other bytes pass as they are (UTF-8 stays
// UTF-8).
std::string JsonString(std::string_view text);

}  // namespace platform::settings
