/*
 * Tests TRecordView, which reads field values, null state, BLOB references and header values out
 * of a record image, and TRecordEditor, which writes them. The fixture writes one value of each
 * field kind through WriteFieldValue and finishes the image with record ID 42. Views, editors and
 * the record hash are then compared against that image. Field numbers start at 1, special numbers
 * yield the record ID and hash as values, and a number or slot outside the record raises
 * std::out_of_range.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/data_engine.h"
#include "record_test_support.h"
#include "storage/record/bcd_value.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/new_record.h"
#include "storage/record/record_hash.h"
#include "storage/record/record_layout.h"
#include "storage/record/record_view.h"

namespace nexora {
namespace {

using testing::Field;
using testing::Laid;
using testing::RecordSizeOf;
using TBytes = std::vector<std::uint8_t>;

struct TValueCase {
  TFieldDef field;
  TFieldValue value;
};

// One value of every kind, in the alternative the catalogue's encoding names.
std::vector<TValueCase> ValueCases() {
  // Tests reach fields by index, so the order matters: index 5 is the integer and 19 the memo.
  return {
      {Field(ftcString, fstNone, 8), std::string("abc")},
      {Field(ftcString, fstFixedChar, 8), std::string("ab  ")},
      {Field(ftcString, fstWideString, 4), std::u16string(u"w\u00e9")},
      {Field(ftcString, fstGuid, 38), std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}")},
      {Field(ftcSmallInt), std::int64_t{-5}},
      {Field(ftcInteger), std::int64_t{123456}},
      {Field(ftcWord), std::int64_t{65535}},
      {Field(ftcInteger, fstAutoInc), std::int64_t{7}},
      {Field(ftcLargeInt), std::int64_t{1} << 40},
      {Field(ftcBoolean), true},
      {Field(ftcFloat), 2.5},
      {Field(ftcFloat, fstMoney), 1.25},
      {Field(ftcBCD, fstNone, 0, 2), *BcdFromText("-12.50", 32, 2)},
      {Field(ftcDate), TDateValue{737425}},
      {Field(ftcTime), TTimeValue{45000000}},
      {Field(ftcDateTime), TDateTimeValue{737425.0 * 86400000.0 + 1000.0}},
      {Field(ftcBytes, fstNone, 3), TByteString{1, 2, 3}},
      {Field(ftcVarBytes, fstNone, 5), TByteString{9, 8}},
      {Field(ftcBlob), TBlobSlotValue{12}},
      {Field(ftcBlob, fstMemo), TBlobSlotValue{13}},
      {Field(ftcBlob, fstGraphic), TBlobSlotValue{14}},
  };
}

// An image of all the cases' fields, written through the record writer and finished as
// an insert finishes it, with record ID 42.
class RecordView : public ::testing::Test {
protected:
  RecordView() {
    std::vector<TFieldDef> defs;
    for (const TValueCase &c : cases_) {
      defs.push_back(c.field);
    }
    fields_ = Laid(defs);
    image_.assign(RecordSizeOf(fields_), 0);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      WriteFieldValue(fields_[i], image_, cases_[i].value, 0);
    }
    // Writes the header with record ID 42 and the hash, as an insert does.
    FinishNewRecord(TNewRecordTable{.Engine = engine_, .Fields = fields_}, image_, 42);
  }

  TDataEngine engine_;
  std::vector<TValueCase> cases_ = ValueCases();
  std::vector<TFieldDef> fields_;
  TBytes image_;
};

TEST_F(RecordView, EveryKindReadsBackAsWritten) {
  const TRecordView view(fields_, image_);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto number = static_cast<std::int16_t>(i + 1);
    SCOPED_TRACE(FieldKindOf(fields_[i]).Name);
    // Field returns the very definition held in fields_, not a copy.
    EXPECT_EQ(&view.Field(number), &fields_[i]);
    EXPECT_FALSE(view.IsNull(fields_[i]));
    EXPECT_EQ(view.Value(number), cases_[i].value);
  }
}

TEST_F(RecordView, EveryKindWrittenThroughTheEditorReadsBackAndNullClears) {
  TBytes other(image_.size(), 0);
  const TRecordEditor editor(fields_, other);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    SCOPED_TRACE(FieldKindOf(fields_[i]).Name);
    editor.SetValue(fields_[i], cases_[i].value, 0);
    EXPECT_EQ(editor.Value(fields_[i]), cases_[i].value);
    // Writing std::monostate makes the field null, and a null field reads back as an empty
    // TFieldValue.
    editor.SetValue(fields_[i], std::monostate{}, 0);
    EXPECT_TRUE(editor.IsNull(fields_[i]));
    EXPECT_EQ(editor.Value(fields_[i]), TFieldValue{});
  }
}

TEST_F(RecordView, RecordIDStatusAndHash) {
  const TRecordView view(fields_, image_);
  EXPECT_EQ(view.RecordID(), 42);
  EXPECT_EQ(view.Status(), RecordStatusLive);
  EXPECT_FALSE(view.Deleted());
  EXPECT_EQ(view.RecordHash(), ComputeRecordHash(fields_, image_));
  // The record ID reads back as an int64 value and the hash as a 16-byte string.
  EXPECT_EQ(view.Value(RecordIDFieldNumber), TFieldValue{std::int64_t{42}});
  const TDigest hash = view.RecordHash();
  EXPECT_EQ(view.Value(RecordHashFieldNumber), TFieldValue{TByteString(hash.begin(), hash.end())});

  TBytes copy = image_;
  const TRecordEditor editor(fields_, copy);
  EXPECT_TRUE(editor.SameRecordHash(view));
  // Changing the integer and storing a new hash makes the editor's hash differ from the view's.
  editor.SetValue(fields_[5], std::int64_t{1}, 0);
  editor.StoreRecordHash();
  EXPECT_FALSE(editor.SameRecordHash(view));
  editor.SetStatus(RecordStatusDeleted);
  EXPECT_TRUE(editor.Deleted());
  // Statuses other than "deleted" count as live.
  editor.SetStatus(2);
  EXPECT_FALSE(editor.Deleted());
  // The chain word is signed, so negative values round-trip.
  editor.SetChainWord(-7);
  EXPECT_EQ(editor.ChainWord(), -7);
  EXPECT_EQ(editor.RecordID(), 42);
}

TEST_F(RecordView, BlobReferenceHoldsFirstBlockAndBlobID) {
  const TFieldDef &memo = fields_[19];
  ASSERT_TRUE(FieldKindOf(memo).Memo);
  const TRecordEditor editor(fields_, image_);
  // A BLOB reference pairs the first block with the BLOB ID; the field's value shows only the
  // first block.
  editor.SetBlobReference(memo, {12, 99});
  EXPECT_EQ(editor.BlobReference(memo), (TBlobReference{12, 99}));
  EXPECT_EQ(editor.Value(memo), TFieldValue{TBlobSlotValue{12}});
  EXPECT_FALSE(editor.IsNull(memo));

  // An open value's handle replaces the first block and leaves the BLOB ID.
  editor.SetBlobHandle(memo, -3, false);
  EXPECT_EQ(editor.BlobReference(memo), (TBlobReference{-3, 99}));
  // With the null flag set, the same handle leaves the field null.
  editor.SetBlobHandle(memo, -3, true);
  EXPECT_TRUE(editor.IsNull(memo));

  // A first block of 0 reads as null yet keeps the BLOB ID.
  editor.SetBlobReference(memo, {0, 100});
  EXPECT_TRUE(editor.IsNull(memo));
  EXPECT_EQ(editor.BlobReference(memo).BlobID, 100);

  // The hash does not cover BLOB slots.
  EXPECT_EQ(editor.RecordHash(), ComputeRecordHash(fields_, image_));
  // BlobReference refuses a field that is not a BLOB, and also the record-ID number, with
  // std::invalid_argument.
  EXPECT_THROW(editor.BlobReference(fields_[0]), std::invalid_argument);
  EXPECT_THROW(editor.BlobReference(RecordIDFieldNumber), std::invalid_argument);
}

TEST_F(RecordView, CopySlotTakesIndicatorAndValue) {
  TBytes other(image_.size(), 0);
  const TRecordEditor editor(fields_, other);
  const TRecordView source(fields_, image_);
  editor.CopySlot(fields_[0], source);
  EXPECT_EQ(editor.Value(1), cases_[0].value);
  // The other fields of the zero-filled target stay null, since a zero indicator byte means null.
  EXPECT_TRUE(editor.IsNull(fields_[1]));
}

TEST_F(RecordView, NumbersAndSlotsOutsideTheRecordAreRefused) {
  const TRecordView view(fields_, image_);
  EXPECT_THROW(view.Field(0), std::out_of_range);
  EXPECT_THROW(view.Field(static_cast<std::int16_t>(fields_.size() + 1)), std::out_of_range);
  EXPECT_THROW(view.Field(-3), std::out_of_range);

  TFieldDef outside = fields_.back();
  // With the offset at the image size minus the value size, the indicator plus the value reach one
  // byte past the end.
  outside.SetRecordOffset(static_cast<std::uint16_t>(image_.size() - outside.PhysicalSize()));
  EXPECT_THROW(view.Value(outside), std::out_of_range);
  EXPECT_THROW(view.BlobReference(outside), std::out_of_range);
  EXPECT_THROW(view.IsNull(outside), std::out_of_range);

  // An image too short to reach the first field is refused when the view is constructed.
  const TBytes shortImage(RecordFieldsOffset - 1, 0);
  EXPECT_THROW(TRecordView(fields_, shortImage), std::out_of_range);
}

} // namespace
} // namespace nexora
