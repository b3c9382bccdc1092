// SPDX-License-Identifier: GPL-2.0-or-later
//
// What sealing costs the host and a guest (platform/net/seal.h): a message
// of each size the match sends sealed on one side and opened on the other,
// and a handshake's keys, both sides, without the network.
#include <benchmark/benchmark.h>

#include "platform/net/message.h"
#include "platform/net/seal.h"

namespace platform::net {
namespace {

// The two channels of one connection, as the handshake makes them.
struct Connected {
  Connected() {
    hello = *MakeHello("bench", Role::kPlays);
    HostAnswer answer = *AnswerHello(hello.bytes, nullptr, nullptr);
    host.emplace(std::move(answer.channel));
    guest = GuestChannel(hello, answer.bytes, nullptr);
  }
  GuestHello hello;
  std::optional<Channel> host, guest;
};

// One message sealed by the host and opened by the guest, as each tick's
// news goes: a "settled" (latest-only), a key, and a keys message full of
// keys (a guest joining late is sent the match so far in those).
void BM_SealAndOpen(benchmark::State& state, const Message& message, bool latest) {
  Connected c;
  const std::vector<std::uint8_t> plain = Encode(message);
  for (auto _ : state) {
    const std::vector<std::uint8_t> sealed = c.host->Seal(plain, latest);
    benchmark::DoNotOptimize(c.guest->Open(sealed));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK_CAPTURE(BM_SealAndOpen, settled, Message(Settled{123456, 42}), true);
BENCHMARK_CAPTURE(BM_SealAndOpen, one_key, Message(Keys{{{123456, 'z'}}}), false);
BENCHMARK_CAPTURE(BM_SealAndOpen, full_keys,
                  Message(Keys{std::vector<RecordedKey>(kMaxKeysPerMessage, RecordedKey{9, 1})}),
                  false);

// What encoding alone costs, beside it.
void BM_EncodeAndDecodeSettled(benchmark::State& state) {
  const Message message = Settled{123456, 42};
  for (auto _ : state) benchmark::DoNotOptimize(Decode(Encode(message)));
}
BENCHMARK(BM_EncodeAndDecodeSettled);

// A handshake's keys on both sides: the guest's key pair and hello, the
// host's key pair and answer, the guest's channel (with a password's key
// made beforehand, as both sides have it by then).
void BM_HandshakeKeys(benchmark::State& state) {
  crypto::Key password_key{};
  password_key.fill(7);
  const Salt salt{};
  const bool password = state.range(0) != 0;
  for (auto _ : state) {
    const GuestHello hello = *MakeHello("bench", Role::kPlays);
    HostAnswer answer =
        *AnswerHello(hello.bytes, password ? &salt : nullptr, password ? &password_key : nullptr);
    benchmark::DoNotOptimize(GuestChannel(hello, answer.bytes, password ? &password_key : nullptr));
  }
}
BENCHMARK(BM_HandshakeKeys)->Arg(0)->Arg(1);

}  // namespace
}  // namespace platform::net
