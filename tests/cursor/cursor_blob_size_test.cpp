#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "cursor/blob_handles.h"
#include "cursor/cursor_test_support.h"
#include "storage/blob/blob_file_format.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using testing::RaisedCode;
using testing::TBytes;
using testing::TChildProcess;
using testing::TTempDir;
using testing::TTestEngine;

enum TSizeField : std::int16_t { ItemId = 1, Data = 2 };
// A size that stands for a null value.
constexpr std::int32_t NullValue = -1;

struct TLayout {
  std::int32_t blockSize;
  std::uint8_t level;
  bool encrypted;
};

std::ostream &operator<<(std::ostream &out, const TLayout &layout) {
  return out << "block size " << layout.blockSize << ", level " << int{layout.level}
             << (layout.encrypted ? ", encrypted" : "");
}

// Noise does not compress; the other values compress well.
TBytes Value(std::int32_t size, std::mt19937 &random, bool noise) {
  TBytes bytes(static_cast<std::size_t>(std::max(size, 0)));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = noise ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 100);
  }
  return bytes;
}

// The table "items" (Id, Data: a BLOB of the layout's compression level) in a directory of
// its own, with a cursor of its own session.
class TItemsTable {
public:
  TItemsTable(const std::string &path, const TLayout &layout, bool create, bool strict = false)
      : session_(engine_.NewSession()) {
    session_.AddPassword("secret");
    session_.SetStrictChangeDetection(strict);
    directory_ = &OpenDirectory(session_, "items db", path);
    if (create) {
      TTableDefinition definition;
      definition.Fields = {testing::FieldDefOf("Id", ftcInteger, 0, ItemId),
                           testing::FieldDefOf("Data", ftcBlob, 0, Data, fstNone, layout.level)};
      definition.BlobBlockSize = static_cast<std::uint32_t>(layout.blockSize);
      definition.Encrypted = layout.encrypted;
      definition.Password = layout.encrypted ? "secret" : "";
      directory_->CreateTable("items", definition);
    }
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("items");
    cursor_->Open();
  }
  TDataCursor &Cursor() { return *cursor_; }

  // Half the values noise, unless told, so that compressed chains of every length occur.
  void Insert(std::int64_t id, std::int32_t size, std::mt19937 &random, std::optional<bool> noise = {}) {
    std::vector<std::uint8_t> image = cursor_->InitNewRecord();
    WriteFieldValue(cursor_->FieldDef(ItemId), image, id, 0);
    if (size != NullValue) {
      const TBytes value = Value(size, random, noise.value_or(random() % 2 == 0));
      cursor_->Blobs().OpenBlob(Data, image, TBlobMode::ReadWrite, true);
      cursor_->Blobs().WriteBlob(Data, image, static_cast<std::int32_t>(value.size()), value.data(), 0);
    }
    cursor_->InsertRecord(image);
  }
  // Replaces record n's value with size bytes of `fill`.
  void Rewrite(std::int32_t recNo, std::int32_t size, std::uint8_t fill) {
    cursor_->SetRecNo(recNo);
    std::vector<std::uint8_t> image(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end());
    cursor_->GetCurrentRecord(image.data(), true);
    const TBytes value(static_cast<std::size_t>(size), fill);
    cursor_->Blobs().OpenBlob(Data, image, TBlobMode::ReadWrite);
    cursor_->Blobs().TruncateBlob(Data, image, 0);
    cursor_->Blobs().WriteBlob(Data, image, size, value.data(), 0);
    cursor_->ModifyRecord(image, true);
  }
  std::vector<std::uint8_t> Current() const { return {cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end()}; }
  // The size the loading path reports: open for reading, then close.
  std::int32_t LoadedSize(std::vector<std::uint8_t> image) {
    const std::int32_t size = cursor_->Blobs().OpenBlob(Data, image, TBlobMode::Read);
    cursor_->Blobs().CloseBlob(Data, image);
    return size;
  }

private:
  TTestEngine engine_;
  TDataSession &session_;
  TDataDirectory *directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

std::int32_t RandomSize(std::mt19937 &random) {
  const std::uint32_t kind = random() % 10;
  if (kind == 0) {
    return NullValue;
  }
  if (kind == 1) {
    return 0;
  }
  if (kind < 8) {
    return static_cast<std::int32_t>(random() % 2048 + 1);
  }
  return static_cast<std::int32_t>(random() % 70000 + 1);
}

class CursorBlobSize : public ::testing::Test {
protected:
  TTempDir dir_;
};

TEST_F(CursorBlobSize, SizesAgreeWithTheLoadedValuesOnRandomTables) {
  const TLayout layouts[] = {{64, 0, false}, {512, 0, false}, {4096, 0, false}, {512, 6, false},
                             {64, 9, false}, {512, 0, true},  {256, 1, true},   {2048, 6, true}};
  unsigned seed = 1;
  for (const TLayout &layout : layouts) {
    SCOPED_TRACE(::testing::Message() << layout);
    const std::string path = dir_.File("t" + std::to_string(seed));
    std::filesystem::create_directories(path);
    std::mt19937 random(seed++);
    {
      TItemsTable writer(path, layout, true);
      for (std::int64_t id = 1; id <= 60; ++id) {
        writer.Insert(id, RandomSize(random), random);
      }
    }
    TItemsTable reader(path, layout, false);
    TDataCursor &cursor = reader.Cursor();
    std::vector<std::uint8_t> image(cursor.RecordSize());
    std::int32_t records = 0;
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      SCOPED_TRACE(++records);
      const std::vector<std::uint8_t> before = image;
      const std::int32_t size = cursor.Blobs().GetBlobSize(Data, image);
      EXPECT_EQ(image, before) << "an unchanged record keeps its slot";
      EXPECT_EQ(cursor.Blobs().OpenBlobCount(), 0u) << "nothing is left open";
      EXPECT_EQ(size, reader.LoadedSize(image));
      // Asked of an open value, the size is the open value's.
      cursor.Blobs().OpenBlob(Data, image, TBlobMode::Read);
      EXPECT_EQ(cursor.Blobs().GetBlobSize(Data, image), size);
      cursor.Blobs().CloseBlob(Data, image);
    }
    EXPECT_EQ(records, 60);
  }
}

// The stored size is what the chain's first block records at offset 14, read here from the
// BLOB file itself: the compressed size of a compressed value, 0 for an empty or null one;
// the same for a value that is open.
TEST_F(CursorBlobSize, StoredSizesAreTheFirstBlocksValueSizes) {
  const TLayout layouts[] = {{64, 0, false}, {512, 6, false}, {256, 1, false}, {2048, 9, false}};
  unsigned seed = 100;
  for (const TLayout &layout : layouts) {
    SCOPED_TRACE(::testing::Message() << layout);
    const std::string path = dir_.File("s" + std::to_string(seed));
    std::filesystem::create_directories(path);
    std::mt19937 random(seed++);
    {
      TItemsTable writer(path, layout, true);
      for (std::int64_t id = 1; id <= 40; ++id) {
        writer.Insert(id, RandomSize(random), random);
      }
    }
    TItemsTable reader(path, layout, false);
    TDataCursor &cursor = reader.Cursor();
    std::ifstream blob(path + "/items.blb", std::ios::binary);
    std::vector<std::uint8_t> image(cursor.RecordSize());
    std::int32_t records = 0, compressedSmaller = 0;
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      SCOPED_TRACE(++records);
      std::vector<std::uint8_t> slot;
      cursor.GetField(Data, image, slot);
      const auto first = LoadLittleEndian<std::int32_t>(slot.data());
      std::int32_t expected = 0;
      if (first > 0) {
        std::uint8_t bytes[4];
        blob.seekg(512 + static_cast<std::int64_t>(first - 1) * layout.blockSize + 14);
        blob.read(reinterpret_cast<char *>(bytes), 4);
        expected = LoadLittleEndian<std::int32_t>(bytes);
      }
      const std::vector<std::uint8_t> before = image;
      EXPECT_EQ(cursor.Blobs().GetBlobStoredSize(Data, image), expected);
      EXPECT_EQ(image, before);
      EXPECT_EQ(cursor.Blobs().OpenBlobCount(), 0u);
      const std::int32_t expanded = cursor.Blobs().GetBlobSize(Data, image);
      if (layout.level == 0) {
        EXPECT_EQ(expected, expanded);
      } else if (expected < expanded) {
        ++compressedSmaller;
      }
      cursor.Blobs().OpenBlob(Data, image, TBlobMode::Read);
      const std::vector<std::uint8_t> open = image;
      EXPECT_EQ(cursor.Blobs().GetBlobStoredSize(Data, image), expected) << "an open value answers for its chain";
      EXPECT_EQ(image, open) << "the handle stays in the slot";
      cursor.Blobs().CloseBlob(Data, image);
    }
    EXPECT_EQ(records, 40);
    if (layout.level != 0) {
      EXPECT_GT(compressedSmaller, 0);
    }
  }
}

// A table of three values of 1000 bytes in blocks of 256 bytes (four blocks each), damaged
// on disk: the size and the loaded value fail alike wherever the size query reads.
TEST_F(CursorBlobSize, DamagedBlobFilesFailTheSizeAsTheyFailTheLoad) {
  struct TCase {
    const char *name;
    std::int32_t block; // of the second record's chain: 0 its first block, 1 the next
    std::size_t offset;
    std::int32_t value;
    bool cut; // the file ends inside the block instead
  };
  const TCase cases[] = {
      {"foreign BLOB ID", 0, BlockBlobIDOffset, 77, false},
      {"negative value size", 0, BlockValueSizeOffset, -3, false},
      {"value size beyond the file", 0, BlockValueSizeOffset, 1 << 30, false},
      {"next block beyond the file", 0, BlockNextOffset, 5000, false},
      {"chain ends at the first block", 0, BlockNextOffset, 0, false},
      {"first block points to itself", 0, BlockNextOffset, -1, false},
      {"first block cut short", 0, 0, 0, true},
      {"later block points back", 1, BlockNextOffset, -1, false},
      {"later block's foreign ID", 1, BlockBlobIDOffset, 77, false},
  };
  for (const std::uint8_t level : {0, 6}) {
    const std::string path = dir_.File("damaged" + std::to_string(level));
    for (const TCase &test : cases) {
      SCOPED_TRACE(::testing::Message() << test.name << ", level " << int{level});
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
      const TLayout layout{256, level, false};
      std::int32_t first = 0;
      {
        std::mt19937 random(9);
        TItemsTable writer(path, layout, true);
        for (std::int64_t id = 1; id <= 3; ++id) {
          writer.Insert(id, 1000, random, true);
        }
        writer.Cursor().SetRecNo(2);
        first = writer.Cursor().View(writer.Current()).BlobReference(writer.Cursor().FieldDef(Data)).FirstBlock;
      }
      const std::int32_t block = first + test.block;
      const std::int64_t at = BlobHeaderSize + static_cast<std::int64_t>(block - 1) * 256;
      const std::string blobFile = path + "/items.blb";
      if (test.cut) {
        std::filesystem::resize_file(blobFile, static_cast<std::uintmax_t>(at + 100));
      } else {
        std::uint8_t bytes[4];
        StoreLittleEndian(bytes, test.value == -1 ? first : test.value);
        std::fstream out(blobFile, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(at + static_cast<std::int64_t>(test.offset));
        out.write(reinterpret_cast<const char *>(bytes), 4);
      }
      TItemsTable reader(path, layout, false);
      ASSERT_TRUE(reader.Cursor().SetRecNo(2));
      std::vector<std::uint8_t> image = reader.Current();
      const TErrorCode loaded = RaisedCode([&] { reader.LoadedSize(image); });
      const TErrorCode sized = RaisedCode([&] { reader.Cursor().Blobs().GetBlobSize(Data, image); });
      EXPECT_NE(loaded, NEXORA_NONE);
      if (level != 0 || test.block == 0) {
        EXPECT_EQ(sized, loaded);
      } else {
        // An uncompressed chain is not read past its first block.
        EXPECT_EQ(sized, NEXORA_NONE);
      }
    }
  }
}

// Another process rewrites the value (a new BLOB ID) between two size queries of this
// cursor: the second query notices and takes the record's new slot into the image. With
// strict detection the first block this cursor read is cached and the check at the start
// of the query drops it; with lazy detection the rewritten value's block is not cached,
// and the miss finds the change.
TEST_F(CursorBlobSize, AValueRewrittenByAnotherProcessBetweenTwoSizeQueriesIsNoticed) {
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "lazy");
    const std::string path = dir_.File(strict ? "strict" : "lazy");
    std::filesystem::create_directories(path);
    const TLayout layout{512, 0, false};
    std::mt19937 random(3);
    {
      TItemsTable writer(path, layout, true);
      writer.Insert(1, 600, random);
      writer.Insert(2, 600, random);
    }
    TItemsTable reader(path, layout, false, strict);
    TDataCursor &cursor = reader.Cursor();
    // Lazy: the query before the rewrite is of the other record, so that the rewritten
    // value's block is not in this cursor's cache.
    const std::int32_t asked = strict ? 1 : 2;
    ASSERT_TRUE(cursor.SetRecNo(1));
    std::vector<std::uint8_t> image = reader.Current();
    ASSERT_TRUE(cursor.SetRecNo(asked));
    std::vector<std::uint8_t> other = reader.Current();
    EXPECT_EQ(cursor.Blobs().GetBlobSize(Data, other), 600);
    const std::vector<std::uint8_t> before = image;

    TChildProcess writer([&](TChildProcess &) {
      TItemsTable table(path, layout, false);
      table.Rewrite(1, 700, 'q');
      return 0;
    });
    ASSERT_EQ(writer.Join(), 0);

    EXPECT_EQ(cursor.Blobs().GetBlobSize(Data, image), 700);
    EXPECT_NE(image, before) << "the image takes the record's new slot";
    EXPECT_EQ(cursor.Blobs().OpenBlobCount(), 0u);
    // The loading path, asked with the new slot, agrees; with the old one it reloads too.
    EXPECT_EQ(reader.LoadedSize(image), 700);
    EXPECT_EQ(reader.LoadedSize(before), 700);
  }
}

// A value opened for its size is loaded by its first read, and reads what loading gives.
TEST_F(CursorBlobSize, AValueOpenedForItsSizeIsLoadedByItsFirstRead) {
  const std::string path = dir_.File("deferred");
  std::filesystem::create_directories(path);
  for (const std::uint8_t level : {0, 6}) {
    SCOPED_TRACE(int{level});
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    const TLayout layout{512, level, false};
    std::mt19937 random(21);
    {
      TItemsTable writer(path, layout, true);
      writer.Insert(1, 20000, random);
    }
    TItemsTable reader(path, layout, false);
    TDataCursor &cursor = reader.Cursor();
    ASSERT_TRUE(cursor.SetRecNo(1));
    std::vector<std::uint8_t> loadedImage = reader.Current();
    std::vector<std::uint8_t> image = reader.Current();
    const std::int32_t loadedSize = cursor.Blobs().OpenBlob(Data, loadedImage, TBlobMode::Read);
    TBytes expected(static_cast<std::size_t>(loadedSize));
    cursor.Blobs().ReadBlob(Data, loadedImage, loadedSize, expected.data(), 0);
    cursor.Blobs().CloseBlob(Data, loadedImage);
    ASSERT_EQ(loadedSize, 20000);

    EXPECT_EQ(cursor.Blobs().OpenBlob(Data, image, TBlobMode::Read, false, TBlobLoad::OnFirstRead), 20000);
    EXPECT_EQ(cursor.Blobs().OpenBlobCount(), 1u);
    EXPECT_EQ(cursor.Blobs().GetBlobLength(Data, image), 20000);
    TBytes tail(100);
    EXPECT_EQ(cursor.Blobs().ReadBlob(Data, image, 100, tail.data(), 19950), 50);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 50, expected.end() - 50));
    TBytes whole(20000);
    EXPECT_EQ(cursor.Blobs().ReadBlob(Data, image, 20000, whole.data(), 0), 20000);
    EXPECT_EQ(whole, expected);
    cursor.Blobs().CloseBlob(Data, image);
    EXPECT_EQ(image, reader.Current()) << "the slot holds the first block again";
  }
}

} // namespace
} // namespace nexora
