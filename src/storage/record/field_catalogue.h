#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/record/field_def.h"

namespace nexora {

// Largest declared sizes of strings and bytes, and of wide strings (in characters).
inline constexpr std::uint16_t MaxDeclaredSize = 512;
inline constexpr std::uint16_t MaxDeclaredWideSize = 256;

// The dataset kind under which a field is presented, decided by its type and subtype.
enum class TFieldKind : std::uint8_t {
  Unknown,
  String,
  FixedChar,
  WideString,
  Guid,
  Smallint,
  Integer,
  Word,
  AutoInc,
  Largeint,
  Boolean,
  Float,
  Currency,
  BCD,
  Date,
  Time,
  DateTime,
  Bytes,
  VarBytes,
  Blob,
  Memo,
  Graphic,
};

// How the physical size (definition offset 169) follows from the declared size.
enum class TSizeRule : std::uint8_t {
  Fixed,                       // FixedSize bytes whatever the declared size
  Declared,                    // the declared size
  DeclaredPlusTerminator,      // declared + 1
  TwiceDeclaredPlusTerminator, // 2 x declared + 1 (two-byte characters)
};

// How the value bytes of a slot are encoded, and so the TFieldValue alternative the field
// reads and writes as (field_value.h).
enum class TValueEncoding : std::uint8_t {
  Text,          // zero-terminated bytes; std::string
  WideText,      // zero-terminated UTF-16LE units; std::u16string
  Int16,         // std::int64_t
  UInt16,        // std::int64_t
  Int32,         // std::int64_t
  Int64,         // std::int64_t
  Boolean,       // unsigned 16-bit 0 or 1; bool
  Double,        // IEEE double; double
  Bcd,           // 34 bytes; TBcdValue
  Date,          // signed 32-bit day number; TDateValue
  Time,          // signed 32-bit milliseconds; TTimeValue
  DateTime,      // IEEE double; TDateTimeValue
  Bytes,         // the physical size as it is; TByteString
  VarBytes,      // 2-byte length, then the data; TByteString
  BlobReference, // first block, then BLOB ID; TBlobSlotValue (the first block)
};

// One row of the field catalogue: everything decided by a definition's type and subtype.
struct TFieldKindEntry {
  TFieldKind Kind;
  std::string_view Name; // the dataset kind name, "ftString"
  TFieldType Type;       // the type code the kind is stored with
  TFieldSubtype Subtype; // the subtype a new definition of the kind gets
  TSizeRule SizeRule;
  std::uint16_t FixedSize;   // the physical size under TSizeRule::Fixed
  std::uint16_t MaxDeclared; // largest declared size; 0 when the kind has none
  std::uint16_t NewDeclared; // declared size a new definition gets unless given (GUID 38)
  TValueEncoding Encoding;
  bool Blob;    // a value in the BLOB file, the slot holds its reference
  bool Memo;    // a BLOB of text
  bool Graphic; // a BLOB of a picture
};

// The catalogue's row for a type and subtype. A type code without a row (0 and codes no
// kind is stored with) gives the Unknown row, whose slot holds the declared size as bytes.
// Pure functions over a constant table; any thread.
const TFieldKindEntry &FieldKindOf(std::uint8_t type, std::uint8_t subtype);
inline const TFieldKindEntry &FieldKindOf(const TFieldDef &def) { return FieldKindOf(def.Type(), def.Subtype()); }

// The row a dataset kind name creates definitions from ("ftFmtMemo" creates a memo);
// nullptr for a name that creates none.
const TFieldKindEntry *FieldKindByName(std::string_view name);

// Every row, the Unknown one first.
std::span<const TFieldKindEntry> FieldKinds();

// The physical size of a value of this type and subtype with this declared size.
std::uint16_t ComputePhysicalSize(std::uint8_t type, std::uint8_t subtype, std::uint16_t declaredSize);
// The same for a row already looked up.
std::uint16_t ComputePhysicalSize(const TFieldKindEntry &entry, std::uint16_t declaredSize);

} // namespace nexora
