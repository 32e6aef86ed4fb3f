/*
 * Checks the BLOB file against the records that refer to it, keeping one owner entry per block for
 * the record chain or free list that claimed it. Run first walks the live records, following each
 * BLOB field's chain and claiming its blocks. It then walks the free list and finally reports
 * every block nobody claimed. A block met twice is reported as shared or recursive, and each walk
 * stops at its first fault, so one bad link gives one report.
 */
#include "verify/verify_blobs.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "platform/os/unicode_text.h"
#include "storage/blob/blob_block.h"
#include "storage/record/field_catalogue.h"

namespace nexora {

namespace {

// Who holds each block: a physical record number, FreeOwner for the free list, 0 for none.
constexpr std::int32_t FreeOwner = -1;

// Only the first block of a chain may carry a nonzero ValueSize.
struct TBlockHeader {
  std::int32_t Previous = 0;
  std::int32_t Next = 0;
  std::int32_t BytesUsed = 0;
  std::int32_t BlobID = 0;
  std::int32_t ValueSize = 0;
};

TBlockHeader ReadBlockHeader(TBlobFile &blob, std::int32_t n) {
  // Reads through the BLOB file's cache with no change check.
  const TPin<TBlock> block = blob.Cache().GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
  return {block->Previous(), block->Next(), block->BytesUsed(), block->BlobID(), block->ValueSize()};
}

class TBlobVerifier {
public:
  // blocks_ is the last block number in use. owners_ has one slot per block plus an unused slot 0,
  // so block numbers index it directly.
  explicit TBlobVerifier(TVerifyPass &pass)
      : pass_(pass), blob_(pass.Table().BlobFile()), blocks_(blob_.NextBlockNumber() - 1),
        payload_(blob_.GetPayloadSize()), owners_(static_cast<std::size_t>(std::max(blocks_, 0)) + 1, 0) {}

  void Run() {
    TDataFile &data = pass_.Table().DataFile();
    // Physical record numbers run from 1; records that are not live are skipped, so their
    // references claim no blocks.
    for (std::int32_t n = 1; n <= pass_.RecordsInFile(); ++n) {
      if (!pass_.Live(n)) {
        continue;
      }
      const std::vector<std::uint8_t> image = ReadRecordImage(data, n);
      const TRecordView record = ViewOf(data, image);
      for (const TFieldDef &field : data.FieldDefs()) {
        if (FieldKindOf(field).Blob) {
          // Set before VerifyValue so that every report it makes names this field.
          field_ = Windows1252ToUtf8(field.Name());
          VerifyValue(n, field, record.BlobReference(field));
        }
      }
    }
    // The free list is walked after every chain, so a free block already in a chain is reported
    // together with that chain's record.
    VerifyFreeList();
    for (std::int32_t b = 1; b <= blocks_; ++b) {
      // After both walks, a 0 owner means the block was claimed by no one.
      if (owners_[b] == 0) {
        ReportFree("Lost BLOB block # " + std::to_string(b) + " in neither a chain nor the free list", b);
      }
    }
  }

private:
  bool IsValidBlock(std::int32_t b) const { return b >= 1 && b <= blocks_; }

  // A problem of the chain of the current field's value in record n, at block b.
  void Report(const std::string &text, std::int32_t n, std::int32_t b) {
    TVerifyProblem problem = pass_.AboutRecord(TVerifyCheck::BlobChains, n);
    problem.Text = text + " for " + pass_.RecordText(n);
    problem.Field = field_;
    problem.Block = b;
    pass_.Add(std::move(problem));
  }
  // A problem of the free list at block b, of the chain of record n when one holds it.
  void ReportFree(std::string text, std::int32_t b, std::int32_t n = 0) {
    TVerifyProblem problem = pass_.AboutRecord(TVerifyCheck::BlobFreeList, n);
    problem.Text = std::move(text);
    problem.Block = b;
    pass_.Add(std::move(problem));
  }

  void VerifyValue(std::int32_t n, const TFieldDef &field, const TBlobReference &reference) {
    const std::int32_t first = reference.FirstBlock;
    // A first block of 0 means the field holds no value.
    if (first == 0) {
      return;
    }
    // This bound check comes before any use of owners_ or any header read at that block.
    if (!IsValidBlock(first)) {
      Report("Invalid BLOB offset into BLOB file", n, first);
      return;
    }
    const TBlockHeader head = ReadBlockHeader(blob_, first);
    // A head block whose BlobID differs from the reference's belongs to another value.
    if (head.BlobID != reference.BlobID) {
      Report("Invalid BLOB offset in BLOB file", n, first);
      return;
    }
    const std::int64_t size = head.ValueSize;
    if (size <= 0) {
      Report("BLOB size mismatch in BLOB file", n, first);
      return;
    }
    // Compressed values are expanded only once their chain is whole.
    if (!VerifyChain(n, first, reference.BlobID, size)) {
      return;
    }
    if (field.CompressionLevel() != 0) {
      std::vector<std::uint8_t> value;
      try {
        // The value is expanded only to see that it decompresses; the bytes are then dropped.
        blob_.ReadValue(TChangeCheck::None, first, reference.BlobID, field.CompressionLevel(), value);
      } catch (const ENEXORAEngineError &error) {
        TVerifyProblem problem = pass_.AboutRecord(TVerifyCheck::BlobChains, n);
        problem.Text = "Invalid compressed BLOB value of field " + field_ + " for " + pass_.RecordText(n) + ": " +
                       error.what();
        problem.Field = field_;
        problem.Block = first;
        problem.ErrorCode = error.ErrorCode();
        pass_.Add(std::move(problem));
      }
    }
  }

  // Follows the chain; whether it is whole. Every block names the block before it (0 in
  // the first), only the first carries the value size, and the last links nowhere.
  bool VerifyChain(std::int32_t n, std::int32_t first, std::int32_t blobID, std::int64_t size) {
    std::int64_t stored = 0;
    for (std::int32_t b = first, previous = 0;;) {
      // An owner equal to n means this record already claimed the block, in this chain or another
      // BLOB field; any other owner is a different record.
      if (owners_[b] == n) {
        Report("Recursive intra-block pointer in BLOB file", n, b);
        return false;
      }
      if (owners_[b] != 0) {
        Report("BLOB block # " + std::to_string(b) + " shared with " + pass_.RecordText(owners_[b]) + " in BLOB file",
               n, b);
        return false;
      }
      // The block is claimed before its header is checked, so a failing block is not also reported
      // as lost.
      owners_[b] = n;
      const TBlockHeader block = ReadBlockHeader(blob_, b);
      if (block.BlobID != blobID) {
        Report("Invalid BLOB offset in BLOB file", n, b);
        return false;
      }
      if (block.Previous != previous) {
        Report("Invalid previous block pointer at BLOB block # " + std::to_string(b) + " in BLOB file", n, b);
        return false;
      }
      if (b != first && block.ValueSize != 0) {
        Report("Invalid BLOB size at later BLOB block # " + std::to_string(b) + " in BLOB file", n, b);
        return false;
      }
      // Every block must be full except the last: with a payload of 1000 and a size of 2500, the
      // used counts must be 1000, 1000 and 500.
      if (block.BytesUsed != std::min<std::int64_t>(payload_, size - stored)) {
        Report("Invalid block size in BLOB file", n, b);
        return false;
      }
      stored += block.BytesUsed;
      if (stored == size && block.Next != 0) {
        Report("Invalid intra-block pointer at last BLOB block # " + std::to_string(b) + " in BLOB file", n, b);
        return false;
      }
      // A chain whose Next is 0 before the size is reached leaves here and is caught as a size
      // mismatch below.
      if (stored >= size || block.Next == 0) {
        break;
      }
      if (!IsValidBlock(block.Next)) {
        Report("Invalid intra-block pointer in BLOB file", n, b);
        return false;
      }
      previous = b;
      b = block.Next;
    }
    if (stored != size) {
      Report("BLOB size mismatch in BLOB file", n, first);
      return false;
    }
    return true;
  }

  void VerifyFreeList() {
    // A free-block head equal to the next block number stands for an empty list, as does 0.
    const std::int32_t head = blob_.GetFreeBlock() == blob_.NextBlockNumber() ? 0 : blob_.GetFreeBlock();
    for (std::int32_t b = head; b != 0;) {
      if (!IsValidBlock(b)) {
        ReportFree("Invalid free BLOB block pointer of " + std::to_string(b), b);
        return;
      }
      // Meeting a block the free list already claimed means the list loops.
      if (owners_[b] == FreeOwner) {
        ReportFree("Recursive free BLOB block pointer at BLOB block # " + std::to_string(b), b);
        return;
      }
      // The block is in both a chain and the free list, and is reported with the chain's record.
      if (owners_[b] != 0) {
        ReportFree("Free BLOB block list holds BLOB block # " + std::to_string(b) + " of " +
                       pass_.RecordText(owners_[b]),
                   b, owners_[b]);
        return;
      }
      owners_[b] = FreeOwner;
      // Free blocks are followed only through Next; their other header fields are not checked.
      b = ReadBlockHeader(blob_, b).Next;
    }
  }

  TVerifyPass &pass_;
  TBlobFile &blob_;
  std::int32_t blocks_;
  std::int32_t payload_;
  std::vector<std::int32_t> owners_;
  // The UTF-8 name of the field whose value is being followed.
  std::string field_;
};

} // namespace

void VerifyBlobs(TVerifyPass &pass) {
  // A table without BLOB fields, or whose BLOB file is not open, has nothing to check.
  if (!pass.Table().HasBlobFields() || !pass.Table().BlobFile().IsOpen()) {
    return;
  }
  try {
    // An engine error from any read ends the whole pass with one report; problems added before it
    // stay in the report.
    TBlobVerifier(pass).Run();
  } catch (const ENEXORAEngineError &error) {
    pass.Add(TVerifyProblem{.Check = TVerifyCheck::BlobChains,
                            .Text = std::string("BLOB file: ") + error.what(),
                            .ErrorCode = error.ErrorCode()});
  }
}

} // namespace nexora
