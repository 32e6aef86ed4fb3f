#pragma once

#include "cursor/data_cursor.h"
#include "tables/record_write_party.h"

namespace nexora {

// What a cursor's write does around the record writer: the engine's hooks receive the
// cursor, the BLOB values the record image's slots hold come from the cursor's open values,
// a change of the table by another party makes the cursor re-find its position before the
// write, and the written record becomes the cursor's current record. When the party goes
// (the write over, whichever way it ended) the values a trigger opened on the saved image
// to read the old record are closed.
//
// Lives for one write of its cursor, on the cursor's thread.
class TCursorWriteParty final : public TRecordWriteParty {
public:
  struct TOptions {
    // Stand on the written record afterwards.
    bool Reposition = true;
    // The written record's physical number becomes the cursor's (an insert).
    bool TakePosition = false;
  };

  TCursorWriteParty(TDataCursor &cursor, TOptions options);
  ~TCursorWriteParty() override;

  void CallTrigger(TTriggerKind kind, std::uint8_t *oldImage, std::uint8_t *newImage,
                   std::int32_t recordNumber) override;
  TDataAction CallError(TErrorHookKind kind, const std::exception &error, std::uint8_t *image,
                        std::int32_t recordNumber) override;
  std::int32_t Synchronize(bool tableChanged, std::int32_t recordNumber) override;
  void ChangesDiscarded() override;
  void RecordStored(std::int32_t recordNumber, std::span<const std::uint8_t> image) override;
  void WrittenOut() override;
  std::optional<THeldBlob> HeldBlob(std::int32_t handle) override;
  void BlobStored(std::int32_t handle) override;

private:
  TDataCursor &cursor_;
  TOptions options_;
};

} // namespace nexora
