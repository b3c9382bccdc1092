// SPDX-License-Identifier: GPL-2.0-or-later
//
// The network side of a session, as the command line asks for it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/guest.h"
#include "platform/net/net_options.h"

namespace platform::net {

// Hosts (dealing `seed` to its guests), or joins or watches a host, for the
// session that `sees` shows; nothing for NetRole::kNone. On failure no link,
// and the status to end with and why.
GuestStart StartLink(const NetOptions& options, std::uint32_t seed, const LinkSees& sees);

// --find: the matches listed, then, with --quick or a person's choice,
// `options` made a join or a watch of one of them; the status to end with
// when the program ends here instead.
std::optional<int> FindMatch(NetOptions& options);

// --lobby-server, until it is stopped; the status to end with.
int RunLobbyServer(const NetOptions& options);

// This build's hosting, as StartLink's for NetRole::kHost.
GuestStart StartHosting(const NetOptions& options, std::uint32_t seed, const LinkSees& sees);

}  // namespace platform::net
