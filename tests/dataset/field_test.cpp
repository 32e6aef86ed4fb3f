/*
 * Checks TField conversions over one-value TMemoryDataSets. It covers how each accessor reads a
 * stored value by field type, the errors for text that is no number, date and time text, how
 * VariantToNative converts written values, and which field class CreateFieldOfType picks for each
 * data type.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dataset/dataset_error.h"
#include "dataset/field_conversion.h"
#include "dataset/fields.h"
#include "memory_dataset.h"
#include "support/date_time.h"

namespace nexora {
namespace {

using testing::TMemoryDataSet;

// Stored is the row's value; the other members are what AsString, AsInteger, AsFloat and AsBoolean
// must return for it.
struct TReadCase {
  TFieldDataType Type;
  Variant Stored;
  std::string Text;
  std::int64_t Integer;
  double Float;
  // Nothing: the value has no boolean form.
  std::optional<bool> Boolean;
};

// A one-row dataset whose single field has the type and holds the value.
TMemoryDataSet OneValue(TFieldDataType type, const Variant &value) {
  // FieldNo 1 maps to column 0 of the single row.
  return TMemoryDataSet({{.Name = "F", .DataType = type, .Size = 10, .FieldNo = 1}}, {{value}});
}

class FieldReads : public ::testing::TestWithParam<TReadCase> {};

TEST_P(FieldReads, EveryAccessorConvertsTheStoredValue) {
  const TReadCase &c = GetParam();
  TMemoryDataSet dataSet = OneValue(c.Type, c.Stored);
  dataSet.Open();
  TField &field = dataSet.Fields(0);
  EXPECT_EQ(field.DataType(), c.Type);
  EXPECT_FALSE(field.IsNull());
  EXPECT_EQ(field.AsString(), c.Text);
  EXPECT_EQ(field.AsInteger(), c.Integer);
  EXPECT_DOUBLE_EQ(field.AsFloat(), c.Float);
  if (c.Boolean) {
    EXPECT_EQ(field.AsBoolean(), *c.Boolean);
  } else {
    EXPECT_THROW(field.AsBoolean(), EDatabaseError);
  }
}

// Each case pins one rule. Float 2.5 reads as integer 3. Integers read as boolean by being
// non-zero, so -7 and 2^40 are true and 0 is false. Text and floats have no boolean form. Test
// names are built from the case index.
INSTANTIATE_TEST_SUITE_P(Types, FieldReads,
                         ::testing::Values(TReadCase{ftString, std::string("42"), "42", 42, 42.0, std::nullopt},
                                           TReadCase{ftBoolean, false, "False", 0, 0.0, false},
                                           TReadCase{ftInteger, std::int64_t{-7}, "-7", -7, -7.0, true},
                                           TReadCase{ftSmallint, std::int64_t{0}, "0", 0, 0.0, false},
                                           TReadCase{ftBoolean, true, "True", 1, 1.0, true},
                                           TReadCase{ftFloat, 2.5, "2.5", 3, 2.5, std::nullopt},
                                           TReadCase{ftLargeint, std::int64_t{1} << 40, "1099511627776",
                                                     std::int64_t{1} << 40, 1099511627776.0, true}),
                         [](const auto &info) { return "Type" + std::to_string(info.index); });

TEST(FieldConversions, TextsThatAreNoNumberFailWithTheValueInTheMessage) {
  TMemoryDataSet dataSet = OneValue(ftString, std::string("abc"));
  dataSet.Open();
  try {
    dataSet.Fields(0).AsInteger();
    FAIL() << "not a number";
  } catch (const EDatabaseError &error) {
    // The failing text is quoted in the message.
    EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
  }
  EXPECT_THROW(dataSet.Fields(0).AsFloat(), EDatabaseError);
  EXPECT_THROW(dataSet.Fields(0).AsBoolean(), EDatabaseError);
}

// ftDate shows only the date, ftTime only the time with milliseconds, and ftDateTime both.
// AsDateTime returns the stored number unchanged.
TEST(FieldConversions, DatesAndTimesShowByTheirType) {
  const double stamp = EncodeDateTime(DayNumberOf(2026, 2, 28), MillisecondsOfDay(23, 59, 58, 999));
  const struct {
    TFieldDataType Type;
    double Value;
    const char *Text;
  } cases[] = {{ftDate, EncodeDateTime(DayNumberOf(2026, 2, 28), 0), "2026-02-28"},
               {ftTime, EncodeDateTime(0, MillisecondsOfDay(7, 5, 0, 0)), "07:05:00.000"},
               {ftDateTime, stamp, "2026-02-28 23:59:58.999"}};
  for (const auto &c : cases) {
    TMemoryDataSet dataSet = OneValue(c.Type, TDateTime{c.Value});
    dataSet.Open();
    EXPECT_EQ(dataSet.Fields(0).AsString(), c.Text);
    EXPECT_DOUBLE_EQ(dataSet.Fields(0).AsDateTime(), c.Value);
  }
}

TEST(FieldConversions, WritesTakeTheFieldsOwnForm) {
  // Text is trimmed before it becomes an integer. UTF-8 text becomes a UTF-16 string, and a double
  // becomes a decimal whose Text is 1.5. Null stays null, and an integer cannot become a date.
  EXPECT_EQ(std::get<std::int64_t>(VariantToNative(std::string(" 12 "), ftInteger, "F")), 12);
  EXPECT_EQ(std::get<std::u16string>(VariantToNative(std::string("\xCE\xA9"), ftWideString, "F")), u"\u03A9");
  EXPECT_EQ(std::get<TDecimal>(VariantToNative(1.5, ftBCD, "F")).Text, "1.5");
  EXPECT_TRUE(VarIsNull(VariantToNative(Variant{}, ftInteger, "F")));
  EXPECT_THROW(VariantToNative(std::int64_t{1}, ftDate, "F"), EDatabaseError);
}

TEST(FieldTypes, EachDataTypeHasItsFieldClass) {
  for (const TFieldDataType type :
       {ftString,  ftFixedChar, ftWideString, ftGuid,     ftSmallint, ftInteger, ftWord,
        ftAutoInc, ftLargeint,  ftBoolean,    ftFloat,    ftCurrency, ftBCD,     ftDate,
        ftTime,    ftDateTime,  ftBytes,      ftVarBytes, ftBlob,     ftMemo,    ftGraphic}) {
    const std::unique_ptr<TField> field = CreateFieldOfType(type, 8);
    ASSERT_NE(field, nullptr) << type;
    EXPECT_EQ(field->DataType(), type);
    // Only the three blob types report IsBlob.
    EXPECT_EQ(field->IsBlob(), type == ftBlob || type == ftMemo || type == ftGraphic);
  }
  // Types with no field class give nullptr.
  EXPECT_EQ(CreateFieldOfType(ftUnknown, 0), nullptr);
  EXPECT_EQ(CreateFieldOfType(ftADT, 0), nullptr);
  TStringField field;
  field.SetFieldName("Code");
  // The display label defaults to the field name until one is set.
  EXPECT_EQ(field.DisplayLabel(), "Code");
  field.SetDisplayLabel("The code");
  EXPECT_EQ(field.DisplayName(), "The code");
  // A field with no dataset cannot read its value.
  EXPECT_THROW(field.AsString(), EDatabaseError); // no dataset
}

} // namespace
} // namespace nexora
