#include "storage/blob/blob_file.h"

#include "storage/cache/buffer_cache_impl.h"

#include <algorithm>
#include <limits>

#include "crypto/md5.h"
#include "crypto/zlib_codec.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {

template class TBufferCache<TBlock>;

namespace {

constexpr auto MaxValueLength = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Keeps the stored bytes: the value as the file holds it.
class TStoredValueSink final : public TBlobChainSink {
public:
  explicit TStoredValueSink(std::vector<std::uint8_t> &value) : value_(value) {}
  void Begin(std::int32_t storedSize) override {
    value_.clear();
    value_.reserve(static_cast<std::size_t>(storedSize));
  }
  void Take(std::span<const std::uint8_t> bytes) override { value_.insert(value_.end(), bytes.begin(), bytes.end()); }

private:
  std::vector<std::uint8_t> &value_;
};

// Keeps only the stored size.
class TStoredSizeSink final : public TBlobChainSink {
public:
  void Begin(std::int32_t storedSize) override { size_ = storedSize; }
  void Take(std::span<const std::uint8_t> /*bytes*/) override {}
  std::int32_t Size() const { return size_; }

private:
  std::int32_t size_ = 0;
};

// Counts the length a compressed value expands to, block by block through the inflater;
// a damaged stream is reported only after the whole chain was read, as for a loaded value.
class TExpandedSizeSink final : public TBlobChainSink {
public:
  void Begin(std::int32_t storedSize) override { storedSize_ = storedSize; }
  void Take(std::span<const std::uint8_t> bytes) override {
    counter_.Feed(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  std::int64_t Size(TDataEngine &engine) { return storedSize_ == 0 ? 0 : engine.DecompressedLength(counter_); }

private:
  std::int32_t storedSize_ = 0;
  TZlibLengthCounter counter_;
};

} // namespace

TBlobFile::TBlobFile(TDataEngine &engine, std::string name, bool inMemory, TBufferCacheOwner &owner,
                     const TBlobFileContext &context)
    : TEngineFile(engine, std::move(name), inMemory), context_(context),
      cache_(*this, owner, *this, [](TBufferIO &io) { return std::make_unique<TBlock>(io); }) {}

void TBlobFile::TakeBlockSize() {
  const std::int32_t blockSize = context_.BlobBlockSize();
  if (blockSize < BlobMinBlockSize || blockSize > BlobMaxBlockSize) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
  blockSize_ = blockSize;
}

void TBlobFile::CreateFile() {
  // Blocks of an earlier size must be gone before the size changes.
  cache_.FreeBuffers();
  TakeBlockSize();
  TEngineFile::CreateFile();
  header_.fill(0);
  header_[BlobVersionOffset] = CurrentTableVersion;
  const TDigest &signature = Engine().SignatureDigest();
  std::copy(signature.begin(), signature.end(), header_.begin() + BlobSignatureOffset);
  SetHeaderInt(BlobNextBlockOffset, 1);
  header_[BlobPendingOffset] = 1;
  cache_.ResetCache();
}

void TBlobFile::OpenFile() {
  if (IsOpen()) {
    return;
  }
  cache_.FreeBuffers();
  TakeBlockSize();
  TEngineFile::OpenFile();
  try {
    ReadHeader();
    CheckHeader();
  } catch (...) {
    CloseFile();
    throw;
  }
  cache_.ResetCache();
}

void TBlobFile::CloseFile() {
  cache_.FreeBuffers();
  TEngineFile::CloseFile();
}

void TBlobFile::RaiseCorrupt() const { RaiseError(NEXORA_MEMOCORRUPT); }

void TBlobFile::AddBufferCount() {
  SetHeaderInt(BlobNextBlockOffset, NextBlockNumber() + 1);
  header_[BlobPendingOffset] = 1;
}

TCachePolicy TBlobFile::CachePolicy() const {
  const TEngineSettings &settings = Engine().Settings();
  const std::int32_t maxBuffers = CacheLimit(GetPayloadSize(), settings.MaxTableBlobBufferSize,
                                             settings.MaxTableBlobBufferCount, BlobBufferOverhead);
  return {.MaxBuffers = maxBuffers,
          .DefaultReadAhead = std::max(1, std::min(BlobRunBytes / blockSize_, maxBuffers / 2)),
          .ScanDepth = BlobScanDepth,
          .GrowthStep = BlobGrowthStep};
}

std::uint32_t TBlobFile::GetChangeCounter() const {
  return LoadLittleEndian<std::uint32_t>(header_.data() + BlobChangeCounterOffset);
}

std::int32_t TBlobFile::ReadAhead(const TReadAheadState &state) const {
  if (run_ != TBlockRun::Walk && run_ != TBlockRun::WalkHeads) {
    return TBufferFormat::ReadAhead(state);
  }
  // A quarter of the cache stays for the blocks a reader holds pinned meanwhile.
  return std::max(state.Default, state.Capacity - state.Capacity / 4);
}

bool TBlobFile::KeepsReadAhead(const std::uint8_t *image) {
  return run_ != TBlockRun::WalkHeads ||
         LoadLittleEndian<std::int32_t>(cache_.IO().ClearImage(image) + BlockPreviousOffset) == 0;
}

void TBlobFile::ReadHeader() {
  std::array<std::uint8_t, BlobHeaderSize> image{};
  cache_.IO().ReadArea(0, image.data(), BlobHeaderSize, cache_.IO().Cipher());
  header_ = image;
  header_[BlobPendingOffset] = 0;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && header_[BlobPendingOffset] == 0) {
    return false;
  }
  StoreLittleEndian(header_.data() + BlobChangeCounterOffset, GetChangeCounter() + 1);
  std::array<std::uint8_t, BlobHeaderSize> image = header_;
  cache_.IO().WriteArea(0, image.data(), BlobHeaderSize, cache_.IO().Cipher());
  header_[BlobPendingOffset] = 0;
  return true;
}

void TBlobFile::TouchHeader() {
  StoreLittleEndian(header_.data() + BlobChangeCounterOffset, GetChangeCounter() + 1);
  header_[BlobPendingOffset] = 1;
  cache_.IO().Owner().MarkWritten();
}

void TBlobFile::EmptyFile() {
  // Cached blocks lie beyond the new end; a later flush must not write them back.
  cache_.FreeBuffers();
  cache_.IO().TruncateAtFirstBuffer();
  header_[BlobVersionOffset] = CurrentTableVersion;
  StoreLittleEndian<std::uint32_t>(header_.data() + BlobChangeCounterOffset, 0);
  SetHeaderInt(BlobNextBlockOffset, 1);
  SetHeaderInt(BlobFreeBlockOffset, 0);
  header_[BlobPendingOffset] = 1;
}

void TBlobFile::VerifyStructure() {
  const std::int32_t head = HeaderInt(BlobFreeBlockOffset);
  if (NextBlockNumber() < 1 || (head != 0 && !IsValidBlock(head))) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
}

void TBlobFile::CheckHeader() {
  TDigest signature{};
  std::copy_n(header_.begin() + BlobSignatureOffset, signature.size(), signature.begin());
  if (const TErrorCode code = Engine().CheckTableIdentity(header_[BlobVersionOffset], signature)) {
    RaiseError(code);
  }
}

bool TBlobFile::ReloadHeader() {
  const std::uint32_t before = GetChangeCounter();
  ReadHeader();
  return GetChangeCounter() != before;
}

std::int32_t TBlobFile::GetFreeBlock() const {
  const std::int32_t head = HeaderInt(BlobFreeBlockOffset);
  return head != 0 ? head : NextBlockNumber();
}

void TBlobFile::SetFreeBlock(std::int32_t block) {
  if (HeaderInt(BlobFreeBlockOffset) != block) {
    SetHeaderInt(BlobFreeBlockOffset, block);
    header_[BlobPendingOffset] = 1;
  }
}

std::int32_t TBlobFile::NextBlockNumber() const { return HeaderInt(BlobNextBlockOffset); }

bool TBlobFile::IsValidBlock(std::int32_t n) const { return n >= 1 && n < NextBlockNumber(); }

void TBlobFile::SetHeaderInt(std::size_t offset, std::int32_t value) {
  StoreLittleEndian(header_.data() + offset, value);
}

std::int32_t TBlobFile::HeaderInt(std::size_t offset) const {
  return LoadLittleEndian<std::int32_t>(header_.data() + offset);
}

TPin<TBlock> TBlobFile::PinChainBlock(TChangeCheck check, std::int32_t n, TBlockSet &seen, TBlockRun run) {
  EnterChainBlock(n, seen);
  return PinBlock(check, n, run);
}

void TBlobFile::EnterChainBlock(std::int32_t n, TBlockSet &seen) {
  // Every block is checked against the blocks this walk has already passed: a chain that
  // returns to any earlier block loops, however long the loop.
  if (!IsValidBlock(n) || !seen.Insert(n)) {
    RaiseCorrupt();
  }
}

TPin<TBlock> TBlobFile::PinBlock(TChangeCheck check, std::int32_t n, TBlockRun run) {
  struct TRunReset {
    TBlockRun &run;
    ~TRunReset() { run = TBlockRun::Single; }
  } reset{run_};
  run_ = run;
  const bool readAhead = run != TBlockRun::Single;
  return cache_.GetBuffer(check, 0, n, readAhead, readAhead ? TReadDirection::Forward : TReadDirection::None);
}

TPin<TBlock> TBlobFile::AllocateBlock(TBlockSet &seen) {
  const std::int32_t head = HeaderInt(BlobFreeBlockOffset);
  if (head != 0 && !IsValidBlock(head)) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
  const std::int32_t n = head != 0 ? head : NextBlockNumber();
  // A free list that leads into the chain being written is damaged.
  if (!seen.Insert(n)) {
    RaiseCorrupt();
  }
  TPin<TBlock> block = cache_.GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
  if (head != 0) {
    SetFreeBlock(block->Next());
  }
  block->Clear(0);
  block->MarkDirty();
  return block;
}

void TBlobFile::FreeBlock(TBlock &block) {
  block.SetNext(HeaderInt(BlobFreeBlockOffset));
  SetFreeBlock(block.Number());
}

std::vector<std::int32_t> TBlobFile::CollectChain(std::int32_t first, TBlockSet &seen) {
  std::vector<std::int32_t> blocks;
  for (std::int32_t n = first; n != 0;) {
    const TPin<TBlock> block = PinChainBlock(TChangeCheck::None, n, seen, TBlockRun::Single);
    blocks.push_back(n);
    n = block->Next();
  }
  return blocks;
}

void TBlobFile::FreeBlocks(const std::vector<std::int32_t> &blocks, std::int32_t blobID) {
  for (const std::int32_t n : blocks) {
    const TPin<TBlock> block = cache_.GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
    block->SetBlobID(blobID);
    FreeBlock(*block);
  }
}

void TBlobFile::FreeChain(std::int32_t firstBlock, std::int32_t blobID) {
  TBlockSet seen;
  FreeBlocks(CollectChain(firstBlock, seen), blobID);
}

TBlobReadResult TBlobFile::ReadChain(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID,
                                     TChainExtent extent, TBlobChainSink &sink) {
  if (firstBlock == 0) {
    sink.Begin(0);
    return TBlobReadResult::Read;
  }
  // Values written one after another lie one after another in the file: when this chain
  // starts shortly after the last one read, the walk goes forward through the file, and
  // the blocks after this first one (the next values' first blocks among them) come in the
  // same transfer; from the second step of such a walk on, in a walk's run, which keeps
  // only the chains' first blocks when no more of this chain is wanted.
  const std::int32_t previous = lastFirstBlock_;
  const bool forward = firstBlock > previous && firstBlock - previous <= cache_.DefaultReadAhead();
  lastFirstBlock_ = firstBlock;
  TBlockSet seen;
  const TBlockRun firstRun = !forward                             ? TBlockRun::Single
                             : previous == 0                      ? TBlockRun::Chain
                             : extent == TChainExtent::FirstBlock ? TBlockRun::WalkHeads
                                                                  : TBlockRun::Walk;
  TPin<TBlock> current = PinChainBlock(check, firstBlock, seen, firstRun);
  if (!current || current->BlobID() != blobID) {
    return TBlobReadResult::Changed;
  }
  const std::int32_t size = current->ValueSize();
  const std::int32_t payload = GetPayloadSize();
  // A chain is only written for a value of at least one byte, and its first block has no
  // previous block.
  if (size <= 0 || current->Previous() != 0) {
    RaiseCorrupt();
  }
  // No chain holds more than every block of the file: refuse before allocating.
  if (size > static_cast<std::int64_t>(GetBufferCount()) * payload) {
    RaiseError(NEXORA_ENDOFBLOB);
  }
  sink.Begin(size);
  // The rest of the chain is the read-ahead wish of each following request.
  const TReadAheadWish wish(cache_, 0);

  // Every block but the last holds a full payload, the last the rest of the value; so the
  // walk ends after ceil(size / payload) blocks, however the links are damaged.
  for (std::int32_t copied = 0;;) {
    const std::int32_t asked = std::min(payload, size - copied);
    if (current->BytesUsed() > asked) {
      RaiseCorrupt();
    }
    const std::span<const std::uint8_t> held = current->LeadingValue(asked);
    sink.Take(held);
    copied += static_cast<std::int32_t>(held.size());
    if (copied == size) {
      // The last block of the value ends the chain.
      if (current->Next() != 0) {
        RaiseCorrupt();
      }
      return TBlobReadResult::Read;
    }
    if (static_cast<std::int32_t>(held.size()) < asked || current->Next() == 0) {
      RaiseError(NEXORA_ENDOFBLOB);
    }
    const std::int32_t previous = current->Number();
    EnterChainBlock(current->Next(), seen);
    if (extent == TChainExtent::FirstBlock) {
      return TBlobReadResult::Read;
    }
    // The rest of the chain, as far as its blocks follow one another, in one transfer.
    cache_.SetReadAheadWanted((size - copied + payload - 1) / payload);
    TPin<TBlock> next = PinBlock(check, current->Next(), TBlockRun::Chain);
    if (!next) {
      return TBlobReadResult::Changed;
    }
    current = std::move(next);
    if (current->BlobID() != blobID) {
      return TBlobReadResult::Changed;
    }
    // A later block points back to the block before it and carries no value size.
    if (current->Previous() != previous || current->ValueSize() != 0) {
      RaiseCorrupt();
    }
  }
}

TBlobReadResult TBlobFile::ReadValue(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID,
                                     std::uint8_t compressionLevel, std::vector<std::uint8_t> &value) {
  TStoredValueSink sink(value);
  if (ReadChain(check, firstBlock, blobID, TChainExtent::Whole, sink) == TBlobReadResult::Changed) {
    value.clear();
    return TBlobReadResult::Changed;
  }
  if (compressionLevel != 0 && !value.empty()) {
    value = Engine().Decompress(value.data(), static_cast<std::int32_t>(value.size()));
  }
  return TBlobReadResult::Read;
}

TBlobReadResult TBlobFile::ReadSize(TChangeCheck check, std::int32_t firstBlock, std::int32_t blobID,
                                    std::uint8_t compressionLevel, std::int64_t &size) {
  size = 0;
  if (compressionLevel == 0) {
    TStoredSizeSink sink;
    const TBlobReadResult result = ReadChain(check, firstBlock, blobID, TChainExtent::FirstBlock, sink);
    size = sink.Size();
    return result;
  }
  if (Engine().DecompressHooked()) {
    std::vector<std::uint8_t> value;
    const TBlobReadResult result = ReadValue(check, firstBlock, blobID, compressionLevel, value);
    size = static_cast<std::int64_t>(value.size());
    return result;
  }
  TExpandedSizeSink sink;
  if (ReadChain(check, firstBlock, blobID, TChainExtent::Whole, sink) == TBlobReadResult::Changed) {
    return TBlobReadResult::Changed;
  }
  size = sink.Size(Engine());
  return TBlobReadResult::Read;
}

std::int32_t TBlobFile::WriteValue(std::int32_t firstBlock, std::int32_t blobID, std::span<const std::uint8_t> value,
                                   std::uint8_t compressionLevel) {
  if (value.size() > MaxValueLength) {
    RaiseError(NEXORA_INVALIDBLOBLEN);
  }
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> stored = value;
  if (compressionLevel != 0 && !value.empty()) {
    compressed = Engine().Compress(value.data(), static_cast<std::int32_t>(value.size()), compressionLevel);
    stored = compressed;
  }
  if (stored.size() > MaxValueLength) {
    RaiseError(NEXORA_INVALIDBLOBLEN);
  }
  const auto size = static_cast<std::int32_t>(stored.size());
  if (size == 0) {
    if (firstBlock != 0) {
      FreeChain(firstBlock, blobID);
    }
    return 0;
  }

  const std::int32_t payload = GetPayloadSize();
  TBlockSet seen;
  TPin<TBlock> current =
      firstBlock != 0 ? PinChainBlock(TChangeCheck::None, firstBlock, seen, TBlockRun::Single) : AllocateBlock(seen);
  const std::int32_t first = current->Number();
  current->SetPrevious(0);
  current->SetBlobID(blobID);
  current->SetValueSize(size);
  std::int32_t written = 0;
  for (;;) {
    const std::int32_t piece = std::min(payload, size - written);
    current->WriteValue(stored.data() + written, 0, piece);
    written += piece;
    if (written == size) {
      break;
    }
    // The old chain is reused while it lasts, then the chain grows from the free list.
    TPin<TBlock> next = current->Next() != 0
                            ? PinChainBlock(TChangeCheck::None, current->Next(), seen, TBlockRun::Single)
                            : AllocateBlock(seen);
    current->SetNext(next->Number());
    next->SetPrevious(current->Number());
    next->SetBlobID(blobID);
    next->SetValueSize(0);
    current = std::move(next);
  }
  if (current->Next() != 0) {
    const std::vector<std::int32_t> rest = CollectChain(current->Next(), seen);
    current->SetNext(0);
    current = {};
    FreeBlocks(rest, blobID);
  }
  return first;
}

} // namespace nexora
