// Key buffers: key searches and ranges of the active index through the cursor.
#include <algorithm>

#include "components/nexora_dataset.h"
#include "components/table_messages.h"
#include "dataset/dataset_error.h"
#include "support/byte_order.h"

namespace nexora {
namespace {
// Key buffer header layout: byte 0 is the modified flag, byte 1 is the exclusive flag, and bytes 4
// to 7 hold the little-endian count of key fields given. The record image follows KeyHeaderSize
// bytes in.
constexpr std::size_t ModifiedOffset = 0;
constexpr std::size_t ExclusiveOffset = 1;
constexpr std::size_t FieldCountOffset = 4;
} // namespace

void TNEXORADataSet::InitKeyBuffer(TKeyIndex index) {
  TRecordBuffer &buffer = keyBuffers_[index];
  // Reallocating and zeroing clears the modified flag, the exclusive flag and the count. The
  // cursor then clears the record image part.
  buffer.assign(KeyHeaderSize + recordSize_, 0);
  cursor_->ClearRecord(KeyImage(index));
}

void TNEXORADataSet::InitKeyBuffers() {
  for (std::uint8_t index = 0; index < KeyBufferCount; ++index) {
    InitKeyBuffer(static_cast<TKeyIndex>(index));
  }
  keyBuffer_ = kiLookup;
}

// --- the set-key state

void TNEXORADataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  keyBuffer_ = index;
  // Keeps a copy in kiSave so that PostKeyBuffer(false) can restore the buffer as it was before
  // editing.
  keyBuffers_[kiSave] = keyBuffers_[index];
  if (clear) {
    InitKeyBuffer(index);
  }
  SetState(dsSetKey);
  // Modified follows the buffer's own flag. A buffer cleared by InitKeyBuffer starts unmodified,
  // while an edited one keeps its earlier state.
  SetModified(keyBuffers_[index][ModifiedOffset] != 0);
  DataEvent(deDataSetChange);
}

void TNEXORADataSet::PostKeyBuffer(bool keep) {
  DataEvent(deCheckBrowseMode);
  if (keep) {
    // Keeping writes Modified into the flag byte. Discarding copies back the kiSave snapshot taken
    // by SetKeyBuffer.
    keyBuffers_[keyBuffer_][ModifiedOffset] = Modified() ? 1 : 0;
  } else {
    keyBuffers_[keyBuffer_] = keyBuffers_[kiSave];
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TNEXORADataSet::Post() {
  // The base Post runs first. Only if the state is still dsSetKey afterwards is the key buffer
  // committed; Cancel follows the same order.
  TNEXORABaseDataSet::Post();
  if (State() == dsSetKey) {
    PostKeyBuffer(true);
  }
}

void TNEXORADataSet::Cancel() {
  TNEXORABaseDataSet::Cancel();
  if (State() == dsSetKey) {
    PostKeyBuffer(false);
  }
}

void TNEXORADataSet::SetKeyFields(TKeyIndex index, const std::vector<Variant> &values) {
  // More values than the index has key fields is an error. Fewer values means a partial key.
  if (values.size() > keyFields_.size()) {
    DatabaseError(SFieldIndexOutOfRange);
  }
  std::vector<TField *> fields;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The i-th value goes to the data field whose FieldNo equals the i-th key field number. Fields
    // are searched linearly, and a key field with no such field raises an error.
    const auto match = [&](std::size_t n) {
      TField &field = Fields(n);
      return field.FieldKind() == fkData && field.FieldNo() == keyFields_[i];
    };
    std::size_t n = 0;
    while (n < FieldCount() && !match(n)) {
      ++n;
    }
    if (n == FieldCount()) {
      DatabaseError(FormatDataSetMessage(SCannotAccessIndexField, cursor_->FieldDef(keyFields_[i]).Name()));
    }
    fields.push_back(&Fields(n));
  }
  const bool wasModified = Modified();
  // keyBuffer_ points at the target buffer only while the values are set under dsSetKey, so each
  // SetValue writes there. Both keyBuffer_ and Modified are restored whether SetValue succeeds or
  // throws.
  const TKeyIndex wasEditing = std::exchange(keyBuffer_, index);
  try {
    TTempState setKey(*this, dsSetKey);
    InitKeyBuffer(index);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i]->SetValue(values[i]);
    }
  } catch (...) {
    keyBuffer_ = wasEditing;
    SetModified(wasModified);
    throw;
  }
  keyBuffer_ = wasEditing;
  SetModified(wasModified);
  const std::span<std::uint8_t> buffer = KeyBuffer(index);
  // Marks the buffer as set and stores how many leading key fields were given. For example, two
  // values on a three-field index store a count of 2.
  buffer[ModifiedOffset] = 1;
  StoreLittleEndian(buffer.data() + FieldCountOffset, static_cast<std::int32_t>(values.size()));
}

void TNEXORADataSet::CheckSetKeyMode() const {
  if (State() != dsSetKey) {
    Error(SNotEditing);
  }
}

// The exclusive flag and the field count read and write the buffer being edited, and only in
// dsSetKey.
bool TNEXORADataSet::KeyExclusive() {
  CheckSetKeyMode();
  return KeyBuffer(keyBuffer_)[ExclusiveOffset] != 0;
}

void TNEXORADataSet::SetKeyExclusive(bool value) {
  CheckSetKeyMode();
  KeyBuffer(keyBuffer_)[ExclusiveOffset] = value ? 1 : 0;
}

std::int32_t TNEXORADataSet::KeyFieldCount() {
  CheckSetKeyMode();
  return LoadLittleEndian<std::int32_t>(KeyBuffer(keyBuffer_).data() + FieldCountOffset);
}

void TNEXORADataSet::SetKeyFieldCount(std::int32_t value) {
  CheckSetKeyMode();
  StoreLittleEndian(KeyBuffer(keyBuffer_).data() + FieldCountOffset, value);
}

void TNEXORADataSet::SetKey() { SetKeyBuffer(kiLookup, true); }
void TNEXORADataSet::EditKey() { SetKeyBuffer(kiLookup, false); }
void TNEXORADataSet::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TNEXORADataSet::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TNEXORADataSet::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TNEXORADataSet::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

// --- key searches

bool TNEXORADataSet::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const std::span<std::uint8_t> buffer = KeyBuffer(kiLookup);
  const auto count = LoadLittleEndian<std::int32_t>(buffer.data() + FieldCountOffset);
  // If the key is not found, the method returns false without a Resync or DoAfterScroll.
  if (!cursor_->GotoKey(KeyImage(kiLookup), count, {})) {
    return false;
  }
  Resync({.Exact = true, .Center = true});
  DoAfterScroll();
  return true;
}

void TNEXORADataSet::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const std::span<std::uint8_t> buffer = KeyBuffer(kiLookup);
  const auto count = LoadLittleEndian<std::int32_t>(buffer.data() + FieldCountOffset);
  // The nearest search uses the buffer's exclusive flag. Its result is ignored, and the dataset
  // always resyncs to wherever the cursor stands.
  cursor_->GotoKey(KeyImage(kiLookup), count, {.Nearest = true, .Exclusive = buffer[ExclusiveOffset] != 0});
  Resync({.Center = true});
  DoAfterScroll();
}

bool TNEXORADataSet::FindKey(const std::vector<Variant> &values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  return GotoKey();
}

void TNEXORADataSet::FindNearest(const std::vector<Variant> &values) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

// --- ranges

void TNEXORADataSet::SetLinkRanges(const std::vector<Variant> &values) {
  SetKeyFields(kiRangeStart, values);
  // The end buffer is an exact copy of the start, so the range spans only records matching those
  // key values.
  keyBuffers_[kiRangeEnd] = keyBuffers_[kiRangeStart];
}

bool TNEXORADataSet::ApplyKeyRange() {
  // If both range buffers equal the last applied copies, there is no cursor call and the method
  // returns false, so ApplyRange does not move to First.
  if (!cursor_ || (keyBuffers_[kiRangeStart] == keyBuffers_[kiCurRangeStart] &&
                   keyBuffers_[kiRangeEnd] == keyBuffers_[kiCurRangeEnd])) {
    return false;
  }
  const auto bound = [&](TKeyIndex index) -> const std::uint8_t * {
    // A bound whose buffer was never set is passed as null, which leaves that end of the range
    // open.
    return KeyBuffer(index)[ModifiedOffset] != 0 ? KeyImage(index).data() : nullptr;
  };
  const auto count = [&](TKeyIndex index) {
    return LoadLittleEndian<std::int32_t>(KeyBuffer(index).data() + FieldCountOffset);
  };
  cursor_->SetRange(false, bound(kiRangeStart), count(kiRangeStart), bound(kiRangeEnd), count(kiRangeEnd),
                    {.StartExclusive = KeyBuffer(kiRangeStart)[ExclusiveOffset] != 0,
                     .EndExclusive = KeyBuffer(kiRangeEnd)[ExclusiveOffset] != 0});
  // Remembers the applied buffers so an unchanged range is skipped next time.
  keyBuffers_[kiCurRangeStart] = keyBuffers_[kiRangeStart];
  keyBuffers_[kiCurRangeEnd] = keyBuffers_[kiRangeEnd];
  return true;
}

bool TNEXORADataSet::ResetKeyRange() {
  const bool active = cursor_->RangeActive();
  if (active) {
    cursor_->CancelRange();
  }
  // The current-range copies are cleared even when no range was active. The method returns whether
  // the cursor had one.
  InitKeyBuffer(kiCurRangeStart);
  InitKeyBuffer(kiCurRangeEnd);
  return active;
}

void TNEXORADataSet::ApplyRange() {
  CheckBrowseMode();
  if (ApplyKeyRange()) {
    First();
  }
}

void TNEXORADataSet::SetRange(const std::vector<Variant> &startValues, const std::vector<Variant> &endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

void TNEXORADataSet::CancelRange() {
  CheckBrowseMode();
  // Resync runs only if a range was actually removed.
  UpdateCursorPos();
  if (ResetKeyRange()) {
    Resync({});
  }
}

} // namespace nexora
