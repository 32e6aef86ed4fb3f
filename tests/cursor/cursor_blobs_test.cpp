/*
 * These tests cover BLOB fields reached through a cursor's blob handles. Values are written into a
 * record image with OpenBlob and WriteBlob before InsertRecord, then read back with OpenBlob,
 * ReadBlob and CloseBlob on a copy of the current record. The fixture creates a "docs" table with
 * an integer Id, a memo Body and a Packed blob, and opens one cursor that every test drives. The
 * tests check null values, counted opens and the open-handle limit, truncation and reuse of freed
 * block chains on modify and delete, reloading after another process rewrites a value, copies
 * getting chains of their own, and a text index that follows a memo.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "cursor/blob_handles.h"
#include "cursor/cursor_test_support.h"
#include "storage/index/index_keys.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using testing::RaisedCode;
using testing::TBytes;
using testing::TChildProcess;
using testing::TTempDir;
using testing::TTestEngine;

// Field numbers passed to FieldDefOf and to every Blobs() call.
enum TDocField : std::int16_t { DocId = 1, Body = 2, Packed = 3 };

TTableDefinition DocsDefinition() {
  TTableDefinition definition;
  // Packed is the only field given a sixth argument. The first test relies on its 10000 bytes
  // fitting in fewer than 12 blob blocks.
  definition.Fields = {testing::FieldDefOf("Id", ftcInteger, 0, DocId),
                       testing::FieldDefOf("Body", ftcBlob, 0, Body, fstMemo),
                       testing::FieldDefOf("Packed", ftcBlob, 0, Packed, fstNone, 6)};
  // A small block size makes values of a few hundred or thousand bytes span chains of several
  // blocks, so truncation and freeing have chains to work on.
  definition.BlobBlockSize = 256;
  return definition;
}

// Byte i is seed plus i mod 7, so Text(10, 'a') is "abcdefgabc". Equal arguments always give equal
// bytes, which lets tests compare a read-back value with a fresh call.
TBytes Text(std::size_t size, char seed) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed + i % 7);
  }
  return bytes;
}

class CursorBlobs : public ::testing::Test {
protected:
  // Members are initialised first in declaration order, so the directory exists before the table
  // is created, and the cursor opens only once the table exists.
  CursorBlobs() {
    directory_.CreateTable("docs", DocsDefinition());
    cursor_ = Open(directory_);
  }
  // Static so that the child process in the reload test can open a cursor of its own on a separate
  // directory object.
  static std::unique_ptr<TDataCursor> Open(TDataDirectory &directory) {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName("docs");
    cursor->Open();
    return cursor;
  }
  // Inserts a document with the given values (none: the field stays null).
  void InsertDoc(std::int64_t id, const TBytes &body, const TBytes &packed) {
    // Each non-empty value is opened ReadWrite on the fresh image and written from offset 0, so
    // the image carries the value when InsertRecord stores it. An empty value skips both calls and
    // the field stays null.
    std::vector<std::uint8_t> image = cursor_->InitNewRecord();
    WriteFieldValue(cursor_->FieldDef(DocId), image, id, 0);
    for (const auto &[field, value] : {std::pair{Body, &body}, std::pair{Packed, &packed}}) {
      if (!value->empty()) {
        cursor_->Blobs().OpenBlob(field, image, TBlobMode::ReadWrite);
        cursor_->Blobs().WriteBlob(field, image, static_cast<std::int32_t>(value->size()), value->data(), 0);
      }
    }
    cursor_->InsertRecord(image);
  }
  TBytes ReadWhole(TDataCursor &cursor, std::int16_t field) {
    // The image is a copy because OpenBlob writes into the field's slot (see the handle test), and
    // the cursor's own record must stay untouched. OpenBlob's result sizes the buffer, and the
    // closing CloseBlob keeps opens and closes balanced.
    std::vector<std::uint8_t> image(cursor.CurrentRecord().begin(), cursor.CurrentRecord().end());
    const std::int32_t size = cursor.Blobs().OpenBlob(field, image, TBlobMode::Read);
    TBytes value(static_cast<std::size_t>(size));
    EXPECT_EQ(cursor.Blobs().ReadBlob(field, image, size, value.data(), 0), size);
    cursor.Blobs().CloseBlob(field, image);
    return value;
  }
  std::vector<std::uint8_t> Current() { return {cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end()}; }

  TTempDir dir_;
  TTestEngine engine_;
  // Initialised from engine_ and dir_, which are declared above it; moving this member earlier
  // would use them before they are constructed.
  TDataDirectory &directory_ = OpenDirectory(engine_.NewSession(), "docs db", dir_.File(""));
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(CursorBlobs, ValuesWrittenAtPostReadBack) {
  InsertDoc(1, Text(1000, 'a'), Text(10000, 'k'));
  InsertDoc(2, {}, Text(5, 'z'));
  ASSERT_TRUE(cursor_->SetRecNo(1));
  EXPECT_EQ(ReadWhole(*cursor_, Body), Text(1000, 'a'));
  EXPECT_EQ(ReadWhole(*cursor_, Packed), Text(10000, 'k'));
  // 10000 compressible bytes take far fewer blocks than 10000 / 238.
  EXPECT_LT(cursor_->Table().BlobFile().NextBlockNumber(), 12);
  ASSERT_TRUE(cursor_->SetRecNo(2));
  std::vector<std::uint8_t> image = Current();
  // A null field keeps FieldIndicatorNull at its record offset. Opening it returns length 0 and
  // leaves the indicator null, and reading from it yields no bytes.
  EXPECT_EQ(image[cursor_->FieldDef(Body).RecordOffset()], FieldIndicatorNull);
  EXPECT_EQ(cursor_->Blobs().OpenBlob(Body, image, TBlobMode::Read), 0);
  EXPECT_EQ(image[cursor_->FieldDef(Body).RecordOffset()], FieldIndicatorNull);
  std::uint8_t byte = 0;
  EXPECT_EQ(cursor_->Blobs().ReadBlob(Body, image, 1, &byte, 0), 0);
}

TEST_F(CursorBlobs, HandlesCountOpensAndReadsStopAtTheEnd) {
  InsertDoc(1, Text(100, 'a'), {});
  ASSERT_TRUE(cursor_->SetRecNo(1));
  std::vector<std::uint8_t> image = Current();
  // The field's slot is the byte after the indicator: it holds a 32-bit little-endian value, the
  // first block number while the value is closed.
  const std::size_t slot = cursor_->FieldDef(Body).RecordOffset() + 1;
  const std::uint32_t firstBlock = LoadLittleEndian<std::uint32_t>(image.data() + slot);
  EXPECT_EQ(cursor_->Blobs().OpenBlob(Body, image, TBlobMode::Read), 100);
  // A second open on the same image returns the same length. While open, the slot holds a negative
  // number in place of the block number.
  EXPECT_EQ(cursor_->Blobs().OpenBlob(Body, image, TBlobMode::Read), 100);
  EXPECT_LT(static_cast<std::int32_t>(LoadLittleEndian<std::uint32_t>(image.data() + slot)), 0);
  TBytes out(100);
  // A read starting at the length returns 0. A read from offset 90 asking for 100 bytes returns
  // only the 10 that remain, starting with byte 90.
  EXPECT_EQ(cursor_->Blobs().ReadBlob(Body, image, 100, out.data(), 100), 0);
  EXPECT_EQ(cursor_->Blobs().ReadBlob(Body, image, 100, out.data(), 90), 10);
  EXPECT_EQ(out[0], Text(100, 'a')[90]);
  cursor_->Blobs().CloseBlob(Body, image);
  // Opens are counted: after two opens the first close leaves the slot negative, and only the
  // second restores firstBlock.
  EXPECT_LT(static_cast<std::int32_t>(LoadLittleEndian<std::uint32_t>(image.data() + slot)), 0);
  cursor_->Blobs().CloseBlob(Body, image);
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(image.data() + slot), firstBlock);
  // Once the last close has run, the image holds no handle and reads raise
  // NEXORA_INVALIDBLOBHANDLE.
  EXPECT_EQ(RaisedCode([&] { cursor_->Blobs().ReadBlob(Body, image, 1, out.data(), 0); }), NEXORA_INVALIDBLOBHANDLE);
  // A handle of another cursor (or one already closed) is refused.
  std::vector<std::uint8_t> copied = image;
  cursor_->Blobs().OpenBlob(Body, image, TBlobMode::Read);
  // copied takes the handle while it is open; after the close, opening through that stale copy
  // raises NEXORA_INVALIDBLOBOFFSET.
  copied = image;
  cursor_->Blobs().CloseBlob(Body, image);
  EXPECT_EQ(RaisedCode([&] { cursor_->Blobs().OpenBlob(Body, copied, TBlobMode::Read); }), NEXORA_INVALIDBLOBOFFSET);
}

TEST_F(CursorBlobs, The129thOpenValueIsRefused) {
  InsertDoc(1, Text(10, 'a'), {});
  ASSERT_TRUE(cursor_->SetRecNo(1));
  // Each of the 129 images is a separate copy of the record, so every open takes a handle of its
  // own.
  std::vector<std::vector<std::uint8_t>> images(129, Current());
  for (std::size_t i = 0; i < 128; ++i) {
    ASSERT_EQ(cursor_->Blobs().OpenBlob(Body, images[i], TBlobMode::Read), 10);
  }
  // The 129th open raises NEXORA_OPENBLOBLIMIT without changing the count, and the handles already
  // open still answer GetBlobLength.
  EXPECT_EQ(RaisedCode([&] { cursor_->Blobs().OpenBlob(Body, images[128], TBlobMode::Read); }), NEXORA_OPENBLOBLIMIT);
  EXPECT_EQ(cursor_->Blobs().OpenBlobCount(), 128u);
  EXPECT_EQ(cursor_->Blobs().GetBlobLength(Body, images[0]), 10);
}

TEST_F(CursorBlobs, ModifyAndDeleteRewriteAndFreeChains) {
  InsertDoc(1, Text(2000, 'a'), {});
  ASSERT_TRUE(cursor_->SetRecNo(1));
  std::vector<std::uint8_t> image = Current();
  // Every modify in this file refreshes the image through GetCurrentRecord(..., true) before the
  // ReadWrite open and ModifyRecord.
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), NEXORA_NONE);
  cursor_->Blobs().OpenBlob(Body, image, TBlobMode::ReadWrite);
  // Truncating 2000 bytes to 300 keeps the first 300, as the read-back below checks.
  cursor_->Blobs().TruncateBlob(Body, image, 300);
  cursor_->ModifyRecord(image, true);
  const TBytes original = Text(2000, 'a');
  EXPECT_EQ(ReadWhole(*cursor_, Body), TBytes(original.begin(), original.begin() + 300));
  // The block count is taken after the truncate. Deleting then puts the chain on the free list
  // (GetFreeBlock is non-zero), and a new 2000-byte value reuses those blocks, so NextBlockNumber
  // does not grow.
  const std::int32_t blocks = cursor_->Table().BlobFile().NextBlockNumber();
  cursor_->DeleteRecord(Current());
  EXPECT_NE(cursor_->Table().BlobFile().GetFreeBlock(), 0);
  InsertDoc(2, Text(2000, 'b'), {});
  EXPECT_EQ(cursor_->Table().BlobFile().NextBlockNumber(), blocks);
  // Record number 1 now names the new document, the only live record.
  ASSERT_TRUE(cursor_->SetRecNo(1));
  EXPECT_EQ(ReadWhole(*cursor_, Body), Text(2000, 'b'));
}

TEST_F(CursorBlobs, AValueRewrittenByAnotherProcessIsReloaded) {
  InsertDoc(1, Text(600, 'a'), {});
  cursor_->Close();
  cursor_->Open();
  ASSERT_TRUE(cursor_->SetRecNo(1));
  std::vector<std::uint8_t> image = Current();
  // The child opens its own engine and directory on the same path and rewrites record 1's Body to
  // 700 bytes while this cursor still holds its 600-byte image.
  TChildProcess writer([&](TChildProcess &) {
    TTestEngine engine;
    TDataDirectory &directory = OpenDirectory(engine.NewSession(), "docs db", dir_.File(""));
    auto cursor = Open(directory);
    cursor->SetRecNo(1);
    std::vector<std::uint8_t> edited(cursor->CurrentRecord().begin(), cursor->CurrentRecord().end());
    cursor->GetCurrentRecord(edited.data(), true);
    const TBytes value = Text(700, 'q');
    cursor->Blobs().OpenBlob(Body, edited, TBlobMode::ReadWrite);
    cursor->Blobs().WriteBlob(Body, edited, 700, value.data(), 0);
    cursor->ModifyRecord(edited, true);
    return 0;
  });
  ASSERT_EQ(writer.Join(), 0);
  // The image still names the old BLOB ID; the open notices and takes the record's new slot.
  const std::int32_t size = cursor_->Blobs().OpenBlob(Body, image, TBlobMode::Read);
  ASSERT_EQ(size, 700);
  TBytes value(700);
  cursor_->Blobs().ReadBlob(Body, image, 700, value.data(), 0);
  EXPECT_EQ(value, Text(700, 'q'));
}

TEST_F(CursorBlobs, ACopiedRecordGetsValuesOfItsOwn) {
  InsertDoc(1, Text(500, 'a'), Text(3000, 'p'));
  std::vector<std::uint8_t> copy(cursor_->RecordSize());
  cursor_->First();
  EXPECT_EQ(cursor_->CopyCurrentRecord(copy), NEXORA_NOCURRREC); // before the first record
  ASSERT_TRUE(cursor_->SetRecNo(1));
  ASSERT_EQ(cursor_->CopyCurrentRecord(copy), NEXORA_NONE);
  // CopyCurrentRecord has already given the copy a readable Body of its own, before the copy is
  // inserted.
  EXPECT_EQ(cursor_->Blobs().GetBlobLength(Body, copy), 500);
  // The copy gets a new Id before it is inserted as record 2.
  WriteFieldValue(cursor_->FieldDef(DocId), copy, std::int64_t{2}, 0);
  cursor_->InsertRecord(copy);
  // Changing the copy's value leaves the original's chain alone.
  ASSERT_TRUE(cursor_->SetRecNo(2));
  std::vector<std::uint8_t> image = Current();
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), NEXORA_NONE);
  cursor_->Blobs().OpenBlob(Body, image, TBlobMode::ReadWrite);
  cursor_->Blobs().TruncateBlob(Body, image, 10);
  cursor_->ModifyRecord(image, true);
  EXPECT_EQ(ReadWhole(*cursor_, Body).size(), 10u);
  // Truncating the copy's Body leaves its Packed value whole, and record 1's Body keeps all 500
  // bytes.
  EXPECT_EQ(ReadWhole(*cursor_, Packed), Text(3000, 'p'));
  ASSERT_TRUE(cursor_->SetRecNo(1));
  EXPECT_EQ(ReadWhole(*cursor_, Body), Text(500, 'a'));
  // ClearRecord zeroes every byte of the image.
  cursor_->ClearRecord(copy);
  EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(CursorBlobs, TheTextIndexFollowsAMemoThroughEveryWrite) {
  cursor_->Close();
  // The table is recreated with Body as a text-index field, on the same cursor that was closed
  // above.
  directory_.DeleteTable("docs");
  TTableDefinition definition = DocsDefinition();
  definition.TextIndexFields = {Body};
  directory_.CreateTable("docs", definition);
  cursor_->Open();
  // Builds the text key for one word of Body. When the text index root is 0 (nothing indexed) it
  // answers false without searching the tree.
  const auto indexed = [&](std::string_view word) {
    std::vector<std::uint8_t> key(TextKeyLength);
    BuildTextKey(0, Body, word, 1, key.data());
    TKeyPath path;
    TIndexFile &index = cursor_->Table().IndexFile();
    return index.Root(TextIndexSlot) != 0 && TCountedTree(index, TextIndexSlot).KeyExists(key.data(), path);
  };
  const std::string first = "hello wide world";
  InsertDoc(1, TBytes(first.begin(), first.end()), {});
  EXPECT_TRUE(indexed("hello"));
  // "WORLD" is found after inserting "world", so words match regardless of case.
  EXPECT_TRUE(indexed("WORLD"));
  EXPECT_FALSE(indexed("there"));

  ASSERT_TRUE(cursor_->SetRecNo(1));
  std::vector<std::uint8_t> image = Current();
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), NEXORA_NONE);
  const std::string second = "hello there";
  cursor_->Blobs().OpenBlob(Body, image, TBlobMode::ReadWrite);
  // Truncating to 0 before writing means none of the old text ("wide world") survives past the new
  // 11 bytes.
  cursor_->Blobs().TruncateBlob(Body, image, 0);
  cursor_->Blobs().WriteBlob(Body, image, static_cast<std::int32_t>(second.size()),
                     reinterpret_cast<const std::uint8_t *>(second.data()), 0);
  cursor_->ModifyRecord(image, true);
  EXPECT_TRUE(indexed("hello"));
  EXPECT_TRUE(indexed("there"));
  EXPECT_FALSE(indexed("world"));

  cursor_->DeleteRecord(Current());
  EXPECT_FALSE(indexed("hello"));
  EXPECT_FALSE(indexed("there"));
  // Deleting the only record removes its words and leaves the text index with no root.
  EXPECT_EQ(cursor_->Table().IndexFile().Root(TextIndexSlot), 0);
}

} // namespace
} // namespace nexora
