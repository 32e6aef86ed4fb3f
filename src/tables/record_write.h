#pragma once

#include <cstdint>

#include "engine/engine_hooks.h"

namespace nexora {

// One write of a record writer as the engine's trigger and error hooks see it: the record
// before and after the write and its physical number. The writer's party makes one for each
// hook call; it holds pointers only and lives as long as that call. The session's thread.
class TRecordWrite : public TTriggerContext {
public:
  TRecordWrite(std::uint8_t *oldImage, std::uint8_t *newImage, std::int32_t recordNumber)
      : oldImage_(oldImage), newImage_(newImage), recordNumber_(recordNumber) {}

  std::uint8_t *OldImage() const override { return oldImage_; }
  std::uint8_t *NewImage() const override { return newImage_; }
  std::int32_t RecordNumber() const override { return recordNumber_; }

private:
  std::uint8_t *oldImage_;
  std::uint8_t *newImage_;
  std::int32_t recordNumber_;
};

} // namespace nexora
