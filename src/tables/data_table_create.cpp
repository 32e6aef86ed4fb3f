// A new table's files: written whole under staged names, then moved into place.
#include "tables/data_table.h"

#include "storage/record/field_def_rules.h"
#include "storage/record/new_record.h"

namespace nexora {

namespace {

// What a file being written for a new table is called until it is whole.
constexpr std::string_view StagedSuffix = ".new";

// Removes the file of that name when there is one; raises 11013, leaving it, when someone
// (another process too) has it open.
void RemoveUnused(TDataEngine &engine, const std::string &name, bool inMemory) {
  TEngineFile file(engine, name, inMemory);
  if (!file.Exists()) {
    return;
  }
  file.SetExclusive(true);
  file.OpenFile();
  file.CloseFile();
  file.DeleteFile();
}

} // namespace

// The files are made under their names + StagedSuffix and moved to their names once all
// are written, the data file last: the table exists from that move on (a data file is
// what makes a table), so a creation cut short at any point, a process killed in it
// included, leaves no table, and the next creation of the name replaces what it left. An
// old table of the name loses its data file first, so that it never shows with the new
// index or BLOB file; one in use is refused (11013) and kept.
void TDataTable::CreateFiles(const TTableDefinition &definition) {
  std::vector<TFieldDef> fields = definition.Fields;
  TTableSettings settings;
  settings.IndexPageSize = definition.IndexPageSize;
  settings.SecondaryIndexCount = static_cast<std::int32_t>(definition.SecondaryIndexes.size());
  settings.BlobBlockSize = definition.BlobBlockSize;
  settings.Encrypted = definition.Encrypted;
  settings.Password = definition.Password;
  settings.LocaleId = definition.LocaleId;
  if (const TDefinitionFailure failure = CheckNewTableDefinition(settings, fields)) {
    RaiseDefinitionFailure(Engine(), failure, TableName(), DatabaseName());
  }
  const bool inMemory = directory_.IsMemory();
  const std::string dataName = dataFile_.Name();
  const std::string indexName = indexFile_.Name();
  const std::string blobName = blobFile_.Name();
  // Only files this call created are removed on failure: a file that could not be created
  // may belong to a creation someone else runs.
  std::vector<TEngineFile *> created;
  const auto createStaged = [&](TEngineFile &file) {
    file.SetName(file.Name() + std::string(StagedSuffix), inMemory);
    file.CreateFile();
    created.push_back(&file);
  };
  const auto moveIntoPlace = [&](TEngineFile &file, const std::string &name) {
    file.CloseFile();
    RemoveUnused(Engine(), name, inMemory);
    file.RenameFile(name);
  };
  try {
    createStaged(dataFile_);
    const TDigest check = definition.Encrypted ? SetPassword(definition.Password) : TDigest{};
    dataFile_.SetTableInfo(definition.LocaleId, definition.UserMajorVersion, definition.UserMinorVersion,
                           definition.LastAutoInc == -1 ? 0 : definition.LastAutoInc, definition.BlobBlockSize,
                           definition.IndexPageSize, definition.Description, check, definition.Encrypted ? 1 : 0);
    dataFile_.SetFieldDefs(fields);
    dataFile_.WriteHeader(true);
    dataFile_.WriteFieldDefs();

    createStaged(indexFile_);
    indexFile_.AddPrimaryIndex(definition.PrimaryIndex.value_or(TIndexFile::DefaultPrimaryIndexDef()));
    for (const TIndexDef &index : definition.SecondaryIndexes) {
      indexFile_.AddIndex(index);
    }
    indexFile_.AddTextIndex(definition.TextIndexFields);
    indexFile_.WriteHeader(true);
    indexFile_.WriteIndexDefs(true);

    if (HasBlobFields()) {
      createStaged(blobFile_);
      blobFile_.WriteHeader(true);
    } else {
      RemoveUnused(Engine(), blobName + std::string(StagedSuffix), inMemory);
    }

    RemoveUnused(Engine(), dataName, inMemory);
    moveIntoPlace(indexFile_, indexName);
    if (HasBlobFields()) {
      moveIntoPlace(blobFile_, blobName);
    } else {
      RemoveUnused(Engine(), blobName, inMemory);
    }
    moveIntoPlace(dataFile_, dataName);
  } catch (...) {
    for (TEngineFile *file : created) {
      try {
        file->CloseFile();
        if (file->Name() != dataName && file->Name() != indexName && file->Name() != blobName) {
          file->DeleteFile();
        }
      } catch (const std::exception &) {
        // The creation's own failure is the one to report.
      }
    }
    CloseFiles();
    throw;
  }
}

} // namespace nexora
