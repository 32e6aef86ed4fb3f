#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cursor/blob_buffer.h"
#include "storage/record/record_view.h"

namespace nexora {

class TDataCursor;

// The BLOB values a cursor holds open: each the whole value in memory (TBlobBuffer), under
// a handle (a negative number unique among them) that the record image's slot holds while
// the value is open, instead of the chain's first block number. Field n is a field of the
// cursor's table; its slot is read from and written into the caller's record image.
//
// Owned by its cursor and used by the thread of its cursor; the cursor must be open. The
// operations that read the BLOB file run as operations of the cursor (change detection,
// read lock). Raises 10030 (NEXORA_INVALIDBLOBHANDLE) for a field that is no BLOB field or
// a slot without a handle of this cursor, 9998 (NEXORA_INVALIDBLOBOFFSET) for a slot that
// holds a handle of no open value, 9494 (NEXORA_OPENBLOBLIMIT) past MaxOpenBlobs, and what
// loading a chain raises (8708, 8711, 8963, 15002).
class TBlobHandles {
public:
  static constexpr std::size_t MaxOpenBlobs = 128;

  explicit TBlobHandles(TDataCursor &cursor);
  TBlobHandles(const TBlobHandles &) = delete;
  TBlobHandles &operator=(const TBlobHandles &) = delete;

  // Opens (or opens once more) the value and returns its size. The whole value is loaded;
  // a chain rewritten by another party makes the record be read again into the image.
  // With TBlobLoad::OnFirstRead a value opened for reading is measured as GetBlobSize
  // measures it and loaded by its first ReadBlob (which may then find it rewritten and
  // load the record's current value).
  std::int32_t OpenBlob(std::int16_t number, std::span<std::uint8_t> image, TBlobMode mode, bool temporary = false,
                        TBlobLoad load = TBlobLoad::AtOpen);
  // The size OpenBlob would report, without loading or opening the value: the size of the
  // open value when the slot holds a handle; else the stored size from the chain's first
  // block, or for a compressed field the length the chain expands to, streamed through the
  // inflater (read whole when a decompression hook is installed). A chain rewritten by
  // another party is noticed by its BLOB ID and the record's current slot is taken into
  // the image, as OpenBlob does. Errors as OpenBlob's load, except that an uncompressed
  // chain is not read past its first block.
  std::int32_t GetBlobSize(std::int16_t number, std::span<std::uint8_t> image);
  // The value's stored size: what the first block of its chain records, the
  // compressed size for a compressed field, 0 for an empty value; only the first block is
  // read, also for a compressed field. An open value answers for the chain it was loaded
  // from (as last written). A rewritten chain is followed as GetBlobSize follows it; errors
  // as GetBlobSize's.
  std::int32_t GetBlobStoredSize(std::int16_t number, std::span<std::uint8_t> image);
  // Bytes copied from the value at offset (fewer at its end); loads a value opened for its
  // size first.
  std::int32_t ReadBlob(std::int16_t number, std::span<const std::uint8_t> image, std::int32_t count,
                        std::uint8_t *destination, std::int32_t offset);
  void WriteBlob(std::int16_t number, std::span<std::uint8_t> image, std::int32_t count, const std::uint8_t *source,
                 std::int32_t offset);
  void TruncateBlob(std::int16_t number, std::span<std::uint8_t> image, std::int32_t size);
  std::int32_t GetBlobLength(std::int16_t number, std::span<const std::uint8_t> image);
  // Drops one handle; the last one frees the value (unwritten changes are lost) and puts
  // the first block number back into the slot.
  void CloseBlob(std::int16_t number, std::span<std::uint8_t> image);
  // Closes every value of the image that is open and not modified, or temporary.
  void CloseRecordBlobs(std::span<std::uint8_t> image);
  std::size_t OpenBlobCount() const { return blobs_.size(); }
  // Frees every open value (the cursor closes); unwritten changes are lost.
  void Clear();

  // --- for the write path (cursor_write_party.h)
  // Registers a value under a new handle and stores the handle in the image's slot.
  void AddBlob(std::unique_ptr<TBlobBuffer> buffer, std::span<std::uint8_t> image);
  // The open value whose handle the slot holds, or null (also when it holds a block number).
  TBlobBuffer *FindBlob(std::int32_t reference) const;
  // Frees the value (written, or given up).
  void FreeBlob(const TBlobBuffer &buffer);

private:
  // 10030 unless the slot holds a handle of this cursor.
  TBlobBuffer &ResolveBlob(std::int16_t number, std::span<const std::uint8_t> image);
  // The BLOB field n's definition; 10030 for a field of another kind.
  const TFieldDef &BlobFieldDef(std::int16_t number) const;
  // A buffer for the value the view's slot names (not yet open): the field and the slot's
  // reference as the caller read them from the view.
  TBlobBuffer SlotBuffer(const TFieldDef &def, const TBlobReference &reference, const TRecordView &view);
  // Runs read over the chain the buffer names; when the chain was rewritten since the image
  // was read, takes the record's current slot into the image and the buffer and runs it
  // once more (8708 when the record is gone, 8963 when the chain changed again).
  template <typename TRead>
  void ReadCurrentChain(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image, TRead &&read);
  void LoadBlob(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image);
  // Learns the value's size without loading it; the buffer stays unloaded.
  void MeasureBlob(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image);
  void StoreHandle(const TBlobBuffer &buffer, std::span<std::uint8_t> image) const;

  TDataCursor &cursor_;
  std::vector<std::unique_ptr<TBlobBuffer>> blobs_;
  std::int32_t lastBlobHandle_ = 0;
};

} // namespace nexora
