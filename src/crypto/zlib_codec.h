#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace nexora {

// A zlib failure: a bad level, a damaged or truncated stream, or zlib's own error.
class EZlibError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The version of the zlib library linked, e.g. "1.2.13".
const char *ZlibVersion();

// One complete zlib stream (header, deflate data, Adler-32) of the whole input at
// level 0 to 9 (window 15, memory level 8, default strategy). Raises EZlibError.
std::vector<std::uint8_t> ZlibCompress(const void *input, std::int32_t length, std::uint8_t level);

// The bytes of one complete zlib stream. Raises EZlibError for an empty, damaged or
// truncated stream.
std::vector<std::uint8_t> ZlibDecompress(const void *input, std::int32_t length);

// Expands one zlib stream given in pieces and counts the bytes it expands to without
// keeping them: the output goes through a small scratch window that each step reuses.
// Counts exactly what ZlibDecompress would return the length of: the stream ends at its end
// marker and bytes after it are ignored. A failure is kept, not raised, so that the caller
// can finish reading its input first: later pieces are then ignored and Finish raises.
// Owns its zlib state; one thread; not copyable.
class TZlibLengthCounter {
public:
  TZlibLengthCounter();
  ~TZlibLengthCounter();
  TZlibLengthCounter(const TZlibLengthCounter &) = delete;
  TZlibLengthCounter &operator=(const TZlibLengthCounter &) = delete;

  // Expands the next piece of the stream into the window, counting.
  void Feed(const void *input, std::int32_t length);
  // The expanded length. Raises EZlibError for an empty, damaged or truncated stream.
  std::int64_t Finish();

private:
  static constexpr std::size_t WindowSize = 16384;

  z_stream stream_{};
  bool ready_ = false;
  bool fed_ = false;
  bool ended_ = false;
  int failure_ = Z_OK;
  std::array<std::uint8_t, WindowSize> window_{};
};

} // namespace nexora
