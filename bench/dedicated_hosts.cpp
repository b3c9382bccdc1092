// SPDX-License-Identifier: GPL-2.0-or-later
//
// How many dedicated hosts one machine holds: for each count N, N programs
// `worm --host --headless` run at once, each with four ENet guests on
// 127.0.0.1 that answer the setup for four worms and press a key at every
// prompt, for SECONDS of play. How late each host's ticks are is read off
// its news: a host on time sends each "settled" clock when the wait before
// it begins, so the time it arrives less the clock is the same all through
// a stretch of play between two key reads; what it is more than the least
// of its stretch is how late that tick began (the loopback's own delay and
// the guests' wake-ups included, so a little more than the host's own).
// Also each host's processor time and memory.
//
//   dedicated_hosts WORM SECONDS N...      e.g. build/worm 20 1 8 16 32
//
// With PAGE=DIR the hosts serve the web page in DIR, and with FLOOD=K as
// well, K threads flood each host's TCP side meanwhile (bench/http_flood.h):
// whether a host's match feels a flood of HTTP requests.
//
// With LOBBY=1 the hosts keep entries in a lobby of the bench's own and the
// guests reach them through its relay (each from an address of the loopback
// of its own, as guests at other machines): the lobby's processor is said
// as well, for the matches it carries.
//
// Nothing here asserts: the figures are printed.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_flood.h"
#include "bench/percentile.h"
#include "platform/net/relay_guest.h"
#include "tests/child_process.h"
#include "tests/typing_guest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Percentile;
using platform::net::TypingGuest;

// Four worms in standard mode, to a score nobody reaches in the time, each
// with a name and a pair of keys of its own; then the first prompt and the
// standings.
constexpr std::string_view kSetup = " 4\rx999\rA\rasnB\rdfnC\rghnD\rjkn  ";

struct Host {
  std::unique_ptr<platform::Child> child;
  std::uint16_t port = 0;
};

Host StartHost(const std::string& worm, int serial, const char* page, std::uint16_t lobby) {
  Host host;
  std::vector<std::string> argv{worm,
                                "--host",
                                "--headless",
                                "--port",
                                "0",
                                "--no-settings",
                                "--skip-opening",
                                "--seed",
                                std::to_string(serial + 1)};
  if (page) {
    argv.push_back("--page");
    argv.push_back(page);
  }
  if (lobby != 0) {
    argv.insert(argv.end(), {"--lobby", "127.0.0.1:" + std::to_string(lobby), "--host-name",
                             "h" + std::to_string(serial)});
  }
  host.child = std::make_unique<platform::Child>(argv);
  const std::string said = "worm: hosting on UDP port ";
  for (int i = 0; i < 500 && host.port == 0; ++i) {
    const std::string out = host.child->Output();
    if (out.starts_with(said) && out.find('\n') != std::string::npos) {
      host.port = static_cast<std::uint16_t>(std::stoi(out.substr(said.size())));
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (lobby != 0) {
    for (int i = 0; i < 500; ++i) {
      if (host.child->Output().find("listed in the lobby") != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  return host;
}

// Processor seconds a process has had, and its resident memory in KiB.
std::pair<double, long> Usage(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 2));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  const double ticks = sysconf(_SC_CLK_TCK);
  const double cpu = field.size() > 12 ? (std::stod(field[11]) + std::stod(field[12])) / ticks : 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stol(line.substr(6));
  }
  return {cpu, rss};
}

// One host's four guests, in a thread of their own: the first types the
// setup and a space whenever the host has been waiting for a key a while.
// Returns the lateness of every tick heard, in microseconds.
std::vector<double> Play(std::uint16_t port, Clock::time_point until, int count, int serial,
                         std::uint16_t lobby) {
  std::vector<std::unique_ptr<TypingGuest>> guests;
  for (int i = 0; i < count; ++i) {
    if (lobby == 0) {
      guests.push_back(std::make_unique<TypingGuest>(port));
      continue;
    }
    const std::string from = "127.0." + std::to_string(1 + serial) + "." + std::to_string(1 + i);
    const platform::net::Relayed relayed{"h" + std::to_string(serial), "127.0.0.1"};
    guests.push_back(std::make_unique<TypingGuest>(
        [&](ENetHost* enet) {
          std::string error;
          return platform::net::AskForPipe(enet, relayed, lobby, error);
        },
        platform::net::Role::kPlays, from.c_str()));
  }
  guests[0]->Type(kSetup);
  std::size_t typed = 0;
  Clock::time_point last_news = Clock::now();
  std::size_t heard = 0;
  while (Clock::now() < until && !guests[0]->gone()) {
    // Asleep until any of them has news, so that the bench's own wake-ups
    // do not crowd the hosts out of the processors.
    std::vector<pollfd> fds;
    for (auto& guest : guests) fds.push_back({guest->fd(), POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
    for (auto& guest : guests) guest->Drain();
    if (guests[0]->settled().size() != heard) {
      heard = guests[0]->settled().size();
      last_news = Clock::now();
    } else if (Clock::now() - last_news > 400ms && guests[0]->keys_taken() >= kSetup.size()) {
      guests[0]->Type(" ");
      last_news = Clock::now();
      ++typed;
    }
  }
  // Stretches between key reads: a gap in the news of more than 100 ms.
  std::vector<double> late;
  const auto& news = guests[0]->settled();
  std::size_t begin = 0;
  auto stretch = [&](std::size_t end) {
    if (end - begin < 10) return;
    double least = 1e18;
    std::vector<double> offsets;
    for (std::size_t i = begin; i < end; ++i) {
      const double at =
          std::chrono::duration<double, std::micro>(news[i].at.time_since_epoch()).count();
      offsets.push_back(at - static_cast<double>(news[i].clock) * 1000.0);
      least = std::min(least, offsets.back());
    }
    for (double offset : offsets) late.push_back(offset - least);
  };
  for (std::size_t i = 1; i < news.size(); ++i) {
    if (news[i].at - news[i - 1].at > 100ms) {
      stretch(i);
      begin = i;
    }
  }
  stretch(news.size());
  return late;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: dedicated_hosts WORM SECONDS N...\n");
    return 2;
  }
  const std::string worm = argv[1];
  const int seconds = std::atoi(argv[2]);
  const char* guests_env = std::getenv("GUESTS");
  const int guests_per_host = guests_env ? std::max(1, std::atoi(guests_env)) : 4;
  const char* page = std::getenv("PAGE");
  const char* flood_env = std::getenv("FLOOD");
  const int flooders = page && flood_env ? std::atoi(flood_env) : 0;
  std::unique_ptr<platform::Child> lobby_child;
  std::uint16_t lobby = 0;
  if (std::getenv("LOBBY")) {
    lobby_child = std::make_unique<platform::Child>(
        std::vector<std::string>{worm, "--lobby-server", "--no-settings", "--port", "0"});
    const std::string said = "worm: lobby on UDP and TCP port ";
    for (int i = 0; i < 500 && lobby == 0; ++i) {
      const std::string out = lobby_child->Output();
      if (out.starts_with(said)) {
        lobby = static_cast<std::uint16_t>(std::stoi(out.substr(said.size())));
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
  }
  std::printf("%6s  %-26s  %-20s  %-12s  %s\n", "hosts", "tick late p99: median/worst",
              "ticks heard a host", "cpu a host", "memory a host");
  for (int a = 3; a < argc; ++a) {
    const int count = std::atoi(argv[a]);
    std::vector<Host> hosts;
    for (int i = 0; i < count; ++i) hosts.push_back(StartHost(worm, i, page, lobby));
    const double lobby_before = lobby_child ? Usage(lobby_child->pid()).first : 0;
    std::vector<std::pair<double, long>> before;
    for (const Host& host : hosts) before.push_back(Usage(host.child->pid()));
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::vector<double>> late(hosts.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      threads.emplace_back([&, i] {
        late[i] = Play(hosts[i].port, until, guests_per_host, static_cast<int>(i), lobby);
      });
    }
    std::atomic<bool> stop{false};
    std::atomic<long> served{0};
    std::vector<std::thread> floods;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      for (int k = 0; k < flooders; ++k) {
        floods.emplace_back(platform::FloodHttp, hosts[i].port, k, std::cref(stop),
                            std::ref(served));
      }
    }
    for (std::thread& thread : threads) thread.join();
    stop = true;
    for (std::thread& thread : floods) thread.join();
    if (flooders > 0) {
      std::printf("(pages served to the flood: %.0f a second a host)\n",
                  static_cast<double>(served.load()) / seconds / static_cast<double>(count));
    }
    std::vector<double> p99s;
    double cpu = 0;
    long rss = 0;
    std::size_t ticks = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      p99s.push_back(Percentile(late[i], 0.99) / 1000.0);
      ticks += late[i].size();
      const auto after = Usage(hosts[i].child->pid());
      cpu += after.first - before[i].first;
      rss = std::max(rss, after.second);
    }
    if (std::getenv("EACH")) {
      for (double p : p99s) std::printf(" %.2f", p);
      std::printf("\n");
    }
    if (lobby_child) {
      const auto [lobby_cpu, lobby_rss] = Usage(lobby_child->pid());
      std::printf(
          "(the lobby: %.2f %% of a core for %d relayed matches, %.3f %% a match, %ld KiB)\n",
          100.0 * (lobby_cpu - lobby_before) / seconds, count,
          100.0 * (lobby_cpu - lobby_before) / seconds / count, lobby_rss);
    }
    for (Host& host : hosts) host.child->Signal(SIGTERM);
    for (Host& host : hosts) host.child->Finish();
    std::printf("%6d  %8.2f / %8.2f ms       %10zu            %5.1f %%       %ld KiB\n", count,
                Percentile(p99s, 0.5), Percentile(p99s, 1.0), ticks / hosts.size(),
                100.0 * cpu / hosts.size() / seconds, rss);
    std::fflush(stdout);
  }
  return 0;
}
