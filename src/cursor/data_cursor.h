#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cursor/cursor_filter.h"
#include "cursor/cursor_position.h"
#include "cursor/filter_set.h"
#include "cursor/key_list.h"
#include "engine/engine_hooks.h"
#include "engine/error_codes.h"
#include "storage/btree/counted_tree.h"
#include "storage/cache/buffer_cache.h"
#include "storage/index/index_keys.h"
#include "storage/record/field_def.h"
#include "storage/record/field_shape.h"
#include "storage/record/new_record.h"
#include "storage/record/record_view.h"
#include "support/attachment.h"
#include "support/records_bitmap.h"
#include "support/safe_object.h"
#include "tables/data_directory.h"
#include "tables/record_writer.h"

namespace nexora {

class TBlobHandles;
class TRecordLocator;

// One user's handle on one table: the table name and open options, the active index, the
// position in it, a private copy of the current record and the edit buffer whose writes go
// through the table's record writer (tables/record_writer.h). Files, caches and table-wide
// counters belong to the shared TDataTable of the cursor's directory; other sessions and
// processes are met only through the files, the change counters and the locks.
//
// Where it stands is one TCursorPosition value (cursor_position.h), which only the cursor's
// moves change; natural order is index 255. It composes its open BLOB values (Blobs()), the
// search by field values (Locator()), its filters (TFilterSet) and the key list it moves
// along when few records pass them (TKeyList). Record streams (record_stream.h) work through
// its public operations.
//
// Every public operation runs between BeginOperation (change detection, strict or lazy by
// the session) and EndOperation (the read lock taken for it is released), also when it
// fails; a walk that finds the table changed by another party re-finds its position and
// starts again.
//
// Requires its directory to outlive it; used by the thread of its session. Raises 10022 for
// an unknown index name, 9985 for a field number out of range, 11013 for a write on a
// read-only cursor, 9729 to 9732 and 8708 from the write checks, 8965 for a damaged index,
// and whatever the table object, its files and its locks raise. Next, Prior and
// GetCurrentRecord return their end statuses instead of raising them.

// How a cursor's range treats its bounds: StartExclusive leaves out the keys equal to the
// start over its given fields, EndExclusive those equal to the end.
struct TRangeOptions {
  bool StartExclusive = false;
  bool EndExclusive = false;
};

class TDataCursor : public TSafeObject {
  // Makes the cursor's moves for a search.
  friend class TRecordLocator;

public:
  static constexpr std::uint8_t NaturalOrder = 255;
  static constexpr std::uint8_t NoIndexChosen = 128;

  explicit TDataCursor(TDataDirectory &directory);
  // Closes the cursor.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor &) = delete;
  TDataCursor &operator=(const TDataCursor &) = delete;

  // --- lifecycle (data_cursor_lifecycle.cpp)
  // Keeps the bare name: no directory part, no data extension, at most 60 characters.
  void SetTableName(std::string_view name);
  const std::string &TableName() const { return tableName_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool Exclusive() const { return exclusive_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool ReadOnly() const { return readOnly_; }
  bool ForcedReadOnly() const { return forcedReadOnly_; }
  // Open in natural order instead of the primary index.
  void SetNaturalOrderAtOpen(bool value) { naturalOrderAtOpen_ = value; }
  // Open without the structure checks of the table's files, so that verification and
  // repair tools can open a damaged table (on by default).
  void SetCheckStructure(bool value) { checkStructure_ = value; }
  bool IsOpen() const { return open_; }
  // Opens the table, rebuilds a lost index file, chooses the primary index (or natural
  // order) and stands before the first record. A failure leaves the cursor closed.
  void Open();
  void Close();
  void SetIndexName(std::string_view name);
  void SetIndexNumber(std::uint8_t number);
  // Makes the index active without repositioning.
  void AssignIndex(std::uint8_t number);
  void LoadIndexInfo();
  std::uint8_t IndexNumber() const { return indexNumber_; }
  const std::string &IndexName() const { return indexName_; }
  // The table's BLOB block size; read from the data file header when the cursor is closed.
  std::int32_t GetBlobBlockSize();
  // Raises a nonzero code with the cursor's table name and the directory's name.
  void RaiseIfError(TErrorCode code, const std::string &detail = {}) const;
  TDataDirectory &Directory() const { return directory_; }
  TDataTable &Table() const { return *table_; }
  std::uint16_t FieldCount() const { return fieldCount_; }
  std::uint16_t RecordSize() const { return recordSize_; }
  const TFieldDef &FieldDef(std::int16_t number) const { return fields_[FieldIndex(number)]; }
  // Field n's shape, resolved from the cursor's copy of its definition when the cursor
  // opened: what the shape-taking readers and writers of field_values.h need.
  const TFieldShape &FieldShape(std::int16_t number) const { return shapes_[FieldIndex(number)]; }
  // Typed views of a record image of this table (RecordSize() bytes), over the data file's
  // definitions; the image must outlive the view.
  TRecordView View(std::span<const std::uint8_t> image) const;
  TRecordEditor Editor(std::span<std::uint8_t> image) const;
  // "table.field" of field 1 to FieldCount(), cut to 100 characters: the origin the table
  // component shows for the field.
  const std::string &FieldOrigin(std::int16_t number) const;

  // --- navigation (data_cursor_navigation.cpp)
  void First();
  void Last();
  // 0 with the record copied into buffer (when given); 8706 (Next) or 8705 (Prior) at the
  // end, with buffer zeroed.
  TErrorCode Next(std::uint8_t *buffer = nullptr);
  TErrorCode Prior(std::uint8_t *buffer = nullptr);
  std::int32_t GetRecordCount();
  // 1-based within the range; 0 without a position (always in natural order).
  std::int32_t GetRecNo();
  // The same number as the last operation left it, without a new operation (no change
  // detection, no lock): the number of the record that operation read.
  std::int32_t LastRecNo() const { return RecNo(); }
  // True when the cursor landed on that number; below 1 ends on BOF, past the count on EOF.
  bool SetRecNo(std::int32_t recNo);
  std::uint16_t GetBookmarkSize() const;
  std::vector<std::uint8_t> GetBookmark() const;
  // The same bookmark written into dest, which holds GetBookmarkSize() bytes.
  void GetBookmark(std::span<std::uint8_t> dest) const;
  // True when the cursor stands on the bookmark's record (always with acceptNearest).
  bool GotoBookmark(std::span<const std::uint8_t> bookmark, bool acceptNearest);
  int CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;
  // Positions on the key, or with nearest on the first key not less than it; exact match.
  bool FindKey(const std::uint8_t *key, bool nearest);
  // The active index's key of a record image (key-length bytes).
  std::vector<std::uint8_t> BuildKey(std::span<const std::uint8_t> image) const;
  int CompareKeys(const std::uint8_t *a, const std::uint8_t *b, std::int32_t length) const;
  // Restricts the cursor to the keys from start to end: each given as key bytes
  // (keysGiven) or as a record image to build the key from, or null for no bound. Only the
  // first fieldCount key fields count when fieldCount is 1 to the key field count - 1 (or,
  // in a non-unique index, any count; 0 there means all fields): the rest of the key is
  // filled so that every key with those leading fields lies in the range.
  void SetRange(bool keysGiven, const std::uint8_t *start, std::int32_t startFieldCount, const std::uint8_t *end,
                std::int32_t endFieldCount, TRangeOptions options = {});
  void CancelRange();
  bool RangeActive() const { return rangeActive_; }
  // --- key searches by a record image (data_cursor_keys.cpp)
  struct TKeyGotoOptions {
    // Without a matching record, stand on the first visible record after the key.
    bool Nearest = false;
    // Stand after every record whose leading key fields equal the key's (with Nearest).
    bool Exclusive = false;
  };
  // Builds the active index's key from the image over its first fieldCount key fields (0 or
  // the key field count: all of them) and stands on the first visible record whose key
  // begins with it; true when there is one (never with Exclusive). Without Nearest a miss
  // leaves the position undefined: the caller goes back to its own. 9985 without an
  // ordered index.
  bool GotoKey(std::span<const std::uint8_t> image, std::int32_t fieldCount, TKeyGotoOptions options);
  // --- filters (data_cursor_filters.cpp): records every filter accepts stay visible
  void AddFilter(std::shared_ptr<TCursorFilter> filter);
  void ClearFilters();
  // Whether moves use the sorted list of the visible records' keys instead of the index
  // pages (few records pass the filters).
  bool UsesKeyList() const { return keyList_.For(indexNumber_); }
  bool Bof() const { return position_.Bof(); }
  bool Eof() const { return position_.Eof(); }
  std::int32_t KeyLength() const { return layout_.KeyLength; }
  // Read-ahead decisions taken on cache misses during moves, and the records they asked for.
  std::int32_t ReadAheadDecisions() const { return readAheadDecisions_; }
  std::int32_t ReadAheadRequested() const { return readAheadRequested_; }

  // --- retrieval and change detection (data_cursor_retrieval.cpp)
  void BeginOperation();
  void EndOperation();
  void SaveChangeCounters();
  bool CountersChanged() const;
  void Resynchronize();
  // Strict detection now, then the end of that operation.
  void Refresh();
  // 0 with the record copied into buffer; 8705, 8706 or 8709 (no record either way) with
  // buffer zeroed. With lockForEdit the record is checked (and locked under the
  // pessimistic protocol) for an edit; a changed or deleted record raises 8708.
  TErrorCode GetCurrentRecord(std::uint8_t *buffer, bool lockForEdit);
  // The current record copy (zeros when there is none).
  std::span<const std::uint8_t> CurrentRecord() const { return current_; }
  // Reads field 1 to FieldCount() of an image: whether it is null, and its value bytes
  // (4 for a BLOB reference), copied also when null. 9985 for another number.
  bool GetField(std::int16_t number, std::span<const std::uint8_t> image, std::vector<std::uint8_t> &value) const;
  // Writes a field into an image by the field layer's rules (strings cut, trimmed and
  // cased); no value makes it null. 9985 for a number outside 1 to FieldCount().
  void SetField(std::int16_t number, std::span<std::uint8_t> image,
                std::optional<std::span<const std::uint8_t>> value) const;

  // --- composed parts
  // The BLOB values the cursor holds open (blob_handles.h).
  TBlobHandles &Blobs() { return *blobs_; }
  const TBlobHandles &Blobs() const { return *blobs_; }
  // Finding records by field values (record_locator.h).
  TRecordLocator &Locator() { return *locator_; }
  // What the composed parts run on (data_cursor_operation.h): an operation frame, a walk
  // that restarts when the table changed, reads of stored record images.
  template <typename TBody> auto Operation(TBody &&body);
  template <typename TWalk> auto Walk(TWalk &&walk);
  // Copies record n's stored image (read ahead in that direction on a miss). A request the
  // cache refuses because another party changed the table is asked once more, and then
  // reads the file; a second refusal throws ETableChanged.
  void ReadRecordImage(std::int32_t number, TReadDirection direction, std::span<std::uint8_t> image);
  // The physical record number of the position, 0 when there is none.
  std::int32_t CurrentRecordNumber() const;

  // --- editing (data_cursor_editing.cpp); the writes go through the record writer
  // An image with the fields' defaults (record-size bytes).
  std::vector<std::uint8_t> InitNewRecord() const;
  void ClearRecord(std::span<std::uint8_t> image) const;
  // A copy of the current record for a new one: every non-null value but auto-increment
  // fields, BLOB values as new temporary values of the image; 8709 without a current record.
  TErrorCode CopyCurrentRecord(std::span<std::uint8_t> image);
  // Adds the record; the caller's image receives the physical record number.
  void InsertRecord(std::span<std::uint8_t> image, bool reposition = true);
  // Replaces the current record with the image; wasLocked: the edit began with
  // GetCurrentRecord(lockForEdit), whose record lock is released here.
  void ModifyRecord(std::span<std::uint8_t> image, bool wasLocked, bool reposition = true);
  // Deletes the current record; image is the caller's copy of it (checked against it).
  void DeleteRecord(std::span<const std::uint8_t> image, bool reposition = true);
  void CancelEdit();
  // What the trigger events keep with the cursor (their record view): made on the first
  // trigger that needs it, freed when the cursor closes.
  TAttachment *RecordView() const { return recordView_.get(); }
  void SetRecordView(std::unique_ptr<TAttachment> view) { recordView_ = std::move(view); }

private:
  friend class TCursorWriteParty;
  // --- lifecycle helpers
  // The index of field 1 to FieldCount() in the field copies; 9985 for another number.
  std::size_t FieldIndex(std::int16_t number) const {
    if (number < 1 || number > fieldCount_) {
      RaiseFieldOutOfRange(number);
    }
    return static_cast<std::size_t>(number - 1);
  }
  [[noreturn]] void RaiseFieldOutOfRange(std::int16_t number) const;
  void CloseOnFailure();
  void LoadFieldDescriptors();
  void RebuildLostIndex();
  std::int32_t IndexCount() const;
  // --- positions
  TCountedTree Tree();
  void SetNoRecords();
  void StandOnKey(std::int64_t ordinal, const TKeyPath &path, const std::uint8_t *key, std::int32_t recordNumber);
  void SeekFirstKey();
  void SeekLastKey();
  // Steps by keys (index order) or bitmap bits (natural order) without reading.
  void MoveBy(std::int32_t steps);
  bool RecordVisible() const;
  void SkipInvisible(TReadDirection direction);
  void Reposition();
  struct TKeySearchOptions {
    // Stands on the nearest key when there is no equal one.
    bool Nearest = false;
    // A cursor that stood on a crack stays there while its record is still at that end.
    bool KeepCracks = false;
  };
  // Stands on the key in the active index; whether an equal key was found.
  bool FindKeyPositioned(const std::uint8_t *key, TKeySearchOptions options);
  void RebuildSets();
  void StandOnOrdinal(std::int64_t ordinal);
  // A leaf page of the active index, pinned; a page the cache could not give because the
  // table changed, or one left without keys, throws ETableChanged (the walk restarts).
  // Given a direction, a miss reads the pages after it (or before) in the same transfer.
  TPinnedPage PinLeaf(std::int32_t pageNumber, TReadDirection direction = TReadDirection::None);
  // Leaf-to-leaf steps one way since a walk last stood on a key found from the root.
  struct TLeafRun {
    std::int32_t Step = 0;
    std::int32_t Steps = 0;
  };
  // The leaf after `from` (step 1) or before it (step -1) in the chain, read ahead when
  // the chain runs along the file's page order (the leaves of keys added in order do).
  // The leaf must link back to `from` and continue its key order, and a run one way must
  // not pass more leaves than the file has pages; else RaiseUnusablePosition.
  TPinnedPage PinChainLeaf(const TPage &from, std::int32_t step, TLeafRun &run);
  // What the index gave cannot be used (a key naming no record, a broken leaf chain):
  // throws ETableChanged when the table changed since the counters were saved (the walk
  // restarts), else raises 8965 (NEXORA_INDEXCORRUPT). Takes the read lock to look.
  [[noreturn]] void RaiseUnusablePosition();
  // Keys met one after the other by a walk: RaiseUnusablePosition unless lower sorts
  // strictly before higher in the active index (its keys are distinct). A walk that checks
  // every step never meets a key twice, so no damage makes it come round.
  void CheckKeyOrder(const std::uint8_t *lower, const std::uint8_t *higher);
  // Copies the pinned record n into image; a live record's chain word
  // becomes its number. The image must be whole (LiveImageWhole), else 8962
  // (NEXORA_FILECORRUPT).
  void CopyRecordImage(const TRecord &record, std::int32_t number, std::span<std::uint8_t> image);
  // A deleted image, or a live one whose record ID lies in 1 to the last one handed out.
  bool LiveImageWhole(std::span<const std::uint8_t> image) const;
  // With filters, moves on from a key whose record they hide (step +1 or -1); false, with
  // no records left, when none is visible that way.
  bool SettleOnFilteredRecord(std::int32_t step);
  // How many records a move in that direction will read from the current one on: in index
  // order the entries whose record numbers continue it one by one, on the current leaf and
  // the following leaves already in the cache; in natural order the bitmap's records ahead
  // across short gaps; at most the data file's read-ahead.
  std::int32_t ReadAheadCount(TReadDirection direction);
  // --- ranges (data_cursor_ranges.cpp)
  std::vector<std::uint8_t> RangeKey(const std::uint8_t *source, bool keysGiven, std::int32_t fieldCount, bool high);
  // The bytes of the active index's key that its first fieldCount key fields fill (all
  // key fields for 0 or more than there are), the RecordID suffix excluded.
  std::int32_t KeyPrefixLength(std::int32_t fieldCount) const;
  void CheckOrderedIndex(const char *what) const;
  void ClearRange();
  void ComputeRangeBounds();
  // --- filters
  bool Filtered() const { return !filters_.Empty(); }
  // Clears the bits of records whose keys lie outside the range.
  void RestrictBitmapToRange();
  void StandOnKeyListEntry(std::int32_t position);
  std::int32_t RecordCount() const;
  std::int32_t RecNo() const;
  // Copies the current record into buffer (when given) for status 0, else zeroes it.
  TErrorCode DeliverRecord(std::uint8_t *buffer, TErrorCode status) const;
  std::int32_t PhysicalRecordCount() const;
  std::int32_t TableRecordCount() const;
  // --- retrieval helpers
  void ReadCurrentRecord(TReadDirection direction);
  bool DetectChangesStrict();
  bool SkipsChangeDetection() const { return exclusive_ || forcedReadOnly_; }
  // --- editing helpers
  // The open table's record writer; 11013 when the cursor is closed or read-only.
  TRecordWriter &Writer();

  TDataDirectory &directory_;
  TDataTable *table_ = nullptr;
  std::string tableName_;
  std::uint32_t counters_[3] = {0, 0, 0};
  bool open_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool forcedReadOnly_ = false;
  bool naturalOrderAtOpen_ = false;
  bool checkStructure_ = true;
  std::vector<TFieldDef> fields_;
  // One per field copy, resolved from it; rebuilt whenever the copies are.
  std::vector<TFieldShape> shapes_;
  std::vector<std::string> origins_;
  std::uint16_t fieldCount_ = 0;
  std::uint16_t recordSize_ = 0;
  bool hasDefaults_ = false;
  // Made when the cursor opens, dropped when it closes.
  std::unique_ptr<TRecordWriter> writer_;
  // Record images: the current record, the saved copy of an edit.
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> saved_;
  TCursorPosition position_;
  TLeafRun leafRun_;
  // The active range's ordinals (or all keys) in the active index.
  std::int64_t firstBound_ = 0;
  std::int64_t lastBound_ = 0;
  TRecordsBitmap bitmap_;
  // The active index.
  std::uint8_t indexNumber_ = NoIndexChosen;
  std::string indexName_;
  bool indexUnique_ = false;
  TKeyLayout layout_{};
  // The active index's keys order as their bytes do (KeysCompareBytewise).
  bool keysBytewise_ = false;
  bool rangeActive_ = false;
  std::vector<std::uint8_t> rangeStart_;
  std::vector<std::uint8_t> rangeEnd_;
  TRangeOptions rangeOptions_{};
  TFilterSet filters_;
  std::int32_t visibleCount_ = 0;
  TKeyList keyList_;
  std::int32_t readAheadDecisions_ = 0;
  std::int32_t readAheadRequested_ = 0;
  std::unique_ptr<TAttachment> recordView_;
  std::unique_ptr<TBlobHandles> blobs_;
  std::unique_ptr<TRecordLocator> locator_;
};

} // namespace nexora
