/*
 * Checks the buffers that hold calculated field values. For each field type, CalcDataSize gives
 * the buffer length, StoreCalcValue writes a value into the buffer and LoadCalcValue must return
 * it. Over-long strings and byte values are cut to the field size. BLOB and memo types get no
 * buffer, and a decimal whose text does not fit the buffer raises.
 */
#include <gtest/gtest.h>

#include "dataset/calc_field_data.h"
#include "dataset/dataset_error.h"
#include "dataset/fields.h"

namespace nexora {
namespace {

TEST(CalcFieldData, ValuesComeBackAsWritten) {
  struct TCase {
    TFieldDataType Type;
    std::int32_t Size;
    Variant Written;
    Variant Read;
    std::size_t DataSize;
  };
  // String sizes include one more slot (5 gives 6, wide 4 gives (4 + 1) * 2 = 10); a VarBytes
  // field of 4 takes 6 bytes.
  const TCase cases[] = {
      {ftString, 5, std::string("abc"), std::string("abc"), 6},
      {ftString, 3, std::string("abcdef"), std::string("abc"), 4}, // cut to the field's size
      {ftWideString, 4, std::u16string(u"\u00e9t\u00e9"), std::u16string(u"\u00e9t\u00e9"), 10},
      {ftInteger, 0, std::int64_t{-123456}, std::int64_t{-123456}, 8},
      {ftLargeint, 0, std::int64_t{1} << 60, std::int64_t{1} << 60, 8},
      {ftFloat, 0, 2.5, 2.5, 8},
      {ftDateTime, 0, TDateTime{123456789.0}, TDateTime{123456789.0}, 8},
      {ftBoolean, 0, true, true, 1},
      {ftBCD, 2, TDecimal{"-12.34"}, TDecimal{"-12.34"}, CalcDecimalTextSize},
      {ftBytes, 3, TBytes{1, 2, 3}, TBytes{1, 2, 3}, 3},
      {ftVarBytes, 4, TBytes{9, 8, 7, 6, 5}, TBytes{9, 8, 7, 6}, 6},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    const std::unique_ptr<TField> field = CreateFieldOfType(c.Type, c.Size);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(CalcDataSize(c.Type, c.Size), c.DataSize);
    // Filling with 0xAA makes any byte the store leaves unset show up in the value read back.
    std::vector<std::uint8_t> data(c.DataSize, 0xAA);
    StoreCalcValue(*field, c.Written, data);
    EXPECT_EQ(LoadCalcValue(*field, data), c.Read);
  }
}

TEST(CalcFieldData, BlobsCannotBeCalculatedAndLongDecimalsRaise) {
  EXPECT_EQ(CalcDataSize(ftBlob, 0), 0u);
  EXPECT_EQ(CalcDataSize(ftMemo, 0), 0u);
  const std::unique_ptr<TField> field = CreateFieldOfType(ftBCD, 2);
  std::vector<std::uint8_t> data(CalcDecimalTextSize);
  // CalcDecimalTextSize nines leave no room in a buffer of that same length, so the store raises.
  EXPECT_THROW(StoreCalcValue(*field, TDecimal{std::string(CalcDecimalTextSize, '9')}, data), EDatabaseError);
}

} // namespace
} // namespace nexora
