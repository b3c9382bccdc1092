// SPDX-License-Identifier: GPL-2.0-or-later
//
// Play across machines: the messages, what a host allows a guest, and whole
// matches between programs on this machine's loopback (127.0.0.1 only): a
// host that plays a recording in real time, guests and watchers that follow
// it headless, and peers that misbehave.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys/recording.h"
#include "platform/net/enet.h"
#include "platform/net/guest.h"
#include "platform/net/host.h"
#include "platform/net/host_guard.h"
#include "platform/net/message.h"
#include "platform/session/options.h"
#include "tests/child_process.h"
#include "tests/udp_relay.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The messages.

TEST(NetMessage, EveryMessageReadsBackAsWritten) {
  const Message messages[] = {
      Hello{kProtocolVersion, Role::kPlays, ""},
      Hello{kProtocolVersion, Role::kWatches, std::string(kMaxPassword, 'p')},
      Welcome{kProtocolVersion, 0xDEADBEEF},
      Refusal{Refused::kFull, 7},
      Keys{{{0, 32}}},
      Keys{{{0, 0}, {0, 72}, {15400, 255}, {std::int64_t{1} << 40, 13}}},
      Keys{std::vector<RecordedKey>(kMaxKeysPerMessage, RecordedKey{99, 1})},
      Covered{0, 0},
      Covered{123456789, 0xFFFFFFFF},
      Typed{{0, 75}},
      Typed{Bytes(kMaxTypedPerMessage, 'a')},
      Bye{ByeReason::kMatchOver},
      Bye{ByeReason::kLeaving},
  };
  for (const Message& message : messages) {
    const Bytes bytes = Encode(message);
    EXPECT_LE(bytes.size(), kMaxMessageSize);
    const auto back = Decode(bytes);
    ASSERT_TRUE(back.has_value()) << "type " << int{bytes[0]};
    EXPECT_EQ(*back, message) << "type " << int{bytes[0]};
  }
}

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}
Bytes With(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}
Bytes Plus(Bytes bytes, std::uint8_t extra) {
  bytes.push_back(extra);
  return bytes;
}

TEST(NetMessage, AnythingButExactlyOneWellFormedMessageIsRefusedWhole) {
  const Bytes hello = Encode(Hello{kProtocolVersion, Role::kPlays, "pw"});
  const Bytes keys = Encode(Keys{{{10, 1}, {20, 2}}});
  const Bytes typed = Encode(Typed{{1, 2, 3}});
  const Bytes covered = Encode(Covered{5, 1});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"an unknown type", {0x42, 0, 0}},
      {"type 0", {0}},
      {"a hello cut short", Cut(hello, hello.size() - 1)},
      {"a hello with a byte more", Plus(hello, 0)},
      {"a hello without the magic word", With(hello, 1, 'X')},
      {"a hello with an unknown role", With(hello, 7, 3)},
      {"a password longer than allowed",
       [] {
         Bytes b = Encode(Hello{kProtocolVersion, Role::kPlays, ""});
         b.back() = kMaxPassword + 1;
         b.resize(b.size() + kMaxPassword + 1, 'x');
         return b;
       }()},
      {"a password longer than the message", With(hello, 8, 40)},
      {"keys: none", {4, 0, 0}},
      {"keys: more than a message holds", {4, 0x01, 0x02}},
      {"keys: fewer than counted", Cut(keys, keys.size() - 9)},
      {"keys: stamps going backwards",
       [&] {
         Bytes b = keys;
         b[3] = 30;  // the first stamp after the second
         return b;
       }()},
      {"keys: a negative stamp", With(keys, 10, 0x80)},
      {"covered: a negative clock", With(covered, 8, 0x80)},
      {"covered: cut short", Cut(covered, 12)},
      {"typed: none", {6, 0}},
      {"typed: more than a message holds",
       [] {
         Bytes b{6, static_cast<std::uint8_t>(kMaxTypedPerMessage + 1)};
         b.resize(b.size() + kMaxTypedPerMessage + 1, 'a');
         return b;
       }()},
      {"typed: more bytes than counted", Plus(typed, 'x')},
      {"a refusal for no known reason", {3, 9, 1, 0}},
      {"a bye for no known reason", {7, 2}},
      {"larger than the largest message", Bytes(kMaxMessageSize + 1, 4)},
  };
  for (const Case& c : cases) EXPECT_FALSE(Decode(c.bytes).has_value()) << c.what;
}

TEST(NetMessage, WritingOutOfRangeFieldsIsTheCallersMistake) {
  EXPECT_THROW(Encode(Hello{1, Role::kPlays, std::string(kMaxPassword + 1, 'x')}),
               std::invalid_argument);
  EXPECT_THROW(Encode(Keys{}), std::invalid_argument);
  EXPECT_THROW(Encode(Keys{{{5, 1}, {4, 1}}}), std::invalid_argument);
  EXPECT_THROW(Encode(Typed{}), std::invalid_argument);
  EXPECT_THROW(Encode(Covered{-1, 0}), std::invalid_argument);
}

TEST(NetMessage, AnyVersionsHelloSaysItsVersion) {
  // A later version may add fields; its version is still where this one
  // looks for it, so that the two can refuse each other in words.
  Bytes later = Encode(Hello{9, Role::kPlays, ""});
  later.insert(later.end(), {1, 2, 3});
  EXPECT_EQ(HelloVersion(later), 9);
  EXPECT_FALSE(Decode(later).has_value());
  EXPECT_EQ(HelloVersion(Encode(Hello{})), kProtocolVersion);
  EXPECT_EQ(HelloVersion(Encode(Welcome{})), std::nullopt);
  EXPECT_EQ(HelloVersion(Bytes{1, 'W', 'O'}), std::nullopt);
}

// ---------------------------------------------------------------------------
// What a host allows a guest.

TEST(NetTypingGuard, LetsPeopleTypeAndCutsOffFloods) {
  const Clock::time_point start{};
  {
    TypingGuard guard(start);
    // Ten keys a second for a minute, each read at once.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(guard.Allow(1, 0, start + i * 100ms)) << i;
  }
  {
    // A quick burst of a name and Enter, twice.
    TypingGuard guard(start);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(guard.Allow(1, i, start + i * 10ms));
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(guard.Allow(2, i, start + 1s + i * 10ms));
  }
  {
    // A steady 200 codes a second is cut off within a second.
    TypingGuard guard(start);
    int allowed = 0;
    while (guard.Allow(1, 0, start + allowed * 5ms) && allowed < 1000) ++allowed;
    EXPECT_LT(allowed, 200);
  }
  {
    // Slowly, but with nobody reading: cut off after a few dozen.
    TypingGuard guard(start);
    std::size_t waiting = 0;
    while (guard.Allow(1, waiting, start + waiting * 200ms) && waiting < 1000) ++waiting;
    EXPECT_EQ(waiting, TypingGuard::kMaxWaiting);
  }
}

// ---------------------------------------------------------------------------
// The command line.

std::variant<Options, std::string> Parse(std::vector<std::string> args) {
  return ParseOptions(args);
}

// The link's options as the program starts it: the command line's role and
// address, the port and password of the settings in force (the file's,
// under the command line's).
TEST(NetOptions, HostJoinWatchPortPassword) {
  struct Case {
    std::vector<std::string> args;
    std::string file;  // a settings file's text
    NetOptions want;
  };
  const Case cases[] = {
      {{"--host"}, "", {NetRole::kHost, "", kDefaultPort, ""}},
      {{"--host", "--port", "9000", "--password", "sesame"},
       "",
       {NetRole::kHost, "", 9000, "sesame"}},
      {{"--port=0", "--host"}, "", {NetRole::kHost, "", 0, ""}},
      {{"--join", "192.168.1.20"}, "", {NetRole::kJoin, "192.168.1.20", kDefaultPort, ""}},
      {{"--join=example.org:7000"}, "", {NetRole::kJoin, "example.org", 7000, ""}},
      {{"--headless", "--watch", "127.0.0.1:1", "--password", "pw"},
       "",
       {NetRole::kWatch, "127.0.0.1", 1, "pw"}},
      // The file's port is the host's; a guest's stays its address's.
      {{"--host"}, "port = 9000\n", {NetRole::kHost, "", 9000, ""}},
      {{"--join", "a"},
       "port = 9000\npassword = sesame\n",
       {NetRole::kJoin, "a", kDefaultPort, "sesame"}},
      {{"--watch", "a:80"}, "port = 9000\n", {NetRole::kWatch, "a", 80, ""}},
      // The command line wins over the file, "none" included.
      {{"--host", "--port", "0"}, "port = 9000\n", {NetRole::kHost, "", 0, ""}},
      {{"--host", "--password", "none"},
       "password = sesame\n",
       {NetRole::kHost, "", kDefaultPort, ""}},
      // No role: the file's port and password wait for one.
      {{}, "port = 9000\npassword = sesame\n", {NetRole::kNone, "", kDefaultPort, "sesame"}},
  };
  for (const Case& c : cases) {
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << name << std::get<std::string>(parsed);
    const Options& options = std::get<Options>(parsed);
    const auto file = settings::ParseSettingsText(c.file, "worm.conf");
    const NetOptions got = NetInForce(options, settings::Resolve(file, options.settings).values);
    EXPECT_EQ(got.role, c.want.role) << name;
    EXPECT_EQ(got.address, c.want.address) << name;
    EXPECT_EQ(got.port, c.want.port) << name << " " << c.file;
    EXPECT_EQ(got.password, c.want.password) << name << " " << c.file;
  }
}

TEST(NetOptions, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--host", "--join", "a"}, "only one of --host, --join and --watch may be given"},
      {{"--join"}, "option '--join' needs the host's address"},
      {{"--join", "a:0"}, "option '--join' needs ADDRESS or ADDRESS:PORT, port 1 to 65535"},
      {{"--watch", "a:70000"}, "option '--watch' needs ADDRESS or ADDRESS:PORT, port 1 to 65535"},
      {{"--watch", ":80"}, "option '--watch' needs ADDRESS or ADDRESS:PORT, port 1 to 65535"},
      {{"--watch", "::1"}, "option '--watch' needs ADDRESS or ADDRESS:PORT, port 1 to 65535"},
      {{"--host", "--port", "x"},
       "option '--port': bad value 'x': it takes a whole number from 0 to 65535"},
      {{"--host", "--port=65536"},
       "option '--port': bad value '65536': it takes a whole number from 0 to 65535"},
      {{"--host", "--port"},
       "option '--port' needs a value: it takes a whole number from 0 to 65535"},
      {{"--join", "a", "--port", "5"},
       "option '--port' goes with --host (a guest gives ADDRESS:PORT)"},
      {{"--password", "pw"}, "option '--password' goes with --host, --join or --watch"},
      {{"--host", "--password", std::string(65, 'x')},
       "option '--password': bad value '" + std::string(65, 'x') +
           "': it takes none, or a word of 1 to 64 bytes"},
      {{"--host", "--password="},
       "option '--password' needs a value: it takes none, or a word of 1 to 64 bytes"},
      {{"--show-settings", "--port", "9000"},
       "option '--port' goes with --host (a guest gives ADDRESS:PORT)"},
      {{"--password", "none"}, "option '--password' goes with --host, --join or --watch"},
      {{"--join", "a", "--replay", "r.keys"},
       "options '--replay' and '--again' cannot go with --join or --watch"},
      {{"--watch", "a", "--again"},
       "options '--replay' and '--again' cannot go with --join or --watch"},
      {{"--host=yes"}, "option '--host' takes no value"},
      {{"--host", "--port", "1", "--port", "2"}, "option '--port' given twice"},
      {{"--watch", "a", "--password", "x", "--password", "x"}, "option '--password' given twice"},
      {{"--host", "--headless"}, "option '--headless' needs --replay FILE or --again"},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

// ---------------------------------------------------------------------------
// Whole matches between programs on the loopback.

constexpr auto kMatchPatience = 120s;

std::string ExamplePath(const std::string& name) {
  return std::string(WORM_EXAMPLES_DIR) + "/" + name;
}

// A port or password in the settings file is no error without a network
// role; a bad one is refused with its line before anything starts.
TEST(NetOptions, TheSettingsFileHoldsThePortAndPassword) {
  const std::string good = TempPath("net_good.conf");
  std::ofstream(good) << "port = 9000\npassword = sesame\n";
  const Ran shown = RunToEnd({WORM_BINARY, "--settings", good, "--show-settings"});
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("\nport = 9000  # from " + good + ":1\n"), std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("\npassword = sesame  # from " + good + ":2\n"), std::string::npos)
      << shown.output;
  const Ran overridden =
      RunToEnd({WORM_BINARY, "--settings", good, "--host", "--port", "0", "--show-settings"});
  EXPECT_EQ(overridden.status, 0) << overridden.output;
  EXPECT_NE(overridden.output.find("\nport = 0  # from the command line\n"), std::string::npos)
      << overridden.output;

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"port = 70000\n",
       ":1: bad value '70000' for 'port': it takes a whole number from 0 to 65535"},
      {"seed = 1\nport = -1\n",
       ":2: bad value '-1' for 'port': it takes a whole number from 0 to 65535"},
      {"password = " + std::string(65, 'x') + "\n",
       ":1: bad value '" + std::string(65, 'x') +
           "' for 'password': it takes none, or a word of 1 to 64 bytes"},
  };
  for (const Case& c : cases) {
    const std::string bad = TempPath("net_bad.conf");
    std::ofstream(bad) << c.text;
    const Ran refused = RunToEnd({WORM_BINARY, "--settings", bad, "--headless", "--host",
                                  "--replay", ExamplePath("headon_duel.keys")});
    EXPECT_EQ(refused.status, 2) << c.text;
    EXPECT_EQ(refused.output, "worm: " + bad + c.message + "\n") << c.text;
    std::filesystem::remove(bad);
  }
  std::filesystem::remove(good);
}

// One worm in standard mode winding outwards in a square spiral, turning
// `turns` times; it then runs straight on into the wall. With 24 turns the
// match lasts about 44 s of game clock.
std::string SpiralRecording(int turns) {
  std::string text;
  for (const char c : std::string(" 1\rx99\rP1\rkjy  ")) {
    text += "0 " + std::to_string(static_cast<unsigned char>(c)) + "\n";
  }
  std::int64_t at = 16400;
  for (int turn = 0; turn < turns; ++turn) {
    at += 8 * (turn / 2 + 1) * 20;
    text += std::to_string(at) + " 107\n";
  }
  return text;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path = TempPath(name);
  std::ofstream(path) << text;
  return path;
}

// Looks again and again until `ready` says yes, or patience runs out.
bool WaitUntil(const std::function<bool()>& ready, Clock::duration patience) {
  const auto deadline = Clock::now() + patience;
  while (!ready()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Whether the recording at `path` has come to a key stamped `clock` or later.
bool RecordedPast(const std::string& path, std::int64_t clock) {
  try {
    const auto keys = ParseRecording(ReadFile(path), path);
    return !keys.empty() && keys.back().stamp >= clock;
  } catch (const RecordingError&) {
    return false;  // caught half-written
  }
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A program of the match, with the files it writes.
struct Player {
  std::unique_ptr<Child> child;
  std::string record;
  std::string screenshot;
  std::uint16_t port = 0;  // a host's, once it has said it; 0 if it never did
};

// The port a host says it listens on, once it has said so.
std::uint16_t HostPort(const Child& host) {
  std::uint16_t port = 0;
  WaitUntil(
      [&] {
        const std::string out = host.Output();
        const std::string said = "worm: hosting on UDP port ";
        const auto at = out.find(said);
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
        port = static_cast<std::uint16_t>(std::stoi(out.substr(at + said.size())));
        return true;
      },
      10s);
  return port;
}

// A host playing `recording` in real time, headless, on a port of its own.
Player StartHost(const std::string& recording, const std::vector<std::string>& extra = {}) {
  Player host{nullptr, TempPath("host.keys"), TempPath("host.png")};
  std::vector<std::string> argv{WORM_BINARY,  "--host",       "--port",       "0",
                                "--headless", "--replay",     recording,      "--record",
                                host.record,  "--screenshot", host.screenshot};
  argv.insert(argv.end(), extra.begin(), extra.end());
  host.child = std::make_unique<Child>(argv);
  host.port = HostPort(*host.child);
  return host;
}

// A headless guest of the host at `port`: "--join" or "--watch".
Player StartGuest(const std::string& role, std::uint16_t port,
                  const std::vector<std::string>& extra = {}) {
  Player guest{nullptr, TempPath("guest.keys"), TempPath("guest.png")};
  std::vector<std::string> argv{
      WORM_BINARY, "--headless", role,           "127.0.0.1:" + std::to_string(port),
      "--record",  guest.record, "--screenshot", guest.screenshot};
  argv.insert(argv.end(), extra.begin(), extra.end());
  guest.child = std::make_unique<Child>(argv);
  return guest;
}

// The screenshot of the host's recording replayed headless.
std::string ReplayedScreenshot(const std::string& recording) {
  const std::string shot = TempPath("replayed.png");
  const Ran ran =
      RunToEnd({WORM_BINARY, "--headless", "--replay", recording, "--screenshot", shot});
  EXPECT_EQ(ran.status, 0) << ran.output;
  return ReadFile(shot);
}

// Every guest ended with the host, and has its recording and its screen.
void ExpectSameMatch(const Player& host, const std::vector<const Player*>& guests) {
  const std::string recording = ReadFile(host.record);
  const std::string screen = ReadFile(host.screenshot);
  ASSERT_FALSE(recording.empty());
  ASSERT_FALSE(screen.empty());
  for (const Player* guest : guests) {
    EXPECT_EQ(guest->child->Finish(kMatchPatience), 0) << guest->child->Output();
    EXPECT_EQ(ReadFile(guest->record), recording) << guest->child->Output();
    EXPECT_TRUE(ReadFile(guest->screenshot) == screen)
        << guest->screenshot << " is not " << host.screenshot << "\n"
        << guest->child->Output();
  }
  EXPECT_TRUE(ReplayedScreenshot(host.record) == screen);
}

TEST(NetMatch, GuestAndWatcherEndOnTheHostsScreenWithItsRecording) {
  Player host = StartHost(ExamplePath("headon_duel.keys"));
  ASSERT_NE(host.port, 0) << host.child->Output();
  Player guest = StartGuest("--join", host.port);
  Player watcher = StartGuest("--watch", host.port);
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest, &watcher});
  // The host's own recording is the example's match: the guests changed
  // nothing in it.
  EXPECT_TRUE(ReplayedScreenshot(host.record) ==
              ReplayedScreenshot(ExamplePath("headon_duel.keys")));
  const std::string said = host.child->Output();
  EXPECT_NE(said.find(" joined (plays)\n"), std::string::npos) << said;
  EXPECT_NE(said.find(" joined (watches)\n"), std::string::npos) << said;
}

TEST(NetMatch, ThroughALossySlowNetworkTheScreensAreStillTheSame) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(8));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  // One relay a guest: each passes one client's datagrams.
  const UdpRelay to_guest(host.port);
  const UdpRelay to_watcher(host.port);
  Player guest = StartGuest("--join", to_guest.port());
  Player watcher = StartGuest("--watch", to_watcher.port());
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest, &watcher});
  EXPECT_GT(to_guest.lost(), 0u);
  EXPECT_GT(to_watcher.lost(), 0u);
  // How far behind the host they ran, for a person reading the log.
  std::cout << guest.child->Output() << watcher.child->Output();
}

TEST(NetMatch, AGuestJoiningAfterThirtySecondsCatchesUp) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(24));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  std::this_thread::sleep_for(30s);
  ASSERT_FALSE(host.child->Finish(0s).has_value()) << "the match is over already";
  Player guest = StartGuest("--join", host.port);
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest});
}

TEST(NetMatch, TheHostPlaysOnWhenAGuestIsKilledOrStalls) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(12));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  Player killed = StartGuest("--join", host.port);
  Player stalled = StartGuest("--join", host.port);
  Player steady = StartGuest("--watch", host.port);
  // Into the round, then one guest dies and one stops answering.
  ASSERT_TRUE(WaitUntil([&] { return RecordedPast(killed.record, 16500); }, 60s));
  killed.child->Signal(SIGKILL);
  stalled.child->Signal(SIGSTOP);
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  stalled.child->Signal(SIGKILL);
  ExpectSameMatch(host, {&steady});
  EXPECT_TRUE(ReplayedScreenshot(host.record) == ReplayedScreenshot(recording));
  const std::string said = host.child->Output();
  // Both lost ones, cut off by their silence.
  EXPECT_EQ(Count(said, " left (plays)\n"), 2u) << said;
}

TEST(NetMatch, GuestsEndSoonAfterTheHostIsKilledWithStatusFive) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(12));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  Player guest = StartGuest("--join", host.port);
  Player watcher = StartGuest("--watch", host.port);
  ASSERT_TRUE(WaitUntil([&] { return RecordedPast(guest.record, 16500); }, 60s));
  std::this_thread::sleep_for(1s);
  host.child->Signal(SIGKILL);
  ASSERT_TRUE(host.child->Finish(5s).has_value());
  const std::string hosts = ReadFile(host.record);
  for (const Player* p : {&guest, &watcher}) {
    EXPECT_EQ(p->child->Finish(5s), kStatusHostGone) << p->child->Output();
    EXPECT_NE(p->child->Output().find("worm: the host has left\n"), std::string::npos)
        << p->child->Output();
    // As of the last key it had: all of it, as the host had it.
    EXPECT_EQ(ReadFile(p->record), hosts);
    EXPECT_FALSE(ReadFile(p->screenshot).empty());
  }
}

// ---------------------------------------------------------------------------
// Peers that misbehave, made here with ENet itself.

// An ENet peer of this process: a made-up guest, or a made-up host.
class Peer {
 public:
  // A guest of the host at `port`, connected once the constructor is done.
  static std::unique_ptr<Peer> Guest(std::uint16_t port) {
    auto peer = std::unique_ptr<Peer>(new Peer(nullptr));
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer->peer_ = enet_host_connect(peer->host_.get(), &address, kChannels, 0);
    peer->ServiceUntil([&] { return peer->connected_; }, 3s);
    EXPECT_TRUE(peer->connected_);
    return peer;
  }
  // A host on a port of its own.
  static std::unique_ptr<Peer> Host() {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    return std::unique_ptr<Peer>(new Peer(&address));
  }

  [[nodiscard]] std::uint16_t port() const { return host_->address.port; }
  void Send(const Bytes& bytes) {
    ASSERT_NE(peer_, nullptr);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(enet_peer_send(peer_, 0, packet), 0);
    enet_host_flush(host_.get());
  }
  void Send(const Message& message) { Send(Encode(message)); }

  // Services the connection until `done` says so or patience runs out.
  bool ServiceUntil(const std::function<bool()>& done, Clock::duration patience) {
    const auto deadline = Clock::now() + patience;
    ENetEvent event;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      if (enet_host_service(host_.get(), &event, 10) <= 0) continue;
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          connected_ = true;
          peer_ = event.peer;
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          disconnected_ = true;
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          received_.push_back(
              Bytes(event.packet->data, event.packet->data + event.packet->dataLength));
          enet_packet_destroy(event.packet);
          break;
        case ENET_EVENT_TYPE_NONE:
          break;
      }
    }
    return true;
  }

  [[nodiscard]] bool disconnected() const { return disconnected_; }
  [[nodiscard]] const std::vector<Bytes>& received() const { return received_; }

 private:
  explicit Peer(const ENetAddress* address) : host_(MakeHost(address, 1)) {
    EXPECT_TRUE(library_.ok());
    EXPECT_NE(host_, nullptr);
  }
  EnetLibrary library_;
  HostPtr host_;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool disconnected_ = false;
  std::vector<Bytes> received_;
};

// Datagrams of random bytes and sizes to a UDP port, as from nowhere.
void SendNoise(std::uint16_t port, int count) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::mt19937 random(12345);
  for (int i = 0; i < count; ++i) {
    Bytes noise(1 + random() % 1400);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    sendto(sock, noise.data(), noise.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  close(sock);
}

TEST(NetBadPeers, TheHostPlaysOnAndCutsOffWhoeverMisbehaves) {
  Player host = StartHost(ExamplePath("headon_duel.keys"), {"--password", "sesame"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  SendNoise(host.port, 500);

  struct Case {
    const char* what;
    std::vector<Bytes> sent;
    std::string host_says;
    std::optional<Refusal> refusal;
  };
  const Bytes player = Encode(Hello{kProtocolVersion, Role::kPlays, "sesame"});
  const Bytes watcher = Encode(Hello{kProtocolVersion, Role::kWatches, "sesame"});
  std::vector<Bytes> flood{player};
  for (int i = 0; i < 300; ++i) flood.push_back(Encode(Typed{{'x'}}));
  const Case cases[] = {
      {"a later version",
       {Encode(Hello{kProtocolVersion + 1, Role::kPlays, "sesame"})},
       "it speaks protocol version 2, this host 1",
       Refusal{Refused::kVersion, kProtocolVersion}},
      {"the wrong password",
       {Encode(Hello{kProtocolVersion, Role::kPlays, "open"})},
       ": wrong password",
       Refusal{Refused::kPassword, kProtocolVersion}},
      {"garbage for a hello", {Bytes{1, 2, 3}}, ": it sent something other than a hello", {}},
      {"garbage once in", {player, Bytes{0x42, 0}}, ": it sent a malformed message", {}},
      {"a flood of keys", flood, ": it sent keys faster than anyone types", {}},
      {"a watcher that types",
       {watcher, Encode(Typed{{'a'}})},
       ": it typed keys, but only watches",
       {}},
      {"a guest that speaks as a host",
       {player, Encode(Covered{5, 0})},
       ": it sent a message a guest does not send",
       {}},
      {"silence", {}, ": it said no hello", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = Peer::Guest(host.port);
    for (const Bytes& bytes : c.sent) peer->Send(bytes);
    EXPECT_TRUE(peer->ServiceUntil([&] { return peer->disconnected(); }, 6s));
    EXPECT_NE(host.child->Output().find(c.host_says), std::string::npos) << host.child->Output();
    if (c.refusal) {
      ASSERT_FALSE(peer->received().empty());
      EXPECT_EQ(Decode(peer->received().front()), Message(*c.refusal));
    }
  }
  // A guest of this very program told the wrong password.
  const Ran refused = RunToEnd({WORM_BINARY, "--headless", "--join",
                                "127.0.0.1:" + std::to_string(host.port), "--password", "open"});
  EXPECT_EQ(refused.status, kStatusRefused);
  EXPECT_EQ(refused.output, "worm: the host refused: wrong password\n");
  // And after all that, a guest with the password follows the match.
  Player guest = StartGuest("--join", host.port, {"--password", "sesame"});
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest});
  EXPECT_TRUE(ReplayedScreenshot(host.record) ==
              ReplayedScreenshot(ExamplePath("headon_duel.keys")));
}

TEST(NetBadPeers, AFullHostRefusesOneGuestMore) {
  Player host = StartHost(ExamplePath("headon_duel.keys"));
  ASSERT_NE(host.port, 0) << host.child->Output();
  std::vector<std::unique_ptr<Peer>> guests;
  for (std::size_t i = 0; i <= kMaxGuests; ++i) {
    guests.push_back(Peer::Guest(host.port));
    guests.back()->Send(Hello{kProtocolVersion, Role::kWatches, ""});
    Peer& guest = *guests.back();
    ASSERT_TRUE(guest.ServiceUntil([&] { return !guest.received().empty(); }, 5s));
  }
  for (std::size_t i = 0; i < kMaxGuests; ++i) {
    EXPECT_TRUE(
        std::holds_alternative<Welcome>(Decode(guests[i]->received().front()).value_or(Bye{})));
  }
  EXPECT_EQ(Decode(guests.back()->received().front()),
            Message(Refusal{Refused::kFull, kProtocolVersion}));
  EXPECT_NE(host.child->Output().find(": the host is full\n"), std::string::npos);
}

struct FakeHostCase {
  const char* what;
  std::vector<Message> sent;  // after the guest's hello
  Bytes then;                 // raw bytes after those, if any
  int status;
  std::string says;
};

TEST(NetBadPeers, AGuestBelievesNoHostThatBreaksTheRules) {
  const Welcome welcome{kProtocolVersion, 1};
  const FakeHostCase cases[] = {
      {"a later version",
       {Refusal{Refused::kVersion, 2}},
       {},
       kStatusRefused,
       "worm: the host speaks protocol version 2 and this worm 1: they cannot play together\n"},
      {"full",
       {Refusal{Refused::kFull, 1}},
       {},
       kStatusRefused,
       "worm: the host refused: the host is full\n"},
      {"garbage",
       {welcome},
       {0x42},
       kStatusHostGone,
       "worm: the host has left (it sent a malformed message)\n"},
      {"keys before what it covered",
       {welcome, Covered{100, 0}, Keys{{{50, 32}}}},
       {},
       kStatusHostGone,
       "worm: the host has left (it sent keys out of order)\n"},
      {"a clock going backwards",
       {welcome, Covered{100, 0}, Covered{50, 0}},
       {},
       kStatusHostGone,
       "worm: the host has left (its clock went backwards)\n"},
      {"a guest's message",
       {welcome, Typed{{1}}},
       {},
       kStatusHostGone,
       "worm: the host has left (it sent a message a host does not send)\n"},
  };
  for (const FakeHostCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = Peer::Host();
    Child guest({WORM_BINARY, "--headless", "--join", "127.0.0.1:" + std::to_string(host->port())});
    ASSERT_TRUE(host->ServiceUntil([&] { return !host->received().empty(); }, 10s));
    EXPECT_TRUE(std::holds_alternative<Hello>(Decode(host->received().front()).value_or(Bye{})));
    for (const Message& m : c.sent) host->Send(m);
    if (!c.then.empty()) host->Send(c.then);
    host->ServiceUntil([&] { return guest.Finish(0s).has_value(); }, 10s);
    EXPECT_EQ(guest.Finish(1s), c.status);
    EXPECT_EQ(guest.Output(), c.says);
  }
}

TEST(NetBadPeers, NoHostAtAllEndsTheGuestWithStatusFive) {
  // A port nobody listens on: this one, just let go.
  std::uint16_t port = 0;
  { port = Peer::Host()->port(); }
  const Ran ran =
      RunToEnd({WORM_BINARY, "--headless", "--watch", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(ran.status, kStatusHostGone);
  EXPECT_EQ(ran.output, "worm: no host answers at 127.0.0.1:" + std::to_string(port) + "\n");
}

}  // namespace
}  // namespace platform::net
