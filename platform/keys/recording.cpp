#include "platform/keys/recording.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/text/lines.h"

namespace platform {
namespace {

using text::IsBlank;
using text::Trim;

// Splits off the next run of non-blank characters.
std::string_view NextField(std::string_view& s) {
  s = Trim(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  std::string_view field = s.substr(0, end);
  s.remove_prefix(end);
  return field;
}

std::optional<std::int64_t> ParseDecimal(std::string_view field) {
  if (field.empty() || field.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<RecordedKey> ParseRecording(std::string_view text, std::string_view name,
                                        std::uint32_t* seed) {
  std::vector<RecordedKey> keys;
  bool seeded = false;
  std::int64_t last_stamp = 0;
  int line_number = 0;
  auto fail = [&](std::string_view what) {
    std::ostringstream message;
    message << name << ':' << line_number << ": " << what;
    throw RecordingError(message.str());
  };
  while (!text.empty()) {
    ++line_number;
    const std::string_view line = text::TakeLine(text);
    if (text::HasNul(line)) fail("a NUL byte in the line");
    std::string_view rest = text::WithoutComment(line);
    const std::string_view stamp_field = NextField(rest);
    if (stamp_field.empty()) continue;
    if (stamp_field == "seed") {
      if (seeded || !keys.empty()) fail("a seed line comes once, before the keys");
      const auto value = ParseDecimal(NextField(rest));
      if (!value || *value < 0 || *value > 0xFFFFFFFF || !Trim(rest).empty()) {
        fail("expected 'seed <n>', n a whole number from 0 to 4294967295");
      }
      seeded = true;
      if (seed) *seed = static_cast<std::uint32_t>(*value);
      continue;
    }
    const std::string_view code_field = NextField(rest);
    if (code_field.empty()) fail("expected '<ms> <code>', found one field");
    if (!Trim(rest).empty()) fail("expected '<ms> <code>', found more fields");
    const auto stamp = ParseDecimal(stamp_field);
    if (!stamp || *stamp < 0) fail("the stamp is not a whole number of milliseconds");
    if (*stamp < last_stamp) fail("the stamp is earlier than the one before it");
    const auto code = ParseDecimal(code_field);
    if (!code || *code < 0 || *code > 255) fail("the key code is not a whole number from 0 to 255");
    last_stamp = *stamp;
    keys.push_back({*stamp, static_cast<std::uint8_t>(*code)});
  }
  if (seed && !seeded) *seed = kGameSeed;
  return keys;
}

std::vector<RecordedKey> ReadRecordingFile(const std::string& path, std::uint32_t* seed) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RecordingError(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw RecordingError(path + ": cannot read: " + std::strerror(errno));
  return ParseRecording(text.str(), path, seed);
}

std::string FormatRecordedKey(const RecordedKey& key) {
  return std::to_string(key.stamp) + ' ' + std::to_string(key.code) + '\n';
}

std::string FormatSeedLine(std::uint32_t seed) {
  return seed == kGameSeed ? std::string() : "seed " + std::to_string(seed) + '\n';
}

std::unique_ptr<RecordingWriter> RecordingWriter::Create(const std::string& path,
                                                         std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = path + ": cannot write: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<RecordingWriter>(new RecordingWriter(file));
}

RecordingWriter::~RecordingWriter() { std::fclose(file_); }

void RecordingWriter::WriteSeed(std::uint32_t seed) {
  const std::string line = FormatSeedLine(seed);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void RecordingWriter::Write(const RecordedKey& key) {
  const std::string line = FormatRecordedKey(key);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace platform
