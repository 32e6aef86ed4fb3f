#include "cli/verify_state.h"

#include <algorithm>

#include "storage/record/record.h"

namespace nexora::cli {

std::string TVerifyState::RecordText(std::int32_t physical) const {
  const std::int32_t id =
      physical >= 1 && physical < static_cast<std::int32_t>(RecordIDs.size()) ? RecordIDs[physical] : 0;
  return "physical record # " + std::to_string(physical) + " (logical record ID of " + std::to_string(id) + ")";
}

std::vector<std::uint8_t> ReadRecordImage(TDataFile &data, std::int32_t n) {
  TBuffer *buffer = data.GetBuffer(TChangeCheck::None, 0, n, true, TReadDirection::Forward);
  std::vector<std::uint8_t> image;
  try {
    const auto &record = dynamic_cast<const TRecord &>(*buffer);
    image.assign(record.Image().begin(), record.Image().end());
  } catch (...) {
    data.ReleaseBuffer(buffer);
    throw;
  }
  data.ReleaseBuffer(buffer);
  return image;
}

} // namespace nexora::cli
