// SPDX-License-Identifier: GPL-2.0-or-later
//
// The host's door on its own: what visitors say, step by step, and what the
// door does to them in answer, in order, with the lines it writes; no
// transport and no clock but the test's. The attackers on real sockets are
// in net_test.cpp.
#include "platform/net/door.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/auth.h"
#include "platform/net/host.h"
#include "platform/net/message.h"
#include "tests/guest_protocol.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Everything the door does, written down in the order it does it, with its
// refusal lines among it; each visitor's side of the handshake kept, so that
// a visitor let in is seen to share its channel with the door.
class Transcript final : public DoorLine {
 public:
  // The count is fixed for the whole case: a visitor let in during the steps does not raise it, so
  // a case that needs a full host starts with kMaxGuests.
  explicit Transcript(std::size_t joined) : joined_(joined) {}

  // Returns true whatever the message, so the door never sees a failed send here. Any message but
  // a Refusal leaves a line that no expected transcript holds, and so fails its case.
  bool Send(Id id, const Message& message) override {
    if (const auto* refusal = std::get_if<Refusal>(&message)) {
      out << id << " <- refused: " << Describe(*refusal) << "\n";
    } else {
      out << id << " <- a message the door does not send\n";
    }
    return true;
  }
  // Tells the kinds of bytes apart by trying them in turn: first as an encoded HostKey, then as an
  // exact match with each older version's refusal. The key is kept encoded because ProofOf and
  // Admit both feed it to the guest's Hear as it came.
  void SendBytes(Id id, const std::vector<std::uint8_t>& bytes) override {
    const std::optional<Message> message = Decode(bytes);
    // When decoding fails the condition yields a null pointer, so bytes that this version cannot
    // read still reach the comparisons below.
    if (const auto* key = message ? std::get_if<HostKey>(&*message) : nullptr) {
      host_keys_[id] = bytes;
      out << id << " <- the host's key" << (key->password ? ", a password wanted" : "") << "\n";
    } else if (bytes == VersionOneRefusal()) {
      out << id << " <- version one's refusal\n";
    } else if (bytes == VersionTwoRefusal(WORM_VERSION)) {
      out << id << " <- version two's refusal\n";
    } else {
      out << id << " <- bytes\n";
    }
  }
  void Hang(Id id, Hangup how) override {
    // Indexed by the numeric value of Hangup, so the texts must stand in the order of its
    // enumerators. A value beyond the fourth would read past the end.
    static constexpr const char* kHow[] = {"hung up when sent", "hung up gently", "cut off",
                                           "hung up now"};
    out << id << " " << kHow[static_cast<int>(how)] << "\n";
  }
  [[nodiscard]] Places Joined(const std::string&) const override { return {joined_, 0, 0}; }
  // Needs a guest stored by HelloOf and a key stored by SendBytes under the same id; without
  // either, at() throws and the test fails.
  void Admit(Id id, Role role, Channel channel) override {
    out << id << " in, " << (role == Role::kPlays ? "plays" : "watches");
    // The visitor's keys are the door's: what it seals opens there.
    GuestProtocol& guest = guests_.at(id);
    // With no password this is the first time the guest hears the key, and it cannot share the
    // door's keys before that. With one, ProofOf has already fed it the same bytes.
    guest.Hear(host_keys_.at(id));
    const Channel::Opened opened = channel.Open(guest.Seal(Typed{{'a'}}));
    const auto* plain = std::get_if<std::vector<std::uint8_t>>(&opened);
    // The opened bytes must equal the encoded message, not merely open. A channel that does not
    // fit gives a null pointer and writes "sealed apart", which shows up as a difference in the
    // transcript.
    out << (plain != nullptr && *plain == Encode(Typed{{'a'}}) ? ", sealed alike\n"
                                                               : ", sealed apart\n");
  }

  // `id`'s hello, from a side of its own.
  [[nodiscard]] std::vector<std::uint8_t> HelloOf(Id id, Role role, const std::string& password) {
    // A second hello under the same id replaces the earlier side instead of keeping it, so a later
    // proof belongs to the latest hello.
    guests_.insert_or_assign(id, GuestProtocol(role, password));
    return guests_.at(id).Hello();
  }
  // Its proof of `password`, for the key the door sent it.
  [[nodiscard]] std::vector<std::uint8_t> ProofOf(Id id, const std::string& password) {
    // The visitor must have said hello through HelloOf and been sent the key, or at() throws. A
    // case therefore puts kPlays or kWatches before kAnswers or kGuesses.
    GuestProtocol& guest = guests_.at(id);
    // Set before Hear, which makes the reply: this password, not the one given with the hello, is
    // the one proved.
    guest.set_password(password);
    // If the guest has no reply, the door is handed empty bytes and its reaction lands in the
    // transcript.
    return guest.Hear(host_keys_.at(id)).reply.value_or(std::vector<std::uint8_t>{});
  }

  // Public because the test writes its own lines here and gives the same stream to the door for
  // its log, which keeps all three sources in one order.
  std::ostringstream out;

 private:
  std::size_t joined_;
  std::map<Id, GuestProtocol> guests_;
  std::map<Id, std::vector<std::uint8_t>> host_keys_;
};

// The switch in the test turns each of these into one call on the door, except kNothing, where
// just the calls after the switch can act.
enum class Does {
  kArrives,
  kPlays,      // says this version's hello, to play
  kWatches,    // ... to watch
  kSpeaksOne,  // the hello of version 1, password and all
  kSpeaksTwo,  // the hello of version 2
  kSpeaksNine,
  kSaysOther,  // a well-formed message that is not the one asked for
  kAnswers,    // the proof of the right password
  kGuesses,    // of a wrong one
  kPlain,      // a plain message where the proof belongs
  kNothing,    // time goes by
};

// `at` counts from the start of the case, not from the step before, so the steps of a case are
// listed with rising times.
struct Step {
  Door::Id who;
  Does does;
  std::chrono::milliseconds at;
};

// Each case compares the whole transcript, so an extra action, a missing one or a changed order
// fails as surely as a wrong word.
TEST(NetHostDoor, EachStepOfTheHandshakeHasItsAnswer) {
  struct Case {
    const char* what;
    std::string password;
    std::size_t joined;
    std::vector<Step> steps;
    std::string heard;
  };
  // A std::string, so that the literals around it can be joined with +; two bare literals could
  // not be.
  const std::string v = WORM_VERSION;
  // The times show where each deadline starts. With a hello at 500 ms, the visitor is still there
  // at 1400 ms, 900 ms after the key though past a second since arriving, and is cut off at 1600
  // ms. Repeated refusals matter too: of three wrong passwords from one address, the first alone
  // has a log line, while all three visitors are answered.
  const Case cases[] = {
      {"no password: a hello is in",
       "",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kPlays, 5ms}},
       "1 arrives\n1 <- the host's key\n1 in, plays, sealed alike\n"},
      {"a password: the hello is answered with the key, and the right proof is in",
       "pw",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kWatches, 5ms}, {1, Does::kAnswers, 10ms}},
       "1 arrives\n1 <- the host's key, a password wanted\n1 in, watches, sealed alike\n"},
      {"a wrong proof is refused, and nothing after it is heard",
       "pw",
       0,
       {{1, Does::kArrives, 0ms},
        {1, Does::kPlays, 5ms},
        {1, Does::kGuesses, 10ms},
        {1, Does::kAnswers, 15ms}},
       "1 arrives\n1 <- the host's key, a password wanted\nworm: refused 127.0.0.1: wrong "
       "password\n"
       "1 <- refused: wrong password\n1 hung up when sent\n"},
      {"a full host refuses even the right answer",
       "pw",
       kMaxGuests,
       {{1, Does::kArrives, 0ms}, {1, Does::kPlays, 5ms}, {1, Does::kAnswers, 10ms}},
       "1 arrives\n1 <- the host's key, a password wanted\nworm: refused 127.0.0.1: the host is "
       "full\n"
       "1 <- refused: the host is full\n1 hung up when sent\n"},
      {"version 1 is refused in its own words",
       "",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kSpeaksOne, 5ms}},
       "1 arrives\nworm: refused 127.0.0.1: it speaks protocol version 1, this host 3 (worm " + v +
           ")\n1 <- version one's refusal\n1 hung up when sent\n"},
      {"version 2 is refused in its own words",
       "pw",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kSpeaksTwo, 5ms}},
       "1 arrives\nworm: refused 127.0.0.1: it speaks protocol version 2, this host 3 (worm " + v +
           ")\n1 <- version two's refusal\n1 hung up when sent\n"},
      {"a later version is refused as one that cannot play here",
       "pw",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kSpeaksNine, 5ms}},
       "1 arrives\nworm: refused 127.0.0.1: it speaks protocol version 9, this host 3 (worm " + v +
           ")\n1 <- refused: this host speaks protocol version 3 (worm " + v +
           "): versions that cannot play together\n1 hung up when sent\n"},
      {"anything but a hello first is cut off",
       "",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kSaysOther, 5ms}},
       "1 arrives\nworm: refused 127.0.0.1: it sent something other than a hello\n1 cut off\n"},
      {"anything but a sealed proof after the key is cut off",
       "pw",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kPlays, 5ms}, {1, Does::kPlain, 10ms}},
       "1 arrives\n1 <- the host's key, a password wanted\nworm: refused 127.0.0.1: it sent "
       "something other than "
       "its proof\n1 cut off\n"},
      {"silent past its second",
       "",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kNothing, 900ms}, {1, Does::kNothing, 1100ms}},
       "1 arrives\nworm: refused 127.0.0.1: it said no hello\n1 cut off\n"},
      {"no proof within the second after the key",
       "pw",
       0,
       {{1, Does::kArrives, 0ms},
        {1, Does::kPlays, 500ms},
        {1, Does::kNothing, 1400ms},
        {1, Does::kNothing, 1600ms}},
       "1 arrives\n1 <- the host's key, a password wanted\nworm: refused 127.0.0.1: it gave no "
       "answer\n1 cut off\n"},
      {"a refusal has its second to be heard, then the line is dropped",
       "",
       0,
       {{1, Does::kArrives, 0ms}, {1, Does::kSpeaksNine, 5ms}, {1, Does::kNothing, 1100ms}},
       "1 arrives\nworm: refused 127.0.0.1: it speaks protocol version 9, this host 3 (worm " + v +
           ")\n1 <- refused: this host speaks protocol version 3 (worm " + v +
           "): versions that cannot play together\n1 hung up when sent\n1 hung up now\n"},
      {"a crowded address lets its oldest silent visitor go for a newer one",
       "",
       0,
       {{1, Does::kArrives, 0ms},
        {2, Does::kArrives, 1ms},
        {3, Does::kArrives, 2ms},
        {4, Does::kArrives, 3ms},
        {5, Does::kArrives, 4ms}},
       "1 arrives\n2 arrives\n3 arrives\n4 arrives\n5 arrives\n"
       "worm: refused 127.0.0.1: it made room for a newer connection\n1 cut off\n"},
      {"after three wrong passwords the address is refused as it arrives",
       "pw",
       0,
       {{1, Does::kArrives, 0ms},
        {1, Does::kPlays, 1ms},
        {1, Does::kGuesses, 2ms},
        {2, Does::kArrives, 3ms},
        {2, Does::kPlays, 4ms},
        {2, Does::kGuesses, 5ms},
        {3, Does::kArrives, 6ms},
        {3, Does::kPlays, 7ms},
        {3, Does::kGuesses, 8ms},
        {4, Does::kArrives, 9ms}},
       "1 arrives\n1 <- the host's key, a password wanted\nworm: refused 127.0.0.1: wrong "
       "password\n"
       "1 <- refused: wrong password\n1 hung up when sent\n"
       "2 arrives\n2 <- the host's key, a password wanted\n2 <- refused: wrong password\n2 hung up "
       "when sent\n"
       "3 arrives\n3 <- the host's key, a password wanted\n3 <- refused: wrong password\n3 hung up "
       "when sent\n"
       "4 arrives\n"
       "worm: refused 127.0.0.1: it tried again too soon after wrong passwords\n"
       "4 <- refused: too many tries from this address; try again in 1 s\n"
       "4 hung up when sent\n4 was refused at once\n"},
  };
  for (const Case& c : cases) {
    // Made before the door, which is given both the transcript and its stream, and so destroyed
    // after it. New ones for each case keep wrong passwords and waiting visitors from carrying
    // over.
    Transcript line(c.joined);
    Door door(line, line.out);
    // An empty password leaves the door unlocked, and then a hello alone lets a visitor in. A
    // failed Lock ends the whole test, not just this case.
    if (!c.password.empty()) {
      ASSERT_TRUE(door.Lock(c.password));
    }
    // The clock's zero point; real time is never read, so a case that spans 1600 ms does not wait
    // for it.
    const Door::Clock::time_point t0{};
    for (const Step& step : c.steps) {
      const Door::Clock::time_point now = t0 + step.at;
      // Encodes without sealing, for the steps that need no guest side of their own.
      const auto says = [&](const Message& message) {
        door.Receive(step.who, Encode(message), now);
      };
      switch (step.does) {
        case Does::kArrives:
          // Written before the call, so that whatever the door does on arrival follows it in the
          // transcript.
          line.out << step.who << " arrives\n";
          // Visitors differ in port alone, 40001 for visitor 1 and 40002 for visitor 2, so the
          // limits per address must ignore the port.
          if (!door.Arrive(step.who, "127.0.0.1:" + std::to_string(40000 + step.who), now)) {
            line.out << step.who << " was refused at once\n";
          }
          break;
        case Does::kPlays:
          door.Receive(step.who, line.HelloOf(step.who, Role::kPlays, c.password), now);
          break;
        case Does::kWatches:
          door.Receive(step.who, line.HelloOf(step.who, Role::kWatches, c.password), now);
          break;
        case Does::kSpeaksOne:
          // Spelled out instead of encoded, so these bytes stay as they are when the current
          // message format changes.
          door.Receive(step.who, Bytes{1, 'W', 'O', 'R', 'M', 1, 0, 3, '0', '.', '9', 2, 'p', 'w'},
                       now);
          break;
        case Does::kSpeaksTwo:
          door.Receive(step.who, Bytes{1, 'W', 'O', 'R', 'M', 2, 0, 3, '1', '.', '0', 1}, now);
          break;
        case Does::kSpeaksNine:
          // Goes through the current encoder with another version number, so the answer is an
          // ordinary Refusal and not one of the fixed older replies.
          says(Hello{9, "", Role::kPlays, {}});
          break;
        case Does::kSaysOther:
          // Decodes properly, so the cut-off comes from its kind and not from broken bytes.
          says(Bye{ByeReason::kLeaving});
          break;
        case Does::kAnswers:
          door.Receive(step.who, line.ProofOf(step.who, c.password), now);
          break;
        case Does::kGuesses:
          // The prefix makes the guess differ from any password: "pw" becomes "not pw".
          door.Receive(step.who, line.ProofOf(step.who, "not " + c.password), now);
          break;
        case Does::kPlain:
          says(Ready{});
          break;
        case Does::kNothing:
          break;
      }
      // As the host does after every look at its sockets.
      door.LetGoOverdue(now);
      // Runs after the overdue check with the same time, on every step, so anything it writes is
      // part of the compared transcript.
      door.Tell(now);
    }
    // An EXPECT, so the remaining cases still run after a mismatch.
    EXPECT_EQ(line.out.str(), c.heard) << c.what;
  }
}

}  // namespace
}  // namespace platform::net
