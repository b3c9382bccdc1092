// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/relay_guest.h"

#include <sodium.h>

#include <array>
#include <chrono>

#include "platform/net/lobby_wire.h"
#include "platform/net/match_facts.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The lobby is asked a few times, as a datagram may be lost, then given up
// on as a host that does not answer is.
constexpr auto kAskEvery = 500ms;
// With the wait of 500 ms for each, a silent lobby is given up on after about 3 seconds.
constexpr int kAsks = 6;

}  // namespace

// The last '@' divides the two, so "a@b@lobby" gives the name "a@b" and the lobby "lobby". An
// address with nothing before or after that '@' gives none.
std::optional<Relayed> ReadRelayed(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return std::nullopt;
  return Relayed{address.substr(0, at), address.substr(at + 1)};
}

// Blocks until an answer comes or the tries run out. It reads straight from ENet's socket and
// throws away whatever is not the lobby's answer, so a connection already running on that socket
// would lose datagrams.
std::optional<ENetAddress> AskForPipe(ENetHost* enet, const Relayed& relayed, std::uint16_t port,
                                      std::string& error) {
  ENetAddress lobby{};
  if (!GoodHostName(relayed.name)) {
    error = "no host can be listed as " + relayed.name;
    return std::nullopt;
  }
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0 || enet_address_set_host(&lobby, relayed.lobby.c_str()) != 0) {
    error = "cannot find the lobby " + relayed.lobby;
    return std::nullopt;
  }
  lobby.port = port;
  wire::Nonce nonce{};
  // One nonce serves all the tries, so a late answer to an earlier ask still counts, while an
  // answer to some other request does not.
  randombytes_buf(nonce.data(), nonce.size());
  const wire::Bytes ask = wire::Ask(nonce, relayed.name);
  // The extra byte keeps a datagram over the limit from being cut to exactly the largest allowed
  // size.
  std::array<std::uint8_t, wire::kMaxDatagram + 1> buffer{};
  for (int tries = 0; tries < kAsks; ++tries) {
    ENetBuffer out{};
    out.data = const_cast<std::uint8_t*>(ask.data());
    out.dataLength = ask.size();
    enet_socket_send(enet->socket, &lobby, &out, 1);
    const Clock::time_point until = Clock::now() + kAskEvery;
    // The deadline is fixed for each try, so stray datagrams cannot stretch the wait.
    while (Clock::now() < until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
      if (enet_socket_wait(enet->socket, &wait,
                           static_cast<enet_uint32>(std::max<std::int64_t>(left.count(), 0))) !=
              0 ||
          (wait & ENET_SOCKET_WAIT_RECEIVE) == 0) {
        // A timeout or a failed wait ends this try, and the ask goes out again if any are left.
        break;
      }
      ENetAddress from{};
      ENetBuffer in{};
      in.data = buffer.data();
      in.dataLength = buffer.size();
      const int got = enet_socket_receive(enet->socket, &from, &in, 1);
      if (got <= 0 || from.host != lobby.host || from.port != lobby.port) continue;
      const auto pipe = wire::ReadPipe({buffer.data(), static_cast<std::size_t>(got)});
      if (!pipe || pipe->nonce != nonce) continue;
      // Port zero is the lobby's refusal, an answer in itself, so asking again is pointless.
      if (pipe->port == 0) {
        error = "the lobby at " + relayed.lobby + " lists no host " + relayed.name +
                " (or has no room to relay it)";
        return std::nullopt;
      }
      ENetAddress to = lobby;
      to.port = pipe->port;
      return to;
    }
  }
  error = "no lobby answers at " + relayed.lobby + ":" + std::to_string(port);
  return std::nullopt;
}

}  // namespace platform::net
