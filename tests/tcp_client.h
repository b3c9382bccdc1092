// SPDX-License-Identifier: GPL-2.0-or-later
//
// A TCP client of the tests, to 127.0.0.1 only (from any address of the
// loopback's 127/8, as a crowd of strangers would come): it writes raw
// bytes and takes whatever comes, never waiting long.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A client's socket, closed when it goes.
class Socket {
 public:
  // From `from` ("127.3.0.1"), when given.
  explicit Socket(std::uint16_t port, const char* from = nullptr)
      : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] int fd() const { return fd_; }

  void Write(std::string_view bytes) const {
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sent < bytes.size() && std::chrono::steady_clock::now() < until) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) return;
    }
  }
  // Takes whatever has arrived into `in`; false once the server has closed.
  bool Read() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        in.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || errno != EAGAIN) return open_ = false;
      return true;
    }
  }
  [[nodiscard]] bool open() const { return open_; }

  std::string in;

 private:
  int fd_;
  bool connected_ = false;
  bool open_ = true;
};

// What a server at `port` answers to `request` by the time it closes the
// connection or `patience` runs out.
inline std::string AskOnce(std::uint16_t port, const std::string& request,
                           std::chrono::steady_clock::duration patience) {
  Socket client(port);
  client.Write(request);
  const auto until = std::chrono::steady_clock::now() + patience;
  while (client.Read() && std::chrono::steady_clock::now() < until) {
    pollfd one{client.fd(), POLLIN, 0};
    poll(&one, 1, 10);
  }
  return client.in;
}

}  // namespace platform
