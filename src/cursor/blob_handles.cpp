/*
 * Keeps a cursor's open BLOB values in memory and links them to record images through negative
 * handles stored in the BLOB slot. OpenBlob loads a value, or only measures it, and registers it;
 * for a value already open it adds a use instead. ReadBlob, WriteBlob, TruncateBlob and
 * GetBlobLength find the buffer from the handle in the image. CloseBlob drops a use, and on the
 * last one puts the first block and the BLOB ID back into the slot and frees the buffer. Every
 * chain read goes through ReadCurrentChain, which retries once with the record's current slot.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "cursor/data_cursor_operation.h"
#include "storage/record/field_catalogue.h"

namespace nexora {

TBlobHandles::TBlobHandles(TDataCursor &cursor) : cursor_(cursor) {}

TBlobBuffer *TBlobHandles::FindBlob(std::int32_t reference) const {
  // A non-negative slot value is a block number, never a handle.
  if (reference >= 0) {
    return nullptr;
  }
  const auto found =
      std::find_if(blobs_.begin(), blobs_.end(), [&](const auto &buffer) { return buffer->Handle == reference; });
  return found == blobs_.end() ? nullptr : found->get();
}

TBlobBuffer &TBlobHandles::ResolveBlob(std::int16_t number, std::span<const std::uint8_t> image) {
  const TFieldDef &def = cursor_.FieldDef(number);
  // A field that is not a BLOB, or a slot whose value is not an open handle, is reported as an
  // invalid BLOB handle.
  TBlobBuffer *buffer = FieldKindOf(def).Blob ? FindBlob(cursor_.View(image).BlobReference(def).FirstBlock) : nullptr;
  if (buffer == nullptr) {
    cursor_.RaiseIfError(NEXORA_INVALIDBLOBHANDLE);
  }
  return *buffer;
}

void TBlobHandles::StoreHandle(const TBlobBuffer &buffer, std::span<std::uint8_t> image) const {
  // Also passes whether the value is empty, so a value truncated to 0 bytes is marked empty in the
  // slot.
  cursor_.Editor(image).SetBlobHandle(buffer.Field, buffer.Handle, buffer.Size() == 0);
}

void TBlobHandles::AddBlob(std::unique_ptr<TBlobBuffer> buffer, std::span<std::uint8_t> image) {
  buffer->OpenCount = 1;
  // Handles are negative and unique among this cursor's open values.
  do {
    // The counter wraps from the int32 maximum back to 1, so handles run -1, -2, ... and are never
    // 0. The loop skips any number still in use.
    lastBlobHandle_ = lastBlobHandle_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastBlobHandle_ + 1;
  } while (FindBlob(-lastBlobHandle_) != nullptr);
  buffer->Handle = -lastBlobHandle_;
  StoreHandle(*buffer, image);
  blobs_.push_back(std::move(buffer));
}

void TBlobHandles::FreeBlob(const TBlobBuffer &buffer) {
  std::erase_if(blobs_, [&](const auto &owned) { return owned.get() == &buffer; });
}

const TFieldDef &TBlobHandles::BlobFieldDef(std::int16_t number) const {
  const TFieldDef &def = cursor_.FieldDef(number);
  if (!FieldKindOf(def).Blob) {
    cursor_.RaiseIfError(NEXORA_INVALIDBLOBHANDLE, def.Name());
  }
  return def;
}

TBlobBuffer TBlobHandles::SlotBuffer(const TFieldDef &def, const TBlobReference &reference, const TRecordView &view) {
  TBlobBuffer buffer(def);
  buffer.FirstBlock = reference.FirstBlock;
  buffer.BlobID = reference.BlobID;
  buffer.RecordNumber = view.ChainWord();
  return buffer;
}

std::int32_t TBlobHandles::OpenBlob(std::int16_t number, std::span<std::uint8_t> image, TBlobMode mode, bool temporary,
                                   TBlobLoad load) {
  return cursor_.Operation([&] {
    const TFieldDef &def = BlobFieldDef(number);
    const TRecordView view = cursor_.View(image);
    const TBlobReference reference = view.BlobReference(def);
    if (TBlobBuffer *open = FindBlob(reference.FirstBlock)) {
      // When a value is opened temporarily and then reopened read-write for good, it becomes
      // permanent without adding a use. Every other repeat open adds one use.
      if (mode == TBlobMode::ReadWrite && open->Temporary && !temporary) {
        open->Temporary = false;
      } else {
        ++open->OpenCount;
      }
      return open->Size();
    }
    // A negative value that is not an open handle cannot be a block number.
    if (reference.FirstBlock < 0) {
      cursor_.RaiseIfError(NEXORA_INVALIDBLOBOFFSET);
    }
    if (blobs_.size() >= MaxOpenBlobs) {
      cursor_.RaiseIfError(NEXORA_OPENBLOBLIMIT);
    }
    auto buffer = std::make_unique<TBlobBuffer>(SlotBuffer(def, reference, view));
    buffer->Mode = mode;
    buffer->Temporary = temporary;
    // Only a read-only open may defer loading; a read-write open always loads the whole value.
    if (load == TBlobLoad::OnFirstRead && mode == TBlobMode::Read) {
      MeasureBlob(*buffer, number, image);
    } else {
      LoadBlob(*buffer, number, image);
    }
    AddBlob(std::move(buffer), image);
    // AddBlob appended the new buffer last, so back() is that buffer.
    return blobs_.back()->Size();
  });
}

std::int32_t TBlobHandles::GetBlobSize(std::int16_t number, std::span<std::uint8_t> image) {
  return cursor_.Operation([&] {
    const TRecordView view = cursor_.View(image);
    const TFieldDef &def = BlobFieldDef(number);
    const TBlobReference reference = view.BlobReference(def);
    if (const TBlobBuffer *open = FindBlob(reference.FirstBlock)) {
      return open->Size();
    }
    if (reference.FirstBlock < 0) {
      cursor_.RaiseIfError(NEXORA_INVALIDBLOBOFFSET);
    }
    // A temporary buffer, measured and then discarded; it is never registered.
    TBlobBuffer probe = SlotBuffer(def, reference, view);
    MeasureBlob(probe, number, image);
    return probe.Size();
  });
}

std::int32_t TBlobHandles::GetBlobStoredSize(std::int16_t number, std::span<std::uint8_t> image) {
  return cursor_.Operation([&] {
    const TRecordView view = cursor_.View(image);
    const TFieldDef &def = BlobFieldDef(number);
    const TBlobReference reference = view.BlobReference(def);
    const TBlobBuffer *open = FindBlob(reference.FirstBlock);
    if (open == nullptr && reference.FirstBlock < 0) {
      cursor_.RaiseIfError(NEXORA_INVALIDBLOBOFFSET);
    }
    TBlobBuffer probe = SlotBuffer(def, reference, view);
    // A slot holding a handle is not to be rewritten: an open value is read in a copy.
    std::vector<std::uint8_t> scratch;
    std::span<std::uint8_t> slotImage = image;
    if (open != nullptr) {
      // The slot holds the handle, so the chain is read from the open buffer's first block and
      // BLOB ID.
      probe.FirstBlock = open->FirstBlock;
      probe.BlobID = open->BlobID;
      scratch.assign(image.begin(), image.end());
      slotImage = scratch;
    }
    std::int64_t size = 0;
    TBlobFile &file = cursor_.Table().BlobFile();
    ReadCurrentChain(probe, number, slotImage,
                     [&] { return file.ReadSize(TChangeCheck::OnMiss, probe.FirstBlock, probe.BlobID, 0, size); });
    return static_cast<std::int32_t>(size);
  });
}

template <typename TRead>
void TBlobHandles::ReadCurrentChain(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image,
                                   TRead &&read) {
  // The first attempt reads the chain that the buffer currently points to.
  if (read() == TBlobReadResult::Read) {
    return;
  }
  // The chain was rewritten since the image was read: take the record's current slot.
  if (buffer.RecordNumber < 1 || buffer.RecordNumber > cursor_.Table().DataFile().GetBufferCount()) {
    cursor_.RaiseIfError(NEXORA_KEYORRECDELETED);
  }
  std::vector<std::uint8_t> stored(cursor_.RecordSize());
  cursor_.ReadRecordImage(buffer.RecordNumber, TReadDirection::None, stored);
  const TRecordView current = cursor_.View(stored);
  // A deleted record, or one whose record ID no longer matches the image, means the row is gone.
  if (current.Deleted() || current.RecordID() != cursor_.View(image).RecordID()) {
    cursor_.RaiseIfError(NEXORA_KEYORRECDELETED);
  }
  const TRecordEditor editor = cursor_.Editor(image);
  // The current slot is copied into the image, so the image and the buffer point to the same chain
  // before the retry.
  editor.CopySlot(cursor_.FieldDef(number), current);
  const TBlobReference reference = editor.BlobReference(cursor_.FieldDef(number));
  buffer.FirstBlock = reference.FirstBlock;
  buffer.BlobID = reference.BlobID;
  // Failing again with the current slot means the BLOB data is damaged.
  if (read() != TBlobReadResult::Read) {
    cursor_.RaiseIfError(NEXORA_MEMOCORRUPT);
  }
}

void TBlobHandles::LoadBlob(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image) {
  TBlobFile &file = cursor_.Table().BlobFile();
  const std::uint8_t level = buffer.Field.CompressionLevel();
  ReadCurrentChain(buffer, number, image, [&] {
    return file.ReadValue(TChangeCheck::OnMiss, buffer.FirstBlock, buffer.BlobID, level, buffer.Value);
  });
  // A freshly loaded value has no changes yet.
  buffer.Modified = false;
  buffer.Loaded = true;
}

void TBlobHandles::MeasureBlob(TBlobBuffer &buffer, std::int16_t number, std::span<std::uint8_t> image) {
  TBlobFile &file = cursor_.Table().BlobFile();
  const std::uint8_t level = buffer.Field.CompressionLevel();
  std::int64_t size = 0;
  ReadCurrentChain(buffer, number, image,
                   [&] { return file.ReadSize(TChangeCheck::OnMiss, buffer.FirstBlock, buffer.BlobID, level, size); });
  buffer.Value.clear();
  buffer.Loaded = false;
  // The same narrowing as the size of a loaded value.
  buffer.UnloadedSize = static_cast<std::int32_t>(size);
}

std::int32_t TBlobHandles::ReadBlob(std::int16_t number, std::span<const std::uint8_t> image, std::int32_t count,
                                   std::uint8_t *destination, std::int32_t offset) {
  TBlobBuffer &buffer = ResolveBlob(number, image);
  if (!buffer.Loaded) {
    // The slot holds the handle; a rewritten chain's current slot goes into the buffer,
    // which puts it back into the image when the value is closed.
    cursor_.Operation([&] {
      std::vector<std::uint8_t> scratch(image.begin(), image.end());
      LoadBlob(buffer, number, scratch);
    });
  }
  const auto size = static_cast<std::int32_t>(buffer.Value.size());
  // An out-of-range read returns 0. Otherwise the count is clipped: with size 10, offset 4 and
  // count 20, 6 bytes are copied.
  if (offset < 0 || count < 0 || offset >= size) {
    return 0;
  }
  const std::int32_t copied = std::min(count, size - offset);
  std::copy_n(buffer.Value.begin() + offset, copied, destination);
  return copied;
}

void TBlobHandles::WriteBlob(std::int16_t number, std::span<std::uint8_t> image, std::int32_t count,
                            const std::uint8_t *source, std::int32_t offset) {
  TBlobBuffer &buffer = ResolveBlob(number, image);
  // Writes to a read-only value, and empty or negative requests, are ignored without an error.
  if (buffer.Mode != TBlobMode::ReadWrite || count <= 0 || offset < 0) {
    return;
  }
  buffer.Modified = true;
  // The end is summed in size_t, so offset+count cannot overflow int32. Writing past the end grows
  // the value with zeros: with size 5, offset 8 and count 2, the value becomes 10 bytes and bytes
  // 5 to 7 are 0.
  const auto end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
  if (end > buffer.Value.size()) {
    buffer.Value.resize(end);
  }
  std::copy_n(source, count, buffer.Value.begin() + offset);
  StoreHandle(buffer, image);
}

void TBlobHandles::TruncateBlob(std::int16_t number, std::span<std::uint8_t> image, std::int32_t size) {
  TBlobBuffer &buffer = ResolveBlob(number, image);
  if (buffer.Mode != TBlobMode::ReadWrite || size < 0) {
    return;
  }
  buffer.Modified = true;
  // Can also lengthen the value; new bytes are zero.
  buffer.Value.resize(static_cast<std::size_t>(size));
  StoreHandle(buffer, image);
}

std::int32_t TBlobHandles::GetBlobLength(std::int16_t number, std::span<const std::uint8_t> image) {
  return ResolveBlob(number, image).Size();
}

void TBlobHandles::CloseBlob(std::int16_t number, std::span<std::uint8_t> image) {
  TBlobBuffer &buffer = ResolveBlob(number, image);
  // Never drops below zero, even when CloseBlob runs more often than OpenBlob.
  if (buffer.OpenCount > 0) {
    --buffer.OpenCount;
  }
  if (buffer.OpenCount > 0) {
    return;
  }
  // Puts the stored chain's block and BLOB ID back into the slot in place of the handle.
  cursor_.Editor(image).SetBlobReference(buffer.Field, {buffer.FirstBlock, buffer.BlobID});
  FreeBlob(buffer);
}

// Drops every buffer without restoring any slot.
void TBlobHandles::Clear() { blobs_.clear(); }

void TBlobHandles::CloseRecordBlobs(std::span<std::uint8_t> image) {
  const TRecordEditor editor = cursor_.Editor(image);
  // Field numbers start at 1.
  for (std::int16_t number = 1; number <= cursor_.FieldCount(); ++number) {
    const TFieldDef &def = cursor_.FieldDef(number);
    if (!FieldKindOf(def).Blob) {
      continue;
    }
    if (TBlobBuffer *buffer = FindBlob(editor.BlobReference(def).FirstBlock);
        buffer && (!buffer->Modified || buffer->Temporary)) {
      editor.SetBlobReference(def, {buffer->FirstBlock, buffer->BlobID});
      FreeBlob(*buffer);
    }
  }
}

} // namespace nexora
