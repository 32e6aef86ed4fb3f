#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "engine/data_engine.h"
#include "tables/data_directory.h"
#include "tables/data_session.h"
#include "tables/table_definition.h"

namespace nexora {

// One field of a benchmark table: name, type code and declared size (0 where the type has none).
struct TBenchField {
  const char *Name;
  TFieldType Type;
  std::uint16_t Size = 0;
};

// A definition of these fields, numbered in order, with a unique primary index on the first.
inline TTableDefinition KeyedTableDefinition(std::initializer_list<TBenchField> fields) {
  TTableDefinition definition;
  for (const TBenchField &field : fields) {
    TFieldDef def;
    def.SetName(field.Name);
    def.SetType(field.Type);
    def.SetDeclaredSize(field.Size);
    def.SetNumber(static_cast<std::uint16_t>(definition.Fields.size() + 1));
    definition.Fields.push_back(def);
  }
  TIndexDef primary;
  primary.SetFields({1});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  return definition;
}

// One table for a benchmark, through the engine's real objects: an engine, a session's
// directory (a fresh folder under the temporary-files directory, or the in-memory
// database) and the table created from the definition and opened exclusively, so that it
// takes no locks. The folder goes with the object. Settings that size the caches must be
// made on Engine() before the table is opened (Open).
class TBenchTable {
public:
  TBenchTable(const std::string &folderName, bool inMemory)
      : path_(inMemory ? std::string() : (std::filesystem::temp_directory_path() / folderName).string()) {
    if (!inMemory) {
      std::filesystem::remove_all(path_);
      std::filesystem::create_directories(path_);
    }
    engine_.Start("nexora.lck");
    directory_ = &OpenDirectory(CreateSession(engine_), inMemory ? "Memory" : "bench", path_);
  }
  ~TBenchTable() {
    if (table_ != nullptr) {
      directory_->CloseTable(*table_);
    }
    engine_.FreeSession(&directory_->Session());
    if (!path_.empty()) {
      std::filesystem::remove_all(path_);
    }
  }
  TBenchTable(const TBenchTable &) = delete;
  TBenchTable &operator=(const TBenchTable &) = delete;

  TDataEngine &Engine() { return engine_; }
  // Creates the table "bench" and opens it exclusively.
  TDataTable &Open(const TTableDefinition &definition) {
    directory_->CreateTable("bench", definition);
    table_ = &directory_->OpenTable("bench", TTableOpenMode{.Exclusive = true});
    return *table_;
  }

private:
  std::string path_;
  TDataEngine engine_;
  TDataDirectory *directory_ = nullptr;
  TDataTable *table_ = nullptr;
};

} // namespace nexora
