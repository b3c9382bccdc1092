// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest reaching a host through its lobby (relay.h): "NAME@LOBBY" asks
// the lobby for the host listed as NAME, and the guest then connects to the
// pipe the lobby gives it as it would to the host itself.
#pragma once

#include <enet/enet.h>

#include <optional>
#include <string>

namespace platform::net {

// "NAME@LOBBY" split at its last '@'; none when it is not one.
struct Relayed {
  std::string name;
  std::string lobby;
};
std::optional<Relayed> ReadRelayed(const std::string& address);

// Asks the lobby at `lobby`:`port` for a pipe to the host `name`, from
// `enet`'s own socket (so that the pipe knows it), before any connection
// is made on it. The pipe's address, or none with `error` set.
std::optional<ENetAddress> AskForPipe(ENetHost* enet, const Relayed& relayed, std::uint16_t port,
                                      std::string& error);

}  // namespace platform::net
