// SPDX-License-Identifier: GPL-2.0-or-later
//
// A session's tie to other machines (platform/net): as the host, the guests
// that follow its match; as a guest, the host whose match it follows. The
// session tells it what the game does; the game never knows it is there.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/backend.h"
#include "platform/keys/key_queue.h"
#include "platform/keys/recorded_key.h"

namespace platform {

class Link {
 public:
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  virtual ~Link() = default;

  // The backend that initgraph made, wrapped so that its waits keep the
  // connections going as well.
  virtual std::unique_ptr<Backend> Wrap(std::unique_ptr<Backend> backend) = 0;
  // A key the game took, with its stamp, just as a recording writes it, and
  // who put it in the queue.
  virtual void Taken(const RecordedKey& key, KeyFrom from) = 0;
  // No key stamped earlier than `clock` is still to be taken: the game clock
  // has moved on, and no key found waiting before is left unread.
  virtual void Settled(std::int64_t clock) = 0;
  // The program ends with `status`; says goodbye to the other side.
  virtual void End(int status) = 0;
};

}  // namespace platform
