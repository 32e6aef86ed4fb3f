#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/nexora_base_dataset.h"
#include "cursor/record_locator.h"

namespace nexora {

// The engine dataset over one cursor: the layout of its record buffers, reading records
// into them, bookmarks, record numbers and counts, and the edit path's cursor calls.
//
// Record buffer: the record image (the cursor's record size), the calculated-fields part
// (CalcFieldsSize: per calculated field a has-value byte and its data), then the record
// info (the record number, signed 32-bit, and the bookmark flag byte 4 bytes later), then
// the bookmark 8 bytes after the record info's start. The old-values buffer has the same
// layout and receives the record image when an edit begins. Calculated fields are computed
// (OnCalcFields) into each record read and never reach the table.
//
// Key buffers (nexora_dataset_keys.cpp): six record images, each after an 8-byte header
// (modified byte, exclusive byte, and at offset 4 the signed 32-bit count of key fields
// given, 0 for all): the search key, the range start and end being built, the range start
// and end last given to the cursor, and the copy of the buffer under edit that Cancel puts
// back. In the set-key state the fields read and write the buffer under edit; only key
// fields of the active index may be written ("Field '%s' is not in the current index").
// "Field index out of range" for more values than key fields, "Cannot access index field
// '%s'" for a key field without a field object; KeyExclusive and KeyFieldCount outside the
// set-key state raise "Dataset not in edit or insert mode" (with the dataset's name).
//
// Filters (nexora_dataset_filters.cpp): while Filtered, the records OnFilterRecord rejects
// are hidden in both directions, by First and Last and from the record count. The cursor
// asks the event about every record when the filter is set and after every change of the
// table; meanwhile the state is dsFilter and the fields read the record being tested. The
// event must not move or edit the dataset. Filter expressions are not supported: a
// non-empty Filter raises "Filter expressions are not supported".
//
// Opening (OpenCursor): CreateCursor ("Error creating table handle" when it gives none),
// then InternalOpen: layout from the cursor, field definitions (InitFieldDefs), the active
// index's key fields, field objects, display labels and origins, the old-values buffer,
// CursorOpened, cursor First. Closing: the framework's CloseCursor, then DestroyCursor.
// In the filter state the fields read the record being filtered or Locate's search image
// in the spare buffer; in the calculated-fields state the record whose calculated fields
// are computed, or Lookup's search image.
// Engine failures pass on as ENEXORAEngineError. The dataset's thread.
class TNEXORADataSet : public TNEXORABaseDataSet {
public:
  TNEXORADataSet();
  ~TNEXORADataSet() override;

  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  void SetAutoDisplayLabels(bool value) { autoDisplayLabels_ = value; }
  bool CopyOnAppend() const { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }

  bool GetStateBuffer(std::span<std::uint8_t> &buffer) override;

  // Locating records by field values (nexora_dataset_locate.cpp). keyFields names 1 to
  // 128 fields separated by ";"; keyValues holds one value for each, in order, and a null
  // value matches only a null field. loPartialKey: when the last key field is a string
  // field, its value need only begin the field's text; loCaseInsensitive: string fields
  // compare without regard to case. Pending edits are posted or cancelled first (browse
  // mode). Raises "No fields specified for locate", "Too many fields for locate", "Number
  // of key values does not match the key fields"; with the component's name in front
  // "Field '%s' not found" (a name no field has, or a key field the table lacks) and "Blob
  // field '%s' not allowed in locate or lookup"; engine failures as ENEXORAEngineError.
  //
  // Moves to the first matching record (through an index whose leading key fields are the
  // key fields, the lowest key of that index; otherwise the first in the active order) and
  // shows it centred; true when found. BeforeScroll fires first, AfterScroll when a record
  // was found; when none is, the dataset stays on its record.
  bool Locate(const std::string &keyFields, const std::vector<Variant> &keyValues, TLocateOptions options = {});
  // The values of resultFields (";"-separated, in order) in the first record Locate would
  // find with no options; empty when no record matches. The visible position stays and no
  // scroll event fires. A blank resultFields raises "Field '%s' not found".
  std::vector<Variant> Lookup(const std::string &keyFields, const std::vector<Variant> &keyValues,
                              const std::string &resultFields);
  // How the last Locate or Lookup of the open dataset searched: through an index whose
  // leading key fields are the key fields, or by a filter over the active order.
  TRecordLocator::TLocatePath LastLocatePath() const;
  // A TNEXORABlobStream on a BLOB field; EDatabaseError for another field.
  std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override;
  int CompareBookmarks(const TBookmark &a, const TBookmark &b) override;
  bool BookmarkValid(const TBookmark &bookmark) override;

  // Engine field numbers of the active index's key fields.
  const std::vector<std::int16_t> &KeyFieldNumbers() const { return keyFields_; }
  bool KeyCaseInsensitive() const { return keyCaseInsensitive_; }

  // --- key searches and ranges; pending edits are posted or cancelled first
  // The set-key state on the search key, emptied (SetKey) or as it was (EditKey). Post
  // keeps what the fields wrote, Cancel puts the key back.
  void SetKey();
  void EditKey();
  // Moves to the first record whose leading key fields (KeyFieldCount of them, 0 for all)
  // equal the search key's, centred; false, without moving or AfterScroll, when none does.
  bool GotoKey();
  // Moves to the first record at or after the search key (after every record equal to it
  // with KeyExclusive), or to the last record when none is.
  void GotoNearest();
  // The search key from values for the first key fields in order, then GotoKey or
  // GotoNearest.
  bool FindKey(const std::vector<Variant> &values);
  void FindNearest(const std::vector<Variant> &values);
  // The set-key state on the range's start or end, emptied (Set...) or as it was (Edit...).
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // Restricts the dataset to the records from the range start to the range end (a bound
  // never set is open) and moves to the first of them; nothing when the bounds are those
  // already applied.
  void ApplyRange();
  // Both bounds from values for the first key fields, then ApplyRange.
  void SetRange(const std::vector<Variant> &startValues, const std::vector<Variant> &endValues);
  // Shows every record again, staying on the current one.
  void CancelRange();
  // Of the buffer under edit: whether records equal to the key are left out (searches and
  // ranges) and how many leading key fields count.
  bool KeyExclusive();
  void SetKeyExclusive(bool value);
  std::int32_t KeyFieldCount();
  void SetKeyFieldCount(std::int32_t value);
  // Leave the set-key state after the framework's step.
  void Post() override;
  void Cancel() override;

  // --- filters
  using TFilterRecordEvent = std::function<void(TDataSet &dataSet, bool &accept)>;
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  const TFilterRecordEvent &OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(TFilterRecordEvent event);
  // Always empty: filter expressions are not supported, and a non-empty text raises.
  std::string Filter() const { return {}; }
  void SetFilter(const std::string &text);

  // --- record streams (nexora_dataset_streams.cpp; the format in cursor/record_stream_format.h)
  // Receives each percentage the cursor reports (every ProgressStep of the session, and 100
  // at the end).
  using TStreamProgressEvent = std::function<void(TDataSet &dataSet, int percent)>;
  TStreamProgressEvent OnSaveToStreamProgress;
  TStreamProgressEvent OnLoadFromStreamProgress;
  // Replaces the stream's content with every record the dataset's cursor can see, in its
  // order, with the field descriptions. Open: pending edits are posted or cancelled first,
  // and the current record is read again afterwards. Closed: through a temporary cursor
  // on the table (a table dataset; any other raises "Cannot perform this operation on a
  // closed dataset").
  void SaveToStream(TStream &stream);
  // Appends the records of the whole stream (from position 0) to the table, fields
  // matched by name; open: browse mode first, the records read again afterwards. Engine
  // failures (11312 for a damaged stream, 9985 for a field the table lacks, insert
  // failures) as ENEXORAEngineError.
  void LoadFromStream(TStream &stream);

protected:
  // Slots after the base's, in order.
  virtual std::unique_ptr<TDataCursor> CreateCursor() = 0;
  virtual void DestroyCursor();

public:
  // The cursor's record count (an open dataset required).
  virtual std::int32_t VisibleRecordCount();

protected:
  virtual void ClearFieldDefs();
  virtual void CursorOpened() {}
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();
  // The engine component's FilterRecordCounts: whether RecordCount counts only the records
  // a filter lets through (else the table's record count while a filter is active).
  virtual bool FilterRecordCounts() const = 0;
  // Runs body on a temporary cursor of the table while the dataset is closed; by default
  // raises "Cannot perform this operation on a closed dataset".
  virtual void WithTemporaryCursor(const std::function<void(TDataCursor &cursor)> &body);
  // Runs body on the dataset's own cursor and then puts the dataset back on its record.
  void OnOwnCursorKeepingRecord(const std::function<void(TDataCursor &cursor)> &body);

  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;

  TRecordBuffer AllocRecordBuffer() override;
  TGetResult GetRecord(std::span<std::uint8_t> buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;

  void GetBookmarkData(std::span<const std::uint8_t> buffer, TBookmark &data) override;
  void SetBookmarkData(std::span<std::uint8_t> buffer, const TBookmark &data) override;
  TBookmarkFlag GetBookmarkFlag(std::span<const std::uint8_t> buffer) override;
  void SetBookmarkFlag(std::span<std::uint8_t> buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark &bookmark) override;
  void InternalSetToRecord(std::span<std::uint8_t> buffer) override;

  std::int32_t GetRecordCount() override;
  std::int32_t GetRecNo() override;
  void SetRecNoTo(std::int32_t value) override;
  bool IsSequenced() override;

  bool GetFieldData(const TField &field, Variant &value) override;
  void SetFieldData(TField &field, const Variant &value) override;
  // Old values cannot be written.
  void SetStateFieldValue(TDataSetState state, TField &field, const Variant &value) override;
  void ClearCalcFields(std::span<std::uint8_t> buffer) override;
  bool GetCanModify() override { return canModify_; }
  void InternalEdit() override;
  void InternalInitRecord(std::span<std::uint8_t> buffer) override;
  void InitRecord(std::span<std::uint8_t> buffer) override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(std::span<std::uint8_t> buffer, bool append) override;
  void DoOnNewRecord() override;
  // Frees the values a cancelled edit or insert changed through BLOB streams: the table
  // never saw them, and the record's slots get their block numbers back.
  void DropChangedBlobs(std::span<std::uint8_t> image);

  // Loads the active index's key fields and case flag from the cursor.
  void LoadIndexDescription();
  // Sizes the record buffers for the cursor's record and the active index's bookmarks.
  void ComputeBufferLayout();
  std::uint16_t RecordSize() const { return recordSize_; }

  // --- key buffers
  enum TKeyIndex : std::uint8_t {
    kiLookup,
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,
    kiCurRangeEnd,
    kiSave,
    KeyBufferCount
  };
  // Empties every key buffer (after opening and an index change).
  void InitKeyBuffers();
  // Both range bounds from the values for the first key fields, start and end equal.
  void SetLinkRanges(const std::vector<Variant> &values);
  // Gives the cursor the range of the start and end buffers unless it has it already;
  // whether it was given.
  bool ApplyKeyRange();
  // Removes the cursor's range; whether one was active.
  bool ResetKeyRange();

private:
  class TEventFilter;
  std::span<std::uint8_t> KeyBuffer(TKeyIndex index) { return keyBuffers_[index]; }
  std::span<std::uint8_t> KeyImage(TKeyIndex index) { return KeyBuffer(index).subspan(KeyHeaderSize, recordSize_); }
  void InitKeyBuffer(TKeyIndex index);
  // Enters the set-key state on the buffer (browse mode required), emptied when clear.
  void SetKeyBuffer(TKeyIndex index, bool clear);
  // Leaves the set-key state keeping the buffer's changes or putting it back.
  void PostKeyBuffer(bool keep);
  // Empties the buffer and writes the values into its first key fields.
  void SetKeyFields(TKeyIndex index, const std::vector<Variant> &values);
  void CheckSetKeyMode() const;
  // Installs the event filter on the cursor while Filtered with an event, else removes it.
  void UpdateEventFilter();
  // The event's verdict on a record image.
  bool FilterRecord(std::span<const std::uint8_t> image);
  // The calculated-fields part of a buffer: the field's has-value byte and data.
  std::span<std::uint8_t> CalcData(std::span<std::uint8_t> buffer, const TField &field) const;
  bool GetCalcFieldData(const TField &field, Variant &value);
  void SetCalcFieldData(const TField &field, const Variant &value);

  static constexpr std::size_t KeyHeaderSize = 8;

  // The search image of the key values in the spare buffer and the cursor's search (browse
  // mode required); whether a record was found: the cursor stands on it and the image
  // holds a copy of it.
  bool LocateInSpareBuffer(const std::string &keyFields, const std::vector<Variant> &keyValues, TLocateOptions options);
  // The number of the cursor's field with the field's name.
  std::int16_t EngineFieldNumber(const TField &field) const;
  std::int32_t RecordNumberOf(std::span<const std::uint8_t> buffer) const;
  void SetRecordNumber(std::span<std::uint8_t> buffer, std::int32_t number) const;
  std::span<std::uint8_t> Image(std::span<std::uint8_t> buffer) const { return buffer.first(recordSize_); }

  bool autoDisplayLabels_ = false;
  bool copyOnAppend_ = false;
  bool canModify_ = false;
  std::uint16_t recordSize_ = 0;
  std::size_t recordInfoOffset_ = 0;
  std::size_t bookmarkOffset_ = 0;
  std::uint16_t bookmarkSize_ = 0;
  std::size_t recordBufferSize_ = 0;
  TRecordBuffer oldValues_;
  std::vector<std::int16_t> keyFields_;
  bool keyCaseInsensitive_ = false;
  bool editLocked_ = false;
  std::array<TRecordBuffer, KeyBufferCount> keyBuffers_;
  TKeyIndex keyBuffer_ = kiLookup;
  bool filtered_ = false;
  bool filterActive_ = false;
  TFilterRecordEvent onFilterRecord_;
  // The record being filtered (a record buffer) and what the filter state reads.
  TRecordBuffer filterRecord_;
  std::span<std::uint8_t> filterBuffer_;
};

} // namespace nexora
