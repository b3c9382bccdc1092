// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/settings/page_settings.h"

#include <algorithm>
#include <array>

#include "platform/settings/settings.h"

namespace platform::settings {
namespace {

// The names by the worms are drawn on a window's surface, which the page
// has not; its rounds of computer players alone run fast as the window's
// do, with no setting of the form's.
constexpr std::array<std::string_view, 10> kNotInThePage{
    "scale",        "fullscreen",   "pad-mappings", "port",         "password",
    "page-url",     "kept-matches", "page-origins", "fast-forward", "show-names"};

}  // namespace

// A name counts as the page's unless the list above holds it, so a setting newly added to the
// table shows up in the page by itself. A name that belongs to no setting also gives true, which
// is why CheckPageSetting looks it up in the table first.
bool InThePage(std::string_view name) {
  return std::find(kNotInThePage.begin(), kNotInThePage.end(), name) == kNotInThePage.end();
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and pass for
    // a control byte in the test below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string PageSettingsJson() {
  std::string json = "[";
  const Settings defaults;
  for (const Setting& setting : Table()) {
    if (!InThePage(setting.name)) continue;
    // Only the opening bracket makes the size 1, so the first setting written gets no comma,
    // however many were skipped before it.
    if (json.size() > 1) json += ',';
    json += "{\"name\":" + JsonString(setting.name);
    json += ",\"takes\":" + JsonString(setting.takes);
    json += ",\"description\":" + JsonString(setting.description);
    json += setting.flag ? ",\"flag\":true" : ",\"flag\":false";
    json += ",\"value\":" + JsonString(setting.format(defaults));
    json += '}';
  }
  json += ']';
  return json;
}

std::string CheckPageSetting(std::string_view name, std::string_view value) {
  const Setting* setting = Find(name);
  if (setting == nullptr) return "there is no such setting";
  if (!InThePage(setting->name)) return "it is not a setting of the page";
  // Parsing needs somewhere to write; this copy is thrown away, so a check changes no setting in
  // force.
  Settings scratch;
  return Apply(*setting, value, scratch).value_or("");
}

}  // namespace platform::settings
