// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/message.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace platform::net {
namespace {

enum class Type : std::uint8_t {
  kHello = 1,
  kWelcome = 2,
  kRefusal = 3,
  kKeys = 4,
  kSettled = 5,
  kTyped = 6,
  kBye = 7,
};

constexpr std::array<std::uint8_t, 4> kMagic{'W', 'O', 'R', 'M'};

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
    for (std::size_t i = field.size(); i-- > 0;) v = (v << 8) | field[i];
    return v;
  }
  std::span<const std::uint8_t> rest_;
  bool bad_ = false;
};

bool StampsInOrder(const std::vector<RecordedKey>& keys) {
  std::int64_t last = 0;
  for (const RecordedKey& key : keys) {
    if (key.stamp < last) return false;
    last = key.stamp;
  }
  return true;
}

std::vector<std::uint8_t> EncodeOne(const Hello& m) {
  if (m.password.size() > kMaxPassword) throw std::invalid_argument("password too long");
  Writer w(Type::kHello);
  w.Bytes(kMagic);
  w.U16(m.version);
  w.U8(static_cast<std::uint8_t>(m.role));
  w.U8(static_cast<std::uint8_t>(m.password.size()));
  w.Bytes({reinterpret_cast<const std::uint8_t*>(m.password.data()), m.password.size()});
  return w.Done();
}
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
  return w.Done();
}
std::vector<std::uint8_t> EncodeOne(const Keys& m) {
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
std::optional<std::uint16_t> HelloHead(Reader& r) {
  const auto magic = r.Bytes(kMagic.size());
  const std::uint16_t version = r.U16();
  if (r.Bad() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) return std::nullopt;
  return version;
}

std::optional<Message> DecodeHello(Reader& r) {
  const auto version = HelloHead(r);
  if (!version) return std::nullopt;
  Hello m;
  m.version = *version;
  const std::uint8_t role = r.U8();
  if (role != static_cast<std::uint8_t>(Role::kPlays) &&
      role != static_cast<std::uint8_t>(Role::kWatches)) {
    return std::nullopt;
  }
  m.role = static_cast<Role>(role);
  const std::uint8_t length = r.U8();
  if (length > kMaxPassword) return std::nullopt;
  const auto password = r.Bytes(length);
  m.password.assign(password.begin(), password.end());
  return m;
}

std::optional<Message> DecodeKeys(Reader& r) {
  const std::uint16_t count = r.U16();
  if (count == 0 || count > kMaxKeysPerMessage) return std::nullopt;
  Keys m;
  m.keys.reserve(count);
  for (std::uint16_t i = 0; i < count && !r.Bad(); ++i) {
    const std::int64_t stamp = r.I64();
    m.keys.push_back({stamp, r.U8()});
  }
  if (!StampsInOrder(m.keys)) return std::nullopt;
  return m;
}

}  // namespace

std::vector<std::uint8_t> Encode(const Message& message) {
  return std::visit([](const auto& m) { return EncodeOne(m); }, message);
}

std::optional<Message> Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxMessageSize) return std::nullopt;
  Reader r(bytes.subspan(1));
  std::optional<Message> message;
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
    case Type::kRefusal: {
      const std::uint8_t why = r.U8();
      if (why < static_cast<std::uint8_t>(Refused::kPassword) ||
          why > static_cast<std::uint8_t>(Refused::kFull)) {
        return std::nullopt;
      }
      message = Refusal{static_cast<Refused>(why), r.U16()};
      break;
    }
    case Type::kKeys:
      message = DecodeKeys(r);
      break;
    case Type::kSettled: {
      const std::int64_t clock = r.I64();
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
  if (!message || !r.Whole()) return std::nullopt;
  return message;
}

std::optional<std::uint16_t> HelloVersion(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != static_cast<std::uint8_t>(Type::kHello)) return std::nullopt;
  Reader r(bytes.subspan(1));
  return HelloHead(r);
}

std::string Describe(Refused why) {
  switch (why) {
    case Refused::kPassword:
      return "wrong password";
    case Refused::kVersion:
      return "versions that cannot play together";
    case Refused::kFull:
      return "the host is full";
  }
  return "refused";
}

}  // namespace platform::net
