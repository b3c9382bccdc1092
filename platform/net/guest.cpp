// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/guest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/net/follow_stats.h"
#include "platform/net/guest_wire.h"
#include "platform/net/knock.h"
#include "platform/net/seal.h"
#include "platform/text/halt.h"
#include "platform/text/say.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a guest gives a host to answer before it gives up.
constexpr Clock::duration kConnectPatience = 5s;
// Between tries at a crowded host's door.
constexpr int kRetryPauseMs = 20;
// A host with a crowd at its door says it is busy: to come back in a second
// or so. A wait that short is waited out and the door knocked on again, for
// this long in all; a longer one (this address's own wrong passwords) ends
// the try with the host's words.
constexpr int kBusyWaitSeconds = 2;
constexpr Clock::duration kBusyPatience = 30s;
// A stream this far ahead of the screen is caught up with at full speed,
// showing nothing; within the live edge it is followed in real time. Far
// is more than the game's longest pause (the banner before a round, 1 s),
// which the host's news runs ahead by as soon as the pause begins.
constexpr std::int64_t kFarBehindMs = 3000;
constexpr std::int64_t kLiveEdgeMs = 150;
// The longest wait of a round: a tick of one worm.
constexpr int kPlayWaitMs = 20;
// More keys than any match takes, waiting unread: a host that sends them
// is no host.
constexpr std::size_t kMaxPending = std::size_t{1} << 20;
// While catching up the window is only looked at this often.
constexpr Clock::duration kLookInterval = 16ms;
// A guest says something to its host at least this often, and gives up on
// a host it has heard nothing from for kSilenceLimit: a host that was
// stopped keeps its connection open (over TCP, its machine still answers
// for it) and would otherwise be watched for ever.
constexpr Clock::duration kBeatInterval = 1s;
constexpr Clock::duration kSilenceLimit = 5s;
// A connection closed after this long without a word from the host, which
// beats every second, was closed on a host that had stopped.
constexpr Clock::duration kClosedSilent = 1500ms;

class HostFeed final : public Link {
 public:
  HostFeed(const GuestSettings& settings, const LinkSees& sees)
      : settings_(settings),
        clock_(sees.clock),
        screen_(sees.screen),
        headless_(sees.headless),
        wire_(MakeGuestWire()) {}
  HostFeed(const HostFeed&) = delete;
  HostFeed& operator=(const HostFeed&) = delete;
  ~HostFeed() override {
    if (password_key_) crypto::Wipe(*password_key_);
    if (hello_) crypto::Wipe(hello_->pair.secret_key);
  }

  // Connects and waits for the welcome; a status and a message otherwise.
  GuestStart Connect();
  // One try at the host's door.
  Knocked Knock(Clock::time_point until);

  std::unique_ptr<Backend> Wrap(std::unique_ptr<Backend> backend) override;
  void Taken(const RecordedKey&, KeyFrom) override {}
  void Settled(std::int64_t) override {}
  void End(int status) override;

  // The key source's side.
  void Await(std::int64_t clock) {
    while (pending_.empty() && settled_ <= clock && !Ended()) Pump(10);
  }
  [[nodiscard]] bool Done() const { return pending_.empty(); }
  [[nodiscard]] const RecordedKey& Next() const { return pending_.front(); }
  RecordedKey Take() {
    const RecordedKey key = pending_.front();
    pending_.pop_front();
    return key;
  }
  [[nodiscard]] std::int64_t SettledClock() const { return settled_; }
  [[nodiscard]] bool Ended() const { return over_ || lost_; }
  [[noreturn]] void RanOut() const {
    if (!lost_) throw Halt{};
    throw Halt{kStatusHostGone, LeftWhy()};
  }
  [[nodiscard]] std::string LeftWhy() const {
    if (stopped_) return "the host stopped answering (" + lost_why_ + ")";
    return "the host has left" + (lost_why_.empty() ? "" : " (" + lost_why_ + ")");
  }

  // The backend's side.
  void Wait(int ms, Framebuffer& screen);
  void Poll() {
    Look(screen_);
    Service(0);
  }

 private:
  void Service(int timeout_ms) {
    std::optional<Heard> heard;
    for (int waited = 0; !lost_ && (heard = wire_->Next(waited ? 0 : timeout_ms)); waited = 1) {
      Handle(*heard);
    }
    if (welcomed_ && !lost_ && !over_) Beat();
    if (!lost_) wire_->Flush();
  }

  // Says something when nothing was said for a while; gives the host up
  // when it has said nothing for too long.
  void Beat() {
    const Clock::time_point now = Clock::now();
    if (now - heard_at_ >= kSilenceLimit) {
      stopped_ = true;
      return Lose("nothing heard from it for " +
                  std::to_string(
                      std::chrono::duration_cast<std::chrono::seconds>(now - heard_at_).count()) +
                  " s");
    }
    if (now - said_at_ >= kBeatInterval) Say(net::Beat{});
  }

  // One message sealed to the host.
  void Say(const Message& message) {
    if (!channel_ || lost_) return;
    wire_->Send(channel_->Seal(Encode(message)));
    said_at_ = Clock::now();
  }

  // Keeps the window answering, and sends what was typed into it.
  void Look(Framebuffer& screen) {
    if (inner_ == nullptr || headless_) return;
    inner_->Poll(catching_up_ ? blank_ : screen, typed_);
    Forward();
  }

  void Pump(int timeout_ms) {
    Look(screen_);
    Service(timeout_ms);
  }

  // The keys typed here go to the host; a watcher's, and those typed while
  // the screen shows nothing yet, are dropped.
  void Forward() {
    Typed typed;
    while (!typed_.Empty()) {
      typed.codes.push_back(typed_.Pop().code);
      if (typed.codes.size() == kMaxTypedPerMessage || typed_.Empty()) {
        if (settings_.role == Role::kPlays && !catching_up_ && !lost_) Say(typed);
        typed.codes.clear();
      }
    }
  }

  void Handle(const Heard& heard) {
    switch (heard.kind) {
      case Heard::Kind::kMessage: {
        if (!Channel::IsSealed(heard.bytes)) {
          const std::optional<Message> message = Decode(heard.bytes);
          if (!message) return Distrust("it sent a malformed message");
          return ReceivePlain(*message, heard.bytes);
        }
        if (!channel_) {
          // Latest-only news overtakes the host's key over a lossy network;
          // the next says as much and more.
          if (heard.bytes[0] == kSealedLatestType) return;
          return Distrust("it sent a sealed message before its key");
        }
        Channel::Opened opened = channel_->Open(heard.bytes);
        if (const auto* broken = std::get_if<Channel::Broken>(&opened)) {
          return Distrust(broken->why);
        }
        heard_at_ = Clock::now();
        const auto* plain = std::get_if<std::vector<std::uint8_t>>(&opened);
        if (plain == nullptr) return;  // stale: it says nothing new
        const std::optional<Message> message = Decode(*plain);
        if (!message) return Distrust("it sent a malformed message");
        Receive(*message);
        break;
      }
      case Heard::Kind::kClosed:
        // A host that had stopped answering is told apart from one that
        // closed: it said nothing, not even its beat, for a while before.
        if (!over_ && welcomed_ && !lost_ && Clock::now() - heard_at_ >= kClosedSilent) {
          stopped_ = true;
          Lose("its connection timed out");
        }
        if (!over_) Lose("");
        connected_ = false;
        break;
      case Heard::Kind::kOpened:
        connected_ = true;
        reached_ = true;
        break;
    }
  }

  // Before the welcome, the host says in the clear only its key or why it
  // turns this guest away; after, nothing at all.
  void ReceivePlain(const Message& message, std::span<const std::uint8_t> bytes) {
    if (welcomed_) return Distrust("it sent a message in the clear where a sealed one belongs");
    if (const auto* refusal = std::get_if<Refusal>(&message)) {
      refusal_ = *refusal;
    } else if (const auto* key = std::get_if<HostKey>(&message)) {
      if (host_key_) return Distrust("it sent a second key");
      host_key_ = *key;
      // The host wants a password this guest has not got: the knock ends.
      if (key->password && settings_.password.empty()) return;
      const crypto::Key* password_key = nullptr;
      if (key->password) {
        password_key = PasswordKeyFor(key->salt);
        if (password_key == nullptr) {
          no_key_ = true;
          return;
        }
      }
      channel_ = GuestChannel(*hello_, bytes, password_key);
      // The hello's secret has done its work.
      crypto::Wipe(hello_->pair.secret_key);
      if (!channel_) return Distrust("its key is no key");
      // Only with the password's keys does this open at the host.
      if (key->password) Say(Ready{});
    } else {
      Distrust("it sent something before its welcome");
    }
  }

  // The key the password gives with the host's salt: made once for a
  // password and salt, as each try at a host that keeps its salt would
  // make it again.
  const crypto::Key* PasswordKeyFor(const Salt& salt) {
    if (!password_key_ || key_salt_ != salt || key_password_ != settings_.password) {
      password_key_ = DerivePasswordKey(settings_.password, salt);
      key_salt_ = salt;
      key_password_ = settings_.password;
    }
    return password_key_ ? &*password_key_ : nullptr;
  }

  void Receive(const Message& message) {
    if (!welcomed_) {
      if (const auto* welcome = std::get_if<Welcome>(&message)) {
        welcomed_ = true;
        seed_ = welcome->seed;
        welcomed_at_ = Clock::now();
        heard_at_ = welcomed_at_;
        said_at_ = welcomed_at_;
        received_before_ = wire_->ReceivedBytes();
      } else if (std::holds_alternative<net::Settled>(message)) {
        // Sent on a stream of its own, it may overtake the welcome; the
        // next one says as much and more.
      } else {
        Distrust("it sent something before its welcome");
      }
      return;
    }
    if (over_) return;
    if (const auto* keys = std::get_if<Keys>(&message)) {
      // A key stamped before what the host said it had settled, or before
      // the last one, would be another match than the one being shown.
      if (keys->keys.front().stamp < std::max(settled_, last_stamp_)) {
        return Distrust("it sent keys out of order");
      }
      if (pending_.size() + keys->keys.size() > kMaxPending) {
        return Distrust("it sent too many keys");
      }
      pending_.insert(pending_.end(), keys->keys.begin(), keys->keys.end());
      last_stamp_ = keys->keys.back().stamp;
      received_ += keys->keys.size();
    } else if (const auto* settled = std::get_if<net::Settled>(&message)) {
      if (settled->clock < promised_.clock || settled->keys < promised_.keys) {
        return Distrust("its clock went backwards");
      }
      promised_ = *settled;
    } else if (std::holds_alternative<Bye>(message)) {
      over_ = true;
    } else if (std::holds_alternative<net::Beat>(message)) {
      // Only that the host is there.
    } else {
      Distrust("it sent a message a host does not send");
    }
    // What the host settled counts once the keys it had then are here.
    if (promised_.clock > settled_ && received_ >= promised_.keys) {
      settled_ = promised_.clock;
      settled_at_ = Clock::now();
    }
  }

  [[nodiscard]] DoorHeard AtTheDoor() const {
    return {welcomed_, refusal_.has_value(), reached_, lost_, !lost_why_.empty()};
  }

  void Lose(std::string why) {
    if (lost_) return;
    lost_ = true;
    lost_why_ = std::move(why);
    if (connected_) wire_->Drop();
    connected_ = false;
  }

  // A host that breaks the rules is believed no further: what it sent and
  // the game has not yet played is let go with it, so that this guest ends
  // now rather than after playing whatever a hostile host had it queue.
  void Distrust(std::string why) {
    if (lost_) return;
    Lose(std::move(why));
    pending_.clear();
    settled_ = std::min(settled_, clock_);
  }

  // The wait of a delay in the window: in real time, a little behind the
  // host; no waiting at all while far behind.
  void PacedWait(int ms, Framebuffer& screen);
  // How far behind the host this guest runs, and how soon it caught up.
  // Only the short waits of play count: a long pause of the opening puts
  // the host's news that far ahead at once.
  void Measure(int ms);

  GuestSettings settings_;
  const std::int64_t& clock_;
  Framebuffer& screen_;
  bool headless_;
  std::unique_ptr<GuestWire> wire_;
  Backend* inner_ = nullptr;  // owned by the backend that wraps it
  bool connected_ = false;
  bool reached_ = false;  // this knock's connection was made, however briefly
  bool welcomed_ = false;
  std::optional<Refusal> refusal_;
  // This knock's handshake: the hello sent, the host's key heard, the
  // channel made of them.
  std::optional<GuestHello> hello_;
  std::optional<HostKey> host_key_;
  std::optional<Channel> channel_;
  bool no_key_ = false;  // no key could be made from the password
  std::optional<crypto::Key> password_key_;
  Salt key_salt_{};
  std::string key_password_;
  Clock::time_point heard_at_;  // the last message from the host that opened
  Clock::time_point said_at_;   // the last message to it
  bool stopped_ = false;        // lost to silence
  std::uint32_t seed_ = 1;
  std::deque<RecordedKey> pending_;  // received, not yet read by the game
  std::int64_t settled_ = 0;         // no key stamped earlier is still to come
  net::Settled promised_;            // the latest "settled" the host sent
  std::size_t received_ = 0;         // keys of the stream received
  std::int64_t last_stamp_ = 0;
  Clock::time_point settled_at_;
  bool over_ = false;  // the host said goodbye: its match is over
  bool lost_ = false;  // the host went away, or is no longer believed
  std::string lost_why_;
  bool catching_up_ = false;
  Clock::time_point last_look_;
  KeyQueue typed_;     // typed into this window
  Framebuffer blank_;  // shown while catching up
  LagHistogram lag_;
  std::optional<Clock::time_point> catch_up_began_;
  std::int64_t catch_up_from_ = 0;
  bool caught_up_ = false;
  Clock::time_point welcomed_at_;
  std::uint64_t received_before_ = 0;
};

// The key source that the session reads: the guest's stream.
class LiveStream final : public KeySource {
 public:
  explicit LiveStream(HostFeed& guest) : guest_(guest) {}
  void Await(std::int64_t clock) override { guest_.Await(clock); }
  [[nodiscard]] bool Done() const override { return guest_.Done(); }
  [[nodiscard]] const RecordedKey& Next() const override { return guest_.Next(); }
  RecordedKey Take() override { return guest_.Take(); }
  [[nodiscard]] std::int64_t Settled() const override { return guest_.SettledClock(); }
  [[nodiscard]] bool Ended() const override { return guest_.Ended(); }
  void RanOut() override { guest_.RanOut(); }
  [[nodiscard]] bool KeepsStamps() const override { return true; }

 private:
  HostFeed& guest_;
};

class GuestBackend final : public Backend {
 public:
  GuestBackend(std::unique_ptr<Backend> inner, HostFeed& guest)
      : inner_(std::move(inner)), guest_(guest) {}
  void Wait(int ms, Framebuffer& screen, KeyQueue&) override { guest_.Wait(ms, screen); }
  void Poll(Framebuffer&, KeyQueue&) override { guest_.Poll(); }
  // The keyboard is never read while the host's stream plays; once it has
  // run out the program ends.
  void WaitForKey(Framebuffer& screen, KeyQueue& keys) override {
    inner_->WaitForKey(screen, keys);
  }
  void Flush(Framebuffer& screen) override { inner_->Flush(screen); }
  [[nodiscard]] Backend& inner() { return *inner_; }

 private:
  std::unique_ptr<Backend> inner_;
  HostFeed& guest_;
};

GuestStart HostFeed::Connect() {
  GuestStart start;
  const std::string where = settings_.address + ":" + std::to_string(settings_.port);
  auto fail = [&](int status, std::string error) {
    wire_->Tell(status == kStatusRefused ? GuestNews::kRefused : GuestNews::kUnreachable, error);
    start.status = status;
    start.error = std::move(error);
    return std::move(start);
  };
  if (std::string error = wire_->Aim(settings_.address, settings_.port); !error.empty()) {
    return fail(kStatusHostGone, std::move(error));
  }
  Clock::time_point until = Clock::now() + kConnectPatience;
  const Clock::time_point busy_until = Clock::now() + kBusyPatience;
  bool reached = false;
  for (;;) {
    const Knocked knocked = Knock(until);
    reached = reached || knocked != Knocked::kNoAnswer;
    // A host that wants a password, or refused the one given: where there
    // is someone to ask, the next one is asked for and the door knocked on
    // again, with patience anew.
    const bool wrong = knocked == Knocked::kStatusRefused && refusal_->why == Refused::kPassword;
    if (knocked == Knocked::kNeedsPassword || wrong) {
      if (std::optional<std::string> password = wire_->AskPassword(wrong)) {
        if (connected_) wire_->Drop();
        connected_ = false;
        refusal_.reset();
        settings_.password = std::move(*password);
        // The host gives a step at its door a second, and the key takes
        // a good part of one in a page: it is made now, with the salt the
        // host already gave (the host keeps its salt), and reused there.
        if (host_key_ && host_key_->password) (void)PasswordKeyFor(host_key_->salt);
        until = Clock::now() + kConnectPatience;
        continue;
      }
    }
    // Told to wait after its answer, not as it came: the host had more
    // answers than it checks, none of them this guest's wrong.
    const bool busy = knocked == Knocked::kStatusRefused && refusal_->why == Refused::kTooSoon &&
                      host_key_ && refusal_->wait_s <= kBusyWaitSeconds;
    const auto wait = std::chrono::seconds(std::max<int>(busy ? refusal_->wait_s : 0, 1));
    if (busy && Clock::now() + wait < busy_until) {
      if (connected_) wire_->HangUp();
      connected_ = false;
      refusal_.reset();
      wire_->Pause(static_cast<int>(std::chrono::milliseconds(wait).count()));
      until = Clock::now() + kConnectPatience;
      continue;
    }
    if (knocked == Knocked::kIn || knocked == Knocked::kStatusRefused) break;
    if (knocked == Knocked::kNeedsPassword) {
      return fail(kStatusRefused, "this host needs a password: give it with --password");
    }
    if (knocked == Knocked::kNoKey) {
      return fail(kStatusHostGone, hello_ ? "no key could be made from the password for the host"
                                          : "the connection could not be sealed (libsodium did "
                                            "not start)");
    }
    // Let go at the door, with no word: a crowded host makes room for newer
    // connections. Again, while patience lasts.
    if (knocked == Knocked::kLetGo &&
        Clock::now() + std::chrono::milliseconds(kRetryPauseMs) < until) {
      wire_->Pause(kRetryPauseMs);
      continue;
    }
    if (!reached) return fail(kStatusHostGone, "no host answers at " + where);
    return fail(kStatusHostGone, "the host at " + where + " did not welcome this guest" +
                                     (lost_why_.empty() ? "" : " (" + lost_why_ + ")"));
  }
  if (refusal_) {
    if (refusal_->why == Refused::kVersion) {
      const std::string program =
          refusal_->program.empty() ? "" : "worm " + refusal_->program + ", ";
      return fail(kStatusRefused, "the host runs " + program + "protocol version " +
                                      std::to_string(refusal_->version) + ", and this is worm " +
                                      WORM_VERSION + ", protocol version " +
                                      std::to_string(kProtocolVersion) +
                                      ": versions that cannot play together");
    }
    return fail(kStatusRefused, "the host refused: " + Describe(*refusal_));
  }
  wire_->Tell(GuestNews::kJoined,
              settings_.role == Role::kPlays ? "joined " + where : "watching " + where);
  start.seed = seed_;
  return start;
}

Knocked HostFeed::Knock(Clock::time_point until) {
  connected_ = false;
  reached_ = false;
  lost_ = false;
  lost_why_.clear();
  stopped_ = false;
  host_key_.reset();
  channel_.reset();
  no_key_ = false;
  hello_ = MakeHello(WORM_VERSION, settings_.role);
  if (!hello_) return Knocked::kNoKey;
  if (!wire_->Open()) return Knocked::kNoAnswer;
  while (!connected_ && !lost_ && Clock::now() < until) Service(10);
  if (refusal_ || !connected_) {
    if (!connected_ && !lost_) wire_->Drop();
    return KnockEnded(AtTheDoor());
  }
  wire_->Send(hello_->bytes);
  // The host's key makes the channel; a host that wants a password has its
  // proof at once (its keys, made with the password's key, never the
  // password) and its welcome follows; one that does not welcomes at once.
  const auto needs_password = [&] {
    return host_key_ && host_key_->password && settings_.password.empty();
  };
  const auto answered = [&] {
    return welcomed_ || refusal_ || lost_ || no_key_ || needs_password() || Clock::now() >= until;
  };
  while (!answered()) Service(10);
  if (!welcomed_ && !refusal_ && !lost_ && needs_password()) {
    wire_->HangUp();
    connected_ = false;
    return Knocked::kNeedsPassword;
  }
  if (no_key_) {
    wire_->Drop();
    connected_ = false;
    return Knocked::kNoKey;
  }
  const Knocked knocked = KnockEnded(AtTheDoor());
  if (knocked == Knocked::kNoWelcome && !lost_) wire_->Drop();
  return knocked;
}

void HostFeed::Wait(int ms, Framebuffer& screen) {
  Service(0);
  Measure(ms);
  if (!headless_) PacedWait(ms, screen);
  // Never past what the host has settled.
  while (settled_ < clock_ && !Ended()) Pump(10);
  if (settled_ < clock_ && pending_.empty()) RanOut();
}

void HostFeed::Measure(int ms) {
  const Clock::time_point now = Clock::now();
  const std::int64_t behind = settled_ - clock_;
  if (behind > kFarBehindMs && !catch_up_began_) {
    catch_up_began_ = now;
    catch_up_from_ = clock_;
  }
  if (catch_up_began_ && !caught_up_ && behind <= kLiveEdgeMs) {
    caught_up_ = true;
    const double seconds = std::chrono::duration<double>(now - *catch_up_began_).count();
    text::Say(CaughtUpLine(clock_ - catch_up_from_, seconds));
  }
  // How far behind the host this is now: the host's clock went on in real
  // time since it told of `settled_`, half a round trip before that came.
  const bool following = !catch_up_began_ || caught_up_;
  if (now - settled_at_ < 200ms && following && ms <= kPlayWaitMs) {
    const double since = std::chrono::duration<double, std::milli>(now - settled_at_).count();
    lag_.Add(static_cast<double>(behind) + since + wire_->RoundTripMs() / 2.0);
  }
}

void HostFeed::PacedWait(int ms, Framebuffer& screen) {
  const std::int64_t behind = settled_ - clock_;
  if (catching_up_ && behind <= kLiveEdgeMs) catching_up_ = false;
  if (!catching_up_ && behind > kFarBehindMs) catching_up_ = true;
  const Clock::time_point now = Clock::now();
  if (catching_up_) {
    if (now - last_look_ >= kLookInterval) {
      Look(screen);
      last_look_ = now;
    }
    return;
  }
  // About two ticks behind what the host has settled: a little early or late
  // news then moves nothing. Each wait makes up a quarter of the difference.
  const std::int64_t buffer = std::clamp<std::int64_t>(2 * ms, 20, 100);
  const std::int64_t correction = std::clamp<std::int64_t>((behind - buffer) / 4, -ms, ms);
  inner_->Wait(static_cast<int>(ms - correction), screen, typed_);
  Forward();
}

std::unique_ptr<Backend> HostFeed::Wrap(std::unique_ptr<Backend> backend) {
  // Paused here, this guest falls behind and the host plays on; the host's
  // news is still taken meanwhile, so that neither side takes the other
  // for gone, and the guest catches up once it goes on.
  backend->WhileHeld([this] { Service(0); });
  auto wrapped = std::make_unique<GuestBackend>(std::move(backend), *this);
  inner_ = &wrapped->inner();
  return wrapped;
}

void HostFeed::End(int) {
  inner_ = nullptr;
  // Whoever shows how the join went is told how it ended.
  if (lost_) {
    wire_->Tell(GuestNews::kLeft, LeftWhy());
  } else {
    wire_->Tell(GuestNews::kOver, "the host's match is over");
  }
  if (connected_ && !lost_) {
    if (!over_) Say(Bye{ByeReason::kLeaving});
    wire_->CloseLater();
    const Clock::time_point until = Clock::now() + 300ms;
    while (connected_ && !lost_ && Clock::now() < until) Service(10);
  }
  if (lag_.Total() >= 50) {
    const double seconds = std::chrono::duration<double>(Clock::now() - welcomed_at_).count();
    const double bytes = static_cast<double>(wire_->ReceivedBytes() - received_before_);
    text::Say(
        FollowedLine(lag_.Quantile(0.5), lag_.Quantile(0.99), bytes / std::max(seconds, 0.001)));
  }
}

}  // namespace

GuestStart JoinHost(const GuestSettings& settings, const LinkSees& sees) {
  auto guest = std::make_unique<HostFeed>(settings, sees);
  GuestStart start = guest->Connect();
  if (!start.error.empty()) return start;
  start.source = std::make_unique<LiveStream>(*guest);
  start.link = std::move(guest);
  return start;
}

}  // namespace platform::net
