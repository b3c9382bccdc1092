// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/net/match_facts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

namespace platform::net {
namespace {

// Turns a host's match facts into name=value text and back, and renders them as JSON and as a
// printed table. Fields writes both text forms and ReadFields reads both: newlines between fields
// without an address, or tabs with one. ReadFields splits the text and ReadField checks one value
// at a time, noting it in `seen`; one bad field refuses the whole text. The field names stand in
// both the writer and the reader, so a change to one needs the same change in the other.
bool Printable(char c) { return c >= 0x20 && c < 0x7f; }

// A whole number from 0 to `most`, every character a digit.
std::optional<int> Number(std::string_view text, int most) {
  int value = 0;
  // Six characters hold the largest limit in use, 999999, and keep the value well inside an int.
  // Leading zeros pass: "007" reads as 7.
  if (text.empty() || text.size() > 6) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports success even when it stops early, so `end` has to be compared: "12x" leaves
  // it at the x and is refused. It also takes a minus sign, hence the test below zero.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > most) {
    return std::nullopt;
  }
  return value;
}

// A version: a few dots and digits.
bool GoodVersion(std::string_view text) {
  return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
}

// An IPv4 address or a name, as the lobby writes it.
bool GoodAddress(std::string_view text) {
  return text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '.' || c == '-' || c == ':';
         });
}

// Reads one field into `facts`; false for an unknown name or a bad value.
// Every field comes once at most.
bool ReadField(std::string_view name, std::string_view value, MatchFacts& facts, unsigned& seen) {
  // The position in this list is the field's number: it picks the case in the switch below and the
  // bit in `seen`, and ReadFields tests bits 0 and 2. Reordering the list means changing those
  // too.
  static constexpr std::array<std::string_view, 12> kFields = {
      "name",  "address", "port",     "players", "seats",    "mode",
      "score", "in_play", "password", "web",     "watchers", "version"};
  const auto at = std::find(kFields.begin(), kFields.end(), name);
  if (at == kFields.end()) return false;
  const unsigned bit = 1U << static_cast<unsigned>(at - kFields.begin());
  if ((seen & bit) != 0) return false;
  seen |= bit;
  auto number = [&](int most, int& into) {
    const auto read = Number(value, most);
    if (read) into = *read;
    return read.has_value();
  };
  auto flag = [&](bool& into) {
    if (value != "0" && value != "1") return false;
    into = value == "1";
    return true;
  };
  int port = 0;
  switch (at - kFields.begin()) {
    case 0:
      // Stored before it is checked: on false ReadFields drops `facts` whole. The address and the
      // version go the same way.
      facts.name = std::string(value);
      return GoodHostName(value);
    case 1:
      facts.address = std::string(value);
      return GoodAddress(value);
    case 2:
      if (!number(65535, port)) return false;
      facts.port = static_cast<std::uint16_t>(port);
      return true;
    case 3:
      return number(64, facts.players);
    case 4:
      return number(kMaxSeats, facts.seats) && facts.seats > 0;
    case 5:
      return number(2, facts.mode);
    case 6:
      return number(999999, facts.winning_score);
    case 7:
      return flag(facts.in_play);
    case 8:
      return flag(facts.password);
    case 9:
      return flag(facts.web);
    case 10:
      return number(999, facts.watchers);
    case 11:
      facts.version = std::string(value);
      return GoodVersion(value);
    default:
      return false;
  }
}

// Fields split by `separator`, each name=value; a name and a port are a
// must.
std::optional<MatchFacts> ReadFields(std::string_view text, char separator) {
  // The 80 bytes more leave room for the tab form's address: "address=", 64 characters and a
  // separator make 73. DecodeFacts applies the tighter limit itself.
  if (text.size() > kMaxFactsBytes + 80) return std::nullopt;
  MatchFacts facts;
  facts.version.clear();
  unsigned seen = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(separator), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (field.empty()) continue;
    // Splits at the first '=', so a value may hold more of them: "name=a=b" gives the name "a=b".
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!ReadField(field.substr(0, equals), field.substr(equals + 1), facts, seen)) {
      return std::nullopt;
    }
  }
  // A text with just a name and a port sets bits 0 and 2 and passes; fields left out keep
  // MatchFacts's defaults, such as 4 seats.
  if ((seen & 0b101U) != 0b101U) return std::nullopt;  // name and port
  return facts;
}

// Values go in unescaped, so the text reads back only if none of them holds the separator; a name
// that passes GoodHostName has neither tab nor newline.
std::string Fields(const MatchFacts& facts, char separator, bool with_address) {
  std::string text;
  auto add = [&](std::string_view name, const std::string& value) {
    if (!text.empty()) text += separator;
    text += name;
    text += '=';
    text += value;
  };
  if (with_address) add("address", facts.address);
  add("name", facts.name);
  add("port", std::to_string(facts.port));
  add("players", std::to_string(facts.players));
  add("seats", std::to_string(facts.seats));
  add("mode", std::to_string(facts.mode));
  add("score", std::to_string(facts.winning_score));
  add("in_play", facts.in_play ? "1" : "0");
  add("password", facts.password ? "1" : "0");
  add("web", facts.web ? "1" : "0");
  add("watchers", std::to_string(facts.watchers));
  // An empty version is left out: GoodVersion refuses an empty value, and with it the reader would
  // refuse the whole text.
  if (!facts.version.empty()) add("version", facts.version);
  return text;
}

}  // namespace

bool GoodHostName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxHostName && name.front() != ' ' &&
         name.back() != ' ' && std::all_of(name.begin(), name.end(), Printable);
}

std::string MachineHostName() {
  std::array<char, 256> buffer{};
  // One byte less than the buffer is offered, so its last zero stays and ends the string even if a
  // long name is cut without one.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return "worm";
  std::string name(buffer.data());
  if (name.size() > kMaxHostName) name.resize(kMaxHostName);
  for (char& c : name) {
    // Spaces go too, though GoodHostName allows them inside, since one at either end would fail
    // it. This works byte by byte: a two-byte UTF-8 letter becomes "--".
    if (!Printable(c) || c == ' ') c = '-';
  }
  return name.empty() ? "worm" : name;
}

std::string EncodeFacts(const MatchFacts& facts) { return Fields(facts, '\n', false) + '\n'; }

std::optional<MatchFacts> DecodeFacts(std::string_view text) {
  if (text.size() > kMaxFactsBytes) return std::nullopt;
  auto facts = ReadFields(text, '\n');
  if (facts && !facts->address.empty()) return std::nullopt;  // the hearer's to say
  return facts;
}

std::string FactsLine(const MatchFacts& facts) { return Fields(facts, '\t', true); }

std::optional<MatchFacts> ParseFactsLine(std::string_view line) {
  auto facts = ReadFields(line, '\t');
  if (facts && facts->address.empty()) return std::nullopt;
  return facts;
}

std::string FactsJson(const MatchFacts& facts) {
  // The name is printable ASCII (GoodHostName): only '"' and '\\' need a
  // backslash. Anything else would have been refused on the way in.
  std::string name;
  for (const char c : facts.name) {
    if (c == '"' || c == '\\') name += '\\';
    name += c;
  }
  auto flag = [](bool value) { return value ? "true" : "false"; };
  // The address and the version go in unescaped: GoodAddress and GoodVersion let neither quote nor
  // backslash through. Facts filled in without ReadField must keep to the same characters.
  std::string json = "{\"name\":\"" + name + "\",\"address\":\"" + facts.address +
                     "\",\"port\":" + std::to_string(facts.port) +
                     ",\"players\":" + std::to_string(facts.players) +
                     ",\"free_seats\":" + std::to_string(facts.FreeSeats()) +
                     ",\"seats\":" + std::to_string(facts.seats) + ",\"mode\":\"" +
                     std::string(ModeName(facts.mode)) +
                     "\",\"winning_score\":" + std::to_string(facts.winning_score) +
                     ",\"in_play\":" + flag(facts.in_play) +
                     ",\"password\":" + flag(facts.password) + ",\"web\":" + flag(facts.web) +
                     ",\"watchers\":" + std::to_string(facts.watchers) + ",\"version\":\"" +
                     facts.version + "\"}";
  return json;
}

std::string_view ModeName(int mode) {
  switch (mode) {
    case 1:
      return "normal";
    case 2:
      return "attack";
    default:
      return "?";
  }
}

std::string ListMatches(const std::vector<MatchFacts>& matches) {
  std::string text =
      "   name                              address                players  mode    "
      "score  password  watchers  version\n";
  // Fills up to `width` and adds one space between columns. A longer value is kept whole and moves
  // the rest of its line right: "2/4 playing" is 11 characters in a column of 8.
  auto pad = [](std::string value, std::size_t width) {
    if (value.size() < width) value += std::string(width - value.size(), ' ');
    return value + ' ';
  };
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const MatchFacts& m = matches[i];
    std::string players = std::to_string(m.players) + "/" + std::to_string(m.seats);
    if (m.in_play) players += " playing";
    text += pad(std::to_string(i + 1) + ".", 2) + pad(m.name, kMaxHostName + 1) +
            pad(m.address + ":" + std::to_string(m.port), 22) + pad(players, 8) +
            pad(std::string(ModeName(m.mode)), 7) +
            pad(m.winning_score > 0 ? std::to_string(m.winning_score) : "?", 6) +
            pad(m.password ? "yes" : "no", 9) + pad(std::to_string(m.watchers), 9) +
            (m.version.empty() ? "?" : m.version) + "\n";
  }
  return text;
}

std::string RelayPathOf(std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string path = std::string(kRelayPath) + "/";
  // Unsigned, so that a byte of 0x80 or more shifts to an index of 8 to 15 and not a negative one.
  // Each byte gives two digits: "a/" becomes "/relay/612f".
  for (const unsigned char c : name) {
    path += kHex[c >> 4];
    path += kHex[c & 15];
  }
  return path;
}

std::optional<std::size_t> QuickPick(const std::vector<MatchFacts>& matches) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // A match that wants a password is not anyone's to drop into.
    if (!matches[i].Open() || matches[i].password) continue;
    // Strictly more, so the earlier of equals stays: open matches with 1, 3 and 3 players give
    // index 1. ListMatches would number that one 2.
    if (!best || matches[i].players > matches[*best].players) best = i;
  }
  return best;
}

}  // namespace platform::net
