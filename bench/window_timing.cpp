// SPDX-License-Identifier: GPL-2.0-or-later
//
// The game in its real window, with every call the game makes into the window
// backend timed: each Wait, Poll, WaitForKey and Flush, when it began and
// ended (steady_clock) and the processor time the whole process had used by
// then. scripts/bench-window.sh runs it and turns the log into tick periods,
// the opening's length, processor shares and the start-up time.
//
//   window_timing LOG [--probe=FILE] [--virtual-pads=N] [worm options...]
//       e.g. LOG --scale 1 --replay r.keys
//
// --virtual-pads=N attaches N SDL virtual pads (0 to 4) inside the process
// before the game starts, which the game reads as it reads real ones: what
// reading pads costs, with nobody pressing them.
//
// --probe=FILE logs when each step the game drew reached the window's pixels
// (bench/window_probe.h), for bench/window_latency.py.
//
// The log is written when the program ends, or on SIGTERM or SIGINT, which is
// how the script ends a key wait that nobody will answer. When the game first
// waits for a key from the keyboard (the replay has run out), the line
// "waiting-for-key" goes to standard output.
//
// LOG is binary: the header "WORMTIME", a little-endian uint32 format version
// and a uint32 record count, then the records (struct Event below, packed
// little-endian as laid out on x86-64).
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_probe.h"
#include "match/game.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"
#include "tests/virtual_pad.h"

namespace {

// kWaitForKey is logged twice: as the wait begins (ms 0), and as it ends
// (ms 1). kEnd's ms is the exit status (0 after a signal).
enum class Kind : std::int32_t {
  kStart = 0,
  kWait = 1,
  kPoll = 2,
  kWaitForKey = 3,
  kFlush = 4,
  kEnd = 5
};

struct Event {
  std::int32_t kind;
  std::int32_t ms;        // Wait's argument; 0 for the others
  std::int64_t clock;     // the game clock when the call began
  std::int64_t begin_ns;  // steady_clock
  std::int64_t end_ns;
  std::int64_t cpu_begin_ns;  // the whole process's processor time
  std::int64_t cpu_end_ns;
};
static_assert(sizeof(Event) == 48);

// Enough for a run of the opening and a few long rounds. Allocated once and
// written in place, so that the log costs no allocation while the game runs
// and a signal handler can write out what there is; pages never reached are
// never touched and add nothing to the resident size.
constexpr std::size_t kMaxEvents = 1 << 20;
Event* g_events = nullptr;
std::atomic<std::size_t> g_count{0};
int g_log_fd = -1;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t CpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t GameClockOrZero() {
  try {
    return platform::gameclock();
  } catch (...) {
    return 0;  // before the session starts, or after it ends
  }
}

void Record(Kind kind, int ms, std::int64_t clock, std::int64_t begin, std::int64_t cpu_begin) {
  const std::int64_t end = SteadyNs();
  const std::int64_t cpu_end = CpuNs();
  const std::size_t i = g_count.load(std::memory_order_relaxed);
  if (i >= kMaxEvents) return;
  g_events[i] = {static_cast<std::int32_t>(kind), ms, clock, begin, end, cpu_begin, cpu_end};
  g_count.store(i + 1, std::memory_order_release);
}

// write(2) only, so that the signal handler may call it.
void WriteLog() {
  if (g_log_fd < 0) return;
  const std::uint32_t version = 1;
  const auto count = static_cast<std::uint32_t>(g_count.load(std::memory_order_acquire));
  char header[16];
  std::memcpy(header, "WORMTIME", 8);
  std::memcpy(header + 8, &version, 4);
  std::memcpy(header + 12, &count, 4);
  auto write_all = [](const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = write(g_log_fd, p, size);
      if (n <= 0) return;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  };
  write_all(header, sizeof header);
  write_all(g_events, count * sizeof(Event));
  close(g_log_fd);
  g_log_fd = -1;
}

void OnSignal(int) {
  const std::int64_t now = SteadyNs();
  const std::int64_t cpu = CpuNs();
  const std::size_t i = g_count.load(std::memory_order_relaxed);
  if (i < kMaxEvents) {
    g_events[i] = {static_cast<std::int32_t>(Kind::kEnd), 0, 0, now, now, cpu, cpu};
    g_count.store(i + 1, std::memory_order_release);
  }
  WriteLog();
  _exit(0);
}

std::unique_ptr<bench::WindowProbe> g_probe;  // with --probe=FILE

class TimingBackend final : public platform::Backend {
 public:
  explicit TimingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

  void Wait(int ms, platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    const std::int64_t clock = GameClockOrZero();
    const std::int64_t begin = SteadyNs();
    const std::int64_t cpu = CpuNs();
    if (g_probe) g_probe->Step(screen, begin);
    inner_->Wait(ms, screen, keys);
    Record(Kind::kWait, ms, clock, begin, cpu);
  }
  void Poll(platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    const std::int64_t clock = GameClockOrZero();
    const std::int64_t begin = SteadyNs();
    const std::int64_t cpu = CpuNs();
    inner_->Poll(screen, keys);
    Record(Kind::kPoll, 0, clock, begin, cpu);
  }
  void WaitForKey(platform::Framebuffer& screen, platform::KeyQueue& keys) override {
    const std::int64_t clock = GameClockOrZero();
    const std::int64_t begin = SteadyNs();
    const std::int64_t cpu = CpuNs();
    // Recorded before the wait as well, so that a wait ended by a signal is
    // in the log.
    Record(Kind::kWaitForKey, 0, clock, begin, cpu);
    if (!announced_) {
      announced_ = true;
      std::puts("waiting-for-key");
      std::fflush(stdout);
    }
    inner_->WaitForKey(screen, keys);
    Record(Kind::kWaitForKey, 1, clock, begin, cpu);
  }
  void Flush(platform::Framebuffer& screen) override {
    const std::int64_t clock = GameClockOrZero();
    const std::int64_t begin = SteadyNs();
    const std::int64_t cpu = CpuNs();
    inner_->Flush(screen);
    Record(Kind::kFlush, 0, clock, begin, cpu);
  }

 private:
  std::unique_ptr<Backend> inner_;
  bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t start = SteadyNs();
  const std::int64_t start_cpu = CpuNs();
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_timing LOG [worm options...]\n");
    return 2;
  }
  g_log_fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_log_fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  // Not zeroed: untouched pages stay out of the resident size being measured.
  const auto events = std::make_unique_for_overwrite<Event[]>(kMaxEvents);
  g_events = events.get();
  Record(Kind::kStart, 0, 0, start, start_cpu);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  platform::testing::SetBackendWrapper([](std::unique_ptr<platform::Backend> inner) {
    return std::unique_ptr<platform::Backend>(std::make_unique<TimingBackend>(std::move(inner)));
  });
  int first_option = 2;
  if (argc > first_option && std::strncmp(argv[first_option], "--probe=", 8) == 0) {
    g_probe = bench::WindowProbe::Start(argv[first_option] + 8);
    if (!g_probe) {
      std::perror(argv[first_option] + 8);
      return 2;
    }
    ++first_option;
  }
  std::vector<std::unique_ptr<platform::testing::VirtualPad>> pads;
  if (argc > first_option && std::strncmp(argv[first_option], "--virtual-pads=", 15) == 0) {
    const int count = std::atoi(argv[first_option] + 15);
    ++first_option;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (count > 0 && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      std::fprintf(stderr, "window_timing: %s\n", SDL_GetError());
      return 2;
    }
    for (int i = 1; i <= count && i <= 4; ++i) {
      pads.push_back(
          std::make_unique<platform::testing::VirtualPad>(static_cast<std::uint16_t>(i)));
    }
  }
  // RunProgram takes the program's name first, as main's argv does.
  std::vector<const char*> args{"worm"};
  for (int i = first_option; i < argc; ++i) args.push_back(argv[i]);
  const int status = platform::RunProgram(static_cast<int>(args.size()), args.data(), WormMain);
  g_probe.reset();
  // The game's SDL_Quit took the pads away with everything else.
  for (auto& pad : pads) static_cast<void>(pad.release());

  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  const std::int64_t now = SteadyNs();
  Record(Kind::kEnd, status, 0, now, CpuNs());
  WriteLog();
  return status;
}
