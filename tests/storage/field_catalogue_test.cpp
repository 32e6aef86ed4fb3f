/*
 * Checks the field-kind catalogue, which resolves a stored type code and subtype to a row holding
 * the kind, its name and its BLOB, memo and graphic flags, and computes the physical size from a
 * declared size. The case table covers each type code with its subtypes, subtypes on types they do
 * not belong to (these resolve to the type's plain kind), and codes with no kind, which give
 * Unknown. Other tests walk every row to check that its name and its codes both lead back to that
 * same row, and cover creation names beyond the rows and declared-size limits.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "storage/record/field_catalogue.h"

namespace nexora {
namespace {

// One expectation: the type and subtype codes, the kind, name and flags they should resolve to,
// and the physical size expected for the given declared size.
struct TKindCase {
  std::uint8_t type;
  std::uint8_t subtype;
  TFieldKind kind;
  std::string_view name;
  bool blob, memo, graphic;
  std::uint16_t declared;
  std::uint16_t physical;
};

// Every type code with each subtype the format gives it, subtypes on types they do not
// belong to, and codes no kind is stored with.
const TKindCase KindCases[] = {
    {1, 0, TFieldKind::String, "ftString", false, false, false, 10, 11},
    {1, 31, TFieldKind::FixedChar, "ftFixedChar", false, false, false, 10, 11},
    {1, 32, TFieldKind::WideString, "ftWideString", false, false, false, 10, 21},
    {1, 50, TFieldKind::Guid, "ftGuid", false, false, false, 38, 39},
    {1, 21, TFieldKind::String, "ftString", false, false, false, 512, 513},
    {2, 0, TFieldKind::Date, "ftDate", false, false, false, 0, 4},
    {3, 0, TFieldKind::Blob, "ftBlob", true, false, false, 0, 8},
    {3, 22, TFieldKind::Memo, "ftMemo", true, true, false, 0, 8},
    {3, 23, TFieldKind::Blob, "ftBlob", true, false, false, 0, 8},
    {3, 24, TFieldKind::Memo, "ftMemo", true, true, false, 0, 8},
    {3, 26, TFieldKind::Graphic, "ftGraphic", true, false, true, 0, 8},
    {3, 33, TFieldKind::Memo, "ftMemo", true, true, false, 0, 8},
    {3, 36, TFieldKind::Blob, "ftBlob", true, false, false, 0, 8},
    {3, 21, TFieldKind::Blob, "ftBlob", true, false, false, 0, 8},
    {4, 0, TFieldKind::Boolean, "ftBoolean", false, false, false, 0, 2},
    {5, 0, TFieldKind::Smallint, "ftSmallint", false, false, false, 0, 2},
    {6, 0, TFieldKind::Integer, "ftInteger", false, false, false, 0, 4},
    {6, 29, TFieldKind::AutoInc, "ftAutoInc", false, false, false, 0, 4},
    {6, 21, TFieldKind::Integer, "ftInteger", false, false, false, 0, 4},
    {7, 0, TFieldKind::Float, "ftFloat", false, false, false, 0, 8},
    {7, 21, TFieldKind::Currency, "ftCurrency", false, false, false, 0, 8},
    {8, 0, TFieldKind::BCD, "ftBCD", false, false, false, 0, 34},
    {9, 0, TFieldKind::Bytes, "ftBytes", false, false, false, 20, 20},
    {9, 100, TFieldKind::Bytes, "ftBytes", false, false, false, 16, 16},
    {10, 0, TFieldKind::Time, "ftTime", false, false, false, 0, 4},
    {11, 0, TFieldKind::DateTime, "ftDateTime", false, false, false, 0, 8},
    {12, 0, TFieldKind::Word, "ftWord", false, false, false, 0, 2},
    {15, 0, TFieldKind::VarBytes, "ftVarBytes", false, false, false, 20, 20},
    {18, 0, TFieldKind::Largeint, "ftLargeint", false, false, false, 0, 8},
    {0, 0, TFieldKind::Unknown, "ftUnknown", false, false, false, 3, 3},
    {17, 0, TFieldKind::Unknown, "ftUnknown", false, false, false, 0, 0},
    {23, 0, TFieldKind::Unknown, "ftUnknown", false, false, false, 5, 5},
    {255, 22, TFieldKind::Unknown, "ftUnknown", false, false, false, 0, 0},
};

// Per the table, string sizes add one byte (10 becomes 11, 512 becomes 513), wide strings take
// twice plus one (10 becomes 21), and bytes keep their declared size (20 stays 20).
TEST(FieldCatalogue, KindNameFlagsAndSizeOfEveryTypeAndSubtype) {
  for (const TKindCase &c : KindCases) {
    // Names the type and subtype in any failure, since all the cases run inside a single test.
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " subtype " << int(c.subtype));
    const TFieldKindEntry &entry = FieldKindOf(c.type, c.subtype);
    EXPECT_EQ(entry.Kind, c.kind);
    EXPECT_EQ(entry.Name, c.name);
    EXPECT_EQ(entry.Blob, c.blob);
    EXPECT_EQ(entry.Memo, c.memo);
    EXPECT_EQ(entry.Graphic, c.graphic);
    // Physical size is checked separately from the row because it depends on the declared size as
    // well as the codes.
    EXPECT_EQ(ComputePhysicalSize(c.type, c.subtype, c.declared), c.physical);
  }
}

// A row names the type and subtype it is created with, and those give the row back.
TEST(FieldCatalogue, EveryRowIsFoundByItsNameAndByItsCodes) {
  // Unknown rows cannot be reached by name. Every other row must be returned as that very object,
  // compared by address, both by its name and by its own codes.
  for (const TFieldKindEntry &entry : FieldKinds()) {
    SCOPED_TRACE(entry.Name);
    if (entry.Kind == TFieldKind::Unknown) {
      EXPECT_EQ(FieldKindByName(entry.Name), nullptr);
      continue;
    }
    EXPECT_EQ(FieldKindByName(entry.Name), &entry);
    EXPECT_EQ(&FieldKindOf(entry.Type, entry.Subtype), &entry);
  }
}

TEST(FieldCatalogue, CreationNamesBeyondTheRows) {
  // ftFmtMemo has no row of its own and resolves to the memo row, the BLOB type with the memo
  // subtype.
  const TFieldKindEntry *formatted = FieldKindByName("ftFmtMemo");
  ASSERT_NE(formatted, nullptr);
  EXPECT_EQ(formatted->Kind, TFieldKind::Memo);
  EXPECT_EQ(formatted->Type, ftcBlob);
  EXPECT_EQ(formatted->Subtype, fstMemo);
  EXPECT_EQ(FieldKindByName("ftVariant"), nullptr);
  // Name lookup is case-sensitive: "ftstring" finds nothing although "ftString" does.
  EXPECT_EQ(FieldKindByName("ftstring"), nullptr);
  // NewDeclared is the declared size a newly created field of the kind gets: 38 for a GUID and 0
  // for a string.
  EXPECT_EQ(FieldKindByName("ftGuid")->NewDeclared, 38);
  EXPECT_EQ(FieldKindByName("ftString")->NewDeclared, 0);
}

TEST(FieldCatalogue, DeclaredSizeLimits) {
  // Wide strings allow half the plain string limit, 256 against 512. Kinds with a fixed size, such
  // as integers and memos, report 0.
  EXPECT_EQ(FieldKindOf(ftcString, fstNone).MaxDeclared, 512);
  EXPECT_EQ(FieldKindOf(ftcString, fstWideString).MaxDeclared, 256);
  EXPECT_EQ(FieldKindOf(ftcBytes, fstNone).MaxDeclared, 512);
  EXPECT_EQ(FieldKindOf(ftcVarBytes, fstNone).MaxDeclared, 512);
  EXPECT_EQ(FieldKindOf(ftcInteger, fstNone).MaxDeclared, 0);
  EXPECT_EQ(FieldKindOf(ftcBlob, fstMemo).MaxDeclared, 0);
}

} // namespace
} // namespace nexora
