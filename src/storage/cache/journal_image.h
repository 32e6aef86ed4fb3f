#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "crypto/md5.h"
#include "storage/cache/journal_format.h"

namespace nexora::journal {

// The header of a journal (journal_format.h) as values.
struct THeader {
  std::uint64_t Salt = 0;
  std::array<std::int64_t, FileCount> OldSizes{};
  std::int64_t SealedLength = 0;
  TDigest SealedDigest{};
};

// The header's bytes, its digest included.
std::array<std::uint8_t, HeaderSize> HeaderImage(const THeader &header);
// The header read back from its bytes, or nullopt when its signature, version or digest
// does not hold. Pure functions; any thread.
std::optional<THeader> ParseHeader(const std::uint8_t *bytes);

// The fields of an entry's first EntryHeaderSize bytes.
struct TEntryHead {
  std::size_t FileCode = 0;
  std::uint32_t Length = 0;
  std::int64_t Offset = 0;
};

void StoreEntryHead(std::uint8_t *bytes, const TEntryHead &head);
TEntryHead LoadEntryHead(const std::uint8_t *bytes);
// What is wrong with an entry head of a journal with that header, or empty when it may
// stand: a known file code the table had, reserved bytes 0, a length of 1 to
// MaxEntryLength, saved bytes inside the file's old size.
std::string EntryHeadProblem(const std::uint8_t *bytes, const THeader &header);

// The digest of an entry: over the salt, then its head and saved bytes (length bytes).
TDigest EntryDigest(std::uint64_t salt, const std::uint8_t *entry, std::size_t length);
// The running digest of a journal's entries: starts with the salt; add each entry whole.
TMD5 StartSealedDigest(std::uint64_t salt);

// Bytes an entry of that many saved bytes takes in the journal.
constexpr std::size_t EntrySize(std::size_t length) { return EntryHeaderSize + length + DigestSize; }

} // namespace nexora::journal
