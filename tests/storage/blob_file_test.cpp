/*
 * Tests the BLOB file, which stores each value as a chain of fixed-size blocks after a header.
 * Blocks link by previous and next numbers and carry the value's ID, and the first block also
 * holds the stored size. The fixture creates a file in a temporary directory, writes through
 * WriteValue, then flushes the block cache and the header and reopens to read back from disk.
 * Helpers read and patch raw blocks at their offsets to check the layout and to damage chains.
 * Freed blocks form a last-in first-out list with its head in the header. Later tests count cache
 * transfers to check read-ahead, and check which error a read or size query raises on each kind of
 * damage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "engine/engine_error.h"
#include "file_test_support.h"
#include "storage/blob/blob_file.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "test_buffer_file.h"
#include "test_support/random_bytes.h"

namespace nexora {
namespace {

using testing::RandomBytes;

using testing::RaisedCode;
using testing::ReadBytes;
using testing::TBytes;
using testing::TTempDir;

// A table owner whose cipher context the test chooses.
class TCipherOwner : public TTestCacheOwner {
public:
  // The encryption test sets this to a cipher context and back to null, so that the file can be
  // opened without the key.
  void *CryptoContext() const override { return cipher; }
  void *cipher = nullptr;
};

class TTestBlobContext : public TBlobFileContext {
public:
  // The file is built over this context, so a test sets the size before Create or MakeFile. Sizes
  // outside the format make CreateFile and OpenFile raise NEXORA_HEADERCORRUPT.
  std::int32_t BlobBlockSize() const override { return blockSize; }
  std::int32_t blockSize = 512;
};

// Bytes that differ from block to block, so that a misplaced piece shows.
TBytes Pattern(std::size_t length, std::uint8_t seed = 1) {
  TBytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // seed + 7i alone would repeat every 256 bytes. The i / 251 term adds 1 or 2 across any
    // 256-byte gap, so bytes 256 apart always differ.
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
  }
  return bytes;
}

// The block header fields as they lie in an unencrypted file.
struct TDiskBlock {
  std::int32_t Previous;
  std::int32_t Next;
  std::uint16_t BytesUsed;
  std::int32_t BlobID;
  // In the tests this holds the value's stored length in a chain's first block and 0 in every
  // later block.
  std::int32_t ValueSize;
  bool operator==(const TDiskBlock &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TDiskBlock &block) {
  return out << "{prev " << block.Previous << ", next " << block.Next << ", used " << block.BytesUsed << ", id "
             << block.BlobID << ", size " << block.ValueSize << "}";
}

// A BLOB file in a fresh directory, created with its header written.
class BlobFile : public ::testing::Test {
protected:
  void SetUp() override { Create(); }

  // Tests that loop call this again to get a new file at the same path under the current block
  // size. The header is written with its pending flag clear.
  void Create() {
    file_ = MakeFile();
    file_->CreateFile();
    file_->WriteHeader(true);
  }
  // Builds a file object over the fixture's path, engine, owner and context without opening
  // anything.
  std::unique_ptr<TBlobFile> MakeFile() { return std::make_unique<TBlobFile>(engine_, path_, false, owner_, context_); }
  // Writes blocks and header, then opens the file afresh with an empty cache.
  void Reopen() {
    Flush();
    file_ = MakeFile();
    file_->OpenFile();
  }
  // The cached dirty blocks go out first, then the header, which carries the next block number and
  // the free-list head.
  void Flush() {
    file_->Cache().FlushBuffers(false);
    file_->WriteHeader(false);
  }
  // Returns the first block of the value's chain, or 0 for an empty value. A nonzero first
  // rewrites that chain. A nonzero level compresses the value before storing it.
  std::int32_t Write(std::int32_t first, std::int32_t id, const TBytes &value, std::uint8_t level = 0) {
    return file_->WriteValue(first, id, value, level);
  }
  TBytes Read(std::int32_t first, std::int32_t id, std::uint8_t level = 0) {
    TBytes value;
    // Changed would mean the chain does not hold this ID, so every plain read in these tests
    // expects Read.
    EXPECT_EQ(file_->ReadValue(TChangeCheck::None, first, id, level, value), TBlobReadResult::Read);
    return value;
  }
  std::int64_t BlockOffset(std::int32_t n) const {
    // Blocks are numbered from 1 after the header. With 512-byte blocks, block 3 lies at 512 + 2 *
    // 512 = 1536.
    return BlobHeaderSize + static_cast<std::int64_t>(n - 1) * context_.blockSize;
  }
  TBytes BlockBytes(std::int32_t n) const {
    // Reads the file from disk each time, so only flushed blocks show.
    const TBytes file = ReadBytes(path_);
    const auto start = file.begin() + BlockOffset(n);
    return TBytes(start, start + context_.blockSize);
  }
  TDiskBlock DiskBlock(std::int32_t n) const {
    const TBytes block = BlockBytes(n);
    // Decodes the little-endian fields at their offsets. This is meaningful only for an
    // unencrypted file, and the encryption test uses it to show the fields no longer decode.
    return {LoadLittleEndian<std::int32_t>(&block[BlockPreviousOffset]),
            LoadLittleEndian<std::int32_t>(&block[BlockNextOffset]),
            LoadLittleEndian<std::uint16_t>(&block[BlockBytesUsedOffset]),
            LoadLittleEndian<std::int32_t>(&block[BlockBlobIDOffset]),
            LoadLittleEndian<std::int32_t>(&block[BlockValueSizeOffset])};
  }
  // T is deduced from the value. A plain int literal writes four bytes, the width of the 32-bit
  // fields, so the 16-bit bytes-used field and the version byte need an explicit type. The stream
  // opens in and out so the file is patched in place.
  template <typename T> void Patch(std::int64_t offset, T value) {
    std::uint8_t bytes[sizeof(T)];
    StoreLittleEndian(bytes, value);
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char *>(bytes), sizeof(T));
  }
  std::int32_t FreeHead() const {
    // Reads the header image in memory, so it shows the free-list head before the header reaches
    // disk.
    return LoadLittleEndian<std::int32_t>(file_->HeaderImage().data() + BlobFreeBlockOffset);
  }
  std::int64_t FileSize() const { return static_cast<std::int64_t>(std::filesystem::file_size(path_)); }

  TTempDir dir_;
  std::string path_ = dir_.File("table.blb");
  TDataEngine engine_;
  TCipherOwner owner_;
  TTestBlobContext context_;
  std::unique_ptr<TBlobFile> file_;
};

TEST_F(BlobFile, ThousandBytesTakeThreeBlocksAndARewriteWithHundredFreesTwo) {
  const TBytes value = Pattern(1000);
  // An empty file hands out block 1 first.
  ASSERT_EQ(Write(0, 7, value), 1);
  Flush();
  // 1000 bytes take three blocks at 494 payload bytes each (494 + 494 + 12), after the 512-byte
  // header.
  EXPECT_EQ(FileSize(), 512 + 3 * 512);
  EXPECT_EQ(file_->NextBlockNumber(), 4);
  EXPECT_EQ(FreeHead(), 0);
  // Block 1: previous 0, next 2, 494 bytes used (0x01EE), ID 7, value size 1000 (0x03E8).
  const TBytes first = BlockBytes(1);
  EXPECT_EQ(TBytes(first.begin(), first.begin() + BlockHeaderSize),
            (TBytes{0, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0x01, 7, 0, 0, 0, 0xE8, 0x03, 0, 0}));
  EXPECT_EQ(DiskBlock(2), (TDiskBlock{1, 3, 494, 7, 0}));
  // Only the first block carries the value size. The last block holds the 12 remaining bytes.
  EXPECT_EQ(DiskBlock(3), (TDiskBlock{2, 0, 12, 7, 0}));
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 494, first.begin() + BlockHeaderSize));
  const TBytes last = BlockBytes(3);
  EXPECT_TRUE(std::equal(value.end() - 12, value.end(), last.begin() + BlockHeaderSize));

  const TBytes shorter = Pattern(100, 9);
  // A rewrite returns the same first block; 100 bytes fit in block 1, so blocks 2 and 3 are freed.
  ASSERT_EQ(Write(1, 8, shorter), 1);
  Flush();
  EXPECT_EQ(FileSize(), 512 + 3 * 512);
  EXPECT_EQ(DiskBlock(1), (TDiskBlock{0, 0, 100, 8, 100}));
  // Freed in chain order: block 2 first (free list was empty), then block 3 on top of it.
  EXPECT_EQ(FreeHead(), 3);
  // A freed block's next field links the free list: block 3 points to block 2, the previous head.
  // Its previous and bytes-used fields keep their old values, and it takes the rewriting value's
  // ID.
  EXPECT_EQ(DiskBlock(3), (TDiskBlock{2, 2, 12, 8, 0}));
  EXPECT_EQ(DiskBlock(2), (TDiskBlock{1, 0, 494, 8, 0}));
  EXPECT_EQ(Read(1, 8), shorter);

  // The free list is used last-in first-out before the file grows.
  const TBytes next = Pattern(600, 3);
  // 600 = 494 + 106, so the write takes two blocks: first the head, block 3, and then block 2.
  ASSERT_EQ(Write(0, 9, next), 3);
  Flush();
  EXPECT_EQ(DiskBlock(3), (TDiskBlock{0, 2, 494, 9, 600}));
  EXPECT_EQ(DiskBlock(2), (TDiskBlock{3, 0, 106, 9, 0}));
  EXPECT_EQ(FreeHead(), 0);
  // With the free list empty, the next block comes from the end of the file.
  EXPECT_EQ(file_->GetFreeBlock(), 4);
  EXPECT_EQ(Write(0, 10, Pattern(1)), 4);
  EXPECT_EQ(file_->NextBlockNumber(), 5);
}

TEST_F(BlobFile, ValuesOfEverySizeReadBack) {
  struct TCase {
    std::int32_t blockSize;
    std::size_t length;
    std::int32_t blocks;
  };
  // The payload is the block size minus 18 header bytes: 494 for 512, 46 for 64 and 65518 for
  // 65536. So 495 bytes need 2 blocks, 20000 bytes need 41 blocks (40 × 494 = 19760) and 4600
  // bytes fill exactly 100 blocks of 46. A length of 0 takes no block.
  const TCase cases[] = {{512, 0, 0},      {512, 1, 1}, {512, 494, 1}, {512, 495, 2},   {512, 988, 2},    {512, 989, 3},
                         {512, 20000, 41}, {64, 46, 1}, {64, 47, 2},   {64, 4600, 100}, {65536, 65519, 2}};
  for (const TCase &test : cases) {
    SCOPED_TRACE(::testing::Message() << "block size " << test.blockSize << ", length " << test.length);
    context_.blockSize = test.blockSize;
    Create();
    const TBytes value = Pattern(test.length, static_cast<std::uint8_t>(test.length));
    const std::int32_t first = Write(0, 42, value);
    // An empty value has no chain, so its first block is 0. Otherwise a fresh file always starts
    // the chain at 1.
    EXPECT_EQ(first, test.blocks == 0 ? 0 : 1);
    EXPECT_EQ(file_->NextBlockNumber(), test.blocks + 1);
    EXPECT_EQ(Read(first, 42), value);
    Reopen();
    EXPECT_EQ(Read(first, 42), value);
    // The file grows by whole blocks only, even when the last block is partly used.
    EXPECT_EQ(FileSize(), BlobHeaderSize + static_cast<std::int64_t>(test.blocks) * test.blockSize);
  }
}

TEST_F(BlobFile, RewritesReuseExtendAndFreeTheOldChain) {
  const std::int32_t first = Write(0, 1, Pattern(300));
  const TBytes longer = Pattern(2000, 5);
  // 2000 = 4 × 494 + 24 takes five blocks: block 1 is reused and blocks 2 to 5 are appended.
  ASSERT_EQ(Write(first, 2, longer), first);
  EXPECT_EQ(file_->NextBlockNumber(), 6);
  Reopen();
  EXPECT_EQ(Read(first, 2), longer);
  EXPECT_EQ(DiskBlock(5), (TDiskBlock{4, 0, 2000 - 4 * 494, 2, 0}));

  // An empty value frees the whole chain: the last block ends up at the head.
  EXPECT_EQ(Write(first, 3, {}), 0);
  // Blocks are freed in chain order, each pushed on top of the list. So block 5 ends as the head,
  // each block's next names the block freed before it, and block 1, freed onto an empty list, ends
  // with next 0.
  EXPECT_EQ(FreeHead(), 5);
  Reopen();
  EXPECT_EQ(DiskBlock(1).Next, 0);
  EXPECT_EQ(DiskBlock(2).Next, 1);
  EXPECT_EQ(DiskBlock(5).Next, 4);
  EXPECT_EQ(DiskBlock(5).BlobID, 3);
  // The empty value has no chain, so reading it from block 0 gives no bytes.
  EXPECT_TRUE(Read(0, 3).empty());
}

TEST_F(BlobFile, CompressedFieldsStoreAZlibStream) {
  TBytes value(10000);
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The value repeats a 12-byte text, so it compresses well below its length.
    value[i] = static_cast<std::uint8_t>("nexora blob "[i % 12]);
  }
  const std::int32_t first = Write(0, 5, value, 6);
  Reopen();
  // Reading at level 0 returns the stored bytes without inflating them.
  const TBytes stored = Read(first, 5, 0);
  ASSERT_LT(stored.size(), value.size());
  // The first block records the stored, compressed length, not the value's 10000.
  EXPECT_EQ(DiskBlock(first).ValueSize, static_cast<std::int32_t>(stored.size()));
  ASSERT_GE(stored.size(), 2u);
  // These are the zlib stream header checks: a first byte of 0x78 (deflate with a 32K window), and
  // a check field that makes the first two bytes, read big-endian, a multiple of 31.
  EXPECT_EQ(stored[0], 0x78);
  EXPECT_EQ((stored[0] * 256 + stored[1]) % 31, 0);
  EXPECT_EQ(engine_.Decompress(stored.data(), static_cast<std::int32_t>(stored.size())), value);
  EXPECT_EQ(Read(first, 5, 6), value);

  const std::int32_t plain = Write(0, 6, value, 0);
  EXPECT_EQ(Read(plain, 6, 0), value);
  Flush();
  EXPECT_EQ(DiskBlock(plain).ValueSize, 10000);

  const std::int32_t blocks = file_->NextBlockNumber();
  // At a compression level, an empty value still takes no block, and no empty stream is stored.
  EXPECT_EQ(Write(0, 7, {}, 6), 0);
  EXPECT_EQ(file_->NextBlockNumber(), blocks);
  EXPECT_TRUE(Read(0, 7, 6).empty());
}

TEST_F(BlobFile, EncryptedBlocksAndHeaderAreCipheredOnDisk) {
  const TDigest key = DigestText("secret");
  TCryptoContext cipher = engine_.CryptoInit(key.data(), static_cast<std::int32_t>(key.size()));
  owner_.cipher = cipher.Data;
  Create();
  const TBytes value = Pattern(1000);
  const std::int32_t first = Write(0, 11, value);
  Reopen();
  EXPECT_EQ(Read(first, 11), value);

  const TBytes disk = ReadBytes(path_);
  const auto &header = file_->HeaderImage();
  // The header image in memory is plain, but on disk it is ciphered, so the first 32 bytes differ.
  EXPECT_FALSE(std::equal(header.begin(), header.begin() + 32, disk.begin()));
  EXPECT_NE(DiskBlock(1), (TDiskBlock{0, 2, 494, 11, 1000}));
  const TBytes block = BlockBytes(1);
  EXPECT_FALSE(std::equal(value.begin(), value.begin() + 64, block.begin() + BlockHeaderSize));

  // Without the key the header does not decipher to a version and signature.
  owner_.cipher = nullptr;
  file_ = MakeFile();
  const TErrorCode code = RaisedCode([&] { file_->OpenFile(); });
  // Wrong-key bytes can fail either check first, so both codes are accepted.
  EXPECT_TRUE(code == NEXORA_OLDVERSION || code == NEXORA_BADSIGNATURE) << code;
  EXPECT_FALSE(file_->IsOpen());
  FreeCryptoContext(cipher);
}

TEST_F(BlobFile, OpenChecksVersionAndSignature) {
  struct TCase {
    const char *name;
    std::function<void()> damage;
    TErrorCode code;
  };
  const TCase cases[] = {
      {"version 5", [this] { Patch<std::uint8_t>(BlobVersionOffset, 5); }, NEXORA_OLDVERSION},
      {"version 7", [this] { Patch<std::uint8_t>(BlobVersionOffset, 7); }, NEXORA_BADSIGNATURE},
      {"version 255", [this] { Patch<std::uint8_t>(BlobVersionOffset, 255); }, NEXORA_BADSIGNATURE},
      {"foreign signature", [this] { Patch<std::uint8_t>(BlobSignatureOffset + 3, 0xAA); }, NEXORA_BADSIGNATURE},
      {"header cut short", [this] { std::filesystem::resize_file(path_, 100); }, NEXORA_READERR},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh file is closed before its bytes are damaged, then a new object opens it.
    Create();
    file_.reset();
    test.damage();
    file_ = MakeFile();
    EXPECT_EQ(RaisedCode([&] { file_->OpenFile(); }), test.code);
    // A failed open leaves the file closed.
    EXPECT_FALSE(file_->IsOpen());
  }
}

TEST_F(BlobFile, StandardSignatureOpensUnderAnyEngineSignature) {
  Write(0, 1, Pattern(10));
  Flush();
  // The file was signed with the standard signature, so changing the engine's signature does not
  // stop it opening.
  engine_.SetEngineSignature("OTHER_SIG");
  EXPECT_EQ(RaisedCode([&] { Reopen(); }), NEXORA_NONE);

  Create(); // now signed with the digest of "OTHER_SIG"
  engine_.SetEngineSignature("THIRD_SIG");
  // A file signed with one engine signature's digest does not open under another.
  EXPECT_EQ(RaisedCode([&] { Reopen(); }), NEXORA_BADSIGNATURE);
}

TEST_F(BlobFile, BlockSizeOutsideTheFormatIsRefused) {
  // 18 would leave no payload at all. The neighbours 64 and 65536 are accepted in
  // ValuesOfEverySizeReadBack.
  for (const std::int32_t size : {0, 18, 63, 65537}) {
    SCOPED_TRACE(size);
    context_.blockSize = size;
    auto file = MakeFile();
    EXPECT_EQ(RaisedCode([&] { file->CreateFile(); }), NEXORA_HEADERCORRUPT);
    EXPECT_EQ(RaisedCode([&] { file->OpenFile(); }), NEXORA_HEADERCORRUPT);
  }
}

// A value of 1000 bytes in blocks 1 -> 2 -> 3 under ID 7, damaged on disk and reopened.
class DamagedChain : public BlobFile {
protected:
  // Leaves the file closed so a case can patch the disk. The read test calls this again for each
  // case, so every case damages a new copy of the chain.
  void SetUp() override {
    BlobFile::SetUp();
    first_ = Write(0, 7, Pattern(1000));
    Flush();
    file_.reset();
  }
  // Unlike Reopen, nothing is flushed, because the previous object has already been released.
  void Reopened() {
    file_ = MakeFile();
    file_->OpenFile();
  }
  // For example, block 2's next field lies at 512 + 512 + BlockNextOffset.
  std::int64_t Field(std::int32_t block, std::size_t offset) const { return BlockOffset(block) + offset; }

  std::int32_t first_ = 0;
};

TEST_F(DamagedChain, ReadingReportsTheDamage) {
  struct TCase {
    const char *name;
    std::function<void()> damage;
    TErrorCode code; // NEXORA_NONE: the chain is reported as changed
  };
  const TCase cases[] = {
      {"block 2 points back to block 1", [this] { Patch(Field(2, BlockNextOffset), 1); }, NEXORA_MEMOCORRUPT},
      {"block 1 points to itself", [this] { Patch(Field(1, BlockNextOffset), 1); }, NEXORA_MEMOCORRUPT},
      {"next beyond the file", [this] { Patch(Field(2, BlockNextOffset), 9); }, NEXORA_MEMOCORRUPT},
      {"negative next", [this] { Patch(Field(1, BlockNextOffset), -5); }, NEXORA_MEMOCORRUPT},
      {"negative value size", [this] { Patch(Field(1, BlockValueSizeOffset), -1); }, NEXORA_MEMOCORRUPT},
      {"chain ends early", [this] { Patch(Field(2, BlockNextOffset), 0); }, NEXORA_ENDOFBLOB},
      {"empty middle block", [this] { Patch<std::uint16_t>(Field(2, BlockBytesUsedOffset), 0); }, NEXORA_ENDOFBLOB},
      {"value size larger than the file", [this] { Patch(Field(1, BlockValueSizeOffset), 0x7FFFFFFF); },
       NEXORA_ENDOFBLOB},
      {"last block cut short", [this] { std::filesystem::resize_file(path_, 512 + 2 * 512 + 10); }, NEXORA_READERR},
      {"foreign ID in block 2", [this] { Patch(Field(2, BlockBlobIDOffset), 99); }, NEXORA_NONE},
      {"foreign ID in block 1", [this] { Patch(Field(1, BlockBlobIDOffset), 99); }, NEXORA_NONE},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    SetUp();
    test.damage();
    Reopened();
    TBytes value;
    // The result starts as Read, so the later check shows that ReadValue itself returned Changed.
    TBlobReadResult result = TBlobReadResult::Read;
    EXPECT_EQ(RaisedCode([&] { result = file_->ReadValue(TChangeCheck::None, first_, 7, 0, value); }), test.code);
    if (test.code == NEXORA_NONE) {
      EXPECT_EQ(result, TBlobReadResult::Changed);
      EXPECT_TRUE(value.empty());
    }
    file_.reset();
  }
}

TEST_F(DamagedChain, FirstBlockOutsideTheFileIsCorrupt) {
  Reopened();
  // -1 is negative, 4 is one past the three blocks and 1000 is far beyond them. Both reading and
  // freeing refuse all three.
  for (const std::int32_t first : {-1, 4, 1000}) {
    SCOPED_TRACE(first);
    TBytes value;
    EXPECT_EQ(RaisedCode([&] { file_->ReadValue(TChangeCheck::None, first, 7, 0, value); }), NEXORA_MEMOCORRUPT);
    EXPECT_EQ(RaisedCode([&] { file_->FreeChain(first, 7); }), NEXORA_MEMOCORRUPT);
  }
}

TEST_F(DamagedChain, LoopingChainIsNeitherFreedNorRewritten) {
  // Block 3 now points back to block 2, making the loop 1, 2, 3, 2.
  Patch(Field(3, BlockNextOffset), 2);
  Reopened();
  EXPECT_EQ(RaisedCode([&] { file_->FreeChain(first_, 8); }), NEXORA_MEMOCORRUPT);
  EXPECT_EQ(FreeHead(), 0) << "nothing freed before the whole chain was checked";
  EXPECT_EQ(RaisedCode([&] { Write(first_, 8, Pattern(3000)); }), NEXORA_MEMOCORRUPT);
  EXPECT_EQ(file_->NextBlockNumber(), 4) << "the loop is found before the file grows";
}

TEST_F(DamagedChain, CompressedValueThatDoesNotInflate) {
  Reopened();
  TBytes value;
  // The plain stored bytes are not a zlib stream, so inflating them at level 6 fails.
  EXPECT_EQ(RaisedCode([&] { file_->ReadValue(TChangeCheck::None, first_, 7, 6, value); }), NEXORA_UNCOMPRESS);
}

// What a read or a size query of a chain ends with: an error code, or its result and size.
struct TReadOutcome {
  TErrorCode Code = NEXORA_NONE;
  TBlobReadResult Result = TBlobReadResult::Read;
  // Set only when no error was raised, so two outcomes with the same code compare equal whatever
  // was partly read.
  std::int64_t Size = 0;
  bool operator==(const TReadOutcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TReadOutcome &outcome) {
  return out << "{code " << outcome.Code << ", " << (outcome.Result == TBlobReadResult::Read ? "read" : "changed")
             << ", size " << outcome.Size << "}";
}

TReadOutcome ReadOutcome(TBlobFile &file, std::int32_t first, std::int32_t id, std::uint8_t level) {
  TReadOutcome outcome;
  TBytes value;
  // If ReadValue raises, Result keeps its default of Read.
  outcome.Code = RaisedCode([&] { outcome.Result = file.ReadValue(TChangeCheck::None, first, id, level, value); });
  outcome.Size = outcome.Code == NEXORA_NONE ? static_cast<std::int64_t>(value.size()) : 0;
  return outcome;
}

TReadOutcome SizeOutcome(TBlobFile &file, std::int32_t first, std::int32_t id, std::uint8_t level) {
  TReadOutcome outcome;
  std::int64_t size = 0;
  outcome.Code = RaisedCode([&] { outcome.Result = file.ReadSize(TChangeCheck::None, first, id, level, size); });
  outcome.Size = outcome.Code == NEXORA_NONE ? size : 0;
  return outcome;
}

TEST_F(BlobFile, SizeQueriesGiveTheLengthReadingGives) {
  std::mt19937 generator(15);
  for (const std::int32_t blockSize : {64, 512, 4096}) {
    const std::size_t payload = static_cast<std::size_t>(blockSize - BlockHeaderSize);
    for (const std::uint8_t level : {0, 1, 6, 9}) {
      for (const std::size_t length :
           {std::size_t{0}, std::size_t{1}, payload - 1, payload, payload + 1, 3 * payload + 7, std::size_t{70000}}) {
        SCOPED_TRACE(::testing::Message()
                     << "block size " << blockSize << ", level " << int{level} << ", length " << length);
        context_.blockSize = blockSize;
        Create();
        // Compressible and incompressible values alike.
        const TBytes value = generator() % 2 == 0 ? Pattern(length) : RandomBytes(length, generator());
        const std::int32_t first = Write(0, 42, value, level);
        Reopen();
        EXPECT_EQ(SizeOutcome(*file_, first, 42, level),
                  (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, static_cast<std::int64_t>(length)}));
        if (level == 0) {
          // The first block, with those read ahead in the same transfer: the chain is not walked.
          EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, first == 0 ? 0 : 1);
        }
        EXPECT_EQ(ReadOutcome(*file_, first, 42, level), SizeOutcome(*file_, first, 42, level));
        // A wrong ID shows as Changed. An empty value has no block to hold an ID, so it still
        // reads as Read.
        EXPECT_EQ(SizeOutcome(*file_, first, 41, level).Result,
                  first == 0 ? TBlobReadResult::Read : TBlobReadResult::Changed);
      }
    }
  }
}

TEST_F(BlobFile, ADecompressionHookDecidesTheSize) {
  const TBytes value = Pattern(5000);
  const std::int32_t first = Write(0, 3, value, 6);
  Reopen();
  // A level-0 read gives the stored stream's length.
  const std::int64_t stored = static_cast<std::int64_t>(Read(first, 3, 0).size());
  // A program's own routine: only it knows what the stored bytes expand to.
  engine_.Hooks().Decompress = [](const void *, std::int32_t inBytes, std::vector<std::uint8_t> &out) {
    // The hook returns three zero bytes per stored byte, so both the read and the size become
    // three times the stored length.
    out.assign(static_cast<std::size_t>(inBytes) * 3, 0);
  };
  EXPECT_EQ(ReadOutcome(*file_, first, 3, 6), (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, stored * 3}));
  EXPECT_EQ(SizeOutcome(*file_, first, 3, 6), (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, stored * 3}));
  engine_.Hooks().Decompress = nullptr;
  // With the hook removed, the size is the value's real length again.
  EXPECT_EQ(SizeOutcome(*file_, first, 3, 6), (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, 5000}));
}

TEST_F(BlobFile, AChainOfConsecutiveBlocksIsReadInRuns) {
  const TBytes value = Pattern(20000); // 41 blocks, one after another
  const std::int32_t first = Write(0, 1, value);
  Reopen();
  const std::int32_t run = file_->Cache().DefaultReadAhead();
  ASSERT_GT(run, 1);
  // The run is more than one block and at most half the cache.
  ASSERT_LE(run, file_->Cache().Capacity() / 2);
  EXPECT_EQ(Read(first, 1), value);
  // 41 consecutive blocks come in runs of the default read-ahead, rounded up. A run of 8, for
  // example, gives 6 transfers. Reads counts blocks, one per block.
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, (41 + run - 1) / run);
  EXPECT_EQ(file_->Cache().Statistics().Reads, 41);

  // A read far from the last one does not read ahead from its first block: its size is
  // not known before, and the walk is not going forward through the file.
  const std::int32_t far = Write(0, 5, Pattern(20000, 2));
  ASSERT_GT(far - first, run);
  Reopen();
  EXPECT_EQ(Read(far, 5), Pattern(20000, 2));
  EXPECT_EQ(Read(first, 1), value);
  // Each read takes one transfer for its first block alone, then its other 40 blocks in runs. A
  // run of 8, for example, gives 2 × (1 + 5) = 12 transfers.
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 2 * (1 + (40 + run - 1) / run));

  // Chains that interleave: the runs bring blocks of the other chain too, and each read
  // still follows its own chain.
  const TBytes other = Pattern(1500, 4);
  const std::int32_t second = Write(0, 2, other);
  const TBytes longer = Pattern(30000, 8);
  // 30000 bytes need 61 blocks: the chain's 41 blocks are reused and 20 more are appended after
  // the other two values' blocks. The chain therefore jumps over them.
  ASSERT_EQ(Write(first, 3, longer), first);
  Reopen();
  EXPECT_EQ(Read(first, 3), longer);
  EXPECT_EQ(Read(second, 2), other);
}

// Values read one after another in the order they were written: the first read brings the
// default run, and every later miss of the walk brings three quarters of the cache.
TEST_F(BlobFile, AWalkFromValueToValueReadsMostOfTheCachePerTransfer) {
  constexpr std::int32_t Values = 400;
  std::vector<std::int32_t> firsts;
  for (std::int32_t id = 1; id <= Values; ++id) {
    // Each 300-byte value fits in one block, so the firsts are blocks 1 to 400 in order.
    firsts.push_back(Write(0, id, Pattern(300, static_cast<std::uint8_t>(id))));
  }
  Reopen();
  const std::int32_t run = file_->Cache().DefaultReadAhead();
  // Three quarters of the cache, which must be more than the default run for the walk to differ.
  const std::int32_t walkRun = file_->Cache().Capacity() - file_->Cache().Capacity() / 4;
  ASSERT_GT(walkRun, run);
  for (std::int32_t id = 1; id <= Values; ++id) {
    ASSERT_EQ(firsts[static_cast<std::size_t>(id - 1)], id); // one block each, in order
    EXPECT_EQ(Read(id, id), Pattern(300, static_cast<std::uint8_t>(id)));
  }
  // The first read brings run blocks, and the remaining 400 - run blocks come in transfers of
  // walkRun, rounded up.
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 1 + (Values - run + walkRun - 1) / walkRun);
  EXPECT_EQ(file_->Cache().Statistics().Reads, Values);
}

// A walk asking only for sizes keeps only the chains' first blocks of its runs; the other
// blocks still come when a value is read whole afterwards.
TEST_F(BlobFile, ASizeWalkKeepsOnlyFirstBlocksOfItsRuns) {
  constexpr std::int32_t Values = 300;
  const std::size_t length = 2 * static_cast<std::size_t>(file_->GetPayloadSize()) + 10; // three blocks
  std::vector<std::int32_t> firsts;
  for (std::int32_t id = 1; id <= Values; ++id) {
    firsts.push_back(Write(0, id, Pattern(length, static_cast<std::uint8_t>(id))));
  }
  Reopen();
  const std::int32_t run = file_->Cache().DefaultReadAhead();
  for (std::int32_t id = 1; id <= Values; ++id) {
    std::int64_t size = -1;
    // At level 0 the first block's value size answers the query, so the other two blocks of a
    // chain need not be read.
    ASSERT_EQ(file_->ReadSize(TChangeCheck::None, firsts[static_cast<std::size_t>(id - 1)], id, 0, size),
              TBlobReadResult::Read);
    EXPECT_EQ(size, static_cast<std::int64_t>(length));
  }
  // The first read is no walk yet and keeps its whole run; after it, first blocks only.
  EXPECT_LE(file_->Cache().Statistics().Reads, run + Values);
  EXPECT_GT(file_->Cache().Statistics().ReadTransfers, 1);
  const std::int32_t last = Values;
  // The full read still finds the other two blocks of the last chain, even though the size walk
  // did not keep them.
  EXPECT_EQ(Read(firsts.back(), last), Pattern(length, static_cast<std::uint8_t>(last)));
}

// The damage of DamagedChain's cases, for the size query beside the read: a compressed
// chain is walked whole, so every damage shows as it does to a read; an uncompressed chain
// is not walked past its first block, so only what that block's transfer shows is seen.
TEST_F(DamagedChain, SizeQueriesSeeTheDamageReadingSees) {
  struct TCase {
    const char *name;
    std::function<void()> damage;
    // Shown by the first block's transfer (the first block, and the blocks read ahead with
    // it while the table's read position moves forward).
    bool seenBySize;
  };
  const TCase cases[] = {
      {"block 2 points back to block 1", [this] { Patch(Field(2, BlockNextOffset), 1); }, false},
      {"block 1 points to itself", [this] { Patch(Field(1, BlockNextOffset), 1); }, true},
      {"next beyond the file", [this] { Patch(Field(2, BlockNextOffset), 9); }, false},
      {"block 1's next beyond the file", [this] { Patch(Field(1, BlockNextOffset), 4); }, true},
      {"negative next", [this] { Patch(Field(1, BlockNextOffset), -5); }, true},
      {"negative value size", [this] { Patch(Field(1, BlockValueSizeOffset), -1); }, true},
      {"chain ends early", [this] { Patch(Field(2, BlockNextOffset), 0); }, false},
      {"chain ends at block 1", [this] { Patch(Field(1, BlockNextOffset), 0); }, true},
      {"empty middle block", [this] { Patch<std::uint16_t>(Field(2, BlockBytesUsedOffset), 0); }, false},
      {"short first block", [this] { Patch<std::uint16_t>(Field(1, BlockBytesUsedOffset), 100); }, true},
      {"value size larger than the file", [this] { Patch(Field(1, BlockValueSizeOffset), 0x7FFFFFFF); }, true},
      {"value size 0", [this] { Patch(Field(1, BlockValueSizeOffset), 0); }, true},
      {"last block cut short", [this] { std::filesystem::resize_file(path_, 512 + 2 * 512 + 10); }, true},
      {"first block cut short", [this] { std::filesystem::resize_file(path_, 512 + 100); }, true},
      {"foreign ID in block 2", [this] { Patch(Field(2, BlockBlobIDOffset), 99); }, false},
      {"foreign ID in block 1", [this] { Patch(Field(1, BlockBlobIDOffset), 99); }, true},
  };
  // Level 0 over the plain value; level 6 over a compressed value of three blocks too.
  for (const std::uint8_t level : {0, 6}) {
    for (const TCase &test : cases) {
      SCOPED_TRACE(::testing::Message() << test.name << ", level " << int{level});
      BlobFile::SetUp();
      // Random bytes do not shrink, so the compressed value still takes three blocks, as the next
      // assertion checks.
      const TBytes value = level == 0 ? Pattern(1000) : RandomBytes(1000, 5);
      first_ = Write(0, 7, value, level);
      Flush();
      ASSERT_EQ(file_->NextBlockNumber(), 4);
      file_.reset();
      test.damage();
      // Each from a file opened afresh: nothing cached, and the first read of the file.
      Reopened();
      const TReadOutcome read = ReadOutcome(*file_, first_, 7, level);
      Reopened();
      const TReadOutcome size = SizeOutcome(*file_, first_, 7, level);
      // A compressed chain, or damage the first transfer shows, must give the same outcome as the
      // read, and that outcome must not be a clean read of 1000 bytes. Otherwise the size query
      // reports the undamaged length of 1000.
      if (level != 0 || test.seenBySize) {
        EXPECT_EQ(size, read);
        EXPECT_NE(read, (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, 1000})) << "the case damages nothing";
      } else {
        EXPECT_EQ(size, (TReadOutcome{NEXORA_NONE, TBlobReadResult::Read, 1000}));
      }
      file_.reset();
    }
  }
}

TEST_F(BlobFile, ALoopAnywhereDownALongChainIsFound) {
  // 41 blocks; block 35 is made to point back to an earlier block of the chain.
  for (const std::int32_t target : {5, 16, 17, 25, 34}) {
    SCOPED_TRACE(target);
    Create();
    const std::int32_t first = Write(0, 1, Pattern(20000));
    Flush();
    file_.reset();
    // For every target the loop returns to a block before block 35, at distances from 1 to 30.
    Patch(BlockOffset(35) + static_cast<std::int64_t>(BlockNextOffset), target);
    file_ = MakeFile();
    file_->OpenFile();
    TBytes value;
    EXPECT_EQ(RaisedCode([&] { file_->ReadValue(TChangeCheck::None, first, 1, 0, value); }), NEXORA_MEMOCORRUPT);
    // Freeing under a different ID meets the same loop and refuses.
    EXPECT_EQ(RaisedCode([&] { file_->FreeChain(first, 2); }), NEXORA_MEMOCORRUPT);
  }
}

TEST_F(BlobFile, HeaderWritesCountAndKeepThePendingFlag) {
  // Nothing has changed since Create, so nothing is written and false is returned.
  EXPECT_FALSE(file_->WriteHeader(false));
  const std::uint32_t counter = file_->GetChangeCounter();
  Write(0, 1, Pattern(10)); // appending a block changes the header
  // A write returns true, adds one to the change counter and leaves the pending byte set on disk.
  EXPECT_TRUE(file_->WriteHeader(false));
  EXPECT_EQ(file_->GetChangeCounter(), counter + 1);
  EXPECT_EQ(ReadBytes(path_)[BlobPendingOffset], 1);
  // Passing true writes the header again with the pending byte clear, and the counter moves again.
  EXPECT_TRUE(file_->WriteHeader(true));
  EXPECT_EQ(file_->GetChangeCounter(), counter + 2);
  EXPECT_EQ(ReadBytes(path_)[BlobPendingOffset], 0);

  owner_.written = false;
  // Touching reports a write to the owner and counts a change without writing the header.
  file_->TouchHeader();
  EXPECT_TRUE(owner_.written);
  EXPECT_EQ(file_->GetChangeCounter(), counter + 3);
  EXPECT_TRUE(file_->WriteHeader(false));
  // The disk already holds this file's own latest counter, so reloading finds nothing new and
  // returns false.
  EXPECT_FALSE(file_->ReloadHeader());
  EXPECT_EQ(file_->GetChangeCounter(), counter + 4);
  EXPECT_EQ(file_->HeaderImage()[BlobPendingOffset], 0);

  // Another opener's header write moves the counter this file sees on reloading.
  auto other = MakeFile();
  other->OpenFile();
  other->TouchHeader();
  other->WriteHeader(false);
  // The other object's touch and write move the disk counter by two, to counter + 6, and reloading
  // picks it up.
  EXPECT_TRUE(file_->ReloadHeader());
  EXPECT_EQ(file_->GetChangeCounter(), counter + 6);
}

TEST_F(BlobFile, EmptyFileStartsOver) {
  Write(0, 1, Pattern(2000));
  Write(0, 2, Pattern(10));
  Flush();
  // Emptying cuts the file back to its header and resets the next block, the free-list head and
  // the cache.
  file_->EmptyFile();
  EXPECT_EQ(FileSize(), 512);
  EXPECT_EQ(file_->NextBlockNumber(), 1);
  EXPECT_EQ(FreeHead(), 0);
  EXPECT_EQ(file_->Cache().CachedCount(), 0);
  EXPECT_TRUE(file_->WriteHeader(false));
  // The change counter starts again, so the first header write after emptying gives 1.
  EXPECT_EQ(file_->GetChangeCounter(), 1u);
  const TBytes value = Pattern(700);
  // 700 = 494 + 206, so the value takes blocks 1 and 2 of the emptied file.
  EXPECT_EQ(Write(0, 3, value), 1);
  Reopen();
  EXPECT_EQ(Read(1, 3), value);
  EXPECT_EQ(FileSize(), 512 + 2 * 512);
}

TEST_F(BlobFile, FreeBlockHeadMustLieInsideTheFile) {
  struct TCase {
    std::int32_t blocks;
    std::int32_t head;
    bool valid;
  };
  // With no blocks, the head can only be 0. With three blocks, any head from 0 to 3 is valid,
  // while 4 (past the end) and -1 are not.
  const TCase cases[] = {{0, 0, true}, {0, 1, false}, {3, 0, true},  {3, 1, true},
                         {3, 3, true}, {3, 4, false}, {3, -1, false}};
  for (const TCase &test : cases) {
    SCOPED_TRACE(::testing::Message() << test.blocks << " blocks, head " << test.head);
    Create();
    if (test.blocks > 0) {
      // n × 494 bytes fill exactly n blocks of 512.
      Write(0, 1, Pattern(static_cast<std::size_t>(test.blocks) * 494));
    }
    file_->SetFreeBlock(test.head);
    EXPECT_EQ(RaisedCode([&] { file_->VerifyStructure(); }), test.valid ? NEXORA_NONE : NEXORA_HEADERCORRUPT);
    if (!test.valid) {
      // A bad head also stops a write, which would otherwise take its block from the free list.
      EXPECT_EQ(RaisedCode([&] { Write(0, 2, Pattern(10)); }), NEXORA_HEADERCORRUPT);
    }
  }
}

TEST_F(BlobFile, BlocksTransferValueBytesInsideThePayload) {
  EXPECT_EQ(file_->GetPayloadSize(), 494);
  EXPECT_EQ(file_->GetFirstOffset(), 512);
  // The cache policy divides 32768 by the payload plus 56, which gives 59 buffers for 512-byte
  // blocks.
  EXPECT_EQ(file_->CachePolicy().MaxBuffers, 32768 / (494 + 56));

  TPin<TBlock> pin = file_->Cache().GetBuffer(TChangeCheck::None, 0, 1, false, TReadDirection::None);
  TBlock *block = pin.Get();
  const TBytes source = Pattern(494);
  // The arguments are source, offset and length. Writing 20 bytes at offset 10 makes the used
  // count the end of the write, 30.
  block->WriteValue(source.data(), 10, 20);
  EXPECT_EQ(block->BytesUsed(), 30);
  TBytes target(494);
  // Reads are clipped to the used bytes: 30 bytes from offset 0, 5 from offset 25 and none from
  // offset 40.
  EXPECT_EQ(block->ReadValue(target.data(), 0, 100), 30);
  EXPECT_EQ(block->ReadValue(target.data(), 25, 10), 5);
  EXPECT_EQ(block->ReadValue(target.data(), 40, 10), 0);
  // A transfer must lie inside the 494-byte payload: 495 bytes, 490 + 10 and a negative offset are
  // all refused.
  EXPECT_EQ(RaisedCode([&] { block->WriteValue(source.data(), 0, 495); }), NEXORA_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { block->WriteValue(source.data(), 490, 10); }), NEXORA_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { block->ReadValue(target.data(), -1, 10); }), NEXORA_INVALIDBLOBLEN);

  block->SetNext(5);
  // The pin is released before the flush, and the block pointer is kept for the checks that
  // follow.
  pin = {};
  file_->Cache().FlushBuffers(false);
  ASSERT_FALSE(block->Dirty());
  block->SetNext(5);
  EXPECT_FALSE(block->Dirty()) << "the same value changes nothing";
  block->SetBlobID(3);
  EXPECT_TRUE(block->Dirty());
  // Clearing resets the next block, the ID and the used count to 0.
  block->Clear(0);
  EXPECT_EQ(block->Next(), 0);
  EXPECT_EQ(block->BlobID(), 0);
  EXPECT_EQ(block->BytesUsed(), 0);
}

} // namespace
} // namespace nexora
