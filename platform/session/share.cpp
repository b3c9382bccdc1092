// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/session/share.h"

#include <zlib.h>

#include <array>
#include <iostream>

#include "platform/text/halt.h"
#include "platform/text/say.h"

namespace platform {
namespace {

// Turns a recording file into one printed link. PrintShareLink reads the file, LinkText writes its
// seed and keys out again as text, LinkPayload deflates that, and Base64Url spells the bytes in
// characters a URL fragment takes unescaped. Size is checked twice, on the text before packing and
// on the finished link; too much of either, or a RecordingError, gives a message and
// kStatusBadStart instead of a link.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64Url(std::string_view bytes) {
  std::string out;
  // The exact length without padding: 1 byte gives 2 characters, 2 give 3, 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut from the top into four indexes of 6: "Man" is 0x4D616E, so 19,
    // 22, 5 and 46, which spell "TWFu".
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (const int shift : {18, 12, 6, 0}) out += kAlphabet[v >> shift & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    // The bits of the absent bytes count as zero, and characters made of them alone are left out.
    const unsigned v = at(i) << 16 | (left > 1 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (left > 1) out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

}  // namespace

std::string LinkText(const RecordedKeys& keys, std::uint32_t seed) {
  std::string text = FormatSeedLine(seed);
  for (RecordedKeys::Cursor cursor(keys); !cursor.Done();) text += FormatRecordedKey(cursor.Take());
  return text;
}

std::string LinkPayload(std::string_view text) {
  z_stream stream{};
  // Negative window bits: raw deflate, no zlib header or checksum.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  // deflateBound gives room for the whole output, so the one call with Z_FINISH must reach
  // Z_STREAM_END. Any other status throws, but only after deflateEnd has freed the stream.
  std::string packed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::bad_alloc();
  return Base64Url(packed);
}

int PrintShareLink(const std::string& file, const std::string& page_url) {
  std::uint32_t seed = kGameSeed;
  std::string link;
  try {
    const RecordedKeys keys = ReadRecordingFile(file, &seed);
    const std::string text = LinkText(keys, seed);
    if (text.size() > kMaxLinkText) {
      text::Say(file, ": the recording is ", text.size(),
                " bytes, more than the page takes from a link (", kMaxLinkText,
                "); share the file itself");
      return kStatusBadStart;
    }
    link = page_url + "#keys=" + LinkPayload(text);
  } catch (const RecordingError& error) {
    text::Say(error.what());
    return kStatusBadStart;
  }
  if (link.size() > kMaxLinkBytes) {
    text::Say(file, ": the link would be ", link.size(), " characters, more than browsers open (",
              kMaxLinkBytes, "); share the file itself");
    return kStatusBadStart;
  }
  std::cout << link << '\n';
  // Flushed before the stream is tested, or a write that fails at the flush would still return
  // kStatusOk.
  std::cout.flush();
  return std::cout ? kStatusOk : kStatusOutputLost;
}

}  // namespace platform
