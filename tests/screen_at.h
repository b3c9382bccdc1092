// SPDX-License-Identifier: GPL-2.0-or-later
//
// The screen a headless replay shows at a time of its game clock: that of
// the game's wait the time falls in (or the last screen, past the end), as
// a person watching the replay would see it then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "match/game.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/session/session.h"
#include "platform/session/testing.h"

namespace platform::testing_screen {

inline Framebuffer ScreenAt(std::string_view keys, std::int64_t ms) {
  class Catch final : public Backend {
   public:
    Catch(std::unique_ptr<Backend> inner, std::int64_t at, std::optional<Framebuffer>& got)
        : inner_(std::move(inner)), at_(at), got_(got) {}
    void Wait(int wait, Framebuffer& screen, KeyQueue& keys) override {
      // The wait runs up to the clock as it stands now.
      if (!got_ && gameclock() > at_) got_ = screen;
      inner_->Wait(wait, screen, keys);
    }
    void Poll(Framebuffer& screen, KeyQueue& keys) override { inner_->Poll(screen, keys); }
    void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
      if (!got_) got_ = screen;
      inner_->WaitForKey(screen, keys);
    }
    void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

   private:
    std::unique_ptr<Backend> inner_;
    std::int64_t at_;
    std::optional<Framebuffer>& got_;
  };
  std::optional<Framebuffer> got;
  testing::SetBackendWrapper([&](std::unique_ptr<Backend> inner) -> std::unique_ptr<Backend> {
    return std::make_unique<Catch>(std::move(inner), ms, got);
  });
  const HeadlessResult ran = RunHeadless(keys, WormMain);
  testing::SetBackendWrapper(nullptr);
  return got ? *got : ran.screen;
}

// Where each round of a headless replay starts: the game holds its GET
// READY banner for a second, the only wait of that length it makes.
inline std::vector<std::int64_t> RoundStarts(std::string_view keys) {
  class Note final : public Backend {
   public:
    Note(std::unique_ptr<Backend> inner, std::vector<std::int64_t>& starts)
        : inner_(std::move(inner)), starts_(starts) {}
    void Wait(int wait, Framebuffer& screen, KeyQueue& keys) override {
      if (wait == 1000) starts_.push_back(gameclock() - wait);
      inner_->Wait(wait, screen, keys);
    }
    void Poll(Framebuffer& screen, KeyQueue& keys) override { inner_->Poll(screen, keys); }
    void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
      inner_->WaitForKey(screen, keys);
    }
    void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

   private:
    std::unique_ptr<Backend> inner_;
    std::vector<std::int64_t>& starts_;
  };
  std::vector<std::int64_t> starts;
  testing::SetBackendWrapper([&](std::unique_ptr<Backend> inner) -> std::unique_ptr<Backend> {
    return std::make_unique<Note>(std::move(inner), starts);
  });
  RunHeadless(keys, WormMain);
  testing::SetBackendWrapper(nullptr);
  return starts;
}

}  // namespace platform::testing_screen
