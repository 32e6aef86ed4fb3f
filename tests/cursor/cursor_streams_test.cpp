/*
 * Drives TRecordStream through cursors on tables that each test creates in one directory of a test
 * engine session. The helpers insert records from field values and BLOB bytes, read every record
 * back as field values for comparison, and build stream bytes by hand. A stream starts with a
 * 16-byte digest of the engine signature, an 8-byte little-endian version and a 2-byte field
 * count. Field descriptions follow, then one value per field for each record, each behind an
 * indicator byte. Tests either compare a saved stream byte for byte or save from one table and
 * load into another, then check the records, the raised ENEXORAEngineError or the progress
 * reports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "cursor/blob_handles.h"
#include "cursor/cursor_test_support.h"
#include "cursor/record_stream.h"
#include "cursor/record_stream_format.h"
#include "engine/engine_error.h"
#include "storage/record/field_values.h"
#include "support/byte_order.h"
#include "support/date_time.h"
#include "test_support/raised_code.h"

// Record streams through the cursor: the exact layout, the edge cases of
// loading, conversion between differing field descriptions and progress.
namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::RaisedCode;
using testing::TBytes;
using testing::TTempDir;
using testing::TTestEngine;

// Every table in these tests shares a BLOB block size of 64.
TTableDefinition Fields(std::vector<TFieldDef> fields) {
  TTableDefinition definition;
  definition.Fields = std::move(fields);
  definition.BlobBlockSize = 64;
  return definition;
}

// One engine and session with a directory in which tests create the tables they need.
class CursorStreams : public ::testing::Test {
protected:
  // Each call opens a new cursor, so several tables in one test each get their own.
  std::unique_ptr<TDataCursor> Create(const std::string &name, TTableDefinition definition) {
    directory_.CreateTable(name, definition);
    return Open(name);
  }
  std::unique_ptr<TDataCursor> Open(const std::string &name) {
    auto cursor = std::make_unique<TDataCursor>(directory_);
    // The table name must be set before Open, which finds the table by it.
    cursor->SetTableName(name);
    cursor->Open();
    return cursor;
  }
  // Inserts one record from (field number, value) pairs; BLOB fields from bytes.
  static void InsertValues(TDataCursor &cursor, const std::vector<std::pair<std::int16_t, TFieldValue>> &values,
                           const std::vector<std::pair<std::int16_t, TBytes>> &blobs = {}) {
    std::vector<std::uint8_t> image = cursor.InitNewRecord();
    for (const auto &[number, value] : values) {
      WriteFieldValue(cursor.FieldDef(number), image, value, 0);
    }
    for (const auto &[number, bytes] : blobs) {
      // BLOB bytes go in through the blob handles on the same image, written from offset 0, before
      // InsertRecord stores the record.
      cursor.Blobs().OpenBlob(number, image, TBlobMode::ReadWrite, true);
      cursor.Blobs().WriteBlob(number, image, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
    }
    cursor.InsertRecord(image);
  }
  // Every record of the active order, each as its field values (BLOB values as bytes).
  static std::vector<std::vector<TFieldValue>> Records(TDataCursor &cursor) {
    std::vector<std::vector<TFieldValue>> records;
    std::vector<std::uint8_t> image(cursor.RecordSize());
    cursor.First();
    // Next fills the image and returns NEXORA_NONE while records remain, so the loop collects the
    // active order from the first record to the last.
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      std::vector<TFieldValue> record;
      for (std::int16_t number = 1; number <= cursor.FieldCount(); ++number) {
        const TFieldDef &def = cursor.FieldDef(number);
        if (def.Type() == ftcBlob) {
          // A null BLOB becomes a default TFieldValue, the value these tests use for null, which
          // keeps it distinct from an empty byte vector.
          if (cursor.View(image).IsNull(def)) {
            record.emplace_back();
            continue;
          }
          // Opening in read mode returns the BLOB's length, which sizes the buffer for the read
          // that follows; the handle is closed before moving on.
          TBytes value(static_cast<std::size_t>(cursor.Blobs().OpenBlob(number, image, TBlobMode::Read)));
          cursor.Blobs().ReadBlob(number, image, static_cast<std::int32_t>(value.size()), value.data(), 0);
          cursor.Blobs().CloseBlob(number, image);
          record.emplace_back(value);
        } else {
          record.push_back(ReadFieldValue(def, image));
        }
      }
      records.push_back(std::move(record));
    }
    return records;
  }
  std::vector<std::int32_t> RecordIDs(TDataCursor &cursor) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> image(cursor.RecordSize());
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      ids.push_back(cursor.View(image).RecordID());
    }
    return ids;
  }
  // The detail text of the 11312 the load raises (empty when it raises something else).
  static ENEXORAEngineError LoadError(TDataCursor &cursor, const TBytes &stream) {
    try {
      // Only ENEXORAEngineError is caught; any other exception passes straight through to the
      // test.
      TRecordStream(cursor).LoadFromStream(stream);
    } catch (const ENEXORAEngineError &error) {
      return error;
    }
    // When the load succeeds the test is failed and an exception is thrown, so the caller never
    // inspects an error that was not raised.
    ADD_FAILURE() << "the load raised nothing";
    throw std::runtime_error("no error");
  }
  // Builds the 26-byte header: the signature's 16-byte digest, the version as 8 little-endian
  // bytes, then the field count as 2.
  static TBytes Header(const std::string &signature, std::int64_t version, std::uint16_t count) {
    TBytes bytes;
    const TDigest digest = DigestText(signature);
    bytes.insert(bytes.end(), digest.begin(), digest.end());
    std::uint8_t number[8];
    StoreLittleEndian<std::int64_t>(number, version);
    bytes.insert(bytes.end(), number, number + 8);
    StoreLittleEndian<std::uint16_t>(number, count);
    bytes.insert(bytes.end(), number, number + 2);
    return bytes;
  }
  // Appends one field description: type byte, size low byte, size high byte only when wideSize,
  // decimals, name length, then the name. Description(b, ftcInteger, 4, "Id") adds 7 bytes: type,
  // 4, 0, 0, 2, 'I', 'd'.
  static void Description(TBytes &bytes, std::uint8_t type, std::uint16_t size, const std::string &name,
                          bool wideSize = true, std::uint8_t decimals = 0) {
    bytes.push_back(type);
    bytes.push_back(static_cast<std::uint8_t>(size & 0xFF));
    if (wideSize) {
      bytes.push_back(static_cast<std::uint8_t>(size >> 8));
    }
    bytes.push_back(decimals);
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }

  // Declaration order is initialisation order: the directory needs the session, which needs the
  // engine, and is opened on dir_'s path.
  TTempDir dir_;
  TTestEngine engine_;
  TDataSession &session_ = engine_.NewSession();
  TDataDirectory &directory_ = OpenDirectory(session_, "streams db", dir_.File(""));
};

TTableDefinition SmallBlobTable() {
  return Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Data", ftcBlob, 0, 2)});
}

TEST_F(CursorStreams, SavingAnEmptyTableWritesExactlyTheHeaderAndDescriptions) {
  auto cursor = Create("t", Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Name", ftcString, 20, 2),
                                    FieldDefOf("Data", ftcBlob, 0, 3)}));
  // A string of 20 is described with size 21 and a BLOB with size 8, however long its data.
  TBytes expected = Header("NEXORA_SIG", 42700, 3);
  Description(expected, ftcInteger, 4, "Id");
  Description(expected, ftcString, 21, "Name");
  Description(expected, ftcBlob, 8, "Data");
  EXPECT_EQ(TRecordStream(*cursor).SaveToStream(), expected);
}

// Each value is an indicator byte (1 present, 0 null) followed, when present, by the value: an
// integer as 4 little-endian bytes, a BLOB as a 4-byte length and its bytes. A null BLOB takes
// only its zero indicator.
TEST_F(CursorStreams, ANullBlobIsOneZeroByteAndABlobOfTenBytesIsItsLengthAndBytes) {
  auto cursor = Create("t", SmallBlobTable());
  const TBytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  InsertValues(*cursor, {{1, std::int64_t{1}}});
  InsertValues(*cursor, {{1, std::int64_t{2}}}, {{2, ten}});
  TBytes expected = Header("NEXORA_SIG", 42700, 2);
  Description(expected, ftcInteger, 4, "Id");
  Description(expected, ftcBlob, 8, "Data");
  // Record 1: Id 1, Data null.
  expected.insert(expected.end(), {1, 1, 0, 0, 0, 0});
  // Record 2: Id 2, Data 1, length 10, the bytes.
  expected.insert(expected.end(), {1, 2, 0, 0, 0, 1, 10, 0, 0, 0});
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(TRecordStream(*cursor).SaveToStream(), expected);
}

TEST_F(CursorStreams, ARoundTripBetweenTablesOfTheSameFieldsKeepsEveryValue) {
  TTableDefinition definition = Fields(
      {FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Name", ftcString, 20, 2), FieldDefOf("Day", ftcDate, 0, 3),
       FieldDefOf("Amount", ftcFloat, 0, 4), FieldDefOf("Big", ftcLargeInt, 0, 5), FieldDefOf("Flag", ftcBoolean, 0, 6),
       FieldDefOf("Memo", ftcBlob, 0, 7, fstMemo), FieldDefOf("Packed", ftcBlob, 0, 8, fstNone, 6)});
  auto source = Create("source", definition);
  // 5000 bytes spans many 64-byte BLOB blocks.
  const TBytes large(5000, 0x5A);
  // The first record fills every field; the second leaves all but Id null; the third stores an
  // empty BLOB, which must come back as empty bytes, not null.
  InsertValues(*source,
               {{1, std::int64_t{1}},
                {2, std::string("first")},
                {3, TDateValue{DayNumberOf(2024, 5, 1)}},
                {4, 2.5},
                {5, std::int64_t{1} << 40},
                {6, true}},
               {{7, TBytes{'h', 'i'}}, {8, large}});
  InsertValues(*source, {{1, std::int64_t{2}}});
  InsertValues(*source, {{1, std::int64_t{3}}, {2, std::string("third")}}, {{8, TBytes{}}});
  auto target = Create("target", definition);
  TRecordStream(*target).LoadFromStream(TRecordStream(*source).SaveToStream());
  EXPECT_EQ(Records(*target), Records(*source));
  EXPECT_EQ(target->GetRecordCount(), 3);
}

TEST_F(CursorStreams, LoadingIntoTheSourceTableAddsCopiesWithNewRecordIDs) {
  auto cursor = Create("t", SmallBlobTable());
  for (std::int64_t id = 1; id <= 3; ++id) {
    InsertValues(*cursor, {{1, id}}, {{2, TBytes(static_cast<std::size_t>(id) * 100, static_cast<std::uint8_t>(id))}});
  }
  const auto before = Records(*cursor);
  // The stream is fully built before the load starts, so the load copies only the three original
  // records and never reads back its own inserts.
  TRecordStream(*cursor).LoadFromStream(TRecordStream(*cursor).SaveToStream());
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  // The copies get record IDs 4 to 6 rather than keeping 1 to 3.
  EXPECT_EQ(RecordIDs(*cursor), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  auto after = Records(*cursor);
  EXPECT_EQ(std::vector(after.begin(), after.begin() + 3), before);
  EXPECT_EQ(std::vector(after.begin() + 3, after.end()), before);
}

TEST_F(CursorStreams, AUniqueIndexStopsTheLoadAtTheFirstDuplicateKeepingTheRecordsBefore) {
  TTableDefinition definition = Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Code", ftcInteger, 0, 2)});
  TIndexDef byCode;
  byCode.SetName("ByCode");
  byCode.SetFields({2});
  byCode.SetUnique(true);
  definition.SecondaryIndexes = {byCode};
  auto source = Create("source", definition);
  for (std::int64_t code = 1; code <= 3; ++code) {
    InsertValues(*source, {{1, code}, {2, code}});
  }
  auto target = Create("target", definition);
  // The target already holds Code 2, so the stream's second record collides with it.
  InsertValues(*target, {{1, std::int64_t{20}}, {2, std::int64_t{2}}});
  EXPECT_EQ(RaisedCode([&] { TRecordStream(*target).LoadFromStream(TRecordStream(*source).SaveToStream()); }), NEXORA_KEYVIOL);
  // Code 1 went in before the duplicate 2; code 3 after it did not.
  std::vector<std::int64_t> codes;
  for (const auto &record : Records(*target)) {
    codes.push_back(std::get<std::int64_t>(record[1]));
  }
  // Record order is insertion order: the existing record with Code 2, then the loaded Code 1.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{2, 1}));
}

// The stream's fields are a reordered subset of the target's with other widths: every value
// arrives converted, the target's other field takes its default; the other way round the
// stream names a field the source lacks and nothing is loaded.
TEST_F(CursorStreams, ARoundTripBetweenAReorderedSubsetWithOtherWidthsConvertsEveryValue) {
  // Fields match by name, ignoring case ("Name" loads into "name" and "NAME"), not by position,
  // and each value is converted to the target's type and width.
  auto narrow = Create("narrow", Fields({FieldDefOf("Small", ftcSmallInt, 0, 1), FieldDefOf("Name", ftcString, 10, 2),
                                         FieldDefOf("Amount", ftcFloat, 0, 3), FieldDefOf("Count", ftcInteger, 0, 4)}));
  TFieldDef extra = FieldDefOf("Extra", ftcString, 8, 1);
  extra.SetDefault("dflt");
  auto wide =
      Create("wide", Fields({extra, FieldDefOf("Count", ftcLargeInt, 0, 2), FieldDefOf("name", ftcString, 40, 3),
                             FieldDefOf("Small", ftcInteger, 0, 4), FieldDefOf("Amount", ftcFloat, 0, 5)}));
  InsertValues(*narrow, {{1, std::int64_t{-7}}, {2, std::string("ten chars!")}, {3, 1.25}, {4, std::int64_t{100000}}});
  InsertValues(*narrow, {{1, std::int64_t{32767}}, {4, std::int64_t{-1}}});
  TRecordStream(*wide).LoadFromStream(TRecordStream(*narrow).SaveToStream());
  const auto loaded = Records(*wide);
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0], (std::vector<TFieldValue>{std::string("dflt"), std::int64_t{100000}, std::string("ten chars!"),
                                                 std::int64_t{-7}, 1.25}));
  // Fields that were null in the source stay null; Extra, absent from the stream, takes its
  // default "dflt" in every record.
  EXPECT_EQ(loaded[1], (std::vector<TFieldValue>{std::string("dflt"), std::int64_t{-1}, TFieldValue{},
                                                 std::int64_t{32767}, TFieldValue{}}));

  // Back: the wide table's fields without Extra load into the narrow one, narrowed.
  auto back = Create("back", Fields({FieldDefOf("Count", ftcInteger, 0, 1), FieldDefOf("NAME", ftcString, 4, 2),
                                     FieldDefOf("Small", ftcSmallInt, 0, 3), FieldDefOf("Amount", ftcFloat, 0, 4),
                                     FieldDefOf("Extra", ftcString, 8, 5)}));
  // The wide table does carry Extra, so in this direction Extra's stored "dflt" travels with the
  // records.
  TRecordStream(*back).LoadFromStream(TRecordStream(*wide).SaveToStream());
  const auto narrowed = Records(*back);
  ASSERT_EQ(narrowed.size(), 2U);
  // A longer string is cut as the field layer cuts it.
  EXPECT_EQ(narrowed[0], (std::vector<TFieldValue>{std::int64_t{100000}, std::string("ten"), std::int64_t{-7}, 1.25,
                                                   std::string("dflt")}));

  // The narrow table lacks Extra: 9985 naming it, before any record.
  try {
    // The check comes before any record loads, so the narrow table keeps its two records.
    TRecordStream(*narrow).LoadFromStream(TRecordStream(*wide).SaveToStream());
    FAIL() << "loaded a stream with a field the table lacks";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_OUTOFRANGE);
    EXPECT_EQ(error.FieldName(), "Extra");
  }
  EXPECT_EQ(narrow->GetRecordCount(), 2);
}

TEST_F(CursorStreams, AValueOutOfTheTargetsRangeFailsWithInvalidDataValueNamingTheField) {
  auto source = Create("source", Fields({FieldDefOf("Count", ftcInteger, 0, 1)}));
  // The target's name differs only in case and is the one the error reports.
  auto target = Create("target", Fields({FieldDefOf("count", ftcSmallInt, 0, 1)}));
  InsertValues(*source, {{1, std::int64_t{5}}});
  // 5 fits a SmallInt; 40000 lies beyond 32767, the largest value stored in a SmallInt above, so
  // the second record fails.
  InsertValues(*source, {{1, std::int64_t{40000}}});
  const ENEXORAEngineError error = LoadError(*target, TRecordStream(*source).SaveToStream());
  EXPECT_EQ(error.ErrorCode(), NEXORA_LOADSTREAMERROR);
  EXPECT_EQ(error.Detail(), "Invalid data value in stream data");
  EXPECT_EQ(error.FieldName(), "count");
  EXPECT_EQ(error.TableName(), "target");
  // The message combines the target table's name with the detail text.
  EXPECT_THAT(error.what(), ::testing::HasSubstr("An error occurred during the loading of a stream into the table "
                                                 "'target' - Invalid data value in stream data"));
  // The record before stays.
  EXPECT_EQ(target->GetRecordCount(), 1);
}

// Strings to and from numbers, dates, times and booleans, through whole streams.
TEST_F(CursorStreams, ValuesConvertBetweenStringsNumbersDatesTimesAndBooleans) {
  auto texts = Create("texts", Fields({FieldDefOf("Number", ftcString, 20, 1), FieldDefOf("Day", ftcString, 20, 2),
                                       FieldDefOf("Clock", ftcString, 20, 3), FieldDefOf("Flag", ftcString, 20, 4),
                                       FieldDefOf("Stamp", ftcString, 30, 5), FieldDefOf("Real", ftcString, 20, 6)}));
  InsertValues(*texts, {{1, std::string("42")},
                        {2, std::string("2024-05-01")},
                        {3, std::string("12:30:15")},
                        {4, std::string("true")},
                        {5, std::string("2020-01-01 06:00:00")},
                        {6, std::string("2.5")}});
  TFieldDef bcd = FieldDefOf("Real", ftcBCD, 0, 6);
  bcd.SetDecimals(2);
  // Each text field is loaded into a typed field of the same name; the BCD target has 2 decimals.
  auto typed = Create("typed", Fields({FieldDefOf("Number", ftcInteger, 0, 1), FieldDefOf("Day", ftcDate, 0, 2),
                                       FieldDefOf("Clock", ftcTime, 0, 3), FieldDefOf("Flag", ftcBoolean, 0, 4),
                                       FieldDefOf("Stamp", ftcDateTime, 0, 5), bcd}));
  TRecordStream(*typed).LoadFromStream(TRecordStream(*texts).SaveToStream());
  const auto values = Records(*typed);
  ASSERT_EQ(values.size(), 1U);
  EXPECT_EQ(values[0][0], TFieldValue(std::int64_t{42}));
  EXPECT_EQ(values[0][1], TFieldValue(TDateValue{DayNumberOf(2024, 5, 1)}));
  EXPECT_EQ(values[0][2], TFieldValue(TTimeValue{MillisecondsOfDay(12, 30, 15, 0)}));
  EXPECT_EQ(values[0][3], TFieldValue(true));
  EXPECT_EQ(values[0][4], TFieldValue(TDateTimeValue{EncodeDateTime(DayNumberOf(2020, 1, 1), 6 * 3'600'000)}));
  EXPECT_EQ(BcdToText(std::get<TBcdValue>(values[0][5])), "2.50");

  // And back to strings.
  auto again = Create("again", Fields({FieldDefOf("Number", ftcString, 20, 1), FieldDefOf("Day", ftcString, 20, 2),
                                       FieldDefOf("Clock", ftcString, 20, 3), FieldDefOf("Flag", ftcString, 20, 4),
                                       FieldDefOf("Stamp", ftcString, 30, 5), FieldDefOf("Real", ftcString, 20, 6)}));
  TRecordStream(*again).LoadFromStream(TRecordStream(*typed).SaveToStream());
  // Text written back from typed values adds milliseconds to times, shows a boolean as "True", and
  // a 2-decimal BCD as "2.50".
  EXPECT_EQ(Records(*again)[0],
            (std::vector<TFieldValue>{std::string("42"), std::string("2024-05-01"), std::string("12:30:15.000"),
                                      std::string("True"), std::string("2020-01-01 06:00:00.000"),
                                      std::string("2.50")}));

  // Numbers between kinds: a float rounds into an integer, an integer is true when not 0,
  // a date and time gives its day and its time of day.
  auto numbers = Create("numbers", Fields({FieldDefOf("A", ftcFloat, 0, 1), FieldDefOf("B", ftcInteger, 0, 2),
                                           FieldDefOf("C", ftcDateTime, 0, 3), FieldDefOf("D", ftcDateTime, 0, 4)}));
  InsertValues(*numbers, {{1, 2.5},
                          {2, std::int64_t{7}},
                          {3, TDateTimeValue{EncodeDateTime(DayNumberOf(2021, 2, 3), 1000)}},
                          {4, TDateTimeValue{EncodeDateTime(DayNumberOf(2021, 2, 3), 1000)}}});
  auto kinds = Create("kinds", Fields({FieldDefOf("A", ftcLargeInt, 0, 1), FieldDefOf("B", ftcBoolean, 0, 2),
                                       FieldDefOf("C", ftcDate, 0, 3), FieldDefOf("D", ftcTime, 0, 4)}));
  TRecordStream(*kinds).LoadFromStream(TRecordStream(*numbers).SaveToStream());
  // 2.5 becomes 3, 7 becomes true, and the same date-time gives its day to a date field and its
  // 1000 milliseconds to a time field.
  EXPECT_EQ(Records(*kinds)[0],
            (std::vector<TFieldValue>{std::int64_t{3}, true, TDateValue{DayNumberOf(2021, 2, 3)}, TTimeValue{1000}}));
}

// Found by the record-stream fuzz target: empty bytes into a string field.
TEST_F(CursorStreams, BytesAndVariableBytesBecomeTheCharactersOfAStringEmptyOnesNull) {
  auto source = Create("source", Fields({FieldDefOf("V", ftcVarBytes, 8, 1), FieldDefOf("B", ftcBytes, 4, 2)}));
  // The first record's VarBytes value is empty and its Bytes value ends in a zero byte; the second
  // record sets only VarBytes.
  InsertValues(*source, {{1, TByteString{}}, {2, TByteString{'a', 'b', 'c', 0}}});
  InsertValues(*source, {{1, TByteString{'x', 'y'}}});
  auto target = Create("target", Fields({FieldDefOf("B", ftcString, 10, 1), FieldDefOf("V", ftcString, 10, 2)}));
  TRecordStream(*target).LoadFromStream(TRecordStream(*source).SaveToStream());
  // An empty VarBytes value loads as a null string, a zero byte ends the text ("abc"), and an
  // unset Bytes field stays null.
  EXPECT_EQ(Records(*target), (std::vector<std::vector<TFieldValue>>{{std::string("abc"), TFieldValue{}},
                                                                     {TFieldValue{}, std::string("xy")}}));
}

TEST_F(CursorStreams, ValuesWithoutASensibleConversionAreRefused) {
  // Each case gets tables named after it, since every case creates a source and a target in the
  // same directory; both fields are forced to number 1.
  const auto refused = [&](const std::string &name, TFieldDef from, TFieldValue value, TFieldDef to) {
    from.SetNumber(1);
    to.SetNumber(1);
    auto source = Create(name + "_from", Fields({from}));
    auto target = Create(name + "_to", Fields({to}));
    InsertValues(*source, {{1, value}});
    const ENEXORAEngineError error = LoadError(*target, TRecordStream(*source).SaveToStream());
    EXPECT_EQ(error.Detail(), "Invalid data value in stream data") << name;
    // The only record fails, so the target stays empty.
    EXPECT_EQ(target->GetRecordCount(), 0) << name;
  };
  refused("datetoint", FieldDefOf("F", ftcDate, 0, 1), TDateValue{1000}, FieldDefOf("F", ftcInteger, 0, 1));
  refused("texttoint", FieldDefOf("F", ftcString, 10, 1), std::string("abc"), FieldDefOf("F", ftcInteger, 0, 1));
  // Month 13 makes the text no valid date.
  refused("texttodate", FieldDefOf("F", ftcString, 10, 1), std::string("2024-13-01"), FieldDefOf("F", ftcDate, 0, 1));
  refused("inttodate", FieldDefOf("F", ftcInteger, 0, 1), std::int64_t{5}, FieldDefOf("F", ftcDate, 0, 1));
  refused("texttobool", FieldDefOf("F", ftcString, 10, 1), std::string("maybe"), FieldDefOf("F", ftcBoolean, 0, 1));
  refused("wordneg", FieldDefOf("F", ftcSmallInt, 0, 1), std::int64_t{-1}, FieldDefOf("F", ftcWord, 0, 1));
  // Unlike a too-long string, which is cut (as shown above), a number whose text needs 7
  // characters for a 3-character field is refused.
  refused("numbertoolong", FieldDefOf("F", ftcLargeInt, 0, 1), std::int64_t{1234567}, FieldDefOf("F", ftcString, 3, 1));
}

TEST_F(CursorStreams, ABlobValueIntoAFieldOfAnotherTypeIsRefused) {
  auto source = Create("source", SmallBlobTable());
  InsertValues(*source, {{1, std::int64_t{1}}}, {{2, TBytes{1, 2, 3}}});
  auto target = Create("target", Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Data", ftcString, 20, 2)}));
  // BLOB data cannot become a string.
  EXPECT_EQ(LoadError(*target, TRecordStream(*source).SaveToStream()).Detail(), "Invalid data value in stream data");
  // Data matches here, BLOB to BLOB, but the stream's integer Id cannot go into a BLOB field, so
  // the record is still refused.
  auto other = Create("other", Fields({FieldDefOf("Id", ftcBlob, 0, 1), FieldDefOf("Data", ftcBlob, 0, 2)}));
  EXPECT_EQ(LoadError(*other, TRecordStream(*source).SaveToStream()).Detail(), "Invalid data value in stream data");
}

// A stream cut at every point names what it was cut in.
TEST_F(CursorStreams, ATruncatedStreamFailsWithTheTextOfWhereItWasCut) {
  auto source = Create("source", SmallBlobTable());
  InsertValues(*source, {{1, std::int64_t{1}}}, {{2, TBytes{9, 8, 7, 6, 5}}});
  const TBytes stream = TRecordStream(*source).SaveToStream();
  // Header 16 + 8 + 2, descriptions 1+2+1+1+2 and 1+2+1+1+4 = 26 + 7 + 9 = 42; then the
  // record: Id indicator 42, value 43..46, Data indicator 47, length 48..51, bytes 52..56.
  ASSERT_EQ(stream.size(), 57U);
  // Each cut falls in a different part: 10 in the signature, 16 right after it, 23 in the version,
  // 25 in the count, 27, 30 and 40 in the descriptions, 45 in the Id value, 47 just before the
  // Data indicator, 50 in the BLOB length, 54 in the BLOB bytes.
  const std::vector<std::pair<std::size_t, std::string>> cuts = {
      {10, "Invalid signature in stream data"},
      {16, "Invalid engine version number in stream data"},
      {23, "Invalid engine version number in stream data"},
      {25, "Invalid field count in stream data"},
      {27, "Invalid field definitions in stream data"},
      {30, "Invalid field definitions in stream data"},
      {40, "Invalid field definitions in stream data"},
      {45, "Invalid data value in stream data"},
      {47, "Invalid NULL byte in stream data"},
      {50, "Invalid BLOB field size in stream data"},
      {54, "Invalid BLOB data value in stream data"},
  };
  for (const auto &[length, text] : cuts) {
    // A new table per cut, so each failed load is checked against an empty table.
    auto target = Create("cut" + std::to_string(length), SmallBlobTable());
    const ENEXORAEngineError error =
        LoadError(*target, TBytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_EQ(error.ErrorCode(), NEXORA_LOADSTREAMERROR) << length;
    EXPECT_EQ(error.Detail(), text) << length;
    EXPECT_EQ(target->GetRecordCount(), 0) << length;
  }
  // Cut after the header, or after the whole record: nothing, or the record, loads.
  auto headerOnly = Create("header", SmallBlobTable());
  // A stream ending exactly after its descriptions is complete and holds no records.
  TRecordStream(*headerOnly).LoadFromStream(TBytes(stream.begin(), stream.begin() + 42));
  EXPECT_EQ(headerOnly->GetRecordCount(), 0);
  // A second record cut inside its first value: the first record stays.
  TBytes twice = stream;
  // The added bytes begin a second record: indicator 1, then only 2 of the 4 bytes of Id.
  twice.insert(twice.end(), {1, 2, 0});
  auto partial = Create("partial", SmallBlobTable());
  EXPECT_EQ(LoadError(*partial, twice).Detail(), "Invalid data value in stream data");
  EXPECT_EQ(partial->GetRecordCount(), 1);
}

TEST_F(CursorStreams, AnEmptyStreamLoadsNothingAndReportsOneHundred) {
  auto cursor = Create("t", SmallBlobTable());
  std::vector<int> reports;
  // An empty stream has no header at all, yet it loads without error and still reports 100.
  TRecordStream(*cursor, [&](int percent) { reports.push_back(percent); }).LoadFromStream({});
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(reports, std::vector<int>{100});
}

TEST_F(CursorStreams, FieldCountsAboveOneThousandTwentyFourAndForeignSignaturesAreRefused) {
  auto cursor = Create("t", SmallBlobTable());
  // One over the limit fails on the count itself.
  EXPECT_EQ(LoadError(*cursor, Header("NEXORA_SIG", 42700, 1025)).Detail(), "Invalid field count in stream data");
  EXPECT_EQ(LoadError(*cursor, Header("SOMEONE_ELSE", 42700, 0)).Detail(), "Invalid signature in stream data");
  // 1024 descriptions are allowed: the count is read, the first description is missing.
  EXPECT_EQ(LoadError(*cursor, Header("NEXORA_SIG", 42700, 1024)).Detail(), "Invalid field definitions in stream data");
  // Any version is taken; a header with no descriptions and no records loads nothing.
  TRecordStream(*cursor).LoadFromStream(Header("NEXORA_SIG", -5, 0));
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  // No descriptions but bytes after the header: records of no bytes would never end.
  TBytes endless = Header("NEXORA_SIG", 42700, 0);
  endless.push_back(1);
  // With no fields, a record would take no bytes, so leftover bytes are refused as a bad field
  // count rather than being read forever.
  EXPECT_EQ(LoadError(*cursor, endless).Detail(), "Invalid field count in stream data");
  EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(CursorStreams, AStreamOfACustomSignatureLoadsOnlyUnderThatSignature) {
  auto cursor = Create("t", SmallBlobTable());
  InsertValues(*cursor, {{1, std::int64_t{1}}}, {{2, TBytes{1}}});
  TDataEngine &engine = engine_.Engine();
  engine.SetEngineSignature("CUSTOM_SIG");
  const TBytes custom = TRecordStream(*cursor).SaveToStream();
  // The saved header starts with the digest of the current engine signature.
  EXPECT_TRUE(std::equal(custom.begin(), custom.begin() + 16, DigestText("CUSTOM_SIG").begin()));
  engine.SetEngineSignature("NEXORA_SIG");
  // Under any other signature, including the default, the custom stream is refused.
  EXPECT_EQ(LoadError(*cursor, custom).Detail(), "Invalid signature in stream data");
  engine.SetEngineSignature("OTHER_SIG");
  EXPECT_EQ(LoadError(*cursor, custom).Detail(), "Invalid signature in stream data");
  engine.SetEngineSignature("CUSTOM_SIG");
  TRecordStream(*cursor).LoadFromStream(custom);
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // A stream of the default signature loads under any signature.
  engine.SetEngineSignature("NEXORA_SIG");
  const TBytes standard = TRecordStream(*cursor).SaveToStream();
  engine.SetEngineSignature("CUSTOM_SIG");
  // The reverse does not hold: a default-signature stream loads even while a custom one is set.
  TRecordStream(*cursor).LoadFromStream(standard);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  engine.SetEngineSignature("NEXORA_SIG");
}

TEST_F(CursorStreams, AStreamBelowVersion40200IsReadWithOneByteSizes) {
  auto cursor = Create("t", Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Name", ftcString, 20, 2)}));
  TBytes stream = Header("NEXORA_SIG", 40100, 2);
  // Version 40100 takes one-byte sizes, hence wideSize false; the fields are described in the
  // opposite order to the table's and still match by name.
  Description(stream, ftcString, 6, "Name", false);
  Description(stream, ftcInteger, 4, "Id", false);
  // Record 1: Name present as 6 bytes "abc" padded with zeros, Id present as 7.
  stream.insert(stream.end(), {1, 'a', 'b', 'c', 0, 0, 0, 1, 7, 0, 0, 0});
  // Record 2: Name null (indicator 0), Id 8.
  stream.insert(stream.end(), {0, 1, 8, 0, 0, 0});
  TRecordStream(*cursor).LoadFromStream(stream);
  EXPECT_EQ(Records(*cursor), (std::vector<std::vector<TFieldValue>>{{std::int64_t{7}, std::string("abc")},
                                                                     {std::int64_t{8}, TFieldValue{}}}));
  // Any indicator other than 1 is null.
  TBytes odd = Header("NEXORA_SIG", 42700, 1);
  Description(odd, ftcInteger, 4, "Id");
  // Indicator 7 makes the first record's Id null with no value bytes; then indicator 1 with 9
  // makes a second record, so this load adds two, for 4 in all.
  odd.insert(odd.end(), {7, 1, 9, 0, 0, 0});
  TRecordStream(*cursor).LoadFromStream(odd);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
}

TEST_F(CursorStreams, SavingFollowsTheActiveIndexAndRange) {
  TTableDefinition definition = Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Code", ftcInteger, 0, 2)});
  TIndexDef byCode;
  byCode.SetName("ByCode");
  byCode.SetFields({2});
  byCode.SetDescending(true);
  definition.SecondaryIndexes = {byCode};
  auto source = Create("source", definition);
  for (std::int64_t id = 1; id <= 5; ++id) {
    InsertValues(*source, {{1, id}, {2, id * 10}});
  }
  // A descending index on Code puts Id 5 (Code 50) first.
  source->SetIndexName("ByCode");
  // The target has no index, so reading it back gives the order the stream delivered.
  auto target = Create("target", Fields({FieldDefOf("Id", ftcInteger, 0, 1), FieldDefOf("Code", ftcInteger, 0, 2)}));
  TRecordStream(*target).LoadFromStream(TRecordStream(*source).SaveToStream());
  std::vector<std::int64_t> ids;
  for (const auto &record : Records(*target)) {
    ids.push_back(std::get<std::int64_t>(record[0]));
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
}

TEST_F(CursorStreams, ProgressRunsFromTheFirstStepToOneHundredInSessionSteps) {
  auto source = Create("source", SmallBlobTable());
  // 200 records give progress enough steps for every 5 percent to be reported.
  for (std::int64_t id = 1; id <= 200; ++id) {
    InsertValues(*source, {{1, id}});
  }
  std::vector<int> saved;
  TRecordStream saving(*source, [&](int percent) { saved.push_back(percent); });
  const TBytes stream = saving.SaveToStream();
  std::vector<int> expected;
  // The default steps report 5, 10, ... 100, twenty reports in all.
  for (int percent = 5; percent <= 100; percent += 5) {
    expected.push_back(percent);
  }
  EXPECT_EQ(saved, expected);

  auto target = Create("target", SmallBlobTable());
  std::vector<int> loaded;
  TRecordStream(*target, [&](int percent) { loaded.push_back(percent); }).LoadFromStream(stream);
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded.back(), 100);
  EXPECT_GE(loaded.front(), 5);
  for (std::size_t i = 1; i < loaded.size(); ++i) {
    // A load's reports rise by at least 5 each time and end at 100, though it need not hit every
    // step.
    EXPECT_GE(loaded[i], loaded[i - 1] + 5);
  }
  EXPECT_GE(loaded.size(), 15U);

  // ProgressSteps 0: only 100; 3: every 33 percent.
  session_.SetProgressSteps(0);
  saved.clear();
  saving.SaveToStream();
  EXPECT_EQ(saved, std::vector<int>{100});
  session_.SetProgressSteps(3);
  saved.clear();
  saving.SaveToStream();
  // With 3 steps, each report is 33 percent on from the last, and a final 100 follows 99.
  EXPECT_EQ(saved, (std::vector<int>{33, 66, 99, 100}));
}

} // namespace
} // namespace nexora
