/*
 * Writes and reads single field values in a record image and checks the exact slot bytes: an
 * indicator byte, 1 for a value and 0 for null, followed by the value bytes. TOneField lays one
 * field out at offset 25 and zero-fills an image of the matching record size. Its Slot cuts out
 * the indicator and value bytes, while the free Slot function builds the bytes expected.
 * WriteFieldValue and ReadFieldValue take typed values, and SetField and GetField take raw bytes.
 * The tests run through the field types, null, string trimming and case, system fields, damaged
 * definitions and BCD text conversion.
 */
#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>

#include "record_test_support.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "storage/record/system_fields.h"
#include "support/byte_order.h"
#include "support/date_time.h"

namespace nexora {
namespace {

using testing::Field;
using testing::Laid;
using testing::RecordSizeOf;
using TBytes = std::vector<std::uint8_t>;

// One field laid out at offset 25 and a zeroed record image for it.
struct TOneField {
  // The image is sized from the laid definition, so the slot at offset 25 lies inside it.
  explicit TOneField(const TFieldDef &field) : def(Laid({field}).front()), image(RecordSizeOf({def}), 0) {}
  TBytes Slot() const {
    // The slot spans the indicator plus PhysicalSize value bytes, hence the + 1.
    return TBytes(image.begin() + def.RecordOffset(), image.begin() + def.RecordOffset() + def.PhysicalSize() + 1);
  }
  TFieldDef def;
  TBytes image;
};

TBytes Slot(std::uint8_t indicator, TBytes valueBytes) {
  valueBytes.insert(valueBytes.begin(), indicator);
  return valueBytes;
}

TBytes DoubleBytes(double value) {
  // The IEEE bits are emitted lowest byte first, the order the Float case's bytes for 1.5 show.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  TBytes bytes;
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return bytes;
}

TBytes BcdMinus12345() {
  TBytes bytes(34, 0);
  bytes[0] = 32;   // precision
  bytes[1] = 0x82; // negative, 2 decimals
  // With precision 32, the digits fill the 16 bytes after the two header bytes, two per byte, so
  // 12345 sits right-aligned as 01 23 45 in the last three.
  bytes[2 + 13] = 0x01;
  bytes[2 + 14] = 0x23;
  bytes[2 + 15] = 0x45;
  return bytes;
}

struct TEncodingCase {
  const char *name;
  TFieldDef field;
  TFieldValue value;
  TBytes valueBytes;
};

class FieldEncoding : public ::testing::TestWithParam<TEncodingCase> {};

TEST_P(FieldEncoding, WritesExactBytesAndReadsBack) {
  const TEncodingCase &c = GetParam();
  TOneField one(c.field);
  WriteFieldValue(one.def, one.image, c.value, 0);
  // The slot must be indicator 1 followed by exactly the case's bytes, and reading the image back
  // must give the same value.
  EXPECT_EQ(one.Slot(), Slot(1, c.valueBytes));
  EXPECT_EQ(ReadFieldValue(one.def, one.image), c.value);
}

// 737425 days of 86400000 ms plus 45000000 ms; the DateTime case expects this 63713565000000
// stored unchanged as a double.
const double NoonAfterNewYear2020 = 737425.0 * 86400000.0 + 45000000.0;

// A string slot has one value byte more than the declared size, so 'abc' in five characters takes
// six bytes. VarBytes puts a two-byte little-endian length before the data, and even the empty
// value carries indicator 1. A Blob slot holds eight value bytes, and Bcd uses the 34-byte layout
// above.
INSTANTIATE_TEST_SUITE_P(
    EveryType, FieldEncoding,
    ::testing::Values(
        TEncodingCase{"Integer", Field(ftcInteger), std::int64_t{1}, {0x01, 0x00, 0x00, 0x00}},
        TEncodingCase{"AutoInc", Field(ftcInteger, fstAutoInc), std::int64_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF}},
        TEncodingCase{"Date", Field(ftcDate), TDateValue{DayNumberOf(2020, 1, 1)}, {0x91, 0x40, 0x0B, 0x00}},
        TEncodingCase{"Time", Field(ftcTime), TTimeValue{MillisecondsOfDay(12, 30, 0, 0)}, {0x40, 0xA5, 0xAE, 0x02}},
        TEncodingCase{"DateTime", Field(ftcDateTime), TDateTimeValue{NoonAfterNewYear2020},
                      DoubleBytes(63713565000000.0)},
        TEncodingCase{"SmallInt", Field(ftcSmallInt), std::int64_t{-2}, {0xFE, 0xFF}},
        TEncodingCase{"Word", Field(ftcWord), std::int64_t{65535}, {0xFF, 0xFF}},
        TEncodingCase{
            "LargeInt", Field(ftcLargeInt), std::int64_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        TEncodingCase{"Float", Field(ftcFloat), 1.5, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        TEncodingCase{"Currency", Field(ftcFloat, fstMoney), -0.25, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}},
        TEncodingCase{"Boolean", Field(ftcBoolean), true, {0x01, 0x00}},
        TEncodingCase{"String", Field(ftcString, fstNone, 5), std::string("abc"), {'a', 'b', 'c', 0, 0, 0}},
        TEncodingCase{"Guid", Field(ftcString, fstGuid, 38), std::string("{00000000-0000-0000-0000-000000000000}"),
                      [] {
                        // The expected GUID bytes are the 38 characters followed by one zero byte.
                        TBytes bytes{'{'};
                        const std::string text = "00000000-0000-0000-0000-000000000000}";
                        bytes.insert(bytes.end(), text.begin(), text.end());
                        bytes.push_back(0);
                        return bytes;
                      }()},
        TEncodingCase{"WideString",
                      Field(ftcString, fstWideString, 3),
                      std::u16string(u"A\u0120"),
                      {0x41, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00}},
        TEncodingCase{"Bytes", Field(ftcBytes, fstNone, 3), TByteString{1, 2, 3}, {1, 2, 3}},
        TEncodingCase{"VarBytes", Field(ftcVarBytes, fstNone, 5), TByteString{7, 8}, {0x02, 0x00, 7, 8, 0}},
        TEncodingCase{"VarBytesEmpty", Field(ftcVarBytes, fstNone, 5), TByteString{}, {0, 0, 0, 0, 0}},
        TEncodingCase{"Bcd", Field(ftcBCD, fstNone, 0, 2), *BcdFromText("-123.45", 32, 2), BcdMinus12345()},
        TEncodingCase{"Blob", Field(ftcBlob), TBlobSlotValue{5}, {0x05, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TEncodingCase> &info) { return std::string(info.param.name); });

TEST(FieldSlot, IntegerSlotAtOffset25HoldsIndicatorThenValue) {
  TOneField one(Field(ftcInteger));
  WriteFieldValue(one.def, one.image, std::int64_t{1}, 0);
  // Offset 25 holds the indicator 1, then the integer 1 in four little-endian bytes.
  EXPECT_EQ(TBytes(one.image.begin() + 25, one.image.begin() + 30), (TBytes{1, 1, 0, 0, 0}));
}

TEST(FieldSlot, NullZeroesValueBytesAndReadsNull) {
  TOneField one(Field(ftcLargeInt));
  WriteFieldValue(one.def, one.image, std::int64_t{-1}, 0);
  // Writing monostate stores null: the indicator and all eight value bytes go back to zero.
  WriteFieldValue(one.def, one.image, std::monostate{}, 0);
  EXPECT_EQ(one.Slot(), TBytes(9, 0));
  EXPECT_TRUE(IsNull(ReadFieldValue(one.def, one.image)));
}

TEST(FieldSlot, NullBlobZeroesOnlyTheFirstBlockNumber) {
  TOneField one(Field(ftcBlob));
  std::fill(one.image.begin() + 26, one.image.begin() + 34, 0x11);
  one.image[25] = 1;
  // A null blob clears the indicator and the first four value bytes only; the last four keep 0x11.
  SetField(one.def, one.image, nullptr, 0);
  EXPECT_EQ(one.Slot(), (TBytes{0, 0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11}));
}

TEST(FieldSlot, BlobIndicatorFollowsTheFirstBlockNumber) {
  TOneField one(Field(ftcBlob));
  WriteFieldValue(one.def, one.image, TBlobSlotValue{0}, 0);
  EXPECT_EQ(one.image[25], 0);
  // Any nonzero block number, negative included, sets the indicator, and GetField returns the
  // number as written.
  WriteFieldValue(one.def, one.image, TBlobSlotValue{-3}, 0);
  EXPECT_EQ(one.image[25], 1);
  std::uint8_t value[4] = {};
  EXPECT_TRUE(GetField(one.def, one.image, value));
  EXPECT_EQ(LoadLittleEndian<std::int32_t>(value), -3);
}

TEST(FieldSlot, BooleanStoresOneForAnyNonzeroValue) {
  TOneField one(Field(ftcBoolean));
  const std::uint8_t five[2] = {5, 0};
  // Any nonzero two-byte input is stored as 1 0; a nonzero high byte alone reads back as true.
  SetField(one.def, one.image, five, 0);
  EXPECT_EQ(one.Slot(), (TBytes{1, 1, 0}));
  const std::uint8_t high[2] = {0, 1};
  SetField(one.def, one.image, high, 0);
  EXPECT_EQ(ReadFieldValue(one.def, one.image), TFieldValue{true});
}

struct TStringCase {
  const char *name;
  TFieldDef field;
  std::string given;
  TBytes valueBytes; // empty: stored as null
};

class StringRules : public ::testing::TestWithParam<TStringCase> {};

TEST_P(StringRules, StoreAsWritten) {
  const TStringCase &c = GetParam();
  TOneField one(c.field);
  // The value bytes are pre-filled with 0x55 to show that every byte past the text is cleared.
  std::fill(one.image.begin() + 26, one.image.end(), 0x55); // stale bytes are cleared
  SetField(one.def, one.image, reinterpret_cast<const std::uint8_t *>(c.given.c_str()), 0);
  // Empty input and input of blanks only are stored as null, with every slot byte zero.
  if (c.valueBytes.empty()) {
    EXPECT_EQ(one.Slot(), TBytes(one.def.PhysicalSize() + 1u, 0));
    EXPECT_TRUE(IsNull(ReadFieldValue(one.def, one.image)));
  } else {
    EXPECT_EQ(one.Slot(), Slot(1, c.valueBytes));
  }
}

TFieldDef Cased(std::uint8_t charCase) {
  TFieldDef def = Field(ftcString, fstNone, 6);
  def.SetCharCase(charCase);
  return def;
}

// Trailing blanks are trimmed unless the subtype is fixed-char, leading blanks stay, and text is
// cut to the declared size. Case 2 upper-cases and case 1 lower-cases, bytes above 127 such as
// 0xE9 and 0xC9 included.
INSTANTIATE_TEST_SUITE_P(
    Strings, StringRules,
    ::testing::Values(
        TStringCase{"Empty", Field(ftcString, fstNone, 4), "", {}},
        TStringCase{"OnlyBlanks", Field(ftcString, fstNone, 4), "   ", {}},
        TStringCase{"TrailingBlanksTrimmed", Field(ftcString, fstNone, 6), "abc   ", {'a', 'b', 'c', 0, 0, 0, 0}},
        TStringCase{
            "FixedCharKeepsBlanks", Field(ftcString, fstFixedChar, 6), "abc   ", {'a', 'b', 'c', ' ', ' ', ' ', 0}},
        TStringCase{"LeadingBlanksKept", Field(ftcString, fstNone, 4), " ab", {' ', 'a', 'b', 0, 0}},
        TStringCase{"CutToDeclaredSize", Field(ftcString, fstNone, 3), "abcdef", {'a', 'b', 'c', 0}},
        TStringCase{"Upper", Cased(2), "ab\xE9z", {'A', 'B', 0xC9, 'Z', 0, 0, 0}},
        TStringCase{"Lower", Cased(1), "AB\xC9z", {'a', 'b', 0xE9, 'z', 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TStringCase> &info) { return std::string(info.param.name); });

TEST(WideStringRules, TrimsBlankUnitsAndKeepsUnitsWithZeroBytes) {
  TOneField one(Field(ftcString, fstWideString, 4));
  WriteFieldValue(one.def, one.image, std::u16string(u"\u0100b  "), 0);
  // The unit 0x0100 is stored low byte first as 00 01; its zero byte does not end the text, while
  // the two trailing blank units are trimmed.
  EXPECT_EQ(one.Slot(), Slot(1, {0x00, 0x01, 'b', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadFieldValue(one.def, one.image), TFieldValue{std::u16string(u"\u0100b")});
  // A string of blank units only is stored as null.
  WriteFieldValue(one.def, one.image, std::u16string(u"  "), 0);
  EXPECT_TRUE(IsNull(ReadFieldValue(one.def, one.image)));
}

TEST(WideStringRules, CutToDeclaredCharactersAndCased) {
  TFieldDef def = Field(ftcString, fstWideString, 2);
  def.SetCharCase(2);
  TOneField one(def);
  WriteFieldValue(one.def, one.image, std::u16string(u"\u00e9xy"), 0);
  // Three characters are cut to the declared two and upper-cased.
  EXPECT_EQ(ReadFieldValue(one.def, one.image), TFieldValue{std::u16string(u"\u00c9X")});
}

TEST(VarBytes, ADamagedLengthIsClampedToTheSlot) {
  TOneField one(Field(ftcVarBytes, fstNone, 4));
  WriteFieldValue(one.def, one.image, TByteString{1, 2}, 0);
  EXPECT_EQ(one.Slot(), Slot(1, {2, 0, 1, 2}));
  // Byte 26 is the low byte of the length; 0xFF there claims 255 bytes, but reading returns only
  // the two data bytes the 4-byte slot holds after its length.
  one.image[26] = 0xFF;
  EXPECT_EQ(ReadFieldValue(one.def, one.image), TFieldValue{TByteString({1, 2})});
}

TEST(SystemFields, ReadAsPlainValuesAndNeverWritten) {
  TOneField one(Field(ftcInteger));
  // The record ID lives at a fixed offset outside any field slot and reads as a plain integer.
  StoreLittleEndian<std::int32_t>(one.image.data() + RecordIDOffset, 77);
  const TFieldDef &id = RecordIDFieldDef();
  EXPECT_EQ(ReadFieldValue(id, one.image), TFieldValue{std::int64_t{77}});
  const std::uint8_t other[4] = {1, 0, 0, 0};
  // Writing through the system definition leaves the stored ID at 77.
  SetField(id, one.image, other, 0);
  EXPECT_EQ(LoadLittleEndian<std::int32_t>(one.image.data() + RecordIDOffset), 77);
  std::fill(one.image.begin() + RecordHashOffset, one.image.begin() + RecordHashOffset + 16, 0xAB);
  EXPECT_EQ(ReadFieldValue(RecordHashFieldDef(), one.image), TFieldValue{TByteString(16, 0xAB)});
}

TEST(DamagedDefinitions, RaiseInsteadOfTouchingMemoryOutsideTheImage) {
  TOneField one(Field(ftcInteger));
  TFieldDef beyond = one.def;
  // An offset two bytes before the image's end leaves no room for the slot, so reading and writing
  // both throw out_of_range.
  beyond.SetRecordOffset(static_cast<std::uint16_t>(one.image.size() - 2));
  EXPECT_THROW(ReadFieldValue(beyond, one.image), std::out_of_range);
  EXPECT_THROW(WriteFieldValue(beyond, one.image, std::int64_t{1}, 0), std::out_of_range);
  TFieldDef shortBoolean = Laid({Field(ftcBoolean)}).front();
  // A boolean whose physical size is cut to 1 is refused on write, raw or typed.
  shortBoolean.SetPhysicalSize(1);
  EXPECT_THROW(SetField(shortBoolean, one.image, one.image.data(), 0), std::out_of_range);
  EXPECT_THROW(WriteFieldValue(shortBoolean, one.image, true, 0), std::out_of_range);
}

TEST(TypedValues, UnsuitedAlternativesAndOverflowsAreRefused) {
  TOneField small(Field(ftcSmallInt));
  // 32768 is one past the SmallInt maximum, and a double is refused for this field; both throw
  // invalid_argument and leave the slot zeroed.
  EXPECT_THROW(WriteFieldValue(small.def, small.image, std::int64_t{32768}, 0), std::invalid_argument);
  EXPECT_THROW(WriteFieldValue(small.def, small.image, 1.0, 0), std::invalid_argument);
  EXPECT_EQ(small.Slot(), TBytes(3, 0));
}

TEST(TypedValues, BytesThatDoNotFitAreRefusedNotCut) {
  const struct {
    const char *name;
    TFieldDef field;
    std::size_t fits;  // the most bytes the field takes
  } cases[] = {{"Bytes", Field(ftcBytes, fstNone, 3), 3}, {"VarBytes keeps two for the length", Field(ftcVarBytes, fstNone, 8), 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TOneField one(c.field);
    // Exactly the capacity is accepted and read back; one byte more throws and leaves the slot
    // unchanged.
    const TByteString full(c.fits, 0x5A);
    WriteFieldValue(one.def, one.image, full, 0);
    EXPECT_EQ(ReadFieldValue(one.def, one.image), TFieldValue(full));
    const TBytes before = one.Slot();
    EXPECT_THROW(WriteFieldValue(one.def, one.image, TByteString(c.fits + 1, 0x5A), 0), std::invalid_argument);
    EXPECT_EQ(one.Slot(), before);
  }
}

struct TBcdCase {
  const char *text;
  std::uint8_t precision;
  std::uint8_t scale;
  const char *expected; // nullptr: refused
};

class BcdText : public ::testing::TestWithParam<TBcdCase> {};

TEST_P(BcdText, EncodesAndDecodes) {
  const TBcdCase &c = GetParam();
  const auto value = BcdFromText(c.text, c.precision, c.scale);
  if (c.expected == nullptr) {
    EXPECT_FALSE(value);
    return;
  }
  ASSERT_TRUE(value);
  EXPECT_EQ(BcdToText(*value), std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Texts, BcdText,
                         ::testing::Values(TBcdCase{"-123.45", 32, 2, "-123.45"}, TBcdCase{"7", 32, 0, "7"},
                                           TBcdCase{"+.5", 4, 2, "0.50"}, TBcdCase{"1.005", 32, 2, "1.01"},
                                           TBcdCase{"-1.004", 32, 2, "-1.00"}, TBcdCase{"99.995", 4, 2, nullptr},
                                           TBcdCase{"99.994", 4, 2, "99.99"}, TBcdCase{"-0.001", 8, 2, "0.00"},
                                           TBcdCase{"1e5", 32, 0, nullptr}, TBcdCase{"", 32, 0, nullptr},
                                           TBcdCase{"1", 65, 0, nullptr}));

TEST(BcdValue, NegativeZeroHasNoSignAndComparisonsOrderValues) {
  // Byte 1 is 2, the scale with the sign bit clear, unlike the 0x82 of -123.45.
  EXPECT_EQ(BcdFromText("-0.00", 32, 2)->Bytes[1], 2);
  // Values compare across differing precision and scale: -2 is below -1.5, 10 above 9.99, and 1.50
  // equals 1.5.
  EXPECT_EQ(CompareBcd(*BcdFromText("-2", 32, 2), *BcdFromText("-1.5", 10, 1)), -1);
  EXPECT_EQ(CompareBcd(*BcdFromText("10", 32, 2), *BcdFromText("9.99", 4, 2)), 1);
  EXPECT_EQ(CompareBcd(*BcdFromText("1.50", 32, 2), *BcdFromText("1.5", 8, 1)), 0);
  TBcdValue damaged = *BcdFromText("1", 2, 0);
  // 0xAF is no pair of decimal digits, so neither conversion to text nor comparison gives a
  // result.
  damaged.Bytes[2] = 0xAF;
  EXPECT_FALSE(BcdToText(damaged));
  EXPECT_FALSE(CompareBcd(damaged, damaged));
}

} // namespace
} // namespace nexora
