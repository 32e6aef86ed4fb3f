#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/short_text.h"

namespace nexora {

// Field type codes as stored at offset 164 of a field definition.
enum TFieldType : std::uint8_t {
  ftcInvalid = 0,
  ftcString = 1,
  ftcDate = 2,
  ftcBlob = 3,
  ftcBoolean = 4,
  ftcSmallInt = 5,
  ftcInteger = 6,
  ftcFloat = 7,
  ftcBCD = 8,
  ftcBytes = 9,
  ftcTime = 10,
  ftcDateTime = 11,
  ftcWord = 12,
  ftcVarBytes = 15,
  ftcLargeInt = 18,
};

// Subtype codes as stored at offset 165.
enum TFieldSubtype : std::uint8_t {
  fstNone = 0,
  fstMoney = 21,
  fstMemo = 22,
  fstMemoVariantA = 24, // further BLOB subtypes presented as memos
  fstGraphic = 26,
  fstAutoInc = 29,
  fstFixedChar = 31,
  fstWideString = 32,
  fstMemoVariantB = 33,
  fstGuid = 50,
  fstRecordHash = 100,
};

// Field numbers of the two system fields every record carries.
inline constexpr std::int16_t RecordIDFieldNumber = -1;
inline constexpr std::int16_t RecordHashFieldNumber = -2;

// One 768-byte field definition, the image stored in the data file after the header.
// All integers little-endian; texts length-prefixed in fixed fields. A text set longer than
// its field is kept cut with its own length in the length byte (WriteDefinitionText), so
// that the definition checks refuse it (the Fitted members) instead of storing the cut.
class TFieldDef {
public:
  static constexpr std::size_t Size = 768;
  // Offsets and widths of the definition image.
  static constexpr std::size_t NumberOffset = 0; // 2, unsigned
  // The most characters a name, and a description, minimum, maximum or default text hold.
  static constexpr std::size_t MaxNameLength = 60;
  static constexpr std::size_t MaxTextLength = 100;
  static constexpr std::size_t NameOffset = 2; // length-prefixed, 1 to MaxNameLength
  static constexpr std::size_t NameField = MaxNameLength + 1;
  static constexpr std::size_t DescriptionOffset = 63; // length-prefixed, 0 to MaxTextLength
  static constexpr std::size_t TextField = MaxTextLength + 1;
  static constexpr std::size_t TypeOffset = 164;             // 1
  static constexpr std::size_t SubtypeOffset = 165;          // 1
  static constexpr std::size_t DeclaredSizeOffset = 166;     // 2
  static constexpr std::size_t DecimalsOffset = 168;         // 1
  static constexpr std::size_t PhysicalSizeOffset = 169;     // 2
  static constexpr std::size_t PhysicalDecimalsOffset = 171; // 1
  static constexpr std::size_t RecordOffsetOffset = 172;     // 2
  static constexpr std::size_t RequiredOffset = 174;         // 1
  static constexpr std::size_t CharCaseOffset = 175;         // 1: 0 none, 1 lower, 2 upper
  static constexpr std::size_t MinimumOffset = 176;          // TextField, length-prefixed
  static constexpr std::size_t MaximumOffset = 277;          // TextField, length-prefixed
  static constexpr std::size_t DefaultOffset = 378;          // TextField, length-prefixed
  static constexpr std::size_t CompressionOffset = 479;      // 1, 0 to 9 for BLOB fields
  static constexpr std::size_t HiddenOffset = 485;           // 1, set only by the query engine

  TFieldDef() { bytes_.fill(0); }
  explicit TFieldDef(const std::uint8_t *image) { std::memcpy(bytes_.data(), image, Size); }

  std::uint8_t *Bytes() { return bytes_.data(); }
  const std::uint8_t *Bytes() const { return bytes_.data(); }

  std::uint16_t Number() const { return Get16(NumberOffset); }
  void SetNumber(std::uint16_t value) { Set16(NumberOffset, value); }
  std::string Name() const { return ReadShortText(bytes_.data() + NameOffset, NameField); }
  void SetName(std::string_view value) { WriteDefinitionText(bytes_.data() + NameOffset, NameField, value); }
  std::string Description() const { return ReadShortText(bytes_.data() + DescriptionOffset, TextField); }
  void SetDescription(std::string_view value) { WriteDefinitionText(bytes_.data() + DescriptionOffset, TextField, value); }
  std::uint8_t Type() const { return bytes_[TypeOffset]; }
  void SetType(std::uint8_t value) { bytes_[TypeOffset] = value; }
  std::uint8_t Subtype() const { return bytes_[SubtypeOffset]; }
  void SetSubtype(std::uint8_t value) { bytes_[SubtypeOffset] = value; }
  std::uint16_t DeclaredSize() const { return Get16(DeclaredSizeOffset); }
  void SetDeclaredSize(std::uint16_t value) { Set16(DeclaredSizeOffset, value); }
  std::uint8_t Decimals() const { return bytes_[DecimalsOffset]; }
  void SetDecimals(std::uint8_t value) { bytes_[DecimalsOffset] = value; }
  std::uint16_t PhysicalSize() const { return Get16(PhysicalSizeOffset); }
  void SetPhysicalSize(std::uint16_t value) { Set16(PhysicalSizeOffset, value); }
  std::uint8_t PhysicalDecimals() const { return bytes_[PhysicalDecimalsOffset]; }
  void SetPhysicalDecimals(std::uint8_t value) { bytes_[PhysicalDecimalsOffset] = value; }
  std::uint16_t RecordOffset() const { return Get16(RecordOffsetOffset); }
  void SetRecordOffset(std::uint16_t value) { Set16(RecordOffsetOffset, value); }
  bool Required() const { return bytes_[RequiredOffset] != 0; }
  void SetRequired(bool value) { bytes_[RequiredOffset] = value ? 1 : 0; }
  std::uint8_t CharCase() const { return bytes_[CharCaseOffset]; }
  void SetCharCase(std::uint8_t value) { bytes_[CharCaseOffset] = value; }
  std::string Minimum() const { return ReadShortText(bytes_.data() + MinimumOffset, TextField); }
  void SetMinimum(std::string_view value) { WriteDefinitionText(bytes_.data() + MinimumOffset, TextField, value); }
  std::string Maximum() const { return ReadShortText(bytes_.data() + MaximumOffset, TextField); }
  void SetMaximum(std::string_view value) { WriteDefinitionText(bytes_.data() + MaximumOffset, TextField, value); }
  std::string Default() const { return ReadShortText(bytes_.data() + DefaultOffset, TextField); }
  void SetDefault(std::string_view value) { WriteDefinitionText(bytes_.data() + DefaultOffset, TextField, value); }
  std::uint8_t CompressionLevel() const { return bytes_[CompressionOffset]; }
  void SetCompressionLevel(std::uint8_t value) { bytes_[CompressionOffset] = value; }
  bool Hidden() const { return bytes_[HiddenOffset] != 0; }

  // Whether the texts set fitted their fields: the name; the description; the minimum,
  // maximum and default texts.
  bool NameFitted() const { return ShortTextFitted(bytes_.data() + NameOffset, NameField); }
  bool DescriptionFitted() const { return ShortTextFitted(bytes_.data() + DescriptionOffset, TextField); }
  bool ValueTextsFitted() const {
    return ShortTextFitted(bytes_.data() + MinimumOffset, TextField) &&
           ShortTextFitted(bytes_.data() + MaximumOffset, TextField) &&
           ShortTextFitted(bytes_.data() + DefaultOffset, TextField);
  }

private:
  std::uint16_t Get16(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
  }
  void Set16(std::size_t offset, std::uint16_t value) {
    bytes_[offset] = static_cast<std::uint8_t>(value);
    bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  std::array<std::uint8_t, Size> bytes_;
};

} // namespace nexora
