#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nexora {

// The record stream format (records of a table saved to and loaded from a byte stream),
// all integers little-endian:
//
//   signature      16  MD5 digest of the writer's engine signature text
//   version         8  signed 64-bit format number (the writer stores StreamVersion)
//   field count     2  unsigned 16-bit count F of field descriptions, at most StreamMaxFields
//   descriptions       F times: type code (1), physical size (2; 1 below StreamWideSizeVersion),
//                      physical decimals (1), name (length byte, then the characters)
//   records            back to back up to the end of the stream
//
// A record in plain mode is one value per description, in description order: an indicator
// byte (1 value, anything else null), then for a BLOB value its signed 32-bit length and
// that many bytes, for any other value the description's physical size in value bytes as
// a record image stores them. The record-identity and change modes put a record header
// in front of the values (physical number 4, RecordID 4, RecordHash 16 from version
// StreamHashVersion on, status 1); only the plain mode is produced and read here.
inline constexpr std::size_t StreamSignatureSize = 16;
inline constexpr std::int64_t StreamVersion = 42700;
// Streams of a version below this one carry 1-byte physical sizes.
inline constexpr std::int64_t StreamWideSizeVersion = 40200;
inline constexpr std::int64_t StreamHashVersion = 41800;
inline constexpr std::uint16_t StreamMaxFields = 1024;
// The saving cursor collects bytes in a staging area of this size before appending them.
inline constexpr std::size_t StreamStagingSize = 65536;
inline constexpr std::uint8_t StreamValuePresent = 1;
inline constexpr std::uint8_t StreamValueNull = 0;

enum class TStreamMode : std::uint8_t { Plain, RecordIdentity, Changes };

// One field description of a stream.
struct TStreamFieldDescription {
  std::uint8_t Type = 0;
  std::uint16_t Size = 0;
  std::uint8_t Decimals = 0;
  std::string Name;
};

// The detail texts of 11312 (NEXORA_LOADSTREAMERROR).
inline constexpr std::string_view StreamErrorSignature = "Invalid signature in stream data";
inline constexpr std::string_view StreamErrorVersion = "Invalid engine version number in stream data";
inline constexpr std::string_view StreamErrorFieldCount = "Invalid field count in stream data";
inline constexpr std::string_view StreamErrorFieldDefinitions = "Invalid field definitions in stream data";
inline constexpr std::string_view StreamErrorNullByte = "Invalid NULL byte in stream data";
inline constexpr std::string_view StreamErrorDataValue = "Invalid data value in stream data";
inline constexpr std::string_view StreamErrorBlobSize = "Invalid BLOB field size in stream data";
inline constexpr std::string_view StreamErrorBlobData = "Invalid BLOB data value in stream data";

} // namespace nexora
