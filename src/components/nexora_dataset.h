#pragma once

#include <cstdint>
#include <memory>
#include <span>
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
