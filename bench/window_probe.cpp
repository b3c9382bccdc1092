// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/window_probe.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backends/window_layout.h"

// Last: Xlib's macros (None, Bool, Status, ...).
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {
namespace {

using platform::kHeight;
using platform::kWidth;

constexpr std::size_t kMaxPixelsAStep = 64;  // more: a screen drawn anew, not a step
// Half a second in nanoseconds: a step not seen by then is logged with -1 and dropped, so that it
// cannot keep the thread reading for ever.
constexpr long long kGiveUpNs = 500'000'000;

// Same clock as the now_ns that window_timing passes to Step, so the two can be subtracted.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Pixel {
  int x, y, colour;
};

// One step on its way from the game's thread to the probe's. Step queues it only when changed is
// at least 1, so pixels is never empty.
struct Job {
  long long began;
  std::vector<Pixel> pixels;  // at most a few looked at
  std::size_t changed;
};

// The game's thread compares screens and queues jobs; a second thread reads the window, so the
// slow round trips to the X server do not hold up the game.
class Probe final : public WindowProbe {
 public:
  explicit Probe(int fd) : fd_(fd) {}
  ~Probe() override {
    {
      // Set under the mutex, or the thread could miss the wake between testing stop_ and going to
      // sleep.
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // Joined before the descriptor is closed, because the thread writes to it.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  void Step(const platform::Framebuffer& screen, long long now_ns) override {
    // Until a window has the focus each call tries again. The call that finds it only takes the
    // screen to compare with and starts the thread, which reads window_ without a lock since it is
    // set beforehand.
    if (window_ == 0) {
      if (!FindWindow()) return;
      shown_.assign(screen.Pixels().begin(), screen.Pixels().end());
      thread_ = std::thread([this] { Run(); });
      return;
    }
    const auto pixels = screen.Pixels();
    Job job{now_ns, {}, 0};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] == shown_[i]) continue;
      // Brought up to date even when the step is dropped below, so the next step is compared with
      // this screen.
      shown_[i] = pixels[i];
      if (++job.changed <= 4) {
        // With a width of 640, index 1290 is x 10, y 2. The mask keeps the colour within 0 to 15
        // for the palette lookup.
        job.pixels.push_back(
            {static_cast<int>(i % kWidth), static_cast<int>(i / kWidth), pixels[i] & 15});
      }
    }
    if (job.changed == 0 || job.changed > kMaxPixelsAStep) return;
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  bool FindWindow() {
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
      return false;
    }
    window_ = info.info.x11.window;
    return true;
  }

  void Run() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    std::deque<Job> pending;
    platform::window::Placement place{0, 0, 1};
    long long looked_at_size = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // Sleeps only with nothing pending; otherwise it takes any new jobs and goes straight on
        // reading.
        if (pending.empty()) wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        // Steps still pending at this point get no line in the log.
        if (stop_) break;
        while (!jobs_.empty()) {
          pending.push_back(std::move(jobs_.front()));
          jobs_.pop_front();
        }
      }
      // The window's size, looked at now and then only: every look is a
      // round trip that would make the probe's own resolution coarser.
      if (const long long now = NowNs(); now - looked_at_size > 100'000'000) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window_, &attributes);
        place = platform::window::PlacePicture(attributes.width, attributes.height);
        looked_at_size = now;
      }
      for (auto job = pending.begin(); job != pending.end();) {
        const long long now = NowNs();
        bool shown = true;
        for (const Pixel& p : job->pixels) {
          // The middle of the pixel's scaled block: at place.x 0 and scale 2, x 10 is read at 21.
          const int x = place.x + p.x * place.scale + place.scale / 2;
          const int y = place.y + p.y * place.scale + place.scale / 2;
          XImage* image = XGetImage(display, window_, x, y, 1, 1, AllPlanes, ZPixmap);
          if (image == nullptr) {
            shown = false;
            break;
          }
          const unsigned long value = XGetPixel(image, 0, 0);
          XDestroyImage(image);
          const platform::Rgb want = platform::kPalette[static_cast<std::size_t>(p.colour)];
          const unsigned long rgb = (static_cast<unsigned long>(want.r) << 16) |
                                    (static_cast<unsigned long>(want.g) << 8) | want.b;
          // Only the low 24 bits are compared, red highest, as rgb is packed above.
          if ((value & 0xFFFFFFul) != rgb) {
            shown = false;
            break;
          }
        }
        // A step whose pixels are all found counts as shown, however late.
        const bool given_up = !shown && now - job->began > kGiveUpNs;
        if (shown || given_up) {
          const Pixel& first = job->pixels.front();
          char line[160];
          const int n =
              std::snprintf(line, sizeof line, "%lld %lld %d %d %d %zu\n", job->began,
                            shown ? NowNs() : -1LL, first.x, first.y, first.colour, job->changed);
          // Written straight to the descriptor, with no buffer to flush at exit.
          if (n > 0) static_cast<void>(::write(fd_, line, static_cast<std::size_t>(n)));
          job = pending.erase(job);
        } else {
          ++job;
        }
      }
    }
    XCloseDisplay(display);
  }

  int fd_;
  unsigned long window_ = 0;
  std::vector<std::uint8_t> shown_;  // the screen at the last wait
  // Guards jobs_ and stop_; shown_ is touched by the game's thread alone.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<WindowProbe> WindowProbe::Start(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  // The probe owns the descriptor from here and closes it when destroyed.
  return std::make_unique<Probe>(fd);
}

}  // namespace bench
