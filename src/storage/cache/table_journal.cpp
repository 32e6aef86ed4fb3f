#include "storage/cache/table_journal.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "crypto/md5.h"
#include "engine/engine_error.h"
#include "engine/os_error_map.h"
#include "platform/os/file_paths.h"
#include "platform/os/posix_io.h"
#include "support/byte_order.h"

namespace nexora {

namespace {

using namespace journal;

TDigest EntryDigest(std::uint64_t salt, const std::uint8_t *entry, std::size_t length) {
  std::uint8_t saltBytes[8];
  StoreLittleEndian<std::uint64_t>(saltBytes, salt);
  TMD5 digest;
  digest.Add(saltBytes, sizeof saltBytes);
  digest.Add(entry, length);
  return digest.Finish();
}

std::vector<std::uint8_t> HeaderImage(std::uint64_t salt, const std::array<std::int64_t, FileCount> &oldSizes) {
  std::vector<std::uint8_t> header(HeaderSize, 0);
  std::memcpy(header.data() + SignatureOffset, Signature.data(), Signature.size());
  StoreLittleEndian<std::uint32_t>(header.data() + VersionOffset, Version);
  StoreLittleEndian<std::uint64_t>(header.data() + SaltOffset, salt);
  for (std::size_t code = 0; code < FileCount; ++code) {
    StoreLittleEndian<std::int64_t>(header.data() + OldSizesOffset + code * 8, oldSizes[code]);
  }
  const TDigest digest = DigestBytes(header.data(), HeaderDigestOffset);
  std::memcpy(header.data() + HeaderDigestOffset, digest.data(), DigestSize);
  return header;
}

// A header read back: valid only when its signature, version and digest hold.
struct THeader {
  bool Valid = false;
  std::uint64_t Salt = 0;
  std::array<std::int64_t, FileCount> OldSizes{};
};

THeader ParseHeader(const std::uint8_t *bytes) {
  THeader header;
  const TDigest digest = DigestBytes(bytes, HeaderDigestOffset);
  if (std::memcmp(bytes + SignatureOffset, Signature.data(), Signature.size()) != 0 ||
      LoadLittleEndian<std::uint32_t>(bytes + VersionOffset) != Version ||
      std::memcmp(bytes + HeaderDigestOffset, digest.data(), DigestSize) != 0) {
    return header;
  }
  header.Valid = true;
  header.Salt = LoadLittleEndian<std::uint64_t>(bytes + SaltOffset);
  for (std::size_t code = 0; code < FileCount; ++code) {
    header.OldSizes[code] = LoadLittleEndian<std::int64_t>(bytes + OldSizesOffset + code * 8);
  }
  return header;
}

std::int32_t ReadAt(TEngineFile &file, std::int64_t offset, std::uint8_t *bytes, std::size_t length) {
  TEngineFileIO io(file);
  file.Seek(0, offset);
  return file.ReadBuffer(bytes, static_cast<std::int32_t>(length), true);
}

void WriteAt(TEngineFile &file, std::int64_t offset, const std::uint8_t *bytes, std::size_t length) {
  TEngineFileIO io(file);
  file.Seek(0, offset);
  file.WriteBuffer(bytes, static_cast<std::int32_t>(length));
}

void Truncate(TEngineFile &file, std::int64_t size) {
  TEngineFileIO io(file);
  file.Seek(0, size);
  file.WriteBuffer(nullptr, 0);
}

// Empties the journal on disk before it is deleted, as Finish does.
void DeleteJournal(TEngineFile &journalFile) {
  Truncate(journalFile, 0);
  journalFile.FlushFile();
  journalFile.CloseFile();
  journalFile.DeleteFile();
}


} // namespace

TTableJournal::TTableJournal(TDataEngine &engine, TJournalledFiles files) : engine_(engine), files_(files) {}

TTableJournal::~TTableJournal() { CloseJournal(); }

void TTableJournal::CloseJournal() {
  if (journalFd_ >= 0) {
    PosixClose(journalFd_);
    journalFd_ = -1;
  }
}

void TTableJournal::Raise(TErrorCode code) const { files_[0]->RaiseError(code); }

void TTableJournal::SetName(const std::string &name) { name_ = name; }

std::size_t TTableJournal::CodeOf(const TEngineFile &file) const {
  return static_cast<std::size_t>(std::find(files_.begin(), files_.end(), &file) - files_.begin());
}

void TTableJournal::Begin() {
  started_ = true;
  sync_ = TJournalSync::ToSystem;
  salt_ = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  for (std::size_t code = 0; code < FileCount; ++code) {
    oldSizes_[code] = files_[code]->IsOpen() ? files_[code]->GetFileSize() : NoFile;
  }
}

void TTableJournal::Save(const TEngineFile &file, std::int64_t offset, std::int64_t length) {
  if (!Kept()) {
    return;
  }
  if (!started_) {
    Begin();
  }
  const std::size_t code = CodeOf(file);
  written_[code] = true;
  const std::int64_t end = std::min(offset + length, oldSizes_[code]);
  std::map<std::int64_t, std::int64_t> &saved = saved_[code];
  // The parts of [offset, end) that no saved range covers yet.
  std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
  std::int64_t from = offset;
  auto next = saved.upper_bound(from);
  if (next != saved.begin()) {
    from = std::max(from, std::prev(next)->second);
  }
  while (from < end) {
    if (next != saved.end() && next->first <= from) {
      from = std::max(from, next->second);
      ++next;
      continue;
    }
    const std::int64_t gapEnd = next == saved.end() ? end : std::min(end, next->first);
    gaps.emplace_back(from, gapEnd);
    from = gapEnd;
  }
  for (const auto &[start, stop] : gaps) {
    for (std::int64_t piece = start; piece < stop; piece += MaxEntryLength) {
      QueueEntry(code, piece, std::min<std::int64_t>(MaxEntryLength, stop - piece));
      if (queued_.size() >= MaxQueuedBytes) {
        WriteQueued();
      }
    }
    saved[start] = stop;
  }
}

void TTableJournal::SaveFrom(const TEngineFile &file, std::int64_t offset) {
  if (!Kept()) {
    return;
  }
  if (!started_) {
    Begin();
  }
  Save(file, offset, std::max<std::int64_t>(0, oldSizes_[CodeOf(file)] - offset));
}

void TTableJournal::QueueEntry(std::size_t code, std::int64_t offset, std::int64_t length) {
  const std::size_t at = queued_.size();
  const auto size = static_cast<std::size_t>(length);
  queued_.resize(at + EntryHeaderSize + size + DigestSize, 0);
  std::uint8_t *entry = queued_.data() + at;
  entry[EntryFileCodeOffset] = static_cast<std::uint8_t>(code);
  StoreLittleEndian<std::uint32_t>(entry + EntryLengthOffset, static_cast<std::uint32_t>(size));
  StoreLittleEndian<std::int64_t>(entry + EntryFileOffsetOffset, offset);
  if (ReadAt(*files_[code], offset, entry + EntryHeaderSize, size) != static_cast<std::int32_t>(size)) {
    files_[code]->RaiseError(NEXORA_READERR);
  }
  const TDigest digest = EntryDigest(salt_, entry, EntryHeaderSize + size);
  std::memcpy(entry + EntryHeaderSize + size, digest.data(), DigestSize);
}

void TTableJournal::WriteQueued() {
  const auto append = [&](const std::uint8_t *bytes, std::size_t length) {
    if (PosixPwrite(journalFd_, bytes, length, journalEnd_) != static_cast<ssize_t>(length)) {
      Raise(NEXORA_WRITEERR);
    }
    journalEnd_ += static_cast<std::int64_t>(length);
  };
  if (journalFd_ < 0) {
    journalFd_ = PosixOpen(name_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (journalFd_ < 0) {
      Raise(MapOSError(errno));
    }
    if (PosixFlock(journalFd_, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      CloseJournal();
      PosixUnlink(name_);
      Raise(MapOSError(failure));
    }
    unsyncedCreation_ = true;
    const std::vector<std::uint8_t> header = HeaderImage(salt_, oldSizes_);
    append(header.data(), header.size());
  }
  append(queued_.data(), queued_.size());
  queued_.clear();
  unsyncedEntries_ = true;
}

void TTableJournal::MakeDurable(TJournalSync sync) {
  if (!started_) {
    return;
  }
  sync_ = std::max(sync_, sync);
  if (!queued_.empty()) {
    WriteQueued();
  }
  if (sync_ == TJournalSync::ToDisk && unsyncedEntries_) {
    if (PosixFsync(journalFd_) != 0 || (unsyncedCreation_ && PosixSyncDirectory(DirectoryOf(name_)) != 0)) {
      Raise(NEXORA_WRITEERR);
    }
  }
  unsyncedEntries_ = false;
  unsyncedCreation_ = false;
}

void TTableJournal::Finish(TJournalSync sync) {
  if (!started_) {
    return;
  }
  sync = std::max(sync_, sync);
  if (sync == TJournalSync::ToDisk) {
    for (std::size_t code = 0; code < FileCount; ++code) {
      if (written_[code]) {
        files_[code]->FlushFile();
      }
    }
  }
  if (journalFd_ >= 0) {
    // Emptied on disk first: should the deletion not survive a crash of the machine, what
    // comes back protects nothing.
    if (sync == TJournalSync::ToDisk && (PosixFtruncate(journalFd_, 0) != 0 || PosixFsync(journalFd_) != 0)) {
      Raise(NEXORA_WRITEERR);
    }
    if (PosixUnlink(name_) != 0) {
      Raise(MapOSError(errno));
    }
    CloseJournal();
  }
  Reset();
}

void TTableJournal::RollBack() {
  if (!started_) {
    return;
  }
  // Without a journal file no write of the table began: every write is preceded by its
  // entry reaching the file.
  const bool written = journalFd_ >= 0;
  Reset();
  if (written) {
    CloseJournal();
    ReplayJournal(engine_, name_, files_);
  }
}

void TTableJournal::Reset() {
  started_ = false;
  sync_ = TJournalSync::ToSystem;
  journalEnd_ = 0;
  unsyncedEntries_ = false;
  unsyncedCreation_ = false;
  queued_.clear();
  written_ = {};
  for (auto &saved : saved_) {
    saved.clear();
  }
}

bool JournalExists(const std::string &name) {
  struct stat status {};
  return PosixStat(name, status) == 0;
}

bool ReplayJournal(TDataEngine &engine, const std::string &name, const TJournalledFiles &files) {
  if (!JournalExists(name)) {
    return false;
  }
  TEngineFile journalFile(engine, name, false);
  try {
    journalFile.OpenFile();
  } catch (const ENEXORAEngineError &error) {
    // Gone meanwhile (another opener settled it), or held by its living writer.
    if (error.ErrorCode() == NEXORA_OSENOENT || error.ErrorCode() == NEXORA_OSEACCES) {
      return false;
    }
    throw;
  }
  std::vector<std::uint8_t> bytes(HeaderSize);
  const bool headerRead = ReadAt(journalFile, 0, bytes.data(), HeaderSize) == static_cast<std::int32_t>(HeaderSize);
  const THeader header = headerRead ? ParseHeader(bytes.data()) : THeader{};
  if (header.Valid) {
    std::int64_t at = static_cast<std::int64_t>(HeaderSize);
    for (;;) {
      bytes.resize(EntryHeaderSize);
      if (ReadAt(journalFile, at, bytes.data(), EntryHeaderSize) != static_cast<std::int32_t>(EntryHeaderSize)) {
        break;
      }
      const std::size_t code = bytes[EntryFileCodeOffset];
      const std::uint32_t length = LoadLittleEndian<std::uint32_t>(bytes.data() + EntryLengthOffset);
      const std::int64_t offset = LoadLittleEndian<std::int64_t>(bytes.data() + EntryFileOffsetOffset);
      if (code >= FileCount || length > MaxEntryLength || offset < 0 || header.OldSizes[code] == NoFile ||
          !files[code]->IsOpen()) {
        break;
      }
      const std::size_t entrySize = EntryHeaderSize + length + DigestSize;
      bytes.resize(entrySize);
      const auto rest = static_cast<std::int32_t>(length + DigestSize);
      if (ReadAt(journalFile, at + static_cast<std::int64_t>(EntryHeaderSize), bytes.data() + EntryHeaderSize,
                 length + DigestSize) != rest) {
        break;
      }
      const TDigest digest = EntryDigest(header.Salt, bytes.data(), EntryHeaderSize + length);
      if (std::memcmp(bytes.data() + EntryHeaderSize + length, digest.data(), DigestSize) != 0) {
        break;
      }
      WriteAt(*files[code], offset, bytes.data() + EntryHeaderSize, length);
      at += static_cast<std::int64_t>(entrySize);
    }
    for (std::size_t code = 0; code < FileCount; ++code) {
      if (header.OldSizes[code] == NoFile || !files[code]->IsOpen()) {
        continue;
      }
      if (files[code]->GetFileSize() != header.OldSizes[code]) {
        Truncate(*files[code], header.OldSizes[code]);
      }
      files[code]->FlushFile();
    }
  }
  try {
    DeleteJournal(journalFile);
  } catch (const ENEXORAEngineError &error) {
    // Another session of this process settling the same journal still holds it open; it
    // deletes it when done.
    if (error.ErrorCode() != NEXORA_OSEACCES && error.ErrorCode() != NEXORA_OSENOENT) {
      throw;
    }
  }
  return true;
}

} // namespace nexora
