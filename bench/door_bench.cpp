// SPDX-License-Identifier: GPL-2.0-or-later
//
// What turning a stranger away costs the host, without the network: the
// admission's verdict on an address that must wait, its summarised line,
// reading the answer, and checking a wrong answer.
#include <benchmark/benchmark.h>

#include <sstream>

#include "platform/net/admission.h"
#include "platform/net/auth.h"
#include "platform/net/door.h"
#include "platform/net/message.h"
#include "platform/net/refusal_log.h"

namespace platform::net {
namespace {

// An answer from an address that is backing off: refused before any hash.
void BM_RefuseAnAddressThatMustWait(benchmark::State& state) {
  Admission admission;
  const auto now = Admission::Clock::now();
  for (int i = 0; i < Admission::kFreeFailures; ++i) admission.Failed("203.0.113.7", now);
  std::ostringstream out;
  RefusalLog log(out);
  const std::vector<std::uint8_t> bytes = Encode(Answer{});
  for (auto _ : state) {
    auto message = Decode(bytes);
    benchmark::DoNotOptimize(message);
    const Admission::Check check = admission.MayCheck("203.0.113.7", now);
    if (!check.allowed) log.Refused("203.0.113.7", "it tried too often", now);
    benchmark::DoNotOptimize(check);
  }
}
BENCHMARK(BM_RefuseAnAddressThatMustWait);

// A wrong answer that is checked: the keyed hash and its comparison.
void BM_CheckAWrongAnswer(benchmark::State& state) {
  const auto secret = HostSecret::For("sesame");
  ChallengeBytes challenge{};
  FillRandom(challenge.data(), challenge.size());
  const AnswerBytes wrong{};
  for (auto _ : state) benchmark::DoNotOptimize(secret->key.Checks(challenge, wrong));
}
BENCHMARK(BM_CheckAWrongAnswer);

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
  void Admit(Id, Role) override {}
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
  const std::vector<std::uint8_t> hello = Encode(Hello{kProtocolVersion, "bench", Role::kPlays});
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
    at.Says(Encode(Answer{}));
    at.door.Forget(at.id);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(at.Arrive());
    at.door.Forget(at.id);
  }
}
BENCHMARK(BM_DoorTurnsAwayAnAddressThatMustWait);

// The whole door for a guest of a host with no password: its arrival, its
// hello read, and in.
void BM_DoorLetsInAHello(benchmark::State& state) {
  AtTheDoor at;
  for (auto _ : state) {
    at.Arrive();
    at.Says(at.hello);
  }
}
BENCHMARK(BM_DoorLetsInAHello);

// What a guest (and anyone guessing offline from a captured exchange) pays
// for each password tried.
void BM_DeriveTheKey(benchmark::State& state) {
  const Salt salt{};
  for (auto _ : state) benchmark::DoNotOptimize(PasswordKey::Derive("sesame", salt));
}
BENCHMARK(BM_DeriveTheKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace platform::net
