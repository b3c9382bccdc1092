// SPDX-License-Identifier: GPL-2.0-or-later
//
// Keys that reach the game from elsewhere than the keyboard, in the order
// they were taken: a recording being replayed, or a host's match followed
// live over the network. The keyboard's getch and kbhit read them exactly as
// they read a recording: a key is there for a read at game clock T when its
// stamp is T or earlier.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/keys/recorded_key.h"

namespace platform {

class KeySource {
 public:
  static constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

  KeySource() = default;
  KeySource(const KeySource&) = delete;
  KeySource& operator=(const KeySource&) = delete;
  virtual ~KeySource() = default;

  // Returns once the source can answer a read at game clock `clock`: the
  // next key is known, or no key stamped at `clock` or earlier can still
  // come, or the source has ended. A source that is all there returns at
  // once; a live one waits for the other machine.
  virtual void Await(std::int64_t /*clock*/) {}
  // No next key is known for now.
  [[nodiscard]] virtual bool Done() const = 0;
  [[nodiscard]] virtual const RecordedKey& Next() const = 0;
  virtual RecordedKey Take() = 0;
  // No key stamped earlier than this is still to come.
  [[nodiscard]] virtual std::int64_t Settled() const = 0;
  // No key at all is still to come: once Done, the source has run out for
  // every read at or past Settled().
  [[nodiscard]] virtual bool Ended() const = 0;
  // Whether a key taken is recorded with the stamp it came with. A recording
  // being replayed is stamped anew, at the read that found each key; a
  // host's stream keeps the host's stamps, so that every machine writes the
  // host's recording.
  [[nodiscard]] virtual bool KeepsStamps() const { return false; }
  // Called when the source has run out at a read. A recording then leaves
  // the keys to the keyboard; a live match ends the program here (throws
  // Halt).
  virtual void RanOut() {}
};

}  // namespace platform
