/*
 * Implements a TStream over one BLOB field of an engine dataset's current record buffer, doing all
 * storage through the cursor's BLOB handles keyed by field number and buffer. The constructor
 * picks the access mode from the dataset state and the field's flags, then opens the value. Read
 * and Write move a 64-bit position through ReadBlob and WriteBlob. The destructor closes values it
 * opened for reading and reports a change to the dataset, with opened_ and modified_ carrying that
 * state from construction to destruction.
 */
#include "components/nexora_blob_stream.h"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <vector>

#include "components/nexora_base_dataset.h"
#include "components/table_messages.h"
#include "cursor/blob_handles.h"
#include "dataset/dataset_error.h"

namespace nexora {
namespace {

TNEXORABaseDataSet &EngineDataSetOf(TField &field) {
  // Throws std::bad_cast for a field whose dataset is not an engine dataset, so the reference
  // members always bind to one.
  auto *dataSet = dynamic_cast<TNEXORABaseDataSet *>(field.DataSet());
  if (dataSet == nullptr) {
    throw std::bad_cast();
  }
  return *dataSet;
}

bool ReadsOnlyState(TDataSetState state) { return state == dsFilter || state == dsOldValue; }

} // namespace

TNEXORABlobStream::TNEXORABlobStream(TField &field, TBlobStreamMode mode)
    : field_(field), dataSet_(EngineDataSetOf(field)), fieldNumber_(static_cast<std::int16_t>(field.FieldNo())) {
  if (!dataSet_.GetStateBuffer(buffer_)) {
    return;
  }
  TDataCursor *cursor = dataSet_.Cursor();
  // The value is opened only in filter or old-value state, or when the field is unmodified. A
  // modified field's value is still open from an earlier write and is used as it stands.
  if (ReadsOnlyState(dataSet_.State()) || !field_.Modified()) {
    TBlobMode access = TBlobMode::Read;
    if (mode != bmRead) {
      if (field_.ReadOnly()) {
        DatabaseError(FormatDataSetMessage(SFieldCannotBeModified, field_.DisplayName()));
      }
      access = TBlobMode::ReadWrite;
      const TDataSetState state = dataSet_.State();
      // Table datasets reject a write stream outside edit, insert or set-key. Other datasets
      // silently downgrade it to reading, and resetting mode also skips the truncate below.
      if (dataSet_.BlobWritesNeedEditing()) {
        if (state != dsEdit && state != dsInsert && state != dsSetKey) {
          DatabaseError(STableNotEditing);
        }
      } else if (state != dsEdit && state != dsInsert && state != dsSetKey) {
        access = TBlobMode::Read;
        mode = bmRead;
      }
    }
    if (cursor != nullptr) {
      // A value only read is loaded by the first Read: a size alone needs no value.
      cursor->Blobs().OpenBlob(fieldNumber_, buffer_, access, false, TBlobLoad::OnFirstRead);
    }
  }
  opened_ = true;
  // bmWrite empties the value at once and counts as a change even if nothing is written
  // afterwards.
  if (mode == bmWrite && cursor != nullptr) {
    cursor->Blobs().TruncateBlob(fieldNumber_, buffer_, 0);
    modified_ = true;
  }
}

TNEXORABlobStream::~TNEXORABlobStream() {
  if (opened_) {
    if (modified_) {
      field_.SetModified(true);
    }
    TDataCursor *cursor = dataSet_.Cursor();
    // The same condition as at open, so only a value this constructor opened is closed. Once
    // SetModified has run, a modifying stream's value stays open for posting.
    if ((ReadsOnlyState(dataSet_.State()) || !field_.Modified()) && cursor != nullptr) {
      try {
        cursor->Blobs().CloseBlob(fieldNumber_, buffer_);
      } catch (...) {
        // A destructor must not throw; the cursor frees the value when it closes.
      }
    }
  }
  if (modified_) {
    try {
      dataSet_.FieldChanged(field_);
    } catch (...) {
      // A field-change handler's failure is not the stream's to report.
    }
  }
}

std::int32_t TNEXORABlobStream::BlobSize() {
  TDataCursor *cursor = dataSet_.Cursor();
  if (!opened_ || cursor == nullptr) {
    return 0;
  }
  return cursor->Blobs().GetBlobLength(fieldNumber_, buffer_);
}

std::int32_t TNEXORABlobStream::Read(void *dest, std::int32_t count) {
  const std::int32_t size = BlobSize();
  // Reads stop at the current length. For example, with size 100, position 90 and count 50, n is
  // 10 and 10 bytes are read.
  if (!opened_ || count <= 0 || position_ < 0 || position_ >= size) {
    return 0;
  }
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
  const std::int32_t read = dataSet_.Cursor()->Blobs().ReadBlob(fieldNumber_, buffer_, n, static_cast<std::uint8_t *>(dest),
                                                        static_cast<std::int32_t>(position_));
  position_ += read;
  return read;
}

std::int32_t TNEXORABlobStream::Write(const void *source, std::int32_t count) {
  TDataCursor *cursor = dataSet_.Cursor();
  // Writes whose end would pass the int32 range are refused, keeping positions within the cursor's
  // 32-bit offsets.
  if (!opened_ || cursor == nullptr || count < 0 || position_ < 0 ||
      position_ + count > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  cursor->Blobs().WriteBlob(fieldNumber_, buffer_, count, static_cast<const std::uint8_t *>(source),
                    static_cast<std::int32_t>(position_));
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TNEXORABlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
  case soBeginning:
    position_ = offset;
    break;
  case soCurrent:
    position_ += offset;
    break;
  case soEnd:
    // soEnd measures from the current value length; a closed or unbound stream counts that length
    // as 0.
    position_ = BlobSize() + offset;
    break;
  }
  return position_;
}

void TNEXORABlobStream::SetSize(std::int64_t size) {
  TDataCursor *cursor = dataSet_.Cursor();
  if (!opened_ || cursor == nullptr || size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
    return;
  }
  const std::int32_t current = BlobSize();
  if (size == current) {
    return;
  }
  // Growing writes zeros from the old end. For example, going from 10 to 16 writes six zero bytes
  // at offset 10; shrinking truncates instead.
  if (size > current) {
    // Zeros from the end to the new size: a write of no bytes grows nothing.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size - current), 0);
    cursor->Blobs().WriteBlob(fieldNumber_, buffer_, static_cast<std::int32_t>(zeros.size()), zeros.data(), current);
  } else {
    cursor->Blobs().TruncateBlob(fieldNumber_, buffer_, static_cast<std::int32_t>(size));
  }
  modified_ = true;
}

} // namespace nexora
