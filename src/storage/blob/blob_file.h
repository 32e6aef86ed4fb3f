#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/blob/blob_block.h"
#include "storage/blob/blob_file_format.h"
#include "storage/blob/chain_blocks.h"
#include "storage/cache/buffer_cache.h"

namespace nexora {

// What the BLOB file needs from the table's data file; the table object implements it.
class TBlobFileContext {
public:
  virtual ~TBlobFileContext() = default;
  // The BLOB block size B of the data header (offset 51).
  virtual std::int32_t BlobBlockSize() const = 0;
};

// Outcome of reading a value: Changed when a block carries another BLOB ID (or the
// cache reports that the table changed under the cursor): the value was rewritten
// since the record image was read, and the caller re-reads the record.
enum class TBlobReadResult : std::uint8_t { Read, Changed };

// Receives the stored bytes of a chain in chain order, as a read walks it.
class TBlobChainSink {
public:
  virtual ~TBlobChainSink() = default;
  // The stored size from the first block, checked against the file, before any bytes.
  virtual void Begin(std::int32_t storedSize) = 0;
  // The next bytes of the chain; valid only during the call.
  virtual void Take(std::span<const std::uint8_t> bytes) = 0;
};

// How far a chain read goes: the whole chain, or only the first block, which is enough
// for the stored size (the block, its BLOB ID, its bytes and its link to the next block are
// checked as a whole read checks them; later blocks are not read).
enum class TChainExtent : std::uint8_t { Whole, FirstBlock };

// A table's BLOB file: the 512-byte header and the blocks holding the chains of BLOB
// values, with the LIFO list of free blocks. Owns its header image and the block cache,
// to which it gives its geometry and rules (TBufferFormat). The block size is taken from the context at create and
// open and stays fixed until the next one; the context and the cache owner must outlive
// the object. Used by the thread of the session that owns the table.
//
// Errors (with the table and database names): 12035/12036 for a foreign version, 12036
// for a foreign signature, 8961 for an invalid free-block head or block size, 8963 for a
// damaged chain (see ReadChain), 8711 for a chain shorter than its value,
// 10029 for a value too long to store, 15001/15002 from compression, 9479 when the file is
// full, and the file layer's read and write errors.
class TBlobFile : public TEngineFile, public TBufferFormat {
public:
  TBlobFile(TDataEngine &engine, std::string name, bool inMemory, TBufferCacheOwner &owner,
            const TBlobFileContext &context);

  // Creates the file: header version 6, the engine's signature digest, next block 1,
  // changes pending (written by the next WriteHeader).
  void CreateFile() override;
  // Opens the file, reads and checks the header and sizes the cache; closed again when
  // the header is refused.
  void OpenFile() override;
  // Frees the cache (unwritten blocks are lost) and closes.
  void CloseFile() override;

  TBufferCache<TBlock> &Cache() { return cache_; }
  const TBufferCache<TBlock> &Cache() const { return cache_; }

  // --- buffer geometry (buffers are blocks)
  [[noreturn]] void RaiseCorrupt() const override; // 8963 NEXORA_MEMOCORRUPT
  void AddBufferCount() override;
  // The engine's BLOB cache limits; a default read-ahead of runs up to BlobRunBytes, at
  // most half the cache, at least one block.
  TCachePolicy CachePolicy() const override;
  std::int32_t GetBufferSize() const override { return blockSize_; }
  std::int32_t GetPayloadSize() const override { return blockSize_ - BlockHeaderSize; }
  std::int64_t GetFirstOffset() const override { return BlobHeaderSize; }
  std::int32_t GetBufferCount() const override { return NextBlockNumber() - 1; }
  std::uint32_t GetChangeCounter() const;
  // A walk's run (see TBlockRun) fills three quarters of the cache; other reads keep the
  // cache's rule.
  std::int32_t ReadAhead(const TReadAheadState &state) const override;
  // A walk that asks only for first blocks keeps only the first blocks of chains (no
  // previous block) of its runs; every other read keeps every block.
  bool KeepsReadAhead(const std::uint8_t *image) override;
  // Reads the 512-byte header, deciphered, and clears the pending-changes flag.
  void ReadHeader();
  // When forced or pending: counts the write, writes the header (enciphered), marks the
  // table written and clears the flag. Whether it wrote.
  bool WriteHeader(bool force);
  // Counts a header change in memory and marks the table written.
  void TouchHeader();
  // Truncates after the header, frees the cache and resets the header: version 6, change
  // counter 0, next block 1, no free block, changes pending.
  void EmptyFile();
  // 8961 unless the free-block head is valid.
  void VerifyStructure();
  // Version and signature: 12035 for an older version, 12036 for a newer one or a
  // foreign signature.
  void CheckHeader();
  bool ReloadHeader();

  // --- values
  // Reads the value whose chain starts at firstBlock (0: empty) and carries blobID into
  // value, decompressed when compressionLevel is not 0.
  TBlobReadResult ReadValue(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID,
                            std::uint8_t compressionLevel, std::vector<std::uint8_t> &value);
  // The length ReadValue would give the value, without holding it: the stored size of the
  // first block when compressionLevel is 0; else the chain streamed through the inflater
  // (or, when a program's decompression routine is installed, the value read and
  // decompressed whole, since only that routine knows the length). The same errors as
  // ReadValue, except that damage after the first block of an uncompressed chain is not
  // seen (those blocks are not read).
  TBlobReadResult ReadSize(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID,
                           std::uint8_t compressionLevel, std::int64_t &size);
  // Walks the chain from firstBlock (0: empty) that carries blobID and hands its stored
  // bytes to sink: the one read every value and size query goes through. Consecutive blocks
  // of the chain come in runs of one transfer; so does the first block with those after it
  // when the chain starts shortly after the last one read (a walk forward through the
  // file). Changed when a block carries another BLOB ID or the cache reports a change.
  // Each block is checked as it is reached: 8963 for a block number outside the file, a
  // block reached twice, a first block with a stored size below 1 or a previous block, a
  // later block whose previous block is not the one before it or that carries a stored
  // size, a block holding more bytes than the value has left, or a last block that links
  // on; 8711 for a chain shorter than its stored size (a block holding fewer bytes than a
  // full payload before the end, or a link of 0).
  TBlobReadResult ReadChain(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID, TChainExtent extent,
                            TBlobChainSink &sink);
  // Stores value under blobID, compressed when compressionLevel is not 0, reusing the
  // chain that starts at firstBlock (0: none), extending it or freeing what is left of
  // it. Returns the new first block, 0 for an empty value (the old chain is then freed).
  std::int32_t WriteValue(std::int32_t firstBlock, std::int32_t blobID, std::span<const std::uint8_t> value,
                          std::uint8_t compressionLevel);
  // Gives every block of the chain from firstBlock the BLOB ID and pushes it onto the
  // free list, in chain order (the last block ends up at the head). The chain is checked
  // whole before anything changes.
  void FreeChain(std::int32_t firstBlock, std::int32_t blobID);

  // --- header
  // The free-block head, or the next block number when no block is free.
  std::int32_t GetFreeBlock() const;
  void SetFreeBlock(std::int32_t block);
  std::int32_t NextBlockNumber() const;
  // The header as it stands in memory, in clear.
  const std::array<std::uint8_t, BlobHeaderSize> &HeaderImage() const { return header_; }

private:
  using TBlockSet = TChainBlocks;
  // How a block missing from the cache is read: alone; with the blocks after it, as many
  // as the reader wishes up to the default read-ahead (the rest of a chain); or, for the
  // first block of a value met while walking forward from value to value, with as many of
  // the following blocks as most of the cache holds (the next values' first blocks are
  // among them, and every transfer costs a change check in a shared open). A walk that
  // asks only for first blocks (WalkHeads) keeps only those of the run in the cache.
  enum class TBlockRun : std::uint8_t { Single, Chain, Walk, WalkHeads };

  // Block n of a chain, pinned: 8963 unless 1 <= n < next block number and n was not yet
  // seen by this walk. Empty when the table changed under the cursor.
  TPin<TBlock> PinChainBlock(TChangeCheck check, std::int32_t n, TBlockSet &seen, TBlockRun run);
  // 8963 unless 1 <= n < next block number and n was not yet seen by this walk; n is seen then.
  void EnterChainBlock(std::int32_t n, TBlockSet &seen);
  // Block n, pinned, read ahead forward as run says; empty when the table changed.
  TPin<TBlock> PinBlock(TChangeCheck check, std::int32_t n, TBlockRun run);
  // The free-list head or a new block at the end, pinned, header and payload zeroed.
  TPin<TBlock> AllocateBlock(TBlockSet &seen);
  void FreeBlock(TBlock &block);
  // The blocks of the chain from first, checked; blocks already in seen count as a loop.
  std::vector<std::int32_t> CollectChain(std::int32_t first, TBlockSet &seen);
  void FreeBlocks(const std::vector<std::int32_t> &blocks, std::int32_t blobID);
  bool IsValidBlock(std::int32_t n) const;
  // Takes the block size from the context: 8961 outside 64 to 65536.
  void TakeBlockSize();
  void SetHeaderInt(std::size_t offset, std::int32_t value);
  std::int32_t HeaderInt(std::size_t offset) const;

  const TBlobFileContext &context_;
  std::int32_t blockSize_ = BlobMinBlockSize;
  std::array<std::uint8_t, BlobHeaderSize> header_{};
  // The first block of the last chain read, 0 before any.
  std::int32_t lastFirstBlock_ = 0;
  // The run of the block PinBlock is fetching; Single outside it.
  TBlockRun run_ = TBlockRun::Single;
  TBufferCache<TBlock> cache_;
};

extern template class TBufferCache<TBlock>;

} // namespace nexora
