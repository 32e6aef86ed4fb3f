/*
 * Resolves a field definition into the TFieldShape that slot readers and writers use. It decides
 * from the catalogue entry and the definition's number, offset and physical size whether the field
 * is a system field, has a place in the record and has a sound size. RaiseUnreachableSlot reports
 * the shapes that ShapeSlot refuses.
 */
#include "storage/record/field_shape.h"

#include <stdexcept>

#include "storage/record/record_layout.h"

namespace nexora {

namespace {

constexpr std::size_t IndicatorSize = 1;

// Types of one fixed width must have exactly that physical size, strings room for the
// terminator; bytes of any size are sound.
bool SoundSize(const TFieldDef &def, const TFieldKindEntry &entry, bool system) {
  switch (entry.Kind) {
  case TFieldKind::Bytes:
  case TFieldKind::VarBytes:
    return true;
  default:
    break;
  }
  if (entry.Encoding == TValueEncoding::Text || entry.Encoding == TValueEncoding::WideText) {
    return def.PhysicalSize() >= 1;
  }
  // System fields skip the size comparison; any other fixed-width kind must match
  // ComputePhysicalSize for its declared size exactly.
  return system || def.PhysicalSize() == ComputePhysicalSize(entry, def.DeclaredSize());
}

} // namespace

TFieldShape ResolveFieldShape(const TFieldDef &def) {
  const TFieldKindEntry &entry = FieldKindOf(def);
  // A number that is negative when read as a 16-bit signed value marks a system field.
  const bool system = static_cast<std::int16_t>(def.Number()) < 0;
  return TFieldShape{
      .Def = &def,
      .Kind = entry.Kind,
      .Encoding = entry.Encoding,
      .System = system,
      .Placed = system || def.RecordOffset() >= RecordFieldsOffset,
      .Sound = SoundSize(def, entry, system),
      .RecordOffset = def.RecordOffset(),
      .SlotSize = def.PhysicalSize() + (system ? 0 : IndicatorSize),
      .ValueSize = entry.Blob && !system ? BlobFirstBlockSize : def.PhysicalSize(),
  };
}

void RaiseUnreachableSlot(const TFieldShape &shape) {
  if (!shape.Sound) {
    throw std::out_of_range("field " + shape.Def->Name() + " has a damaged size");
  }
  throw std::out_of_range("field " + shape.Def->Name() + " lies outside the record");
}

} // namespace nexora
