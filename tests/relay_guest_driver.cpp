// SPDX-License-Identifier: GPL-2.0-or-later
//
// A guest that plays a whole match through a lobby's relay, as a person at
// another machine would type it: for the relay's tests, which run it inside
// a network namespace of their own (tests/relay_firewall_test.sh).
//
//   worm_relay_guest NAME@LOBBY PORT [KEYS [TAKEN]]
//
// It types KEYS (by default the setup of a one-worm match to a winning
// score of 1), waits until the host has taken TAKEN keys in all (another
// guest's answers, say), and presses a key now and then until the host says
// the match is over: status 0 then, 1 when it was never let in or the match
// did not end.
#include <chrono>
#include <iostream>
#include <string>

#include "platform/net/relay_guest.h"
#include "tests/typing_guest.h"

int main(int argc, char** argv) {
  using namespace platform::net;
  using namespace std::chrono_literals;
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: worm_relay_guest NAME@LOBBY PORT [KEYS [TAKEN]]\n";
    return 2;
  }
  // "\r" in KEYS, as a shell passes it, is Enter.
  std::string keys = argc > 3 ? argv[3] : " 1\rx1\rAl\rkjn ";
  for (std::size_t at; (at = keys.find("\\r")) != std::string::npos;) keys.replace(at, 2, "\r");
  const std::size_t taken = argc > 4 ? std::stoul(argv[4]) : 0;
  const auto relayed = ReadRelayed(argv[1]);
  if (!relayed) return 2;
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
  std::string error;
  TypingGuest guest([&](ENetHost* enet) { return AskForPipe(enet, *relayed, port, error); },
                    Role::kPlays);
  if (!guest.welcomed()) {
    std::cerr << "worm_relay_guest: not let in: " << error << "\n";
    return 1;
  }
  guest.Pause(500ms);
  guest.Type(keys);
  for (int i = 0; i < 600 && !guest.gone() && guest.keys_taken() < taken; ++i) guest.Pause(100ms);
  for (int i = 0; i < 150 && !guest.gone(); ++i) {
    guest.Pause(700ms);
    if (!guest.gone()) guest.Type(" ");
  }
  std::cout << "keys taken " << guest.keys_taken() << "\n";
  return guest.gone() ? 0 : 1;
}
