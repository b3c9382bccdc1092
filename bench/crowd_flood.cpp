// SPDX-License-Identifier: GPL-2.0-or-later
//
// A host with a password under siege, all in this process on the loopback
// (127/8 only: each stranger from an address of its own): its ticks (every
// 20 ms, paced as a headless host is), the share of a processor its thread
// used, how long a guest with the password takes to be welcomed over ENet
// and over WebSocket (from its first connection, knocking again when told
// the host is busy or let go, its key made once), and how many of 20 loads
// of the page are answered, in each phase:
//
//   calm        nobody else
//   enet 100    100 addresses proving no password over ENet as fast as the
//   enet 1000   host answers (tests/crowd.h), and 1,000
//   ws 100      the same over WebSocket
//   ws 1000
//   slow 5x16   5 addresses holding 16 connections each, a header byte a
//   slow 60x8   second; 60 addresses holding 8 each
//
//   crowd_flood [seconds per phase, 10]
//
// Nothing here asserts: the figures are printed.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/keys/key_queue.h"
#include "platform/net/enet.h"
#include "platform/net/host.h"
#include "platform/net/message.h"
#include "tests/crowd.h"
#include "tests/guest_protocol.h"
#include "tests/tcp_client.h"
#include "tests/ws_client.h"

namespace {

using namespace platform;
using namespace platform::net;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What the host said to `protocol`'s guest: welcomed, told to wait (and how
// long), or anything else.
enum class Said { kNothing, kWelcome, kBusy, kOther };
Said Judge(const GuestProtocol::Heard& heard, int& wait_s) {
  if (!heard.message) return heard.broken ? Said::kOther : Said::kNothing;
  if (std::holds_alternative<Welcome>(*heard.message)) return Said::kWelcome;
  if (const auto* refusal = std::get_if<Refusal>(&*heard.message)) {
    wait_s = refusal->wait_s;
    return refusal->why == Refused::kTooSoon && refusal->wait_s <= 2 ? Said::kBusy : Said::kOther;
  }
  return Said::kNothing;
}

// A guest over ENet with the password, as the program's knocks: its time
// to a welcome, or none within 30 s.
std::optional<double> JoinOverEnet(std::uint16_t port, GuestProtocol& protocol) {
  const auto start = Clock::now();
  EnetLibrary library;
  ENetAddress to{};
  enet_address_set_host(&to, "127.0.0.1");
  to.port = port;
  while (Clock::now() - start < 30s) {
    HostPtr host = MakeHost(nullptr, 1);
    ENetPeer* peer = enet_host_connect(host.get(), &to, kChannels, 0);
    Said said = Said::kNothing;
    int wait_s = 1;
    const auto until = Clock::now() + 5s;
    ENetEvent event;
    while (said == Said::kNothing && Clock::now() < until) {
      if (enet_host_service(host.get(), &event, 5) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        const Bytes hello = protocol.Hello();
        enet_peer_send(peer, 0, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        const auto heard = protocol.Hear({event.packet->data, event.packet->dataLength});
        enet_packet_destroy(event.packet);
        if (heard.reply) {
          enet_peer_send(peer, 0, enet_packet_create(heard.reply->data(), heard.reply->size(), ENET_PACKET_FLAG_RELIABLE));
        }
        said = Judge(heard, wait_s);
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        break;
      }
      enet_host_flush(host.get());
    }
    enet_peer_disconnect_now(peer, 0);
    enet_host_flush(host.get());
    if (said == Said::kWelcome) return Ms(Clock::now() - start);
    if (said == Said::kOther) return std::nullopt;
    std::this_thread::sleep_for(said == Said::kBusy ? std::chrono::seconds(std::max(wait_s, 1)) : 20ms);
  }
  return std::nullopt;
}

// The same over WebSocket, as the page's.
std::optional<double> JoinOverWebSocket(std::uint16_t port, GuestProtocol& protocol) {
  const auto start = Clock::now();
  auto frame = [](const Bytes& bytes) {
    return Frame({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  };
  while (Clock::now() - start < 30s) {
    Socket socket(port);
    socket.Write(Handshake("/play") + frame(protocol.Hello()));
    Said said = Said::kNothing;
    int wait_s = 1;
    bool upgraded = false;
    const auto until = Clock::now() + 5s;
    while (said == Said::kNothing && Clock::now() < until) {
      pollfd one{socket.fd(), POLLIN, 0};
      poll(&one, 1, 5);
      const bool open = socket.Read();
      if (!upgraded) {
        const auto end = socket.in.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (!open) break;
          continue;
        }
        upgraded = socket.in.starts_with("HTTP/1.1 101");
        socket.in.erase(0, end + 4);
        if (!upgraded) break;
      }
      for (const ServerFrame& f : TakeFrames(socket.in)) {
        if (f.opcode == 9) socket.Write(Frame(f.payload, 10));
        if (f.opcode != 2 || said != Said::kNothing) continue;
        const auto heard = protocol.Hear(
            {reinterpret_cast<const std::uint8_t*>(f.payload.data()), f.payload.size()});
        if (heard.reply) socket.Write(frame(*heard.reply));
        said = Judge(heard, wait_s);
      }
      if (!open) break;
    }
    if (said == Said::kWelcome) return Ms(Clock::now() - start);
    if (said == Said::kOther) return std::nullopt;
    std::this_thread::sleep_for(said == Said::kBusy ? std::chrono::seconds(std::max(wait_s, 1)) : 20ms);
  }
  return std::nullopt;
}

// Whether a load of the page from `from` is answered within 3 s.
bool PageLoads(std::uint16_t port, const std::string& from) {
  Socket client(port, from.c_str());
  client.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const auto until = Clock::now() + 3s;
  while (client.Read() && Clock::now() < until) {
    pollfd one{client.fd(), POLLIN, 0};
    poll(&one, 1, 20);
  }
  return client.in.starts_with("HTTP/1.1 200");
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

std::string Joins(const std::vector<double>& ms, int failed) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f/%.0f (%zu, %d failed)", Quantile(ms, 0.5),
                Quantile(ms, 1.0), ms.size(), failed);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const PageDir page;
  std::ostringstream host_said;
  std::streambuf* const cerr = std::cerr.rdbuf(host_said.rdbuf());
  std::string error;
  HostSettings settings;
  settings.password = "sesame";
  settings.paced = true;
  settings.page_dir = page.path.string();
  auto host = StartHost(settings, error);
  std::cerr.rdbuf(cerr);
  if (!host) {
    std::cerr << "crowd_flood: " << error << "\n";
    return 1;
  }
  const std::string listening = "worm: hosting on UDP port ";
  const auto port = static_cast<std::uint16_t>(std::stoi(host_said.str().substr(listening.size())));
  auto backend = host->Wrap(MakeHeadlessBackend());
  Framebuffer screen;
  KeyQueue keys;
  std::int64_t clock = 0;
  std::cerr.rdbuf(host_said.rdbuf());

  std::printf("%-10s %8s %8s %8s %7s %8s  %-26s %-26s %s\n", "phase", "tick p50", "tick p99",
              "tick max", "host %", "tries/s", "ENet join ms p50/max", "WS join ms p50/max",
              "page loads");
  struct Phase {
    const char* name;
    std::optional<Crowd::Over> over;
    int addresses = 0;
    int slow_each = 0;
  };
  const Phase phases[] = {{"calm", {}, 0, 0},
                          {"enet 100", Crowd::Over::kEnet, 100, 0},
                          {"enet 1000", Crowd::Over::kEnet, 1000, 0},
                          {"ws 100", Crowd::Over::kWebSocket, 100, 0},
                          {"ws 1000", Crowd::Over::kWebSocket, 1000, 0},
                          {"slow 5x16", {}, 5, 16},
                          {"slow 60x8", {}, 60, 8}};
  // The guests' keys, made once for the host's salt as the game's guests
  // keep them.
  GuestProtocol enet_guest(Role::kWatches, "sesame");
  GuestProtocol web_guest(Role::kWatches, "sesame");
  for (const Phase& phase : phases) {
    std::unique_ptr<Crowd> crowd;
    std::unique_ptr<SlowCrowd> slow;
    if (phase.over) crowd = std::make_unique<Crowd>(*phase.over, port, phase.addresses);
    if (phase.slow_each > 0) slow = std::make_unique<SlowCrowd>(port, phase.addresses, phase.slow_each);
    std::atomic<bool> on{true};
    std::vector<double> enet_ms, web_ms;
    int enet_failed = 0, web_failed = 0, loaded = 0, loads = 0;
    std::thread guests([&] {
      // A second for the strangers to come at full strength.
      std::this_thread::sleep_for(1s);
      while (on) {
        if (const auto ms = JoinOverEnet(port, enet_guest)) enet_ms.push_back(*ms); else ++enet_failed;
        if (!on) break;
        if (const auto ms = JoinOverWebSocket(port, web_guest)) web_ms.push_back(*ms); else ++web_failed;
        // Each load from an address of its own, as twenty browsers: one
        // address's new connections are a few a second.
        if (loads < 20) {
          ++loads;
          loaded += PageLoads(port, "127.0.1." + std::to_string(loads)) ? 1 : 0;
        }
        std::this_thread::sleep_for(200ms);
      }
    });
    std::vector<double> ticks;
    const double cpu0 = ThreadCpuSeconds();
    const auto start = Clock::now();
    auto last = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      backend->Wait(20, screen, keys);
      clock += 20;
      host->Settled(clock);
      const auto now = Clock::now();
      ticks.push_back(Ms(now - last));
      last = now;
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    on = false;
    guests.join();
    const double tries = crowd ? static_cast<double>(crowd->tally().answers.load())
                               : slow ? static_cast<double>(slow->opened()) : 0;
    if (crowd) crowd->Stop();
    if (slow) slow->Stop();
    std::printf("%-10s %8.2f %8.2f %8.2f %7.1f %8.0f  %-26s %-26s %d/%d\n", phase.name,
                Quantile(ticks, 0.5), Quantile(ticks, 0.99), Quantile(ticks, 1.0),
                100 * cpu / seconds, tries / seconds, Joins(enet_ms, enet_failed).c_str(),
                Joins(web_ms, web_failed).c_str(), loaded, loads);
    std::fflush(stdout);
    // The strangers' places are let go before the next phase.
    for (int i = 0; i < 100; ++i) backend->Wait(20, screen, keys);
  }
  host->End(0);
  std::cerr.rdbuf(cerr);
  std::size_t lines = 0;
  for (const char c : host_said.str()) lines += c == '\n' ? 1 : 0;
  std::printf("the host's standard error: %zu lines in all\n", lines);
  return 0;
}
