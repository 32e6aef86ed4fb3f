/*
 * Implements TDataSet's overridable cursor operations over a vector of rows. position_ is the one
 * cursor all operations share: GetRecord steps it, InternalFirst and InternalLast park it just
 * outside the rows, and goto, set-to-record, post and delete set it directly. Edit and insert keep
 * values in pending_, with old_ as the pre-edit row, and InternalPost writes pending_ back into
 * rows_. NumberedDataSet builds the two-column fixture most tests use.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/dataset_error.h"
#include "support/byte_order.h"

namespace nexora::testing {

// A dataset over rows held in memory, for testing the framework. A record buffer holds
// the row's index, the bookmark flag and the bookmark (the row index again); a pending
// edit keeps its values beside the buffer. Every call of an overridable operation is
// logged by name (reads that meet an end with ":end"), so that tests see what the framework calls in which order.
class TMemoryDataSet : public TDataSet {
public:
  using TRow = std::vector<Variant>;

  // The name Mem1 prefixes each error message the tests compare.
  TMemoryDataSet(std::vector<TDataFieldDef> defs, std::vector<TRow> rows)
      : defs_(std::move(defs)), rows_(std::move(rows)) {
    SetName("Mem1");
  }

  std::vector<TRow> &Rows() { return rows_; }
  std::vector<std::string> &Log() { return log_; }
  // Buffer counters; they are equal after close when each allocated buffer was freed.
  int Allocated() const { return allocated_; }
  int Freed() const { return freed_; }
  // Makes InternalOpen fail, as a cursor that cannot open would.
  bool FailOpen = false;

  std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode) override {
    Error(FormatDataSetMessage(SNotBlobField, field.FieldName()));
  }
  // An empty bookmark sorts after any non-empty one and equals another empty one. Otherwise the
  // row indices decide; for example, rows 4 and 9 give -1.
  int CompareBookmarks(const TBookmark &a, const TBookmark &b) override {
    if (a.empty() || b.empty()) {
      return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
    }
    return Index(a.data()) < Index(b.data()) ? -1 : Index(a.data()) > Index(b.data()) ? 1 : 0;
  }

protected:
  // Buffer layout: the row index is at bytes 0 to 3, the flag at 4, and the bookmark at 8 to 11,
  // 12 bytes in all.
  static constexpr std::size_t FlagOffset = 4;
  static constexpr std::size_t BookmarkOffset = 8;
  static constexpr std::size_t BufferSize = 12;

  static std::int32_t Index(const std::uint8_t *at) { return LoadLittleEndian<std::int32_t>(at); }

  void OpenCursor(bool infoQuery) override {
    log_.push_back("OpenCursor");
    // Set before the base call, so IsCursorOpen reports true from the start of that call.
    open_ = true;
    TDataSet::OpenCursor(infoQuery);
  }
  void CloseCursor() override {
    log_.push_back("CloseCursor");
    TDataSet::CloseCursor();
    // Cleared only after the base close has run.
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalOpen() override {
    log_.push_back("InternalOpen");
    // Throws before any field exists.
    if (FailOpen) {
      throw EDatabaseError("cannot open");
    }
    InitFieldDefs();
    CreateFields();
    // Sets the position before the first row, so the first gmNext reads row 0.
    position_ = -1;
  }
  void InternalClose() override {
    log_.push_back("InternalClose");
    DestroyFields();
  }
  void InternalInitFieldDefs() override {
    log_.push_back("InternalInitFieldDefs");
    FieldDefs().Clear();
    for (const TDataFieldDef &def : defs_) {
      FieldDefs().Add(def);
    }
  }
  TRecordBuffer AllocRecordBuffer() override {
    ++allocated_;
    return TRecordBuffer(BufferSize, 0);
  }
  void FreeRecordBuffer(TRecordBuffer &buffer) override {
    ++freed_;
    buffer.clear();
  }
  TGetResult GetRecord(std::span<std::uint8_t> buffer, TGetMode mode, bool) override {
    const std::string name = mode == gmNext    ? "GetRecord(next)"
                             : mode == gmPrior ? "GetRecord(prior)"
                                               : "GetRecord(current)";
    const auto count = static_cast<std::int32_t>(rows_.size());
    if (mode == gmNext) {
      // gmNext and gmPrior step one row, clamped to -1 and the row count; any other mode rereads
      // the current position. For example, with 2 rows at position 1, gmNext goes to 2 and returns
      // grEOF, and a gmPrior from there returns row index 1 again.
      position_ = std::min(position_ + 1, count);
    } else if (mode == gmPrior) {
      position_ = std::max(position_ - 1, std::int32_t{-1});
    }
    if (position_ < 0 || position_ >= count) {
      log_.push_back(name + ":end");
      return position_ < 0 ? grBOF : grEOF;
    }
    log_.push_back(name);
    // Field reads and RecNo use the index at offset 0; the same index at BookmarkOffset serves as
    // the bookmark.
    StoreLittleEndian<std::int32_t>(buffer.data(), position_);
    buffer[FlagOffset] = bfCurrent;
    StoreLittleEndian<std::int32_t>(buffer.data() + BookmarkOffset, position_);
    return grOK;
  }
  void InternalFirst() override {
    log_.push_back("InternalFirst");
    // A following gmNext steps to 0 and reads the first row.
    position_ = -1;
  }
  void InternalLast() override {
    log_.push_back("InternalLast");
    // One past the last row, so the next gmPrior reads the last row.
    position_ = static_cast<std::int32_t>(rows_.size());
  }
  void GetBookmarkData(std::span<const std::uint8_t> buffer, TBookmark &data) override {
    // The bookmark is bytes 8 to 11, so Index on its data yields the row.
    data.assign(buffer.begin() + BookmarkOffset, buffer.begin() + BufferSize);
  }
  void SetBookmarkData(std::span<std::uint8_t> buffer, const TBookmark &data) override {
    // Copies four bytes, the width of the index; the bookmark must hold at least that many.
    std::memcpy(buffer.data() + BookmarkOffset, data.data(), 4);
  }
  TBookmarkFlag GetBookmarkFlag(std::span<const std::uint8_t> buffer) override {
    return static_cast<TBookmarkFlag>(buffer[FlagOffset]);
  }
  void SetBookmarkFlag(std::span<std::uint8_t> buffer, TBookmarkFlag flag) override { buffer[FlagOffset] = flag; }
  void InternalGotoBookmark(const TBookmark &bookmark) override {
    log_.push_back("InternalGotoBookmark");
    // Reads the row index from the bookmark's first four bytes.
    position_ = Index(bookmark.data());
  }
  void InternalSetToRecord(std::span<std::uint8_t> buffer) override {
    log_.push_back("InternalSetToRecord");
    // Repositions on the row a buffer shows, read from its bookmark bytes.
    position_ = Index(buffer.data() + BookmarkOffset);
  }
  std::int32_t GetRecordCount() override { return static_cast<std::int32_t>(rows_.size()); }
  std::int32_t GetRecNo() override {
    const std::span<std::uint8_t> buffer = ActiveBuffer();
    // One-based: a buffer holding index 3 gives 4. No buffer, or a flag other than bfCurrent,
    // gives 0.
    return buffer.empty() || GetBookmarkFlag(buffer) != bfCurrent ? 0 : Index(buffer.data()) + 1;
  }
  void SetRecNoTo(std::int32_t value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    // RecNo 4 becomes position 3. Values below 1 or above the row count clamp to the first or last
    // row, and Resync centres the ring on it.
    position_ = std::clamp(value - 1, std::int32_t{0}, static_cast<std::int32_t>(rows_.size()) - 1);
    Resync({.Center = true});
    DoAfterScroll();
  }
  bool GetFieldData(const TField &field, Variant &value) override {
    const std::span<std::uint8_t> buffer = ActiveBuffer();
    if (buffer.empty()) {
      return false;
    }
    const auto column = static_cast<std::size_t>(field.FieldNo() - 1);
    // Edit and insert read the pending values, dsOldValue reads the saved row (null after an
    // insert cleared it), and any other state reads the stored row the buffer points at. A null
    // counts as no data.
    if (State() == dsEdit || State() == dsInsert) {
      value = pending_.at(column);
    } else if (State() == dsOldValue) {
      value = old_.empty() ? Variant{} : old_.at(column);
    } else {
      value = rows_.at(static_cast<std::size_t>(Index(buffer.data()))).at(column);
    }
    return !VarIsNull(value);
  }
  void SetFieldData(TField &field, const Variant &value) override {
    if (State() != dsEdit && State() != dsInsert) {
      // Writes outside edit or insert raise SNotEditing.
      Error(SNotEditing);
    }
    pending_.at(static_cast<std::size_t>(field.FieldNo() - 1)) = value;
  }
  void InternalEdit() override {
    log_.push_back("InternalEdit");
    // Copies the row at position_; pending_ starts as a copy of it.
    old_ = rows_.at(static_cast<std::size_t>(position_));
    pending_ = old_;
  }
  void InternalInitRecord(std::span<std::uint8_t>) override {
    log_.push_back("InternalInitRecord");
    old_.clear();
    // One null per field def, so required fields stay unset until written.
    pending_.assign(defs_.size(), Variant{});
  }
  void InternalPost() override {
    log_.push_back("InternalPost");
    if (State() == dsEdit) {
      rows_.at(static_cast<std::size_t>(position_)) = pending_;
    } else {
      // Insert clamps the position into 0 to the row count, so -1 inserts first and one past the
      // end appends.
      position_ = std::clamp(position_, std::int32_t{0}, static_cast<std::int32_t>(rows_.size()));
      rows_.insert(rows_.begin() + position_, pending_);
    }
  }
  void InternalCancel() override { log_.push_back("InternalCancel"); }
  void InternalDelete() override {
    log_.push_back("InternalDelete");
    rows_.erase(rows_.begin() + position_);
    // Stays on the row that moved into the gap, or on the new last row; it becomes -1 when the
    // only row was deleted.
    position_ = std::min(position_, static_cast<std::int32_t>(rows_.size()) - 1);
  }
  // Appends pending_, ignoring the buffer and the second argument.
  void InternalAddRecord(std::span<std::uint8_t>, bool) override { rows_.push_back(pending_); }

private:
  std::vector<TDataFieldDef> defs_;
  std::vector<TRow> rows_;
  std::vector<std::string> log_;
  TRow pending_;
  TRow old_;
  // -1 is before the first row; rows_.size() is after the last.
  std::int32_t position_ = -1;
  bool open_ = false;
  int allocated_ = 0;
  int freed_ = 0;
};

// Rows 1..count: Id (integer), Name ("name<i>").
inline TMemoryDataSet NumberedDataSet(int count) {
  std::vector<TMemoryDataSet::TRow> rows;
  for (int i = 1; i <= count; ++i) {
    // Row i holds Id i and 'name' followed by i, for example 3 and name3. Id is marked Required.
    rows.push_back({std::int64_t{i}, std::string("name") + std::to_string(i)});
  }
  return TMemoryDataSet({{.Name = "Id", .DataType = ftInteger, .Required = true, .FieldNo = 1},
                         {.Name = "Name", .DataType = ftString, .Size = 20, .FieldNo = 2}},
                        std::move(rows));
}

} // namespace nexora::testing
