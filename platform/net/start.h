// SPDX-License-Identifier: GPL-2.0-or-later
//
// The network side of a session, as the command line asks for it.
#pragma once

#include "platform/net/guest.h"
#include "platform/session/options.h"

namespace platform::net {

// Hosts, or joins or watches a host, for `session`; nothing for NetRole::
// kNone. On failure no link, and the status to end with and why.
GuestStart StartLink(const NetOptions& options, Session& session);

}  // namespace platform::net
