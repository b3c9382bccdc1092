// SPDX-License-Identifier: GPL-2.0-or-later
//
// Watching the waits of headless sessions: a backend round the one each
// session makes, handing every wait to a callback as it begins, with the
// screen as it is then and the keys it may type.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/backend.h"
#include "platform/session/testing.h"

namespace platform {

class WatchingBackend final : public Backend {
 public:
  using Watch = std::function<void(int ms, const Framebuffer& screen, KeyQueue& keys)>;
  WatchingBackend(std::unique_ptr<Backend> inner, Watch watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}
  void Wait(int ms, Framebuffer& screen, KeyQueue& keys) override {
    watch_(ms, screen, keys);
    inner_->Wait(ms, screen, keys);
  }
  void Poll(Framebuffer& screen, KeyQueue& keys) override { inner_->Poll(screen, keys); }
  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    inner_->WaitForKey(screen, keys);
  }
  void Flush(Framebuffer& screen) override { inner_->Flush(screen); }

 private:
  std::unique_ptr<Backend> inner_;
  Watch watch_;
};

// Watches the waits of the sessions started while it lives.
class WatchWaits {
 public:
  explicit WatchWaits(WatchingBackend::Watch watch) {
    testing::SetBackendWrapper([watch](std::unique_ptr<Backend> inner) {
      return std::make_unique<WatchingBackend>(std::move(inner), watch);
    });
  }
  WatchWaits(const WatchWaits&) = delete;
  WatchWaits& operator=(const WatchWaits&) = delete;
  ~WatchWaits() { testing::SetBackendWrapper(nullptr); }
};

}  // namespace platform
