/*
 * Hands the default party's hook calls to the engine with the directory's session and a temporary
 * TRecordWrite over the images and number; it follows no position.
 */
#include "tables/record_write_party.h"

#include "tables/data_directory.h"
#include "tables/record_write.h"
#include "tables/trigger_hooks.h"

namespace nexora {

void TRecordWriteParty::CallTrigger(TTriggerKind kind, std::uint8_t *oldImage, std::uint8_t *newImage,
                                    std::int32_t recordNumber) {
  CallTriggerHook(kind, directory_.Session(), TRecordWrite(oldImage, newImage, recordNumber));
}

TDataAction TRecordWriteParty::CallError(TErrorHookKind kind, const std::exception &error, std::uint8_t *image,
                                         std::int32_t recordNumber) {
  // The error hook gets no old image, only the image the write was given.
  return CallErrorHook(kind, directory_.Session(), TRecordWrite(nullptr, image, recordNumber), error);
}

// Nothing to find again, so the record asked for is the one written.
std::int32_t TRecordWriteParty::Synchronize(bool, std::int32_t recordNumber) { return recordNumber; }

} // namespace nexora
