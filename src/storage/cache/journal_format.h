#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nexora::journal {

// The journal of a table: the file "<table>.jnl" beside the table's data file. It exists
// only while a write-out of the table is in progress, or after a writer died in one; a
// table without it is in its ordinary state. Before a write-out overwrites any byte of the
// data, index or BLOB file, the bytes it will replace are saved here and sealed; when the
// write-out is complete the journal is deleted. Whoever finds a journal left behind puts
// the saved bytes back and cuts each file back to its size before the write-out: the table
// is then exactly as it was before the write-out began.
//
// A journal under its name is always whole: the first batch of entries is written under
// the temporary name "<table>.jnl-new", sealed (and with ToDisk flushed), and only then
// renamed to "<table>.jnl"; no write of the table precedes that rename. Later batches of
// the same write-out are appended past the sealed end and made durable before the header
// is rewritten in place with the new sealed length. So every byte up to SealedLength was
// written whole before any write it protects, and the bytes beyond it protect none yet.
// A journal found only under the temporary name protects nothing and is dropped; one
// under its name that does not validate in every part (below) is damaged: the table may
// hold part of a change and is refused until the journal is dealt with knowingly.
//
// All integers little-endian.
//
// Header, 88 bytes, rewritten in place at each seal:
//   offset  size  field
//        0     8  Signature: "NXJOURNL"
//        8     4  Version: 2
//       12     4  reserved, 0
//       16     8  Salt: a random number binding the entries to this journal
//       24     8  OldSizes[0]: size of the data file before the write-out
//       32     8  OldSizes[1]: size of the index file
//       40     8  OldSizes[2]: size of the BLOB file, or -1 when the table has none
//       48     8  SealedLength: bytes of the journal, this header included, that are sealed
//       56    16  SealedDigest: MD5 of the salt (8 bytes) followed by journal bytes 88 to
//                 SealedLength - 1 (every sealed entry)
//       72    16  HeaderDigest: MD5 of bytes 0 to 71
//
// Entries follow back to back from offset 88, in the order they were saved, and end
// exactly at SealedLength (bytes beyond it, a batch not yet sealed, are not read):
//   offset  size  field
//        0     1  FileCode: 0 data file, 1 index file, 2 BLOB file
//        1     3  reserved, 0
//        4     4  Length L of the saved bytes, 1 to MaxEntryLength
//        8     8  Offset of the saved bytes in that file; Offset + L is at most the
//                 file's OldSizes entry (bytes beyond it are cut off instead)
//       16     L  the bytes the write-out replaces there
//   16 + L    16  EntryDigest: MD5 of the salt (8 bytes) followed by entry bytes 0 to 16 + L - 1

inline constexpr std::string_view Extension = ".jnl";
// The name of a journal while its first batch is written, before it is sealed.
inline constexpr std::string_view UnsealedExtension = ".jnl-new";

inline constexpr std::string_view Signature = "NXJOURNL";
inline constexpr std::uint32_t Version = 2;

inline constexpr std::size_t SignatureOffset = 0;
inline constexpr std::size_t VersionOffset = 8;
inline constexpr std::size_t SaltOffset = 16;
inline constexpr std::size_t OldSizesOffset = 24;
inline constexpr std::size_t SealedLengthOffset = 48;
inline constexpr std::size_t SealedDigestOffset = 56;
inline constexpr std::size_t HeaderDigestOffset = 72;
inline constexpr std::size_t HeaderSize = 88;

// The files a journal covers, by FileCode.
inline constexpr std::size_t FileCount = 3;
inline constexpr std::int64_t NoFile = -1; // OldSizes of a file the table does not have

inline constexpr std::size_t EntryFileCodeOffset = 0;
inline constexpr std::size_t EntryReservedOffset = 1;
inline constexpr std::size_t EntryReservedSize = 3;
inline constexpr std::size_t EntryLengthOffset = 4;
inline constexpr std::size_t EntryFileOffsetOffset = 8;
inline constexpr std::size_t EntryHeaderSize = 16;
inline constexpr std::size_t DigestSize = 16;

// The largest run of saved bytes one entry holds; longer saves are split.
inline constexpr std::uint32_t MaxEntryLength = 1U << 20;
// Entries a writer keeps in memory before appending them to the journal file.
inline constexpr std::size_t MaxQueuedBytes = 4U << 20;

} // namespace nexora::journal
