#include "tables/data_session.h"
#include "tables/data_table.h"

namespace nexora {

bool TDataTable::WriteFileChanges(TBufferedFile &file, bool forceHeader, const TWriteChangesOptions &options) {
  const bool buffersWritten = file.FlushBuffers(false);
  const bool headerWritten = file.WriteHeader(forceHeader || buffersWritten);
  bool definitionsWritten = false;
  if (&file == &dataFile_) {
    definitionsWritten = dataFile_.DefinitionsChanged();
    dataFile_.WriteFieldDefs();
  } else if (&file == &indexFile_) {
    definitionsWritten = indexFile_.WriteIndexDefs(false);
  }
  if ((buffersWritten || headerWritten || definitionsWritten) && (options.ForceFlush || ForceFlush())) {
    file.FlushFile();
  }
  if (options.Trim) {
    file.TrimBuffers();
  }
  return headerWritten;
}

void TDataTable::WriteChanges(TWriteChangesOptions options) {
  if (mode_.ReadOnly) {
    return;
  }
  const bool blobOpen = HasBlobFields() && blobFile_.IsOpen();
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
  const bool dataHeaderWritten = WriteFileChanges(dataFile_, options.ForceData, options);
  bool otherHeaderWritten = WriteFileChanges(indexFile_, options.ForceIndex, options);
  if (blobOpen) {
    otherHeaderWritten = WriteFileChanges(blobFile_, options.ForceBlob, options) || otherHeaderWritten;
  }
  // Other processes watch only the data file's counter: it moves with every change.
  if (!dataHeaderWritten && otherHeaderWritten) {
    dataFile_.WriteHeader(true);
    if (options.ForceFlush || ForceFlush()) {
      dataFile_.FlushFile();
    }
  }
}

void TDataTable::DiscardChanges(TDiscardChangesOptions options) {
  const bool blobOpen = blobFile_.IsOpen();
  for (TBufferedFile *file : {static_cast<TBufferedFile *>(&dataFile_), static_cast<TBufferedFile *>(&indexFile_),
                              static_cast<TBufferedFile *>(&blobFile_)}) {
    if (!file->IsOpen()) {
      continue;
    }
    file->FreeBuffers();
    if (options.Trim) {
      file->TrimBuffers();
    }
  }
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

bool TDataTable::CheckFilesChanged() {
  if (!dataFile_.ReloadHeader()) {
    return false;
  }
  dataFile_.FreeBuffers();
  indexFile_.ReadHeader();
  indexFile_.FreeBuffers();
  if (HasBlobFields() && blobFile_.IsOpen()) {
    blobFile_.ReadHeader();
    blobFile_.FreeBuffers();
  }
  return true;
}

void TDataTable::FlushToDisk() {
  if (mode_.ReadOnly || ForceFlush()) {
    return;
  }
  for (TEngineFile *file : {static_cast<TEngineFile *>(&dataFile_), static_cast<TEngineFile *>(&indexFile_),
                            static_cast<TEngineFile *>(&blobFile_)}) {
    if (file->IsOpen()) {
      file->FlushFile();
    }
  }
}

} // namespace nexora
