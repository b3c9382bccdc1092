// Recordings: one key a line, "<ms> <code>", the stamp in milliseconds of
// game clock (never decreasing) and the key code 0 to 255. Blank lines and
// everything after '#' are ignored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/key_source.h"
#include "platform/keys/recorded_key.h"

namespace platform {

// A malformed recording; what() reads "NAME:LINE: what is wrong".
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `name` is what the messages call the recording (its file name).
std::vector<RecordedKey> ParseRecording(std::string_view text, std::string_view name);
// Reads and parses a recording file; an unreadable file is a RecordingError too.
std::vector<RecordedKey> ReadRecordingFile(const std::string& path);
std::string FormatRecordedKey(const RecordedKey& key);

// The keys of a recording being played back, in order: all known at once.
class Replay final : public KeySource {
 public:
  explicit Replay(std::vector<RecordedKey> keys) : keys_(std::move(keys)) {}
  [[nodiscard]] bool Done() const override { return next_ >= keys_.size(); }
  [[nodiscard]] const RecordedKey& Next() const override { return keys_[next_]; }
  RecordedKey Take() override { return keys_[next_++]; }
  [[nodiscard]] std::int64_t Covered() const override { return kForever; }
  [[nodiscard]] bool Ended() const override { return true; }

 private:
  std::vector<RecordedKey> keys_;
  std::size_t next_ = 0;
};

// Writes each key as it is taken and flushes it at once, so that a session
// that ends any way at all leaves a recording of everything up to then.
class RecordingWriter {
 public:
  // Null with `error` set when the file cannot be created.
  static std::unique_ptr<RecordingWriter> Create(const std::string& path, std::string& error);
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;
  void Write(const RecordedKey& key);

 private:
  explicit RecordingWriter(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace platform
