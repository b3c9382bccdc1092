// SPDX-License-Identifier: GPL-2.0-or-later
//
// What turning a stranger away costs the host, without the network: the
// admission's verdict on an address that must wait, its summarised line,
// reading the proof, and opening a wrong one.
#include <benchmark/benchmark.h>

#include <sstream>

#include "platform/net/admission.h"
#include "platform/net/auth.h"
#include "platform/net/door.h"
#include "platform/net/message.h"
#include "platform/net/refusal_log.h"
#include "platform/net/seal.h"

namespace platform::net {
namespace {

// A proof from an address that is backing off: refused before it is opened.
void BM_RefuseAnAddressThatMustWait(benchmark::State& state) {
  Admission admission;
  const auto now = Admission::Clock::now();
  for (int i = 0; i < Admission::kFreeFailures; ++i) admission.Failed("203.0.113.7", now);
  std::ostringstream out;
  RefusalLog log(out);
  const std::vector<std::uint8_t> bytes(1 + 16, kSealedType);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Channel::IsSealed(bytes));
    const Admission::Check check = admission.MayCheck("203.0.113.7", now);
    if (!check.allowed) log.Refused("203.0.113.7", "it tried too often", now);
    benchmark::DoNotOptimize(check);
  }
}
BENCHMARK(BM_RefuseAnAddressThatMustWait);

// A wrong proof that is looked at: a sealed message that does not open.
void BM_OpenAWrongProof(benchmark::State& state) {
  crypto::SessionKeys keys{};
  keys.send.fill(1);
  Channel guest(keys);
  const std::vector<std::uint8_t> proof = guest.Seal(Encode(Ready{}));
  keys.receive.fill(2);
  for (auto _ : state) {
    Channel host(keys);
    benchmark::DoNotOptimize(host.Open(proof));
  }
}
BENCHMARK(BM_OpenAWrongProof);

// A connection arriving at a full door and the oldest let go for it.
void BM_ArriveAtAFullDoor(benchmark::State& state) {
  Admission admission;
  const auto now = Admission::Clock::now();
  Admission::Id id = 0;
  for (auto _ : state) {
    const auto arrival = admission.Arrive(++id, "203.0.113.7", now);
    benchmark::DoNotOptimize(arrival);
  }
}
BENCHMARK(BM_ArriveAtAFullDoor);

// The transports, for the door's own cost: every message taken, none sent.
class Unheard final : public DoorLine {
 public:
  bool Send(Id, const Message&) override { return true; }
  void SendBytes(Id, const std::vector<std::uint8_t>&) override {}
  void Hang(Id, Hangup) override {}
  [[nodiscard]] Places Joined(const std::string&) const override { return {}; }
  void Admit(Id, Role, Channel) override {}
};

// A door with nobody behind it, and one stranger's address knocking.
struct AtTheDoor {
  // A new connection from the stranger's address; false when refused at
  // once.
  bool Arrive() { return door.Arrive(++id, "203.0.113.7:40000", now); }
  void Says(const std::vector<std::uint8_t>& bytes) { door.Receive(id, bytes, now); }

  Unheard line;
  std::ostringstream out;
  Door door{line, out};
  const Door::Clock::time_point now = Door::Clock::now();
  const std::vector<std::uint8_t> hello = MakeHello("bench", Role::kPlays)->bytes;
  Door::Id id = 0;
};

// The whole door for a connection from an address that must wait: let in
// to the door, refused at once, counted for its summary line, and gone.
void BM_DoorTurnsAwayAnAddressThatMustWait(benchmark::State& state) {
  AtTheDoor at;
  if (!at.door.Lock("sesame")) state.SkipWithError("no key from the password");
  for (int i = 0; i < Admission::kFreeFailures; ++i) {
    at.Arrive();
    at.Says(at.hello);
    at.Says(std::vector<std::uint8_t>(1 + 16, kSealedType));
    at.door.Forget(at.id);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(at.Arrive());
    at.door.Forget(at.id);
  }
}
BENCHMARK(BM_DoorTurnsAwayAnAddressThatMustWait);

// The whole door for a guest of a host with no password: its arrival, its
// hello read and answered with the host's key, its channel made, and in.
void BM_DoorLetsInAHello(benchmark::State& state) {
  AtTheDoor at;
  for (auto _ : state) {
    at.Arrive();
    at.Says(at.hello);
  }
}
BENCHMARK(BM_DoorLetsInAHello);

// A hello to a host with a password: at the door, answered with the host's
// key (its pair shared for a second; no channel made until a proof comes),
// and gone.
void BM_DoorAnswersAHelloWithItsKey(benchmark::State& state) {
  AtTheDoor at;
  if (!at.door.Lock("sesame")) state.SkipWithError("no key from the password");
  for (auto _ : state) {
    at.Arrive();
    at.Says(at.hello);
    at.door.Forget(at.id);
  }
}
BENCHMARK(BM_DoorAnswersAHelloWithItsKey);

// What a guest (and anyone guessing offline from a captured exchange) pays
// for each password tried.
void BM_DeriveTheKey(benchmark::State& state) {
  const Salt salt{};
  for (auto _ : state) benchmark::DoNotOptimize(PasswordKey::Derive("sesame", salt));
}
BENCHMARK(BM_DeriveTheKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace platform::net
