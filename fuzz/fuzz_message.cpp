// SPDX-License-Identifier: GPL-2.0-or-later
//
// Any bytes at all, as a network peer might send them, handed to the message
// reader. It must never crash nor throw; what it accepts must be exactly one
// message, which writes back to the very same bytes (one way to write each
// message, so nothing a reader skips can hide in one; a refusal reads back
// the same at least); and a hello it
// accepts says its version where any version's hello says it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "platform/net/message.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_message: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<Message> message = Decode(bytes);
  const std::optional<std::uint16_t> version = ReadHelloVersion(bytes);
  if (!message) return 0;
  if (size > kMaxMessageSize) Fail("accepted more bytes than the largest message");
  const std::vector<std::uint8_t> again = Encode(*message);
  // A refusal is read as kindly as it can be (a reason this version does
  // not know, an older version's shape, a sentence made printable): it ends
  // the connection and only its words are shown, so it alone may write back
  // otherwise, as long as it reads back the same.
  const bool refusal = std::holds_alternative<Refusal>(*message);
  if (!refusal && !std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
    Fail("an accepted message writes back to other bytes");
  }
  if (Decode(again) != message) Fail("an accepted message reads back as another");
  if (const auto* hello = std::get_if<Hello>(&*message); hello) {
    if (!version || *version != hello->version) Fail("a hello whose version is read two ways");
    if (hello->program.size() > kMaxProgramVersion) Fail("accepted a program version too long");
  } else if (version) {
    Fail("a version read from what is no hello");
  }
  if (const auto* keys = std::get_if<Keys>(&*message); keys) {
    if (keys->keys.empty() || keys->keys.size() > kMaxKeysPerMessage) Fail("keys out of range");
    std::int64_t last = 0;
    for (const auto& key : keys->keys) {
      if (key.stamp < last) Fail("accepted stamps out of order");
      last = key.stamp;
    }
  }
  return 0;
}
