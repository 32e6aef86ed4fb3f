/*
 * Checks how engine field definitions appear as dataset fields through the table component.
 * KindCases pairs one non-BLOB engine field of each kind with the value written to it and the data
 * type, size and text expected back. The first test builds a one-record table from those cases
 * plus auto-increment, BLOB, memo, graphic and never-written string fields, and reads each one
 * through the table. A second test feeds DatasetFieldTypeOf a list of engine type and subtype
 * pairs. A third shows that SetTableName reloads the engine definitions and that descriptions
 * become display labels only when AutoDisplayLabels is on.
 */
#include <gtest/gtest.h>

#include "components/engine_field_map.h"
#include "cursor/blob_handles.h"
#include "storage/record/bcd_value.h"
#include "support/date_time.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::TTableFixture;

// One field of every kind: its engine definition, the value written, and what the table
// component reads back.
struct TKindCase {
  TFieldDef Def;
  TFieldValue Stored;
  TFieldDataType DataType;
  std::int32_t Size;
  std::string Text;
};

// Takes the definition by value so the decimals can be set inside a braced list entry and the copy
// returned.
TFieldDef WithDecimals(TFieldDef def, std::uint8_t decimals) {
  def.SetDecimals(decimals);
  return def;
}

std::vector<TKindCase> KindCases() {
  // The same day and time feed the D, T and DT cases, so the date-time text is the date text and
  // the time text joined.
  const std::int32_t day = DayNumberOf(2026, 2, 28);
  const std::int32_t time = MillisecondsOfDay(23, 59, 58, 999);
  // A braced list is evaluated left to right, so ++n numbers the 17 cases 1 to 17 in list order,
  // which is what the FieldNo check expects.
  std::uint16_t n = 0;
  // Size is the declared length for character and byte kinds, the decimal count for BCD (3) and 0
  // for the rest; fixed-width text keeps its trailing blanks.
  return {
      {FieldDefOf("Str", ftcString, 10, ++n), std::string("abc"), ftString, 10, "abc"},
      {FieldDefOf("Fixed", ftcString, 5, ++n, fstFixedChar), std::string("ab  "), ftFixedChar, 5, "ab  "},
      {FieldDefOf("Wide", ftcString, 6, ++n, fstWideString), std::u16string(u"\u03A9m"), ftWideString, 6, "\xCE\xA9m"},
      {FieldDefOf("Guid", ftcString, 38, ++n, fstGuid), std::string("{01234567-89AB-CDEF-0123-456789ABCDEF}"), ftGuid,
       38, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {FieldDefOf("Small", ftcSmallInt, 0, ++n), std::int64_t{-32768}, ftSmallint, 0, "-32768"},
      {FieldDefOf("Int", ftcInteger, 0, ++n), std::int64_t{2147483647}, ftInteger, 0, "2147483647"},
      {FieldDefOf("W", ftcWord, 0, ++n), std::int64_t{65535}, ftWord, 0, "65535"},
      {FieldDefOf("Large", ftcLargeInt, 0, ++n), std::int64_t{-9007199254740993}, ftLargeint, 0, "-9007199254740993"},
      {FieldDefOf("B", ftcBoolean, 0, ++n), true, ftBoolean, 0, "True"},
      {FieldDefOf("F", ftcFloat, 0, ++n), 1.5, ftFloat, 0, "1.5"},
      {FieldDefOf("Money", ftcFloat, 0, ++n, fstMoney), -2.25, ftCurrency, 0, "-2.25"},
      {WithDecimals(FieldDefOf("Dec", ftcBCD, 0, ++n), 3), *BcdFromText("-12.345", 32, 3), ftBCD, 3, "-12.345"},
      {FieldDefOf("D", ftcDate, 0, ++n), TDateValue{day}, ftDate, 0, "2026-02-28"},
      {FieldDefOf("T", ftcTime, 0, ++n), TTimeValue{time}, ftTime, 0, "23:59:58.999"},
      {FieldDefOf("DT", ftcDateTime, 0, ++n), TDateTimeValue{EncodeDateTime(day, time)}, ftDateTime, 0,
       "2026-02-28 23:59:58.999"},
      {FieldDefOf("Bytes", ftcBytes, 4, ++n), TByteString{1, 2, 3, 4}, ftBytes, 4, "\x01\x02\x03\x04"},
      {FieldDefOf("VarBytes", ftcVarBytes, 8, ++n), TByteString{0xFF, 0x41}, ftVarBytes, 8, "\xFF\x41"},
  };
}

class TableFields : public ::testing::Test, protected TTableFixture {};

TEST_F(TableFields, EveryKindReadsBackThroughItsField) {
  const std::vector<TKindCase> cases = KindCases();
  TTableDefinition definition;
  for (const TKindCase &c : cases) {
    definition.Fields.push_back(c.Def);
  }
  // With 17 cases, the extra fields get the numbers 18 to 22.
  const auto extra = static_cast<std::uint16_t>(cases.size());
  definition.Fields.push_back(FieldDefOf("Auto", ftcInteger, 0, extra + 1, fstAutoInc));
  // The engine marks the auto-increment field required; the table field is checked further on to
  // ignore this.
  definition.Fields.back().SetRequired(true);
  definition.Fields.push_back(FieldDefOf("Blob", ftcBlob, 0, extra + 2));
  definition.Fields.push_back(FieldDefOf("Memo", ftcBlob, 0, extra + 3, fstMemo));
  definition.Fields.push_back(FieldDefOf("Pic", ftcBlob, 0, extra + 4, fstGraphic));
  definition.Fields.push_back(FieldDefOf("Empty", ftcString, 10, extra + 5));
  CreateTable("kinds", definition, 1, [&](TDataCursor &cursor, std::span<std::uint8_t> image, int) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      WriteFieldValue(cursor.FieldDef(static_cast<std::int16_t>(i + 1)), image, cases[i].Stored, 0);
    }
    const std::string memo = "naive cafe";
    // The memo is written through the cursor's BLOB handles, opened for read and write, at offset
    // 0.
    cursor.Blobs().OpenBlob(static_cast<std::int16_t>(extra + 3), image, TBlobMode::ReadWrite, true);
    cursor.Blobs().WriteBlob(static_cast<std::int16_t>(extra + 3), image, static_cast<std::int32_t>(memo.size()),
                     reinterpret_cast<const std::uint8_t *>(memo.data()), 0);
  });
  auto table = NewTable("kinds.dat");
  table->Open();
  // 17 cases plus the five extra fields make 22.
  ASSERT_EQ(table->FieldCount(), cases.size() + 5);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TKindCase &c = cases[i];
    TField &field = table->Fields(i);
    SCOPED_TRACE(c.Def.Name());
    EXPECT_EQ(field.FieldName(), c.Def.Name());
    EXPECT_EQ(field.FieldNo(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(field.DataType(), c.DataType);
    EXPECT_EQ(field.Size(), c.Size);
    EXPECT_FALSE(field.IsBlob());
    EXPECT_FALSE(field.IsNull());
    EXPECT_EQ(field.AsString(), c.Text);
    // Origin joins the table name, without its file extension, and the field name.
    EXPECT_EQ(field.Origin(), "kinds." + c.Def.Name());
  }
  EXPECT_EQ(table->FieldByName("Int").AsInteger(), 2147483647);
  EXPECT_DOUBLE_EQ(table->FieldByName("Money").AsFloat(), -2.25);
  EXPECT_DOUBLE_EQ(table->FieldByName("Dec").AsFloat(), -12.345);
  EXPECT_TRUE(table->FieldByName("B").AsBoolean());
  // A date read as a date-time has a zero time part.
  EXPECT_DOUBLE_EQ(table->FieldByName("D").AsDateTime(), EncodeDateTime(DayNumberOf(2026, 2, 28), 0));
  TField &autoInc = table->FieldByName("Auto");
  EXPECT_EQ(autoInc.DataType(), ftAutoInc);
  EXPECT_FALSE(autoInc.Required()); // never required, whatever the engine field says
  EXPECT_EQ(autoInc.AsInteger(), 1);
  for (const auto &[name, type] : {std::pair{"Blob", ftBlob}, std::pair{"Memo", ftMemo}, std::pair{"Pic", ftGraphic}}) {
    TField &field = table->FieldByName(name);
    EXPECT_EQ(field.DataType(), type);
    EXPECT_TRUE(field.IsBlob());
  }
  EXPECT_EQ(table->FieldByName("Memo").AsString(), "naive cafe");
  // Pic and Empty were never written, so both read as null and Empty reads as an empty string.
  EXPECT_TRUE(table->FieldByName("Pic").IsNull());
  EXPECT_TRUE(table->FieldByName("Empty").IsNull());
  EXPECT_EQ(table->FieldByName("Empty").AsString(), "");
}

TEST(EngineFieldTypes, EveryTypeAndSubtypeMapsToItsDataType) {
  const struct {
    std::uint8_t Type;
    std::uint8_t Subtype;
    TFieldDataType Expected;
  } cases[] = {
      {1, 0, ftString},       {1, 31, ftFixedChar}, {1, 32, ftWideString}, {1, 50, ftGuid},    {9, 31, ftFixedChar},
      {15, 32, ftWideString}, {15, 50, ftGuid},     {2, 0, ftDate},        {3, 22, ftMemo},    {3, 24, ftMemo},
      {3, 33, ftMemo},        {3, 26, ftGraphic},   {3, 23, ftBlob},       {4, 0, ftBoolean},  {5, 0, ftSmallint},
      {6, 29, ftAutoInc},     {6, 0, ftInteger},    {7, 21, ftCurrency},   {7, 0, ftFloat},    {8, 0, ftBCD},
      {9, 0, ftBytes},        {10, 0, ftTime},      {11, 0, ftDateTime},   {12, 0, ftWord},    {13, 0, ftInteger},
      {15, 0, ftVarBytes},    {18, 0, ftLargeint},  {19, 0, ftLargeint},   {20, 0, ftADT},     {21, 0, ftArray},
      {22, 0, ftReference},   {23, 0, ftDataSet},   {0, 0, ftUnknown},     {14, 0, ftUnknown}, {16, 0, ftUnknown},
      {17, 0, ftUnknown},     {24, 0, ftUnknown},   {200, 0, ftUnknown},
  };
  for (const auto &c : cases) {
    TFieldDef def;
    def.SetType(c.Type);
    def.SetSubtype(c.Subtype);
    // Every case gets declared size 12 and decimals 2, so the size check shows which of the two
    // each data type reports.
    def.SetDeclaredSize(12);
    def.SetDecimals(2);
    const TDatasetFieldType mapped = DatasetFieldTypeOf(def);
    EXPECT_EQ(mapped.DataType, c.Expected) << int(c.Type) << "/" << int(c.Subtype);
    const bool sized = c.Expected == ftString || c.Expected == ftFixedChar || c.Expected == ftWideString ||
                       c.Expected == ftGuid || c.Expected == ftBytes || c.Expected == ftVarBytes;
    // Sized kinds report the declared 12, BCD reports its 2 decimals and every other kind 0.
    EXPECT_EQ(mapped.Size, sized ? 12 : c.Expected == ftBCD ? 2 : 0) << int(c.Type);
  }
}

} // namespace
} // namespace nexora

namespace nexora {
namespace {

class TableDefinitions : public ::testing::Test, protected testing::TTableFixture {};

TEST_F(TableDefinitions, ANewTableNameRefreshesTheDefinitionsAndDescriptionsBecomeLabels) {
  TTableDefinition orders = testing::OrdersDefinition();
  orders.Fields[1].SetDescription("Customer name");
  CreateTable("orders", orders, 1, [](TDataCursor &cursor, std::span<std::uint8_t> image, int) {
    WriteFieldValue(cursor.FieldDef(1), image, std::int64_t{7}, 0);
  });
  CreatePeople(1);
  auto table = NewTable();
  // The engine definitions are available before Open; the default people table has six.
  EXPECT_EQ(table->EngineFieldDefs().Count(), 6u);
  // Changing the table name reloads the definitions; orders has two.
  table->SetTableName("orders");
  ASSERT_EQ(table->EngineFieldDefs().Count(), 2u);
  EXPECT_EQ(table->EngineFieldDefs()[1].Description, "Customer name");
  table->Open();
  // Without AutoDisplayLabels the label is the field name, even though a description exists.
  EXPECT_EQ(table->FieldByName("Name").DisplayLabel(), "Name"); // labels only when asked for
  table->Close();
  // Set while closed; the labels are taken when the fields are made on Open.
  table->SetAutoDisplayLabels(true);
  table->Open();
  EXPECT_EQ(table->FieldByName("Name").DisplayLabel(), "Customer name");
  EXPECT_EQ(table->FieldByName("Id").DisplayLabel(), "Id");
}

} // namespace
} // namespace nexora
