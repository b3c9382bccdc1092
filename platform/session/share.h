// SPDX-License-Identifier: GPL-2.0-or-later
//
// A recording in a link: the page's address, then `#keys=` and the
// recording's text deflated (raw, RFC 1951) in base64url without padding.
// The fragment never reaches a server; the page replays it by itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys/recording.h"

namespace platform {

// The longest link the program prints: Chromium opens none longer than
// 2 MiB, and other browsers less (docs/web.md).
inline constexpr std::size_t kMaxLinkBytes = 2u << 20;
// The most recording text the page takes from a link (web/share.js): a
// link that inflates past it is refused there, so none is made.
inline constexpr std::size_t kMaxLinkText = 16u << 20;

// The recording as the link carries it: its seed line, then one key a line
// (its comments are not the match's and stay out).
std::string LinkText(const RecordedKeys& keys, std::uint32_t seed);

// `text` deflated raw at the best compression, in base64url without
// padding.
std::string LinkPayload(std::string_view text);

// `worm --share FILE`: prints the link to the page at `page_url` that
// replays the recording FILE; the exit status.
int PrintShareLink(const std::string& file, const std::string& page_url);

}  // namespace platform
