// SPDX-License-Identifier: GPL-2.0-or-later
//
// An open file descriptor, closed when it goes.
#pragma once

#include <unistd.h>

namespace platform::text {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform::text
