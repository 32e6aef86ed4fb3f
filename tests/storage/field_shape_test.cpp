/*
 * Tests how a field definition resolves to a shape: its kind, its encoding, whether it is a system
 * field, placed in the record and sound, and its slot and value sizes. It also tests decoding a
 * field from a record image. Every catalogue row after the first is laid out and checked against
 * its row. A parameter table covers system fields, a field with no record offset, and damaged
 * physical sizes, for which ShapeSlot throws out_of_range. The last test checks that the decoder
 * hands texts over as views into the image and reports a null once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "record_test_support.h"
#include "storage/record/field_decoding.h"
#include "storage/record/field_shape.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "storage/record/system_fields.h"

namespace nexora {
namespace {

using testing::Field;
using testing::Laid;
using testing::RecordSizeOf;

// A definition laid out as table creation does, for the row's type and subtype, with a
// declared size where the row has one.
TFieldDef LaidFor(const TFieldKindEntry &row) {
  // Kinds with no limit get declared size 0; others get the smaller of their limit and 12, for
  // example 12 for a string limited to 512.
  const std::uint16_t declared = row.MaxDeclared == 0 ? 0 : std::min<std::uint16_t>(row.MaxDeclared, 12);
  return Laid({Field(row.Type, row.Subtype, declared)}).front();
}

TEST(FieldShapes, EveryKindResolvesAsItsCatalogueRowSays) {
  // Skips the catalogue's first row.
  for (const TFieldKindEntry &row : FieldKinds().subspan(1)) {
    SCOPED_TRACE(row.Name);
    const TFieldDef def = LaidFor(row);
    const TFieldShape shape = ResolveFieldShape(def);
    // The shape points back at the definition it came from, not at a copy.
    EXPECT_EQ(shape.Def, &def);
    EXPECT_EQ(shape.Kind, row.Kind);
    EXPECT_EQ(shape.Encoding, row.Encoding);
    EXPECT_FALSE(shape.System);
    EXPECT_TRUE(shape.Placed);
    EXPECT_TRUE(shape.Sound);
    EXPECT_EQ(shape.RecordOffset, RecordFieldsOffset);
    // The slot is the value plus one leading byte; the decoding test finds a text's first
    // character at offset + 1.
    EXPECT_EQ(shape.SlotSize, std::size_t{def.PhysicalSize()} + 1);
    // BLOB kinds hold only BlobFirstBlockSize bytes in the record, whatever their physical size.
    EXPECT_EQ(shape.ValueSize, row.Blob ? BlobFirstBlockSize : def.PhysicalSize());
    EXPECT_EQ(FieldValueSize(def), shape.ValueSize);
  }
}

// Definitions outside the ordinary: system fields, no place in the record, damaged sizes.
struct TShapeCase {
  const char *name;
  TFieldDef def;
  bool system, placed, sound;
  std::size_t slotSize, valueSize;
};

TFieldDef WithPhysicalSize(TFieldDef def, std::uint16_t size) {
  def.SetPhysicalSize(size);
  return def;
}

TFieldDef WithRecordOffset(TFieldDef def, std::uint16_t offset) {
  def.SetRecordOffset(offset);
  return def;
}

// Lets gtest print a case by its name in failure messages.
void PrintTo(const TShapeCase &c, std::ostream *out) { *out << c.name; }

class UnusualShapes : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(UnusualShapes, ResolveToTheirPlaceAndSoundness) {
  const TShapeCase &c = GetParam();
  const TFieldShape shape = ResolveFieldShape(c.def);
  EXPECT_EQ(shape.System, c.system);
  EXPECT_EQ(shape.Placed, c.placed);
  EXPECT_EQ(shape.Sound, c.sound);
  EXPECT_EQ(shape.SlotSize, c.slotSize);
  EXPECT_EQ(shape.ValueSize, c.valueSize);
  // A zeroed 64-byte image is large enough for every slot in these cases.
  std::vector<std::uint8_t> image(64, 0);
  if (c.sound) {
    EXPECT_EQ(ShapeSlot(shape, std::span<const std::uint8_t>(image)).size(), c.slotSize);
  } else {
    // An unsound shape must not be sliced out of the image; ShapeSlot throws instead.
    EXPECT_THROW(ShapeSlot(shape, std::span<const std::uint8_t>(image)), std::out_of_range);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, UnusualShapes,
    ::testing::Values(TShapeCase{"RecordID", RecordIDFieldDef(), true, true, true, 4, 4},
                      TShapeCase{"RecordHash", RecordHashFieldDef(), true, true, true, 16, 16},
                      TShapeCase{"Unplaced", WithRecordOffset(Laid({Field(ftcInteger)}).front(), 0), false, false,
                                 true, 5, 4},
                      TShapeCase{"ShortBoolean", WithPhysicalSize(Laid({Field(ftcBoolean)}).front(), 1), false, true,
                                 false, 2, 1},
                      TShapeCase{"WideInteger", WithPhysicalSize(Laid({Field(ftcInteger)}).front(), 8), false, true,
                                 false, 9, 8},
                      TShapeCase{"TextWithoutRoom", WithPhysicalSize(Laid({Field(ftcString, 0, 4)}).front(), 0),
                                 false, true, false, 1, 0},
                      TShapeCase{"BytesOfAnySize", WithPhysicalSize(Laid({Field(ftcBytes, 0, 4)}).front(), 7), false,
                                 true, true, 8, 7}),
    [](const ::testing::TestParamInfo<TShapeCase> &info) { return std::string(info.param.name); });

// Records what the decoder handed over: texts as views into the image, nulls once.
struct TRecordingSink {
  int *calls;
  std::string_view *text;
  bool *null;
  void operator()(std::string_view value) const {
    ++*calls;
    *text = value;
  }
  void operator()(std::monostate) const {
    ++*calls;
    *null = true;
  }
  // Any other value type is only counted.
  template <typename T> void operator()(T &&) const { ++*calls; }
};

TEST(FieldDecoding, HandsTextsOverAsViewsIntoTheImageAndNullsOnce) {
  const std::vector<TFieldDef> fields = Laid({Field(ftcString, 0, 8), Field(ftcInteger)});
  // The image starts zeroed and only the text is written, so the integer field is left in its
  // zeroed state.
  std::vector<std::uint8_t> image(RecordSizeOf(fields), 0);
  WriteFieldValue(fields[0], image, std::string("abc"), 0);
  int calls = 0;
  std::string_view text;
  bool null = false;
  const TFieldShape textShape = ResolveFieldShape(fields[0]);
  DecodeFieldValue(textShape, image, TRecordingSink{&calls, &text, &null});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text, "abc");
  // The view points into the image at the field's offset plus one, so the text was not copied.
  EXPECT_EQ(text.data(), reinterpret_cast<const char *>(image.data() + textShape.RecordOffset + 1));
  DecodeFieldValue(ResolveFieldShape(fields[1]), image, TRecordingSink{&calls, &text, &null});
  EXPECT_EQ(calls, 2);
  // The unwritten integer decodes as a null, delivered through exactly one call.
  EXPECT_TRUE(null);
}

} // namespace
} // namespace nexora
