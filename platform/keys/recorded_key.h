// SPDX-License-Identifier: GPL-2.0-or-later
//
// One key of a match's stream: its code, and the game clock when a key read
// first found it waiting.
#pragma once

#include <cstdint>

namespace platform {

struct RecordedKey {
  std::int64_t stamp;
  std::uint8_t code;
  bool operator==(const RecordedKey&) const = default;
};

}  // namespace platform
