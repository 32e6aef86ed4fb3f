#pragma once

#include <cstdint>

namespace nexora {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// An abstract byte stream: read, write, seek and set size; the size is found by seeking
// to the end and back. Implementations say what they own; one thread at a time.
class TStream {
public:
  virtual ~TStream() = default;
  // Bytes copied into dest (at most count).
  virtual std::int32_t Read(void *dest, std::int32_t count) = 0;
  // Bytes taken from source.
  virtual std::int32_t Write(const void *source, std::int32_t count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  std::int64_t Size() {
    const std::int64_t position = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
  }
};

} // namespace nexora
