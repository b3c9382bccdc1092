// SPDX-License-Identifier: GPL-2.0-or-later
//
// Finding matches: a lobby's list as hosts and strangers write to it, the
// lobby and hosts as programs, and the listing a player sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/directory.h"
#include "platform/net/find.h"
#include "platform/net/lobby_server.h"
#include "platform/net/lobby_wire.h"
#include "platform/net/match_facts.h"
#include "platform/net/relay.h"
#include "tests/net_programs.h"
#include "tests/tcp_client.h"
#include "tests/ws_client.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A host as the lobby hears it: its key pair, its address and its count.
struct FakeHost {
  wire::PublicKey key{};
  wire::SecretKey secret{};
  Sender from;
  std::uint64_t count = 0;
  std::string name;

  explicit FakeHost(std::string name_, std::uint32_t ip = htonl(0x0a000001),
                    std::uint16_t port = 7744)
      : from{ip, port}, name(std::move(name_)) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(key.data(), secret.data());
  }

  [[nodiscard]] std::string Facts(int players = 1) const {
    MatchFacts facts;
    facts.name = name;
    facts.port = from.port;
    facts.players = players;
    facts.version = "1.0.0";
    return EncodeFacts(facts);
  }

  // An entry signed with this host's key and a cookie the lobby gave it.
  wire::Bytes Entry(Directory& lobby, Clock::time_point now, bool gone = false, int players = 1) {
    const auto cookie = wire::ReadCookie(*lobby.Heard(wire::Hello(key), from, now));
    EXPECT_TRUE(cookie);
    return wire::SignedEntry({key, cookie.value_or(wire::Cookie{}), ++count, gone, Facts(players)},
                             secret);
  }
};

// What the lobby answered, read as a refusal, or none when it was no
// refusal.
std::optional<wire::Nope> Refusal(const std::optional<wire::Bytes>& answer) {
  if (!answer) return std::nullopt;
  const auto nope = wire::ReadNope(*answer);
  if (!nope) return std::nullopt;
  return nope->why;
}

bool Okayed(const std::optional<wire::Bytes>& answer) {
  return answer && wire::ReadOkay(*answer).has_value();
}

TEST(LobbyDirectory, AHostsEntryIsListedKeptFreshAndGoesWhenItEndsOrFallsSilent) {
  Directory lobby;
  const Clock::time_point t0 = Clock::now();
  FakeHost host("den");
  ASSERT_TRUE(Okayed(lobby.Heard(host.Entry(lobby, t0), host.from, t0)));
  ASSERT_EQ(lobby.Matches().size(), 1U);
  EXPECT_EQ(lobby.Matches()[0].name, "den");
  EXPECT_EQ(lobby.Matches()[0].address, "10.0.0.1");
  EXPECT_EQ(lobby.Matches()[0].players, 1);
  // A change to the match is a change to its entry.
  ASSERT_TRUE(Okayed(lobby.Heard(host.Entry(lobby, t0 + 4s, false, 3), host.from, t0 + 4s)));
  EXPECT_EQ(lobby.Matches()[0].players, 3);
  EXPECT_NE(lobby.Json(t0 + 4s)->find("\"players\":3"), std::string::npos);
  // Kept fresh, it stays; silent past its lifetime, it goes.
  lobby.Sweep(t0 + 14s);
  EXPECT_EQ(lobby.size(), 1U);
  lobby.Sweep(t0 + 20s);
  EXPECT_EQ(lobby.size(), 0U);

  FakeHost other("hall");
  ASSERT_TRUE(Okayed(lobby.Heard(other.Entry(lobby, t0), other.from, t0)));
  ASSERT_TRUE(Okayed(lobby.Heard(other.Entry(lobby, t0 + 1s, true), other.from, t0 + 1s)));
  EXPECT_EQ(lobby.size(), 0U);
}

// Nobody but the host changes or removes its entry, and nothing it once
// sent can be sent again to do so.
TEST(LobbyDirectory, ForgedStaleAndReplayedChangesAreRefused) {
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* what;
    // Makes the change to try once the host is listed with one player;
    // `lobby` and `host` as they are then.
    std::function<std::pair<wire::Bytes, Sender>(Directory&, FakeHost&)> change;
    wire::Nope why;
  };
  const Case cases[] = {
      {"another key's signature on the host's key",
       [&](Directory& lobby, FakeHost& host) {
         FakeHost thief("den");
         const auto cookie = wire::ReadCookie(*lobby.Heard(wire::Hello(host.key), host.from, t0));
         return std::pair{wire::SignedEntry({host.key, *cookie, 99, true, ""}, thief.secret),
                          host.from};
       },
       wire::Nope::kBadSign},
      {"a signed change with one byte altered",
       [&](Directory& lobby, FakeHost& host) {
         wire::Bytes entry = host.Entry(lobby, t0, false, 4);
         entry.back() ^= 1;
         return std::pair{entry, host.from};
       },
       wire::Nope::kBadSign},
      {"the host's removal of its entry, again once it listed itself anew",
       [&](Directory& lobby, FakeHost& host) {
         return std::pair{host.Entry(lobby, t0, true), host.from};
       },
       wire::Nope::kReplayed},
      {"the host's change, from another address",
       [&](Directory& lobby, FakeHost& host) {
         return std::pair{host.Entry(lobby, t0, true), Sender{htonl(0x0a000002), 7744}};
       },
       wire::Nope::kStale},
      {"a cookie two spans old",
       [&](Directory& lobby, FakeHost& host) {
         const wire::Cookie old = lobby.CookieOf(host.key, host.from, t0 - 60s);
         return std::pair{wire::SignedEntry({host.key, old, host.count + 1, true, ""}, host.secret),
                          host.from};
       },
       wire::Nope::kStale},
  };
  for (const Case& c : cases) {
    Directory lobby;
    FakeHost host("den");
    ASSERT_TRUE(Okayed(lobby.Heard(host.Entry(lobby, t0), host.from, t0))) << c.what;
    auto [change, from] = c.change(lobby, host);
    if (c.why == wire::Nope::kReplayed) {
      // Heard once (the host removing its entry and listing it again),
      // then played again.
      ASSERT_TRUE(Okayed(lobby.Heard(change, from, t0)));
      ASSERT_TRUE(Okayed(lobby.Heard(host.Entry(lobby, t0), host.from, t0)));
    }
    EXPECT_EQ(Refusal(lobby.Heard(change, from, t0)), c.why) << c.what;
    ASSERT_EQ(lobby.size(), 1U) << c.what;
    EXPECT_EQ(lobby.Matches()[0].players, 1) << c.what;
  }
}

// An entry that went (said so, or fell silent) is not brought back by a
// change it had signed: the lobby remembers its count for as long as the
// change's cookie could be good.
TEST(LobbyDirectory, AGoneEntryIsNotBroughtBackByItsOldChanges) {
  const Clock::time_point t0 = Clock::now();
  for (const bool said : {true, false}) {
    Directory lobby;
    FakeHost host("den");
    const wire::Bytes listed = host.Entry(lobby, t0);
    ASSERT_TRUE(Okayed(lobby.Heard(listed, host.from, t0)));
    Clock::time_point now = t0 + 1s;
    if (said) {
      ASSERT_TRUE(Okayed(lobby.Heard(host.Entry(lobby, now, true), host.from, now)));
    } else {
      now = t0 + 20s;
      lobby.Sweep(now);
    }
    ASSERT_EQ(lobby.size(), 0U);
    EXPECT_EQ(Refusal(lobby.Heard(listed, host.from, now)), wire::Nope::kReplayed);
    EXPECT_EQ(Refusal(lobby.Heard(listed, host.from, t0 + 2s)), wire::Nope::kReplayed);
    EXPECT_EQ(lobby.size(), 0U);
  }
}

TEST(LobbyDirectory, EntriesInAllAndFromOneAddressAreBounded) {
  const Clock::time_point t0 = Clock::now();
  DirectoryLimits limits;
  limits.max_entries = 12;
  limits.max_per_address = 3;
  limits.burst = 1000;  // only the entries' limits here
  Directory lobby(limits);
  std::vector<FakeHost> hosts;
  hosts.reserve(20);
  for (int i = 0; i < 20; ++i) {
    hosts.emplace_back("h" + std::to_string(i), htonl(0x0a000001 + static_cast<unsigned>(i / 4)),
                       static_cast<std::uint16_t>(7000 + i));
  }
  int full = 0;
  for (FakeHost& host : hosts) {
    if (Refusal(lobby.Heard(host.Entry(lobby, t0), host.from, t0)) == wire::Nope::kFull) ++full;
  }
  // Five addresses of four hosts: three each, twelve in all.
  EXPECT_EQ(lobby.size(), 12U);
  EXPECT_EQ(full, 8);
  // One gone leaves room for another.
  ASSERT_TRUE(Okayed(lobby.Heard(hosts[0].Entry(lobby, t0, true), hosts[0].from, t0)));
  EXPECT_EQ(lobby.size(), 11U);
}

TEST(LobbyDirectory, AHostNamedAsAnotherIsListedUnderANameOfItsOwn) {
  const Clock::time_point t0 = Clock::now();
  Directory lobby;
  FakeHost first("den", htonl(0x0a000001));
  FakeHost second("den", htonl(0x0a000002));
  ASSERT_TRUE(Okayed(lobby.Heard(first.Entry(lobby, t0), first.from, t0)));
  const auto answer = lobby.Heard(second.Entry(lobby, t0), second.from, t0);
  ASSERT_TRUE(Okayed(answer));
  EXPECT_EQ(wire::ReadOkay(*answer)->name, "den-2");
  ASSERT_EQ(lobby.Matches().size(), 2U);
  EXPECT_EQ(lobby.Matches()[0].name, "den");
  EXPECT_EQ(lobby.Matches()[1].name, "den-2");
}

// A flood from one address is answered a burst and then a few a second,
// and a flood from everywhere so many a second: the rest is not even read.
TEST(LobbyDirectory, AFloodIsAnsweredOnlyAsFastAsTheLimitsAllow) {
  const Clock::time_point t0 = Clock::now();
  DirectoryLimits limits;
  limits.burst = 20;
  limits.per_second = 4;
  limits.all_per_second = 100;
  Directory lobby(limits);
  FakeHost flooder("x", htonl(0x0a000009));
  int answered = 0;
  for (int i = 0; i < 1000; ++i) {
    const Clock::time_point now = t0 + std::chrono::milliseconds(i);  // a second in all
    answered += lobby.Heard(wire::Hello(flooder.key), flooder.from, now).has_value() ? 1 : 0;
  }
  EXPECT_GE(answered, 20);
  EXPECT_LE(answered, 20 + 4 + 1);
  // Many addresses at once share what everyone may have.
  answered = 0;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const Sender from{htonl(0x0b000000 + i), 1};
    answered += lobby.Heard(wire::Hello(flooder.key), from, t0 + 5s).has_value() ? 1 : 0;
  }
  EXPECT_LE(answered, 100);
}

// Nothing the lobby or a host sends is larger than what it answers, so that
// nobody can turn either against a third address.
TEST(LobbyWire, NoAnswerIsLargerThanWhatItAnswers) {
  const Clock::time_point t0 = Clock::now();
  Directory lobby;
  FakeHost host(std::string(kMaxHostName, 'n'));
  const wire::Bytes hello = wire::Hello(host.key);
  EXPECT_LE(lobby.Heard(hello, host.from, t0)->size(), hello.size());
  const wire::Bytes entry = host.Entry(lobby, t0);
  EXPECT_LE(lobby.Heard(entry, host.from, t0)->size(), entry.size());
  MatchFacts facts;
  facts.name = std::string(kMaxHostName, 'n');
  facts.address = "255.255.255.255";
  facts.players = 64;
  facts.watchers = 999;
  facts.winning_score = 999999;
  facts.version = "1234567890.12345";
  const wire::Nonce nonce{};
  EXPECT_LE(wire::Here(nonce, EncodeFacts(facts)).size(), wire::Probe(nonce).size());
  facts.address.clear();
  EXPECT_EQ(DecodeFacts(EncodeFacts(facts)), facts);
  // A probe cut short is no probe.
  wire::Bytes short_probe = wire::Probe(nonce);
  short_probe.resize(100);
  EXPECT_FALSE(wire::ReadProbe(short_probe));
}

TEST(MatchFacts, OnlyWellFormedFactsAreRead) {
  const std::pair<const char*, bool> cases[] = {
      {"name=den\nport=7744\n", true},
      {"name=den\nport=7744\nplayers=2\nseats=4\nmode=2\nscore=10\nin_play=0\npassword=1\n"
       "web=1\nwatchers=3\nversion=1.0.0\n",
       true},
      {"port=7744\n", false},                            // no name
      {"name=den\n", false},                             // no port
      {"name=den\nport=7744\nport=7745\n", false},       // twice
      {"name=den\nport=70000\n", false},                 // no port
      {"name=\nport=7744\n", false},                     // an empty name
      {"name=d\x01n\nport=7744\n", false},               // a control byte
      {"name= den\nport=7744\n", false},                 // a space at the start
      {"name=den\nport=7744\nseats=9\n", false},         // more seats than worms
      {"name=den\nport=7744\nplayers=-1\n", false},      // a negative count
      {"name=den\nport=7744\nin_play=yes\n", false},     // not 0 or 1
      {"name=den\nport=7744\nversion=1.0<b>\n", false},  // not a version
      {"name=den\nport=7744\ncolour=red\n", false},      // unknown
      {"name=den\nport=7744\nnoequals\n", false},
      {"name=den\nport=7744\naddress=1.2.3.4\n", false},  // the hearer's to say
  };
  for (const auto& [text, good] : cases) {
    EXPECT_EQ(DecodeFacts(text).has_value(), good) << text;
  }
  MatchFacts listed;
  listed.name = "a \"b\" \\ <c>";
  listed.address = "10.0.0.1";
  listed.port = 1;
  EXPECT_EQ(ParseFactsLine(FactsLine(listed)), listed);
  EXPECT_NE(FactsJson(listed).find(R"("name":"a \"b\" \\ <c>")"), std::string::npos);
  const std::string front = FrontPage({listed}, true);
  EXPECT_NE(front.find("a &quot;b&quot; \\ &lt;c&gt;"), std::string::npos);
  // Through the lobby, with the name as the browser's script reads it back.
  EXPECT_NE(front.find(R"(class="relay" data-name="a &quot;b&quot; \ &lt;c&gt;")"),
            std::string::npos)
      << front;
  EXPECT_EQ(FrontPage({listed}, false).find("class=\"relay\""), std::string::npos);
}

TEST(MatchFacts, QuickPlayTakesTheOpenMatchWithTheMostPlayers) {
  auto match = [](int players, int seats, bool in_play, bool password) {
    MatchFacts m;
    m.name = "m";
    m.players = players;
    m.seats = seats;
    m.in_play = in_play;
    m.password = password;
    return m;
  };
  EXPECT_EQ(QuickPick({}), std::nullopt);
  EXPECT_EQ(QuickPick({match(2, 4, true, false), match(4, 4, false, false)}), std::nullopt);
  EXPECT_EQ(QuickPick({match(1, 4, false, false), match(3, 4, false, false),
                       match(3, 4, false, false), match(3, 4, false, true)}),
            1U);
  EXPECT_EQ(QuickPick({match(3, 4, true, false), match(0, 2, false, false)}), 1U);
}

TEST(MatchFacts, APersonChoosesByNumberAndWatchesWithW) {
  MatchFacts m;
  m.name = "m";
  const std::vector<MatchFacts> matches(3, m);
  const std::tuple<std::string, std::optional<std::size_t>, bool> cases[] = {
      {"2\n", 1, false},         {"w3\n", 2, true},       {"\n", std::nullopt, false},
      {"", std::nullopt, false}, {"9\nx\n1\n", 0, false}, {"0\nw\n", std::nullopt, false},
  };
  for (const auto& [typed, index, watch] : cases) {
    std::istringstream in(typed);
    std::ostringstream out;
    const auto choice = Choose(matches, in, out);
    EXPECT_EQ(choice ? std::optional(choice->index) : std::nullopt, index) << typed;
    if (choice) {
      EXPECT_EQ(choice->watch, watch) << typed;
    }
  }
}

// The lobby and its hosts as programs, on 127.0.0.1.

// The port a program said it took on its first line after `said`, once it
// has; 0 when it never did.
std::uint16_t SaidPort(const Child& program, const std::string& said) {
  std::uint16_t port = 0;
  WaitUntil(
      [&] {
        const std::string out = program.Output();
        const auto at = out.find(said);
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
        port = static_cast<std::uint16_t>(std::stoi(out.substr(at + said.size())));
        return true;
      },
      10s);
  return port;
}

struct Lobby {
  std::unique_ptr<Child> child;
  std::uint16_t port = 0;
};

Lobby StartLobby() {
  Lobby lobby;
  lobby.child = std::make_unique<Child>(
      std::vector<std::string>{WORM_BINARY, "--no-settings", "--lobby-server", "--port", "0"});
  lobby.port = SaidPort(*lobby.child, "worm: lobby on UDP and TCP port ");
  return lobby;
}

std::unique_ptr<Child> ListedHost(const Lobby& lobby, const std::string& name,
                                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{WORM_BINARY,   "--no-settings",
                                "--host",      "--headless",
                                "--port",      "0",
                                "--lobby",     "127.0.0.1:" + std::to_string(lobby.port),
                                "--host-name", name};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return std::make_unique<Child>(argv);
}

// The body of what the lobby answers to GET `path`.
std::string Get(const Lobby& lobby, const std::string& path) {
  const std::string answer =
      AskOnce(lobby.port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 3s);
  const auto body = answer.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// Looks at the lobby's list until `ready` says yes, or patience runs out;
// a few times a second, as the lobby takes a few requests a second from one
// address.
bool WaitForList(const Lobby& lobby, const std::function<bool(const std::string&)>& ready,
                 std::chrono::steady_clock::duration patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (ready(Get(lobby, "/matches"))) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(300ms);
  }
}

bool Lists(const Lobby& lobby, const std::string& name) {
  return Get(lobby, "/matches").find("\"name\":\"" + name + "\"") != std::string::npos;
}

TEST(Lobby, AHostIsListedFoundAndGoesWhenItEndsHoweverItEnds) {
  Lobby lobby = StartLobby();
  ASSERT_NE(lobby.port, 0) << lobby.child->Output();
  auto host = ListedHost(lobby, "den<1>");
  auto killed = ListedHost(lobby, "killed");
  ASSERT_TRUE(WaitForList(
      lobby,
      [](const std::string& list) {
        return list.find(R"("name":"den<1>")") != std::string::npos &&
               list.find(R"("name":"killed")") != std::string::npos;
      },
      3s))
      << host->Output();
  EXPECT_NE(host->Output().find("listed in the lobby at 127.0.0.1:" + std::to_string(lobby.port) +
                                " as den<1>"),
            std::string::npos);
  const std::string json = Get(lobby, "/matches");
  EXPECT_NE(json.find(R"("address":"127.0.0.1")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("players":0,"free_seats":4)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("version":")" WORM_VERSION "\""), std::string::npos) << json;
  // The front page, its name made harmless.
  const std::string front = Get(lobby, "/");
  EXPECT_NE(front.find("den&lt;1&gt;"), std::string::npos) << front;
  EXPECT_EQ(front.find("den<1>"), std::string::npos);

  // Without a terminal, --find lists and ends.
  const Ran found =
      RunToEnd({WORM_BINARY, "--no-settings", "--find", "127.0.0.1:" + std::to_string(lobby.port)});
  EXPECT_EQ(found.status, 0) << found.output;
  EXPECT_NE(found.output.find("den<1>"), std::string::npos) << found.output;
  EXPECT_NE(found.output.find("killed"), std::string::npos) << found.output;

  // Stopped, the host takes its entry away at once; killed, the lobby lets
  // it go once it falls silent.
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Finish(), 0);
  EXPECT_TRUE(WaitForList(
      lobby, [](const std::string& list) { return list.find("den<1>") == std::string::npos; }, 3s));
  const auto killed_at = Clock::now();
  killed->Signal(SIGKILL);
  ASSERT_TRUE(Lists(lobby, "killed"));
  EXPECT_TRUE(WaitForList(
      lobby,
      [](const std::string& list) {
        return list.starts_with("[") && list.find("killed") == std::string::npos;
      },
      30s));
  EXPECT_LE(Clock::now() - killed_at, 30s);
  lobby.child->Signal(SIGTERM);
  EXPECT_EQ(lobby.child->Finish(), 0);
}

TEST(Lobby, QuickPlayJoinsTheOpenMatchOrSaysThereIsNone) {
  Lobby lobby = StartLobby();
  ASSERT_NE(lobby.port, 0) << lobby.child->Output();
  const std::string where = "127.0.0.1:" + std::to_string(lobby.port);
  const Ran none =
      RunToEnd({WORM_BINARY, "--no-settings", "--headless", "--find", where, "--quick"});
  EXPECT_EQ(none.status, 5) << none.output;
  EXPECT_NE(none.output.find("no match in the lobby at 127.0.0.1"), std::string::npos)
      << none.output;
  EXPECT_NE(Get(lobby, "/quick").find("No match is waiting for players"), std::string::npos);

  auto host = ListedHost(lobby, "open");
  auto locked = ListedHost(lobby, "locked", {"--password", "sesame"});
  ASSERT_TRUE(WaitForList(
      lobby,
      [](const std::string& list) {
        return list.find(R"("name":"open")") != std::string::npos &&
               list.find(R"("name":"locked")") != std::string::npos;
      },
      3s));
  Child guest({WORM_BINARY, "--no-settings", "--headless", "--find", where, "--quick"});
  EXPECT_TRUE(
      WaitUntil([&] { return host->Output().find(" joined (plays)") != std::string::npos; }, 10s))
      << host->Output() << guest.Output();
  EXPECT_EQ(locked->Output().find(" joined"), std::string::npos);
  EXPECT_NE(guest.Output().find("joining open at 127.0.0.1:"), std::string::npos) << guest.Output();
  // Now it has a player, and says so.
  EXPECT_TRUE(WaitForList(
      lobby,
      [](const std::string& list) {
        return list.find(R"("name":"open","address":"127.0.0.1","port":)") != std::string::npos &&
               list.find(R"("players":1,"free_seats":3)") != std::string::npos;
      },
      6s))
      << Get(lobby, "/matches");
}

// --find at what is no lobby says so and ends with a status a script can
// tell from a list: nothing listening, a host's own page server.
TEST(Lobby, FindingAtWhatIsNoLobbySaysWhatIsWrong) {
  const PageDir page;
  auto host = std::make_unique<Child>(std::vector<std::string>{WORM_BINARY, "--no-settings",
                                                               "--host", "--headless", "--port",
                                                               "0", "--page", page.path.string()});
  const std::uint16_t port = SaidPort(*host, "worm: hosting on UDP port ");
  ASSERT_NE(port, 0) << host->Output();
  // A port that was free a moment ago, and is closed.
  std::uint16_t closed = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    closed = ntohs(at.sin_port);
    close(fd);
  }
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:" + std::to_string(closed), "no lobby answers at 127.0.0.1:"},
      {"127.0.0.1:" + std::to_string(port), "is not a lobby"},
  };
  for (const auto& [where, said] : cases) {
    const Ran found = RunToEnd({WORM_BINARY, "--no-settings", "--find", where});
    EXPECT_EQ(found.status, 5) << where << ": " << found.output;
    EXPECT_NE(found.output.find(said), std::string::npos) << where << ": " << found.output;
  }
  // Joining a name no lobby lists is refused by the lobby, not waited on.
  Lobby lobby = StartLobby();
  ASSERT_NE(lobby.port, 0);
  const Ran joined = RunToEnd({WORM_BINARY, "--no-settings", "--headless", "--join",
                               "nobody@127.0.0.1:" + std::to_string(lobby.port)});
  EXPECT_EQ(joined.status, 5) << joined.output;
  EXPECT_NE(joined.output.find("lists no host nobody"), std::string::npos) << joined.output;
}

// A UDP socket of the tests on an address of the loopback of its own
// choosing, so that a stranger is another address than the hosts.
class Udp {
 public:
  explicit Udp(const char* address = "127.0.0.1")
      : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
  }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;
  ~Udp() { close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }
  // Where it is, as the relay knows its ends.
  [[nodiscard]] Sender At() const {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    return {at.sin_addr.s_addr, ntohs(at.sin_port)};
  }
  void SendTo(std::uint16_t port, const wire::Bytes& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next datagram within `patience`, if any.
  std::optional<wire::Bytes> Next(std::chrono::milliseconds patience) const {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(patience.count())) <= 0) return std::nullopt;
    wire::Bytes bytes(wire::kMaxDatagram + 1);
    const ssize_t got = recv(fd_, bytes.data(), bytes.size(), 0);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  int fd_;
};

// Strangers on other addresses of the loopback against a real lobby: one
// that replays a host's datagrams, one that signs as the host with its own
// key, one that floods it with registrations and hellos, one that floods it
// with requests for the list. The host's entry stays as the host left it,
// and the lobby goes on answering.
TEST(Lobby, StrangersNeitherChangeAnEntryNorFloodTheLobby) {
  Lobby lobby = StartLobby();
  ASSERT_NE(lobby.port, 0) << lobby.child->Output();
  ASSERT_EQ(sodium_init() >= 0, true);
  // The host, as the test plays it.
  const Udp host_socket("127.0.0.1");
  FakeHost host("den");
  host_socket.SendTo(lobby.port, wire::Hello(host.key));
  const auto cookie = wire::ReadCookie(host_socket.Next(2000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(cookie);
  const wire::Bytes listed =
      wire::SignedEntry({host.key, *cookie, 1, false, host.Facts(2)}, host.secret);
  host_socket.SendTo(lobby.port, listed);
  ASSERT_TRUE(wire::ReadOkay(host_socket.Next(2000ms).value_or(wire::Bytes{})));
  ASSERT_TRUE(Lists(lobby, "den"));

  // The same datagram again, from the host's own socket and from another
  // address: refused, and the entry is as it was.
  host_socket.SendTo(lobby.port, listed);
  const auto again = wire::ReadNope(host_socket.Next(2000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->why, wire::Nope::kReplayed);
  const Udp stranger("127.0.0.2");
  stranger.SendTo(lobby.port, listed);
  const auto stale = wire::ReadNope(stranger.Next(2000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->why, wire::Nope::kStale);
  // Its removal signed by another key, with a cookie of its own for the
  // host's key.
  FakeHost thief("den");
  stranger.SendTo(lobby.port, wire::Hello(host.key));
  const auto thief_cookie = wire::ReadCookie(stranger.Next(2000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(thief_cookie);
  stranger.SendTo(lobby.port,
                  wire::SignedEntry({host.key, *thief_cookie, 1000, true, ""}, thief.secret));
  const auto forged = wire::ReadNope(stranger.Next(2000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->why, wire::Nope::kBadSign);
  EXPECT_NE(
      Get(lobby, "/matches").find(R"("name":"den","address":"127.0.0.1","port":7744,"players":2)"),
      std::string::npos);

  // A flood of registrations from one address: a few entries at most.
  const Udp flooder("127.0.0.3");
  const auto flood_start = Clock::now();
  for (int i = 0; i < 3000; ++i) {
    FakeHost fake("f" + std::to_string(i), 0, static_cast<std::uint16_t>(1000 + i));
    flooder.SendTo(lobby.port, wire::Hello(fake.key));
  }
  int cookies = 0;
  while (flooder.Next(300ms)) ++cookies;
  const double seconds = std::chrono::duration<double>(Clock::now() - flood_start).count();
  DirectoryLimits limits;
  EXPECT_LE(cookies, static_cast<int>(limits.burst + limits.per_second * seconds) + 1);
  // A flood of requests for the list: answered only as the limits allow
  // (a burst, then a few a second), and the lobby answers others still.
  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    if (Get(lobby, "/matches").starts_with("[")) ++answered;
  }
  EXPECT_LT(answered, 200);
  EXPECT_EQ(lobby.child->Finish(0s), std::nullopt);
  host_socket.SendTo(lobby.port, wire::Hello(host.key));
  EXPECT_TRUE(wire::ReadCookie(host_socket.Next(2000ms).value_or(wire::Bytes{})));
}

// The relay, with real sockets on the loopback: a host, its guest, and a
// stranger who guesses at the pipe.
TEST(LobbyRelay, APipeCarriesOnlyBetweenItsTwoEndsOnceTheHostOpensIt) {
  const Udp lobby_socket("127.0.0.1");
  const Udp host("127.0.0.1");
  const Udp guest("127.0.0.4");
  const Udp stranger("127.0.0.5");
  RelayLimits limits;
  limits.per_guest_ip = 2;
  Relay relay(lobby_socket.fd(), limits);
  // Whatever reaches `to` within a moment, the relay serviced meanwhile.
  auto heard = [&](const Udp& to) -> std::optional<wire::Bytes> {
    const auto until = Clock::now() + 300ms;
    while (Clock::now() < until) {
      relay.Service(Clock::now());
      if (auto bytes = to.Next(10ms)) return bytes;
    }
    return std::nullopt;
  };
  const wire::Bytes hello{'h', 'i'};
  const auto port = relay.OpenPipe(guest.At(), host.At(), Clock::now());
  ASSERT_TRUE(port);
  // The host is asked, from the lobby's own socket, to open the way.
  const auto open = wire::ReadOpen(heard(host).value_or(wire::Bytes{}));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->port, *port);
  // Until it has, the guest's datagrams go nowhere; nor does a punch with
  // a guessed token, nor the right one from a stranger.
  guest.SendTo(*port, hello);
  wire::Token guessed = open->token;
  guessed[0] ^= 1;
  host.SendTo(*port, wire::Punch(guessed));
  stranger.SendTo(*port, wire::Punch(open->token));
  guest.SendTo(*port, hello);
  EXPECT_FALSE(heard(guest));
  for (int i = 0; i < 5 && wire::ReadOpen(heard(host).value_or(wire::Bytes{})); ++i) {
    // The lobby asks again while the way is shut.
  }
  // Opened, the pipe carries both ways, byte for byte.
  host.SendTo(*port, wire::Punch(open->token));
  heard(host);
  guest.SendTo(*port, hello);
  EXPECT_EQ(heard(host), hello);
  const wire::Bytes back{'y', 'o', 0, 0xff};
  host.SendTo(*port, back);
  EXPECT_EQ(heard(guest), back);
  // A stranger's datagrams reach neither end.
  stranger.SendTo(*port, hello);
  EXPECT_FALSE(heard(host));
  EXPECT_FALSE(heard(guest));
  EXPECT_EQ(relay.carried(), 2U);
  // One guest address has only so many pipes.
  const Udp second("127.0.0.4");
  const Udp third("127.0.0.4");
  EXPECT_TRUE(relay.OpenPipe(second.At(), host.At(), Clock::now()));
  EXPECT_FALSE(relay.OpenPipe(third.At(), host.At(), Clock::now()));
  EXPECT_EQ(relay.size(), 2U);
  // The same guest asking again has its own pipe again, not another.
  EXPECT_EQ(relay.OpenPipe(guest.At(), host.At(), Clock::now()), port);
}

TEST(LobbyRelay, APipeFloodedIsCarriedOnlyAsFastAsItsLimit) {
  const Udp lobby_socket("127.0.0.1");
  const Udp host("127.0.0.1");
  const Udp guest("127.0.0.6");
  RelayLimits limits;
  limits.burst = 50;
  limits.per_second = 10;
  Relay relay(lobby_socket.fd(), limits);
  const auto port = relay.OpenPipe(guest.At(), host.At(), Clock::now());
  ASSERT_TRUE(port);
  const auto open = wire::ReadOpen(host.Next(1000ms).value_or(wire::Bytes{}));
  ASSERT_TRUE(open);
  host.SendTo(*port, wire::Punch(open->token));
  const auto start = Clock::now();
  for (int i = 0; i < 2000; ++i) {
    guest.SendTo(*port, wire::Bytes(100, 'x'));
    if (i % 50 == 0) relay.Service(Clock::now());
  }
  for (int i = 0; i < 20; ++i) {
    relay.Service(Clock::now());
    std::this_thread::sleep_for(5ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(relay.carried(), static_cast<std::uint64_t>(50 + 10 * seconds + 1));
  EXPECT_GE(relay.carried(), 50U);
}

}  // namespace
}  // namespace platform::net
