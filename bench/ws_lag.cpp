// SPDX-License-Identifier: GPL-2.0-or-later
//
// How far behind a dedicated host its guests hear each tick, over ENet and
// over WebSocket side by side on 127.0.0.1: one host serving a page, one
// ENet guest that plays (it types the setup, and a space whenever the host
// has waited for a key a while) and one WebSocket guest that watches, for
// SECONDS. A host on time sends each "settled" clock as the wait before it
// begins, so within a stretch of play between two key reads the time each
// arrives less its clock is the same but for lateness; what it is more than
// the least of that stretch, over both guests, is how far behind that guest
// heard it.
//
//   ws_lag WORM PAGE_DIR SECONDS
//
// Nothing here asserts: the figures are printed.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "tests/child_process.h"
#include "tests/typing_guest.h"
#include "tests/ws_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Percentile;

constexpr std::string_view kSetup = " 1\rx999\rA\rkjn ";

double Micros(Clock::time_point at) {
  return std::chrono::duration<double, std::micro>(at.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ws_lag WORM PAGE_DIR SECONDS\n");
    return 2;
  }
  platform::Child host({argv[1], "--host", "--headless", "--port", "0", "--no-settings",
                        "--skip-opening", "--page", argv[2]});
  const std::string said = "worm: hosting on UDP port ";
  std::uint16_t port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    const std::string out = host.Output();
    if (out.starts_with(said) && out.find('\n') != std::string::npos) {
      port = static_cast<std::uint16_t>(std::stoi(out.substr(said.size())));
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (port == 0) {
    std::fprintf(stderr, "no host: %s\n", host.Output().c_str());
    return 1;
  }
  platform::net::TypingGuest player(port);
  platform::net::WsGuest watcher(port);
  watcher.Login("", platform::net::Role::kWatches);
  if (!player.welcomed() || !watcher.welcomed()) {
    std::fprintf(stderr, "not welcomed: %s\n", host.Output().c_str());
    return 1;
  }
  player.Type(kSetup);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  std::size_t heard = 0;
  Clock::time_point last_news = Clock::now();
  while (Clock::now() < until && !player.gone()) {
    pollfd fds[] = {{player.fd(), POLLIN, 0}, {watcher.fd(), POLLIN, 0}};
    poll(fds, 2, 50);
    player.Drain();
    watcher.Drain();
    if (player.settled().size() != heard) {
      heard = player.settled().size();
      last_news = Clock::now();
    } else if (Clock::now() - last_news > 400ms && player.keys_taken() >= kSetup.size()) {
      player.Type(" ");
      last_news = Clock::now();
    }
  }
  host.Signal(SIGTERM);
  host.Finish();

  // Each clock as each guest heard it: arrival less clock, in microseconds.
  std::map<std::int64_t, double> enet, web;
  for (const auto& h : player.settled()) enet.try_emplace(h.clock, Micros(h.at) - h.clock * 1e3);
  for (const auto& h : watcher.settled()) web.try_emplace(h.clock, Micros(h.at) - h.clock * 1e3);
  // Stretches: where the ENet guest's news has a gap of more than 100 ms.
  std::vector<double> enet_late, web_late;
  const auto& news = player.settled();
  std::size_t begin = 0;
  auto stretch = [&](std::size_t end) {
    if (end - begin < 10) return;
    const std::int64_t first = news[begin].clock, last = news[end - 1].clock;
    double least = 1e300;
    for (const auto* of : {&enet, &web}) {
      for (auto it = of->lower_bound(first); it != of->end() && it->first <= last; ++it) {
        least = std::min(least, it->second);
      }
    }
    for (auto it = enet.lower_bound(first); it != enet.end() && it->first <= last; ++it) {
      enet_late.push_back((it->second - least) / 1e3);
    }
    for (auto it = web.lower_bound(first); it != web.end() && it->first <= last; ++it) {
      web_late.push_back((it->second - least) / 1e3);
    }
  };
  for (std::size_t i = 1; i < news.size(); ++i) {
    if (news[i].at - news[i - 1].at > 100ms) {
      stretch(i);
      begin = i;
    }
  }
  stretch(news.size());
  std::printf("%-10s  %8s  %10s  %8s\n", "guest", "ticks", "median ms", "p99 ms");
  std::printf("%-10s  %8zu  %10.2f  %8.2f\n", "ENet", enet_late.size(), Percentile(enet_late, 0.5),
              Percentile(enet_late, 0.99));
  std::printf("%-10s  %8zu  %10.2f  %8.2f\n", "WebSocket", web_late.size(),
              Percentile(web_late, 0.5), Percentile(web_late, 0.99));
  return 0;
}
