/*
 * Reads a plain record stream and inserts each of its records into the cursor's table. The header
 * is checked in order (signature, version, field count), then each description is paired with the
 * table field of the same name. Records follow until the bytes run out; each is built in a fresh
 * image, filled description by description and inserted. Every read is checked against the bytes
 * remaining, failures raise the load-stream error with the field name, and the cursor is
 * resynchronized whether the load ends normally or by a throw.
 */
#include <cstring>
#include <stdexcept>

#include "crypto/md5.h"
#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "cursor/record_stream.h"
#include "cursor/stream_progress.h"
#include "cursor/stream_value_conversion.h"
#include "engine/data_engine.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_values.h"
#include "storage/record/record_layout.h"
#include "support/byte_order.h"
#include "tables/data_session.h"

namespace nexora {

void TRecordStream::LoadFromStream(std::span<const std::uint8_t> bytes, TStreamMode mode) {
  TDataEngine &engine = cursor_.Directory().Session().Engine();
  const auto fail = [&](std::string_view detail, const std::string &fieldName = {}) {
    engine.RaiseError(NEXORA_LOADSTREAMERROR, TErrorNames{.DatabaseName = cursor_.Directory().DisplayName(),
                                                          .TableName = cursor_.TableName(),
                                                          .FieldName = fieldName,
                                                          .Detail = std::string(detail)});
  };
  TStreamProgress progress(progress_, cursor_.Directory().Session().ProgressStep());
  // An empty stream is not an error: it only reports completion, before any mode or signature
  // check.
  if (bytes.empty()) {
    progress.Finish();
    return;
  }
  if (mode != TStreamMode::Plain) {
    fail("Only plain record streams are supported");
  }
  const std::size_t count = bytes.size();
  std::size_t at = 0;
  // Reads the shared offset at, so every check sees how far parsing has moved.
  const auto remaining = [&] { return count - at; };

  // Signature: the engine's own or the default one.
  if (count < StreamSignatureSize) {
    fail(StreamErrorSignature);
  }
  TDigest signature{};
  std::memcpy(signature.data(), bytes.data(), StreamSignatureSize);
  // Accepts the digest of this engine's signature or that of the default signature text.
  if (!SameDigest(signature, engine.SignatureDigest()) && !SameDigest(signature, DigestText(DefaultEngineSignature))) {
    fail(StreamErrorSignature);
  }
  at = StreamSignatureSize;
  if (remaining() < sizeof(std::int64_t)) {
    fail(StreamErrorVersion);
  }
  // The version only selects the width of the size field; this function does not compare it with
  // StreamVersion.
  const auto version = LoadLittleEndian<std::int64_t>(bytes.data() + at);
  at += sizeof(std::int64_t);
  if (remaining() < sizeof(std::uint16_t)) {
    fail(StreamErrorFieldCount);
  }
  const auto descriptionCount = LoadLittleEndian<std::uint16_t>(bytes.data() + at);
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
  const bool wideSizes = version >= StreamWideSizeVersion;
  for (TPairing &pairing : pairings) {
    TStreamFieldDescription &description = pairing.Description;
    const std::size_t sizeWidth = wideSizes ? 2 : 1;
    // A description needs type, size, decimals and the name length byte: 4 bytes with 1-byte
    // sizes, 5 with 2-byte ones.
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
    // A name with no table field in 1 to the field count raises the out-of-range error before any
    // record is read.
    pairing.Number = cursor_.Table().DataFile().GetFieldNumber(description.Name);
    if (pairing.Number < 1 || pairing.Number > static_cast<std::int16_t>(cursor_.FieldCount())) {
      engine.RaiseError(NEXORA_OUTOFRANGE, TErrorNames{.DatabaseName = cursor_.Directory().DisplayName(),
                                                       .TableName = cursor_.TableName(),
                                                       .FieldName = description.Name});
    }
    const TFieldDef &def = cursor_.FieldDef(pairing.Number);
    pairing.FieldName = def.Name();
    // When type and physical size match, value bytes are stored as they are; otherwise they are
    // decoded and converted. Decimals are not compared.
    pairing.Same = def.Type() == description.Type && def.PhysicalSize() == description.Size;
    // Progress counts the bytes consumed against the stream size.
    progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(count));
  }

  const std::uint32_t localeId = cursor_.Table().DataFile().GetLocaleId();
  try {
    while (remaining() > 0) {
      // Each record starts from the cursor's new-record image, so table fields with no description
      // keep what InitNewRecord sets.
      std::vector<std::uint8_t> image = cursor_.InitNewRecord();
      try {
        for (const TPairing &pairing : pairings) {
          const TStreamFieldDescription &description = pairing.Description;
          const std::int16_t number = pairing.Number;
          const TFieldShape &shape = cursor_.FieldShape(number);
          const std::string &fieldName = pairing.FieldName;
          if (remaining() < 1) {
            fail(StreamErrorNullByte, fieldName);
          }
          // Any indicator byte other than StreamValuePresent means null.
          if (bytes[at++] != StreamValuePresent) {
            cursor_.SetField(number, image, std::nullopt);
            continue;
          }
          // BLOB handling is chosen by the table field's encoding; the stream must also describe
          // the field as a BLOB, or the value is rejected.
          if (shape.Encoding == TValueEncoding::BlobReference) {
            if (description.Type != ftcBlob) {
              fail(StreamErrorDataValue, fieldName);
            }
            if (remaining() < sizeof(std::int32_t)) {
              fail(StreamErrorBlobSize, fieldName);
            }
            const auto length = LoadLittleEndian<std::int32_t>(bytes.data() + at);
            at += sizeof(std::int32_t);
            // A negative length or one past the end fails; e.g. 10 bytes left and a length of 12.
            if (length < 0 || remaining() < static_cast<std::size_t>(length)) {
              fail(StreamErrorBlobData, fieldName);
            }
            // The value is written through a handle opened on the image; CloseRecordBlobs closes
            // the record's handles after the insert or on failure.
            cursor_.Blobs().OpenBlob(number, image, TBlobMode::ReadWrite, true);
            cursor_.Blobs().WriteBlob(number, image, length, bytes.data() + at, 0);
            at += static_cast<std::size_t>(length);
            continue;
          }
          // Non-BLOB values take exactly the description's size, whether or not it matches the
          // table field.
          if (remaining() < description.Size) {
            fail(StreamErrorDataValue, fieldName);
          }
          const std::span<const std::uint8_t> value = bytes.subspan(at, description.Size);
          at += description.Size;
          if (pairing.Same) {
            cursor_.SetField(number, image, value);
            continue;
          }
          const std::optional<TFieldValue> decoded = DecodeStreamValue(description, value);
          // A value that fails to decode or convert is a data-value error, not a null.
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
        // Insert failures pass up unchanged; the records inserted before stay.
        cursor_.InsertRecord(image, false);
      } catch (...) {
        cursor_.Blobs().CloseRecordBlobs(image);
        throw;
      }
      cursor_.Blobs().CloseRecordBlobs(image);
      progress.Report(static_cast<std::int64_t>(at), static_cast<std::int64_t>(count));
    }
  } catch (...) {
    // The records inserted before the failure stay; the cursor is brought up to them.
    try {
      cursor_.Resynchronize();
    } catch (const std::exception &) {
      // The load's own failure is the one to report.
    }
    throw;
  }
  // Resynchronized before 100 is reported, so the cursor includes the new records.
  cursor_.Resynchronize();
  progress.Finish();
}

} // namespace nexora
