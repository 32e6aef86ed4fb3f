/*
 * Implements the writer's side of a table journal. The first Save of a write-out calls Begin,
 * which fixes the salt and old file sizes. Save reads the old bytes of each range not yet saved
 * into queued entries, each with a salted digest. WriteQueued appends them to a journal created
 * exclusively under the unsealed name and held with flock. Seal rewrites the header with the old
 * sizes, sealed length and running digest, renaming the file on the first seal. Finish deletes the
 * journal, flushing written files first for ToDisk; RollBack hands a sealed journal to
 * SettleJournal. Both then clear the write-out state through Reset.
 */
#include "storage/cache/table_journal.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "engine/engine_error.h"
#include "engine/os_error_map.h"
#include "platform/os/file_paths.h"
#include "platform/os/posix_io.h"
#include "storage/cache/journal_image.h"

namespace nexora {

namespace {

using namespace journal;

std::int32_t ReadAt(TEngineFile &file, std::int64_t offset, std::uint8_t *bytes, std::size_t length) {
  TEngineFileIO io(file);
  file.Seek(0, offset);
  // QueueEntry compares the returned count with the length to catch a short read.
  return file.ReadBuffer(bytes, static_cast<std::int32_t>(length), true);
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

// Errors go through the first covered file, so they carry that table's names.
void TTableJournal::Raise(TErrorCode code) const { files_[0]->RaiseError(code); }

void TTableJournal::SetName(const std::string &name) { name_ = name; }

std::size_t TTableJournal::CodeOf(const TEngineFile &file) const {
  // A file that is not among the covered ones yields FileCount.
  return static_cast<std::size_t>(std::find(files_.begin(), files_.end(), &file) - files_.begin());
}

void TTableJournal::Begin() {
  started_ = true;
  sync_ = TJournalSync::ToSystem;
  // Two 32-bit draws form the 64-bit salt, which feeds every entry digest and the sealed digest of
  // this write-out.
  salt_ = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  for (std::size_t code = 0; code < FileCount; ++code) {
    // A file that is not open records NoFile as its old size.
    oldSizes_[code] = files_[code]->IsOpen() ? files_[code]->GetFileSize() : NoFile;
  }
  entriesDigest_ = StartSealedDigest(salt_);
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
  // Bytes at or past the old size are not saved, because rollback cuts the file back there
  // instead: with old size 1000, Save(900, 200) covers only [900, 1000).
  const std::int64_t end = std::min(offset + length, oldSizes_[code]);
  std::map<std::int64_t, std::int64_t> &saved = saved_[code];
  // The parts of [offset, end) that no saved range covers yet.
  std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
  std::int64_t from = offset;
  auto next = saved.upper_bound(from);
  if (next != saved.begin()) {
    // A saved range starting at or before offset may reach past it. With {0 -> 100} saved,
    // Save(50, 100) starts at 100 and queues only [100, 150).
    from = std::max(from, std::prev(next)->second);
  }
  while (from < end) {
    // Steps over saved ranges that begin at or before the current point, so gaps stay disjoint
    // from what is saved.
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
    // Each gap is cut into entries of at most MaxEntryLength bytes; a gap of 2 * MaxEntryLength +
    // 1 bytes gives three entries.
    for (std::int64_t piece = start; piece < stop; piece += MaxEntryLength) {
      QueueEntry(code, piece, std::min<std::int64_t>(MaxEntryLength, stop - piece));
      // Bounds memory: once MaxQueuedBytes is reached, the queued entries go to the file before
      // more are read.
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
  // Begin has run, so oldSizes_ is valid here; an offset past the old size clamps the length to 0
  // and saves nothing.
  Save(file, offset, std::max<std::int64_t>(0, oldSizes_[CodeOf(file)] - offset));
}

void TTableJournal::QueueEntry(std::size_t code, std::int64_t offset, std::int64_t length) {
  const std::size_t at = queued_.size();
  const auto size = static_cast<std::size_t>(length);
  // An entry is header, data, then digest; EntrySize gives the total.
  queued_.resize(at + EntrySize(size), 0);
  std::uint8_t *entry = queued_.data() + at;
  StoreEntryHead(entry, {.FileCode = code, .Length = static_cast<std::uint32_t>(size), .Offset = offset});
  if (ReadAt(*files_[code], offset, entry + EntryHeaderSize, size) != static_cast<std::int32_t>(size)) {
    files_[code]->RaiseError(NEXORA_READERR);
  }
  // The digest covers the salt, the entry's header and its data.
  const TDigest digest = EntryDigest(salt_, entry, EntryHeaderSize + size);
  std::memcpy(entry + EntryHeaderSize + size, digest.data(), DigestSize);
}

void TTableJournal::WriteQueued() {
  if (journalFd_ < 0) {
    const std::string unsealed = UnsealedJournalName(name_);
    // O_EXCL never reuses an existing file, so an unsealed journal left by a dead writer makes
    // creation fail and raise.
    journalFd_ = PosixOpen(unsealed, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (journalFd_ < 0) {
      Raise(MapOSError(errno));
    }
    // The lock is taken without waiting; when it fails, the new file is removed so no unsealed
    // file stays behind.
    if (PosixFlock(journalFd_, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      CloseJournal();
      PosixUnlink(unsealed);
      Raise(MapOSError(failure));
    }
    // The header is written when the entries are sealed.
    journalEnd_ = static_cast<std::int64_t>(HeaderSize);
  }
  // journalEnd_ and the digest only advance after a full write, so they count only bytes in the
  // file.
  if (PosixPwrite(journalFd_, queued_.data(), queued_.size(), journalEnd_) != static_cast<ssize_t>(queued_.size())) {
    Raise(NEXORA_WRITEERR);
  }
  journalEnd_ += static_cast<std::int64_t>(queued_.size());
  entriesDigest_.Add(queued_.data(), queued_.size());
  queued_.clear();
}

void TTableJournal::Seal() {
  const bool toDisk = sync_ == TJournalSync::ToDisk;
  const bool renamed = sealedEnd_ > 0;
  // Under its name the journal already seals entries a reader plays back: the new ones
  // reach the disk before the header that names them.
  if (renamed && toDisk && PosixFsync(journalFd_) != 0) {
    Raise(NEXORA_WRITEERR);
  }
  // A copy is finished, so the running digest keeps accumulating for later entries.
  TMD5 sealedDigest = entriesDigest_;
  const auto header = HeaderImage(
      {.Salt = salt_, .OldSizes = oldSizes_, .SealedLength = journalEnd_, .SealedDigest = sealedDigest.Finish()});
  if (PosixPwrite(journalFd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
      (toDisk && PosixFsync(journalFd_) != 0)) {
    Raise(NEXORA_WRITEERR);
  }
  if (!renamed) {
    // The journal appears under its name only once its header is written.
    if (PosixRename(UnsealedJournalName(name_), name_) != 0) {
      Raise(MapOSError(errno));
    }
    if (toDisk && PosixSyncDirectory(DirectoryOf(name_)) != 0) {
      Raise(NEXORA_WRITEERR);
    }
  }
  sealedEnd_ = journalEnd_;
}

void TTableJournal::MakeDurable(TJournalSync sync) {
  if (!started_) {
    return;
  }
  // ToDisk ranks above ToSystem, so a write-out that once asked for ToDisk keeps it.
  sync_ = std::max(sync_, sync);
  if (!queued_.empty()) {
    WriteQueued();
  }
  // Nothing written since the last seal: no seal.
  if (journalFd_ >= 0 && journalEnd_ > sealedEnd_) {
    Seal();
  }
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
    // Deleted while still held, so that nobody takes it for a dead writer's meanwhile.
    const bool sealed = sealedEnd_ > 0;
    // The name depends on whether the first seal has already renamed the file.
    if (PosixUnlink(sealed ? name_ : UnsealedJournalName(name_)) != 0) {
      Raise(MapOSError(errno));
    }
    CloseJournal();
    if (sealed && sync == TJournalSync::ToDisk && PosixSyncDirectory(DirectoryOf(name_)) != 0) {
      Raise(NEXORA_WRITEERR);
    }
  }
  Reset();
}

void TTableJournal::RollBack() {
  if (!started_) {
    return;
  }
  // An unsealed journal protects no write: every write of the table waits for its seal.
  const bool sealed = sealedEnd_ > 0;
  const bool created = journalFd_ >= 0;
  // State is cleared first, so it is empty even when settling below raises.
  Reset();
  if (!created) {
    return;
  }
  if (!sealed) {
    PosixUnlink(UnsealedJournalName(name_));
    CloseJournal();
    return;
  }
  // Closing drops this descriptor's flock, so SettleJournal does not take the journal for one held
  // by a living writer.
  CloseJournal();
  const TJournalSettlement settlement = SettleJournal(engine_, name_, files_);
  if (settlement.Found == TJournalFound::Damaged) {
    RaiseDamagedJournal(engine_,
                        {.DatabaseName = files_[0]->GetErrorDatabaseName(), .TableName = files_[0]->GetErrorName()},
                        settlement);
  }
}

void TTableJournal::Reset() {
  started_ = false;
  sync_ = TJournalSync::ToSystem;
  journalEnd_ = 0;
  sealedEnd_ = 0;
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

} // namespace nexora
