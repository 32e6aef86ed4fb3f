#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/nexora_db_dataset.h"
#include "dataset/data_source.h"
#include "storage/cache/buffer_format.h"
#include "storage/index/index_file_format.h"

namespace nexora {

enum TFieldCharCase : std::uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// A field definition with the engine's extra texts.
struct TNEXORAFieldDef : TDataFieldDef {
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  std::uint8_t Compression = 0;
};

struct TNEXORAIndexDef : TDataIndexDef {
  TKeyCompression Compression = icNone;
};

// What a table's BLOB file has read through its cache, its value bytes per block and the
// blocks it reads ahead by default.
struct TBlobFileFigures {
  TCacheStatistics Reads;
  std::int32_t PayloadSize = 0;
  std::int32_t DefaultReadAhead = 0;
};

using TNEXORAFieldDefs = TDefCollection<TNEXORAFieldDef>;
using TNEXORAIndexDefs = TDefCollection<TNEXORAIndexDef>;

// One table by name. TableName given with a directory ("/data/orders.dat", "\" read as
// "/") splits into DatabaseName ("/data/") and TableName ("orders.dat"); the cursor keeps
// the bare name without the data extension, cut to 60 characters. Index selection by
// IndexName or IndexFieldNames; field and index definitions read from the engine, also
// from a closed table through a cursor of its own; BlobBlockBytes open or closed.
//
// Raises, with the component's name in front where marked (*): "Cannot perform this
// operation on an open dataset" (*) for TableName, Exclusive, ReadOnly while open;
// "Missing table name" for Open, definitions and BlobBlockBytes without a TableName;
// "No index for fields '%s'" (*) and "Index '%s' not found" (*); engine failures as
// ENEXORAEngineError, leaving the table closed when they happen in Open. The thread that
// owns the table.
class TNEXORATable : public TNEXORADBDataSet {
public:
  TNEXORATable();
  ~TNEXORATable() override;

  const std::string &TableName() const { return tableName_; }
  void SetTableName(const std::string &value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  std::string EngineVersion() const { return "4.27 Build 1"; }

  // The index name (empty when IndexFieldNames is in use).
  std::string IndexName() const { return indexByFields_ ? std::string() : indexString_; }
  void SetIndexName(const std::string &value) { SetIndexString(value, false); }
  // The key field names, ";"-separated (empty when IndexName is in use).
  std::string IndexFieldNames() const { return indexByFields_ ? indexString_ : std::string(); }
  void SetIndexFieldNames(const std::string &value) { SetIndexString(value, !value.empty()); }

  // The master of a master-detail link: the table shows the records whose leading key
  // fields of the active index equal the master's MasterFields (";"-separated), and moves
  // to its first record when the master's record changes. "Circular data links are not
  // allowed" for a master that depends on this table; "Field index out of range" for more
  // master fields than key fields.
  TDataSource *MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource *source);
  const std::string &MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string &value) { masterLink_.SetFieldNames(value); }
  TDataSet *MasterDataSet() const override { return masterLink_.DataSet(); }

  // The BLOB block size of the table's data file header.
  std::int32_t BlobBlockBytes();
  // Of the open table ("Cannot perform this operation on a closed dataset" while closed):
  // the name the engine knows it by (no folder, no data extension, 60 characters at most),
  // as transactions over a list of tables name it; and what its BLOB file has read so far,
  // for measuring what an operation reads.
  std::string EngineTableName() const;
  TBlobFileFigures BlobFileFigures() const;

  // Definitions with the engine's extras, brought up to date on request.
  const TNEXORAFieldDefs &EngineFieldDefs();
  const TNEXORAIndexDefs &IndexDefs();
  void UpdateIndexDefs();
  void InitFieldDefs() override;

  void AddEngineFieldDef(const TFieldDef &description) override;
  void DataEvent(TDataEvent event, std::intptr_t info = 0) override;

protected:
  std::unique_ptr<TDataCursor> CreateCursor() override;
  void CursorOpened() override { ApplyMasterRange(); }
  bool GetCanModify() override { return TNEXORADBDataSet::GetCanModify() && !readOnly_; }
  // A new record of a detail starts with the master's values in its leading key fields.
  void DoOnNewRecord() override;
  // A cursor opened on the table for the call and freed afterwards (nexora_dataset_streams.cpp).
  void WithTemporaryCursor(const std::function<void(TDataCursor &cursor)> &body) override;

private:
  void SetIndexString(const std::string &value, bool byFields);
  // The engine index name the index string stands for; empty for the default order.
  std::string ResolveIndexName();
  void ApplyIndex(const std::string &name);
  // A cursor on the table opened for reading definitions, while the table is closed.
  std::unique_ptr<TDataCursor> OpenDefinitionCursor();
  void FillIndexDefs(TDataCursor &cursor);
  // Restricts the cursor to the master's values; whether the range changed.
  bool ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::string tableName_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  std::string indexString_;
  bool indexByFields_ = false;
  TNEXORAFieldDefs engineFieldDefs_;
  TNEXORAIndexDefs indexDefs_;
  TMasterDataLink masterLink_{*this};
};

} // namespace nexora
