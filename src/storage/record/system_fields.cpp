/*
 * Builds the in-memory definitions of the two system fields, RecordID and RecordHash. Each is made
 * once, on first use, in a function-local static, so every caller gets a reference to the same
 * object.
 */
#include "storage/record/system_fields.h"

#include "storage/record/field_def_rules.h"
#include "storage/record/record_layout.h"

namespace nexora {

namespace {

// RecordID takes 4 bytes in the record, while its declared size is passed as 0.
constexpr std::uint16_t RecordIDSize = 4;

TFieldDef MakeSystemField(std::int16_t number, std::string_view name, std::uint8_t type, std::uint8_t subtype,
                          std::uint16_t declaredSize, std::uint16_t physicalSize, std::size_t recordOffset) {
  TFieldDef definition;
  // System numbers are negative; converting them to the unsigned setter's type wraps them modulo
  // 2^16, so -1 becomes 65535.
  definition.SetNumber(static_cast<std::uint16_t>(number));
  definition.SetName(name);
  definition.SetType(type);
  definition.SetSubtype(subtype);
  definition.SetDeclaredSize(declaredSize);
  definition.SetPhysicalSize(physicalSize);
  definition.SetRecordOffset(static_cast<std::uint16_t>(recordOffset));
  return definition;
}

} // namespace

const TFieldDef &RecordIDFieldDef() {
  static const TFieldDef definition =
      MakeSystemField(RecordIDFieldNumber, RecordIDFieldName, ftcInteger, fstNone, 0, RecordIDSize, RecordIDOffset);
  return definition;
}

const TFieldDef &RecordHashFieldDef() {
  static const TFieldDef definition = MakeSystemField(RecordHashFieldNumber, RecordHashFieldName, ftcBytes,
                                                      fstRecordHash, RecordHashSize, RecordHashSize, RecordHashOffset);
  return definition;
}

} // namespace nexora
