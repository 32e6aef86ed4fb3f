/*
 * Keeps a per-table journal of the bytes a write is about to overwrite, so a write that is cut
 * short can be undone. BeforeWrite and BeforeTruncate save ranges just before a single write or
 * truncation. SaveWriteOut saves everything a WriteChanges will touch in advance. RecoverJournal,
 * RecoverTableJournal and SettleLeftJournal play a left journal back through SettleJournal, using
 * files opened for writing under the table's write lock. DropStaleJournal deletes it without
 * playback. In-memory and temporary tables get an empty journal name, and every caller treats an
 * empty name as having no journal.
 */
#include "engine/engine_error.h"
#include "storage/blob/blob_file_format.h"
#include "storage/index/index_file_format.h"
#include "storage/record/data_file_header.h"
#include "tables/data_session.h"
#include "tables/data_table.h"
#include "tables/directory_locks.h"

namespace nexora {

std::string TDataTable::JournalName() const {
  if (directory_.IsMemory() || mode_.Temporary) {
    return {};
  }
  return FileName(std::string(journal::Extension));
}

// ToDisk is chosen when either the caller or the table forces flushing; otherwise the journal is
// only handed to the system.
TJournalSync TDataTable::JournalSync(bool forceFlush) const {
  return forceFlush || ForceFlush() ? TJournalSync::ToDisk : TJournalSync::ToSystem;
}

void TDataTable::BeforeWrite(const TEngineFile &file, std::int64_t offset, std::int64_t length) {
  journal_.Save(file, offset, length);
  // The saved bytes are made durable before the write they protect, so the old bytes survive a
  // crash that happens during the write.
  journal_.MakeDurable(JournalSync(false));
}

void TDataTable::BeforeTruncate(const TEngineFile &file, std::int64_t size) {
  // Everything from size to the end of the file is saved before it is cut off.
  journal_.SaveFrom(file, size);
  journal_.MakeDurable(JournalSync(false));
}

void TDataTable::SaveWriteOut(const TWriteChangesOptions &options) {
  // When the table keeps no journal, nothing is saved and the write-out goes ahead unprotected.
  if (!journal_.Kept()) {
    return;
  }
  // Per file: its changed buffers, its header when it will be written, and its
  // definitions when they changed. The data header is written whenever anything is.
  bool anything = false;
  const auto plan = [&](auto &file, bool forceHeader, std::int64_t headerSize, bool definitionsChanged) {
    const auto ranges = file.Cache().DirtyRanges();
    for (const auto &[offset, length] : ranges) {
      journal_.Save(file, offset, length);
    }
    if (definitionsChanged) {
      // Changed definitions sit between the header and the first offset, so that whole span from 0
      // is saved and it covers the header too.
      journal_.Save(file, 0, file.GetFirstOffset());
    } else if (forceHeader || !ranges.empty()) {
      // The header is saved on the same terms under which WriteFileChanges writes it: it was
      // forced, or there are buffers to flush.
      journal_.Save(file, 0, headerSize);
    }
    anything = anything || forceHeader || definitionsChanged || !ranges.empty();
  };
  // The data file is planned last, so that `anything` already covers the index and BLOB files. For
  // example, with only index buffers dirty, `anything` is true and the data header is saved,
  // matching the data header write WriteChanges then does.
  plan(indexFile_, options.ForceIndex, IndexHeaderSize, indexFile_.IndexDefsChanged());
  if (HasBlobFields() && blobFile_.IsOpen()) {
    plan(blobFile_, options.ForceBlob, BlobHeaderSize, false);
  }
  plan(dataFile_, options.ForceData || anything, static_cast<std::int64_t>(DataHeader::Size),
       dataFile_.DefinitionsChanged());
  // One durable step covers the whole plan, before any file is written.
  journal_.MakeDurable(JournalSync(options.ForceFlush));
}

TJournalSettlement
TDataTable::WithJournalledFiles(const std::function<TJournalSettlement(const TJournalledFiles &)> &settle) {
  // An exclusive open has no lock entry, and no lock is taken.
  TDataTableLocks *entry = mode_.Exclusive ? nullptr : &directory_.Locks().GetTableLocks(LockName());
  // The write lock is taken only when it is not already held, and only a lock taken here is
  // released.
  const bool tookWriteLock = entry != nullptr && !entry->Holds(TDataTableLocks::WriteHeld);
  if (tookWriteLock) {
    entry->WriteLock(false);
  }
  try {
    // Files of their own, opened for writing whatever this open asks for.
    TEngineFile data(Engine(), dataFile_.Name(), false);
    TEngineFile index(Engine(), indexFile_.Name(), false);
    TEngineFile blob(Engine(), blobFile_.Name(), false);
    for (TEngineFile *file : {&data, &index, &blob}) {
      file->SetExclusive(mode_.Exclusive);
      file->SetDatabaseName(DatabaseName());
      // A missing file stays closed; for example, a table without a BLOB file.
      if (file->Exists()) {
        file->OpenFile();
        // A journal cannot be played back into a file opened read-only, so this raises an access
        // error.
        if (file->ReadOnly()) {
          RaiseTableError(NEXORA_OSEACCES);
        }
      }
    }
    const TJournalSettlement settlement = settle({&data, &index, &blob});
    if (tookWriteLock) {
      entry->WriteUnlock(false);
    }
    return settlement;
  } catch (...) {
    if (tookWriteLock) {
      entry->WriteUnlock(false);
    }
    throw;
  }
}

bool TDataTable::JournalLeft() const {
  const std::string name = JournalName();
  // Both the sealed and the unsealed journal names count as a journal that was left.
  return !name.empty() && (JournalExists(name) || JournalExists(UnsealedJournalName(name)));
}

TJournalSettlement TDataTable::RecoverJournal() {
  if (!JournalLeft()) {
    return {};
  }
  const TJournalSettlement settlement =
      WithJournalledFiles([&](const TJournalledFiles &files) { return SettleJournal(Engine(), JournalName(), files); });
  // Only a damaged journal raises; any other settlement is returned to the caller.
  if (settlement.Found == TJournalFound::Damaged) {
    RaiseDamagedJournal(settlement);
  }
  return settlement;
}

TJournalSettlement TDataTable::RecoverTableJournal(TJournalRecovery recovery) {
  // Exclusive mode makes WithJournalledFiles skip the table lock entry.
  mode_.Exclusive = true;
  SetFileNames(false);
  if (JournalName().empty()) {
    return {};
  }
  // Replay plays the journal back into the files; any other choice deletes it through
  // DiscardJournal.
  return recovery == TJournalRecovery::Replay
             ? RecoverJournal()
             : WithJournalledFiles([&](const TJournalledFiles &) { return DiscardJournal(Engine(), JournalName()); });
}

bool TDataTable::SettleLeftJournal() {
  // A living writer holds its journal only under the write lock, or as this table.
  if (!journal_.Kept() || journal_.Started() || lockEntry_ == nullptr || lockEntry_->HeldLocks() == 0) {
    return false;
  }
  const TJournalSettlement settlement = SettleJournal(Engine(), JournalName(), JournalledFiles());
  if (settlement.Found == TJournalFound::Damaged) {
    RaiseDamagedJournal(settlement);
  }
  // Only a whole journal that was played back counts as a change, which then makes
  // CheckFilesChanged drop the caches.
  return settlement.Found == TJournalFound::Whole;
}

void TDataTable::RaiseDamagedJournal(const TJournalSettlement &settlement) const {
  nexora::RaiseDamagedJournal(Engine(), {.DatabaseName = DatabaseName(), .TableName = TableName()}, settlement);
}

void TDataTable::DropStaleJournal() {
  const std::string name = JournalName();
  if (name.empty()) {
    return;
  }
  // Both journal names are deleted without any playback.
  for (const std::string &journal : {name, UnsealedJournalName(name)}) {
    if (JournalExists(journal)) {
      TEngineFile journalFile(Engine(), journal, false);
      journalFile.SetDatabaseName(DatabaseName());
      journalFile.DeleteFile();
    }
  }
}

} // namespace nexora
