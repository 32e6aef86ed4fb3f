#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/record/field_catalogue.h"
#include "storage/record/field_def.h"

namespace nexora {

// What reading and writing a field's slot needs from its definition, resolved once: the
// catalogue's kind and encoding, where the slot lies, how wide it and its value bytes are,
// and whether the physical size suits the kind. The readers and writers of
// field_values.h that take a shape do no catalogue lookup and no size computation per
// value; those that take a definition resolve its shape first.
//
// Refers to its definition (for the name in messages, the character case of writes): the
// definition must outlive the shape and keep its type, sizes and offset. A plain value;
// any thread.
struct TFieldShape {
  const TFieldDef *Def = nullptr;
  TFieldKind Kind = TFieldKind::Unknown;
  TValueEncoding Encoding = TValueEncoding::Bytes;
  // A system field (numbers -1, -2): value bytes without an indicator, never null.
  bool System = false;
  // False for a definition with no place in the record (offset before the first slot):
  // it reads as null and is never written.
  bool Placed = false;
  // False when the physical size does not suit the kind (a damaged definition): reaching
  // its slot raises std::out_of_range.
  bool Sound = false;
  std::uint16_t RecordOffset = 0;
  // The slot's bytes: the indicator (user fields only), then the physical size.
  std::size_t SlotSize = 0;
  // Bytes GetField copies out and SetField reads: 4 for a user BLOB slot (the first-block
  // number), else the physical size.
  std::size_t ValueSize = 0;
};

TFieldShape ResolveFieldShape(const TFieldDef &def);

// Raises std::out_of_range for a shape whose slot cannot be reached: a damaged
// definition, or a slot that does not lie inside the image.
[[noreturn]] void RaiseUnreachableSlot(const TFieldShape &shape);

// The slot of the shape's field in the whole record image: indicator and value bytes, or
// the value bytes alone for a system field. Raises as RaiseUnreachableSlot, never touching
// memory outside the image.
template <typename Byte> std::span<Byte> ShapeSlot(const TFieldShape &shape, std::span<Byte> image) {
  if (!shape.Sound || shape.RecordOffset > image.size() || shape.SlotSize > image.size() - shape.RecordOffset) {
    RaiseUnreachableSlot(shape);
  }
  return image.subspan(shape.RecordOffset, shape.SlotSize);
}

} // namespace nexora
