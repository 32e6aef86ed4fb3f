/*
 * Takes records from and returns them to the data file's free chain, keeping the header's
 * free-record head and record count in step.
 */
#include "storage/record/record_allocation.h"

#include "storage/record/data_file.h"
#include "storage/record/record_layout.h"

namespace nexora {

TPin<TRecord> AllocateRecord(TDataFile &file) {
  const std::int32_t number = file.GetFreeRecord();
  const bool fromChain = file.GetFreeRecordHead() != 0;
  TPin<TRecord> record = file.GetRecord(TChangeCheck::None, number, false, TReadDirection::None);
  if (fromChain && !record->Deleted()) {
    file.RaiseCorrupt();
  }
  // A record newly added at the end of the file is not deleted, so the head becomes 0.
  file.SetFreeRecord(record->Deleted() ? record->ChainWord() : 0);
  file.IncRecordCount();
  return record;
}

void ReleaseRecord(TDataFile &file, TRecord &record) {
  record.SetStatus(RecordStatusDeleted);
  record.SetChainWord(file.GetFreeRecordHead());
  file.SetFreeRecord(record.Number());
  file.DecRecordCount();
}

} // namespace nexora
