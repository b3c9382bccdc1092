// SPDX-License-Identifier: GPL-2.0-or-later
//
// Following a host's match: its key stream is played here as a replay, live.
// A key read at game clock T waits until the host has said what comes by T;
// a delay waits in real time, a little behind the host so that the worms
// move evenly, and never past what the host has covered. A guest that plays
// sends the keys typed here to the host, where they join the match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/message.h"
#include "platform/session/halt.h"
#include "platform/session/link.h"

namespace platform {
struct Session;
}

namespace platform::net {

struct GuestSettings {
  std::string address;  // a name or an IPv4 address
  std::uint16_t port = 0;
  Role role = Role::kPlays;
  std::string password;
};

struct GuestStart {
  std::unique_ptr<Link> link;  // null on failure
  int status = kStatusOk;      // on failure: kStatusHostGone (none answered) or kStatusRefused
  std::string error;
};

// Connects to the host and is welcomed; then `session` plays the host's
// stream (its key source and its generator's seed are set here).
GuestStart JoinHost(const GuestSettings& settings, Session& session);

}  // namespace platform::net
