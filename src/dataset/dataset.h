#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_types.h"
#include "dataset/field.h"
#include "dataset/field_defs.h"
#include "dataset/field_owner.h"
#include "dataset/stream.h"
#include "support/data_action.h"
#include "support/database_error.h"

namespace nexora {

// A client of a dataset's events: a data source. The dataset keeps its observers and tells
// them of its events, asks them how many records their links want to see, and lets them
// go when it is destroyed.
class TDataSetObserver {
public:
  virtual void DataSetEvent(TDataEvent event, std::intptr_t info) = 0;
  virtual std::size_t WantedBufferCount() const = 0;
  virtual void DataSetDestroyed() = 0;

protected:
  ~TDataSetObserver() = default;
};

using TDataSetNotifyEvent = std::function<void(class TDataSet &)>;
// Told of a failed edit, post or delete: leaves Action at daFail to let the error pass
// on, sets daAbort to end the operation with EAbort, or daRetry to run it again.
using TDataSetErrorEvent = std::function<void(class TDataSet &, const EDatabaseError &E, TDataAction &Action)>;

// How Resync re-reads the ring: Exact requires the cursor's record to exist ("Record not
// found" otherwise); Center puts it in the middle of the ring instead of at the active
// record's place.
struct TResyncMode {
  bool Exact = false;
  bool Center = false;
};

// The abstract dataset: states, a ring of record buffers filled from a cursor that a
// derived class supplies through the overridable operations below, navigation, bookmarks,
// record numbers, fields and their definitions, data sources and the before/after events.
//
// The ring holds BufferCount() buffers (the largest buffer count of the data links, at
// least 1) and one spare at the end: GetRecord fills the spare, which then takes its place
// in the ring by a move of buffer handles; record bytes are never copied by the ring.
// ActiveBuffer() is the current record's buffer. The cursor's position is kept in step with
// the ring lazily: CurrentRecord is the ring index the cursor stands on (-1 unknown), and
// moves through the cursor first set it to the ring's edge by InternalSetToRecord.
//
// Opening calls, in order: BeforeOpen, state opening, OpenCursor (derived: acquire, create
// the cursor, then the base's InternalOpen), buffers sized and filled by GetRecord(next),
// Bof true, state browse, AfterOpen. A failure anywhere puts the state back to inactive,
// runs CloseCursor and passes the error on. Closing: BeforeClose (DoBeforeClose cancels an
// edit), state inactive, CloseCursor (buffers freed, InternalClose), AfterClose.
//
// Raises EDatabaseError with the dataset's Name() in front for its own misuse messages.
// The thread that owns the dataset only.
class TDataSet : public TFieldOwner {
public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet &) = delete;
  TDataSet &operator=(const TDataSet &) = delete;

  const std::string &Name() const { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }

  // --- lifecycle
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const final { return state_; }

  // --- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; returns how many it moved (negative backwards).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return recordCount_ == 0; }
  // Re-reads the ring around the cursor's record.
  void Resync(TResyncMode mode);
  void Refresh();

  // --- bookmarks and record numbers
  // The active record's bookmark; empty when there is none (empty dataset, new record).
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark &bookmark);
  virtual bool BookmarkValid(const TBookmark &bookmark);
  // Below 0, 0 or above 0 as a comes before, with or after b.
  virtual int CompareBookmarks(const TBookmark &a, const TBookmark &b);
  std::int32_t RecNo() { return GetRecNo(); }
  void SetRecNo(std::int32_t value) { SetRecNoTo(value); }
  std::int32_t RecordCount() { return GetRecordCount(); }

  // --- editing
  void Edit();
  void Insert();
  void Append();
  // In the set-key state the framework's Post and Cancel do nothing: a dataset that has
  // key buffers leaves that state in its override.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  void CheckBrowseMode();
  void CheckActive() const;
  void CheckInactive() const;

  // --- fields
  std::size_t FieldCount() const { return fields_.size(); }
  TField &Fields(std::size_t index) const { return *fields_.at(index); }
  TField *FindField(std::string_view name) const;
  // "Field '%s' not found" (with the dataset's name) when none has the name.
  TField &FieldByName(std::string_view name) const;
  // The fields named in a ";"-separated list, in its order (blank names skipped); "Field
  // '%s' not found" (with the dataset's name) for a name no field has.
  std::vector<TField *> FieldList(std::string_view names) const;
  // Takes the field into the field list (persistent fields are added before opening).
  TField &AddField(std::unique_ptr<TField> field);
  TFieldDefs &FieldDefs() { return fieldDefs_; }
  // The active record's buffer; empty when the ring holds no record.
  std::span<std::uint8_t> ActiveBuffer() {
    return recordCount_ == 0 ? std::span<std::uint8_t>{} : std::span<std::uint8_t>(buffers_[activeRecord_]);
  }
  // A BLOB stream on the field of the current record; EDatabaseError for a non-BLOB field.
  std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override = 0;

  // --- data sources
  void AttachObserver(TDataSetObserver &observer);
  void DetachObserver(TDataSetObserver &observer);
  std::size_t BufferCount() const { return bufferCount_; }
  // Tells the data sources' links (and the dataset itself) of an event.
  virtual void DataEvent(TDataEvent event, std::intptr_t info = 0);
  // This dataset's master (master-detail), or none.
  virtual TDataSet *MasterDataSet() const { return nullptr; }
  // Whether other is this dataset's master or one further up its masters.
  bool DependsOn(const TDataSet &other) const;

  // --- TFieldOwner: what the fields call
  bool ReadFieldData(const TField &field, Variant &value) override { return GetFieldData(field, value); }
  void WriteFieldData(TField &field, const Variant &value) override;
  Variant StateFieldValue(TDataSetState state, const TField &field) override {
    return GetStateFieldValue(state, field);
  }
  void WriteStateFieldValue(TDataSetState state, TField &field, const Variant &value) override {
    SetStateFieldValue(state, field, value);
  }
  void FieldChanged(TField &field) override { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field)); }

  // --- calculated fields (dataset_calc.cpp)
  // The bytes of the calculated-fields part of a record buffer: for every calculated field
  // a has-value byte and its data (CalcDataSize); 0 without calculated fields.
  std::size_t CalcFieldsSize() const { return calcFieldsSize_; }

  // --- events
  // Computes the calculated fields of a record just read: in the calculated-fields state
  // the data fields read that record and the calculated fields take their values.
  TDataSetNotifyEvent OnCalcFields;
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, OnNewRecord;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  // See an EDatabaseError (an engine error too) of InternalEdit, of the required-field
  // check and InternalPost, and of InternalDelete.
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
  // --- the cursor
  // Opens the cursor: InfoQuery only reads field definitions (InternalInitFieldDefs),
  // otherwise InternalOpen.
  virtual void OpenCursor(bool infoQuery);
  // Frees the ring and runs InternalClose.
  virtual void CloseCursor();
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Brings FieldDefs up to date (InternalInitFieldDefs unless overridden).
  virtual void InitFieldDefs();

  // --- record buffers
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer &buffer) { buffer.clear(); }
  virtual TGetResult GetRecord(std::span<std::uint8_t> buffer, TGetMode mode, bool doCheck) = 0;
  // Fill the ring forwards or backwards; the number of records read.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}

  // --- bookmarks
  virtual void GetBookmarkData(std::span<const std::uint8_t> buffer, TBookmark &data) = 0;
  virtual void SetBookmarkData(std::span<std::uint8_t> buffer, const TBookmark &data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(std::span<const std::uint8_t> buffer) = 0;
  virtual void SetBookmarkFlag(std::span<std::uint8_t> buffer, TBookmarkFlag flag) = 0;
  virtual void InternalGotoBookmark(const TBookmark &bookmark) = 0;
  virtual void InternalSetToRecord(std::span<std::uint8_t> buffer) = 0;

  // --- counts and numbers (-1 when the dataset does not know)
  virtual std::int32_t GetRecordCount() { return -1; }
  virtual std::int32_t GetRecNo() { return -1; }
  virtual void SetRecNoTo(std::int32_t) {}
  virtual bool IsSequenced() { return false; }

  // --- field values
  // Whether the field has a value in the current state's buffer; value receives it.
  virtual bool GetFieldData(const TField &field, Variant &value) = 0;
  virtual void SetFieldData(TField &field, const Variant &value) = 0;
  // The value of a field as of another state (old, current), for TField.
  virtual Variant GetStateFieldValue(TDataSetState state, const TField &field);
  // Writes a field in another state's buffer (SetFieldData in that state, for a moment).
  virtual void SetStateFieldValue(TDataSetState state, TField &field, const Variant &value);

  // --- editing
  virtual bool GetCanModify() { return true; }
  virtual void InternalEdit() {}
  virtual void InternalInitRecord(std::span<std::uint8_t> buffer) = 0;
  virtual void InitRecord(std::span<std::uint8_t> buffer);
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(std::span<std::uint8_t> buffer, bool append) = 0;
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  void SetModified(bool value) { modified_ = value; }

  // --- helpers for derived classes
  void SetState(TDataSetState value);
  // Enters a state for a moment (old value, filter, calculated fields); the previous one
  // comes back when the returned guard ends.
  class TTempState {
  public:
    TTempState(TDataSet &dataSet, TDataSetState state) : dataSet_(dataSet), saved_(dataSet.state_) {
      dataSet.state_ = state;
    }
    ~TTempState() { dataSet_.state_ = saved_; }
    TTempState(const TTempState &) = delete;
    TTempState &operator=(const TTempState &) = delete;

  private:
    TDataSet &dataSet_;
    TDataSetState saved_;
  };
  // Creates field objects from FieldDefs for a dataset without persistent fields; lays out
  // the calculated-fields part ("Field '%s' cannot be calculated" for a BLOB type).
  void CreateFields();
  // The buffer whose calculated fields are being computed or read in that state.
  std::span<std::uint8_t> CalcBuffer() const { return calcBuffer_; }
  // Computes the calculated fields into buffer (a record just read): ClearCalcFields, then
  // OnCalcFields in the calculated-fields state over it. Nothing without calculated fields.
  void GetCalcFields(std::span<std::uint8_t> buffer);
  // Empties the calculated-fields part of the buffer.
  virtual void ClearCalcFields(std::span<std::uint8_t>) {}
  // Makes buffer the one the calculated-fields state reads (a search image, say).
  void SetCalcBuffer(std::span<std::uint8_t> buffer) { calcBuffer_ = buffer; }
  void DestroyFields();
  bool DefaultFields() const { return defaultFields_; }
  // Frees and allocates every buffer of the ring anew, empty (after the buffer size
  // changed); a Resync fills them again.
  void ReallocateBuffers();
  // The cursor moved without the ring: its record in the ring is unknown.
  void CursorPosChanged() { currentRecord_ = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  std::span<std::uint8_t> SpareBuffer();
  std::size_t RecordCountInRing() const { return recordCount_; }
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  void Fire(const TDataSetNotifyEvent &event) {
    if (event) {
      event(*this);
    }
  }
  [[noreturn]] void Error(const std::string &message) const;

private:
  void LayOutCalcFields();
  void OpenInternally();
  void SetBufferCount(std::size_t count);
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  // Moves the buffer at from to to, shifting those between (handles only).
  void MoveBuffer(std::size_t from, std::size_t to);
  void SetCurrentRecord(std::size_t index);
  std::span<std::uint8_t> Buffer(std::size_t index) { return buffers_[index]; }
  void BeginInsertAppend();
  // The insert state on the new record prepared in the active buffer, with its events.
  void EndInsertAppend();
  void CancelEditing();
  // Runs the operation (with syncCursor, the cursor put on the active record first) until
  // it succeeds, or the error event lets its EDatabaseError pass (daFail) or turns it
  // into EAbort (daAbort).
  template <typename TOperation>
  void CheckOperation(TOperation &&operation, const TDataSetErrorEvent &event, bool syncCursor = true);
  void CheckRequiredFields() const;

  std::string name_;
  TDataSetState state_ = dsInactive;
  std::vector<TRecordBuffer> buffers_;
  std::size_t bufferCount_ = 0;
  std::size_t recordCount_ = 0;
  std::size_t activeRecord_ = 0;
  std::ptrdiff_t currentRecord_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool defaultFields_ = false;
  std::size_t calcFieldsSize_ = 0;
  std::span<std::uint8_t> calcBuffer_;
  std::vector<std::unique_ptr<TField>> fields_;
  TFieldDefs fieldDefs_;
  std::vector<TDataSetObserver *> observers_;
  static constexpr std::size_t dataSourceChainLimit = 1000;
};

} // namespace nexora
