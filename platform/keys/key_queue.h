// SPDX-License-Identifier: GPL-2.0-or-later
//
// Typed keys waiting to be read, oldest first. Nothing is dropped but by
// its owner.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace platform {

class KeyQueue {
 public:
  void Push(std::uint8_t code) { keys_.push_back({code, std::nullopt}); }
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
  void EraseAt(std::size_t i) { keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i)); }

 private:
  std::deque<Key> keys_;
};

}  // namespace platform
