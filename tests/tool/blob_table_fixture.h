#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "components/nexora_session.h"
#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/table_test_support.h"
#include "tool/run_record.h"

namespace nexora::testing {

// A BLOB size in a test table's rows that leaves the value unwritten (null).
inline constexpr std::int32_t Unwritten = -1;

// One BLOB field of a test table; compression 0 stores it plainly.
struct TBlobColumn {
  std::string Name;
  std::uint8_t Compression = 0;
};

// How a test table is made besides its fields.
struct TBlobTableOptions {
  std::uint32_t BlockSize = 512;
  // Non-empty: the table is encrypted with this password.
  std::string Password{};
  // Adds a string field "Label" after the BLOB fields.
  bool WithLabel = false;
};

// A folder in a temporary directory with tables made through a cursor of an engine of the
// fixture's own; the tool then reads them through the default components. Each table has
// an integer Id (field 1, record i has Id i) and its BLOB fields after it.
class TBlobTableFixture {
public:
  explicit TBlobTableFixture(const std::string &folder = "tables")
      : folder_(dir_.File(folder)), setupSession_(setupEngine_.NewSession()) {
    std::filesystem::create_directories(folder_);
  }

  std::string Path(const std::string &name) const { return (std::filesystem::path(folder_) / name).string(); }

  // Creates the table; row r holds the BLOB sizes of the columns in order, each value a
  // repeating pattern of that many bytes (Unwritten: left null).
  void CreateTable(const std::string &name, const std::vector<TBlobColumn> &columns,
                   const std::vector<std::vector<std::int32_t>> &rows, const TBlobTableOptions &options = {}) {
    TTableDefinition definition;
    definition.Fields.push_back(FieldDefOf("Id", ftcInteger, 0, 1));
    for (const TBlobColumn &column : columns) {
      definition.Fields.push_back(FieldDefOf(column.Name, ftcBlob, 0, FieldNumber(definition), fstNone,
                                             column.Compression));
    }
    if (options.WithLabel) {
      definition.Fields.push_back(FieldDefOf("Label", ftcString, 10, FieldNumber(definition)));
    }
    definition.BlobBlockSize = options.BlockSize;
    if (!options.Password.empty()) {
      definition.Encrypted = true;
      definition.Password = options.Password;
      setupSession_.AddPassword(options.Password);
    }
    TDataDirectory &directory = OpenDirectory(setupSession_, "setup", folder_);
    directory.CreateTable(name, definition);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.Open();
      std::int64_t id = 0;
      for (const std::vector<std::int32_t> &row : rows) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        WriteFieldValue(cursor.FieldDef(1), image, ++id, 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
          if (row[c] != Unwritten) {
            const auto number = static_cast<std::int16_t>(c + 2);
            const TBytes value = Pattern(row[c]);
            cursor.Blobs().OpenBlob(number, image, TBlobMode::ReadWrite, true);
            cursor.Blobs().WriteBlob(number, image, row[c], value.data(), 0);
          }
        }
        cursor.InsertRecord(image);
      }
    }
    CloseDirectory(directory);
  }

private:
  static std::uint16_t FieldNumber(const TTableDefinition &definition) {
    return static_cast<std::uint16_t>(definition.Fields.size() + 1);
  }
  static TBytes Pattern(std::int32_t size) {
    TBytes bytes(static_cast<std::size_t>(size));
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      bytes[k] = static_cast<std::uint8_t>(k % 13);
    }
    return bytes;
  }

  TTempDir dir_;
  std::string folder_;
  TTestEngine setupEngine_;
  TDataSession &setupSession_;
};

// The default session forgets the passwords earlier tests of the process gave it.
inline void ForgetDefaultPasswords() {
  if (DefaultSession().Active()) {
    DefaultSession().RemoveAllPasswords();
  }
}

// A bar as the tests expect it.
struct TExpectedBar {
  std::string Label;
  std::int32_t Count;
  TBarColour Colour;
  bool operator==(const TExpectedBar &) const = default;
};

inline void PrintTo(const TExpectedBar &bar, std::ostream *out) {
  *out << '{' << bar.Label << ", " << bar.Count << ", " << ColourText(bar.Colour) << '}';
}

inline std::vector<TExpectedBar> BarsOf(const TSeriesRecord &series) {
  std::vector<TExpectedBar> bars;
  for (const TBarRecord &bar : series.bars) {
    bars.push_back({bar.label, bar.count, bar.colour});
  }
  return bars;
}

} // namespace nexora::testing
