#pragma once

#include <cstddef>
#include <cstdint>

namespace nexora {

// The fixed header of every record image (R bytes, R a multiple of 8). Field slots
// follow from RecordFieldsOffset, each an indicator byte and the field's value bytes.
inline constexpr std::size_t RecordStatusOffset = 0; // 1 byte
inline constexpr std::size_t RecordChainOffset = 1;  // 4, signed: next deleted record, or own number in memory
inline constexpr std::size_t RecordIDOffset = 5;     // 4, signed: system field "RecordID"
inline constexpr std::size_t RecordHashOffset = 9;   // 16: system field "RecordHash"
inline constexpr std::size_t RecordHashSize = 16;
inline constexpr std::size_t RecordFieldsOffset = 25;

// Status byte values. Any status other than RecordStatusDeleted counts as live.
inline constexpr std::uint8_t RecordStatusLive = 0;
inline constexpr std::uint8_t RecordStatusDeleted = 1;

// Slot indicator byte values.
inline constexpr std::uint8_t FieldIndicatorNull = 0;
inline constexpr std::uint8_t FieldIndicatorValue = 1;

// A BLOB field's 8 value bytes: the first block of its chain (0: no blocks; negative: a
// value a cursor holds open), then the value's BLOB ID.
inline constexpr std::size_t BlobSlotFirstBlockOffset = 0;
inline constexpr std::size_t BlobSlotBlobIDOffset = 4;
inline constexpr std::size_t BlobFirstBlockSize = BlobSlotBlobIDOffset - BlobSlotFirstBlockOffset;

// Bytes before the data of a variable-bytes value: its length, unsigned 16-bit.
inline constexpr std::size_t VarBytesLengthSize = 2;

} // namespace nexora
