/*
 * Checks the BLOB file against the records that point into it, recording one owner per block as
 * the walk goes. Each live record's BLOB fields are followed block by block, and every block is
 * claimed for that record. The free list is then walked and its blocks are claimed for FreeOwner.
 * Finally, every block nobody claimed is reported as lost. A block met twice is reported as a loop
 * or a share, so both walks must finish before the lost-block sweep.
 */
#include "cli/verify_blobs.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "platform/os/utf8_text.h"
#include "storage/blob/blob_block.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora::cli {

namespace {

// Who holds each block: a physical record number, FreeOwner for the free list, 0 for none.
constexpr std::int32_t FreeOwner = -1;

struct TBlockHeader {
  std::int32_t Previous = 0;
  std::int32_t Next = 0;
  std::int32_t BytesUsed = 0;
  std::int32_t BlobID = 0;
  std::int32_t ValueSize = 0;
};

TBlockHeader ReadBlockHeader(TBlobFile &blob, std::int32_t n) {
  // A buffer that is not a TBlock gives an all-zero header; either way the buffer is released
  // before returning.
  TBuffer *buffer = blob.GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
  const auto *block = dynamic_cast<const TBlock *>(buffer);
  const TBlockHeader header =
      block == nullptr ? TBlockHeader{}
                       : TBlockHeader{block->Previous(), block->Next(), block->BytesUsed(), block->BlobID(),
                                     block->ValueSize()};
  blob.ReleaseBuffer(buffer);
  return header;
}

class TBlobVerifier {
public:
  // Blocks run from 1 to NextBlockNumber() - 1. owners_ has one slot more so that block numbers
  // index it directly, and it keeps at least one slot when the file has no blocks.
  explicit TBlobVerifier(TVerifyState &state)
      : state_(state), blob_(state.Table.BlobFile()), blocks_(blob_.NextBlockNumber() - 1),
        payload_(blob_.GetPayloadSize()), owners_(static_cast<std::size_t>(std::max(blocks_, 0)) + 1, 0) {}

  void Run() {
    TDataFile &data = state_.Table.DataFile();
    for (std::int32_t n = 1; n <= state_.RecordsInFile(); ++n) {
      if (!state_.Live[n]) {
        continue;
      }
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      for (const TFieldDef &field : data.FieldDefs()) {
        if (FieldKindOf(field).Blob) {
          VerifyValue(n, field, image);
        }
      }
    }
    // The free list is walked after all the chains, so a free block that a record also uses is
    // reported as shared.
    VerifyFreeList();
    for (std::int32_t b = 1; b <= blocks_; ++b) {
      if (owners_[b] == 0) {
        state_.Report("Lost BLOB block # " + std::to_string(b) + " in neither a chain nor the free list");
      }
    }
  }

private:
  bool IsValidBlock(std::int32_t b) const { return b >= 1 && b <= blocks_; }
  void Report(const std::string &text, std::int32_t n) { state_.Report(text + " for " + state_.RecordText(n)); }

  void VerifyValue(std::int32_t n, const TFieldDef &field, const std::vector<std::uint8_t> &image) {
    const std::span<const std::uint8_t> slot = FieldSlot(field, image);
    // Both numbers are read past the slot's first byte; a first block of 0 means the field holds
    // no chain.
    const std::int32_t first = LoadLittleEndian<std::int32_t>(slot.data() + 1 + BlobSlotFirstBlockOffset);
    const std::int32_t blobID = LoadLittleEndian<std::int32_t>(slot.data() + 1 + BlobSlotBlobIDOffset);
    if (first == 0) {
      return;
    }
    if (!IsValidBlock(first)) {
      Report("Invalid BLOB offset into BLOB file", n);
      return;
    }
    const TBlockHeader head = ReadBlockHeader(blob_, first);
    if (head.BlobID != blobID) {
      Report("Invalid BLOB offset in BLOB file", n);
      return;
    }
    const std::int64_t size = head.ValueSize;
    if (size <= 0) {
      Report("BLOB size mismatch in BLOB file", n);
      return;
    }
    if (!VerifyChain(n, first, blobID, size)) {
      return;
    }
    // For a compressed field the whole value is read back, so a value that fails to decompress is
    // reported with the field's name.
    if (field.CompressionLevel() != 0) {
      std::vector<std::uint8_t> value;
      try {
        blob_.ReadValue(TChangeCheck::None, first, blobID, field.CompressionLevel(), value);
      } catch (const ENEXORAEngineError &error) {
        state_.Report("Invalid compressed BLOB value of field " + Windows1252ToUtf8(field.Name()) + " for " +
                      state_.RecordText(n) + ": " + error.what());
      }
    }
  }

  // Follows the chain; whether it is whole. Every block names the block before it (0 in
  // the first), only the first carries the value size, and the last links nowhere.
  bool VerifyChain(std::int32_t n, std::int32_t first, std::int32_t blobID, std::int64_t size) {
    std::int64_t stored = 0;
    for (std::int32_t b = first, previous = 0;;) {
      // The owner is a record number, so a block met again within this record, whether in this
      // chain or another of its BLOB fields, counts as a loop.
      if (owners_[b] == n) {
        Report("Recursive intra-block pointer in BLOB file", n);
        return false;
      }
      if (owners_[b] != 0) {
        Report("BLOB block # " + std::to_string(b) + " shared with " + state_.RecordText(owners_[b]) + " in BLOB file",
               n);
        return false;
      }
      owners_[b] = n;
      const TBlockHeader block = ReadBlockHeader(blob_, b);
      if (block.BlobID != blobID) {
        Report("Invalid BLOB offset in BLOB file", n);
        return false;
      }
      if (block.Previous != previous) {
        Report("Invalid previous block pointer at BLOB block # " + std::to_string(b) + " in BLOB file", n);
        return false;
      }
      if (b != first && block.ValueSize != 0) {
        Report("Invalid BLOB size at later BLOB block # " + std::to_string(b) + " in BLOB file", n);
        return false;
      }
      // Every block but the last must be full. With a payload of 1000 and a size of 2500, the
      // blocks must hold 1000, 1000 and 500, and the third must link nowhere.
      if (block.BytesUsed != std::min<std::int64_t>(payload_, size - stored)) {
        Report("Invalid block size in BLOB file", n);
        return false;
      }
      stored += block.BytesUsed;
      if (stored == size && block.Next != 0) {
        Report("Invalid intra-block pointer at last BLOB block # " + std::to_string(b) + " in BLOB file", n);
        return false;
      }
      // A chain that stops early leaves stored below size and is reported after the loop. A next
      // block number is range-checked before it indexes owners_.
      if (stored >= size || block.Next == 0) {
        break;
      }
      if (!IsValidBlock(block.Next)) {
        Report("Invalid intra-block pointer in BLOB file", n);
        return false;
      }
      previous = b;
      b = block.Next;
    }
    if (stored != size) {
      Report("BLOB size mismatch in BLOB file", n);
      return false;
    }
    return true;
  }

  void VerifyFreeList() {
    // A head equal to NextBlockNumber() counts as an empty free list.
    const std::int32_t head = blob_.GetFreeBlock() == blob_.NextBlockNumber() ? 0 : blob_.GetFreeBlock();
    for (std::int32_t b = head; b != 0;) {
      if (!IsValidBlock(b)) {
        state_.Report("Invalid free BLOB block pointer of " + std::to_string(b));
        return;
      }
      // The walk stops at the first bad link, loop, or block that a record already owns.
      if (owners_[b] == FreeOwner) {
        state_.Report("Recursive free BLOB block pointer at BLOB block # " + std::to_string(b));
        return;
      }
      if (owners_[b] != 0) {
        state_.Report("Free BLOB block list holds BLOB block # " + std::to_string(b) + " of " +
                      state_.RecordText(owners_[b]));
        return;
      }
      owners_[b] = FreeOwner;
      b = ReadBlockHeader(blob_, b).Next;
    }
  }

  TVerifyState &state_;
  TBlobFile &blob_;
  std::int32_t blocks_;
  std::int32_t payload_;
  std::vector<std::int32_t> owners_;
};

} // namespace

void VerifyBlobs(TVerifyState &state) {
  if (!state.Table.HasBlobFields() || !state.Table.BlobFile().IsOpen()) {
    return;
  }
  // Any engine error during the walk becomes a single report, and the function returns normally
  // instead of throwing.
  try {
    TBlobVerifier(state).Run();
  } catch (const ENEXORAEngineError &error) {
    state.Report(std::string("BLOB file: ") + error.what());
  }
}

} // namespace nexora::cli
