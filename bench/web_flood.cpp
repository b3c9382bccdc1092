// SPDX-License-Identifier: GPL-2.0-or-later
//
// How late a loop that looks after the host's TCP side runs while clients
// flood it, against the same loop undisturbed: the loop ticks every 5 ms
// (sleeping to an absolute deadline, as a dedicated host does) and services
// the server as the host does, with a budget of half a millisecond, and
// each tick's lateness against its deadline is taken. The flood, all on
// 127.0.0.1: threads that ask for the page over and over, threads that
// download the largest file and drop it half read, and threads that open
// connections, send half a request and stay silent.
//
//   web_flood [SECONDS] [FLOODERS]      (default 10 s, 6 threads)
//
// Nothing here asserts: the figures are printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_flood.h"
#include "platform/net/web_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::net::WebEvent;
using platform::net::WebServer;

struct Spread {
  double median_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

Spread Of(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

struct Lateness {
  Spread late;     // each tick's wake against its deadline
  Spread looking;  // each look at the server
  long ticks = 0;
};

Lateness RunLoop(WebServer& server, Clock::duration length) {
  std::vector<double> late;
  std::vector<double> looking;
  std::vector<WebEvent> events;
  Clock::time_point deadline = Clock::now();
  const Clock::time_point end = deadline + length;
  while (deadline < end) {
    deadline += 5ms;
    events.clear();
    const Clock::time_point look = Clock::now();
    server.Service(500us, 64, events);
    looking.push_back(std::chrono::duration<double, std::micro>(Clock::now() - look).count());
    std::this_thread::sleep_until(deadline);
    late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - deadline).count());
  }
  return {Of(late), Of(looking), static_cast<long>(late.size())};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int flooders = argc > 2 ? std::atoi(argv[2]) : 6;
  const std::filesystem::path page =
      std::filesystem::temp_directory_path() / ("web_flood_" + std::to_string(getpid()));
  std::filesystem::create_directories(page);
  std::ofstream(page / "index.html") << "<!doctype html><html><title>worm</title></html>";
  // About the size of the page's code.
  std::ofstream(page / "worm.wasm", std::ios::binary) << std::string(2 * 1024 * 1024, 'w');
  std::ofstream(page / "worm.js") << std::string(200 * 1024, 'j');

  platform::net::WebServerSettings settings;
  settings.address = "127.0.0.1";
  settings.page_dir = page.string();
  std::string error;
  auto server = WebServer::Start(settings, error);
  if (!server) {
    std::fprintf(stderr, "web_flood: %s\n", error.c_str());
    return 1;
  }
  const Lateness quiet = RunLoop(*server, std::chrono::seconds(seconds));

  std::atomic<bool> stop{false};
  std::atomic<long> served{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < flooders; ++i) {
    threads.emplace_back(platform::FloodHttp, server->port(), i, std::cref(stop), std::ref(served));
  }
  const Lateness flooded = RunLoop(*server, std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  std::filesystem::remove_all(page);

  std::printf("loop of 5 ms ticks, %d s each, %d flooding threads\n", seconds, flooders);
  std::printf("%-12s %6s  %-28s  %-28s\n", "", "ticks", "late: median / p99 / max",
              "a look: median / p99 / max");
  for (const auto& [name, l] : {std::pair{"undisturbed", quiet}, {"flooded", flooded}}) {
    std::printf("%-12s %6ld  %6.0f / %5.0f / %5.0f us     %6.0f / %5.0f / %5.0f us\n", name,
                l.ticks, l.late.median_us, l.late.p99_us, l.late.max_us, l.looking.median_us,
                l.looking.p99_us, l.looking.max_us);
  }
  std::printf("pages served during the flood: %ld (%.0f a second)\n", served.load(),
              static_cast<double>(served.load()) / seconds);
  return 0;
}
