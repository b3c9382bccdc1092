// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/message.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace platform::net {
namespace {

// Turns each message into its bytes and back. Encode picks the EncodeOne for the message's type,
// which fills a Writer behind the type byte and throws when a field is out of range. Decode goes
// the other way: the type byte picks how a Reader takes the fields, and bad input gives nothing
// instead of throwing. The Reader remembers a short read, so the check that the bytes fit exactly
// is made once, at the end of Decode. The numbers here are what goes over the wire, and fields
// must be read in the order they are written.
enum class Type : std::uint8_t {
  kHello = 1,
  kWelcome = 2,
  kRefusal = 3,
  kKeys = 4,
  kSettled = 5,
  kTyped = 6,
  kBye = 7,
  // 8 and 9 were protocol 2's challenge and answer.
  kHostKey = 10,
  // 11 and 12 are the sealed messages (kSealedType, kSealedLatestType).
  kReady = 13,
  kBeat = 14,
};

constexpr std::array<std::uint8_t, 4> kMagic{'W', 'O', 'R', 'M'};

// Builds one message, type byte first. Done moves the bytes out, so a Writer serves for a single
// message.
class Writer {
 public:
  // Room for the messages sent every tick (a "settled" is 13 bytes).
  explicit Writer(Type type) {
    bytes_.reserve(16);
    bytes_.push_back(static_cast<std::uint8_t>(type));
  }
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) { Unsigned(v, 2); }
  void U32(std::uint32_t v) { Unsigned(v, 4); }
  void I64(std::int64_t v) { Unsigned(static_cast<std::uint64_t>(v), 8); }
  void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  std::vector<std::uint8_t> Done() { return std::move(bytes_); }

 private:
  // Lowest byte first: U16(0x0203) adds 03, then 02. A signed number arrives as its two's
  // complement bits, which Reader::I64 turns back.
  void Unsigned(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

// Reads fields off the front; any read past the end marks the whole
// message bad.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int64_t I64() { return static_cast<std::int64_t>(Unsigned(8)); }
  std::span<const std::uint8_t> Bytes(std::size_t n) {
    // A short read takes nothing and gives an empty span. `bad_` is never cleared, so a decoder
    // may read on and leave the test to the end.
    if (n > rest_.size()) {
      bad_ = true;
      return {};
    }
    auto taken = rest_.first(n);
    rest_ = rest_.subspan(n);
    return taken;
  }
  // Every byte read, none left over, none missing.
  [[nodiscard]] bool Whole() const { return !bad_ && rest_.empty(); }
  [[nodiscard]] bool Bad() const { return bad_; }

 private:
  std::uint64_t Unsigned(std::size_t size) {
    const auto field = Bytes(size);
    std::uint64_t v = 0;
    // Starts from the last byte, the highest: 03 02 gives 2, then 0x0203. A short field has no
    // bytes and reads as 0, so a 0 means something only while Bad() is false.
    for (std::size_t i = field.size(); i-- > 0;) v = (v << 8) | field[i];
    return v;
  }
  std::span<const std::uint8_t> rest_;
  bool bad_ = false;
};

// A program version: at most kMaxProgramVersion bytes, behind its length.
void WriteProgram(Writer& w, const std::string& program) {
  if (program.size() > kMaxProgramVersion) throw std::invalid_argument("program version too long");
  w.U8(static_cast<std::uint8_t>(program.size()));
  w.Bytes({reinterpret_cast<const std::uint8_t*>(program.data()), program.size()});
}
std::optional<std::string> ReadText(Reader& r, std::size_t most) {
  const std::uint8_t length = r.U8();
  if (r.Bad() || length > most) return std::nullopt;
  const auto bytes = r.Bytes(length);
  if (r.Bad()) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}
std::optional<std::string> ReadProgram(Reader& r) { return ReadText(r, kMaxProgramVersion); }

// What a peer says to be printed: its printable ASCII as it is, every other
// byte a '?', so that no word of a stranger's moves a terminal's cursor or
// rings its bell.
std::string Printable(std::string text) {
  for (char& c : text) {
    // A byte of 0x80 or more is below ' ' where char is signed and above '~' where it is not, so
    // it is replaced either way. An escape byte before "[2J" leaves "?[2J".
    if (c < ' ' || c > '~') c = '?';
  }
  return text;
}

template <std::size_t N>
bool ReadArray(Reader& r, std::array<std::uint8_t, N>& out) {
  const auto bytes = r.Bytes(N);
  // False after an earlier short read as well, since the mark stays; `out` is then left as it was.
  if (r.Bad()) return false;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

bool StampsInOrder(const std::vector<RecordedKey>& keys) {
  // Starting from 0 refuses a negative first stamp too. Equal stamps pass: 0, 5, 5 is in order; 5,
  // 4 is not.
  std::int64_t last = 0;
  for (const RecordedKey& key : keys) {
    if (key.stamp < last) return false;
    last = key.stamp;
  }
  return true;
}

std::vector<std::uint8_t> EncodeOne(const Hello& m) {
  Writer w(Type::kHello);
  // The magic and the version must stay at the front: HelloStart reads them there before anything
  // is known of the rest.
  w.Bytes(kMagic);
  w.U16(m.version);
  WriteProgram(w, m.program);
  w.U8(static_cast<std::uint8_t>(m.role));
  w.Bytes(m.key);
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const HostKey& m) {
  Writer w(Type::kHostKey);
  w.Bytes(m.key);
  w.U8(m.password ? 1 : 0);
  // Zeros without a password, whatever `salt` holds, because DecodeHostKey refuses anything else.
  w.Bytes(m.password ? m.salt : Salt{});
  w.Bytes(m.draw);
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Ready&) { return Writer(Type::kReady).Done(); }
std::vector<std::uint8_t> EncodeOne(const Beat&) { return Writer(Type::kBeat).Done(); }
std::vector<std::uint8_t> EncodeOne(const Welcome& m) {
  Writer w(Type::kWelcome);
  w.U16(m.version);
  w.U32(m.seed);
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Refusal& m) {
  Writer w(Type::kRefusal);
  w.U8(static_cast<std::uint8_t>(m.why));
  w.U16(m.version);
  w.U16(m.wait_s);
  WriteProgram(w, m.program);
  if (m.text.size() > kMaxRefusalText) throw std::invalid_argument("refusal's sentence too long");
  w.U8(static_cast<std::uint8_t>(m.text.size()));
  w.Bytes({reinterpret_cast<const std::uint8_t*>(m.text.data()), m.text.size()});
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Keys& m) {
  // 512 keys of 9 bytes behind the type and the count make 4611 bytes, exactly kMaxMessageSize, so
  // the fullest message allowed here still passes Decode's length test.
  if (m.keys.empty() || m.keys.size() > kMaxKeysPerMessage || !StampsInOrder(m.keys)) {
    throw std::invalid_argument("keys out of range");
  }
  Writer w(Type::kKeys);
  w.U16(static_cast<std::uint16_t>(m.keys.size()));
  for (const RecordedKey& key : m.keys) {
    w.I64(key.stamp);
    w.U8(key.code);
  }
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Settled& m) {
  if (m.clock < 0) throw std::invalid_argument("negative clock");
  Writer w(Type::kSettled);
  w.I64(m.clock);
  w.U32(m.keys);
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Typed& m) {
  if (m.codes.empty() || m.codes.size() > kMaxTypedPerMessage) {
    throw std::invalid_argument("typed codes out of range");
  }
  Writer w(Type::kTyped);
  w.U8(static_cast<std::uint8_t>(m.codes.size()));
  w.Bytes(m.codes);
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Bye& m) {
  Writer w(Type::kBye);
  w.U8(static_cast<std::uint8_t>(m.why));
  return w.Done();
}

// The hello's head, what every version of it begins with: the magic and the
// version.
std::optional<std::uint16_t> HelloStart(Reader& r) {
  const auto magic = r.Bytes(kMagic.size());
  const std::uint16_t version = r.U16();
  // Bad() is tested first: after a short read `magic` may be empty, and comparing no bytes would
  // count as equal.
  if (r.Bad() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) return std::nullopt;
  return version;
}

std::optional<Message> DecodeHello(Reader& r) {
  const auto version = HelloStart(r);
  if (!version) return std::nullopt;
  Hello m;
  m.version = *version;
  auto program = ReadProgram(r);
  if (!program) return std::nullopt;
  m.program = std::move(*program);
  const std::uint8_t role = r.U8();
  if (role != static_cast<std::uint8_t>(Role::kPlays) &&
      role != static_cast<std::uint8_t>(Role::kWatches)) {
    return std::nullopt;
  }
  m.role = static_cast<Role>(role);
  if (!ReadArray(r, m.key)) return std::nullopt;
  return m;
}

std::optional<Message> DecodeHostKey(Reader& r) {
  HostKey m;
  if (!ReadArray(r, m.key)) return std::nullopt;
  const std::uint8_t password = r.U8();
  if (password > 1 || !ReadArray(r, m.salt) || !ReadArray(r, m.draw)) return std::nullopt;
  m.password = password == 1;
  // Without a password the salt is all zeros: one way to write it only.
  if (!m.password && m.salt != Salt{}) return std::nullopt;
  return m;
}

// Any reason reads: one this version does not know is "refused", in the
// host's words. Protocol 2's refusal had no sentence.
std::optional<Message> DecodeRefusal(Reader& r) {
  const std::uint8_t why = r.U8();
  // Relies on the known reasons being numbered without a gap from kPassword to kTooSoon; a new
  // last reason has to move the upper end. A `why` of 0 or 9 becomes kOther.
  const bool known = why >= static_cast<std::uint8_t>(Refused::kPassword) &&
                     why <= static_cast<std::uint8_t>(Refused::kTooSoon);
  // A braced list is evaluated left to right, so the version is read before the wait, as EncodeOne
  // writes them.
  Refusal m{known ? static_cast<Refused>(why) : Refused::kOther, r.U16(), r.U16(), {}, {}};
  auto program = ReadProgram(r);
  if (!program) return std::nullopt;
  m.program = Printable(std::move(*program));
  // Nothing left means protocol 2's form, and `text` stays empty. This version writes a length
  // byte even for an empty sentence.
  if (r.Whole()) return m;
  auto text = ReadText(r, kMaxRefusalText);
  if (!text) return std::nullopt;
  m.text = Printable(std::move(*text));
  return m;
}

std::optional<Message> DecodeKeys(Reader& r) {
  const std::uint16_t count = r.U16();
  // Checked before the reserve, so a count off the wire sets aside room for 512 keys at most.
  if (count == 0 || count > kMaxKeysPerMessage) return std::nullopt;
  Keys m;
  m.keys.reserve(count);
  // Stops at the first short read instead of running on to `count`. The key pushed by that read
  // may hold zeros, but the Reader is marked bad and Decode refuses the message.
  for (std::uint16_t i = 0; i < count && !r.Bad(); ++i) {
    const std::int64_t stamp = r.I64();
    m.keys.push_back({stamp, r.U8()});
  }
  if (!StampsInOrder(m.keys)) return std::nullopt;
  return m;
}

}  // namespace

std::vector<std::uint8_t> Encode(const Message& message) {
  // The overload is picked at compile time: a new member of Message without an EncodeOne does not
  // compile, while its case in Decode has to be added by hand.
  return std::visit([](const auto& m) { return EncodeOne(m); }, message);
}

std::optional<Message> Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxMessageSize) return std::nullopt;
  Reader r(bytes.subspan(1));
  std::optional<Message> message;
  // Types 11 and 12, the sealed ones, end in the default case: they have to be opened first and
  // the message inside passed here.
  switch (static_cast<Type>(bytes[0])) {
    case Type::kHello:
      message = DecodeHello(r);
      break;
    case Type::kWelcome: {
      Welcome m;
      m.version = r.U16();
      m.seed = r.U32();
      message = m;
      break;
    }
    case Type::kRefusal:
      message = DecodeRefusal(r);
      break;
    case Type::kHostKey:
      message = DecodeHostKey(r);
      break;
    case Type::kReady:
      message = Ready{};
      break;
    case Type::kBeat:
      message = Beat{};
      break;
    case Type::kKeys:
      message = DecodeKeys(r);
      break;
    case Type::kSettled: {
      const std::int64_t clock = r.I64();
      // A short read gives 0 and passes this test; Whole() below catches it.
      if (clock < 0) return std::nullopt;
      message = Settled{clock, r.U32()};
      break;
    }
    case Type::kTyped: {
      const std::uint8_t count = r.U8();
      if (count == 0 || count > kMaxTypedPerMessage) return std::nullopt;
      const auto codes = r.Bytes(count);
      message = Typed{{codes.begin(), codes.end()}};
      break;
    }
    case Type::kBye: {
      const std::uint8_t why = r.U8();
      if (why > static_cast<std::uint8_t>(ByeReason::kLeaving)) return std::nullopt;
      message = Bye{static_cast<ByeReason>(why)};
      break;
    }
    default:
      return std::nullopt;
  }
  // The one test all types share for bytes missing or left over; the cases and decoders above
  // leave it to this line.
  if (!message || !r.Whole()) return std::nullopt;
  return message;
}

std::optional<std::uint16_t> ReadHelloVersion(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != static_cast<std::uint8_t>(Type::kHello)) return std::nullopt;
  Reader r(bytes.subspan(1));
  // Whole() is not asked: what follows the version may have a form this version does not know.
  return HelloStart(r);
}

std::vector<std::uint8_t> VersionOneRefusal() {
  // The version goes low byte first: with protocol 3 the four bytes are 3, 2, 3, 0.
  return {static_cast<std::uint8_t>(Type::kRefusal), static_cast<std::uint8_t>(Refused::kVersion),
          static_cast<std::uint8_t>(kProtocolVersion & 0xFF),
          static_cast<std::uint8_t>(kProtocolVersion >> 8)};
}

std::vector<std::uint8_t> VersionTwoRefusal(const std::string& program) {
  Writer w(Type::kRefusal);
  w.U8(static_cast<std::uint8_t>(Refused::kVersion));
  w.U16(kProtocolVersion);
  w.U16(0);
  WriteProgram(w, program);
  return w.Done();
}

std::string Describe(const Refusal& refusal) {
  if (!refusal.text.empty()) return refusal.text;
  switch (refusal.why) {
    case Refused::kOther:
      return "refused";
    case Refused::kPassword:
      return "wrong password";
    case Refused::kVersion:
      return "versions that cannot play together";
    case Refused::kFull:
      return "the host is full";
    case Refused::kTooSoon:
      // At least 1, so that a wait of 0 is not told as "try again in 0 s".
      return "too many tries from this address; try again in " +
             std::to_string(std::max<int>(refusal.wait_s, 1)) + " s";
  }
  return "refused";
}

}  // namespace platform::net
