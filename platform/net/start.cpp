// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/start.h"

#include "platform/net/host.h"

namespace platform::net {

GuestStart StartLink(const NetOptions& options, std::uint32_t seed, const LinkSees& sees) {
  GuestStart start;
  switch (options.role) {
    case NetRole::kNone:
      break;
    case NetRole::kHost:
      start.link = StartHost({options.port, options.password, seed, sees.headless, sees.asking},
                             start.error);
      // The port is taken, or the machine has no network at all: as with a
      // bad command line, nothing has run.
      if (!start.link) start.status = kStatusBadStart;
      break;
    case NetRole::kJoin:
    case NetRole::kWatch:
      start = JoinHost(
          {options.address, options.port,
           options.role == NetRole::kJoin ? Role::kPlays : Role::kWatches, options.password},
          sees);
      break;
  }
  return start;
}

}  // namespace platform::net
