// SPDX-License-Identifier: GPL-2.0-or-later
//
// Typed keys waiting to be read, oldest first, each with who typed it.
// Nothing is dropped but by its owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace platform {

// Who put a key in the queue, told where it arrives: a host, which also
// takes its guests' keys into it, lets each source play only its own worm.
struct KeyFrom {
  enum class Kind : std::uint8_t {
    kHere,      // this machine's keyboard and pads
    kComputer,  // one of this machine's computer players
    kGuest,     // a host's guest, by the number the host gave its connection
    kReplay,    // not from the queue: a recording played, or a host's stream
  };
  Kind kind = Kind::kHere;
  std::uint32_t guest = 0;  // with kGuest, never 0

  static constexpr KeyFrom Here() { return {}; }
  static constexpr KeyFrom Computer() { return {Kind::kComputer, 0}; }
  static constexpr KeyFrom Guest(std::uint32_t number) { return {Kind::kGuest, number}; }
  static constexpr KeyFrom Replay() { return {Kind::kReplay, 0}; }
  bool operator==(const KeyFrom&) const = default;
};

class KeyQueue {
 public:
  void Push(std::uint8_t code, KeyFrom from = KeyFrom::Here()) {
    keys_.push_back({code, std::nullopt, from});
  }
  [[nodiscard]] bool Empty() const { return keys_.empty(); }
  [[nodiscard]] std::size_t Size() const { return keys_.size(); }
  // Whether a key with a code from `first` to `last` is waiting.
  [[nodiscard]] bool Holds(std::uint8_t first, std::uint8_t last) const {
    for (const Key& key : keys_) {
      if (key.code >= first && key.code <= last) return true;
    }
    return false;
  }
  // A key's stamp is the game clock when a key read first found it waiting.
  void StampWaiting(std::int64_t clock) {
    for (auto& key : keys_) {
      if (!key.stamp) key.stamp = clock;
    }
  }
  // The stamp of the oldest key waiting, if a read has found it already.
  [[nodiscard]] std::optional<std::int64_t> FirstStamp() const {
    return keys_.empty() ? std::nullopt : keys_.front().stamp;
  }
  struct Key {
    std::uint8_t code;
    std::optional<std::int64_t> stamp;
    KeyFrom from;
  };
  Key Pop() {
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Clear() { keys_.clear(); }
  // The code of the key `i` from the front, and taking it out: for a host
  // that turns away what a guest may not type.
  [[nodiscard]] std::uint8_t CodeAt(std::size_t i) const { return keys_[i].code; }
  [[nodiscard]] KeyFrom FromAt(std::size_t i) const { return keys_[i].from; }
  // How many of the keys waiting came from `from`.
  [[nodiscard]] std::size_t CountFrom(KeyFrom from) const {
    return static_cast<std::size_t>(std::count_if(
        keys_.begin(), keys_.end(), [&](const Key& key) { return key.from == from; }));
  }
  void EraseAt(std::size_t i) { keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i)); }

 private:
  std::deque<Key> keys_;
};

}  // namespace platform
