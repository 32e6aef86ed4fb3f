/*
 * Serialises the cursor's table into one byte vector. The header holds the engine's signature
 * digest, StreamVersion and, for each field, its type, physical size, decimals and name. After it
 * comes each record the cursor returns that is not marked deleted, with every field written as a
 * null marker, or as a present marker plus its value bytes. TStreamWriter batches small writes in
 * a staging vector and moves them to the result in order. BLOB-like fields are read straight into
 * room reserved at the result's end. Percentages go through TStreamProgress as each record is
 * written.
 */
#include <cstring>

#include "crypto/md5.h"
#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "cursor/record_stream.h"
#include "cursor/stream_progress.h"
#include "engine/data_engine.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// The result of a save with its staging area: items are collected in the staging area,
// which is appended to the result whenever the next item would overfill it, and before
// BLOB bytes are read straight into the result.
class TStreamWriter {
public:
  TStreamWriter() { staging_.reserve(StreamStagingSize); }
  void Put(const void *data, std::size_t count) {
    // A count larger than StreamStagingSize still lands in staging after the flush, so staging
    // only grows past its reserve in that case.
    if (staging_.size() + count > StreamStagingSize) {
      Flush();
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    staging_.insert(staging_.end(), bytes, bytes + count);
  }
  void PutByte(std::uint8_t value) { Put(&value, 1); }
  template <typename T> void PutNumber(T value) {
    std::uint8_t bytes[sizeof(T)];
    StoreLittleEndian<T>(bytes, value);
    Put(bytes, sizeof(T));
  }
  // Appends the staging content, then count bytes of room at the result's end.
  std::uint8_t *Grow(std::size_t count) {
    // The flush must come first so staged bytes precede the room in the result. The returned
    // pointer is valid only until result_ is resized again, so the caller must fill it before the
    // next Put or Grow.
    Flush();
    const std::size_t at = result_.size();
    result_.resize(at + count);
    return result_.data() + at;
  }
  void Flush() {
    result_.insert(result_.end(), staging_.begin(), staging_.end());
    staging_.clear();
  }
  std::vector<std::uint8_t> Finish() {
    Flush();
    return std::move(result_);
  }

private:
  std::vector<std::uint8_t> staging_;
  std::vector<std::uint8_t> result_;
};

} // namespace

TRecordStream::TRecordStream(TDataCursor &cursor, TProgressCallback progress)
    : cursor_(cursor), progress_(std::move(progress)) {}

std::vector<std::uint8_t> TRecordStream::SaveToStream(TStreamMode mode) {
  // Only TStreamMode::Plain is written; any other mode is reported through the engine's
  // RaiseError.
  if (mode != TStreamMode::Plain) {
    cursor_.Directory().Session().Engine().RaiseError(NEXORA_SAVESTREAMERROR,
                                             TErrorNames{.DatabaseName = cursor_.Directory().DisplayName(),
                                                         .TableName = cursor_.TableName(),
                                                         .Detail = "Only plain record streams are supported"});
  }
  // Zero-filled buffer of one record's size that each Next fills in turn and that the field slots
  // and BLOB calls read from.
  std::vector<std::uint8_t> image(cursor_.RecordSize(), 0);
  TStreamWriter writer;
  const TDigest &signature = cursor_.Directory().Session().Engine().SignatureDigest();
  writer.Put(signature.data(), signature.size());
  writer.PutNumber<std::int64_t>(StreamVersion);
  writer.PutNumber<std::uint16_t>(cursor_.FieldCount());
  for (std::int16_t number = 1; number <= static_cast<std::int16_t>(cursor_.FieldCount()); ++number) {
    const TFieldDef &def = cursor_.FieldDef(number);
    // Per field in the header: type byte, uint16 physical size, decimals byte, then a one-byte
    // name length followed by the name bytes.
    writer.PutByte(def.Type());
    writer.PutNumber<std::uint16_t>(def.PhysicalSize());
    writer.PutByte(def.PhysicalDecimals());
    const std::string name = def.Name();
    writer.PutByte(static_cast<std::uint8_t>(name.size()));
    writer.Put(name.data(), name.size());
  }

  TStreamProgress progress(progress_, cursor_.Directory().Session().ProgressStep());
  const std::int64_t total = cursor_.GetRecordCount();
  std::int64_t ordinal = 0;
  cursor_.First();
  while (cursor_.Next(image.data()) == NEXORA_NONE) {
    if (cursor_.View(image).Deleted()) {
      continue;
    }
    // The record's own number, so that its BLOB values can be re-read when they change.
    StoreLittleEndian<std::int32_t>(image.data() + 1, cursor_.CurrentRecordNumber());
    for (std::int16_t number = 1; number <= static_cast<std::int16_t>(cursor_.FieldCount()); ++number) {
      const TFieldShape &shape = cursor_.FieldShape(number);
      const std::span<const std::uint8_t> slot = ShapeSlot(shape, std::span<const std::uint8_t>(image));
      // The first byte of each slot is the field's null indicator; the value bytes follow it.
      if (slot[0] == FieldIndicatorNull) {
        writer.PutByte(StreamValueNull);
        continue;
      }
      writer.PutByte(StreamValuePresent);
      if (shape.Kind == TFieldKind::Blob || shape.Kind == TFieldKind::Memo || shape.Kind == TFieldKind::Graphic ||
          shape.Encoding == TValueEncoding::BlobReference) {
        // Each BLOB, memo, graphic or BLOB-referenced field is written as an int32 size and then
        // that many bytes. The BLOB is closed on both the normal and the exception path, so it
        // never stays open after a failed read.
        const std::int32_t size = cursor_.Blobs().OpenBlob(number, image, TBlobMode::Read, true);
        try {
          writer.PutNumber<std::int32_t>(size);
          if (size > 0) {
            cursor_.Blobs().ReadBlob(number, image, size, writer.Grow(static_cast<std::size_t>(size)), 0);
          }
        } catch (...) {
          cursor_.Blobs().CloseBlob(number, image);
          throw;
        }
        cursor_.Blobs().CloseBlob(number, image);
        continue;
      }
      // Fixed fields are written without their indicator byte, as slot.size() - 1 raw bytes.
      writer.Put(slot.data() + 1, slot.size() - 1);
    }
    // Ordinal counts only written records against GetRecordCount, so skipped deleted records can
    // leave the last percentage below 100 until Finish.
    progress.Report(++ordinal, total);
  }
  std::vector<std::uint8_t> result = writer.Finish();
  progress.Finish();
  return result;
}

} // namespace nexora
