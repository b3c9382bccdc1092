// SPDX-License-Identifier: GPL-2.0-or-later
//
// Following a host's match: its key stream is played here as a replay, live.
// A key read at game clock T waits until the host has said what comes by T;
// a delay waits in real time, a little behind the host so that the worms
// move evenly, and never past what the host has settled. A guest that plays
// sends the keys typed here to the host, where they join the match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/keys/key_source.h"
#include "platform/net/link.h"
#include "platform/net/match_facts.h"
#include "platform/net/message.h"
#include "platform/net/source_guard.h"
#include "platform/screen/framebuffer.h"
#include "platform/text/halt.h"

namespace platform::net {

struct GuestSettings {
  std::string address;  // a name or an IPv4 address
  std::uint16_t port = 0;
  Role role = Role::kPlays;
  std::string password;
};

// What the session that a link serves lets it see: the game clock and the
// screen, both the session's own for as long as the link lives.
struct LinkSees {
  bool headless = false;
  const std::int64_t& clock;
  Framebuffer& screen;
  // What the key the game takes next answers (a host guards its players'
  // keys with it); none: nothing is known of the setup.
  KeyRoleSource asking;
  // How the setup stands, for those looking for a match; none: unknown.
  SetupFactsSource setup = {};
};

struct GuestStart {
  std::unique_ptr<Link> link;  // null on failure
  int status = kStatusOk;      // on failure: kStatusHostGone (none answered) or kStatusRefused
  std::string error;
  // A guest's: the host's stream, for the session to play as its keys, and
  // the host's seed for its generator.
  std::unique_ptr<KeySource> source;
  std::uint32_t seed = 0;
};

// Connects to the host and is welcomed; the session then plays the host's
// stream with the host's seed, both given back.
GuestStart JoinHost(const GuestSettings& settings, const LinkSees& sees);

}  // namespace platform::net
