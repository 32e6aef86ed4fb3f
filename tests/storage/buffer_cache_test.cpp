#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "engine/engine_error.h"
#include "platform/os/posix_io.h"
#include "test_buffer_file.h"
#include "test_support/raised_code.h"

namespace nexora {
namespace {

namespace fs = std::filesystem;
constexpr std::int32_t BufferSize = 100;

// The byte every position of buffer n holds in the fixture's file.
std::uint8_t Fill(std::int32_t n) { return static_cast<std::uint8_t>(n * 3 + 1); }

using testing::RaisedCode;

// A file of 20 buffers on disk, opened through the test file kind.
class BufferCache : public ::testing::Test {
protected:
  static constexpr std::int32_t Count = 20;

  void SetUp() override {
    char pattern[] = "/tmp/nexora-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "table.dat").string();
    std::vector<std::uint8_t> bytes(TTestBufferFile::HeaderSize + Count * BufferSize);
    std::memcpy(bytes.data(), &Count, sizeof Count);
    for (std::int32_t n = 1; n <= Count; ++n) {
      std::fill_n(bytes.begin() + TTestBufferFile::HeaderSize + (n - 1) * BufferSize, BufferSize, Fill(n));
    }
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file_ = std::make_unique<TTestBufferFile>(engine_, path_, owner_, BufferSize);
    file_->OpenFile();
    file_->ReadHeader();
  }

  void TearDown() override {
    ClearOSFaults();
    file_.reset();
    fs::remove_all(dir_);
  }

  // Sets the cache limit and starts the cache afresh.
  void Limit(std::int32_t maxBuffers, std::int32_t readAhead = 1) {
    file_->maxBuffers = maxBuffers;
    file_->readAhead = readAhead;
    file_->Cache().ResetCache();
  }

  TPin<TTestBuffer> Get(std::int32_t n, TReadDirection direction = TReadDirection::None) {
    return file_->Cache().GetBuffer(TChangeCheck::None, 0, n, direction != TReadDirection::None, direction);
  }

  // Fetches and releases buffer n; true when that took a read from the file.
  bool TouchReads(std::int32_t n) {
    const auto before = file_->Cache().Statistics().ReadTransfers;
    Get(n);
    return file_->Cache().Statistics().ReadTransfers != before;
  }

  std::uint8_t FileByte(std::int64_t offset) {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset);
    return static_cast<std::uint8_t>(in.get());
  }

  std::int64_t BufferOffset(std::int32_t n) const { return TTestBufferFile::HeaderSize + (n - 1) * BufferSize; }

  fs::path dir_;
  std::string path_;
  TDataEngine engine_;
  TTestCacheOwner owner_;
  std::unique_ptr<TTestBufferFile> file_;
};

TEST_F(BufferCache, HitsComeFromTheCacheWithoutReading) {
  Limit(8);
  TPin<TTestBuffer> first = Get(5);
  EXPECT_EQ(first->Number(), 5);
  EXPECT_EQ(first->Data()[0], Fill(5));
  EXPECT_EQ(first->PinCount(), 1);
  const TTestBuffer *buffer = first.Get();
  first = {};
  EXPECT_EQ(buffer->PinCount(), 0);
  EXPECT_FALSE(TouchReads(5));
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 1);
  EXPECT_EQ(file_->Cache().Statistics().Requests, 2);
}

// Each pin gives its buffer back exactly once: a moved-from pin gives back nothing, a pin
// assigned another gives back the one it held, and two pins of one buffer count apart.
TEST_F(BufferCache, PinsGiveTheirBufferBackOnce) {
  Limit(8);
  TPin<TTestBuffer> first = Get(3);
  const TTestBuffer *buffer = first.Get();
  TPin<TTestBuffer> second = Get(3);
  EXPECT_EQ(second.Get(), buffer);
  EXPECT_EQ(buffer->PinCount(), 2);
  TPin<TTestBuffer> moved = std::move(first);
  EXPECT_FALSE(first);
  first = {};
  EXPECT_EQ(buffer->PinCount(), 2) << "a moved-from pin gives back nothing";
  second = Get(4);
  EXPECT_EQ(buffer->PinCount(), 1) << "assigning gives back the buffer held before";
  moved = std::move(moved);
  EXPECT_EQ(buffer->PinCount(), 1);
  moved = {};
  EXPECT_EQ(buffer->PinCount(), 0);
  second = {};
  // Both unpinned and clean: a cache of two evicts them for the next requests.
  Limit(2);
  EXPECT_TRUE(TouchReads(5));
  EXPECT_TRUE(TouchReads(6));
  EXPECT_TRUE(TouchReads(3)) << "buffer 3 was evicted, so nothing kept it pinned";
}

// A buffer pinned across FreeBuffers leaves the cache with its pin: the holder still reads
// it, the cache hands out a fresh copy of that number, and giving the old pin back does
// not touch the new buffer.
TEST_F(BufferCache, PinKeptAcrossFreeBuffersOutlivesTheEntry) {
  Limit(8);
  TPin<TTestBuffer> kept = Get(3);
  kept->Data()[0] = 0x42;
  kept->MarkDirty();
  file_->Cache().FreeBuffers();
  EXPECT_EQ(file_->Cache().CachedCount(), 0);
  EXPECT_EQ(kept->Data()[0], 0x42);
  EXPECT_FALSE(file_->Cache().FlushBuffers(false)) << "the change left with the cache's entries";
  TPin<TTestBuffer> fresh = Get(3);
  EXPECT_NE(fresh.Get(), kept.Get());
  EXPECT_EQ(fresh->Data()[0], Fill(3));
  kept = {};
  EXPECT_EQ(fresh->PinCount(), 1);
  EXPECT_EQ(file_->Cache().CachedCount(), 1);
}

TEST_F(BufferCache, BufferZeroIsCorruption) {
  Limit(8);
  EXPECT_EQ(RaisedCode([&] { Get(0); }), NEXORA_FILECORRUPT);
}

TEST_F(BufferCache, OnePastTheEndIsCreatedWithoutReading) {
  Limit(8);
  TPin<TTestBuffer> appended = Get(Count + 1);
  EXPECT_EQ(appended->Number(), Count + 1);
  EXPECT_EQ(appended->Data()[0], 0);
  EXPECT_EQ(file_->GetBufferCount(), Count + 1);
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 0);
  EXPECT_EQ(file_->Cache().GetEndOffset(), BufferOffset(Count + 2));
  appended = {};
}

TEST_F(BufferCache, TwoPastTheEndReadsPastTheFile) {
  Limit(8);
  EXPECT_EQ(RaisedCode([&] { Get(Count + 2); }), NEXORA_READERR);
  // Where short reads are accepted, the buffer that did not come is corruption instead.
  owner_.exclusive = true;
  owner_.written = true;
  EXPECT_EQ(RaisedCode([&] { Get(Count + 2); }), NEXORA_FILECORRUPT);
}

TEST_F(BufferCache, CapacityGrowsWhenEveryBufferIsPinned) {
  Limit(2);
  file_->growthStep = 3;
  TPin<TTestBuffer> a = Get(1);
  TPin<TTestBuffer> b = Get(2);
  TPin<TTestBuffer> c = Get(3);
  EXPECT_EQ(c->Data()[0], Fill(3));
  EXPECT_EQ(file_->Cache().Capacity(), 5);
  EXPECT_EQ(a->Data()[0], Fill(1));
  EXPECT_EQ(b->Data()[0], Fill(2));
}

TEST_F(BufferCache, EvictsTheLeastRecentlyUsedCleanBuffer) {
  Limit(3);
  for (std::int32_t n : {1, 2, 3}) {
    ASSERT_TRUE(TouchReads(n));
  }
  EXPECT_FALSE(TouchReads(1)); // 1 becomes the most recent; 2 is now the oldest
  EXPECT_TRUE(TouchReads(4));  // evicts 2
  EXPECT_EQ(file_->Cache().CachedCount(), 3);
  EXPECT_FALSE(TouchReads(1));
  EXPECT_FALSE(TouchReads(3));
  EXPECT_TRUE(TouchReads(2)); // evicts 4, the oldest now
  EXPECT_FALSE(TouchReads(1));
}

TEST_F(BufferCache, DirtyBuffersAreFlushedBeforeEvictionOutsideTransactions) {
  Limit(2);
  for (std::int32_t n : {1, 2}) {
    TPin<TTestBuffer> buffer = Get(n);
    buffer->Data()[0] = 0xEE;
    buffer->MarkDirty();
    buffer = {};
  }
  Get(3);
  EXPECT_EQ(file_->Cache().Statistics().WriteTransfers, 1);
  EXPECT_EQ(FileByte(BufferOffset(1)), 0xEE);
  EXPECT_EQ(FileByte(BufferOffset(2)), 0xEE);
  EXPECT_EQ(file_->Cache().Capacity(), 2);

  // Inside a transaction nothing is written here: the capacity grows instead.
  owner_.inTransaction = true;
  TPin<TTestBuffer> dirty = Get(3);
  dirty->MarkDirty();
  dirty = {};
  TPin<TTestBuffer> other = Get(4);
  other->MarkDirty();
  other = {};
  Get(5);
  EXPECT_EQ(file_->Cache().Statistics().WriteTransfers, 1);
  EXPECT_GT(file_->Cache().Capacity(), 2);
}

// A transaction whose changes outgrow the cache's budget of 10 buffers: 20 changed
// buffers of the file and 40 appended ones.
class BufferSpill : public BufferCache {
protected:
  static constexpr std::int32_t Total = 60;
  static constexpr std::int32_t Budget = 10;

  static std::uint8_t Changed(std::int32_t n) { return static_cast<std::uint8_t>(Fill(n) ^ 0x5A); }

  void SetUp() override {
    BufferCache::SetUp();
    Limit(8);
    file_->transactionCacheBytes = Budget * BufferSize;
    owner_.inTransaction = true;
    for (std::int32_t n = 1; n <= Total; ++n) {
      Change(n, Changed(n));
    }
  }

  void Change(std::int32_t n, std::uint8_t value) {
    TPin<TTestBuffer> buffer = Get(n);
    std::fill_n(buffer->Data(), BufferSize, value);
    buffer->MarkDirty();
    buffer = {};
  }

  // Every buffer as the cache hands it out, read forward with read-ahead.
  void ExpectContents(const std::function<std::uint8_t(std::int32_t)> &expected, std::int32_t last) {
    file_->readAhead = 4;
    for (std::int32_t n = 1; n <= last; ++n) {
      TPin<TTestBuffer> buffer = Get(n, TReadDirection::Forward);
      EXPECT_EQ(buffer->Data()[0], expected(n)) << "buffer " << n;
      EXPECT_EQ(buffer->Data()[BufferSize - 1], expected(n)) << "buffer " << n;
      buffer = {};
    }
  }

  std::int64_t FileSize() const { return static_cast<std::int64_t>(fs::file_size(path_)); }
};

TEST_F(BufferSpill, ChangesBeyondTheBudgetLeaveMemoryButNotForTheTableFile) {
  // The cache grows in steps: it may pass the budget by one step before it spills.
  EXPECT_LE(file_->Cache().CachedCount(), Budget + file_->growthStep);
  EXPECT_LE(file_->Cache().Capacity(), Budget + file_->growthStep);
  // The table's file is untouched until the changes are written out.
  EXPECT_EQ(file_->Cache().Statistics().WriteTransfers, 0);
  EXPECT_EQ(FileSize(), TTestBufferFile::HeaderSize + Count * BufferSize);
  for (std::int32_t n = 1; n <= Count; ++n) {
    EXPECT_EQ(FileByte(BufferOffset(n)), Fill(n));
  }
  // Spilled buffers come back with their changes, and read-ahead over the file never
  // brings older bytes over them.
  ExpectContents(Changed, Total);
  EXPECT_LE(file_->Cache().CachedCount(), Budget + file_->growthStep);
  // The journal's plan covers the spilled buffers too: one range over all 60.
  const auto ranges = file_->Cache().DirtyRanges();
  ASSERT_EQ(ranges.size(), 1U);
  EXPECT_EQ(ranges[0], std::make_pair(BufferOffset(1), std::int64_t{Total} * BufferSize));
}

TEST_F(BufferSpill, WritingOutWritesEverySpilledChange) {
  // A spilled buffer changed again: the cache's newer bytes win.
  Change(3, 0x33);
  owner_.inTransaction = false;
  EXPECT_TRUE(file_->Cache().FlushBuffers(false));
  EXPECT_TRUE(file_->WriteHeader(true));
  EXPECT_EQ(FileSize(), TTestBufferFile::HeaderSize + Total * BufferSize);
  const auto expected = [](std::int32_t n) { return n == 3 ? std::uint8_t{0x33} : Changed(n); };
  for (std::int32_t n = 1; n <= Total; ++n) {
    EXPECT_EQ(FileByte(BufferOffset(n)), expected(n)) << "buffer " << n;
  }
  EXPECT_TRUE(file_->Cache().DirtyRanges().empty());
  EXPECT_FALSE(file_->Cache().FlushBuffers(false)) << "nothing is left to write";
  file_->Cache().FreeBuffers();
  ExpectContents(expected, Total);
}

TEST_F(BufferSpill, ReadAheadNeverBringsOlderFileBytesOverSpilledBuffers) {
  owner_.inTransaction = false;
  ASSERT_TRUE(file_->Cache().FlushBuffers(false));
  // A second transaction changes every other buffer, spilling most of them.
  owner_.inTransaction = true;
  for (std::int32_t n = 2; n <= Total; n += 2) {
    Change(n, 0xEE);
  }
  file_->Cache().FreeBuffers(); // keeps nothing cached: every odd buffer comes from the file ...
  for (std::int32_t n = 2; n <= Total; n += 2) {
    Change(n, 0xEE); // ... and every even one from the spill file
  }
  ExpectContents([](std::int32_t n) { return n % 2 == 0 ? std::uint8_t{0xEE} : Changed(n); }, Total);
}

TEST_F(BufferSpill, DiscardingTheTransactionDropsTheSpilledChanges) {
  file_->Cache().FreeBuffers();
  file_->SetBufferCount(Count);
  EXPECT_TRUE(file_->Cache().DirtyRanges().empty());
  ExpectContents(Fill, Count);
  owner_.inTransaction = false;
  EXPECT_FALSE(file_->Cache().FlushBuffers(false));
  EXPECT_EQ(FileSize(), TTestBufferFile::HeaderSize + Count * BufferSize);
}

TEST_F(BufferSpill, AFailedSpillRaises9218AndKeepsTheChangesInTheCache) {
  const std::int32_t cached = file_->Cache().CachedCount();
  InjectOSFault(TOSCall::Write, 1, ENOSPC);
  EXPECT_EQ(RaisedCode([&] {
              for (std::int32_t n = Total + 1; n <= Total + 2 * Budget; ++n) {
                Change(n, Changed(n));
              }
            }),
            NEXORA_WRITEERR);
  EXPECT_GE(file_->Cache().CachedCount(), cached);
  ClearOSFaults();
  for (std::int32_t n = Total + 1; n <= Total + 2 * Budget; ++n) {
    Change(n, Changed(n));
  }
  ExpectContents(Changed, Total + 2 * Budget);
}

TEST_F(BufferCache, DirtyRunsAreWrittenOneTransferEach) {
  Limit(16);
  for (std::int32_t n : {5, 6, 7, 9}) {
    TPin<TTestBuffer> buffer = Get(n);
    std::fill_n(buffer->Data(), BufferSize, static_cast<std::uint8_t>(0xA0 + n));
    buffer->MarkDirty();
    buffer = {};
  }
  EXPECT_TRUE(file_->Cache().FlushBuffers(false));
  EXPECT_EQ(file_->Cache().Statistics().WriteTransfers, 2);
  for (std::int32_t n : {5, 6, 7, 9}) {
    EXPECT_EQ(FileByte(BufferOffset(n)), 0xA0 + n);
    EXPECT_EQ(FileByte(BufferOffset(n) + BufferSize - 1), 0xA0 + n);
  }
  EXPECT_EQ(FileByte(BufferOffset(8)), Fill(8));
  EXPECT_EQ(owner_.markedWritten, 2);
  EXPECT_FALSE(file_->Cache().FlushBuffers(false)) << "everything is clean now";
}

TEST_F(BufferCache, PinnedDirtyBufferAtAPlainFlushIsCorruption) {
  Limit(8);
  TPin<TTestBuffer> buffer = Get(3);
  buffer->MarkDirty();
  EXPECT_EQ(RaisedCode([&] { file_->Cache().FlushBuffers(false); }), NEXORA_FILECORRUPT);
  EXPECT_FALSE(file_->Cache().FlushBuffers(true)) << "an evicting flush skips it";
}

TEST_F(BufferCache, BackwardReadBringsTheRunEndingAtTheBufferInOneTransfer) {
  Limit(16, 4);
  TPin<TTestBuffer> buffer = Get(10, TReadDirection::Backward);
  EXPECT_EQ(buffer->Data()[0], Fill(10));
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 1);
  EXPECT_EQ(file_->Cache().Statistics().Reads, 4);
  buffer = {};
  for (std::int32_t n = 7; n <= 10; ++n) {
    EXPECT_FALSE(TouchReads(n)) << n;
  }
  EXPECT_TRUE(TouchReads(6));
}

TEST_F(BufferCache, ReadAheadStopsAtTheEnds) {
  Limit(32, 8);
  Get(17, TReadDirection::Forward);
  EXPECT_EQ(file_->Cache().Statistics().Reads, Count - 17 + 1);
  Get(2, TReadDirection::Backward);
  EXPECT_EQ(file_->Cache().Statistics().Reads, Count - 17 + 1 + 2) << "a backward run never reaches the header";
  EXPECT_EQ(file_->Cache().Statistics().ReadTransfers, 2);
}

TEST_F(BufferCache, ReadRunRefreshesCleanBuffersAndKeepsDirtyOnes) {
  Limit(16, 4);
  Get(3);
  TPin<TTestBuffer> dirty = Get(4);
  dirty->Data()[0] = 0x44;
  dirty->MarkDirty();
  dirty = {};
  // Another writer changes buffers 3 and 4 in the file.
  {
    std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
    for (std::int32_t n : {3, 4}) {
      out.seekp(BufferOffset(n));
      out.put(static_cast<char>(0x77));
    }
  }
  Get(2, TReadDirection::Forward);
  EXPECT_EQ(Get(3)->Data()[0], 0x77);
  EXPECT_EQ(Get(4)->Data()[0], 0x44);
  EXPECT_TRUE(Get(4)->Dirty());
}

TEST_F(BufferCache, ChangedTableReturnsNoBufferOnAMiss) {
  Limit(8);
  Get(1);
  owner_.tableChanged = true;
  const TChangeCheck check = TChangeCheck::OnMiss;
  EXPECT_FALSE(file_->Cache().GetBuffer(check, 0, 2, false, TReadDirection::None));
  EXPECT_TRUE(file_->Cache().GetBuffer(check, 0, 1, false, TReadDirection::None)) << "hits need no check";
  owner_.strictChangeDetection = true;
  EXPECT_TRUE(file_->Cache().GetBuffer(check, 0, 2, false, TReadDirection::None));
}

TEST_F(BufferCache, FailedWriteRaises9218AndKeepsTheBufferDirty) {
  Limit(8);
  TPin<TTestBuffer> pin = Get(2);
  const TTestBuffer *buffer = pin.Get();
  pin->Data()[0] = 0x99;
  pin->MarkDirty();
  pin = {};
  InjectOSFault(TOSCall::Write, 1, EIO);
  EXPECT_EQ(RaisedCode([&] { file_->Cache().FlushBuffers(false); }), NEXORA_WRITEERR);
  EXPECT_TRUE(buffer->Dirty());
  EXPECT_EQ(FileByte(BufferOffset(2)), Fill(2));
  EXPECT_TRUE(file_->Cache().FlushBuffers(false));
  EXPECT_EQ(FileByte(BufferOffset(2)), 0x99);
}

TEST_F(BufferCache, AcceptedShortReadKeepsOnlyTheBuffersReceived) {
  Limit(16, 8);
  owner_.exclusive = true;
  owner_.written = true;
  file_->SetBufferCount(Count + 5); // five buffers appended in the cache are not in the file yet
  TPin<TTestBuffer> last = Get(Count - 2, TReadDirection::Forward);
  EXPECT_EQ(last->Data()[0], Fill(Count - 2));
  last = {};
  EXPECT_EQ(file_->Cache().CachedCount(), 3);
  EXPECT_EQ(file_->Cache().Statistics().Reads, 3);
  EXPECT_EQ(RaisedCode([&] { Get(Count + 1, TReadDirection::Forward); }), NEXORA_FILECORRUPT);
  EXPECT_EQ(file_->Cache().CachedCount(), 3);
}

// A shared open outside a transaction: a run that reaches buffers appended in the cache and
// not yet written takes what the file holds and leaves those to the cache; a counted buffer
// that is neither in the file nor in the cache is damage.
TEST_F(BufferCache, SharedReadRunMayEndOnlyAtBuffersAppendedInTheCache) {
  Limit(16, 8);
  TPin<TTestBuffer> appended = Get(Count + 1);
  appended->Data()[0] = 0x77;
  appended->MarkDirty();
  appended = {};
  TPin<TTestBuffer> before = Get(Count - 2, TReadDirection::Forward);
  EXPECT_EQ(before->Data()[0], Fill(Count - 2));
  before = {};
  EXPECT_EQ(file_->Cache().Statistics().Reads, 3);
  TPin<TTestBuffer> again = Get(Count + 1);
  EXPECT_EQ(again->Data()[0], 0x77);
  EXPECT_TRUE(again->Dirty());
  again = {};

  file_->SetBufferCount(Count + 2);
  EXPECT_EQ(RaisedCode([&] { Get(Count - 5, TReadDirection::Forward); }), NEXORA_READERR);
}

TEST_F(BufferCache, FailedReadLeavesTheCacheAsItWas) {
  Limit(16, 4);
  Get(1);
  InjectOSFault(TOSCall::Read, 1, EIO);
  EXPECT_EQ(RaisedCode([&] { Get(8, TReadDirection::Forward); }), NEXORA_READERR);
  EXPECT_EQ(file_->Cache().CachedCount(), 1);
  EXPECT_FALSE(TouchReads(1));
  TPin<TTestBuffer> again = Get(8, TReadDirection::Forward);
  EXPECT_EQ(again->Data()[0], Fill(8));
  EXPECT_EQ(file_->Cache().CachedCount(), 5);
}

TEST_F(BufferCache, KindWithABufferHeaderLoadsThroughTheTransferArea) {
  TTestBufferFile headed(engine_, path_, owner_, BufferSize, BufferSize - 10);
  headed.OpenFile();
  headed.ReadHeader();
  headed.maxBuffers = 8;
  headed.readAhead = 4;
  headed.Cache().ResetCache();
  TPin<TTestBuffer> buffer = headed.Cache().GetBuffer(TChangeCheck::None, 0, 6, true, TReadDirection::Backward);
  EXPECT_EQ(buffer->DataSize(), BufferSize - 10);
  EXPECT_EQ(buffer->Data()[0], Fill(6));
  buffer = {};
  EXPECT_EQ(headed.Cache().Statistics().ReadTransfers, 1);
  for (std::int32_t n = 3; n <= 5; ++n) {
    TPin<TTestBuffer> cached = headed.Cache().GetBuffer(TChangeCheck::None, 0, n, false, TReadDirection::None);
    EXPECT_EQ(cached->Data()[BufferSize - 11], Fill(n));
    cached = {};
  }
  EXPECT_EQ(headed.Cache().Statistics().ReadTransfers, 1);
}

TEST_F(BufferCache, TrimEvictsDownToTheLimit) {
  Limit(4);
  file_->growthStep = 4;
  std::vector<TPin<TTestBuffer>> pinned;
  for (std::int32_t n = 1; n <= 6; ++n) {
    pinned.push_back(Get(n));
  }
  EXPECT_EQ(file_->Cache().Capacity(), 8);
  pinned.clear();
  file_->Cache().TrimBuffers();
  EXPECT_EQ(file_->Cache().CachedCount(), 4);
  EXPECT_EQ(file_->Cache().Capacity(), 4);
  EXPECT_TRUE(TouchReads(1)) << "the oldest went first";
  EXPECT_FALSE(TouchReads(6));
}

TEST_F(BufferCache, FileFullAt9479) {
  Limit(8);
  engine_.Start("nexora.lck");
  file_->SetBufferCount(40'000'000); // 64 + 40,000,000 x 100 bytes is beyond 4,000,000,000
  EXPECT_EQ(RaisedCode([&] { Get(40'000'001); }), NEXORA_TABLEFULL);
  file_->SetBufferCount(39'999'998);
  Get(39'999'999);
}

TEST_F(BufferCache, EmptyFileTruncatesAtTheFirstBuffer) {
  Limit(8);
  file_->EmptyFile();
  EXPECT_EQ(fs::file_size(path_), static_cast<std::uintmax_t>(TTestBufferFile::HeaderSize));
  EXPECT_EQ(owner_.markedWritten, 1);
  EXPECT_EQ(file_->GetBufferCount(), 0);
}

// Random requests, read-ahead runs in both directions, changes, appends, write-outs and
// trims against a model of the file: every buffer handed out holds the model's bytes,
// the cache answers IsCached exactly as a request then reads or not, and after the last
// write-out the file holds the model. Inside a transaction the small budget makes the
// cache spill as well.
class BufferCacheModel : public BufferCache, public ::testing::WithParamInterface<bool> {};

TEST_P(BufferCacheModel, HandsOutWhatTheFileAndItsChangesHold) {
  const bool inTransaction = GetParam();
  Limit(6);
  file_->growthStep = 2;
  file_->transactionCacheBytes = 9 * BufferSize;
  owner_.inTransaction = inTransaction;
  // Appended buffers stay in the cache until written out, as for an exclusive owner.
  owner_.exclusive = true;
  std::vector<std::uint8_t> model(Count + 1);
  for (std::int32_t n = 1; n <= Count; ++n) {
    model[static_cast<std::size_t>(n)] = Fill(n);
  }
  std::mt19937 random(inTransaction ? 7 : 3);
  const auto pick = [&](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  for (int step = 0; step < 4000; ++step) {
    const std::int32_t count = file_->GetBufferCount();
    const std::int32_t action = pick(0, 99);
    if (action < 3) {
      file_->Cache().FlushBuffers(false);
      continue;
    }
    if (action < 5 && !inTransaction) {
      file_->Cache().TrimBuffers();
      continue;
    }
    if (action < 7 && count < 200) {
      TPin<TTestBuffer> appended = Get(count + 1);
      const auto value = static_cast<std::uint8_t>(pick(0, 255));
      std::fill_n(appended->Data(), BufferSize, value);
      appended->MarkDirty();
      appended = {};
      model.push_back(value);
      continue;
    }
    const std::int32_t n = pick(1, count);
    file_->readAhead = pick(1, 7);
    const auto direction = static_cast<TReadDirection>(pick(0, 2));
    const bool cached = file_->Cache().IsCached(n);
    const auto readsBefore = file_->Cache().Statistics().ReadTransfers;
    TPin<TTestBuffer> buffer = Get(n, direction);
    const bool spilled = file_->Cache().Statistics().ReadTransfers == readsBefore && !cached;
    ASSERT_FALSE(cached && file_->Cache().Statistics().ReadTransfers != readsBefore) << "step " << step;
    ASSERT_TRUE(cached || spilled || file_->Cache().Statistics().ReadTransfers == readsBefore + 1) << "step " << step;
    ASSERT_EQ(buffer->Number(), n);
    ASSERT_EQ(buffer->Data()[0], model[static_cast<std::size_t>(n)]) << "buffer " << n << " at step " << step;
    ASSERT_EQ(buffer->Data()[BufferSize - 1], model[static_cast<std::size_t>(n)]) << "buffer " << n;
    if (action < 40) {
      const auto value = static_cast<std::uint8_t>(pick(0, 255));
      std::fill_n(buffer->Data(), BufferSize, value);
      buffer->MarkDirty();
      model[static_cast<std::size_t>(n)] = value;
    }
    buffer = {};
  }
  file_->Cache().FlushBuffers(false);
  for (std::int32_t n = 1; n < static_cast<std::int32_t>(model.size()); ++n) {
    ASSERT_EQ(FileByte(BufferOffset(n)), model[static_cast<std::size_t>(n)]) << "buffer " << n << " in the file";
  }
}

INSTANTIATE_TEST_SUITE_P(OutsideAndInsideATransaction, BufferCacheModel, ::testing::Bool());

struct TLimitCase {
  std::int32_t Payload;
  std::int32_t SizeLimit;
  std::int32_t CountLimit;
  std::int32_t Expected;
};

class CacheLimitFormula : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(CacheLimitFormula, DividesTheByteLimitByBufferAndOverhead) {
  const TLimitCase &c = GetParam();
  TDataEngine engine;
  engine.Settings().MaxTableDataBufferSize = c.SizeLimit;
  engine.Settings().MaxTableDataBufferCount = c.CountLimit;
  TTestCacheOwner owner;
  TTestBufferFile file(engine, "/nonexistent/limit.dat", owner, c.Payload);
  EXPECT_EQ(file.CachePolicy().MaxBuffers, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheLimitFormula,
                         ::testing::Values(TLimitCase{176, 32768, 8192, 154}, // the defaults
                                           TLimitCase{0, 32768, 8192, 8192},  // no payload: the count
                                           TLimitCase{40000, 32768, 8192, 1}, // at least one
                                           TLimitCase{4, 32768, 100, 100}));  // at most the count

} // namespace
} // namespace nexora
