/*
 * Keeps one buffer's content in a zeroed, 64-byte aligned heap block and tracks whether it differs
 * from the file. SetData and MarkDirty make it dirty, while Clear, LoadImage and StoreImage leave
 * it clean, because each of those makes the content and the file image agree.
 */
#include "storage/cache/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nexora {

namespace {

constexpr std::size_t DataAlignment = 64;

std::uint8_t *AllocateData(std::int32_t size) {
  // std::aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
  // up: 100 bytes become 128, and 0 becomes 64 through the max below; only the first size bytes
  // are zeroed.
  const std::size_t rounded = (static_cast<std::size_t>(size) + DataAlignment - 1) / DataAlignment * DataAlignment;
  auto *bytes =
      static_cast<std::uint8_t *>(std::aligned_alloc(DataAlignment, std::max<std::size_t>(rounded, DataAlignment)));
  if (bytes == nullptr) {
    throw std::bad_alloc();
  }
  std::memset(bytes, 0, static_cast<std::size_t>(size));
  return bytes;
}

} // namespace

TBuffer::TBuffer(TBufferIO &io, std::int32_t payloadSize)
    : io_(io), data_(AllocateData(payloadSize)), dataSize_(payloadSize) {}

void TBuffer::SetData(const void *data, std::int32_t length) {
  // At most DataSize bytes are copied, so a longer source is cut short and a shorter one leaves
  // the rest of the content as it was.
  std::memcpy(data_.get(), data, static_cast<std::size_t>(std::min(length, DataSize())));
  dirty_ = true;
}

void TBuffer::GetData(void *data, std::int32_t length) const {
  std::memcpy(data, data_.get(), static_cast<std::size_t>(std::min(length, DataSize())));
}

// The base buffer ignores the index number and only zeroes the content.
void TBuffer::Clear(std::int32_t /*indexNumber*/) {
  std::memset(data_.get(), 0, static_cast<std::size_t>(dataSize_));
  dirty_ = false;
}

void TBuffer::LoadImage(const std::uint8_t *image) {
  std::memcpy(data_.get(), image, static_cast<std::size_t>(dataSize_));
  dirty_ = false;
}

void TBuffer::StoreImage(std::uint8_t *image) {
  std::memcpy(image, data_.get(), static_cast<std::size_t>(dataSize_));
  dirty_ = false;
}

// True only when the lengths match and every byte is equal, so a shorter prefix that matches still
// counts as different.
bool TBuffer::SameData(const void *data, std::int32_t length) const {
  return length == dataSize_ && std::memcmp(data_.get(), data, static_cast<std::size_t>(dataSize_)) == 0;
}

} // namespace nexora
