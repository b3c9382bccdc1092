// SPDX-License-Identifier: GPL-2.0-or-later
//
// Numbers as the command line and the settings file spell them.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform::text {

// A whole number of the type `T` in `text`, nothing else: digits only, no
// sign, within the type's range.
template <typename T>
std::optional<T> Whole(std::string_view text) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace platform::text
