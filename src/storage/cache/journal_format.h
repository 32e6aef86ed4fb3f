#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nexora::journal {

// The journal of a table: the file "<table>.jnl" beside the table's data file. It exists
// only while a write-out of the table is in progress, or after a writer died in one; a
// table without it is in its ordinary state. Before a write-out overwrites any byte of the
// data, index or BLOB file, the bytes it will replace are appended here (and made durable
// first); when the write-out is complete the journal is dropped. Whoever finds a journal
// left behind puts the saved bytes back and cuts each file back to its size before the
// write-out: the table is then exactly as it was before the write-out began.
//
// All integers little-endian.
//
// Header, 64 bytes, written once when the journal is created:
//   offset  size  field
//        0     8  Signature: "NXJOURNL"
//        8     4  Version: 1
//       12     4  reserved, 0
//       16     8  Salt: a random number binding the entries to this journal
//       24     8  OldSizes[0]: size of the data file before the write-out
//       32     8  OldSizes[1]: size of the index file
//       40     8  OldSizes[2]: size of the BLOB file, or -1 when the table has none
//       48    16  HeaderDigest: MD5 of bytes 0 to 47
//
// Entries follow back to back, in the order they were saved:
//   offset  size  field
//        0     1  FileCode: 0 data file, 1 index file, 2 BLOB file
//        1     3  reserved, 0
//        4     4  Length L of the saved bytes
//        8     8  Offset of the saved bytes in that file
//       16     L  the bytes the write-out replaces there
//   16 + L    16  EntryDigest: MD5 of the salt (8 bytes) followed by entry bytes 0 to 16 + L - 1
//
// An entry is durable before the write it protects begins. A header or an entry whose
// digest does not match was being written when its writer died, so nothing after it was
// written to the table: the entries before it are the whole journal. A journal without a
// valid header protects nothing and is simply dropped.

inline constexpr std::string_view Extension = ".jnl";

inline constexpr std::string_view Signature = "NXJOURNL";
inline constexpr std::uint32_t Version = 1;

inline constexpr std::size_t SignatureOffset = 0;
inline constexpr std::size_t VersionOffset = 8;
inline constexpr std::size_t SaltOffset = 16;
inline constexpr std::size_t OldSizesOffset = 24;
inline constexpr std::size_t HeaderDigestOffset = 48;
inline constexpr std::size_t HeaderSize = 64;

// The files a journal covers, by FileCode.
inline constexpr std::size_t FileCount = 3;
inline constexpr std::int64_t NoFile = -1; // OldSizes of a file the table does not have

inline constexpr std::size_t EntryFileCodeOffset = 0;
inline constexpr std::size_t EntryLengthOffset = 4;
inline constexpr std::size_t EntryFileOffsetOffset = 8;
inline constexpr std::size_t EntryHeaderSize = 16;
inline constexpr std::size_t DigestSize = 16;

// The largest run of saved bytes one entry holds; longer saves are split.
inline constexpr std::uint32_t MaxEntryLength = 1U << 20;
// Entries a writer keeps in memory before appending them to the journal file.
inline constexpr std::size_t MaxQueuedBytes = 4U << 20;

} // namespace nexora::journal
