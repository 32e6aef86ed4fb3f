/*
 * Serializes a cursor's live records into a byte stream and inserts records read back from one.
 * SaveToStream writes a header, then walks the cursor from First and writes each record that is
 * not deleted through TStreamWriter, field by field. The header holds the signature digest, the
 * version, the field count and one description per field. BLOB values go inline, preceded by their
 * length. LoadFromStream checks that header and pairs each description with the table field of the
 * same name; it then builds and inserts one new record per pass over the descriptions, converting
 * values whose stored type or size differ from the field's. Both throttle the cursor's progress
 * callback through TStreamProgress, using the session's step.
 */
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "crypto/md5.h"
#include "cursor/data_cursor.h"
#include "cursor/stream_value_conversion.h"
#include "engine/data_engine.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "tables/data_session.h"

namespace nexora {

namespace {

// Reports percentages through a callback: a percentage is reported when it is at least
// the last one reported plus the step; Finish reports 100 unless that was the last.
class TStreamProgress {
public:
  // Only a reference to the callback is kept, so the callback must outlive this object; both uses
  // pass the cursor's progress_ member.
  TStreamProgress(const TDataCursor::TProgressCallback &callback, int step) : callback_(callback), step_(step) {}
  void Report(std::int64_t done, std::int64_t total) {
    if (!callback_ || total <= 0) {
      return;
    }
    // With done 21 and total 200 the ratio is 10.5 percent, which rounds to 11; a done above total
    // is capped at 100.
    const auto percent = static_cast<int>(
        std::min<std::int64_t>(100, std::llround(static_cast<double>(done) / static_cast<double>(total) * 100.0)));
    // With step 10 and nothing reported yet, 11 is reported and becomes last_, so the next report
    // needs at least 21.
    if (percent >= last_ + step_) {
      last_ = percent;
      callback_(percent);
    }
  }
  void Finish() {
    // When Report already delivered 100, last_ is 100 and the final call is skipped, so 100 never
    // arrives twice.
    if (callback_ && last_ != 100) {
      last_ = 100;
      callback_(100);
    }
  }

private:
  const TDataCursor::TProgressCallback &callback_;
  int step_;
  int last_ = 0;
};

// The result of a save with its staging area: items are collected in the staging area,
// which is appended to the result whenever the next item would overfill it, and before
// BLOB bytes are read straight into the result.
class TStreamWriter {
public:
  // Reserving once means that puts below the staging size never reallocate the staging area.
  TStreamWriter() { staging_.reserve(StreamStagingSize); }
  void Put(const void *data, std::size_t count) {
    // A put larger than the whole staging size still flushes first and then goes whole into the
    // staging area, which grows past its reserve.
    if (staging_.size() + count > StreamStagingSize) {
      Flush();
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    staging_.insert(staging_.end(), bytes, bytes + count);
  }
  void PutByte(std::uint8_t value) { Put(&value, 1); }
  template <typename T> void PutNumber(T value) {
    std::uint8_t bytes[sizeof(T)];
    // Numbers are always stored little-endian at their full width, whatever the host order.
    StoreLittleEndian<T>(bytes, value);
    Put(bytes, sizeof(T));
  }
  // Appends the staging content, then count bytes of room at the result's end.
  std::uint8_t *Grow(std::size_t count) {
    // Flushing first keeps the staged bytes ahead of the new room, so the stream order is
    // preserved. The returned pointer is only valid until result_ next reallocates, so it must be
    // filled before any further put that flushes.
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
    // The result is moved out, so the writer is spent after this call.
    return std::move(result_);
  }

private:
  std::vector<std::uint8_t> staging_;
  std::vector<std::uint8_t> result_;
};

} // namespace

std::vector<std::uint8_t> TDataCursor::SaveToStream(TStreamMode mode) {
  // Any mode other than Plain is reported through the engine as a save-stream error.
  if (mode != TStreamMode::Plain) {
    directory_.Session().Engine().RaiseError(NEXORA_SAVESTREAMERROR,
                                             TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                         .TableName = tableName_,
                                                         .Detail = "Only plain record streams are supported"});
  }
  // One record-sized buffer is reused for every record that Next reads.
  std::vector<std::uint8_t> image(recordSize_, 0);
  TStreamWriter writer;
  const TDigest &signature = directory_.Session().Engine().SignatureDigest();
  writer.Put(signature.data(), signature.size());
  writer.PutNumber<std::int64_t>(StreamVersion);
  // Each description is a type byte, a 2-byte physical size, a decimals byte, a name-length byte
  // and the name. For example, a field named Qty takes 1 + 2 + 1 + 1 + 3 = 8 bytes.
  writer.PutNumber<std::uint16_t>(fieldCount_);
  for (std::int16_t number = 1; number <= static_cast<std::int16_t>(fieldCount_); ++number) {
    const TFieldDef &def = FieldDef(number);
    writer.PutByte(def.Type());
    writer.PutNumber<std::uint16_t>(def.PhysicalSize());
    writer.PutByte(def.PhysicalDecimals());
    const std::string name = def.Name();
    writer.PutByte(static_cast<std::uint8_t>(name.size()));
    writer.Put(name.data(), name.size());
  }

  TStreamProgress progress(progress_, directory_.Session().ProgressStep());
  // The count serves only as the progress denominator. Skipped deleted records do not advance
  // ordinal, so the percentage can stay below 100 until Finish.
  const std::int64_t total = GetRecordCount();
  std::int64_t ordinal = 0;
  First();
  while (Next(image.data()) == NEXORA_NONE) {
    // A deleted record produces no bytes at all, so the stream holds live records only.
    if (View(image).Deleted()) {
      continue;
    }
    // The record's own number, so that its BLOB values can be re-read when they change.
    StoreLittleEndian<std::int32_t>(image.data() + 1, CurrentRecordNumber());
    for (std::int16_t number = 1; number <= static_cast<std::int16_t>(fieldCount_); ++number) {
      const TFieldShape &shape = FieldShape(number);
      const std::span<const std::uint8_t> slot = ShapeSlot(shape, std::span<const std::uint8_t>(image));
      // The first byte of a slot is its null indicator; a null field is written as a single marker
      // byte.
      if (slot[0] == FieldIndicatorNull) {
        writer.PutByte(StreamValueNull);
        continue;
      }
      writer.PutByte(StreamValuePresent);
      if (shape.Kind == TFieldKind::Blob || shape.Kind == TFieldKind::Memo || shape.Kind == TFieldKind::Graphic ||
          shape.Encoding == TValueEncoding::BlobReference) {
        // The BLOB is opened for reading and closed on both the normal and the failing path, so no
        // handle is left open for this image.
        const std::int32_t size = OpenBlob(number, image, TBlobMode::Read, true);
        try {
          writer.PutNumber<std::int32_t>(size);
          if (size > 0) {
            // The bytes are read straight into the result after the 4-byte length. A size of 0
            // writes only the length.
            ReadBlob(number, image, size, writer.Grow(static_cast<std::size_t>(size)), 0);
          }
        } catch (...) {
          CloseBlob(number, image);
          throw;
        }
        CloseBlob(number, image);
        continue;
      }
      // A fixed value is written without its indicator byte, so a 5-byte slot puts 4 bytes after
      // the present marker.
      writer.Put(slot.data() + 1, slot.size() - 1);
    }
    progress.Report(++ordinal, total);
  }
  // The stream is completed before progress finishes, so 100 is reported only once all bytes
  // exist.
  std::vector<std::uint8_t> result = writer.Finish();
  progress.Finish();
  return result;
}

void TDataCursor::LoadFromStream(std::span<const std::uint8_t> bytes, TStreamMode mode) {
  TDataEngine &engine = directory_.Session().Engine();
  // Every format failure goes through this lambda as a load-stream error, naming the field when
  // one is given.
  const auto fail = [&](std::string_view detail, const std::string &fieldName = {}) {
    engine.RaiseError(NEXORA_LOADSTREAMERROR, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                          .TableName = tableName_,
                                                          .FieldName = fieldName,
                                                          .Detail = std::string(detail)});
  };
  TStreamProgress progress(progress_, directory_.Session().ProgressStep());
  // An empty input counts as zero records: progress finishes at 100, and nothing is checked or
  // inserted.
  if (bytes.empty()) {
    progress.Finish();
    return;
  }
  if (mode != TStreamMode::Plain) {
    fail("Only plain record streams are supported");
  }
  const std::size_t count = bytes.size();
  std::size_t at = 0;
  // Every read checks remaining() first, so at never passes count and the unsigned subtraction
  // cannot wrap.
  const auto remaining = [&] { return count - at; };

  // Signature: the engine's own or the default one.
  if (count < StreamSignatureSize) {
    fail(StreamErrorSignature);
  }
  TDigest signature{};
  std::memcpy(signature.data(), bytes.data(), StreamSignatureSize);
  // Both the engine's own signature digest and the digest of the default signature text are
  // accepted.
  if (!SameDigest(signature, engine.SignatureDigest()) && !SameDigest(signature, DigestText(DefaultEngineSignature))) {
    fail(StreamErrorSignature);
  }
  at = StreamSignatureSize;
  if (remaining() < sizeof(std::int64_t)) {
    fail(StreamErrorVersion);
  }
  // The version is used only to choose the width of the size field in the descriptions.
  const auto version = LoadLittleEndian<std::int64_t>(bytes.data() + at);
  at += sizeof(std::int64_t);
  if (remaining() < sizeof(std::uint16_t)) {
    fail(StreamErrorFieldCount);
  }
  const auto descriptionCount = LoadLittleEndian<std::uint16_t>(bytes.data() + at);
  // A count above StreamMaxFields is rejected before any description space is allocated.
  if (descriptionCount > StreamMaxFields) {
    fail(StreamErrorFieldCount);
  }
  at += sizeof(std::uint16_t);
  // Without descriptions a record has no bytes: bytes after the header would be records
  // without end.
  if (descriptionCount == 0 && remaining() > 0) {
    fail(StreamErrorFieldCount);
  }

  // Each description paired with the table field of its name.
  struct TPairing {
    TStreamFieldDescription Description;
    std::int16_t Number = 0;
    std::string FieldName;
    bool Same = false;
  };
  std::vector<TPairing> pairings(descriptionCount);
  // Streams from StreamWideSizeVersion on store sizes in 2 bytes; older streams store them in 1
  // byte.
  const bool wideSizes = version >= StreamWideSizeVersion;
  for (TPairing &pairing : pairings) {
    TStreamFieldDescription &description = pairing.Description;
    const std::size_t sizeWidth = wideSizes ? 2 : 1;
    // The fixed part of a description is 5 bytes with wide sizes and 4 without, and the name
    // length follows it.
    if (remaining() < 1 + sizeWidth + 1 + 1) {
      fail(StreamErrorFieldDefinitions);
    }
    description.Type = bytes[at++];
    description.Size = wideSizes ? LoadLittleEndian<std::uint16_t>(bytes.data() + at) : bytes[at];
    at += sizeWidth;
    description.Decimals = bytes[at++];
    const std::size_t nameLength = bytes[at++];
    if (remaining() < nameLength) {
      fail(StreamErrorFieldDefinitions);
    }
    description.Name.assign(reinterpret_cast<const char *>(bytes.data() + at), nameLength);
    at += nameLength;
    // Fields are matched by name, not by position. A name the table lacks yields a number outside
    // 1..fieldCount_ and raises an out-of-range error naming it.
    pairing.Number = table_->DataFile().GetFieldNumber(description.Name);
    if (pairing.Number < 1 || pairing.Number > static_cast<std::int16_t>(fieldCount_)) {
      engine.RaiseError(NEXORA_OUTOFRANGE, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                       .TableName = tableName_,
                                                       .FieldName = description.Name});
    }
    const TFieldDef &def = FieldDef(pairing.Number);
    pairing.FieldName = def.Name();
    // Only type and physical size are compared; decimals and name do not affect whether the raw
    // bytes are copied as they are.
    pairing.Same = def.Type() == description.Type && def.PhysicalSize() == description.Size;
    // Progress here and below is measured in bytes consumed out of the stream length, not in
    // records.
    progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(count));
  }

  // The table's locale is passed to the converted-value writes below.
  const std::uint32_t localeId = table_->DataFile().GetLocaleId();
  try {
    // Records are read until the bytes run out, so a record cut short fails partway through its
    // fields.
    while (remaining() > 0) {
      // Each record starts from a fresh image with the table's defaults applied; fields missing
      // from the stream keep those defaults.
      std::vector<std::uint8_t> image = InitNewRecord();
      try {
        for (const TPairing &pairing : pairings) {
          const TStreamFieldDescription &description = pairing.Description;
          const std::int16_t number = pairing.Number;
          const TFieldShape &shape = FieldShape(number);
          const std::string &fieldName = pairing.FieldName;
          if (remaining() < 1) {
            fail(StreamErrorNullByte, fieldName);
          }
          // Any byte other than the present marker is taken as null.
          if (bytes[at++] != StreamValuePresent) {
            SetField(number, image, std::nullopt);
            continue;
          }
          // A BLOB-reference field requires an ftcBlob description and is followed by an int32
          // length and that many bytes. A negative length, or one longer than the bytes left,
          // fails.
          if (shape.Encoding == TValueEncoding::BlobReference) {
            if (description.Type != ftcBlob) {
              fail(StreamErrorDataValue, fieldName);
            }
            if (remaining() < sizeof(std::int32_t)) {
              fail(StreamErrorBlobSize, fieldName);
            }
            const auto length = LoadLittleEndian<std::int32_t>(bytes.data() + at);
            at += sizeof(std::int32_t);
            if (length < 0 || remaining() < static_cast<std::size_t>(length)) {
              fail(StreamErrorBlobData, fieldName);
            }
            OpenBlob(number, image, TBlobMode::ReadWrite, true);
            WriteBlob(number, image, length, bytes.data() + at, 0);
            at += static_cast<std::size_t>(length);
            continue;
          }
          // A fixed value takes the stream description's size, which may differ from the table
          // field's size.
          if (remaining() < description.Size) {
            fail(StreamErrorDataValue, fieldName);
          }
          const std::span<const std::uint8_t> value = bytes.subspan(at, description.Size);
          at += description.Size;
          if (pairing.Same) {
            // Matching type and size lets the stored bytes go into the slot without decoding.
            SetField(number, image, value);
            continue;
          }
          // The value is decoded by the stream's description, then converted to the field's shape.
          // A failure at either step, or an invalid_argument from the write, is reported as a bad
          // data value for that field.
          const std::optional<TFieldValue> decoded = DecodeStreamValue(description, value);
          const std::optional<TFieldValue> converted = decoded ? ConvertStreamValue(*decoded, shape) : std::nullopt;
          if (!converted) {
            fail(StreamErrorDataValue, fieldName);
          }
          try {
            WriteFieldValue(*shape.Def, image, *converted, localeId);
          } catch (const std::invalid_argument &) {
            fail(StreamErrorDataValue, fieldName);
          }
        }
        // Passing false skips repositioning for each record; the cursor is resynchronized once
        // after the loop.
        InsertRecord(image, false);
      } catch (...) {
        // BLOBs opened for this image are closed before the failure passes on, whether it came
        // from a field or from the insert.
        CloseRecordBlobs(image);
        throw;
      }
      CloseRecordBlobs(image);
      progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(count));
    }
  } catch (...) {
    // The records inserted before the failure stay; the cursor is brought up to them.
    try {
      Resynchronize();
    } catch (const std::exception &) {
      // The load's own failure is the one to report.
    }
    // The original exception is rethrown after the resynchronize attempt.
    throw;
  }
  Resynchronize();
  progress.Finish();
}

} // namespace nexora
