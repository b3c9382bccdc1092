// SPDX-License-Identifier: GPL-2.0-or-later
//
// Any text at all handed to the recording parser. It must never crash nor
// throw anything but RecordingError; what it accepts must be a well-formed
// list of keys that writes back to a text giving the same keys; what it
// rejects must be rejected at a real line and never for a line that plainly
// follows the format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/recording.h"

namespace {

using platform::RecordedKey;

constexpr std::string_view kName = "fuzz.keys";

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz_recording: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The plain reading of the format, kept deliberately narrow: a line is blank
// (spaces, tabs and a Windows line end only, once a comment is cut off), or
// exactly two runs of decimal digits between such blanks: a key when the code
// is 0 to 255, plainly wrong when it is more. Whatever else a line holds, this
// reading makes no claim about it, and the parser may take it or leave it.
enum class LineKind { kBlank, kKey, kBadCode, kUnclear };

struct PlainLine {
  LineKind kind = LineKind::kUnclear;
  RecordedKey key{0, 0};
};

bool PlainBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Digits alone; at most 18 of them, so that the value fits the stamp's type
// whatever they are.
std::optional<std::int64_t> PlainNumber(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : s) {
    if (!Digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

PlainLine ReadPlainLine(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return {};
  if (line.size() > platform::kMaxLineBytes) return {};
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    if (PlainBlank(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !PlainBlank(line[end])) ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  if (fields.empty()) return {LineKind::kBlank, {0, 0}};
  if (fields.size() != 2) return {};
  const auto stamp = PlainNumber(fields[0]);
  const auto code = PlainNumber(fields[1]);
  if (!stamp || !code) return {};
  if (*code > 255) return {LineKind::kBadCode, {*stamp, 0}};
  return {LineKind::kKey, {*stamp, static_cast<std::uint8_t>(*code)}};
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    lines.push_back(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  }
  return lines;
}

// The line number in "fuzz.keys:LINE: what", or nothing if the message does
// not have that form.
std::optional<std::size_t> ReportedLine(std::string_view message) {
  const std::string prefix = std::string(kName) + ":";
  if (message.substr(0, prefix.size()) != prefix) return std::nullopt;
  message.remove_prefix(prefix.size());
  std::size_t digits = 0;
  std::size_t line = 0;
  while (digits < message.size() && digits < 12 && Digit(message[digits])) {
    line = line * 10 + static_cast<std::size_t>(message[digits] - '0');
    ++digits;
  }
  if (digits == 0 || message.substr(digits, 2) != ": " || message.size() == digits + 2) {
    return std::nullopt;
  }
  return line;
}

void CheckAccepted(const std::vector<RecordedKey>& keys) {
  std::int64_t last = 0;
  for (const RecordedKey& key : keys) {
    if (key.stamp < 0) Fail("accepted a negative stamp");
    if (key.stamp < last) Fail("accepted a stamp earlier than the one before it");
    last = key.stamp;
  }
  std::string written;
  for (const RecordedKey& key : keys) {
    const std::string line = platform::FormatRecordedKey(key);
    // One line a key, nothing but the two numbers: anything else would be a
    // second key, or a comment, when read back.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1 ||
        line.find('#') != std::string::npos) {
      Fail("a key wrote a line that is not one line", line);
    }
    written += line;
  }
  std::vector<RecordedKey> again;
  try {
    again = platform::ParseRecording(written, kName);
  } catch (const platform::RecordingError& error) {
    Fail("the keys it accepted, written back, do not parse:", error.what());
  }
  if (again != keys) Fail("the keys it accepted, written back, parse to other keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The plain reading, line by line: the first line it cannot vouch for,
  // whether that line is plainly wrong (a code above 255, a stamp earlier than
  // the one before), and the keys of the whole text if it can vouch for every
  // line.
  const std::vector<std::string_view> lines = Lines(text);
  std::vector<RecordedKey> plain_keys;
  std::size_t first_unclear = lines.size() + 1;  // 1-based; past the end: none
  bool plainly_wrong = false;
  bool any_bad_code = false;
  std::int64_t last_stamp = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PlainLine line = ReadPlainLine(lines[i]);
    if (line.kind == LineKind::kBadCode) any_bad_code = true;
    if (line.kind == LineKind::kBlank || first_unclear <= lines.size()) continue;
    if (line.kind == LineKind::kKey && line.key.stamp >= last_stamp) {
      last_stamp = line.key.stamp;
      plain_keys.push_back(line.key);
      continue;
    }
    first_unclear = i + 1;
    plainly_wrong = line.kind != LineKind::kUnclear;
  }
  const bool all_plain = first_unclear > lines.size();

  std::vector<RecordedKey> keys;
  try {
    keys = platform::ParseRecording(text, kName);
  } catch (const platform::RecordingError& error) {
    const std::string_view message = error.what();
    const auto line = ReportedLine(message);
    if (!line) Fail("a rejection that does not say NAME:LINE: what", message);
    if (*line < 1 || *line > lines.size())
      Fail("a rejection at a line the text does not have", message);
    if (all_plain) Fail("rejected a text that follows the format on every line", message);
    // Every line before the first unclear one follows the format plainly.
    if (*line < first_unclear) Fail("rejected a line that follows the format", message);
    if (plainly_wrong && *line != first_unclear) {
      Fail("did not reject the first line that is plainly wrong", message);
    }
    return 0;
  }
  // Anything else thrown escapes and ends the run as a crash.

  if (plainly_wrong) Fail("accepted a stamp earlier than the one before it, or a code above 255");
  // Two numbers with a code above 255 are wrong wherever they stand.
  if (any_bad_code) Fail("accepted a key code above 255");
  CheckAccepted(keys);
  if (all_plain && keys != plain_keys) Fail("took other keys than the lines say");
  // The lines before the first unclear one are read the one way there is.
  if (keys.size() < plain_keys.size() ||
      !std::equal(plain_keys.begin(), plain_keys.end(), keys.begin())) {
    Fail("took other keys than the plain lines at the start say");
  }
  if (keys.size() > lines.size()) Fail("more keys than lines");
  return 0;
}
