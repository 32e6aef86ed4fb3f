#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/nexora_base_dataset.h"

namespace nexora {

// The engine dataset over one cursor: the layout of its record buffers, reading records
// into them, bookmarks, record numbers and counts, and the edit path's cursor calls.
//
// Record buffer: the record image (the cursor's record size), then the record info (the
// record number, signed 32-bit, and the bookmark flag byte 4 bytes later), then the
// bookmark 8 bytes after the record info's start. The old-values buffer has the same
// layout and receives the record image when an edit begins.
//
// Opening (OpenCursor): CreateCursor ("Error creating table handle" when it gives none),
// then InternalOpen: layout from the cursor, field definitions (InitFieldDefs), the active
// index's key fields, field objects, display labels and origins, the old-values buffer,
// CursorOpened, cursor First. Closing: the framework's CloseCursor, then DestroyCursor.
// In the filter and calculated-fields states the fields read and write the framework's
// spare buffer: the search image of Locate and Lookup.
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
  // A TNEXORABlobStream on a BLOB field; EDatabaseError for another field.
  std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override;
  int CompareBookmarks(const TBookmark &a, const TBookmark &b) override;
  bool BookmarkValid(const TBookmark &bookmark) override;

  // Engine field numbers of the active index's key fields.
  const std::vector<std::int16_t> &KeyFieldNumbers() const { return keyFields_; }
  bool KeyCaseInsensitive() const { return keyCaseInsensitive_; }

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
  bool IsSequenced() override { return cursor_ != nullptr; }

  void SetFieldData(TField &field, const Variant &value) override;
  bool GetCanModify() override { return canModify_; }
  void InternalEdit() override;
  void InternalInitRecord(std::span<std::uint8_t> buffer) override;
  void InitRecord(std::span<std::uint8_t> buffer) override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(std::span<std::uint8_t> buffer, bool append) override;
  void DoOnNewRecord() override;

  // Loads the active index's key fields and case flag from the cursor.
  void LoadIndexDescription();
  // Sizes the record buffers for the cursor's record and the active index's bookmarks.
  void ComputeBufferLayout();
  std::uint16_t RecordSize() const { return recordSize_; }

private:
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
};

} // namespace nexora
