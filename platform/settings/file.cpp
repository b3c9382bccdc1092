// SPDX-License-Identifier: GPL-2.0-or-later
//
// The settings file: `name = value` lines, `#` to the end of a line a
// comment, blank lines passed over. Nothing in it is silently ignored.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/settings/settings.h"
#include "platform/text/lines.h"
#include "platform/text/regular_file.h"

namespace platform::settings {
namespace {

// A settings file is a few dozen short lines; anything near this size is
// not one, and is refused before it is held in memory.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

using text::Trim;

// The value of a line after its '=', in quotes or not; what follows a
// closing quote may only be a comment. `error` for a person otherwise.
struct Value {
  // What the setting's parser will see: quotes and escapes already resolved, or empty when `error`
  // is set.
  std::string text;
  std::optional<std::string> error;
};
Value TakeValue(std::string_view after) {
  while (!after.empty() && text::IsBlank(after.front())) after.remove_prefix(1);
  // An unquoted value ends at a comment and loses its outer blanks; backslashes in it are ordinary
  // characters, since escapes are read only inside quotes.
  if (after.empty() || after.front() != '"') {
    return {std::string(Trim(text::WithoutComment(after))), std::nullopt};
  }
  const auto bad = [](const char* why) { return Value{{}, why}; };
  std::string value;
  std::size_t i = 1;
  // Stops with i on the closing quote, or at the end of the line when there is none; the check
  // after the loop tells the two apart.
  for (; i < after.size() && after[i] != '"'; ++i) {
    if (after[i] != '\\') {
      value += after[i];
      continue;
    }
    // A backslash as the very last character leaves i at the end, so it is reported as a quote
    // that is not closed.
    if (++i == after.size()) break;
    switch (after[i]) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case '"':
      case '\\':
        value += after[i];
        break;
      case 'x': {
        unsigned byte = 0;
        const auto hex = after.substr(i + 1, 2);
        // Exactly two hex digits are needed: \x41 gives byte 65, while \x4 followed by the closing
        // quote stops after one digit and is refused.
        const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), byte, 16);
        if (ec != std::errc() || end != hex.data() + 2) return bad("a bad \\x escape in quotes");
        value += static_cast<char>(byte);
        // Steps onto the second digit; the loop's own ++i then moves past it.
        i += 2;
        break;
      }
      default:
        return bad("an unknown escape in quotes (it takes \\\\ \\\" \\n \\r \\t \\xHH)");
    }
  }
  if (i >= after.size()) return bad("a quote that is not closed");
  if (!Trim(text::WithoutComment(after.substr(i + 1))).empty()) {
    return bad("something after the closing quote");
  }
  return {value, std::nullopt};
}

}  // namespace

std::vector<Assignment> ParseSettingsText(std::string_view contents, const std::string& name) {
  std::vector<Assignment> assignments;
  // Some editors begin a UTF-8 file with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
  int line_number = 0;
  // Holds line_number by reference, so a message names the line being read at the time of the
  // throw.
  auto fail = [&](const std::string& what) {
    throw SettingsError(name + ":" + std::to_string(line_number) + ": " + what);
  };
  while (!contents.empty()) {
    ++line_number;
    std::string_view line = text::TakeLine(contents);
    if (text::HasNul(line)) fail("a NUL byte in the line");
    const std::size_t eq = line.find('=');
    // A '#' ahead of the '=' puts the '=' inside a comment: "# scale = 2" is passed over, but
    // "scale # = 2" has text left before the comment and fails.
    if (eq == std::string_view::npos || line.find('#') < eq) {
      if (Trim(text::WithoutComment(line)).empty()) continue;
      fail("expected 'name = value', found no '='");
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const Value taken = TakeValue(line.substr(eq + 1));
    if (taken.error) fail(*taken.error);
    // A view into `taken`, good until the end of this turn of the loop; the assignment stores a
    // copy.
    const std::string_view value = taken.text;
    if (key.empty()) fail("expected 'name = value', found no name before '='");
    const Setting* setting = Find(key);
    if (!setting) fail("unknown setting '" + std::string(key) + "'");
    for (const Assignment& earlier : assignments) {
      // Comparing pointers is enough, because Find hands out entries of the one table.
      if (earlier.setting == setting) {
        fail("'" + std::string(key) + "' is set twice (first on line " +
             std::to_string(earlier.source.line) + ")");
      }
    }
    // Catches both "scale =" and an explicit pair of empty quotes.
    if (value.empty())
      fail("'" + std::string(key) + "' has no value: " + "it takes " + std::string(setting->takes));
    // Applied to a throwaway Settings just to check it. Resolve applies the value again later and
    // ignores the result, so nothing may enter the list without passing here.
    Settings scratch;
    if (const auto error = Apply(*setting, value, scratch)) {
      fail("bad value '" + std::string(value) + "' for '" + std::string(key) + "': " + *error);
    }
    assignments.push_back({setting, std::string(value), {Source::Kind::kFile, name, line_number}});
  }
  return assignments;
}

std::vector<Assignment> ReadSettingsFile(const std::string& path, bool must_exist) {
  const text::OpenedFile opened = text::OpenRegularFile(path);
  if (opened.fd < 0) {
    if (opened.error == ENOENT && !must_exist) return {};
    // No descriptor and no error number means the path names something other than a regular file,
    // described by other_kind.
    if (opened.error == 0)
      throw SettingsError(path + ": " + opened.other_kind + ", not a settings file");
    throw SettingsError(path + ": cannot read: " + std::strerror(opened.error));
  }
  // One byte more than the limit, so that a file of 65536 bytes passes and a larger one shows
  // itself by filling the buffer, without being read to its end.
  std::string text(kMaxFileBytes + 1, '\0');
  std::size_t got = 0;
  int error = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(opened.fd, text.data() + got, text.size() - got);
    // A read may return fewer bytes than asked or be interrupted by a signal; the loop goes on
    // until end of file, a real error or a full buffer.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(opened.fd);
  if (error != 0) throw SettingsError(path + ": cannot read: " + std::strerror(error));
  text.resize(got);
  if (text.size() > kMaxFileBytes) {
    throw SettingsError(path + ": larger than " + std::to_string(kMaxFileBytes / 1024) +
                        " KiB: not a settings file");
  }
  return ParseSettingsText(text, path);
}

}  // namespace platform::settings
