// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/timeline.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "platform/session/session_state.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace platform {
namespace {

constexpr std::string_view kBanner = "GET READY";
// A key held after its last look shows the bar this long.
constexpr auto kBarShown = std::chrono::seconds(3);
// While running through, the window still takes its events this often.
constexpr auto kLookWhileRunning = std::chrono::milliseconds(50);
// Held, the replay looks for the timeline's keys this often.
constexpr int kHeldLookMs = 15;

constexpr std::uint8_t kSpace = 32;
// The PC scan codes after a 0.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kPageUp = 73, kPageDown = 81,
                       kHome = 71;

std::optional<TimelineAsk> ExtendedAsk(std::uint8_t scan) {
  switch (scan) {
    case kUp:
      return TimelineAsk::kFaster;
    case kDown:
      return TimelineAsk::kSlower;
    case kLeft:
      return TimelineAsk::kBack;
    case kRight:
      return TimelineAsk::kForward;
    case kPageUp:
      return TimelineAsk::kPreviousRound;
    case kPageDown:
      return TimelineAsk::kNextRound;
    case kHome:
      return TimelineAsk::kStart;
    default:
      return std::nullopt;
  }
}

#ifdef __EMSCRIPTEN__
// What the page's controls asked since the last look (one thread: the
// page's).
std::vector<std::pair<TimelineAsk, std::int64_t>> g_page_asks;
#endif

}  // namespace

void Timeline::GraphicsText(std::string_view text, std::int64_t clock) {
  if (!text.starts_with(kBanner)) return;
  const auto at = std::lower_bound(rounds_.begin(), rounds_.end(), clock);
  if (at == rounds_.end() || *at != clock) rounds_.insert(at, clock);
}

void Timeline::SeekTo(std::int64_t to_ms, std::int64_t now) {
  to_ms = std::max<std::int64_t>(to_ms, 0);
  round_after_.reset();
  seek_to_ = to_ms;
  if (to_ms < now) throw TimelineRewind{to_ms};
}

void Timeline::Ask(TimelineAsk ask, std::int64_t now, std::int64_t to_ms) {
  // A time asked for counts from where a seek under way is going.
  const std::int64_t from = seek_to_.value_or(now);
  switch (ask) {
    case TimelineAsk::kHold:
      held_ = !held_;
      return;
    case TimelineAsk::kFaster:
      speed_ = std::min(speed_ + 1, std::size(kTimelineSpeeds) - 1);
      return;
    case TimelineAsk::kSlower:
      speed_ = speed_ == 0 ? 0 : speed_ - 1;
      return;
    case TimelineAsk::kBack:
      SeekTo(from - kTimelineStepMs, now);
      return;
    case TimelineAsk::kForward:
      SeekTo(from + kTimelineStepMs, now);
      return;
    case TimelineAsk::kStart:
      SeekTo(0, now);
      return;
    case TimelineAsk::kSeek:
      SeekTo(to_ms, now);
      return;
    case TimelineAsk::kPreviousRound: {
      // The start of the round before the one in play (the start of the
      // recording before the first).
      const auto in_play = std::upper_bound(rounds_.begin(), rounds_.end(), from);
      std::int64_t to = 0;
      if (in_play != rounds_.begin() && std::prev(in_play) != rounds_.begin()) {
        to = *std::prev(in_play, 2);
      }
      SeekTo(to, now);
      return;
    }
    case TimelineAsk::kNextRound: {
      const auto next = std::upper_bound(rounds_.begin(), rounds_.end(), from);
      if (next != rounds_.end()) {
        SeekTo(*next, now);
      } else {
        // Not seen yet: run on until the game draws it.
        seek_to_.reset();
        round_after_ = from;
      }
      return;
    }
  }
}

bool Timeline::RunsThrough(std::int64_t from, std::int64_t until) {
  if (seek_to_) {
    // The wait the time falls in is the one the seek ends in.
    if (until <= *seek_to_) return true;
    seek_to_.reset();
    return false;
  }
  if (round_after_) {
    if (!rounds_.empty() && rounds_.back() > *round_after_ && rounds_.back() <= from) {
      round_after_.reset();
      return false;
    }
    return true;
  }
  return false;
}

std::vector<TimelineAsk> TakeTimelineKeys(KeyQueue& keys, bool& half_key) {
  std::vector<TimelineAsk> asks;
  std::size_t i = 0;
  if (half_key && !keys.Empty()) {
    half_key = false;
    if (const auto ask = ExtendedAsk(keys.CodeAt(0))) {
      asks.push_back(*ask);
      keys.EraseAt(0);
    }
  }
  while (i < keys.Size()) {
    const std::uint8_t code = keys.CodeAt(i);
    if (code == kSpace) {
      asks.push_back(TimelineAsk::kHold);
      keys.EraseAt(i);
      continue;
    }
    if (code == 0) {
      if (i + 1 == keys.Size()) {
        // The scan code comes with the next look.
        half_key = true;
        keys.EraseAt(i);
        break;
      }
      if (const auto ask = ExtendedAsk(keys.CodeAt(i + 1))) {
        asks.push_back(*ask);
        keys.EraseAt(i);
        keys.EraseAt(i);
        continue;
      }
      i += 2;
      continue;
    }
    ++i;
  }
  return asks;
}

namespace {

using Clock = std::chrono::steady_clock;

class Timelined final : public Backend {
 public:
  Timelined(std::unique_ptr<Backend> inner, Session& session)
      : inner_(std::move(inner)), session_(session) {}
  // The program ends: so does its timeline, on the page too.
  ~Timelined() override { Gone(); }
  Timelined(const Timelined&) = delete;
  Timelined& operator=(const Timelined&) = delete;

  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    Timeline* timeline = Active();
    if (!timeline) {
      inner_->Wait(ms, screen, keys);
      return;
    }
    const std::int64_t until = session_.clock;
    const std::int64_t from = until - ms;
    const bool was_seeking = timeline->seeking() || timeline->seeking_round_after();
    const std::optional<std::int64_t> target = timeline->seeking();
    if (timeline->RunsThrough(from, until)) {
      // Nothing is waited for; now and then the window takes its events.
      if (const Clock::time_point now = Clock::now(); now - last_look_ >= kLookWhileRunning) {
        last_look_ = now;
        inner_->Poll(screen, keys);
        Look(*timeline, keys);
        ShowBar(*timeline);
      }
      return;
    }
    // A seek ends in this wait: the replay stands at the time asked, and
    // waits only the rest of it.
    if (was_seeking) {
      at_ = target ? std::max(from, *target) : from;
    } else {
      at_.reset();
    }
    owed_ += 2 * (until - at_.value_or(from));
    const std::int64_t real = owed_ / timeline->speed_halves();
    owed_ %= timeline->speed_halves();
    if (real > 0) {
      inner_->Wait(static_cast<int>(real), screen, keys);
    } else {
      inner_->Poll(screen, keys);
    }
    Look(*timeline, keys);
    while (timeline->held() && !timeline->seeking() && !timeline->seeking_round_after()) {
      ShowBar(*timeline);
      inner_->Wait(kHeldLookMs, screen, keys);
      Look(*timeline, keys);
    }
    ShowBar(*timeline);
  }
  void Poll(Framebuffer& screen, KeyQueue& keys) override { inner_->Poll(screen, keys); }
  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    Gone();
    inner_->WaitForKey(screen, keys);
  }
  void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

 private:
  // The timeline while the recording plays; nothing once the keyboard is
  // the game's.
  Timeline* Active() {
    if (session_.timeline && session_.replay) return session_.timeline.get();
    Gone();
    return nullptr;
  }
  void Gone() {
    if (ended_) return;
    ended_ = true;
    if (session_.timeline) session_.timeline->StopSeeking();
    if (bar_shown_) inner_->ShowTimeline(std::nullopt);
    bar_shown_ = false;
    Tell(nullptr);
  }

  // Where the replay stands: where a seek landed, within the wait it ended
  // in; else the game clock.
  [[nodiscard]] std::int64_t Now() const { return at_.value_or(session_.clock); }

  // The timeline's keys typed by now, and the page's asks.
  void Look(Timeline& timeline, KeyQueue& keys) {
    std::vector<std::pair<TimelineAsk, std::int64_t>> asks;
    for (const TimelineAsk ask : TakeTimelineKeys(keys, half_key_)) asks.emplace_back(ask, 0);
#ifdef __EMSCRIPTEN__
    asks.insert(asks.end(), g_page_asks.begin(), g_page_asks.end());
    g_page_asks.clear();
#endif
    for (const auto& [ask, to_ms] : asks) {
      bar_until_ = Clock::now() + kBarShown;
      timeline.Ask(ask, Now(), to_ms);
    }
  }

  void ShowBar(const Timeline& timeline) {
    const bool shown = timeline.held() || Clock::now() < bar_until_;
    TimelineBar bar{Now(), std::max<std::int64_t>(timeline.length_ms(), 1), timeline.rounds(),
                    timeline.held()};
    if (shown) {
      inner_->ShowTimeline(bar);
    } else if (bar_shown_) {
      inner_->ShowTimeline(std::nullopt);
    }
    bar_shown_ = shown;
    Tell(&bar);
  }

  // The page's slider, a few times a second.
  void Tell(const TimelineBar* bar) {
#ifdef __EMSCRIPTEN__
    const Clock::time_point now = Clock::now();
    if (bar && now - last_told_ < std::chrono::milliseconds(100)) return;
    last_told_ = now;
    const int speed = session_.timeline ? session_.timeline->speed_halves() : 2;
    // EM_ASM's arguments are $0, $1, ... in the script.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"
    EM_ASM(
        {
          if (Module.onTimeline)
            Module.onTimeline($0 ? {at : $1, length : $2, speed : $3 / 2, held : !!$4} : null);
        },
        bar ? 1 : 0, static_cast<double>(bar ? bar->at_ms : 0),
        static_cast<double>(bar ? bar->length_ms : 0), speed, bar && bar->held ? 1 : 0);
#pragma clang diagnostic pop
#else
    (void)bar;
#endif
  }

  std::unique_ptr<Backend> inner_;
  Session& session_;
  std::int64_t owed_ = 0;           // real time owed, in halves of a millisecond times speed
  std::optional<std::int64_t> at_;  // the time a seek landed at, in the wait it ended in
  bool half_key_ = false;
  bool ended_ = false;  // the recording ran out: the keyboard is the game's
  bool bar_shown_ = false;
  Clock::time_point bar_until_{};
  Clock::time_point last_look_{};
#ifdef __EMSCRIPTEN__
  Clock::time_point last_told_{};
#endif
};

}  // namespace

std::unique_ptr<Backend> TimelineBackend(std::unique_ptr<Backend> inner, Session& session) {
  return std::make_unique<Timelined>(std::move(inner), session);
}

}  // namespace platform

#ifdef __EMSCRIPTEN__
// The page's timeline controls (web/share.js): an ask of TimelineAsk's
// order, and the time a seek asks for.
extern "C" EMSCRIPTEN_KEEPALIVE void worm_page_timeline_ask(int ask, double to_ms) {
  if (ask < 0 || ask > static_cast<int>(platform::TimelineAsk::kSeek)) return;
  // Far fewer than a person can click between two looks; more are dropped.
  if (platform::g_page_asks.size() >= 64) return;
  // A time from the page is a number of milliseconds, within any match.
  if (!(to_ms >= 0)) to_ms = 0;
  to_ms = std::min(to_ms, 1e12);
  platform::g_page_asks.emplace_back(static_cast<platform::TimelineAsk>(ask),
                                     static_cast<std::int64_t>(to_ms));
}
#endif
