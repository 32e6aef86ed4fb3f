#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_hooks.h"
#include "engine/error_codes.h"
#include "storage/index/index_keys.h"
#include "storage/record/new_record.h"
#include "storage/record/record_view.h"
#include "tables/data_directory.h"
#include "tables/data_table.h"
#include "tables/record_write_party.h"

namespace nexora {

// The record a modify or delete is for.
struct TRecordEdit {
  // Its physical number.
  std::int32_t RecordNumber = 0;
  // What the hooks see as the record before the write (record-size bytes, which a hook
  // may change): the record as the edit began for a modify, which the optimistic lock
  // protocol also checks against the stored record; the record as the caller holds it for
  // a delete.
  std::span<std::uint8_t> Before;
  // Modify under the pessimistic protocol: the caller locked the record for the edit, and
  // the lock is released when the write is over.
  bool Locked = false;
};

// The table's write protocol for one record at a time: inserts, modifies and deletes a
// record with every index, the text index and the BLOB chains kept in step, between the
// engine's before and after trigger hooks and under its error hook (which may end the
// write silently or run it again from the before hook). Each write takes the table's
// write lock (outside a transaction and unless the table is exclusive) and the record
// lock, and writes the change out at its end (in a transaction: into the caller's
// transaction). A write that fails outside a transaction leaves the table as it was: what
// the caches hold unwritten is dropped. The party (record_write_party.h) is told what it
// must follow; without one the writer is its own plain caller.
//
// Holds references to its directory and table object, which must outlive it; reads the
// field definitions when made, so a restructured table needs a new writer. Used by the
// thread of the session. Raises 11013 for a read-only table, 11314 with a detail when a
// write starts while a hook of the same table runs, 8709 without a record to change, 8708
// when the record changed or went since the caller read it, the field rule errors of
// new_record.h, 9729 naming the index for a duplicate unique key, 9998 for a BLOB slot
// naming no held value, 8963 for a held value of another record, 8962 for a free record
// the data file could not give, and whatever the hooks, the table object, its files and
// its locks raise.
class TRecordWriter {
public:
  TRecordWriter(TDataDirectory &directory, TDataTable &table, std::string tableName);
  TRecordWriter(const TRecordWriter &) = delete;
  TRecordWriter &operator=(const TRecordWriter &) = delete;

  // Adds the record (record-size bytes, defaults already applied by the caller): assigns
  // auto-increment values, checks the field rules, gives it the next record ID and its
  // hash, stores the BLOB values it holds. The image receives the record as stored, its
  // chain word the physical number. before is what the hooks see as the old record and is
  // zeroed here. The physical number; 0 when the error hook ended the write silently.
  std::int32_t Insert(std::span<std::uint8_t> image, std::span<std::uint8_t> before, TRecordWriteParty &party);
  std::int32_t Insert(std::span<std::uint8_t> image);
  // Replaces the record with the image, which receives it as stored.
  void Modify(const TRecordEdit &edit, std::span<std::uint8_t> image, TRecordWriteParty &party);
  void Modify(const TRecordEdit &edit, std::span<std::uint8_t> image);
  // Deletes the record; image is the caller's copy of it, checked against the stored one
  // unless the table is exclusive.
  void Delete(const TRecordEdit &edit, std::span<const std::uint8_t> image, TRecordWriteParty &party);
  void Delete(const TRecordEdit &edit, std::span<const std::uint8_t> image);

  TDataTable &Table() const { return table_; }
  std::uint16_t RecordSize() const { return recordSize_; }
  // What preparing a new record of the table needs (defaults, rules, auto-increments).
  TNewRecordTable NewRecordTable() const;

private:
  // The indexed words of one field of the text index.
  struct TFieldWords {
    std::int16_t Field = 0;
    std::vector<std::string> Words;
  };
  struct TFrameKinds {
    TTriggerKind Before;
    TTriggerKind After;
    TErrorHookKind Error;
  };

  // --- the protocol around a write (record_writer.cpp)
  template <typename TWrite>
  std::int32_t Frame(TFrameKinds kinds, std::int32_t recordNumber, std::uint8_t *oldImage, std::uint8_t *newImage,
                     TRecordWriteParty &party, TWrite &&write);
  template <typename TWrite>
  std::int32_t WithWriteLock(TRecordWriteParty &party, std::int32_t recordNumber, TWrite &&write);
  // Calls a hook with the table marked as being in a trigger.
  template <typename TCall> auto InTrigger(TCall &&call);
  // Takes the record lock unless this table object holds it already; whether it took it.
  bool LockForWrite(std::int32_t recordNumber);
  // Runs body holding the record lock (taken unless already held, released after).
  template <typename TBody> void WithRecordLock(std::int32_t recordNumber, TBody &&body);
  void FinishWrite(TRecordWriteParty &party);
  void WriteModified(std::span<std::uint8_t> image, std::span<const std::uint8_t> stored, std::int32_t number,
                     TRecordWriteParty &party);
  void CheckUniqueKeys(std::span<const std::uint8_t> image, std::span<const std::uint8_t> oldImage);
  // The stored image of record n (8709 for a number outside the file).
  std::vector<std::uint8_t> StoredRecord(std::int32_t number);
  [[noreturn]] void Raise(TErrorCode code, const std::string &detail = {}) const;
  TRecordView View(std::span<const std::uint8_t> image) const;
  TRecordEditor Editor(std::span<std::uint8_t> image) const;
  std::int32_t IndexCount() const;
  // --- BLOB chains (record_writer_blobs.cpp)
  // Writes the modified values the image's slots hold and puts first block numbers and
  // BLOB IDs into the slots, letting the party free those values; every value must
  // belong to the record.
  void StoreHeldBlobs(std::span<std::uint8_t> image, std::int32_t recordNumber, TRecordWriteParty &party);
  // Frees the chains of the image's BLOB values, each under a new BLOB ID.
  void FreeBlobChains(std::span<const std::uint8_t> image);
  // --- the text index (record_writer_text_index.cpp)
  // A string field's text, or a memo's stored value.
  std::string FieldText(const TFieldDef &def, std::span<const std::uint8_t> image);
  // The indexed words of each field of the text index, in the definition's order.
  std::vector<TFieldWords> TextIndexWords(std::span<const std::uint8_t> image);
  void UpdateTextIndex(const std::vector<TFieldWords> &oldWords, const std::vector<TFieldWords> &newWords,
                       std::int32_t oldRecordID, std::int32_t newRecordID, std::int32_t recordNumber);

  TDataDirectory &directory_;
  TDataTable &table_;
  std::string tableName_;
  // The party of the writes called without one.
  TRecordWriteParty plainParty_;
  std::uint16_t recordSize_ = 0;
  bool hasAutoInc_ = false;
  bool hasConstraints_ = false;
};

} // namespace nexora
