// SPDX-License-Identifier: GPL-2.0-or-later
//
// A host's ticks while strangers flood its door, all in this process on the
// loopback (127.0.0.1 only). The host (with a password, paced as a headless
// host is) ticks every 20 ms; each phase says how long its ticks took
// (median, 99th percentile, longest), the share of a processor its thread
// used, and what the strangers got (tries: connections and handshakes;
// noise: datagrams of random bytes):
//
//   calm     nobody at the door
//   silent   twelve connections that never say hello, reconnecting as they
//            are let go, and noise, while a real guest with the password
//            joins once a second
//   greeting the same with hellos never answered besides, from the guest's
//            own address
//   guessing wrong passwords as fast as one address can try them, with the
//            silent twelve and noise (last: the address then backs off, and
//            a guest from it waits its turn)
//
//   host_flood [seconds per phase, 10]
//
// Nothing here asserts: the figures are printed.
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/keys/key_queue.h"
#include "platform/net/auth.h"
#include "platform/net/enet.h"
#include "platform/net/host.h"
#include "platform/net/message.h"
#include "tests/guest_protocol.h"

namespace {

using namespace platform;
using namespace platform::net;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One ENet client with one connection to the host.
class Client {
 public:
  explicit Client(std::uint16_t port) : host_(MakeHost(nullptr, 1)) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    if (host_) peer_ = enet_host_connect(host_.get(), &address, kChannels, 0);
  }
  bool Connect(Clock::duration patience) {
    const auto until = Clock::now() + patience;
    ENetEvent event;
    while (peer_ != nullptr && Clock::now() < until) {
      if (enet_host_service(host_.get(), &event, 5) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) return true;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) return false;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    return false;
  }
  // A hello, for `protocol`'s side of the handshake from now on; without
  // `answers`, the host's key is never answered.
  void Greet(GuestProtocol& protocol, bool answers = true) {
    protocol_ = &protocol;
    answers_ = answers;
    SendBytes(peer_, protocol.Hello());
    enet_host_flush(host_.get());
  }
  // What the host said next, opened; the guest's proof sent at once when
  // the host's key wants one.
  std::optional<Message> Hear(Clock::duration patience) {
    const auto until = Clock::now() + patience;
    ENetEvent event;
    while (Clock::now() < until) {
      if (enet_host_service(host_.get(), &event, 5) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) return std::nullopt;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        GuestProtocol::Heard heard =
            protocol_->Hear({event.packet->data, event.packet->dataLength});
        enet_packet_destroy(event.packet);
        if (heard.reply && answers_) {
          SendBytes(peer_, *heard.reply);
          enet_host_flush(host_.get());
        }
        return heard.message;
      }
    }
    return std::nullopt;
  }
  void Leave() {
    if (peer_ != nullptr) enet_peer_disconnect_now(peer_, 0);
    enet_host_flush(host_.get());
  }

 private:
  EnetLibrary library_;
  HostPtr host_;
  ENetPeer* peer_ = nullptr;
  GuestProtocol* protocol_ = nullptr;
  bool answers_ = true;
};

struct Tally {
  std::atomic<long> tries{0}, noise{0}, no_room{0}, wrong{0}, too_soon{0}, other{0};
};

// A connection that says hello, or null when the host had no room for it.
std::unique_ptr<Client> Greeted(std::uint16_t port, GuestProtocol& protocol, Tally& tally,
                                bool answers = true) {
  ++tally.tries;
  auto client = std::make_unique<Client>(port);
  if (!client->Connect(500ms)) {
    ++tally.no_room;
    return nullptr;
  }
  client->Greet(protocol, answers);
  return client;
}

void Guess(std::uint16_t port, const std::atomic<bool>& on, Tally& tally) {
  GuestProtocol protocol(Role::kPlays, "not the password");
  while (on) {
    const auto client = Greeted(port, protocol, tally);
    if (!client) continue;
    auto said = client->Hear(500ms);
    if (said && std::holds_alternative<HostKey>(*said)) said = client->Hear(500ms);
    const auto* refusal = said ? std::get_if<Refusal>(&*said) : nullptr;
    if (refusal && refusal->why == Refused::kPassword) {
      ++tally.wrong;
    } else if (refusal && refusal->why == Refused::kTooSoon) {
      ++tally.too_soon;
    } else {
      ++tally.other;
    }
  }
}

// Hellos never answered: connections that hold a place in the door.
void Greet(std::uint16_t port, const std::atomic<bool>& on, Tally& tally) {
  GuestProtocol protocol(Role::kWatches);
  while (on) {
    if (const auto client = Greeted(port, protocol, tally, false)) client->Hear(20ms);
  }
}

void Crowd(std::uint16_t port, const std::atomic<bool>& on, Tally& tally) {
  EnetLibrary library;
  HostPtr host = MakeHost(nullptr, 12);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = port;
  for (int i = 0; i < 12; ++i) enet_host_connect(host.get(), &address, kChannels, 0);
  ENetEvent event;
  while (on) {
    if (enet_host_service(host.get(), &event, 5) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      ++tally.tries;
      enet_host_connect(host.get(), &address, kChannels, 0);
    }
  }
}

void Noise(std::uint16_t port, const std::atomic<bool>& on, Tally& tally) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(1400);
  while (on) {
    for (int i = 0; i < 20; ++i) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      sendto(sock, bytes.data(), 1 + random() % bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
      ++tally.noise;
    }
    std::this_thread::sleep_for(1ms);
  }
  close(sock);
}

// A real guest's join, as worm's makes it: from its first connect to its
// welcome, in milliseconds; let go at a crowded door, it tries again with
// the key it made for the host's salt, for up to 5 s.
std::optional<double> Join(std::uint16_t port) {
  const auto start = Clock::now();
  GuestProtocol protocol(Role::kWatches, "sesame");
  while (Clock::now() - start < 5s) {
    Client client(port);
    if (!client.Connect(3s)) continue;
    client.Greet(protocol);
    auto said = client.Hear(2s);
    if (said && std::holds_alternative<HostKey>(*said)) said = client.Hear(2s);
    if (said && std::holds_alternative<Welcome>(*said)) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      client.Leave();
      return ms;
    }
    if (said) return std::nullopt;  // refused
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::ostringstream host_said;
  std::streambuf* const cerr = std::cerr.rdbuf(host_said.rdbuf());
  std::string error;
  auto host = StartHost({0, "sesame", 1, true, {}, false, std::nullopt}, error);
  std::cerr.rdbuf(cerr);
  if (!host) {
    std::cerr << "host_flood: " << error << "\n";
    return 1;
  }
  const std::string listening = "worm: hosting on UDP port ";
  const auto port = static_cast<std::uint16_t>(std::stoi(host_said.str().substr(listening.size())));
  auto backend = host->Wrap(MakeHeadlessBackend());
  Framebuffer screen;
  KeyQueue keys;
  std::int64_t clock = 0;
  std::cerr.rdbuf(host_said.rdbuf());

  std::printf("%-9s %8s %8s %8s %9s %9s %7s %8s %8s %9s %s\n", "phase", "tick p50", "tick p99",
              "tick max", "tries/s", "noise/s", "host %", "wrong/s", "wait/s", "no room/s",
              "join ms p50/max");
  for (const char* phase : {"calm", "silent", "greeting", "guessing"}) {
    const std::string name = phase;
    std::atomic<bool> on{true};
    Tally tally;
    std::vector<std::thread> strangers;
    if (name == "guessing") {
      strangers.emplace_back(Guess, port, std::cref(on), std::ref(tally));
      strangers.emplace_back(Guess, port, std::cref(on), std::ref(tally));
    }
    if (name == "greeting") strangers.emplace_back(Greet, port, std::cref(on), std::ref(tally));
    const bool joining = name == "silent" || name == "greeting";
    if (name != "calm") {
      strangers.emplace_back(Crowd, port, std::cref(on), std::ref(tally));
      strangers.emplace_back(Noise, port, std::cref(on), std::ref(tally));
    }
    std::vector<double> joins;
    int joins_failed = 0;
    std::thread joiner;
    if (joining) {
      joiner = std::thread([&] {
        while (on) {
          if (const auto ms = Join(port)) {
            joins.push_back(*ms);
          } else {
            ++joins_failed;
          }
          for (int i = 0; i < 100 && on; ++i) std::this_thread::sleep_for(10ms);
        }
      });
    }
    std::vector<double> ticks;
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    auto last = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      backend->Wait(20, screen, keys);
      clock += 20;
      host->Settled(clock);
      const auto now = Clock::now();
      ticks.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    on = false;
    for (auto& t : strangers) t.join();
    if (joiner.joinable()) joiner.join();
    const double per_s = 1.0 / seconds;
    const double tries = static_cast<double>(tally.tries.load());
    char join_text[64] = "-";
    if (!joins.empty() || joins_failed > 0) {
      std::snprintf(join_text, sizeof join_text, "%.1f/%.1f (%zu, %d failed)", Quantile(joins, 0.5),
                    Quantile(joins, 1.0), joins.size(), joins_failed);
    }
    std::printf("%-9s %8.2f %8.2f %8.2f %9.0f %9.0f %7.1f %8.1f %8.0f %9.1f %s\n", phase,
                Quantile(ticks, 0.5), Quantile(ticks, 0.99), Quantile(ticks, 1.0), tries * per_s,
                static_cast<double>(tally.noise) * per_s, 100 * cpu / seconds,
                static_cast<double>(tally.wrong) * per_s,
                static_cast<double>(tally.too_soon) * per_s,
                static_cast<double>(tally.no_room) * per_s, join_text);
    std::fflush(stdout);
  }
  host->End(0);
  std::cerr.rdbuf(cerr);
  std::size_t lines = 0;
  for (const char c : host_said.str()) lines += c == '\n' ? 1 : 0;
  std::printf("the host's standard error: %zu lines in all\n", lines);
  return 0;
}
