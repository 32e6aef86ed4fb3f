/*
 * Keeps one BLOB file block in memory as separate header fields plus a payload buffer. LoadImage
 * deciphers the image through the owner, then LoadParts reads the little-endian fields at their
 * fixed offsets and copies the payload behind them. StoreImage writes the fields back the same way
 * and then enciphers the whole buffer. Value transfers are bounds-checked against the payload.
 */
#include "storage/blob/blob_block.h"

#include <algorithm>
#include <cstring>

#include "storage/blob/blob_file_format.h"
#include "storage/cache/buffer_io.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

template <typename T> void SetHeaderField(TBlock &block, T &field, T value) {
  if (field != value) {
    field = value;
    block.MarkDirty();
  }
}

} // namespace

TBlock::TBlock(TBufferIO &io) : TCachedBuffer(io, io.GetPayloadSize()) {}

void TBlock::Clear(std::int32_t indexNumber) {
  TBuffer::Clear(indexNumber);
  previous_ = next_ = blobID_ = valueSize_ = 0;
  bytesUsed_ = 0;
}

void TBlock::LoadParts(const std::uint8_t *image) {
  previous_ = LoadLittleEndian<std::int32_t>(image + BlockPreviousOffset);
  next_ = LoadLittleEndian<std::int32_t>(image + BlockNextOffset);
  bytesUsed_ = LoadLittleEndian<std::uint16_t>(image + BlockBytesUsedOffset);
  blobID_ = LoadLittleEndian<std::int32_t>(image + BlockBlobIDOffset);
  valueSize_ = LoadLittleEndian<std::int32_t>(image + BlockValueSizeOffset);
  std::memcpy(Data(), image + BlockHeaderSize, static_cast<std::size_t>(DataSize()));
  // The fields now match the file, so nothing is pending to write back.
  SetDirty(false);
}

void TBlock::LoadImage(const std::uint8_t *image) { LoadParts(Owner().ClearImage(image)); }

void TBlock::StoreImage(std::uint8_t *image) {
  StoreLittleEndian(image + BlockPreviousOffset, previous_);
  StoreLittleEndian(image + BlockNextOffset, next_);
  StoreLittleEndian(image + BlockBytesUsedOffset, bytesUsed_);
  StoreLittleEndian(image + BlockBlobIDOffset, blobID_);
  StoreLittleEndian(image + BlockValueSizeOffset, valueSize_);
  std::memcpy(image + BlockHeaderSize, Data(), static_cast<std::size_t>(DataSize()));
  // Enciphering runs only after header and payload are both in place, and it covers the full
  // buffer size, so the header bytes are enciphered too.
  Owner().EncipherImage(image, Owner().GetBufferSize());
  SetDirty(false);
}

void TBlock::SetPrevious(std::int32_t previous) { SetHeaderField(*this, previous_, previous); }
void TBlock::SetNext(std::int32_t next) { SetHeaderField(*this, next_, next); }
void TBlock::SetBytesUsed(std::uint16_t bytesUsed) { SetHeaderField(*this, bytesUsed_, bytesUsed); }
void TBlock::SetBlobID(std::int32_t blobID) { SetHeaderField(*this, blobID_, blobID); }
void TBlock::SetValueSize(std::int32_t valueSize) { SetHeaderField(*this, valueSize_, valueSize); }

void TBlock::CheckRange(std::int32_t position, std::int32_t count) const {
  // The test is written as count > DataSize() - position so that position + count cannot overflow;
  // with a 494-byte payload, position 400 and count 100 fail because 100 > 94.
  if (position < 0 || count < 0 || count > DataSize() - position) {
    Owner().RaiseError(NEXORA_INVALIDBLOBLEN);
  }
}

std::int32_t TBlock::HeldBytes() const { return std::min<std::int32_t>(bytesUsed_, DataSize()); }

std::int32_t TBlock::ReadValue(void *destination, std::int32_t position, std::int32_t count) const {
  CheckRange(position, count);
  // With 300 bytes held, position 250 and count 100 copy 50 bytes; position 350 copies none
  // instead of failing.
  const std::int32_t copied = std::clamp(HeldBytes() - position, 0, count);
  if (copied > 0) {
    std::memcpy(destination, Data() + position, static_cast<std::size_t>(copied));
  }
  return copied;
}

std::span<const std::uint8_t> TBlock::LeadingValue(std::int32_t count) const {
  CheckRange(0, count);
  return {Data(), static_cast<std::size_t>(std::clamp(HeldBytes(), 0, count))};
}

void TBlock::WriteValue(const void *source, std::int32_t position, std::int32_t count) {
  CheckRange(position, count);
  if (count > 0) {
    std::memcpy(Data() + position, source, static_cast<std::size_t>(count));
  }
  // Payload changes do not pass through a setter, so the block is marked dirty here; SetBytesUsed
  // alone would not mark it when the count stays the same.
  MarkDirty();
  // The end of this write becomes the bytes used, even when the block held more before.
  SetBytesUsed(static_cast<std::uint16_t>(position + count));
}

} // namespace nexora
