// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the network's start is asked for: the command line's role and a
// guest's address, and the settings the host and guests play by
// (platform/session/options.h fills them in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings/settings.h"

namespace platform {

// Playing across machines: hosting a match, or following one.
enum class NetRole { kNone, kHost, kJoin, kWatch, kFind, kLobby };

using settings::kDefaultPort;

struct NetOptions {
  NetRole role = NetRole::kNone;
  std::string address;  // the host's, for --join and --watch
  // A guest's, from its ADDRESS[:PORT]; a host's is the `port` setting's,
  // filled in by NetInForce.
  std::uint16_t port = kDefaultPort;
  std::string password;  // the `password` setting's, filled in by NetInForce
  std::string page{};    // a host's page directory (--page); empty: the installed one
  // A host headless with no recording to play, filled in by NetInForce:
  // nobody is at it, and the guests alone answer and play.
  bool dedicated{};
  // --find: the lobby to ask (`address`, `port`), or the local network when
  // `address` is empty; --quick joins the fullest open match at once.
  bool quick{};
  // A host's, from the settings, filled in by NetInForce: its name, whether
  // it answers probes, its lobby.
  std::string host_name{};
  bool findable = true;
  std::string lobby{};
  // The `page-origins` setting's: the pages besides its own that may join.
  std::vector<std::string> page_origins{};
};

}  // namespace platform
