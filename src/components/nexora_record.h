#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "components/nexora_base_dataset.h"

namespace nexora {

// A dataset of exactly one record: a record image of an engine cursor (not owned), shown
// through ordinary field objects. The trigger events lay it over the image the engine is
// writing: fields read the current image, old values the old image, and in the edit,
// insert and set-key states field writes go straight into the current image, which the
// engine then stores. Posting and cancelling only end the edit; moving, bookmarks,
// inserting and deleting do nothing. The images must outlive the binding. The thread of
// the cursor's session.
class TNEXORARecordDataSet : public TNEXORABaseDataSet {
public:
  TNEXORARecordDataSet();
  ~TNEXORARecordDataSet() override;

  // Shows the record: opens the dataset over the cursor's fields, or, when open already,
  // reads it anew. The images are the cursor's record size long.
  void Bind(TDataCursor &cursor, std::int32_t recordNumber, bool tableDefinitions, std::uint8_t *currentImage,
            std::uint8_t *oldImage);
  // Puts the dataset into the edit state.
  void BeginEdit();
  // In the edit state: posts when a field was written, else cancels.
  void EndEdit();

  bool GetStateBuffer(std::span<std::uint8_t> &buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField &field, TBlobStreamMode mode) override;

protected:
  bool IsCursorOpen() const override { return opened_; }
  void InternalOpen() override;
  void InternalClose() override;

  TRecordBuffer AllocRecordBuffer() override { return TRecordBuffer(1, 0); }
  void FreeRecordBuffer(TRecordBuffer &) override {}
  TGetResult GetRecord(std::span<std::uint8_t> buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }

  void GetBookmarkData(std::span<const std::uint8_t>, TBookmark &data) override { data.clear(); }
  void SetBookmarkData(std::span<std::uint8_t>, const TBookmark &) override {}
  TBookmarkFlag GetBookmarkFlag(std::span<const std::uint8_t>) override { return bfCurrent; }
  void SetBookmarkFlag(std::span<std::uint8_t>, TBookmarkFlag) override {}
  void InternalGotoBookmark(const TBookmark &) override {}
  void InternalSetToRecord(std::span<std::uint8_t>) override {}

  std::int32_t GetRecordCount() override { return 1; }
  std::int32_t GetRecNo() override { return recordNumber_; }

  void SetFieldData(TField &field, const Variant &value) override;
  // Old values are not written, and no error is raised for them.
  void SetStateFieldValue(TDataSetState state, TField &field, const Variant &value) override;
  bool GetCanModify() override { return true; }
  void InternalInitRecord(std::span<std::uint8_t>) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(std::span<std::uint8_t>, bool) override {}

private:
  std::span<std::uint8_t> Image(std::uint8_t *image) const;

  bool opened_ = false;
  bool tableDefinitions_ = false;
  std::int32_t recordNumber_ = 0;
  std::uint8_t *currentImage_ = nullptr;
  std::uint8_t *oldImage_ = nullptr;
  std::int32_t position_ = 0;
  std::vector<std::int16_t> keyFields_;
  bool keyCaseInsensitive_ = false;
};

// The record a trigger event hands its handler: owns its record dataset. Read and, in the
// before-insert and before-update triggers, write the record through DataSet()'s fields
// (FieldByName); old values give the record as it was before the update.
class TNEXORARecord {
public:
  TNEXORARecord();
  ~TNEXORARecord();
  TNEXORARecord(const TNEXORARecord &) = delete;
  TNEXORARecord &operator=(const TNEXORARecord &) = delete;

  TNEXORARecordDataSet &DataSet() { return dataSet_; }
  TField &FieldByName(std::string_view name) const { return dataSet_.FieldByName(name); }

private:
  TNEXORARecordDataSet dataSet_;
};

} // namespace nexora
