/*
 * Carries out the table file transfers for a buffer cache and its format. Each read or write seeks
 * and transfers inside a TEngineFileIO scope. Bytes are deciphered after a read and enciphered
 * before a write when the owner supplies a cipher key. Writes and the truncation announce the
 * range to the owner before they touch the file, then call MarkWritten.
 */
#include "storage/cache/buffer_io.h"

#include <cstring>

#include "engine/data_engine.h"

namespace nexora {

std::int64_t TBufferIO::GetEndOffset() const {
  // Counts appended buffers not yet written, e.g. first offset 512, size 4096, 3 buffers gives
  // 12800.
  return GetFirstOffset() + static_cast<std::int64_t>(format_.GetBufferCount()) * GetBufferSize();
}

void TBufferIO::CheckFileSizeLimit() const {
  // Strictly greater, so a file ending exactly at the limit passes.
  if (GetEndOffset() > file_.Engine().Limits().MaxTableFileSize) {
    RaiseError(NEXORA_TABLEFULL);
  }
}

const std::uint8_t *TBufferIO::ClearImage(const std::uint8_t *image) {
  void *cipher = Cipher();
  if (cipher == nullptr) {
    return image;
  }
  const auto size = static_cast<std::size_t>(GetBufferSize());
  // The scratch copy keeps the caller's image enciphered; the next call overwrites it.
  clearImage_.resize(size);
  std::memcpy(clearImage_.data(), image, size);
  file_.Engine().DecryptBuffer(cipher, clearImage_.data(), GetBufferSize());
  return clearImage_.data();
}

void TBufferIO::DecipherImage(std::uint8_t *image, std::int32_t length) const {
  if (void *cipher = Cipher()) {
    file_.Engine().DecryptBuffer(cipher, image, length);
  }
}

void TBufferIO::EncipherImage(std::uint8_t *image, std::int32_t length) const {
  if (void *cipher = Cipher()) {
    file_.Engine().EncryptBuffer(cipher, image, length);
  }
}

void TBufferIO::ReadArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) const {
  {
    TEngineFileIO io(file_);
    file_.Seek(0, offset);
    file_.ReadBuffer(bytes, length, false);
  }
  // Deciphering runs after the TEngineFileIO scope has closed.
  if (cipher != nullptr) {
    file_.Engine().DecryptBuffer(cipher, bytes, length);
  }
}

void TBufferIO::WriteArea(std::int64_t offset, std::uint8_t *bytes, std::int32_t length, void *cipher) const {
  // Enciphers the caller's bytes in place, so they stay enciphered after the call.
  if (cipher != nullptr) {
    file_.Engine().EncryptBuffer(cipher, bytes, length);
  }
  owner_.BeforeWrite(file_, offset, length);
  {
    TEngineFileIO io(file_);
    file_.Seek(0, offset);
    file_.WriteBuffer(bytes, length);
  }
  owner_.MarkWritten();
}

std::int32_t TBufferIO::ReadImages(std::int64_t offset, std::uint8_t *area, std::int32_t length) const {
  TEngineFileIO io(file_);
  file_.Seek(0, offset);
  // Passes true where ReadArea passes false, and returns the count so the caller handles short
  // reads.
  return file_.ReadBuffer(area, length, true);
}

void TBufferIO::WriteImages(std::int32_t first, const std::vector<std::uint8_t> &images) const {
  const std::int64_t offset = BufferOffset(first);
  // The images are written as given, with no enciphering here.
  owner_.BeforeWrite(file_, offset, static_cast<std::int64_t>(images.size()));
  {
    TEngineFileIO io(file_);
    file_.Seek(0, offset);
    file_.WriteBuffer(images.data(), static_cast<std::int32_t>(images.size()));
  }
  owner_.MarkWritten();
}

void TBufferIO::TruncateAtFirstBuffer() const {
  owner_.BeforeTruncate(file_, GetFirstOffset());
  {
    TEngineFileIO io(file_);
    file_.Seek(0, GetFirstOffset());
    // A zero-length write at the first offset truncates the file there.
    file_.WriteBuffer(nullptr, 0);
  }
  if (owner_.ForceFlush()) {
    file_.FlushFile();
  }
  owner_.MarkWritten();
}

} // namespace nexora
