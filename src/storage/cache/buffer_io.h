#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_error.h"
#include "storage/cache/buffer_format.h"
#include "storage/cache/cache_owner.h"
#include "storage/file/engine_file.h"

namespace nexora {

// Moves bytes between a table file and memory for its cache and its format: buffer images
// and areas outside the buffers (headers, definitions), each in one transfer under the
// shared file's I/O lock, enciphered and deciphered with the table's key, announced to the
// owner's journal before they are overwritten, and marking the table written. Refers to
// the file, the owner and the format, which must outlive it; holds only a scratch image.
// One thread at a time (the thread of the session that owns the table).
// Raises the format's corrupt error, 9217 for a short read that is not accepted, 9218 for
// a failed write, 9479 when the file is full.
class TBufferIO {
public:
  TBufferIO(TEngineFile &file, TBufferCacheOwner &owner, TBufferFormat &format)
      : file_(file), owner_(owner), format_(format) {}
  TBufferIO(const TBufferIO &) = delete;
  TBufferIO &operator=(const TBufferIO &) = delete;

  TEngineFile &File() const { return file_; }
  TBufferCacheOwner &Owner() const { return owner_; }
  TBufferFormat &Format() const { return format_; }

  // --- the format's geometry and errors
  std::int32_t GetBufferSize() const { return format_.GetBufferSize(); }
  std::int32_t GetPayloadSize() const { return format_.GetPayloadSize(); }
  std::int64_t GetFirstOffset() const { return format_.GetFirstOffset(); }
  std::int64_t GetEndOffset() const;
  // Where buffer n starts in the file.
  std::int64_t BufferOffset(std::int32_t n) const {
    return GetFirstOffset() + static_cast<std::int64_t>(n - 1) * GetBufferSize();
  }
  // Raises the format's corrupt error.
  void RaiseCorrupt() const { format_.RaiseCorrupt(); }
  [[noreturn]] void RaiseError(TErrorCode code) const { file_.RaiseError(code); }
  // 9479 when the file has reached the engine's size limit.
  void CheckFileSizeLimit() const;

  // --- buffer images of an encrypted table (a table without a key leaves them alone)
  // The table's cipher key, null when it is not encrypted.
  void *Cipher() const { return owner_.CryptoContext(); }
  // The image in clear: the image itself, or a copy deciphered as one buffer in a scratch
  // area that the next call reuses.
  const std::uint8_t *ClearImage(const std::uint8_t *image);
  // Deciphers or enciphers length bytes in place.
  void DecipherImage(std::uint8_t *image, std::int32_t length) const;
  void EncipherImage(std::uint8_t *image, std::int32_t length) const;

  // --- transfers
  // Reads an area outside the buffers (a header, a definition area) in one transfer and,
  // given the table's key, deciphers it as one buffer. Raises 9217 when it is short.
  void ReadArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) const;
  // Enciphers the bytes in place when given the table's key, writes them in one
  // transfer and marks the table written. Raises 9218.
  void WriteArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) const;
  // Reads up to length bytes of buffer images from offset; the bytes received.
  std::int32_t ReadImages(std::int64_t offset, std::uint8_t *area, std::int32_t length) const;
  // Writes images of consecutive buffers from first on, journalled, and marks the table
  // written.
  void WriteImages(std::int32_t first, const std::vector<std::uint8_t> &images) const;
  // Truncates the file at its first buffer, journalled; flushes when the owner forces it.
  void TruncateAtFirstBuffer() const;

private:
  TEngineFile &file_;
  TBufferCacheOwner &owner_;
  TBufferFormat &format_;
  // One buffer image deciphered for ClearImage.
  std::vector<std::uint8_t> clearImage_;
};

} // namespace nexora
