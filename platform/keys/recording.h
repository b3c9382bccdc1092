// Recordings: one key a line, "<ms> <code>", the stamp in milliseconds of
// game clock (never decreasing) and the key code 0 to 255. Blank lines and
// everything after '#' are ignored. A recording made with the random
// numbers started from another seed than the game's own 1 holds it first,
// on a line "seed <n>" before any key; one without that line has seed 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RecordedKey {
  std::int64_t stamp;
  std::uint8_t code;
  bool operator==(const RecordedKey&) const = default;
};

// A malformed recording; what() reads "NAME:LINE: what is wrong".
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kGameSeed = 1;

// `name` is what the messages call the recording (its file name). The
// recording's seed goes to `seed` when it is given.
std::vector<RecordedKey> ParseRecording(std::string_view text, std::string_view name,
                                        std::uint32_t* seed = nullptr);
// Reads and parses a recording file; an unreadable file is a RecordingError too.
std::vector<RecordedKey> ReadRecordingFile(const std::string& path, std::uint32_t* seed = nullptr);
std::string FormatRecordedKey(const RecordedKey& key);
// The seed line; nothing for the game's own seed, which needs none.
std::string FormatSeedLine(std::uint32_t seed);

// Keys being played back, in order.
class Replay {
 public:
  explicit Replay(std::vector<RecordedKey> keys) : keys_(std::move(keys)) {}
  [[nodiscard]] bool Done() const { return next_ >= keys_.size(); }
  [[nodiscard]] const RecordedKey& Next() const { return keys_[next_]; }
  RecordedKey Take() { return keys_[next_++]; }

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
  // Before the first key: the seed line, if `seed` needs one.
  void WriteSeed(std::uint32_t seed);

 private:
  explicit RecordingWriter(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace platform
