/*
 * Tests SaveToStream and LoadFromStream of the table dataset through an in-memory stream.
 * TMemoryStream keeps a byte vector and one position that Read, Write and Seek all share; writing
 * past the end grows the vector. SetUp makes a 40-person table and an empty "copy" table; the
 * tests save from one and load into the other, closed and open, and check the key-violation,
 * damaged-stream and empty-stream cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cursor/record_stream_format.h"
#include "engine/engine_error.h"
#include "table_test_support.h"

// SaveToStream and LoadFromStream of the table dataset: open and closed, the
// stream replaced, progress through the dataset's events.
namespace nexora {
namespace {

using testing::TBytes;
using testing::TTableFixture;

// A byte stream in memory.
class TMemoryStream : public TStream {
public:
  explicit TMemoryStream(TBytes bytes = {}) : bytes_(std::move(bytes)) {}
  std::int32_t Read(void *dest, std::int32_t count) override {
    // Clamped at zero so a position past the end reads nothing: size 10, position 12 gives 0.
    const std::int64_t available = std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes_.size()) - position_);
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, available));
    if (n > 0) {
      std::memcpy(dest, bytes_.data() + position_, static_cast<std::size_t>(n));
      position_ += n;
    }
    return n;
  }
  std::int32_t Write(const void *source, std::int32_t count) override {
    // Grows only as far as the write reaches: size 10, position 8, count 5 gives size 13; a write
    // inside the data overwrites and keeps the rest.
    if (position_ + count > static_cast<std::int64_t>(bytes_.size())) {
      bytes_.resize(static_cast<std::size_t>(position_ + count));
    }
    std::memcpy(bytes_.data() + position_, source, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    // The new position is not clamped; Read copes with one past the end by returning 0.
    position_ = (origin == soBeginning ? 0
                 : origin == soCurrent ? position_
                                       : static_cast<std::int64_t>(bytes_.size())) +
                offset;
    return position_;
  }
  void SetSize(std::int64_t size) override { bytes_.resize(static_cast<std::size_t>(size)); }
  const TBytes &Bytes() const { return bytes_; }

private:
  TBytes bytes_;
  std::int64_t position_ = 0;
};

class TableStreams : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreatePeople(40);
    CreatePeople(0, "copy");
  }
  std::vector<std::int64_t> Ids(TNEXORATable &table) {
    std::vector<std::int64_t> ids;
    for (table.First(); !table.Eof(); table.Next()) {
      ids.push_back(table.FieldByName("Id").AsInteger());
    }
    return ids;
  }
};

TEST_F(TableStreams, AClosedTableSavesAndLoadsThroughATemporaryCursor) {
  auto people = NewTable();
  // Prefilled with 100000 bytes so the test can show that saving replaces the old content rather
  // than writing over its start.
  TMemoryStream stream(TBytes(100000, 0xEE));
  std::vector<int> reports;
  people->OnSaveToStreamProgress = [&](TDataSet &dataSet, int percent) {
    EXPECT_EQ(&dataSet, people.get());
    reports.push_back(percent);
  };
  people->SaveToStream(stream);
  EXPECT_FALSE(people->Active());
  // No database use remains, so the temporary cursor was released.
  EXPECT_EQ(DatabaseUses(), 0);
  // The old content is replaced; the stream starts with the default signature digest.
  const TDigest signature = DigestText("NEXORA_SIG");
  ASSERT_GT(stream.Bytes().size(), 26U);
  EXPECT_LT(stream.Bytes().size(), 100000U);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), stream.Bytes().begin()));
  // Twenty reports from 5 to 100 mean one every 5 percent.
  EXPECT_EQ(reports.front(), 5);
  EXPECT_EQ(reports.back(), 100);
  EXPECT_EQ(reports.size(), 20U);

  auto copy = NewTable("copy.dat");
  std::vector<int> loadReports;
  copy->OnLoadFromStreamProgress = [&](TDataSet &, int percent) { loadReports.push_back(percent); };
  // The position sits at the end, yet the load reads the whole stream.
  stream.SetPosition(stream.Bytes().size());
  copy->LoadFromStream(stream);
  EXPECT_EQ(loadReports.back(), 100);
  EXPECT_FALSE(copy->Active());
  copy->Open();
  people->Open();
  EXPECT_EQ(copy->RecordCount(), 40);
  EXPECT_EQ(Ids(*copy), Ids(*people));
  copy->First();
  copy->MoveBy(6);
  auto photo = copy->CreateBlobStream(copy->FieldByName("Photo"), bmRead);
  EXPECT_EQ(photo->Size(), 700);
}

TEST_F(TableStreams, AnOpenTableKeepsItsRecordAndPostsAPendingEditFirst) {
  auto people = NewTable();
  people->Open();
  people->SetRecNo(7);
  people->Edit();
  people->FieldByName("Name").SetAsString("changed");
  TMemoryStream stream;
  people->SaveToStream(stream);
  EXPECT_EQ(people->State(), dsBrowse);
  EXPECT_EQ(people->FieldByName("Id").AsInteger(), 7);
  EXPECT_EQ(people->FieldByName("Name").AsString(), "changed");

  auto copy = NewTable("copy.dat");
  copy->Open();
  // Loading into an open table adds the records to it.
  copy->LoadFromStream(stream);
  EXPECT_EQ(copy->RecordCount(), 40);
  copy->SetRecNo(7);
  EXPECT_EQ(copy->FieldByName("Name").AsString(), "changed");

  // Loading into the open table itself: Id is the unique primary key, the first record
  // fails with 9729 and the dataset stays on its record.
  try {
    people->LoadFromStream(stream);
    FAIL() << "loaded duplicate keys";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_KEYVIOL);
  }
  // The failed load leaves the dataset on record 7 with its 40 records.
  EXPECT_EQ(people->FieldByName("Id").AsInteger(), 7);
  EXPECT_EQ(people->RecordCount(), 40);
}

TEST_F(TableStreams, ADamagedStreamRaisesTheEngineErrorAndAnEmptyStreamLoadsNothing) {
  auto copy = NewTable("copy.dat");
  // Twenty bytes of 1 do not start with the signature, so the load is rejected.
  TMemoryStream damaged(TBytes(20, 1));
  try {
    copy->LoadFromStream(damaged);
    FAIL() << "loaded a damaged stream";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_LOADSTREAMERROR);
    EXPECT_EQ(error.Detail(), "Invalid signature in stream data");
  }
  // The error still releases the database use.
  EXPECT_EQ(DatabaseUses(), 0);
  // An empty stream loads nothing.
  TMemoryStream empty;
  copy->LoadFromStream(empty);
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 0);
}

} // namespace
} // namespace nexora
