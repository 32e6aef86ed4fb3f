/*
 * Tests BLOB access on an open table positioned on record 3 of five people. Each record's Photo
 * holds a compressed value of Id times 100 bytes, and Bio holds an uncompressed value that is
 * never written. Streams from CreateBlobStream share one open value per field, and OpenBlobCount
 * drops to zero when the last stream goes. Write modes need Edit or Insert, and Cancel undoes what
 * they wrote. A read stream asked only for its size reads just the first block of the BLOB file.
 */
#include <gtest/gtest.h>

#include <functional>

#include "components/nexora_blob_stream.h"
#include "dataset/fields.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::TTableFixture;

// Record 3's Photo is 300 bytes, the size the seek and write tests start from.
class TableBlobs : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreatePeople(5);
    table_ = NewTable();
    table_->Open();
    table_->SetRecNo(3);
  }
  TField &Photo() { return table_->FieldByName("Photo"); }
  std::unique_ptr<TNEXORATable> table_;
};

TEST_F(TableBlobs, ACompressedBlobReportsItsUncompressedSize) {
  // Each stream is destroyed at the end of its iteration, so no value stays open after the loop.
  for (table_->First(); !table_->Eof(); table_->Next()) {
    const std::int64_t id = table_->FieldByName("Id").AsInteger();
    auto stream = table_->CreateBlobStream(Photo(), bmRead);
    EXPECT_EQ(stream->Size(), id * 100);
    EXPECT_EQ(dynamic_cast<TBlobField &>(Photo()).BlobSize(), id * 100);
  }
  EXPECT_EQ(table_->OpenBlobCount(), 0u);
}

// The table's size questions about the current record answer as a read stream does, and
// open no value; the stored size of a compressed value is its compressed size.
TEST_F(TableBlobs, BlobSizesOfTheCurrentRecordAnswerWithoutAStream) {
  TField &bio = table_->FieldByName("Bio");
  // Photo is stored compressed and Bio is not. The stored-size checks below depend on that
  // difference.
  EXPECT_NE(table_->EngineFieldDef(Photo()).CompressionLevel(), 0);
  EXPECT_EQ(table_->EngineFieldDef(bio).CompressionLevel(), 0);
  for (table_->First(); !table_->Eof(); table_->Next()) {
    const std::int64_t id = table_->FieldByName("Id").AsInteger();
    EXPECT_EQ(table_->BlobSize(Photo()), id * 100);
    // A repeating pattern shrinks when compressed.
    EXPECT_GT(table_->BlobStoredSize(Photo()), 0);
    EXPECT_LT(table_->BlobStoredSize(Photo()), id * 100);
    EXPECT_EQ(table_->BlobSize(bio), 0);
    EXPECT_EQ(table_->BlobStoredSize(bio), 0);
    EXPECT_EQ(table_->OpenBlobCount(), 0u);
  }
  // A closed table has no record to ask about (asked with the open table's field).
  const auto closed = NewTable();
  for (const std::function<void()> &closedCall : std::initializer_list<std::function<void()>>{
           [&] { closed->BlobSize(Photo()); }, [&] { closed->BlobStoredSize(Photo()); },
           [&] { closed->EngineFieldDef(Photo()); }, [&] { closed->OpenBlobCount(); }}) {
    EXPECT_THROW(closedCall(), EDatabaseError);
  }
}

TEST_F(TableBlobs, ANeverWrittenBlobHasSizeZeroAndReadsNothing) {
  auto stream = table_->CreateBlobStream(table_->FieldByName("Bio"), bmRead);
  EXPECT_EQ(stream->Size(), 0);
  std::uint8_t byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_TRUE(table_->FieldByName("Bio").IsNull());
}

// Seeks beyond either end are allowed and keep the position, such as -20. Reads there return 0. A
// read that starts 10 bytes before the end copies only those 10 and leaves the rest of the buffer
// untouched.
TEST_F(TableBlobs, ReadsStopAtTheEndAndSeeksFollowTheirOrigin) {
  auto stream = table_->CreateBlobStream(Photo(), bmRead);
  const TBytes expected = PhotoOf(3);
  EXPECT_EQ(stream->Seek(0, soEnd), 300);
  EXPECT_EQ(stream->Seek(-1, soEnd), 299);
  EXPECT_EQ(stream->Seek(-10, soCurrent), 289);
  EXPECT_EQ(stream->Seek(290, soBeginning), 290);
  TBytes buffer(50, 0xEE);
  EXPECT_EQ(stream->Read(buffer.data(), 50), 10); // only the rest
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, expected.begin() + 290));
  EXPECT_EQ(buffer[10], 0xEE);
  EXPECT_EQ(stream->Position(), 300);
  EXPECT_EQ(stream->Read(buffer.data(), 5), 0); // at the end
  stream->Seek(400, soBeginning);
  EXPECT_EQ(stream->Read(buffer.data(), 5), 0); // past the end
  stream->Seek(-20, soBeginning);
  EXPECT_EQ(stream->Read(buffer.data(), 5), 0); // before the start
  EXPECT_EQ(stream->Position(), -20);
  stream->SetPosition(0);
  TBytes whole(300);
  EXPECT_EQ(stream->Read(whole.data(), 300), 300);
  EXPECT_EQ(whole, expected);
}

TEST_F(TableBlobs, TwoReadStreamsShareTheValueAndTheLastOneClosesIt) {
  auto first = table_->CreateBlobStream(Photo(), bmRead);
  auto second = table_->CreateBlobStream(Photo(), bmRead);
  // Two read streams on one field count as a single open value. The second keeps reading after the
  // first is released.
  EXPECT_EQ(table_->OpenBlobCount(), 1u);
  first.reset();
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(second->Read(bytes, 4), 4);
  EXPECT_EQ(bytes[1], 1);
  second.reset();
  EXPECT_EQ(table_->OpenBlobCount(), 0u);
}

// A write-mode stream outside Edit raises with this message. A non-BLOB field such as Name raises
// even in read mode. A read-only field refuses read-write mode even in Edit.
TEST_F(TableBlobs, WritingStreamsNeedTheEditState) {
  EXPECT_THROW(
      {
        try {
          table_->CreateBlobStream(Photo(), bmWrite);
        } catch (const EDatabaseError &error) {
          EXPECT_STREQ(error.what(), "Table is not in edit or insert mode");
          throw;
        }
      },
      EDatabaseError);
  EXPECT_THROW(table_->CreateBlobStream(table_->FieldByName("Name"), bmRead), EDatabaseError);
  Photo().SetReadOnly(true);
  table_->Edit();
  try {
    table_->CreateBlobStream(Photo(), bmReadWrite);
    FAIL() << "a read-only field";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "Field 'Photo' cannot be modified");
  }
  table_->Cancel();
  EXPECT_EQ(table_->OpenBlobCount(), 0u);
}

// Read-write mode starts from the stored 300 bytes. Writing 10 bytes at 295 gives 305, then the
// size is set to 400 and shrunk to 310. After Post a read stream sees 310 bytes. Write mode starts
// empty, and Cancel restores the posted 310.
TEST_F(TableBlobs, WriteAndReadWriteStreamsInAnEdit) {
  table_->Edit();
  {
    auto keep = table_->CreateBlobStream(Photo(), bmReadWrite);
    EXPECT_EQ(keep->Size(), 300);
    keep->Seek(295, soBeginning);
    const TBytes ten(10, 9);
    EXPECT_EQ(keep->Write(ten.data(), 10), 10);
    EXPECT_EQ(keep->Size(), 305);
    keep->SetSize(400); // grows with zeros, the position stays
    EXPECT_EQ(keep->Position(), 305);
    EXPECT_EQ(keep->Size(), 400);
    keep->SetSize(310);
    EXPECT_EQ(keep->Size(), 310);
  }
  EXPECT_TRUE(Photo().Modified());
  table_->Post();
  auto read = table_->CreateBlobStream(Photo(), bmRead);
  EXPECT_EQ(read->Size(), 310);
  read.reset();
  table_->Edit();
  {
    auto empty = table_->CreateBlobStream(table_->FieldByName("Photo"), bmWrite);
    EXPECT_EQ(empty->Size(), 0); // write mode starts empty
  }
  table_->Cancel();
  EXPECT_EQ(table_->CreateBlobStream(Photo(), bmRead)->Size(), 310);
}

// Writes 50000 bytes to Bio and reopens the table, so the BLOB file's counters start with nothing
// cached.
TEST_F(TableBlobs, AReadStreamAskedOnlyForItsSizeDoesNotLoadTheValue) {
  TBytes text(50000);
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<std::uint8_t>('a' + i % 26);
  }
  table_->Edit();
  table_->CreateBlobStream(table_->FieldByName("Bio"), bmWrite)->Write(text.data(), static_cast<std::int32_t>(text.size()));
  table_->Post();
  // A fresh table object: nothing of the BLOB file is cached.
  table_->Close();
  table_->Open();
  table_->SetRecNo(3);
  TField &bio = table_->FieldByName("Bio");
  const TBlobFileFigures before = table_->BlobFileFigures();
  // The number of blocks is the value size divided by the payload per block, rounded up. The
  // assert makes sure the value spans more blocks than one read-ahead would fetch.
  const std::int64_t blocks = (50000 + before.PayloadSize - 1) / before.PayloadSize;
  ASSERT_GT(blocks, before.DefaultReadAhead);
  const auto reads = [&] { return table_->BlobFileFigures().Reads; };
  auto stream = table_->CreateBlobStream(bio, bmRead);
  EXPECT_EQ(stream->Size(), 50000);
  EXPECT_EQ(table_->OpenBlobCount(), 1u);
  // The first block's transfer only, not the chain.
  EXPECT_EQ(reads().ReadTransfers - before.Reads.ReadTransfers, 1);
  EXPECT_LT(reads().Reads - before.Reads.Reads, blocks);
  TBytes read(50000);
  EXPECT_EQ(stream->Read(read.data(), 50000), 50000);
  EXPECT_EQ(read, text);
  EXPECT_GE(reads().Reads - before.Reads.Reads, blocks);
  stream.reset();
  EXPECT_EQ(table_->OpenBlobCount(), 0u);
  EXPECT_EQ(dynamic_cast<TBlobField &>(bio).BlobSize(), 50000);
}

} // namespace
} // namespace nexora
