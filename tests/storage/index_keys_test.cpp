/*
 * Tests how index keys are built from record images and compared, and how text-index keys are laid
 * out. OneFieldKeys builds a one-field table context, derives a TKeyLayout from an index
 * definition, then fills a zeroed record and passes it to BuildKey. The parameterised suites check
 * each field type twice: KeyForms checks the exact bytes of the key, and KeyOrder checks that
 * CompareKeys follows value order. Standalone tests cover BCD rounding, descending segments,
 * partial-length comparison, case folding, locale collation, appended record IDs, system fields
 * and text keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "index_test_support.h"
#include "storage/index/index_keys.h"
#include "storage/record/bcd_value.h"
#include "support/byte_order.h"

namespace nexora {
namespace {

using testing::MakeIndexDef;
using testing::TTestIndexContext;
using TBytes = std::vector<std::uint8_t>;

// One key field over a table of one field: its record image, key and layout.
class OneFieldKeys {
public:
  // The layout is copied out of the optional returned by ForIndex, so the constructor relies on
  // every field type used here getting a layout.
  OneFieldKeys(std::uint8_t type, std::uint16_t size, bool unique = true, bool caseInsensitive = false,
               std::uint8_t subtype = fstNone) {
    field_ = context_.Add(type, size, subtype);
    TIndexDef def = MakeIndexDef("ByField", {field_}, unique);
    def.SetCaseInsensitive(caseInsensitive);
    layout_ = *TKeyLayout::ForIndex(def, context_);
  }

  // The key of a record whose field holds value (null when the value is empty).
  TBytes Key(const TBytes &value, std::int32_t recordID = 7) const {
    // The record starts zeroed, so an empty value leaves the field's indicator at zero, which
    // BuildKey turns into a null key with a zero leading byte.
    TBytes record(context_.RecordSize(), 0);
    // The record ID is always written because non-unique layouts append it to the key after the
    // fields.
    StoreLittleEndian(record.data() + RecordIDOffset, recordID);
    const TFieldDef &def = *context_.FieldDef(field_);
    if (!value.empty()) {
      // The field's record slot is one indicator byte followed by the little-endian value, which
      // is why the copy starts at offset + 1.
      record[def.RecordOffset()] = FieldIndicatorValue;
      std::memcpy(record.data() + def.RecordOffset() + 1, value.data(), value.size());
    }
    // The key buffer is sized from the layout; BuildKey writes exactly KeyLength bytes.
    TBytes key(static_cast<std::size_t>(layout_.KeyLength));
    BuildKey(layout_, record, key.data());
    return key;
  }
  int Compare(const TBytes &a, const TBytes &b) const {
    return CompareKeys(layout_, a.data(), b.data(), layout_.KeyLength);
  }
  const TKeyLayout &Layout() const { return layout_; }

private:
  TTestIndexContext context_;
  std::int16_t field_ = 0;
  TKeyLayout layout_;
};

// Produces the in-record byte image of a number, such as 1 as an int32 giving {1, 0, 0, 0}.
template <typename T> TBytes LittleEndian(T value) {
  TBytes bytes(sizeof(T));
  StoreLittleEndian(bytes.data(), value);
  return bytes;
}

TBytes Text(const std::string &text) { return TBytes(text.begin(), text.end()); }

// A BCD image of precision digits (given as text, most significant first), scale of them
// after the point.
TBytes BcdImage(const std::string &digits, std::uint8_t scale, bool negative = false) {
  // Packs two digits per byte with the first in the high nibble, so "0012" gives digit bytes 0x00
  // and 0x12.
  TBytes bytes(BcdSize, 0);
  bytes[BcdPrecisionOffset] = static_cast<std::uint8_t>(digits.size());
  bytes[BcdSignScaleOffset] = static_cast<std::uint8_t>(scale | (negative ? BcdNegativeBit : 0));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto digit = static_cast<std::uint8_t>(digits[i] - '0');
    bytes[BcdDigitsOffset + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
  return bytes;
}

// Precision 8, scale 3.
TBytes Bcd(const std::string &text) {
  // Pads the whole part to five digits and the fraction to three, so "12.5" becomes "00012" +
  // "500" with precision 8 and scale 3.
  const bool negative = text.front() == '-';
  const std::string number = negative ? text.substr(1) : text;
  const std::size_t point = number.find('.');
  std::string whole = number.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
  fraction.resize(3, '0');
  whole.insert(0, 5 - whole.size(), '0');
  return BcdImage(whole + fraction, 3, negative);
}

struct TKeyFormCase {
  const char *Name;
  std::uint8_t Type;
  std::uint16_t Size;
  TBytes Value;
  TBytes Expected;
};

class KeyForms : public ::testing::TestWithParam<TKeyFormCase> {};

// Every expected image starts with the indicator byte (1 present, 0 null) and then the value.
// Signed values appear big-endian with the sign bit flipped, for example 1 gives 0x80000001 and -1
// gives 0x7FFFFFFF. Word and Boolean appear big-endian without the flip.
TEST_P(KeyForms, AreBigEndianByteComparableImages) {
  const TKeyFormCase &c = GetParam();
  const OneFieldKeys keys(c.Type, c.Size);
  EXPECT_EQ(keys.Key(c.Value), c.Expected);
}

// For floats a positive value only flips the sign bit, 0x3FF0... becoming 0xBFF0..., while a
// negative one inverts every bit. Negative BCD is -125000, whose int64 image ...FE17B8 gets the
// sign flip. A string of size 5 occupies 6 key bytes.
INSTANTIATE_TEST_SUITE_P(
    EveryType, KeyForms,
    ::testing::Values(
        TKeyFormCase{"Integer", ftcInteger, 0, LittleEndian<std::int32_t>(1), {1, 0x80, 0, 0, 1}},
        TKeyFormCase{"NegativeInteger", ftcInteger, 0, LittleEndian<std::int32_t>(-1), {1, 0x7F, 0xFF, 0xFF, 0xFF}},
        TKeyFormCase{"Date", ftcDate, 0, LittleEndian<std::int32_t>(737425), {1, 0x80, 0x0B, 0x40, 0x91}},
        TKeyFormCase{"Time", ftcTime, 0, LittleEndian<std::int32_t>(45000000), {1, 0x82, 0xAE, 0xA5, 0x40}},
        TKeyFormCase{"SmallInt", ftcSmallInt, 0, LittleEndian<std::int16_t>(-2), {1, 0x7F, 0xFE}},
        TKeyFormCase{"Word", ftcWord, 0, LittleEndian<std::uint16_t>(0x1234), {1, 0x12, 0x34}},
        TKeyFormCase{"Boolean", ftcBoolean, 0, LittleEndian<std::uint16_t>(1), {1, 0x00, 0x01}},
        TKeyFormCase{"LargeInt",
                     ftcLargeInt,
                     0,
                     LittleEndian<std::int64_t>(-2),
                     {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        TKeyFormCase{"Float", ftcFloat, 0, LittleEndian<double>(1.0), {1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        TKeyFormCase{"NegativeFloat",
                     ftcFloat,
                     0,
                     LittleEndian<double>(-1.0),
                     {1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        TKeyFormCase{"DateTime", ftcDateTime, 0, LittleEndian<double>(0.0), {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        // 12.5 scaled by 10000 is 125000 = 0x1E848.
        TKeyFormCase{"Bcd", ftcBCD, 8, Bcd("12.5"), {1, 0x80, 0, 0, 0, 0, 0x01, 0xE8, 0x48}},
        TKeyFormCase{"NegativeBcd", ftcBCD, 8, Bcd("-12.5"), {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x17, 0xB8}},
        TKeyFormCase{"String", ftcString, 5, Text("abc"), {1, 'a', 'b', 'c', 0, 0, 0}},
        TKeyFormCase{"Bytes", ftcBytes, 3, TBytes{9, 0, 7}, {1, 9, 0, 7}},
        TKeyFormCase{"Null", ftcInteger, 0, TBytes{}, {0, 0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.Name); });

// BcdKeyValue scales to four decimals. 1.23445 gives 12344.5, which rounds away from zero to 12345
// or -12345, while 1.23444 gives 12344. Scale 0 "12" gives 120000, twenty nines clamp to the int64
// maximum, and a digit byte with nibbles above 9 yields 0.
TEST(KeyForms, BcdRoundsBeyondFourDecimalsAndSaturates) {
  EXPECT_EQ(BcdKeyValue(BcdImage("0000123445", 5).data()), 12345);
  EXPECT_EQ(BcdKeyValue(BcdImage("0000123445", 5, true).data()), -12345);
  EXPECT_EQ(BcdKeyValue(BcdImage("0000123444", 5).data()), 12344);
  EXPECT_EQ(BcdKeyValue(BcdImage("12", 0).data()), 120000);
  EXPECT_EQ(BcdKeyValue(BcdImage("99999999999999999999", 0).data()), std::numeric_limits<std::int64_t>::max());
  TBytes damaged = BcdImage("0001", 0);
  damaged[BcdDigitsOffset] = 0xAB;
  EXPECT_EQ(BcdKeyValue(damaged.data()), 0);
}

struct TOrderCase {
  const char *Name;
  std::uint8_t Type;
  std::uint16_t Size;
  std::vector<TBytes> Ascending;
};

class KeyOrder : public ::testing::TestWithParam<TOrderCase> {};

// Both directions are checked, so CompareKeys must be antisymmetric for each neighbouring pair,
// not just return nonzero.
TEST_P(KeyOrder, BytewiseOrderIsValueOrder) {
  const TOrderCase &c = GetParam();
  const OneFieldKeys keys(c.Type, c.Size);
  for (std::size_t i = 1; i < c.Ascending.size(); ++i) {
    EXPECT_LT(keys.Compare(keys.Key(c.Ascending[i - 1]), keys.Key(c.Ascending[i])), 0) << "at " << i;
    EXPECT_GT(keys.Compare(keys.Key(c.Ascending[i]), keys.Key(c.Ascending[i - 1])), 0) << "at " << i;
  }
}

// The Integer list starts with an empty value: a null key's zero indicator sorts before INT32_MIN.
// Strings order bytewise, so "AB" falls between "A" and "B" and uppercase comes before "a".
INSTANTIATE_TEST_SUITE_P(
    EveryType, KeyOrder,
    ::testing::Values(
        TOrderCase{"Integer",
                   ftcInteger,
                   0,
                   {{},
                    LittleEndian<std::int32_t>(INT32_MIN),
                    LittleEndian<std::int32_t>(-5),
                    LittleEndian<std::int32_t>(0),
                    LittleEndian<std::int32_t>(3),
                    LittleEndian<std::int32_t>(INT32_MAX)}},
        TOrderCase{"SmallInt",
                   ftcSmallInt,
                   0,
                   {LittleEndian<std::int16_t>(-300), LittleEndian<std::int16_t>(-1), LittleEndian<std::int16_t>(2)}},
        TOrderCase{"LargeInt",
                   ftcLargeInt,
                   0,
                   {LittleEndian<std::int64_t>(INT64_MIN), LittleEndian<std::int64_t>(-1),
                    LittleEndian<std::int64_t>(1LL << 40)}},
        TOrderCase{"Float",
                   ftcFloat,
                   0,
                   {LittleEndian<double>(-1e300), LittleEndian<double>(-2.5), LittleEndian<double>(-1e-300),
                    LittleEndian<double>(0.0), LittleEndian<double>(1e-300), LittleEndian<double>(2.5),
                    LittleEndian<double>(1e300)}},
        TOrderCase{"Bcd", ftcBCD, 8, {Bcd("-100.5"), Bcd("-0.001"), Bcd("0"), Bcd("0.001"), Bcd("99999.999")}},
        TOrderCase{"String", ftcString, 8, {Text("A"), Text("AB"), Text("B"), Text("a")}}),
    [](const auto &info) { return std::string(info.param.Name); });

// The key images themselves must match, not just compare equal, so BuildKey must map -0.0 to the
// same bytes as 0.0.
TEST(KeyCompare, NegativeZeroEqualsZero) {
  const OneFieldKeys keys(ftcFloat, 0);
  EXPECT_EQ(keys.Key(LittleEndian<double>(-0.0)), keys.Key(LittleEndian<double>(0.0)));
}

TEST(KeyCompare, DescendingFieldOrIndexInvertsItsSegmentOnly) {
  TTestIndexContext context;
  const std::int16_t a = context.Add(ftcInteger);
  const std::int16_t b = context.Add(ftcInteger);
  const auto key = [&](const TKeyLayout &layout, std::int32_t va, std::int32_t vb) {
    TBytes record(context.RecordSize(), 0);
    record[context.FieldDef(a)->RecordOffset()] = 1;
    StoreLittleEndian(record.data() + context.FieldDef(a)->RecordOffset() + 1, va);
    record[context.FieldDef(b)->RecordOffset()] = 1;
    StoreLittleEndian(record.data() + context.FieldDef(b)->RecordOffset() + 1, vb);
    TBytes bytes(static_cast<std::size_t>(layout.KeyLength));
    BuildKey(layout, record, bytes.data());
    return bytes;
  };
  // Field index 1 (b) is descending, so only b's bytes are inverted: a still orders ascending (1
  // before 2), while b=9 sorts before b=3.
  TIndexDef def = MakeIndexDef("Both", {a, b}, true);
  def.SetFieldDescending(1, true);
  const TKeyLayout fieldDescending = *TKeyLayout::ForIndex(def, context);
  const auto compare = [](const TKeyLayout &layout, const TBytes &x, const TBytes &y) {
    return CompareKeys(layout, x.data(), y.data(), layout.KeyLength);
  };
  EXPECT_LT(compare(fieldDescending, key(fieldDescending, 1, 9), key(fieldDescending, 2, 0)), 0);
  EXPECT_LT(compare(fieldDescending, key(fieldDescending, 1, 9), key(fieldDescending, 1, 3)), 0);

  // Turning the field back ascending and the whole index descending reverses both segments, so
  // (1,9) now follows (2,0) and (1,3) follows (1,9).
  def.SetFieldDescending(1, false);
  def.SetDescending(true);
  const TKeyLayout indexDescending = *TKeyLayout::ForIndex(def, context);
  EXPECT_GT(compare(indexDescending, key(indexDescending, 1, 9), key(indexDescending, 2, 0)), 0);
  EXPECT_GT(compare(indexDescending, key(indexDescending, 1, 3), key(indexDescending, 1, 9)), 0);
}

TEST(KeyCompare, PartialLengthComparesLeadingFieldsOnly) {
  TTestIndexContext context;
  const std::int16_t name = context.Add(ftcString, 10);
  const std::int16_t number = context.Add(ftcInteger);
  // The name segment is 1 indicator + 11 bytes (size 10 plus one), and the integer follows at byte
  // 12.
  const TKeyLayout layout = *TKeyLayout::ForIndex(MakeIndexDef("NameNumber", {name, number}, true), context);
  const auto key = [&](const std::string &text, std::int32_t value) {
    TBytes record(context.RecordSize(), 0);
    const std::size_t at = context.FieldDef(name)->RecordOffset();
    record[at] = 1;
    std::memcpy(record.data() + at + 1, text.data(), text.size());
    record[context.FieldDef(number)->RecordOffset()] = 1;
    StoreLittleEndian(record.data() + context.FieldDef(number)->RecordOffset() + 1, value);
    TBytes bytes(static_cast<std::size_t>(layout.KeyLength));
    BuildKey(layout, record, bytes.data());
    return bytes;
  };
  const TBytes smithOne = key("SMITH", 1);
  const TBytes smithTwo = key("SMITH", 2);
  const TBytes smythe = key("SMYTHE", 1);
  EXPECT_LT(CompareKeys(layout, smithOne.data(), smithTwo.data(), layout.KeyLength), 0);
  // A length of 12 covers only the name segment, so "SMITH" with numbers 1 and 2 compares equal.
  EXPECT_EQ(CompareKeys(layout, smithOne.data(), smithTwo.data(), 12), 0);
  // A partial string: its first characters, after the indicator byte.
  EXPECT_EQ(CompareKeys(layout, smithOne.data(), smythe.data(), 1 + 2), 0);
  // At 1 + 3 bytes the third character is included, and 'I' is below 'Y'.
  EXPECT_LT(CompareKeys(layout, smithOne.data(), smythe.data(), 1 + 3), 0);
}

TEST(KeyCompare, CaseInsensitiveIndexUpperCasesStrings) {
  const OneFieldKeys sensitive(ftcString, 6);
  const OneFieldKeys insensitive(ftcString, 6, true, true);
  // Case-insensitive keys are stored upper-cased; a string of size 6 takes 7 key bytes, hence the
  // four trailing zeros.
  EXPECT_EQ(insensitive.Key(Text("abc")), (TBytes{1, 'A', 'B', 'C', 0, 0, 0, 0}));
  // Bytewise 'a' (0x61) is above 'D' (0x44), so the case-sensitive index puts "abc" after "ABD".
  EXPECT_GT(sensitive.Compare(sensitive.Key(Text("abc")), sensitive.Key(Text("ABD"))), 0);
  EXPECT_LT(insensitive.Compare(insensitive.Key(Text("abc")), insensitive.Key(Text("ABD"))), 0);
  EXPECT_EQ(insensitive.Compare(insensitive.Key(Text("abc")), insensitive.Key(Text("ABC"))), 0);
}

TEST(KeyCompare, LocaleCollationOrdersStrings) {
  constexpr std::uint32_t EnglishUS = 1033;
  // The test is skipped rather than failed when the engine cannot provide the locale.
  if (!TDataEngine::IsLocaleAvailable(EnglishUS)) {
    GTEST_SKIP() << "locale 1033 is not available";
  }
  TTestIndexContext context;
  context.localeId = EnglishUS;
  const std::int16_t field = context.Add(ftcString, 6);
  const TKeyLayout layout = *TKeyLayout::ForIndex(MakeIndexDef("Name", {field}, true), context);
  const TBytes lower{1, 'a', 0, 0, 0, 0, 0};
  const TBytes upper{1, 'B', 0, 0, 0, 0, 0};
  // Bytewise 'B' sorts before 'a'; the collation puts a first.
  EXPECT_LT(CompareKeys(layout, lower.data(), upper.data(), layout.KeyLength), 0);
}

TEST(KeyLength, NonUniqueIntegerIndexAppendsTheRecordID) {
  const OneFieldKeys keys(ftcInteger, 0, false);
  EXPECT_EQ(keys.Layout().KeyLength, 1 + 4 + 4);
  // The record ID is appended with the same sign-flipped big-endian form as an integer but without
  // an indicator byte, so ID 2 becomes 0x80000002.
  EXPECT_EQ(keys.Key(LittleEndian<std::int32_t>(5), 2), (TBytes{1, 0x80, 0, 0, 5, 0x80, 0, 0, 2}));
  // Equal values are told apart by the record ID, compared after the fields.
  EXPECT_LT(keys.Compare(keys.Key(LittleEndian<std::int32_t>(5), 2), keys.Key(LittleEndian<std::int32_t>(5), 3)), 0);
}

TEST(KeyLength, SystemFieldsHaveTheirOwnKeySizes) {
  TTestIndexContext context;
  const TKeyLayout layout =
      *TKeyLayout::ForIndex(MakeIndexDef("System", {RecordIDFieldNumber, RecordHashFieldNumber}, true), context);
  // The record ID field takes 4 bytes and the hash field 16, each after its own indicator byte.
  EXPECT_EQ(layout.KeyLength, (4 + 1) + (16 + 1));
  TBytes record(context.RecordSize(), 0);
  StoreLittleEndian<std::int32_t>(record.data() + RecordIDOffset, 258);
  record[RecordHashOffset] = 0xAA;
  TBytes key(static_cast<std::size_t>(layout.KeyLength));
  BuildKey(layout, record, key.data());
  // 258 is 0x102, so the ID segment is 1, 0x80, 0, 1, 2, and the hash segment starts with
  // indicator 1 and the hash's first byte 0xAA.
  EXPECT_EQ(TBytes(key.begin(), key.begin() + 7), (TBytes{1, 0x80, 0, 1, 2, 1, 0xAA}));
  // A field number absent from the context makes ForIndex return an empty optional rather than a
  // layout.
  EXPECT_FALSE(TKeyLayout::ForIndex(MakeIndexDef("Unknown", {9}, true), context).has_value());
}

// Byte 0 is 1, the word 0x0102 is stored big-endian at bytes 1-2, and the upper-cased word starts
// at byte 3 padded with zeros.
TEST(TextKeys, HoldFieldWordAndRecordIDAndCompareThreeWays) {
  TBytes key(TextKeyLength);
  BuildTextKey(0, 0x0102, "fish", -1, key.data());
  TBytes expected(TextKeyLength, 0);
  expected[0] = 1;
  expected[1] = 1;
  expected[2] = 2;
  std::memcpy(expected.data() + 3, "FISH", 4);
  // The record ID -1 sits at byte 64 with its sign bit flipped, giving 0x7FFFFFFF.
  expected[64] = 0x7F;
  expected[65] = expected[66] = expected[67] = 0xFF;
  EXPECT_EQ(key, expected);

  const TKeyLayout layout = TKeyLayout::ForTextIndex(0);
  TBytes other(TextKeyLength);
  BuildTextKey(0, 0x0102, "FISHES", -1, other.data());
  // "FISH" sorts before "FISHES" because the zero padding is below 'E'.
  EXPECT_LT(CompareKeys(layout, key.data(), other.data(), TextKeyLength), 0);
  BuildTextKey(0, 0x0102, "fish", 5, other.data());
  // With the same word, the record ID decides: -1 (0x7FFFFFFF) sorts before 5 (0x80000005).
  // Stopping at TextKeyRecordIDOffset ignores it.
  EXPECT_LT(CompareKeys(layout, key.data(), other.data(), TextKeyLength), 0);
  EXPECT_EQ(CompareKeys(layout, key.data(), other.data(), TextKeyRecordIDOffset), 0);
  BuildTextKey(0, 0x0001, "zebra", 5, other.data());
  // The word number at bytes 1-2 compares before the text, so 0x0102 after 0x0001 outweighs "FISH"
  // before "ZEBRA".
  EXPECT_GT(CompareKeys(layout, key.data(), other.data(), TextKeyLength), 0);
}

TEST(TextKeys, LongWordsKeepSixtyCharacters) {
  TBytes key(TextKeyLength);
  BuildTextKey(0, 1, std::string(70, 'w'), 1, key.data());
  // Reading from byte 3 up to the first zero yields exactly 60 'W's, so the word is truncated to
  // 60 characters and followed by a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(key.data() + 3)), std::string(60, 'W'));
}

} // namespace
} // namespace nexora
