// SPDX-License-Identifier: GPL-2.0-or-later
//
// The network side of a session, as the command line asks for it.
#pragma once

#include <cstdint>

#include "platform/net/guest.h"
#include "platform/net/net_options.h"

namespace platform::net {

// Hosts (dealing `seed` to its guests), or joins or watches a host, for the
// session that `sees` shows; nothing for NetRole::kNone. On failure no link,
// and the status to end with and why.
GuestStart StartLink(const NetOptions& options, std::uint32_t seed, const LinkSees& sees);

// This build's hosting, as StartLink's for NetRole::kHost.
GuestStart StartHosting(const NetOptions& options, std::uint32_t seed, const LinkSees& sees);

}  // namespace platform::net
