/*
 * Writes a table's pending changes out to its data, index and BLOB files, throws them away, or
 * drops cached buffers when the files have changed underneath. WriteChanges first records in the
 * journal everything the write-out will overwrite (SaveWriteOut), then writes each file through
 * WriteFileChanges, and then finishes the journal. When any of that throws, DiscardChanges rolls
 * the journal back and rereads headers and index definitions. Inside a transaction nothing is
 * written; WriteChanges only marks the requested headers. CheckFilesChanged settles a journal left
 * by another writer and drops the caches when that journal was played back or the data header
 * moved.
 */
#include <type_traits>

#include "tables/data_session.h"
#include "tables/data_table.h"

namespace nexora {

template <typename TFormatFile>
bool TDataTable::WriteFileChanges(TFormatFile &file, bool forceHeader, const TWriteChangesOptions &options) {
  // Whether any buffer went out decides below whether the header is forced, so a buffer write is
  // never left without a header write.
  const bool buffersWritten = file.Cache().FlushBuffers(false);
  const bool headerWritten = file.WriteHeader(forceHeader || buffersWritten);
  bool definitionsWritten = false;
  // The branch is picked at compile time per file type; a BLOB file writes no definitions and
  // reports none.
  if constexpr (std::is_same_v<TFormatFile, TDataFile>) {
    // Taken before WriteFieldDefs runs, so it reports whether the definitions had changed when the
    // write started.
    definitionsWritten = file.DefinitionsChanged();
    file.WriteFieldDefs();
  } else if constexpr (std::is_same_v<TFormatFile, TIndexFile>) {
    definitionsWritten = file.WriteIndexDefs(false);
  }
  // A flush to disk happens only when something was written and either the call or the table asks
  // for it.
  if ((buffersWritten || headerWritten || definitionsWritten) && (options.ForceFlush || ForceFlush())) {
    file.FlushFile();
  }
  if (options.Trim) {
    file.Cache().TrimBuffers();
  }
  // Only the header result is returned; WriteChanges uses it to decide whether the data header
  // still needs writing.
  return headerWritten;
}

void TDataTable::WriteChanges(TWriteChangesOptions options) {
  // A read-only table has nothing to write.
  if (mode_.ReadOnly) {
    return;
  }
  const bool blobOpen = HasBlobFields() && blobFile_.IsOpen();
  // Inside a transaction the files are not written at all; Commit clears inTransaction_ and calls
  // this again.
  if (inTransaction_) {
    if (options.ForceData) {
      dataFile_.TouchHeader();
    }
    if (options.ForceIndex) {
      indexFile_.TouchHeader();
    }
    if (options.ForceBlob && blobOpen) {
      blobFile_.TouchHeader();
    }
    return;
  }
  // The journal gets the old bytes before any file is written, so a failure below can be undone by
  // the RollBack in DiscardChanges.
  SaveWriteOut(options);
  try {
    const bool dataHeaderWritten = WriteFileChanges(dataFile_, options.ForceData, options);
    bool otherHeaderWritten = WriteFileChanges(indexFile_, options.ForceIndex, options);
    if (blobOpen) {
      // The BLOB write is called before the `||`, so it always runs even when the index header was
      // already written.
      otherHeaderWritten = WriteFileChanges(blobFile_, options.ForceBlob, options) || otherHeaderWritten;
    }
    // Other processes watch only the data file's counter: it moves with every change.
    if (!dataHeaderWritten && otherHeaderWritten) {
      dataFile_.WriteHeader(true);
      if (options.ForceFlush || ForceFlush()) {
        dataFile_.FlushFile();
      }
    }
    // The journal is closed with the sync level chosen by ForceFlush, only after every file has
    // been written.
    journal_.Finish(JournalSync(options.ForceFlush));
  } catch (...) {
    // Without a started journal there are no saved bytes to roll back, and the failure is rethrown
    // as it is.
    if (journal_.Started()) {
      // The files go back to where this write-out began, and so do the caches.
      try {
        DiscardChanges({.RereadHeaders = true, .RereadIndexDefs = true});
      } catch (const std::exception &) {
        // The write-out's own failure is the one to report; the journal stays for the
        // next opener when it could not be played back.
      }
    }
    // The original exception goes on to the caller, whatever the rollback did.
    throw;
  }
}

void TDataTable::DiscardChanges(TDiscardChangesOptions options) {
  // Buffers written out before the operation failed go back to their old bytes.
  journal_.RollBack();
  const bool blobOpen = blobFile_.IsOpen();
  const auto discard = [&](auto &file) {
    if (!file.IsOpen()) {
      return;
    }
    // Dirty buffers are dropped without being written, so the next reads come from the files.
    file.Cache().FreeBuffers();
    if (options.Trim) {
      file.Cache().TrimBuffers();
    }
  };
  discard(dataFile_);
  discard(indexFile_);
  discard(blobFile_);
  // The in-memory headers are made to match the files again after the rollback.
  if (options.RereadHeaders) {
    dataFile_.ReadHeader();
    indexFile_.ReadHeader();
    if (blobOpen) {
      blobFile_.ReadHeader();
    }
  }
  if (options.RereadIndexDefs) {
    indexFile_.ReadIndexDefs();
  }
}

// Returns true only when the caches were dropped: either a whole left journal was played back, or
// the data header reload reported a change. The index and BLOB headers are reread only in that
// case.
bool TDataTable::CheckFilesChanged() {
  const bool settled = SettleLeftJournal();
  // The journal is settled first, so the data header reload sees the bytes it restored.
  if (!dataFile_.ReloadHeader() && !settled) {
    return false;
  }
  dataFile_.Cache().FreeBuffers();
  indexFile_.ReadHeader();
  indexFile_.Cache().FreeBuffers();
  if (HasBlobFields() && blobFile_.IsOpen()) {
    blobFile_.ReadHeader();
    blobFile_.Cache().FreeBuffers();
  }
  return true;
}

void TDataTable::FlushToDisk() {
  // With ForceFlush on, every write-out already flushed its files, so there is nothing left to
  // flush here.
  if (mode_.ReadOnly || ForceFlush()) {
    return;
  }
  // The casts give the three file types one element type, so a single initializer list can hold
  // them.
  for (TEngineFile *file : {static_cast<TEngineFile *>(&dataFile_), static_cast<TEngineFile *>(&indexFile_),
                            static_cast<TEngineFile *>(&blobFile_)}) {
    if (file->IsOpen()) {
      file->FlushFile();
    }
  }
}

} // namespace nexora
