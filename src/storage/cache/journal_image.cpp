/*
 * Converts a journal's header and entry heads to and from their on-disk bytes, and computes the
 * salted MD5 digests that seal them. HeaderImage stores every field and then digests bytes 0 to 71
 * into the last 16 bytes. ParseHeader recomputes that digest and checks it before it reads any
 * field. EntryHeadProblem checks one loaded head against the header's old sizes. EntryDigest and
 * StartSealedDigest both begin from the salt, which ties each entry digest and the running sealed
 * digest to this one journal.
 */
#include "storage/cache/journal_image.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"

namespace nexora::journal {

namespace {

// The salt goes in as 8 little-endian bytes, so a digest comes out the same whatever the host's
// byte order.
void AddSalt(TMD5 &digest, std::uint64_t salt) {
  std::uint8_t bytes[8];
  StoreLittleEndian<std::uint64_t>(bytes, salt);
  digest.Add(bytes, sizeof bytes);
}

} // namespace

std::array<std::uint8_t, HeaderSize> HeaderImage(const THeader &header) {
  std::array<std::uint8_t, HeaderSize> bytes{};
  std::memcpy(bytes.data() + SignatureOffset, Signature.data(), Signature.size());
  StoreLittleEndian<std::uint32_t>(bytes.data() + VersionOffset, Version);
  StoreLittleEndian<std::uint64_t>(bytes.data() + SaltOffset, header.Salt);
  for (std::size_t code = 0; code < FileCount; ++code) {
    StoreLittleEndian<std::int64_t>(bytes.data() + OldSizesOffset + code * 8, header.OldSizes[code]);
  }
  StoreLittleEndian<std::int64_t>(bytes.data() + SealedLengthOffset, header.SealedLength);
  std::memcpy(bytes.data() + SealedDigestOffset, header.SealedDigest.data(), DigestSize);
  // This runs only after every other field is stored, because the digest covers bytes 0 to 71.
  // Reserved bytes 12 to 15 stay 0 from the zeroed array.
  const TDigest digest = DigestBytes(bytes.data(), HeaderDigestOffset);
  std::memcpy(bytes.data() + HeaderDigestOffset, digest.data(), DigestSize);
  return bytes;
}

std::optional<THeader> ParseHeader(const std::uint8_t *bytes) {
  const TDigest digest = DigestBytes(bytes, HeaderDigestOffset);
  // On any of the three failures nothing is read. SealedLength and OldSizes come back unchecked,
  // and the caller range-checks them.
  if (std::memcmp(bytes + SignatureOffset, Signature.data(), Signature.size()) != 0 ||
      LoadLittleEndian<std::uint32_t>(bytes + VersionOffset) != Version ||
      std::memcmp(bytes + HeaderDigestOffset, digest.data(), DigestSize) != 0) {
    return std::nullopt;
  }
  THeader header;
  header.Salt = LoadLittleEndian<std::uint64_t>(bytes + SaltOffset);
  for (std::size_t code = 0; code < FileCount; ++code) {
    header.OldSizes[code] = LoadLittleEndian<std::int64_t>(bytes + OldSizesOffset + code * 8);
  }
  header.SealedLength = LoadLittleEndian<std::int64_t>(bytes + SealedLengthOffset);
  std::memcpy(header.SealedDigest.data(), bytes + SealedDigestOffset, DigestSize);
  return header;
}

void StoreEntryHead(std::uint8_t *bytes, const TEntryHead &head) {
  // Zeroing first leaves reserved bytes 1 to 3 at 0, which EntryHeadProblem demands.
  std::fill_n(bytes, EntryHeaderSize, 0);
  bytes[EntryFileCodeOffset] = static_cast<std::uint8_t>(head.FileCode);
  StoreLittleEndian<std::uint32_t>(bytes + EntryLengthOffset, head.Length);
  StoreLittleEndian<std::int64_t>(bytes + EntryFileOffsetOffset, head.Offset);
}

TEntryHead LoadEntryHead(const std::uint8_t *bytes) {
  return {.FileCode = bytes[EntryFileCodeOffset],
          .Length = LoadLittleEndian<std::uint32_t>(bytes + EntryLengthOffset),
          .Offset = LoadLittleEndian<std::int64_t>(bytes + EntryFileOffsetOffset)};
}

std::string EntryHeadProblem(const std::uint8_t *bytes, const THeader &header) {
  const TEntryHead head = LoadEntryHead(bytes);
  if (head.FileCode >= FileCount) {
    return "unknown file code " + std::to_string(head.FileCode);
  }
  if (std::any_of(bytes + EntryReservedOffset, bytes + EntryReservedOffset + EntryReservedSize,
                  [](std::uint8_t byte) { return byte != 0; })) {
    return "reserved bytes not 0";
  }
  if (head.Length == 0 || head.Length > MaxEntryLength) {
    return "length " + std::to_string(head.Length) + " out of range";
  }
  const std::int64_t oldSize = header.OldSizes[head.FileCode];
  if (oldSize == NoFile) {
    return "saves bytes of a file the table did not have";
  }
  // Subtracting avoids overflowing Offset + Length. With an old size of 4096 and a Length of 100,
  // offsets 0 to 3996 pass and 3997 fails.
  if (head.Offset < 0 || head.Offset > oldSize - static_cast<std::int64_t>(head.Length)) {
    return "saves bytes beyond the file's old size";
  }
  return {};
}

TDigest EntryDigest(std::uint64_t salt, const std::uint8_t *entry, std::size_t length) {
  // Length covers the head and the saved bytes, but not the stored digest that follows them.
  TMD5 digest = StartSealedDigest(salt);
  digest.Add(entry, length);
  return digest.Finish();
}

TMD5 StartSealedDigest(std::uint64_t salt) {
  TMD5 digest;
  AddSalt(digest, salt);
  return digest;
}

} // namespace nexora::journal
