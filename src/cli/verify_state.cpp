/*
 * Gives the verification state its record text and reads single record images for every pass.
 */
#include "cli/verify_state.h"

#include <algorithm>

#include "storage/record/record.h"

namespace nexora::cli {

std::string TVerifyState::RecordText(std::int32_t physical) const {
  // The ID shown is 0 for a physical number outside RecordIDs, as before the record pass or for a
  // bad pointer from an index; e.g. 7 with ID 42 gives "physical record # 7 (logical record ID of
  // 42)".
  const std::int32_t id =
      physical >= 1 && physical < static_cast<std::int32_t>(RecordIDs.size()) ? RecordIDs[physical] : 0;
  return "physical record # " + std::to_string(physical) + " (logical record ID of " + std::to_string(id) + ")";
}

std::vector<std::uint8_t> ReadRecordImage(TDataFile &data, std::int32_t n) {
  TRecord *record = data.GetRecord(TChangeCheck::None, n, true, TReadDirection::Forward);
  // The bytes are copied before the buffer is released, so the caller keeps the image without
  // holding the cache buffer.
  std::vector<std::uint8_t> image(record->Image().begin(), record->Image().end());
  data.ReleaseBuffer(record);
  return image;
}

} // namespace nexora::cli
