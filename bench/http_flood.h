// SPDX-License-Identifier: GPL-2.0-or-later
//
// A flood of HTTP clients on 127.0.0.1 for the benches, in one of three
// kinds by `kind`: asking for the page over and over (`served` counts the
// answers), downloading the largest file and dropping it half read, or
// opening connections with half a request and staying silent. Runs until
// `stop`.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tcp_client.h"

namespace platform {

inline void FloodHttp(std::uint16_t port, int kind, const std::atomic<bool>& stop,
                      std::atomic<long>& served) {
  std::vector<std::unique_ptr<Socket>> held;
  while (!stop) {
    auto socket = std::make_unique<Socket>(port);
    switch (kind % 3) {
      case 0: {  // the page, again and again
        socket->Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        pollfd one{socket->fd(), POLLIN, 0};
        while (!stop && socket->Read() && socket->in.find("</html>") == std::string::npos) {
          poll(&one, 1, 20);
        }
        if (socket->in.starts_with("HTTP/1.1 200")) ++served;
        break;
      }
      case 1: {  // the largest file, dropped half read
        socket->Write("GET /worm.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        pollfd one{socket->fd(), POLLIN, 0};
        while (!stop && socket->Read() && socket->in.size() < 256 * 1024) poll(&one, 1, 20);
        break;
      }
      default:  // half a request, then silence
        socket->Write("GET /worm.js HTTP/1.1\r\nHo");
        held.push_back(std::move(socket));
        if (held.size() > 40) held.erase(held.begin());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
    }
  }
}

}  // namespace platform
