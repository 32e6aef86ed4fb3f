#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/component_messages.h"
#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "components/nexora_table.h"
#include "components/table_messages.h"
#include "cursor/blob_handles.h"
#include "cursor/cursor_test_support.h"
#include "dataset/dataset_error.h"
#include "storage/file_test_support.h"
#include "support/short_text.h"
#include "test_support/raised_code.h"

namespace nexora::testing {

// A temporary directory with tables made through a cursor of an engine of the fixture's
// own, and table components that read them through the default engine component.
class TTableFixture {
public:
  TTableFixture() : setupSession_(setupEngine_.NewSession()) {}

  std::string Path(const std::string &name = {}) const { return dir_.File(name); }
  // How many datasets use the directory's temporary database of the default session.
  int DatabaseUses() const {
    const TNEXORADatabase *database = DefaultSession().FindDatabase(ComponentPathText(Path("")));
    return database == nullptr ? 0 : database->UseCount();
  }

  // Creates the table and writes each record through the filler.
  template <typename TFill>
  void CreateTable(const std::string &name, const TTableDefinition &definition, int records, TFill &&fill) {
    TDataDirectory &directory = OpenDirectory(setupSession_, "setup", dir_.File(""));
    directory.CreateTable(name, definition);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.Open();
      for (int i = 1; i <= records; ++i) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        fill(cursor, image, i);
        cursor.InsertRecord(image);
      }
    }
    CloseDirectory(directory);
  }
  // The people table with records Id 1..count, Code 100 - Id, Name "P<id>"; Photo holds
  // id * 100 bytes of a repeating pattern, Bio is left unwritten.
  void CreatePeople(int count, const std::string &name = "people") {
    CreateTable(name, PeopleDefinition(), count, [](TDataCursor &cursor, std::span<std::uint8_t> image, int i) {
      WriteFieldValue(cursor.FieldDef(Id), image, std::int64_t{i}, 0);
      WriteFieldValue(cursor.FieldDef(Code), image, std::int64_t{100 - i}, 0);
      WriteFieldValue(cursor.FieldDef(Name), image, "P" + std::to_string(i), 0);
      const TBytes photo = PhotoOf(i);
      cursor.Blobs().OpenBlob(Photo, image, TBlobMode::ReadWrite, true);
      cursor.Blobs().WriteBlob(Photo, image, static_cast<std::int32_t>(photo.size()), photo.data(), 0);
    });
  }
  // Person i's photo: i * 100 bytes of a repeating pattern (compressed when stored).
  static TBytes PhotoOf(int i) {
    TBytes photo(static_cast<std::size_t>(i * 100));
    for (std::size_t k = 0; k < photo.size(); ++k) {
      photo[k] = static_cast<std::uint8_t>(k % 7);
    }
    return photo;
  }
  // A table component named NEXORATable1 on the table of that name in the directory.
  std::unique_ptr<TNEXORATable> NewTable(const std::string &name = "people.dat") {
    auto table = std::make_unique<TNEXORATable>();
    table->SetName("NEXORATable1");
    table->SetTableName(dir_.File(name));
    return table;
  }

private:
  TTempDir dir_;
  TTestEngine setupEngine_;
  TDataSession &setupSession_;
};

} // namespace nexora::testing
