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
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys/recording.h"
#include "platform/net/address.h"
#include "platform/net/admission.h"
#include "platform/net/auth.h"
#include "platform/net/door.h"
#include "platform/net/enet.h"
#include "platform/net/enet_wire.h"
#include "platform/net/guest.h"
#include "platform/net/host.h"
#include "platform/net/host_guard.h"
#include "platform/net/knock.h"
#include "platform/net/message.h"
#include "platform/net/refusal_log.h"
#include "platform/net/web_side.h"
#include "platform/net/wires.h"
#include "platform/session/options.h"
#include "tests/child_process.h"
#include "tests/crowd.h"
#include "tests/net_programs.h"
#include "tests/tcp_client.h"
#include "tests/udp_relay.h"
#include "tests/ws_client.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The messages.

// Bytes one after another.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}
Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

// The wire itself: each message's bytes, written out by hand, and what they
// read as; every message this version writes is written so. A field swapped
// in the writer and the reader alike, which would pass any test that writes
// and reads back, fails here.
TEST(NetMessage, TheBytesOnTheWireAndWhatTheyReadAs) {
  crypto::PublicKey key{};
  key.fill(0xAA);
  Salt salt{};
  salt.fill(0x5A);
  Draw draw{};
  draw.fill(0x3C);
  const Bytes key_bytes(key.begin(), key.end());
  const Bytes salt_bytes(salt.begin(), salt.end());
  const Bytes draw_bytes(draw.begin(), draw.end());
  struct Case {
    const char* what;
    Bytes bytes;
    Message message;
    bool written = true;  // this version writes it so (not only reads it)
  };
  const Case cases[] = {
      {"hello", Join({{1}, Text("WORM"), {3, 0, 3}, Text("1.2"), {2}, key_bytes}),
       Hello{3, "1.2", Role::kWatches, key}},
      {"the host's key, no password", Join({{10}, key_bytes, {0}, Bytes(16, 0), draw_bytes}),
       HostKey{key, false, {}, draw}},
      {"the host's key, a password", Join({{10}, key_bytes, {1}, salt_bytes, draw_bytes}),
       HostKey{key, true, salt, draw}},
      {"ready", {13}, Ready{}},
      {"welcome", {2, 3, 0, 0xEF, 0xBE, 0xAD, 0xDE}, Welcome{3, 0xDEADBEEF}},
      {"keys",
       {4, 2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 0, 0, 0, 13},
       Keys{{{10, 'a'}, {256, 13}}}},
      {"settled", {5, 0x39, 0x30, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, Settled{12345, 7}},
      {"typed", {6, 2, 'z', 'j'}, Typed{{'z', 'j'}}},
      {"beat", {14}, Beat{}},
      {"bye, the match is over", {7, 0}, Bye{ByeReason::kMatchOver}},
      {"bye, leaving", {7, 1}, Bye{ByeReason::kLeaving}},
      {"a refusal in the host's words",
       Join({{3, 1, 3, 0, 0, 0, 3}, Text("1.2"), {14}, Text("wrong password")}),
       Refusal{Refused::kPassword, 3, 0, "1.2", "wrong password"}},
      {"a refusal to wait", Join({{3, 4, 3, 0, 8, 0, 3}, Text("1.2"), {5}, Text("wait!")}),
       Refusal{Refused::kTooSoon, 3, 8, "1.2", "wait!"}},
      {"a refusal for a reason this version does not know",
       Join({{3, 9, 4, 0, 30, 0, 1}, Text("4"), {4}, Text("busy")}),
       Refusal{Refused::kOther, 4, 30, "4", "busy"}, false},
      {"protocol 2's refusal, with no sentence", Join({{3, 3, 2, 0, 0, 0, 3}, Text("1.1")}),
       Refusal{Refused::kFull, 2, 0, "1.1", ""}, false},
      {"a sentence that would move a terminal's cursor",
       Join({{3, 3, 3, 0, 0, 0, 0, 4}, Text("a\x1b[2"), {}}),
       Refusal{Refused::kFull, 3, 0, "", "a?[2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.bytes), std::optional<Message>(c.message));
    if (c.written) {
      EXPECT_EQ(Encode(c.message), c.bytes);
    }
  }
  // What the older versions read: protocol 1's refusal of a version, and
  // protocol 2's (which a guest of 2 prints as "the host runs worm ...").
  EXPECT_EQ(VersionOneRefusal(), (Bytes{3, 2, 3, 0}));
  EXPECT_EQ(VersionTwoRefusal("1.2"), Join({{3, 2, 3, 0, 0, 0, 3}, Text("1.2")}));
}

TEST(NetMessage, ARefusalSaysTheHostsSentenceOrElseItsOwnWords) {
  EXPECT_EQ(Describe(Refusal{Refused::kOther, 4, 0, "4", "busy: knock again"}),
            "busy: knock again");
  EXPECT_EQ(Describe(Refusal{Refused::kPassword, 3, 0, "", "the password is wrong"}),
            "the password is wrong");
  EXPECT_EQ(Describe(Refusal{Refused::kOther, 4, 0, "", ""}), "refused");
  EXPECT_EQ(Describe(Refusal{Refused::kFull, 2, 0, "", ""}), "the host is full");
  EXPECT_EQ(Describe(Refusal{Refused::kTooSoon, 2, 8, "", ""}),
            "too many tries from this address; try again in 8 s");
}

TEST(NetMessage, EveryMessageReadsBackAsWritten) {
  const Message messages[] = {
      Hello{kProtocolVersion, "", Role::kPlays, {}},
      Hello{kProtocolVersion, std::string(kMaxProgramVersion, 'p'), Role::kWatches, {{1, 2}}},
      HostKey{{{3}}, true, {{4, 5}}, {{6}}},
      Refusal{Refused::kFull, 7, 0, "", ""},
      Refusal{Refused::kTooSoon, kProtocolVersion, 60, "1.2.3", std::string(kMaxRefusalText, 't')},
      Keys{{{0, 0}, {0, 72}, {15400, 255}, {std::int64_t{1} << 40, 13}}},
      Keys{std::vector<RecordedKey>(kMaxKeysPerMessage, RecordedKey{99, 1})},
      Settled{123456789, 0xFFFFFFFF},
      Typed{Bytes(kMaxTypedPerMessage, 'a')},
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
  const Bytes hello = Encode(Hello{kProtocolVersion, "1.0", Role::kPlays, {}});
  const Bytes host_key = Encode(HostKey{{}, true, {}});
  const Bytes refusal = Encode(Refusal{Refused::kPassword, kProtocolVersion, 0, "1.0", "no"});
  const Bytes keys = Encode(Keys{{{10, 1}, {20, 2}}});
  const Bytes typed = Encode(Typed{{1, 2, 3}});
  const Bytes settled = Encode(Settled{5, 1});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"an unknown type", {0x42, 0, 0}},
      {"type 0", {0}},
      {"protocol 2's challenge", Join({{8}, Bytes(48, 1)})},
      {"protocol 2's answer", Join({{9}, Bytes(32, 1)})},
      {"a sealed message, which is no plain one", Join({{kSealedType}, Bytes(17, 1)})},
      {"a hello cut short", Cut(hello, hello.size() - 1)},
      {"a hello with a byte more", Plus(hello, 0)},
      {"a hello without the magic word", With(hello, 1, 'X')},
      {"a hello with an unknown role", With(hello, hello.size() - 33, 3)},
      {"protocol 2's hello, with no key", Cut(hello, hello.size() - 32)},
      {"a program version longer than allowed",
       [] {
         Bytes b = Encode(Hello{kProtocolVersion, "", Role::kPlays, {}});
         b[7] = kMaxProgramVersion + 1;
         b.insert(b.begin() + 8, kMaxProgramVersion + 1, 'x');
         return b;
       }()},
      {"a program version longer than the message", With(hello, 7, 80)},
      {"the host's key cut short", Cut(host_key, host_key.size() - 1)},
      {"the host's key, a password neither wanted nor not", With(host_key, 33, 2)},
      {"the host's key, no password but a salt", With(With(host_key, 33, 0), 40, 1)},
      {"ready with a byte more", {13, 0}},
      {"beat with a byte more", {14, 0}},
      {"a refusal cut short", Cut(refusal, refusal.size() - 1)},
      {"a refusal with a byte more", Plus(refusal, 0)},
      {"a refusal of the first version's length", Cut(refusal, 4)},
      {"a refusal's sentence longer than allowed", Join({Cut(refusal, refusal.size() - 3),
                                                         {kMaxRefusalText + 1},
                                                         Bytes(kMaxRefusalText + 1, 't')})},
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
      {"settled: a negative clock", With(settled, 8, 0x80)},
      {"settled: cut short", Cut(settled, 12)},
      {"typed: none", {6, 0}},
      {"typed: more than a message holds",
       [] {
         Bytes b{6, static_cast<std::uint8_t>(kMaxTypedPerMessage + 1)};
         b.resize(b.size() + kMaxTypedPerMessage + 1, 'a');
         return b;
       }()},
      {"typed: more bytes than counted", Plus(typed, 'x')},
      {"a bye for no known reason", {7, 2}},
      {"larger than the largest message", Bytes(kMaxMessageSize + 1, 4)},
  };
  for (const Case& c : cases) EXPECT_FALSE(Decode(c.bytes).has_value()) << c.what;
}

TEST(NetMessage, WritingOutOfRangeFieldsIsTheCallersMistake) {
  EXPECT_THROW(Encode(Hello{1, std::string(kMaxProgramVersion + 1, 'x'), Role::kPlays, {}}),
               std::invalid_argument);
  EXPECT_THROW(Encode(Refusal{Refused::kFull, 1, 0, std::string(kMaxProgramVersion + 1, 'x'), ""}),
               std::invalid_argument);
  EXPECT_THROW(Encode(Refusal{Refused::kFull, 1, 0, "", std::string(kMaxRefusalText + 1, 'x')}),
               std::invalid_argument);
  EXPECT_THROW(Encode(Keys{}), std::invalid_argument);
  EXPECT_THROW(Encode(Keys{{{5, 1}, {4, 1}}}), std::invalid_argument);
  EXPECT_THROW(Encode(Typed{}), std::invalid_argument);
  EXPECT_THROW(Encode(Settled{-1, 0}), std::invalid_argument);
}

TEST(NetMessage, AnyVersionsHelloIsReadAsFarAsItsVersionAndNoFurther) {
  // A later version may add fields; its version is still where this one
  // looks for it, so that the two can refuse each other in words.
  Bytes later = Encode(Hello{9, "3.0.1", Role::kPlays, {}});
  later.insert(later.end(), {1, 2, 3});
  EXPECT_EQ(ReadHelloVersion(later), std::uint16_t{9});
  EXPECT_FALSE(Decode(later).has_value());
  EXPECT_EQ(ReadHelloVersion(Encode(Hello{})), kProtocolVersion);
  EXPECT_FALSE(ReadHelloVersion(Encode(Welcome{})).has_value());
  EXPECT_FALSE(ReadHelloVersion(Bytes{1, 'W', 'O'}).has_value());
  // The first version's hello, password and all: its version, nothing more.
  const Bytes first{1, 'W', 'O', 'R', 'M', 1, 0, 1, 6, 's', 'e', 's', 'a', 'm', 'e'};
  EXPECT_EQ(ReadHelloVersion(first), std::uint16_t{1});
}

// ---------------------------------------------------------------------------
// What a host allows a guest.

TEST(NetDoor, WhatTheHostSaidCountsNotTheOrderItWasHeardIn) {
  struct Case {
    const char* what;
    DoorHeard heard;
    Knocked ended;
  };
  const Case cases[] = {
      {"welcomed", {.welcomed = true, .reached = true}, Knocked::kIn},
      {"refused after the hello", {.refused = true, .reached = true}, Knocked::kStatusRefused},
      // A busy guest hears the connection, the refusal of an address that
      // must wait and the hangup in one look: it was refused, and says why.
      {"refused and hung up in the first look",
       {.refused = true, .reached = true, .lost = true},
       Knocked::kStatusRefused},
      {"nothing heard", {}, Knocked::kNoAnswer},
      {"let go with no word", {.reached = true, .lost = true}, Knocked::kLetGo},
      {"dropped by the guest",
       {.reached = true, .lost = true, .lost_why = true},
       Knocked::kNoWelcome},
      {"no answer in time", {.reached = true}, Knocked::kNoWelcome},
  };
  for (const Case& c : cases) EXPECT_EQ(KnockEnded(c.heard), c.ended) << c.what;
}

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
      // Finding: on the local network at the hosts' port, or a lobby at its
      // own port unless told; a lobby on its port unless told.
      {{"--find"}, "port = 9000\n", {NetRole::kFind, "", 9000, ""}},
      {{"--find", "--quick"}, "", {NetRole::kFind, "", kDefaultPort, ""}},
      {{"--find", "lobby.example"}, "", {NetRole::kFind, "lobby.example", 7743, ""}},
      {{"--find=10.0.0.1:80"}, "port = 9000\n", {NetRole::kFind, "10.0.0.1", 80, ""}},
      {{"--lobby-server"}, "port = 9000\n", {NetRole::kLobby, "", 7743, ""}},
      {{"--lobby-server", "--port", "0"}, "", {NetRole::kLobby, "", 0, ""}},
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
      {{"--host", "--join", "a"},
       "only one of --host, --join, --watch, --find and --lobby-server may be given"},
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
      {{"--join", "a", "--page", "site"}, "option '--page' goes with --host or --lobby-server"},
      {{"--quick"}, "option '--quick' goes with --find"},
      {{"--join", "a", "--quick"}, "option '--quick' goes with --find"},
      {{"--find", "a:0"}, "option '--find' needs ADDRESS or ADDRESS:PORT, port 1 to 65535"},
      {{"--find", "a", "--port", "5"},
       "option '--port' goes with --host (a guest gives ADDRESS:PORT)"},
      {{"--lobby-server=1"}, "option '--lobby-server' takes no value"},
      {{"--find", "--host"},
       "only one of --host, --join, --watch, --find and --lobby-server may be given"},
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
  // A host without a password lets in a guest that gives one.
  Player watcher = StartGuest("--watch", host.port, {"--password", "sesame"});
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

TEST(NetMatch, AHostsComputerPlayerPlaysForItAndItsKeysGoToTheGuests) {
  // Ann answers the count, the mode, the winning score and her worm's
  // questions; the host's computer player answers worm 2's, and the match
  // ends at the prompt after the setup, where the people would go on.
  const std::string recording = WriteTemp(
      "robot_setup.keys",
      "0 32\n0 50\n0 13\n0 120\n0 51\n0 13\n0 65\n0 110\n0 110\n0 13\n0 100\n0 97\n0 110\n");
  Player host = StartHost(recording, {"--computer", "1"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  Player watcher = StartGuest("--watch", host.port);
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&watcher});
  const std::string recorded = ReadFile(host.record);
  // "CPU 2" and Enter, then its pad's keys (pad 4: 212 onwards).
  EXPECT_NE(recorded.find(" 67\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" 213\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(" 212\n"), std::string::npos) << recorded;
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
    EXPECT_NE(
        p->child->Output().find("worm: the host stopped answering (its connection timed out)\n"),
        std::string::npos)
        << p->child->Output();
    // As of the last key it had: all of it, as the host had it.
    EXPECT_EQ(ReadFile(p->record), hosts);
    EXPECT_FALSE(ReadFile(p->screenshot).empty());
  }
}

TEST(NetMatch, AGuestOfAStoppedHostSaysSoAndEnds) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(12));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  Player watcher = StartGuest("--watch", host.port);
  ASSERT_TRUE(WaitUntil([&] { return RecordedPast(watcher.record, 16500); }, 60s));
  host.child->Signal(SIGSTOP);
  const auto stopped = Clock::now();
  const auto status = watcher.child->Finish(30s);
  const double took = std::chrono::duration<double>(Clock::now() - stopped).count();
  host.child->Signal(SIGKILL);
  host.child->Signal(SIGCONT);
  EXPECT_EQ(status, kStatusHostGone) << watcher.child->Output();
  EXPECT_NE(watcher.child->Output().find("worm: the host stopped answering ("), std::string::npos)
      << watcher.child->Output();
  // For a person reading the log: how soon it said so.
  std::cout << "the watcher said so " << took << " s after the host stopped\n";
}

// A host held by its player's pause for longer than any silence a guest
// is let go for: it still beats to its guests and hears theirs, and lets
// nobody go. Its backend holds the game as a window's pause does.
class PausingBackend final : public Backend {
 public:
  explicit PausingBackend(Clock::duration pause) : pause_(pause) {}
  void Wait(int, Framebuffer&, KeyQueue&) override {
    const auto until = Clock::now() + pause_;
    while (Clock::now() < until) {
      Meanwhile();
      std::this_thread::sleep_for(5ms);
    }
  }
  void Poll(Framebuffer&, KeyQueue&) override {}
  void WaitForKey(Framebuffer&, KeyQueue&) override {}
  void Flush(Framebuffer&) override {}

 private:
  Clock::duration pause_;
};

TEST(NetMatch, AHostPausedForThirtySecondsDropsNobody) {
  std::ostringstream said;
  std::streambuf* const cerr = std::cerr.rdbuf(said.rdbuf());
  std::string error;
  auto host = net::StartHost({0, "", 1, false, {}, false, std::nullopt}, error);
  ASSERT_NE(host, nullptr) << error;
  const std::string listening = "worm: hosting on UDP port ";
  ASSERT_EQ(said.str().rfind(listening, 0), 0u) << said.str();
  const auto port = static_cast<std::uint16_t>(std::stoi(said.str().substr(listening.size())));
  auto backend = host->Wrap(std::make_unique<PausingBackend>(30s));
  Framebuffer screen;
  KeyQueue keys;
  std::atomic<bool> in{false}, gone{false}, done{false};
  std::thread guest([&] {
    TypingGuest typing(port, Role::kWatches);
    in = typing.welcomed();
    while (!done && !typing.gone()) typing.Pause(100ms);
    gone = typing.gone();
  });
  // The guest in, then the pause: a wait that holds the game for 30 s.
  const auto deadline = Clock::now() + 10s;
  while (said.str().find(" joined (watches)") == std::string::npos && Clock::now() < deadline) {
    backend->Poll(screen, keys);
    std::this_thread::sleep_for(5ms);
  }
  backend->Wait(20, screen, keys);
  backend->Poll(screen, keys);
  done = true;
  guest.join();
  host->End(0);
  std::cerr.rdbuf(cerr);
  EXPECT_TRUE(in.load());
  EXPECT_FALSE(gone.load());
  EXPECT_EQ(said.str().find("dropped"), std::string::npos) << said.str();
  EXPECT_EQ(said.str().find(" left ("), std::string::npos) << said.str();
}

// ---------------------------------------------------------------------------
// Peers that misbehave, made here with ENet itself.

// An ENet peer of this process: a made-up guest, or a made-up host.
class Peer {
 public:
  // A guest of the host at `port`, connected once the constructor is done.
  // An attacker's (`must` false) may find no room at a flooded host.
  // From `from` ("127.5.0.1"), as one of a crowd, when given.
  static std::unique_ptr<Peer> Guest(std::uint16_t port, bool must = true,
                                     const char* from = nullptr) {
    ENetAddress source{};
    if (from != nullptr) enet_address_set_host(&source, from);
    auto peer = std::unique_ptr<Peer>(new Peer(from != nullptr ? &source : nullptr));
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer->peer_ = enet_host_connect(peer->host_.get(), &address, kChannels, 0);
    peer->ServiceUntil([&] { return peer->connected_; }, 3s);
    if (must) {
      EXPECT_TRUE(peer->connected_);
    }
    return peer;
  }
  [[nodiscard]] bool connected() const { return connected_; }
  // A host on a port of its own.
  static std::unique_ptr<Peer> Host() {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    return std::unique_ptr<Peer>(new Peer(&address));
  }

  [[nodiscard]] std::uint16_t port() const { return host_->address.port; }
  // A message, sealed once there are keys (by either side's handshake).
  void Send(const Message& message) {
    if (host_channel_) return Send(host_channel_->Seal(Encode(message), false));
    Send(protocol_.Seal(message));
  }
  void Send(const Bytes& bytes) {
    ASSERT_NE(peer_, nullptr);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(enet_peer_send(peer_, 0, packet), 0);
    enet_host_flush(host_.get());
  }

  // As a made-up host: answers the guest's hello (the first thing it
  // said) with a key, with a password's when given; from then on what it
  // sends is sealed.
  void AnswerHello(const std::optional<std::string>& password = std::nullopt) {
    Salt salt{};
    salt.fill(7);
    std::optional<PasswordKey> key;
    if (password) key = PasswordKey::Derive(*password, salt);
    std::optional<HostAnswer> answer = net::AnswerHello(
        received_.front(), password ? &salt : nullptr, key ? &key->bytes() : nullptr);
    ASSERT_TRUE(answer.has_value());
    Send(answer->bytes);
    host_channel_ = std::move(answer->channel);
  }
  // The bytes of `message` sealed as the made-up host's next.
  Bytes Sealed(const Message& message) { return host_channel_->Seal(Encode(message), false); }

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
        case ENET_EVENT_TYPE_RECEIVE: {
          received_.push_back(
              Bytes(event.packet->data, event.packet->data + event.packet->dataLength));
          enet_packet_destroy(event.packet);
          if (host_channel_) break;
          GuestProtocol::Heard heard = protocol_.Hear(received_.back());
          if (heard.reply) {
            last_answer_ = *heard.reply;
            Send(*heard.reply);
          }
          if (heard.message) said_.push_back(*heard.message);
          break;
        }
        case ENET_EVENT_TYPE_NONE:
          break;
      }
    }
    return true;
  }

  // The handshake as a guest makes it: a hello, the host's key, and the
  // proof of `password` when it wants one. What the host said last.
  std::optional<Message> Login(const std::string& password, Role role = Role::kPlays) {
    protocol_ = GuestProtocol(role, password);
    Send(protocol_.Hello());
    const std::size_t before = said_.size();
    ServiceUntil(
        [&] {
          return disconnected_ ||
                 (said_.size() > before && !std::holds_alternative<HostKey>(said_.back()));
        },
        5s);
    // Its answer: the first thing after the key, whatever followed it.
    for (std::size_t i = before; i < said_.size(); ++i) {
      if (!std::holds_alternative<HostKey>(said_[i])) return said_[i];
    }
    return std::nullopt;
  }
  // What the host said, opened: every message but those that did not.
  [[nodiscard]] const std::vector<Message>& said() const { return said_; }

  [[nodiscard]] bool disconnected() const { return disconnected_; }
  [[nodiscard]] const std::vector<Bytes>& received() const { return received_; }
  [[nodiscard]] const Bytes& last_answer() const { return last_answer_; }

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
  std::vector<Message> said_;
  GuestProtocol protocol_;
  std::optional<Channel> host_channel_;  // as a made-up host
  Bytes last_answer_;                    // its proof, as a guest
};

bool IsWelcome(const std::optional<Message>& message) {
  return message && std::holds_alternative<Welcome>(*message);
}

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
    std::optional<Role> login;    // in with the password first, as this
    std::vector<Bytes> sent;      // then these bytes as they are
    std::vector<Message> sealed;  // and these sealed
    std::string host_says;
    std::optional<Bytes> refusal;  // what the host answers first
  };
  const Bytes hello = GuestProtocol().Hello();
  const std::string v = WORM_VERSION;
  std::vector<Message> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(Typed{{'x'}});
  const Case cases[] = {
      {"a later version",
       {},
       {Encode(Hello{kProtocolVersion + 1, "9.9", Role::kPlays, {}})},
       {},
       "it speaks protocol version 4, this host 3 (worm " + v + ")",
       Encode(Refusal{Refused::kVersion, kProtocolVersion, 0, WORM_VERSION,
                      "this host speaks protocol version 3 (worm " + v +
                          "): versions that cannot play together"})},
      {"the first version, password and all",
       {},
       {{1, 'W', 'O', 'R', 'M', 1, 0, 1, 6, 's', 'e', 's', 'a', 'm', 'e'}},
       {},
       "it speaks protocol version 1, this host 3",
       VersionOneRefusal()},
      {"the second version",
       {},
       {Join({{1}, Text("WORM"), {2, 0, 3}, Text("1.0"), {1}})},
       {},
       "it speaks protocol version 2, this host 3",
       VersionTwoRefusal(WORM_VERSION)},
      {"garbage for a hello",
       {},
       {Bytes{1, 2, 3}},
       {},
       ": it sent something other than a hello",
       {}},
      {"a proof with no hello",
       {},
       {Join({{kSealedType}, Bytes(17, 0)})},
       {},
       ": it sent something other than a hello",
       {}},
      {"a hello and no proof", {}, {hello}, {}, ": it gave no answer", {}},
      {"garbage for a proof",
       {},
       {hello, Bytes{0x42}},
       {},
       ": it sent something other than its proof",
       {}},
      {"garbage once in",
       Role::kPlays,
       {Bytes{0x42, 0}},
       {},
       ": it sent a message in the clear",
       {}},
      {"a message that does not open once in",
       Role::kPlays,
       {Join({{kSealedType}, Bytes(20, 0)})},
       {},
       ": it sent a message that does not open",
       {}},
      {"a flood of keys", Role::kPlays, {}, flood, ": it sent keys faster than anyone types", {}},
      {"a watcher that types",
       Role::kWatches,
       {},
       {Typed{{'a'}}},
       ": it typed keys, but only watches",
       {}},
      {"a guest that speaks as a host",
       Role::kPlays,
       {},
       {Settled{5, 0}},
       ": it sent a message a guest does not send",
       {}},
      {"silence", {}, {}, {}, ": it said no hello", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = Peer::Guest(host.port);
    if (c.login) {
      ASSERT_TRUE(IsWelcome(peer->Login("sesame", *c.login)));
    }
    for (const Bytes& bytes : c.sent) peer->Send(bytes);
    for (const Message& message : c.sealed) peer->Send(message);
    EXPECT_TRUE(peer->ServiceUntil([&] { return peer->disconnected(); }, 6s));
    EXPECT_NE(host.child->Output().find(c.host_says), std::string::npos) << host.child->Output();
    if (c.refusal) {
      ASSERT_FALSE(peer->received().empty());
      EXPECT_EQ(peer->received().front(), *c.refusal);
    }
  }
  // The wrong password, told in words to this very program; and no
  // password at all, told apart from a wrong one.
  const std::string at = "127.0.0.1:" + std::to_string(host.port);
  const Ran wrong = RunToEnd({WORM_BINARY, "--headless", "--join", at, "--password", "open"});
  EXPECT_EQ(wrong.status, kStatusRefused);
  EXPECT_EQ(wrong.output, "worm: the host refused: wrong password\n");
  const Ran none = RunToEnd({WORM_BINARY, "--headless", "--join", at});
  EXPECT_EQ(none.status, kStatusRefused);
  EXPECT_EQ(none.output, "worm: this host needs a password: give it with --password\n");
  // And after all that, a guest with the password follows the match.
  Player guest = StartGuest("--join", host.port, {"--password", "sesame"});
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest});
  EXPECT_TRUE(ReplayedScreenshot(host.record) ==
              ReplayedScreenshot(ExamplePath("headon_duel.keys")));
}

// Players and watchers have places apart, and one address only a few of
// either.
TEST(NetBadPeers, AFullHostRefusesOneGuestMore) {
  Player host = StartHost(ExamplePath("headon_duel.keys"));
  ASSERT_NE(host.port, 0) << host.child->Output();
  std::vector<std::unique_ptr<Peer>> guests;
  auto join = [&](const std::string& from, Role role) {
    guests.push_back(Peer::Guest(host.port, true, from.c_str()));
    // Whatever password it gives, a host without one lets it in.
    return guests.back()->Login("anything", role);
  };
  const auto full = [](const std::optional<Message>& said) {
    const auto* refusal = said ? std::get_if<Refusal>(&*said) : nullptr;
    return refusal != nullptr && refusal->why == Refused::kFull;
  };
  // One address: a few places, watching or playing, and no more.
  for (std::size_t i = 0; i < kPlacesPerAddress; ++i) {
    EXPECT_TRUE(IsWelcome(join("127.0.3.1", i % 2 == 0 ? Role::kWatches : Role::kPlays))) << i;
  }
  EXPECT_TRUE(full(join("127.0.3.1", Role::kWatches)));
  // Players up to their places, one an address (two are in already).
  for (std::size_t i = 2; i < kMaxGuests; ++i) {
    EXPECT_TRUE(IsWelcome(join("127.0.1." + std::to_string(i), Role::kPlays))) << i;
  }
  EXPECT_TRUE(full(join("127.0.1.200", Role::kPlays)));
  // A full match still has every watcher's place (two are taken).
  for (std::size_t i = 2; i < kMaxWatchers; ++i) {
    EXPECT_TRUE(IsWelcome(join("127.0.2." + std::to_string(i), Role::kWatches))) << i;
  }
  EXPECT_TRUE(full(join("127.0.2.200", Role::kWatches)));
  const std::string said = host.child->Output();
  EXPECT_NE(said.find("worm: refused 127.0.3.1: its address holds all the places it may\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("worm: refused 127.0.1.200: the host is full\n"), std::string::npos);
  EXPECT_NE(said.find("worm: refused 127.0.2.200: the host is full of watchers\n"),
            std::string::npos);
}

struct FakeHostCase {
  const char* what;
  std::optional<bool> key;    // the host's key first: wanting a password, or not
  std::vector<Message> sent;  // then these, sealed but for refusals
  // Then these bytes as they are; with `tamper`, the last sealed message
  // again with one byte changed (an empty one: it again, as it was).
  std::optional<Bytes> then;
  bool tamper = false;
  int status;
  std::string says;
};

TEST(NetBadPeers, AGuestBelievesNoHostThatBreaksTheRules) {
  const Welcome welcome{kProtocolVersion, 1};
  const std::string v = WORM_VERSION;
  const std::string left = "worm: the host has left (";
  const FakeHostCase cases[] = {
      {"a later version, in protocol 2's words",
       {},
       {Refusal{Refused::kVersion, 2, 0, "9.9", ""}},
       {},
       false,
       kStatusRefused,
       "worm: the host runs worm 9.9, protocol version 2, and this is worm " + v +
           ", protocol version 3: versions that cannot play together\n"},
      {"full, in the host's words",
       {},
       {Refusal{Refused::kFull, 3, 0, "9.9", "no room here"}},
       {},
       false,
       kStatusRefused,
       "worm: the host refused: no room here\n"},
      {"a reason this version does not know",
       {},
       {Refusal{Refused::kOther, 4, 0, "9.9", "busy: knock again in a moment"}},
       {},
       false,
       kStatusRefused,
       "worm: the host refused: busy: knock again in a moment\n"},
      {"a sentence with a terminal's escapes",
       {},
       {Refusal{Refused::kPassword, 3, 0, "9.9", "wrong\x1b[2J\a"}},
       {},
       false,
       kStatusRefused,
       "worm: the host refused: wrong?[2J?\n"},
      {"too many tries, in protocol 2's words",
       {},
       {Refusal{Refused::kTooSoon, 2, 8, "9.9", ""}},
       {},
       false,
       kStatusRefused,
       "worm: the host refused: too many tries from this address; try again in 8 s\n"},
      {"a password wanted when this guest has none",
       true,
       {},
       {},
       false,
       kStatusRefused,
       "worm: this host needs a password: give it with --password\n"},
      {"garbage",
       false,
       {welcome},
       Bytes{0x42},
       false,
       kStatusHostGone,
       left + "it sent a malformed message)\n"},
      {"a message in the clear once sealed",
       false,
       {welcome},
       Encode(Keys{{{0, 32}}}),
       false,
       kStatusHostGone,
       left + "it sent a message in the clear where a sealed one belongs)\n"},
      {"a sealed message changed on the way",
       false,
       {welcome, Keys{{{0, 32}}}},
       {},
       true,
       kStatusHostGone,
       left + "it sent a message that does not open: changed, out of order or not its own)\n"},
      {"a sealed message again",
       false,
       {welcome, Keys{{{0, 32}}}},
       Bytes{},
       false,
       kStatusHostGone,
       left + "it sent a message that does not open: changed, out of order or not its own)\n"},
      {"keys before what it settled",
       false,
       {welcome, Settled{100, 0}, Keys{{{50, 32}}}},
       {},
       false,
       kStatusHostGone,
       left + "it sent keys out of order)\n"},
      {"a clock going backwards",
       false,
       {welcome, Settled{100, 0}, Settled{50, 0}},
       {},
       false,
       kStatusHostGone,
       left + "its clock went backwards)\n"},
      {"a guest's message",
       false,
       {welcome, Typed{{1}}},
       {},
       false,
       kStatusHostGone,
       left + "it sent a message a host does not send)\n"},
  };
  for (const FakeHostCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = Peer::Host();
    Child guest({WORM_BINARY, "--headless", "--join", "127.0.0.1:" + std::to_string(host->port())});
    ASSERT_TRUE(host->ServiceUntil([&] { return !host->received().empty(); }, 10s));
    EXPECT_TRUE(std::holds_alternative<Hello>(Decode(host->received().front()).value_or(Bye{})));
    if (c.key) host->AnswerHello(*c.key ? std::optional<std::string>("pw") : std::nullopt);
    Bytes last;
    for (const Message& m : c.sent) {
      if (std::holds_alternative<Refusal>(m)) {
        host->Send(Encode(m));
      } else {
        last = host->Sealed(m);
        host->Send(last);
      }
    }
    if (c.then) host->Send(c.then->empty() ? last : *c.then);
    if (c.tamper) host->Send(With(last, last.size() / 2, last[last.size() / 2] ^ 1));
    host->ServiceUntil([&] { return guest.Finish(0s).has_value(); }, 10s);
    EXPECT_EQ(guest.Finish(1s), c.status);
    EXPECT_EQ(guest.Output(), c.says);
  }
}

// A host that floods a guest with keys is given up at once: the guest plays
// none of the flood and ends, rather than playing what it queued.
TEST(NetBadPeers, AGuestGivesUpAFloodingHostAtOnce) {
  auto host = Peer::Host();
  const std::string record = TempPath("flooded.keys");
  Child guest({WORM_BINARY, "--headless", "--watch", "127.0.0.1:" + std::to_string(host->port()),
               "--record", record});
  ASSERT_TRUE(host->ServiceUntil([&] { return !host->received().empty(); }, 10s));
  host->AnswerHello();
  host->Send(host->Sealed(Welcome{kProtocolVersion, 1}));
  // Keys of the setup's first question, far more than any match: stamped
  // at 0, and settled far ahead, as a host that wants the guest busy would.
  const Keys keys{std::vector<RecordedKey>(kMaxKeysPerMessage, RecordedKey{0, 'x'})};
  for (int i = 0; i <= (1 << 20) / static_cast<int>(kMaxKeysPerMessage) + 1; ++i) {
    host->Send(host->Sealed(keys));
    if (i % 64 == 0) host->ServiceUntil([] { return false; }, 1ms);
  }
  host->Send(host->Sealed(Settled{std::int64_t{1} << 40, 1u << 21}));
  host->ServiceUntil([&] { return guest.Finish(0s).has_value(); }, 60s);
  EXPECT_EQ(guest.Finish(1s), kStatusHostGone);
  EXPECT_EQ(guest.Output(), "worm: the host has left (it sent too many keys)\n");
  // None of the flood was played: the recording has at most what came
  // before the guest stopped believing it, and nothing of it after.
  EXPECT_LT(Count(ReadFile(record), "\n"), 1000u) << ReadFile(record).substr(0, 200);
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

// ---------------------------------------------------------------------------
// Who may try the host's door, and how often, on a clock of the test's own.

TEST(NetAdmission, WrongAnswersBackOffPerAddressDoublingToAMinute) {
  using std::chrono::seconds;
  const Admission::Clock::time_point t0{};
  struct Case {
    int failures;
    Admission::Clock::duration wait;
  };
  const Case cases[] = {{1, seconds(0)}, {2, seconds(0)},  {3, seconds(1)},  {4, seconds(2)},
                        {5, seconds(4)}, {8, seconds(32)}, {9, seconds(60)}, {20, seconds(60)}};
  for (const Case& c : cases) {
    Admission admission;
    for (int i = 0; i < c.failures; ++i) admission.Failed("10.0.0.1", t0);
    EXPECT_EQ(admission.Backoff("10.0.0.1", t0), c.wait) << c.failures;
    EXPECT_EQ(admission.MayCheck("10.0.0.1", t0).allowed, c.wait == seconds(0)) << c.failures;
    // Another address is not held back by this one's failures.
    EXPECT_EQ(admission.Backoff("10.0.0.2", t0), seconds(0));
    EXPECT_EQ(admission.Backoff("10.0.0.1", t0 + c.wait), seconds(0));
  }
  Admission admission;
  for (int i = 0; i < 5; ++i) admission.Failed("10.0.0.1", t0);
  admission.Succeeded("10.0.0.1");
  EXPECT_EQ(admission.Backoff("10.0.0.1", t0), seconds(0));
}

// A crowd, each of its addresses answering wrongly once and then as often
// as it likes: what is checked of it, and whether a guest from a quiet
// network is checked at once meanwhile.
TEST(NetAdmission, ACrowdWaitsBehindAGuestFromAQuietNetwork) {
  using std::chrono::seconds;
  const Admission::Clock::time_point t0{};
  struct Case {
    const char* what;
    int addresses;
    std::string (*address)(int);
    std::size_t networks;  // the crowd's
  };
  const Case cases[] = {
      {"100 IPv4 networks", 100,
       [](int i) { return "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".9"; },
       100},
      {"1,000 IPv4 networks", 1000,
       [](int i) { return "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".9"; },
       1000},
      {"1,000 addresses of one /24", 1000,
       [](int i) { return "10.7.7." + std::to_string(i % 250) + (i < 250 ? "" : ":" + std::to_string(i)); },
       1},
      {"1,000 addresses of one IPv6 /64", 1000,
       [](int i) { return "[2001:db8:0:1::" + std::to_string(i) + "]"; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Admission admission;
    Admission::Clock::time_point now = t0;
    // Each network's first wrong answer is checked, fast as they come.
    for (int i = 0; i < c.addresses; ++i) {
      now = t0 + std::chrono::milliseconds(i * 40);
      const std::string address = AddressOnly(c.address(i));
      if (admission.MayCheck(address, now).allowed) admission.Failed(address, now);
    }
    for (int i = 0; i < c.addresses; ++i) {
      EXPECT_TRUE(admission.Offends(AddressOnly(c.address(i)), now)) << i;
    }
    // Then, for ten seconds, the whole crowd again every 100 ms: only the
    // few checks a second of repeat offenders are theirs, however many
    // networks they come from, and a network's own share is fewer still.
    int checked = 0;
    for (int tick = 1; tick <= 100; ++tick) {
      const auto at = now + std::chrono::milliseconds(100 * tick);
      for (int i = 0; i < c.addresses; ++i) {
        const std::string address = AddressOnly(c.address(i));
        const Admission::Check check = admission.MayCheck(address, at);
        if (check.allowed) {
          ++checked;
          admission.Failed(address, at);
        } else {
          EXPECT_GT(check.wait, Admission::Clock::duration::zero());
        }
      }
      // A guest from a network that answered no wrong password is checked
      // at once, every time.
      EXPECT_TRUE(admission.MayCheck("192.0.2." + std::to_string(tick), at).allowed) << tick;
    }
    const double most = std::min(
        Admission::kOffendersBurst + 10 * Admission::kOffendersPerSecond,
        static_cast<double>(c.networks) * (Admission::kOffenderBurst + 10 * Admission::kOffenderPerSecond));
    EXPECT_LE(checked, most + 1);
    EXPECT_GT(checked, 0);
  }
}

TEST(NetAdmission, FreshNetworksAreCheckedManyASecondNotWithoutEnd) {
  const Admission::Clock::time_point t0{};
  Admission admission;
  int checked = 0;
  for (int i = 0; i < 1000; ++i) {
    checked += admission.MayCheck("10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1", t0)
                   .allowed
                   ? 1
                   : 0;
  }
  EXPECT_EQ(checked, static_cast<int>(Admission::kFreshBurst));
  const Admission::Check refused = admission.MayCheck("10.9.0.1", t0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_GT(refused.wait, Admission::Clock::duration::zero());
  EXPECT_LE(refused.wait, std::chrono::seconds(1));
  // A second later, the second's share.
  checked = 0;
  for (int i = 0; i < 1000; ++i) {
    checked += admission.MayCheck("10.8." + std::to_string(i % 250) + ".1", t0 + std::chrono::seconds(1)).allowed ? 1 : 0;
  }
  EXPECT_EQ(checked, static_cast<int>(Admission::kFreshPerSecond));
  // A right answer clears its address's backoff, not its network's offence.
  for (int i = 0; i < 5; ++i) admission.Failed("10.5.5.5", t0);
  admission.Succeeded("10.5.5.5");
  EXPECT_EQ(admission.Backoff("10.5.5.5", t0), Admission::Clock::duration::zero());
  EXPECT_TRUE(admission.Offends("10.5.5.6", t0));
  EXPECT_FALSE(admission.Offends("10.5.6.5", t0));
  EXPECT_FALSE(admission.Offends("10.5.5.6", t0 + Admission::kOffenceLasts + std::chrono::seconds(1)));
}

TEST(NetAdmission, WaitingPlacesAreFewAndTheOldestInTheEarliestStepMakesRoom) {
  using Step = Admission::Step;
  const Admission::Clock::time_point t0{};
  Admission admission;
  // One address: its places fill, then each newcomer lets go its oldest
  // silent one, never the one answering its challenge.
  for (Admission::Id id = 1; id <= Admission::kPendingPerAddress; ++id) {
    EXPECT_FALSE(admission.Arrive(id, "10.0.0.1", t0).drop.has_value());
  }
  admission.Reach(1, Step::kAnswering, t0);
  EXPECT_EQ(admission.Arrive(10, "10.0.0.1", t0).drop, Admission::Id{2});
  EXPECT_EQ(admission.Arrive(11, "10.0.0.1", t0).drop, Admission::Id{3});
  admission.Reach(4, Step::kRefused, t0);
  EXPECT_EQ(admission.Arrive(12, "10.0.0.1", t0).drop, Admission::Id{4});
  EXPECT_EQ(admission.Pending(), Admission::kPendingPerAddress);
  // Other addresses of its network, up to the network's places; then the
  // network's oldest in the earliest step makes room.
  Admission::Id id = 100;
  for (std::size_t i = Admission::kPendingPerAddress; i < Admission::kPendingPerNetwork; ++i) {
    ++id;
    EXPECT_FALSE(admission.Arrive(id, "10.0.0." + std::to_string(id), t0).drop.has_value());
  }
  EXPECT_EQ(admission.Arrive(++id, "10.0.0.250", t0).drop, Admission::Id{10});
  // Other networks find room up to the places there are in all; then the
  // fullest network gives one up, not the quiet ones.
  id = 1000;
  while (admission.Pending() < Admission::kPendingInAll) {
    ++id;
    EXPECT_FALSE(
        admission.Arrive(id, "10.1." + std::to_string(id % 250) + ".1", t0).drop.has_value());
  }
  EXPECT_EQ(admission.Arrive(++id, "10.2.0.1", t0).drop, Admission::Id{11});
  // Each step has a second.
  EXPECT_TRUE(admission.Overdue(t0 + std::chrono::seconds(1)).empty());
  admission.Reach(1, Step::kAnswering, t0 + std::chrono::seconds(1));
  const auto overdue = admission.Overdue(t0 + std::chrono::milliseconds(1500));
  EXPECT_EQ(overdue.size(), Admission::kPendingInAll - 1);
  EXPECT_EQ(std::count(overdue.begin(), overdue.end(), Admission::Id{1}), 0);
  // An address backing off is told so as it arrives.
  for (int i = 0; i < Admission::kFreeFailures; ++i) admission.Failed("10.0.9.9", t0);
  EXPECT_TRUE(admission.Arrive(++id, "10.0.9.9", t0).backing_off);
}

// The networks addresses are counted by.
TEST(NetAddress, AnAddressWithoutItsPortAndItsNetwork) {
  const struct {
    const char* name;
    const char* address;
    const char* network;
  } cases[] = {
      {"127.0.0.1:40000", "127.0.0.1", "127.0.0.0/24"},
      {"10.1.2.3", "10.1.2.3", "10.1.2.0/24"},
      {"[::1]:40000", "[::1]", "::/64"},
      {"[2001:db8:1:2:3:4:5:6]:7744", "[2001:db8:1:2:3:4:5:6]", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::9", "2001:db8:1:2::9", "2001:db8:1:2::/64"},
      {"[::ffff:192.0.2.7]:1", "[::ffff:192.0.2.7]", "192.0.2.0/24"},
      {"?", "?", "?"},
      {"not an address:1", "not an address", "not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressOnly(c.name), c.address) << c.name;
    EXPECT_EQ(NetworkOf(c.name), c.network) << c.name;
  }
}

TEST(NetRefusalLog, OneLineAnAddressAndReasonAMinuteWithACount) {
  std::ostringstream out;
  RefusalLog log(out);
  const RefusalLog::Clock::time_point t0{};
  for (int i = 0; i < 1000; ++i) log.Refused("10.0.0.1", "wrong password", t0 + i * 1ms);
  log.Refused("10.0.0.2", "wrong password", t0);
  log.Refused("10.0.0.1", "it said no hello", t0);
  log.Tell(t0 + 30s);
  EXPECT_EQ(out.str(),
            "worm: refused 10.0.0.1: wrong password\n"
            "worm: refused 10.0.0.2: wrong password\n"
            "worm: refused 10.0.0.1: it said no hello\n");
  out.str("");
  log.Tell(t0 + 61s);
  EXPECT_EQ(out.str(), "worm: refused 10.0.0.1 999 times more in a minute: wrong password\n");
  out.str("");
  // Thousands of addresses: a bounded number of lines, the rest together.
  for (int i = 0; i < 5000; ++i) log.Refused("10.1." + std::to_string(i), "silence", t0 + 62s);
  log.TellAll();
  EXPECT_LE(Count(out.str(), "\n"), RefusalLog::kMaxAddresses + 2);
  EXPECT_NE(out.str().find("worm: refused other addresses "), std::string::npos);
}

// ---------------------------------------------------------------------------
// Attackers on the loopback: real ENet peers against a real host.

// Connects, says hello and answers with `password`, until the host's answer.
struct Try {
  std::optional<Message> said;
  Bytes answer;
};
Try TryPassword(std::uint16_t port, const std::string& password) {
  auto peer = Peer::Guest(port, false);
  if (!peer->connected()) return {};
  Try t{peer->Login(password), peer->last_answer()};
  return t;
}

Refused WhyRefused(const std::optional<Message>& said) {
  if (const auto* refusal = said ? std::get_if<Refusal>(&*said) : nullptr) return refusal->why;
  return Refused{0};
}

TEST(NetAttack, GuessingGetsAHandfulOfTriesAndThenTheBackoff) {
  // A match long enough to outlast the guessing and the longest backoff it
  // earns (a busy machine fits one more checked guess in, which doubles the
  // wait), so that the last guest still finds the host there.
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(20));
  Player host = StartHost(recording, {"--password", "sesame"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  int checked = 0;
  int too_soon = 0;
  int guess = 0;
  const auto until = Clock::now() + 5s;
  for (; Clock::now() < until && guess < 100000; ++guess) {
    const Refused why = WhyRefused(TryPassword(host.port, "guess" + std::to_string(guess)).said);
    checked += why == Refused::kPassword ? 1 : 0;
    too_soon += why == Refused::kTooSoon ? 1 : 0;
  }
  std::cout << guess << " tries in 5 s: " << checked << " checked, " << too_soon
            << " told to wait\n";
  // Three free, then one after 1 s, after 2 s more: the fourth second at
  // most has a sixth.
  EXPECT_LE(checked, 6);
  EXPECT_GE(checked, 3);
  EXPECT_GT(too_soon, 0);
  // Right after a checked wrong guess the address waits seconds; the right
  // password from it waits its turn too, told how long in words.
  const auto patience = Clock::now() + 30s;
  while (Clock::now() < patience &&
         WhyRefused(TryPassword(host.port, "one more").said) != Refused::kPassword) {
    std::this_thread::sleep_for(50ms);
  }
  const Ran waits = RunToEnd({WORM_BINARY, "--headless", "--join",
                              "127.0.0.1:" + std::to_string(host.port), "--password", "sesame"});
  EXPECT_EQ(waits.status, kStatusRefused) << host.child->Output();
  EXPECT_NE(
      waits.output.find("worm: the host refused: too many tries from this address; try again in "),
      std::string::npos)
      << waits.output;
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  // A few lines for it all, not one a try: for each reason a line at once
  // and one with the count of the minute.
  EXPECT_LE(Count(host.child->Output(), "worm: refused "), 2u * 6) << host.child->Output();
  EXPECT_TRUE(ReplayedScreenshot(host.record) == ReplayedScreenshot(recording));
}

// A guest over WebSocket with `password`, as the page knocks: again when
// let go at a crowded door or told that the host is busy. Whether it was
// welcomed while its patience lasted.
bool WebSocketJoins(std::uint16_t port, const std::string& password) {
  const auto until = Clock::now() + 30s;
  while (Clock::now() < until) {
    WsGuest guest(port);
    if (!guest.connected()) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    const std::optional<Message> said = guest.Login(password, Role::kWatches);
    if (said && std::holds_alternative<Welcome>(*said)) return true;
    const auto* refusal = said ? std::get_if<Refusal>(&*said) : nullptr;
    if (refusal && (refusal->why != Refused::kTooSoon || refusal->wait_s > 2)) return false;
    if (refusal) std::this_thread::sleep_for(std::chrono::seconds(std::max<int>(refusal->wait_s, 1)));
  }
  return false;
}

// The crowds the host stands up to. Under the sanitizers the host and the
// crowd both run at a tenth of their speed and a thousand addresses swamp
// the machine itself, not the host's door: there the crowd of a hundred
// alone, whose rules are the same (the thousand is measured in
// bench/crowd_flood.cpp).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCrowds[] = {100};
#else
constexpr int kCrowds[] = {100, 1000};
#endif

// A crowd of 100 and of 1,000 addresses, each of its own network, answering
// wrongly as fast as the host answers: a watcher of this program with the
// password and one over WebSocket, as the page is, still get in, and the
// watcher's recording of the match is the host's.
void CrowdLeavesTheGuestsTheirWayIn(Crowd::Over over) {
  const PageDir page;
  for (const int addresses : kCrowds) {
    SCOPED_TRACE(std::to_string(addresses) + " addresses");
    const std::string recording = WriteTemp("spiral.keys", SpiralRecording(4));
    Player host = StartHost(recording, {"--password", "sesame", "--page", page.path.string()});
    ASSERT_NE(host.port, 0) << host.child->Output();
    Crowd crowd(over, host.port, addresses);
    // At full strength: every address has been answered by now.
    WaitUntil([&] { return crowd.tally().answers >= 2 * addresses; }, 10s);
    const Clock::time_point asked = Clock::now();
    Player watcher = StartGuest("--watch", host.port, {"--password", "sesame"});
    EXPECT_TRUE(WaitUntil(
        [&] { return host.child->Output().find(" joined (watches)") != std::string::npos; }, 30s))
        << watcher.child->Output();
    const auto native_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    const Clock::time_point web_asked = Clock::now();
    EXPECT_TRUE(WebSocketJoins(host.port, "sesame"));
    const auto web_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - web_asked);
    crowd.Stop();
    std::cout << addresses << " addresses: " << crowd.tally().answers << " wrong answers, "
              << crowd.tally().checked << " checked, " << crowd.tally().waited
              << " told to wait; the watcher in after " << native_ms.count()
              << " ms, the WebSocket guest after " << web_ms.count() << " ms\n";
    ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
    ASSERT_EQ(watcher.child->Finish(10s), 0) << watcher.child->Output();
    EXPECT_EQ(ReadFile(watcher.record), ReadFile(host.record));
    // However many addresses, a bounded number of lines.
    EXPECT_LE(Count(host.child->Output(), "\n"), RefusalLog::kMaxAddresses * 4 + 20);
  }
}

TEST(NetAttack, ACrowdOfWrongAnswersOverEnetLeavesTheGuestsTheirWayIn) {
  CrowdLeavesTheGuestsTheirWayIn(Crowd::Over::kEnet);
}

TEST(NetAttack, ACrowdOfWrongAnswersOverWebSocketLeavesTheGuestsTheirWayIn) {
  CrowdLeavesTheGuestsTheirWayIn(Crowd::Over::kWebSocket);
}

// What a GET of the page from 127.0.0.1 is answered with, within a few
// seconds: 0 for nothing.
int PageStatus(std::uint16_t port) {
  const std::string said = AskOnce(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 3s);
  return said.starts_with("HTTP/1.1 ") ? std::stoi(said.substr(9, 3)) : 0;
}

// Everything at once: crowds of wrong answers over both transports, slow
// requests holding the TCP side, pages of other sites opening /play and
// asking for HTTP/2. The page still loads, a watcher and a WebSocket guest
// with the password get in, and the watcher's recording of the match is
// the host's.
TEST(NetAttack, EverythingAtOnceLeavesTheMatchExact) {
  const PageDir page;
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(4));
  Player host = StartHost(recording, {"--password", "sesame", "--page", page.path.string(),
                                      "--page-origins", "https://worm.example.org"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  // The page the settings name opens /play; another site's does not.
  const auto upgrade = [&](const std::string& origin) {
    return AskOnce(host.port,
                   "GET /play HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port) +
                       "\r\nOrigin: " + origin +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
                   500ms);
  };
  EXPECT_TRUE(upgrade("https://worm.example.org").starts_with("HTTP/1.1 101"));
  EXPECT_FALSE(upgrade("https://evil.example").starts_with("HTTP/1.1 101"));
  Crowd over_enet(Crowd::Over::kEnet, host.port, 100, 2);
  Crowd over_web(Crowd::Over::kWebSocket, host.port, 100, 2);
  SlowCrowd slow(host.port, 5, 16);
  std::atomic<bool> on{true};
  std::thread strangers([&] {
    while (on) {
      Socket foreign(host.port, "127.9.9.9");
      foreign.Write("GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                    "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
      Socket h2c(host.port, "127.9.9.10");
      h2c.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n");
      std::this_thread::sleep_for(50ms);
    }
  });
  WaitUntil([&] { return over_enet.tally().answers + over_web.tally().answers >= 400; }, 10s);
  Player watcher = StartGuest("--watch", host.port, {"--password", "sesame"});
  EXPECT_TRUE(WaitUntil(
      [&] { return host.child->Output().find(" joined (watches)") != std::string::npos; }, 30s))
      << watcher.child->Output();
  EXPECT_TRUE(WebSocketJoins(host.port, "sesame"));
  int loaded = 0;
  for (int i = 0; i < 20; ++i) loaded += PageStatus(host.port) == 200 ? 1 : 0;
  EXPECT_GE(loaded, 19);
  on = false;
  strangers.join();
  over_enet.Stop();
  over_web.Stop();
  slow.Stop();
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ASSERT_EQ(watcher.child->Finish(10s), 0) << watcher.child->Output();
  EXPECT_EQ(ReadFile(watcher.record), ReadFile(host.record));
  EXPECT_TRUE(ReplayedScreenshot(host.record) == ReplayedScreenshot(recording));
  EXPECT_NE(host.child->Output().find("a page of another site opened it (http://evil.example)"),
            std::string::npos);
}

TEST(NetAttack, ACapturedProofIsWorthNothingForAnotherConnection) {
  Player host = StartHost(ExamplePath("headon_duel.keys"), {"--password", "sesame"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  const Try overheard = TryPassword(host.port, "sesame");
  ASSERT_TRUE(IsWelcome(overheard.said));
  ASSERT_FALSE(overheard.answer.empty());
  auto replayer = Peer::Guest(host.port);
  replayer->Send(GuestProtocol().Hello());
  ASSERT_TRUE(replayer->ServiceUntil([&] { return !replayer->received().empty(); }, 5s));
  replayer->Send(overheard.answer);
  ASSERT_TRUE(replayer->ServiceUntil([&] { return replayer->received().size() > 1; }, 5s));
  EXPECT_EQ(WhyRefused(Decode(replayer->received().back())), Refused::kPassword);
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
}

TEST(NetAttack, OverWebSocketTheSamePasswordIsAskedAndTheSameLimitsHold) {
  const PageDir page;
  Player host = StartHost(ExamplePath("headon_duel.keys"),
                          {"--password", "sesame", "--page", page.path.string()});
  ASSERT_NE(host.port, 0) << host.child->Output();
  // One address, either way in: its wrong answers count together, and past
  // the free ones it waits whichever way it comes back.
  struct Case {
    bool web;
    std::string password;
    Refused refused;  // 0: welcomed
  };
  const Case cases[] = {
      {true, "sesame", Refused{0}},          {false, "sesame", Refused{0}},
      {true, "open up", Refused::kPassword}, {false, "open up", Refused::kPassword},
      {true, "please", Refused::kPassword},  {true, "sesame", Refused::kTooSoon},
  };
  for (const Case& c : cases) {
    std::optional<Message> said;
    if (c.web) {
      WsGuest guest(host.port);
      ASSERT_TRUE(guest.connected());
      said = guest.Login(c.password);
    } else {
      said = TryPassword(host.port, c.password).said;
    }
    const std::string what = (c.web ? "WebSocket, " : "ENet, ") + c.password;
    if (c.refused == Refused{0}) {
      EXPECT_TRUE(IsWelcome(said)) << what;
    } else {
      EXPECT_EQ(WhyRefused(said), c.refused) << what;
    }
  }
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  EXPECT_NE(host.child->Output().find("worm: refused 127.0.0.1: wrong password\n"),
            std::string::npos)
      << host.child->Output();
}

TEST(NetAttack, OneOnThePathSeesNoPassword) {
  const std::string password = "correct horse battery";
  Player host = StartHost(ExamplePath("headon_duel.keys"), {"--password", password});
  ASSERT_NE(host.port, 0) << host.child->Output();
  const UdpRelay path(host.port, 1ms, 0ms, 0.0);
  Player guest = StartGuest("--join", path.port(), {"--password", password});
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  ExpectSameMatch(host, {&guest});
  const Bytes seen = path.Seen();
  ASSERT_GT(seen.size(), 1000u);
  for (const std::string& part : {password, std::string("horse"), std::string("battery")}) {
    EXPECT_EQ(std::search(seen.begin(), seen.end(), part.begin(), part.end()), seen.end()) << part;
  }
}

// One on the path who changes a byte of every fifth reliable message from
// the host (a message sent again changed as it was the first time): the
// watcher stops and says why, and never plays on with another match.
TEST(NetAttack, AMessageChangedOnThePathStopsTheWatcherWithAWord) {
  for (const std::string password : {"", "sesame"}) {
    SCOPED_TRACE(password.empty() ? "no password" : "a password");
    const std::vector<std::string> locked = password.empty()
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{"--password", password};
    Player host = StartHost(ExamplePath("headon_duel.keys"), locked);
    ASSERT_NE(host.port, 0) << host.child->Output();
    std::map<std::uint32_t, bool> changed;  // by channel and number
    std::size_t count = 0;
    std::atomic<std::size_t> tampered{0};
    const UdpRelay path(host.port, 1ms, 0ms, 0.0, [&](Bytes& datagram, bool to_server) {
      if (to_server) return;
      ForEachReliable(datagram, [&](std::uint8_t channel, std::uint16_t number, std::uint8_t* bytes,
                                    std::size_t size) {
        if (size == 0) return;
        auto [it, fresh] = changed.try_emplace(std::uint32_t{channel} << 16 | number, false);
        if (fresh) it->second = ++count % 5 == 0;
        if (!it->second) return;
        bytes[size / 2] ^= 0x20;
        ++tampered;
      });
    });
    Player watcher = StartGuest("--watch", path.port(), locked);
    EXPECT_EQ(watcher.child->Finish(kMatchPatience), kStatusHostGone) << watcher.child->Output();
    EXPECT_NE(watcher.child->Output().find("it sent a message that does not open"),
              std::string::npos)
        << watcher.child->Output();
    EXPECT_GT(tampered.load(), 0u);
    ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  }
}

// One on the path who changes what a guest types (every reliable message
// from the guest after its hello): the host lets the guest go, and none of
// it reaches the match.
TEST(NetAttack, TypedKeysChangedOnThePathAreCaught) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(12));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  std::size_t count = 0;
  std::atomic<std::size_t> tampered{0};
  const UdpRelay path(host.port, 1ms, 0ms, 0.0, [&](Bytes& datagram, bool to_server) {
    if (!to_server) return;
    ForEachReliable(datagram,
                    [&](std::uint8_t, std::uint16_t, std::uint8_t* bytes, std::size_t size) {
                      if (size == 0 || ++count == 1) return;
                      bytes[size - 1] ^= 0x02;
                      ++tampered;
                    });
  });
  TypingGuest guest(path.port());
  ASSERT_TRUE(guest.welcomed());
  guest.Type("1");
  guest.Pause(5s);
  EXPECT_TRUE(guest.gone());
  EXPECT_GT(tampered.load(), 0u);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return host.child->Output().find("it sent a message that does not open") !=
               std::string::npos;
      },
      10s))
      << host.child->Output();
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
  // The host's match is its recording's, none of the guest's keys in it.
  EXPECT_TRUE(ReplayedScreenshot(host.record) == ReplayedScreenshot(recording));
}

// A guest that says nothing at all once in, not even a beat: let go.
TEST(NetAttack, AGuestSilentForFiveSecondsIsLetGo) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(12));
  Player host = StartHost(recording);
  ASSERT_NE(host.port, 0) << host.child->Output();
  auto peer = Peer::Guest(host.port);
  ASSERT_TRUE(IsWelcome(peer->Login("", Role::kWatches)));
  EXPECT_TRUE(peer->ServiceUntil([&] { return peer->disconnected(); }, 20s));
  EXPECT_NE(host.child->Output().find("(watches): it said nothing for 5 s"), std::string::npos)
      << host.child->Output();
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
}

// Connections from one address that never say hello, each made again as
// soon as the host lets it go, for as long as the test runs.
class SilentCrowd {
 public:
  SilentCrowd(std::uint16_t port, std::size_t size) : host_(MakeHost(nullptr, size)) {
    enet_address_set_host(&address_, "127.0.0.1");
    address_.port = port;
    for (std::size_t i = 0; i < size; ++i) enet_host_connect(host_.get(), &address_, kChannels, 0);
    thread_ = std::thread([this] { Run(); });
  }
  SilentCrowd(const SilentCrowd&) = delete;
  SilentCrowd& operator=(const SilentCrowd&) = delete;
  ~SilentCrowd() {
    stop_ = true;
    thread_.join();
  }
  [[nodiscard]] std::size_t reconnects() const { return reconnects_; }
  [[nodiscard]] std::size_t connected() const { return connected_; }

 private:
  void Run() {
    const auto deadline = Clock::now() + 5min;  // stops by itself, whatever the test does
    ENetEvent event;
    while (!stop_ && Clock::now() < deadline) {
      if (enet_host_service(host_.get(), &event, 5) <= 0) continue;
      if (event.type == ENET_EVENT_TYPE_CONNECT) ++connected_;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        ++reconnects_;
        enet_host_connect(host_.get(), &address_, kChannels, 0);
      }
    }
  }
  EnetLibrary library_;
  HostPtr host_;
  ENetAddress address_{};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reconnects_{0}, connected_{0};
  std::thread thread_;
};

TEST(NetAttack, TwelveSilentConnectionsKeepNoGuestOut) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(8));
  Player host = StartHost(recording, {"--password", "sesame"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  const SilentCrowd crowd(host.port, 12);
  ASSERT_TRUE(WaitUntil([&] { return crowd.reconnects() > 12; }, 10s));
  for (const char* role : {"--join", "--watch"}) {
    SCOPED_TRACE(role);
    const auto before = Count(host.child->Output(), " joined (");
    Player guest = StartGuest(role, host.port, {"--password", "sesame"});
    EXPECT_TRUE(WaitUntil([&] { return Count(host.child->Output(), " joined (") > before; }, 2s))
        << guest.child->Output() << host.child->Output();
  }
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
}

// A host's run from its start to its end, and what it wrote.
struct TimedHost {
  std::string recording, screenshot;
  Clock::duration took;
};

// Connections from this process that try wrong passwords, say nothing,
// send noise, as fast as they can for as long as `busy` holds.
void Flood(std::uint16_t port, const std::atomic<bool>& busy) {
  const auto deadline = Clock::now() + 5min;
  const SilentCrowd crowd(port, 12);
  for (int i = 0; busy && Clock::now() < deadline; ++i) {
    TryPassword(port, "wrong" + std::to_string(i));
    SendNoise(port, 20);
  }
}

TEST(NetAttack, AFloodOfHandshakesLeavesTheMatchOnTime) {
  const std::string recording = WriteTemp("spiral.keys", SpiralRecording(8));
  const auto run = [&](bool flooded) {
    const auto started = Clock::now();
    Player host = StartHost(recording, {"--password", "sesame"});
    EXPECT_NE(host.port, 0) << host.child->Output();
    std::atomic<bool> busy{flooded};
    std::thread flood;
    if (flooded) flood = std::thread([&] { Flood(host.port, busy); });
    const auto status = host.child->Finish(kMatchPatience);
    const auto took = Clock::now() - started;
    busy = false;
    if (flood.joinable()) flood.join();
    EXPECT_EQ(status, 0) << host.child->Output();
    if (flooded) {
      // For each of six reasons a line at once and one with the count of
      // the minute.
      EXPECT_LE(Count(host.child->Output(), "worm: refused "), 2u * 6) << host.child->Output();
    }
    return TimedHost{ReadFile(host.record), ReadFile(host.screenshot), took};
  };
  const TimedHost calm = run(false);
  const TimedHost flooded = run(true);
  EXPECT_EQ(flooded.recording, calm.recording);
  EXPECT_TRUE(flooded.screenshot == calm.screenshot);
  // Late by no more than a share of a second over the whole match: before
  // the service had a budget, twenty seconds of this made it seconds late.
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(flooded.took - calm.took);
  std::cout << "flooded host took " << late.count() << " ms longer than the calm one\n";
  EXPECT_LT(late, 1500ms);
}

// ---------------------------------------------------------------------------
// A run that never starts writes nothing.

TEST(NetOutputs, ARunThatFailsAtItsNetworkStartLeavesItsFilesAsTheyWere) {
  const std::string kept = "seed 7\n0 32\n120 13\n";
  const std::string precious = WriteTemp("precious.keys", kept);
  const std::string picture = WriteTemp("precious.png", "a picture");
  Player host = StartHost(ExamplePath("headon_duel.keys"), {"--password", "sesame"});
  ASSERT_NE(host.port, 0) << host.child->Output();
  std::uint16_t nobody = 0;
  { nobody = Peer::Host()->port(); }
  const std::string at = "127.0.0.1:" + std::to_string(host.port);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"no host", {"--join", "127.0.0.1:" + std::to_string(nobody)}, kStatusHostGone},
      {"a wrong password", {"--join", at, "--password", "open"}, kStatusRefused},
      {"no password", {"--watch", at}, kStatusRefused},
      {"a port taken",
       {"--host", "--port", std::to_string(host.port), "--replay", ExamplePath("headon_duel.keys")},
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{WORM_BINARY, "--headless",   "--record",
                                  precious,    "--screenshot", picture};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Ran ran = RunToEnd(argv);
    EXPECT_EQ(ran.status, c.status) << c.what << ": " << ran.output;
    EXPECT_EQ(ReadFile(precious), kept) << c.what;
    EXPECT_EQ(ReadFile(picture), "a picture") << c.what;
  }
  ASSERT_EQ(host.child->Finish(kMatchPatience), 0) << host.child->Output();
}

// ---------------------------------------------------------------------------
// A guest plays only its own worm.

// What a guard says of each key in turn, the keys it lets through taken by
// the game: on a host with a keyboard, and on a dedicated one.
TEST(NetSourceGuard, ASeatIsWhoeverAnswersItsFirstQuestion) {
  constexpr SourceGuard::Source kHere = 0, kAnn = 1, kBob = 2;
  const KeyRole count{0, -1, false, true}, mode = count, play{0, -1, true},
      prompt{0, -1, true, false, true};
  auto name = [](int player) { return KeyRole{player, -1, false}; };
  auto key = [](int player, int binding) { return KeyRole{player, binding, false}; };
  struct Step {
    std::uint8_t code;
    SourceGuard::Source from;
    KeyRole role;
    bool allowed;
  };
  const struct {
    const char* what;
    bool keyboard;
    std::vector<Step> steps;
  } cases[] = {
      {"a host with a keyboard",
       true,
       {
           // The count, the mode and the score are this machine's.
           {'3', kAnn, count, false},
           {'3', kHere, count, true},
           {'\r', kHere, count, true},
           {'a', kBob, mode, false},
           {'x', kHere, mode, true},
           // Ann answers player 1's name first: the seat is hers.
           {'A', kAnn, name(1), true},
           {'Z', kHere, name(1), false},
           {'\r', kAnn, name(1), true},
           {'j', kAnn, key(1, 0), true},
           {'x', kBob, key(1, 1), false},
           {'k', kAnn, key(1, 1), true},
           {'j', kAnn, key(1, 2), true},  // refused by the game: asked again
           {'f', kAnn, key(1, 2), true},
           // Bob's "v" at her offer to choose again is no answer of hers.
           {'v', kBob, name(1), false},
           {'n', kAnn, name(1), true},
           {'H', kHere, name(2), true},
           {'B', kBob, name(2), false},
           {'z', kHere, key(2, 0), true},
           {'x', kHere, key(2, 1), true},
           {'B', kBob, name(3), true},
           {'m', kBob, key(3, 0), true},
           // In play, each worm's keys are its seat's; the rest are this
           // machine's: no guest confirms its quit, nor goes on at a prompt.
           {'j', kAnn, play, true},
           {'j', kHere, play, false},
           {'z', kHere, play, true},
           {'z', kAnn, play, false},
           {'m', kBob, play, true},
           {'q', kAnn, play, false},
           {'q', kHere, play, true},
           {'y', kAnn, play, false},
           {'y', kHere, play, true},
           {' ', kAnn, prompt, false},
           {'j', kAnn, prompt, false},
           {' ', kHere, prompt, true},
       }},
      {"a dedicated host",
       false,
       {
           // The first guest to answer the count answers the mode and the
           // score too.
           {'2', kAnn, count, true},
           {'4', kBob, count, false},
           {'\r', kAnn, count, true},
           {'a', kBob, mode, false},
           {'x', kAnn, mode, true},
           {'B', kBob, name(1), true},
           {'A', kAnn, name(1), false},
           {'k', kBob, key(1, 0), true},
           {'v', kAnn, name(1), false},
           {'A', kAnn, name(2), true},
           {'j', kAnn, key(2, 0), true},
           // In play any player's key goes on at a prompt; the quit key is
           // never a guest's.
           {'k', kAnn, play, false},
           {'j', kAnn, play, true},
           {'y', kBob, play, true},
           {'q', kBob, play, false},
           {' ', kBob, prompt, true},
           {' ', kAnn, prompt, true},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SourceGuard guard(c.keyboard);
    int step = 0;
    for (const Step& s : c.steps) {
      ++step;
      EXPECT_EQ(guard.Allows(s.code, s.from, s.role), s.allowed)
          << "step " << step << ": '" << static_cast<char>(s.code) << "' from " << s.from;
      if (s.allowed) guard.Taken(s.code, s.from, s.role);
    }
  }
}

// A backend with no keyboard and no waiting, for a host driven by the test.
class NoBackend final : public Backend {
 public:
  void Wait(int, Framebuffer&, KeyQueue&) override {}
  void Poll(Framebuffer&, KeyQueue&) override {}
  void WaitForKey(Framebuffer&, KeyQueue&) override {}
  void Flush(Framebuffer&) override {}
};

// Ann joins by `join` a host that serves `page` when given.
template <class Join>
void TheHostTurnsAwayWhatAGuestMayNotType(Join join, std::optional<std::string> page) {
  // What the session's watcher would say; the test moves it along.
  std::atomic<int> phase{0};  // 0 the setup, 1 play, 2 a prompt between rounds
  KeyRole role;
  KeyQueue keys;
  // Whether the host has looked at a guest's key waiting at the prompt.
  bool judged_at_prompt = false;
  std::ostringstream said;
  std::streambuf* const cerr = std::cerr.rdbuf(said.rdbuf());
  std::string error;
  auto host = net::StartHost({0, "", 1, false,
                              [&] {
                                if (phase == 2 && !keys.Empty()) judged_at_prompt = true;
                                return role;
                              },
                              false, page},
                             error);
  std::cerr.rdbuf(cerr);
  ASSERT_NE(host, nullptr) << error;
  const std::string listening = "worm: hosting on UDP port ";
  ASSERT_EQ(said.str().rfind(listening, 0), 0u) << said.str();
  const auto port = static_cast<std::uint16_t>(std::stoi(said.str().substr(listening.size())));
  auto backend = host->Wrap(std::make_unique<NoBackend>());
  Framebuffer screen;

  // Ann, a guest, answers player 2's name and first key with "A\rj"; in
  // play she types player 1's 'z', her own 'j', the quit key and 'y', then
  // 'e'; at the prompt between rounds, her own 'j' again.
  std::atomic<bool> done{false};
  std::thread ann([&] {
    auto peer = join(port);
    EXPECT_TRUE(IsWelcome(peer->Login("she gives one", Role::kPlays)));
    peer->Send(Typed{{'A', '\r', 'j'}});
    peer->ServiceUntil([&] { return phase == 1 || done; }, 20s);
    peer->Send(Typed{{'z', 'j', 'q', 'y', 'e'}});
    peer->ServiceUntil([&] { return phase == 2 || done; }, 20s);
    peer->Send(Typed{{'j'}});
    peer->ServiceUntil([&] { return done.load(); }, 20s);
  });
  // Services the host as the game's waits do until `ready`, within a limit.
  const auto poll_until = [&](const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + 10s;
    while (!ready() && Clock::now() < deadline) {
      backend->Poll(screen, keys);
      std::this_thread::sleep_for(1ms);
    }
    return ready();
  };
  // The game takes the key at the front, as a session does, telling the host.
  std::int64_t clock = 0;
  const auto take = [&] {
    const auto key = keys.Pop();
    host->Taken({clock++, key.code}, key.from);
    return key.code;
  };
  // The setup: this machine answers player 1's name and first key, Ann
  // player 2's; this machine's try at her seat's key is turned away.
  role = {1, -1, false};
  keys.Push('H');
  backend->Poll(screen, keys);
  EXPECT_EQ(take(), 'H');
  role = {1, 0, false};
  keys.Push('z');
  backend->Poll(screen, keys);
  EXPECT_EQ(take(), 'z');
  role = {2, -1, false};
  ASSERT_TRUE(poll_until([&] { return keys.Size() == 3; }));
  EXPECT_EQ(take(), 'A');
  EXPECT_EQ(take(), '\r');
  role = {2, 0, false};
  keys.Push('x');
  backend->Poll(screen, keys);
  EXPECT_EQ(keys.Size(), 1u);
  EXPECT_EQ(take(), 'j');
  // Play: this machine types Ann's 'j' and its own quit key.
  role = {0, -1, true};
  keys.Push('j');
  keys.Push('q');
  backend->Poll(screen, keys);
  phase = 1;
  // Of hers, only her own worm's key: where this machine has a keyboard
  // the rest are its own.
  ASSERT_TRUE(poll_until([&] { return !keys.Empty() && keys.CodeAt(keys.Size() - 1) == 'j'; }));
  std::string waiting;
  while (!keys.Empty()) waiting += static_cast<char>(take());
  EXPECT_EQ(waiting, "qj");
  // A prompt between rounds goes on at this machine's key, not at hers.
  role = {0, -1, true, false, true};
  phase = 2;
  ASSERT_TRUE(poll_until([&] { return judged_at_prompt; }));
  backend->Poll(screen, keys);
  EXPECT_TRUE(keys.Empty());
  keys.Push(' ');
  backend->Poll(screen, keys);
  EXPECT_EQ(take(), ' ');
  done = true;
  ann.join();
  host->End(0);
}

TEST(NetSourceGuard, TheHostTurnsAwayWhatAGuestMayNotTypeBeforeTheGameReadsIt) {
  TheHostTurnsAwayWhatAGuestMayNotType([](std::uint16_t port) { return Peer::Guest(port); },
                                       std::nullopt);
}

TEST(NetSourceGuard, AGuestOverWebSocketIsTurnedAwayAlike) {
  const PageDir page;
  TheHostTurnsAwayWhatAGuestMayNotType(
      [](std::uint16_t port) { return std::make_unique<WsGuest>(port); }, page.path.string());
}

// A host driven by the test as a session drives it, keys put straight into
// its queue as this machine's keyboard and computer players put them, and
// Ann, a guest that plays, typing what she is told to.
class HostAndAnn {
 public:
  HostAndAnn() {
    std::ostringstream said;
    std::streambuf* const cerr = std::cerr.rdbuf(said.rdbuf());
    std::string error;
    host_ = net::StartHost({0, "", 1, false, [this] { return role_; }, false, {}}, error);
    std::cerr.rdbuf(cerr);
    EXPECT_NE(host_, nullptr) << error;
    if (!host_) return;
    const std::string listening = "worm: hosting on UDP port ";
    const auto port = static_cast<std::uint16_t>(std::stoi(said.str().substr(listening.size())));
    backend_ = host_->Wrap(std::make_unique<NoBackend>());
    ann_ = std::thread([this, port] {
      auto peer = Peer::Guest(port);
      welcomed_ = IsWelcome(peer->Login("", Role::kPlays));
      while (!done_) {
        peer->ServiceUntil([&] { return done_ || ToType(); }, 20s);
        const std::lock_guard lock(mutex_);
        if (!to_type_.empty()) peer->Send(Typed{std::exchange(to_type_, {})});
      }
    });
    EXPECT_TRUE(LookUntil([&] { return welcomed_.load(); }));
  }
  HostAndAnn(const HostAndAnn&) = delete;
  HostAndAnn& operator=(const HostAndAnn&) = delete;
  ~HostAndAnn() {
    done_ = true;
    if (ann_.joinable()) ann_.join();
    if (host_) host_->End(0);
  }
  [[nodiscard]] bool ok() const { return backend_ != nullptr && welcomed_; }

  // What the next key the game takes answers.
  void Answering(KeyRole role) { role_ = role; }
  // Ann types `codes`; back once the last of them is waiting at the host.
  bool AnnTypes(const std::string& codes) {
    {
      const std::lock_guard lock(mutex_);
      to_type_.assign(codes.begin(), codes.end());
    }
    // Her keys join the back of the queue: the last of them, which the
    // steps never have waiting already, shows that they have come.
    const auto last = static_cast<std::uint8_t>(codes.back());
    const auto at_back = [&] { return !keys_.Empty() && keys_.CodeAt(keys_.Size() - 1) == last; };
    EXPECT_FALSE(at_back());
    return LookUntil(at_back);
  }
  // A key arrives here between the host's looks.
  void Arrives(char code, KeyFrom from) { keys_.Push(static_cast<std::uint8_t>(code), from); }
  // The host looks, as at any wait of the game's.
  void Look() { backend_->Poll(screen_, keys_); }
  // The game takes the key at the front, as a session does, telling the
  // host; '-' when none is waiting.
  char Take() {
    if (keys_.Empty()) return '-';
    const KeyQueue::Key key = keys_.Pop();
    host_->Taken({clock_++, key.code}, key.from);
    return static_cast<char>(key.code);
  }
  [[nodiscard]] std::size_t Waiting() const { return keys_.Size(); }

 private:
  bool ToType() {
    const std::lock_guard lock(mutex_);
    return !to_type_.empty();
  }
  bool LookUntil(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + 10s;
    while (!ready() && Clock::now() < deadline) {
      Look();
      std::this_thread::sleep_for(1ms);
    }
    return ready();
  }

  KeyRole role_;  // read by the host, which runs on the test's thread
  std::unique_ptr<Link> host_;
  std::unique_ptr<Backend> backend_;
  Framebuffer screen_;
  KeyQueue keys_;
  std::int64_t clock_ = 0;
  std::thread ann_;
  std::atomic<bool> welcomed_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<std::uint8_t> to_type_;
};

// However the keys of this machine, its computer player and a guest
// interleave with the host's looks and the game's reads, each key reaches
// the game as its own source's: none is lost, none turned away as another's.
TEST(NetSourceGuard, NoKeyIsLostOrGivenToAnotherSourceHoweverTheyInterleave) {
  // Steps, one word each: "1/0" the next key taken answers player 1's key
  // 0 (in the setup), "play" the round is on; "Ajk" Ann types j and k; "hz"
  // a key z typed here and "cn" the computer's n arrive after the last
  // look; "l" the host looks; "t" the game takes a key.
  struct Case {
    const char* what;
    const char* steps;
    const char* taken;
  };
  const Case cases[] = {
      {"a guest's key waiting, one typed here after the look, one read",
       "1/0 hz l t 2/0 Aj t play Aj hz t l t", "zjjz"},
      {"a computer's answer after a guest's, both waiting as the setup reads",
       "Aj cn 2/0 t 3/0 t play Anj cn hj l t t", "jnjn"},
      {"keys read between the looks, from every source",
       "1/0 hz l t 2/0 Aj t 3/0 cn l t play Ajj hz cn t hz t l t t t", "zjnjjznz"},
      {"a key typed here for a guest's worm, after the look, turned away at the next",
       "1/0 hz l t 2/0 Aj t play hz l Aj hj t t l t", "zjzj-"},
      {"a guest's key for this machine's worm turned away, its own let through",
       "1/0 cz Aj t 2/0 t play Azj l cz t t", "zjjz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostAndAnn host;
    ASSERT_TRUE(host.ok());
    std::string taken;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      if (step == "play") {
        host.Answering({0, -1, true});
      } else if (step.size() == 3 && step[1] == '/') {
        host.Answering({step[0] - '0', step[2] - '0', false});
      } else if (step[0] == 'A') {
        ASSERT_TRUE(host.AnnTypes(step.substr(1))) << step;
      } else if (step == "l") {
        host.Look();
      } else if (step == "t") {
        taken += host.Take();
      } else {
        host.Arrives(step[1], step[0] == 'h' ? KeyFrom::Here() : KeyFrom::Computer());
      }
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(host.Waiting(), 0u);
  }
}

// ---------------------------------------------------------------------------
// The host's wires: each connection by a number of its own, whichever wire
// it came by.

// ENet and the page's WebSocket side on one port number, as a host with a
// page listens, serviced on a thread of their own between the test's calls.
class ServicedWires {
 public:
  explicit ServicedWires(const std::string& page_dir) {
    std::string error;
    // The system's free UDP port may be taken on TCP: a few tries.
    for (int i = 0; i < 16 && !wires_; ++i) {
      auto enet = EnetHostWire::Open(0, 8, 1s, error);
      if (!enet) break;
      auto page = WebSide::Open(enet->port(), page_dir, error);
      if (!page) continue;
      port_ = enet->port();
      wires_ = std::make_unique<Wires>();
      wires_->Add(std::move(page));
      wires_->Add(std::move(enet));
    }
    EXPECT_NE(wires_, nullptr) << error;
  }
  ServicedWires(const ServicedWires&) = delete;
  ServicedWires& operator=(const ServicedWires&) = delete;
  ~ServicedWires() { Stop(); }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The wires, for the test's calls while they are not being serviced.
  Wires& operator*() { return *wires_; }
  Wires* operator->() { return wires_.get(); }

  void Run() {
    busy_ = true;
    thread_ = std::thread([this] {
      std::vector<WireEvent> news;
      while (busy_) {
        news.clear();
        wires_->Service(10, news);
        wires_->Flush(news);
        const std::lock_guard lock(mutex_);
        heard_.insert(heard_.end(), news.begin(), news.end());
      }
    });
  }
  void Stop() {
    busy_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<WireEvent> heard() {
    const std::lock_guard lock(mutex_);
    return heard_;
  }
  // How many events of `kind` have been heard.
  std::size_t Count(WireEvent::Kind kind) {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        heard_.begin(), heard_.end(), [&](const WireEvent& e) { return e.kind == kind; }));
  }

 private:
  std::unique_ptr<Wires> wires_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::vector<WireEvent> heard_;
};

TEST(NetHostWire, EachConnectionIsHeardAndAnsweredByItsOwnNumberOnEitherWire) {
  const PageDir page;
  ServicedWires wires(page.path.string());
  ASSERT_NE(wires.port(), 0);
  wires.Run();
  // Ann over ENet, Bob over WebSocket, each saying who it is.
  auto ann = Peer::Guest(wires.port());
  WsGuest bob(wires.port());
  ASSERT_TRUE(bob.connected());
  const Bytes from_ann = Encode(Typed{{'a'}});
  const Bytes from_bob = Encode(Typed{{'b'}});
  ann->Send(from_ann);
  bob.Send(Typed{{'b'}});
  ASSERT_TRUE(WaitUntil([&] { return wires.Count(WireEvent::Kind::kMessage) == 2; }, 5s));
  wires.Stop();

  // Each came, then spoke, under a number of its own.
  std::map<ConnectionId, std::vector<const WireEvent*>> by_id;
  const std::vector<WireEvent> heard = wires.heard();
  for (const WireEvent& event : heard) by_id[event.id].push_back(&event);
  ASSERT_EQ(by_id.size(), 2u);
  ConnectionId ann_id = 0, bob_id = 0;
  for (const auto& [id, events] : by_id) {
    EXPECT_NE(id, 0u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->kind, WireEvent::Kind::kArrived);
    EXPECT_TRUE(events[0]->name.starts_with("127.0.0.1:")) << events[0]->name;
    EXPECT_EQ(events[1]->kind, WireEvent::Kind::kMessage);
    (events[1]->bytes == from_ann ? ann_id : bob_id) = id;
  }
  ASSERT_NE(ann_id, 0u);
  ASSERT_NE(bob_id, 0u);

  // Answers go by number, each to its own.
  const Bytes to_ann = Encode(Typed{{'x'}});
  const Bytes to_bob = Encode(Typed{{'y'}});
  EXPECT_TRUE(wires->Send(ann_id, to_ann, Delivery::kReliable));
  EXPECT_TRUE(wires->Send(bob_id, to_bob, Delivery::kLatestOnly));
  wires.Run();
  ASSERT_TRUE(ann->ServiceUntil([&] { return !ann->received().empty(); }, 5s));
  EXPECT_EQ(ann->received().back(), to_ann);
  ASSERT_TRUE(bob.ServiceUntil([&] { return !bob.received().empty(); }, 5s));
  EXPECT_EQ(bob.received().back(), to_bob);
  wires.Stop();

  // Cut off, Ann hears so and nothing more of her is heard or sent; Bob,
  // hung up once his news is sent, is heard gone.
  const std::size_t before = wires.heard().size();
  wires->Hang(ann_id, Hangup::kCutOff);
  EXPECT_FALSE(wires->Send(ann_id, to_ann, Delivery::kReliable));
  EXPECT_EQ(wires->Queued(ann_id), 0u);
  wires->Hang(bob_id, Hangup::kWhenSent);
  wires.Run();
  ann->Send(from_ann);
  EXPECT_TRUE(ann->ServiceUntil([&] { return ann->disconnected(); }, 5s));
  EXPECT_TRUE(bob.ServiceUntil([&] { return bob.gone(); }, 5s));
  EXPECT_TRUE(WaitUntil([&] { return wires.Count(WireEvent::Kind::kGone) == 1; }, 5s));
  wires.Stop();
  const std::vector<WireEvent> after = wires.heard();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().kind, WireEvent::Kind::kGone);
  EXPECT_EQ(after.back().id, bob_id);
}

}  // namespace
}  // namespace platform::net
