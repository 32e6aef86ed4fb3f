// Key searches by a record image: the key of its leading key fields, found in the active index.
#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"

namespace nexora {

bool TDataCursor::GotoKey(std::span<const std::uint8_t> image, std::int32_t fieldCount, TKeyGotoOptions options) {
  CheckOrderedIndex("key search without an ordered index");
  if (image.size() < recordSize_) {
    RaiseIfError(NEXORA_OUTOFRANGE, "record image");
  }
  return Operation([&] {
    // The lowest key with the given leading fields, or with Exclusive the highest.
    const std::vector<std::uint8_t> key = RangeKey(image.data(), false, fieldCount, options.Exclusive);
    FindKeyPositioned(key.data(), {.Nearest = true});
    const auto onRecord = [&] { return !position_.Bof() && !position_.Eof(); };
    if (options.Exclusive && onRecord() && CompareKeys(position_.Key().data(), key.data(), layout_.KeyLength) == 0) {
      MoveBy(1);
    }
    ReadCurrentRecord(TReadDirection::None);
    SkipInvisible(TReadDirection::Forward);
    return !options.Exclusive && onRecord() &&
           CompareKeys(position_.Key().data(), key.data(), KeyPrefixLength(fieldCount)) == 0;
  });
}

} // namespace nexora
