// SPDX-License-Identifier: GPL-2.0-or-later
//
// Computer players against each other in the real game, headless: the win
// table between levels over seeded two-worm matches, how much of the arena
// one robot alone fills, the time the robots take at each key read, and how
// fast four robots play a match against the real time it covers.
//
//   robot_matches table [MATCHES] [JOBS]   matches for each pair of levels
//   robot_matches attack [MATCHES] [JOBS]  the same in attack mode
//   robot_matches outside [MATCHES] [JOBS] the levels against the casual and
//                                          the flood-fill player
//   robot_matches PAIRS [MATCHES] [JOBS]   only these pairs, "expert-hard,
//                                          easy-casual" (the stronger first)
//   robot_matches fill [RUNS] [JOBS]       the hard level alone
//   robot_matches speed [MATCHES]          four hard robots, one process
//
// Every match is set up by a recording (the count, standard mode, the
// winning score) with its own seed; the robots answer the rest. The winner
// is read off the closing screen: the colour of "has emerged victorious!".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/outside_players.h"
#include "match/game.h"
#include "platform/session/session.h"

namespace {

using platform::Computers;
using Level = platform::settings::ComputerLevel;

constexpr std::array<const char*, 4> kLevelNames{"easy", "good", "hard", "expert"};

// A seat's player: a robot at a level, or one of the players from outside.
struct Who {
  Level level = Level::kEasy;
  std::optional<bench::Outside> outside;
  [[nodiscard]] std::string Name() const {
    if (!outside) return kLevelNames[static_cast<std::size_t>(level)];
    return *outside == bench::Outside::kCasual ? "casual" : "flood";
  }
};

std::optional<Who> WhoNamed(const std::string& name) {
  if (name == "casual") return Who{.outside = bench::Outside::kCasual};
  if (name == "flood") return Who{.outside = bench::Outside::kFlood};
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (name == kLevelNames[i]) return Who{.level = static_cast<Level>(i), .outside = std::nullopt};
  }
  return std::nullopt;
}
constexpr std::array<int, 4> kColours{15, 14, 3, 5};
constexpr int kWinningScore = 3;
constexpr int kFreeCells = 630 * 460;

std::string Setup(std::uint32_t seed, int worms, int score, bool attack = false) {
  std::string text = "seed " + std::to_string(seed) + "\n";
  for (const int code : {int{' '}, '0' + worms, int{' '}, attack ? int{'a'} : int{'x'}})
    text += "0 " + std::to_string(code) + "\n";
  for (const char c : std::to_string(score)) text += "0 " + std::to_string(int(c)) + "\n";
  return text + "0 13\n";
}

// The player whose colour "has emerged victorious!" is drawn in; 0: none.
int Victor(const platform::Framebuffer& screen) {
  for (int y = 250; y < 258; ++y) {
    for (int x = 270; x < 460; ++x) {
      const int c = screen.At(x, y);
      for (std::size_t p = 0; p < kColours.size(); ++p) {
        if (c == kColours[p]) return static_cast<int>(p) + 1;
      }
    }
  }
  return 0;
}

// Decision times in microseconds, one bucket each up to 50 ms.
using Histogram = std::array<std::uint64_t, 50001>;

void Add(Histogram& into, const std::vector<std::uint32_t>& ns) {
  for (const std::uint32_t t : ns) ++into[std::min<std::size_t>(t / 1000, into.size() - 1)];
}

double Percentile(const Histogram& h, double q) {
  std::uint64_t total = 0;
  for (const auto n : h) total += n;
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    seen += h[i];
    if (seen > 0 && static_cast<double>(seen) >= q * static_cast<double>(total)) {
      return static_cast<double>(i) + 0.5;
    }
  }
  return 0;
}

struct Result {
  int task = 0;
  int value = 0;  // the victor, or the cells filled
  std::int64_t clock = 0;
};

// Runs `tasks` on `jobs` processes; each child sends back its results and
// its decision times.
template <typename Task>
std::vector<Result> RunAll(int tasks, int jobs, Task task, Histogram& times) {
  struct Child {
    pid_t pid;
    int fd;
  };
  std::vector<Child> children;
  for (int j = 0; j < jobs; ++j) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Histogram mine{};
      std::vector<Result> results;
      for (int t = j; t < tasks; t += jobs) {
        std::vector<std::uint32_t> ns;
        results.push_back(task(t, ns));
        Add(mine, ns);
      }
      const std::size_t count = results.size();
      if (write(fds[1], &count, sizeof count) < 0 ||
          write(fds[1], results.data(), count * sizeof(Result)) < 0 ||
          write(fds[1], mine.data(), sizeof mine) < 0) {
        std::_Exit(1);
      }
      close(fds[1]);
      std::_Exit(0);
    }
    close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  std::vector<Result> all;
  auto read_all = [](int fd, void* into, std::size_t bytes) {
    auto* at = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t got = read(fd, at, bytes);
      if (got <= 0) std::exit(1);
      at += got;
      bytes -= static_cast<std::size_t>(got);
    }
  };
  for (const Child& child : children) {
    std::size_t count = 0;
    read_all(child.fd, &count, sizeof count);
    std::vector<Result> results(count);
    read_all(child.fd, results.data(), count * sizeof(Result));
    Histogram theirs{};
    read_all(child.fd, theirs.data(), sizeof theirs);
    for (std::size_t i = 0; i < times.size(); ++i) times[i] += theirs[i];
    all.insert(all.end(), results.begin(), results.end());
    close(child.fd);
    waitpid(child.pid, nullptr, 0);
  }
  return all;
}

void PrintTimes(const Histogram& times) {
  std::printf(
      "decision time (all robots of a key read): median %.1f us, p99 %.1f us, max bucket %.1f us\n",
      Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1.0));
}

struct Pair {
  Who a, b;
};

int Table(const std::vector<Pair>& pairs, int matches, int jobs, bool attack,
          int score = kWinningScore) {
  Histogram times{};
  const auto start = std::chrono::steady_clock::now();
  const auto results = RunAll(
      matches * static_cast<int>(pairs.size()), jobs,
      [&](int t, std::vector<std::uint32_t>& ns) {
        const Pair& pair = pairs[static_cast<std::size_t>(t / matches)];
        const int match = t % matches;
        // Half the matches each way round: player 1 moves first in a tick.
        const bool swapped = match % 2 == 1;
        const Who& first = swapped ? pair.b : pair.a;
        const Who& second = swapped ? pair.a : pair.b;
        Computers computers{.players = 2,
                            .levels = {first.level, second.level},
                            .decision_ns = &ns,
                            .minds = [&](int player, Level,
                                         std::uint32_t) -> std::unique_ptr<platform::robots::Mind> {
                              const Who& who = player == 1 ? first : second;
                              if (!who.outside) return nullptr;
                              return bench::MakeOutside(*who.outside, player, 2);
                            }};
        const auto result = platform::RunHeadless(
            Setup(1000u + static_cast<std::uint32_t>(match), 2, score, attack), WormMain,
            computers);
        const int victor = Victor(result.screen);
        // 1: the one listed first won, 2: the other, 0: none.
        const int winner = victor == 0 ? 0 : ((victor == 1) != swapped ? 1 : 2);
        return Result{t, winner, result.clock};
      },
      times);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d seeded two-worm matches a pair, winning score %d%s, %s mode\n", matches, score,
              score == 1 ? " (a round each, and a sudden-death round after a head-on)" : "",
              attack ? "attack" : "standard");
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    std::array<int, 3> wins{};
    for (const Result& r : results) {
      if (static_cast<std::size_t>(r.task / matches) == p)
        ++wins[static_cast<std::size_t>(r.value)];
    }
    std::printf("  %-6s vs %-6s: %3d wins, %3d losses, %d undecided: %.1f %%\n",
                pairs[p].a.Name().c_str(), pairs[p].b.Name().c_str(), wins[1], wins[2], wins[0],
                100.0 * wins[1] / matches);
  }
  PrintTimes(times);
  std::printf("wall time %.1f s on %d processes\n", wall, jobs);
  return 0;
}

int Fill(int runs, int jobs) {
  Histogram times{};
  const auto results = RunAll(
      runs, jobs,
      [&](int t, std::vector<std::uint32_t>& ns) {
        // Winning score 2: after the one round the match goes on, and the
        // run ends at the prompt over the finished arena (it goes on at
        // the first prompt and the standings before the round).
        Computers computers{.players = 1, .levels = {Level::kHard}, .go_on = 2, .decision_ns = &ns};
        const auto result = platform::RunHeadless(
            Setup(2000u + static_cast<std::uint32_t>(t), 1, 2), WormMain, computers);
        int filled = 0;
        for (int y = 5; y <= 464; ++y) {
          for (int x = 5; x <= 634; ++x) filled += result.screen.At(x, y) == 15 ? 1 : 0;
        }
        return Result{t, filled, result.clock};
      },
      times);
  double least = 1, sum = 0;
  for (const Result& r : results) {
    const double share = static_cast<double>(r.value) / kFreeCells;
    least = std::min(least, share);
    sum += share;
  }
  std::printf(
      "hard alone, %d seeded rounds: fills %.1f %% of the free cells on average, %.1f %% "
      "at the least\n",
      runs, 100.0 * sum / runs, 100.0 * least);
  PrintTimes(times);
  return 0;
}

int Speed(int matches) {
  Histogram times{};
  std::int64_t clock = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int m = 0; m < matches; ++m) {
    std::vector<std::uint32_t> ns;
    Computers computers{.players = 4, .levels = {Level::kHard}, .decision_ns = &ns};
    const auto result = platform::RunHeadless(
        Setup(3000u + static_cast<std::uint32_t>(m), 4, kWinningScore), WormMain, computers);
    clock += result.clock;
    Add(times, ns);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "four hard robots, %d matches to %d: %.0f s of game clock in %.2f s: %.0f times real "
      "time\n",
      matches, kWinningScore, static_cast<double>(clock) / 1000.0, wall,
      static_cast<double>(clock) / 1000.0 / wall);
  PrintTimes(times);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "table";
  const int count = argc > 2 ? std::atoi(argv[2]) : 0;
  const int jobs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6;
  auto level = [](Level l) { return Who{.level = l, .outside = std::nullopt}; };
  const std::vector<Pair> levels{{level(Level::kGood), level(Level::kEasy)},
                                 {level(Level::kHard), level(Level::kGood)},
                                 {level(Level::kHard), level(Level::kEasy)},
                                 {level(Level::kExpert), level(Level::kHard)}};
  if (mode == "table") return Table(levels, count > 0 ? count : 200, jobs, false);
  if (mode == "attack") return Table(levels, count > 0 ? count : 200, jobs, true);
  if (mode == "outside") {
    std::vector<Pair> outside;
    for (const char* name : {"casual", "flood"}) {
      for (const Level l : {Level::kEasy, Level::kGood, Level::kHard, Level::kExpert}) {
        outside.push_back({level(l), *WhoNamed(name)});
      }
    }
    return Table(outside, count > 0 ? count : 100, jobs, false, 1);
  }
  if (mode.find('-') != std::string::npos) {
    // "expert-hard,easy-casual"
    std::vector<Pair> chosen;
    for (std::size_t at = 0; at < mode.size();) {
      std::size_t comma = mode.find(',', at);
      if (comma == std::string::npos) comma = mode.size();
      const std::string pair = mode.substr(at, comma - at);
      const std::size_t dash = pair.find('-');
      const auto a = WhoNamed(pair.substr(0, dash));
      const auto b = dash == std::string::npos ? std::nullopt : WhoNamed(pair.substr(dash + 1));
      if (!a || !b) {
        std::fprintf(stderr, "robot_matches: no such pair '%s'\n", pair.c_str());
        return 2;
      }
      chosen.push_back({*a, *b});
      at = comma + 1;
    }
    return Table(chosen, count > 0 ? count : 100, jobs, false, 1);
  }
  if (mode == "fill") return Fill(count > 0 ? count : 12, jobs);
  if (mode == "speed") return Speed(count > 0 ? count : 4);
  std::fprintf(stderr,
               "usage: robot_matches table|attack|outside|fill|speed|A-B,... [COUNT] [JOBS]\n");
  return 2;
}
