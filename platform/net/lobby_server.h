// SPDX-License-Identifier: GPL-2.0-or-later
//
// A lobby: the directory of matches (directory.h) that hosts keep their
// entries in over UDP, and on TCP with the same port number the page and
// the list for players: "/" lists the matches with links to join or watch
// them, "/matches" is the list as JSON, "/matches.txt" as lines for the
// program (match_facts.h), and "/quick" sends a browser to the open match
// with the most players.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/directory.h"
#include "platform/net/relay.h"

namespace platform::net {

struct LobbySettings {
  std::uint16_t port = 0;  // 0: any free one
  // The page's directory; none: the front page links to each host's own.
  std::optional<std::string> page_dir;
  DirectoryLimits limits;
  RelayLimits relay;
};

// Runs the lobby until SIGTERM or SIGINT; the status to end with. Its
// first line says where it listens.
int RunLobby(const LobbySettings& settings);

// The front page for `matches`: each with Join and Watch, through
// `page` ("/index.html" on the lobby's own page; empty: each host's).
std::string FrontPage(const std::vector<MatchFacts>& matches, bool own_page);

}  // namespace platform::net
