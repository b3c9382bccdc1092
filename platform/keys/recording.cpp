// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keys/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/text/fd.h"
#include "platform/text/lines.h"

namespace platform {
namespace {

using text::IsBlank;
using text::Trim;

// Splits off the next run of non-blank characters.
std::string_view NextField(std::string_view& s) {
  s = Trim(s);
  // The field returned is a view into the caller's text, and `s` keeps what follows it. On blank
  // or used-up text the field is empty, which callers take as "nothing more here".
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  std::string_view field = s.substr(0, end);
  s.remove_prefix(end);
  return field;
}

// Takes a whole field or nothing: "12x" leaves characters unread and a number beyond 64 bits sets
// `ec`, so both give nullopt. A minus sign does parse, so callers test for negative values
// themselves.
std::optional<std::int64_t> ParseDecimal(std::string_view field) {
  if (field.empty() || field.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Splits `text` into lines for `parser`, holding back a line that is not
// ended yet in `pending`; a line that grows past the limit is refused before
// more of it is read.
void FeedLines(std::string_view text, std::string& pending, RecordingParser& parser) {
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view part = text.substr(0, eol);
    // Tested before anything is appended, so `pending` never holds more than kMaxLineBytes.
    // LineTooLong() throws, so nothing below runs for such a line.
    if (pending.size() + part.size() > kMaxLineBytes) {
      parser.LineTooLong();
    }
    if (eol == std::string_view::npos) {
      pending.append(part);
      return;
    }
    // A line that lies whole inside this piece is parsed in place; only one split across pieces is
    // copied together first.
    if (pending.empty()) {
      parser.Line(part);
    } else {
      pending.append(part);
      parser.Line(pending);
      pending.clear();
    }
    text.remove_prefix(eol + 1);
  }
}

using text::Fd;

// Seven bits a byte, lowest first, the top bit set on every byte but the last: 300 becomes AC 02
// (300 & 7F is 2C, with 80 added; 300 >> 7 is 2). Decode() reverses this.
void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

RecordingParser::RecordingParser(std::string_view name, KeySink sink)
    : name_(name), sink_(std::move(sink)) {}

void RecordingParser::Fail(std::int64_t line, std::string_view what) const {
  std::ostringstream message;
  message << name_ << ':' << line << ": " << what;
  throw RecordingError(message.str());
}

void RecordingParser::LineTooLong() const {
  // `line_number_` counts the lines already begun by Line(), and the one refused here is not among
  // them yet, hence the + 1.
  Fail(line_number_ + 1, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
}

void RecordingParser::Line(std::string_view line) {
  // Must stay ahead of the increment, since LineTooLong() adds one itself.
  if (line.size() > kMaxLineBytes) LineTooLong();
  ++line_number_;
  // Fail() throws, so each check below ends the line, and the optionals are dereferenced only once
  // they hold a value.
  auto fail = [&](std::string_view what) { Fail(line_number_, what); };
  if (text::HasNul(line)) fail("a NUL byte in the line");
  std::string_view rest = text::WithoutComment(line);
  const std::string_view stamp_field = NextField(rest);
  // Blank and comment-only lines end here, already counted, so that line numbers in messages match
  // the file.
  if (stamp_field.empty()) return;
  if (stamp_field == "seed") {
    SeedLine(rest);
    return;
  }
  const std::string_view code_field = NextField(rest);
  if (code_field.empty()) fail("expected '<ms> <code>', found one field");
  if (!Trim(rest).empty()) fail("expected '<ms> <code>', found more fields");
  const auto stamp = ParseDecimal(stamp_field);
  if (!stamp || *stamp < 0) fail("the stamp is not a whole number of milliseconds");
  // Equal stamps pass: several keys may share one millisecond. RecordedKeys::Append relies on this
  // order.
  if (*stamp < last_stamp_) fail("the stamp is earlier than the one before it");
  const auto code = ParseDecimal(code_field);
  if (!code || *code < 0 || *code > 255) fail("the key code is not a whole number from 0 to 255");
  // State changes only after every check has passed, and before the sink sees the key.
  last_stamp_ = *stamp;
  keys_seen_ = true;
  sink_({*stamp, static_cast<std::uint8_t>(*code)});
}

void RecordingParser::SeedLine(std::string_view rest) {
  if (seeded_ || keys_seen_) Fail(line_number_, "a seed line comes once, before the keys");
  const auto value = ParseDecimal(NextField(rest));
  // NextField has already moved `rest` past the number, so anything but blanks left in it is an
  // extra field.
  if (!value || *value < 0 || *value > 0xFFFFFFFF || !Trim(rest).empty()) {
    Fail(line_number_, "expected 'seed <n>', n a whole number from 0 to 4294967295");
  }
  seeded_ = true;
  seed_ = static_cast<std::uint32_t>(*value);
}

// Stores the growth of the stamp as a varint, then the code as one raw byte. Keys at 1000 and 1300
// ms store growths of 1000 and 300, three bytes each with the code. A stamp lower than the last
// would wrap to a huge unsigned growth.
void RecordedKeys::Append(const RecordedKey& key) {
  PutVarint(bytes_, static_cast<std::uint64_t>(key.stamp - last_stamp_));
  bytes_.push_back(key.code);
  last_stamp_ = key.stamp;
  ++count_;
}

std::vector<RecordedKey> RecordedKeys::All() const {
  std::vector<RecordedKey> keys;
  keys.reserve(count_);
  for (Cursor cursor(*this); !cursor.Done();) keys.push_back(cursor.Take());
  return keys;
}

RecordedKey RecordedKeys::Cursor::Take() {
  // Copied out first, because Decode() overwrites `current_`. Call only while Done() is false.
  const RecordedKey key = *current_;
  Decode();
  return key;
}

// Keeps the cursor one key ahead: `current_` is the next key to hand out, and empty means the end.
// The cursor points at the RecordedKeys it reads, which must outlive it.
void RecordedKeys::Cursor::Decode() {
  const std::vector<std::uint8_t>& bytes = keys_->bytes_;
  if (at_ >= bytes.size()) {
    current_.reset();
    return;
  }
  std::uint64_t delta = 0;
  // No bounds check inside a key: Append() is the only writer of these bytes and always stores a
  // complete varint followed by its code.
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = bytes[at_++];
    delta |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80u) == 0) break;
  }
  stamp_ += static_cast<std::int64_t>(delta);
  current_ = RecordedKey{stamp_, bytes[at_++]};
}

std::vector<RecordedKey> ParseRecording(std::string_view text, std::string_view name,
                                        std::uint32_t* seed) {
  std::vector<RecordedKey> keys;
  RecordingParser parser(name, [&](const RecordedKey& key) { keys.push_back(key); });
  std::string pending;
  FeedLines(text, pending, parser);
  // The last line may lack its '\n'; FeedLines then leaves it in `pending`, and it still counts.
  if (!pending.empty()) parser.Line(pending);
  if (seed) *seed = parser.seed();
  return keys;
}

RecordedKeys ReadRecordingFile(const std::string& path, std::uint32_t* seed) {
  auto fail = [&](int error) -> RecordingError {
    return RecordingError(path + ": cannot read: " + std::strerror(error));
  };
  const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw fail(errno);
  // Asked of the open descriptor rather than the path, so the answer is about the very file being
  // read.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw fail(errno);
  // Read, a directory gives nothing on some systems: an empty recording.
  if (S_ISDIR(info.st_mode)) throw fail(EISDIR);

  RecordedKeys keys;
  RecordingParser parser(path, [&](const RecordedKey& key) { keys.Append(key); });
  std::string pending;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail(errno);
    if (got == 0) break;
    // A chunk can end in the middle of a line; `pending` carries the beginning over to the next
    // read.
    FeedLines(std::string_view(chunk.data(), static_cast<std::size_t>(got)), pending, parser);
  }
  if (!pending.empty()) parser.Line(pending);
  if (seed) *seed = parser.seed();
  return keys;
}

std::string FormatRecordedKey(const RecordedKey& key) {
  return std::to_string(key.stamp) + ' ' + std::to_string(key.code) + '\n';
}

std::string FormatSeedLine(std::uint32_t seed) {
  return seed == kGameSeed ? std::string() : "seed " + std::to_string(seed) + '\n';
}

Replay::Replay(const std::vector<RecordedKey>& keys) : cursor_(keys_) {
  for (const RecordedKey& key : keys) keys_.Append(key);
  // The cursor made in the initializer list looked at an empty `keys_` and is already Done(), so a
  // new one has to start once the keys are in.
  cursor_ = RecordedKeys::Cursor(keys_);
}

std::unique_ptr<RecordingWriter> RecordingWriter::Create(const std::string& path,
                                                         std::string& error) {
  // Tried now, touched at the first key: a run that fails before it (no
  // host, a refusal, no window) leaves the file as it was.
  struct stat info {};
  int failed = 0;
  if (::stat(path.c_str(), &info) == 0) {
    // A folder is writable, and would fail only at the first key.
    if (S_ISDIR(info.st_mode)) {
      failed = EISDIR;
    } else if (::access(path.c_str(), W_OK) != 0) {
      failed = errno;
    }
  } else {
    const auto slash = path.rfind('/');
    // The slash is kept, so "/a" is checked in "/" and not in an empty name; a bare file name is
    // checked in ".".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // Only a missing file is acceptable here, and then its directory must allow a new entry.
    if (errno != ENOENT) {
      failed = errno;
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      failed = errno;
    }
  }
  if (failed != 0) {
    error = path + ": cannot write: " + std::strerror(failed);
    return nullptr;
  }
  return std::unique_ptr<RecordingWriter>(new RecordingWriter(path));
}

RecordingWriter::~RecordingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordingWriter::Write(const RecordedKey& key, std::string& error) {
  // The first key opens and empties the file and puts the seed line ahead of itself. For the
  // game's own seed that line is empty, and WriteLine writes nothing.
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error = path_ + ": cannot write: " + std::strerror(errno);
      return false;
    }
    if (!WriteLine(seed_line_, error)) return false;
  }
  return WriteLine(FormatRecordedKey(key), error);
}

// Only remembered here; it has an effect only if called before the first Write().
void RecordingWriter::WriteSeed(std::uint32_t seed) { seed_line_ = FormatSeedLine(seed); }

bool RecordingWriter::WriteLine(const std::string& line, std::string& error) {
  // write() may take part of the line, so the loop goes on from `done` until all of it is out.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // The message is built before fstat and ftruncate, which could change errno. A write of zero
      // bytes sets no errno and is reported as EIO.
      error = path_ + ": cannot write: " + std::strerror(wrote < 0 ? errno : EIO);
      struct stat info {};
      // If "1500 72" stopped after "1500 7", it would read back as key 7, so the part is cut off.
      // Pipes and devices cannot be shortened and are left alone.
      if (done > 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        // Nothing more is written after this, so the file may end short of
        // where the descriptor stands.
        [[maybe_unused]] const int cut = ::ftruncate(fd_, whole_);
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Advanced only when the whole line is out, so it is always the length to cut back to; it can
  // start at 0 because opening truncates the file.
  whole_ += static_cast<std::int64_t>(line.size());
  return true;
}

}  // namespace platform
