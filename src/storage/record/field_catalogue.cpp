/*
 * Maps a field definition's stored type and subtype codes to one row of a constant catalogue that
 * fixes the kind's name, default subtype, size rule and value encoding. KindOf turns the codes
 * into a TFieldKind, and Row indexes the table by that kind's value. This works only because the
 * rows lie in enum order, which is checked at compile time. Name lookup searches the same rows,
 * and the physical-size functions read a row's size rule, so every caller shares one stateless
 * table.
 */
#include "storage/record/field_catalogue.h"

#include <algorithm>
#include <array>

#include "storage/record/bcd_value.h"

namespace nexora {

namespace {

using K = TFieldKind;
using S = TSizeRule;
using V = TValueEncoding;

// The declared size a new GUID definition gets; every other row leaves NewDeclared at 0.
constexpr std::uint16_t GuidTextLength = 38;

// One row per dataset kind, in the order of TFieldKind. Columns as TFieldKindEntry.
constexpr std::array<TFieldKindEntry, 22> Catalogue = {{
    {K::Unknown, "ftUnknown", ftcInvalid, fstNone, S::Declared, 0, 0, 0, V::Bytes, false, false, false},
    {K::String, "ftString", ftcString, fstNone, S::DeclaredPlusTerminator, 0, MaxDeclaredSize, 0, V::Text, false, false,
     false},
    {K::FixedChar, "ftFixedChar", ftcString, fstFixedChar, S::DeclaredPlusTerminator, 0, MaxDeclaredSize, 0, V::Text,
     false, false, false},
    {K::WideString, "ftWideString", ftcString, fstWideString, S::TwiceDeclaredPlusTerminator, 0, MaxDeclaredWideSize, 0,
     V::WideText, false, false, false},
    {K::Guid, "ftGuid", ftcString, fstGuid, S::DeclaredPlusTerminator, 0, MaxDeclaredSize, GuidTextLength, V::Text,
     false, false, false},
    {K::Smallint, "ftSmallint", ftcSmallInt, fstNone, S::Fixed, 2, 0, 0, V::Int16, false, false, false},
    {K::Integer, "ftInteger", ftcInteger, fstNone, S::Fixed, 4, 0, 0, V::Int32, false, false, false},
    {K::Word, "ftWord", ftcWord, fstNone, S::Fixed, 2, 0, 0, V::UInt16, false, false, false},
    {K::AutoInc, "ftAutoInc", ftcInteger, fstAutoInc, S::Fixed, 4, 0, 0, V::Int32, false, false, false},
    {K::Largeint, "ftLargeint", ftcLargeInt, fstNone, S::Fixed, 8, 0, 0, V::Int64, false, false, false},
    {K::Boolean, "ftBoolean", ftcBoolean, fstNone, S::Fixed, 2, 0, 0, V::Boolean, false, false, false},
    {K::Float, "ftFloat", ftcFloat, fstNone, S::Fixed, 8, 0, 0, V::Double, false, false, false},
    {K::Currency, "ftCurrency", ftcFloat, fstMoney, S::Fixed, 8, 0, 0, V::Double, false, false, false},
    {K::BCD, "ftBCD", ftcBCD, fstNone, S::Fixed, BcdSize, 0, 0, V::Bcd, false, false, false},
    {K::Date, "ftDate", ftcDate, fstNone, S::Fixed, 4, 0, 0, V::Date, false, false, false},
    {K::Time, "ftTime", ftcTime, fstNone, S::Fixed, 4, 0, 0, V::Time, false, false, false},
    {K::DateTime, "ftDateTime", ftcDateTime, fstNone, S::Fixed, 8, 0, 0, V::DateTime, false, false, false},
    {K::Bytes, "ftBytes", ftcBytes, fstNone, S::Declared, 0, MaxDeclaredSize, 0, V::Bytes, false, false, false},
    {K::VarBytes, "ftVarBytes", ftcVarBytes, fstNone, S::Declared, 0, MaxDeclaredSize, 0, V::VarBytes, false, false,
     false},
    {K::Blob, "ftBlob", ftcBlob, fstNone, S::Fixed, 8, 0, 0, V::BlobReference, true, false, false},
    {K::Memo, "ftMemo", ftcBlob, fstMemo, S::Fixed, 8, 0, 0, V::BlobReference, true, true, false},
    {K::Graphic, "ftGraphic", ftcBlob, fstGraphic, S::Fixed, 8, 0, 0, V::BlobReference, true, false, true},
}};

// No bounds check: KindOf only yields enumerators, and the table has one row for each of the 22,
// so every index it produces is in range.
constexpr const TFieldKindEntry &Row(TFieldKind kind) { return Catalogue[static_cast<std::size_t>(kind)]; }

// The rows must lie in the order of TFieldKind for Row to find them.
constexpr bool RowsInKindOrder() {
  for (std::size_t i = 0; i < Catalogue.size(); ++i) {
    if (static_cast<std::size_t>(Catalogue[i].Kind) != i) {
      return false;
    }
  }
  return true;
}
// A row moved or inserted out of enum order fails the build here instead of making Row hand back
// the wrong row.
static_assert(RowsInKindOrder());

// Subtypes matter only for string, BLOB, integer and float codes; other cases ignore them. An
// unlisted subtype falls back to the plain kind: a string with subtype 7 is String, and a BLOB
// whose subtype is not memo or graphic is Blob. Type codes with no case give Unknown.
constexpr TFieldKind KindOf(std::uint8_t type, std::uint8_t subtype) {
  switch (type) {
  case ftcString:
    return subtype == fstFixedChar    ? K::FixedChar
           : subtype == fstWideString ? K::WideString
           : subtype == fstGuid       ? K::Guid
                                      : K::String;
  case ftcDate:
    return K::Date;
  case ftcBlob:
    switch (subtype) {
    case fstMemo:
    case fstMemoVariantA:
    case fstMemoVariantB:
      return K::Memo;
    case fstGraphic:
      return K::Graphic;
    default:
      return K::Blob;
    }
  case ftcBoolean:
    return K::Boolean;
  case ftcSmallInt:
    return K::Smallint;
  case ftcInteger:
    return subtype == fstAutoInc ? K::AutoInc : K::Integer;
  case ftcFloat:
    return subtype == fstMoney ? K::Currency : K::Float;
  case ftcBCD:
    return K::BCD;
  case ftcBytes:
    return K::Bytes;
  case ftcTime:
    return K::Time;
  case ftcDateTime:
    return K::DateTime;
  case ftcWord:
    return K::Word;
  case ftcVarBytes:
    return K::VarBytes;
  case ftcLargeInt:
    return K::Largeint;
  default:
    return K::Unknown;
  }
}

// Kind names that create definitions without being a row's own name.
constexpr std::string_view FormattedMemoName = "ftFmtMemo";

} // namespace

const TFieldKindEntry &FieldKindOf(std::uint8_t type, std::uint8_t subtype) { return Row(KindOf(type, subtype)); }

const TFieldKindEntry *FieldKindByName(std::string_view name) {
  // No row carries this name, so it is tested before the search; it yields the Memo row, whose new
  // definitions get fstMemo.
  if (name == FormattedMemoName) {
    return &Row(K::Memo);
  }
  // Starting past the Unknown row makes "ftUnknown" return nullptr, so that name creates no
  // definition.
  const auto found = std::find_if(Catalogue.begin() + 1, Catalogue.end(),
                                  [&](const TFieldKindEntry &entry) { return entry.Name == name; });
  return found == Catalogue.end() ? nullptr : &*found;
}

std::span<const TFieldKindEntry> FieldKinds() { return Catalogue; }

std::uint16_t ComputePhysicalSize(std::uint8_t type, std::uint8_t subtype, std::uint16_t declaredSize) {
  return ComputePhysicalSize(FieldKindOf(type, subtype), declaredSize);
}

// Worked: a String declared 20 takes 21 bytes, a WideString declared 10 takes 21, and a Blob takes
// 8 whatever is declared. Within the catalogue's declared limits the largest result is 513.
std::uint16_t ComputePhysicalSize(const TFieldKindEntry &entry, std::uint16_t declaredSize) {
  switch (entry.SizeRule) {
  case S::Fixed:
    return entry.FixedSize;
  case S::DeclaredPlusTerminator:
    return static_cast<std::uint16_t>(declaredSize + 1);
  case S::TwiceDeclaredPlusTerminator:
    return static_cast<std::uint16_t>(2 * declaredSize + 1);
  // Declared rows (Unknown, Bytes, VarBytes) keep the declared size as it is.
  case S::Declared:
    break;
  }
  return declaredSize;
}

} // namespace nexora
