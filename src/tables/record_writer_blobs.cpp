#include "storage/record/field_catalogue.h"
#include "tables/record_writer.h"

namespace nexora {

void TRecordWriter::StoreHeldBlobs(std::span<std::uint8_t> image, std::int32_t recordNumber, TRecordWriteParty &party) {
  TDataFile &data = table_.DataFile();
  const TRecordEditor editor = Editor(image);
  for (const TFieldDef &def : data.FieldDefs()) {
    if (!FieldKindOf(def).Blob) {
      continue;
    }
    // A slot holds a first block number (nothing to write) or the handle of a held value.
    const std::int32_t handle = editor.BlobReference(def).FirstBlock;
    if (handle >= 0) {
      continue;
    }
    const std::optional<THeldBlob> held = party.HeldBlob(handle);
    if (!held) {
      Raise(NEXORA_INVALIDBLOBOFFSET);
    }
    if (held->RecordNumber != 0 && held->RecordNumber != recordNumber) {
      // A value opened on another record cannot be written into this one.
      Raise(NEXORA_MEMOCORRUPT);
    }
    TBlobReference stored = held->Stored;
    if (held->Modified) {
      stored.BlobID = data.NextBlobID();
      stored.FirstBlock =
          table_.BlobFile().WriteValue(held->Stored.FirstBlock, stored.BlobID, held->Value, def.CompressionLevel());
    }
    editor.SetBlobReference(def, stored);
    party.BlobStored(handle);
  }
}

void TRecordWriter::FreeBlobChains(std::span<const std::uint8_t> image) {
  TDataFile &data = table_.DataFile();
  const TRecordView view = View(image);
  for (const TFieldDef &def : data.FieldDefs()) {
    const std::int32_t first = FieldKindOf(def).Blob ? view.BlobReference(def).FirstBlock : 0;
    if (first > 0) {
      // Under a new ID, so that a reader still holding the old one sees the value is gone.
      table_.BlobFile().FreeChain(first, data.NextBlobID());
    }
  }
}

} // namespace nexora
