#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/data_directory.h"

namespace nexora::bench {

// The records the benches of nexora-table move: RecordCount of them, each an integer key
// (1 upwards), a 40-character name and a BlobSize-byte BLOB of pseudo-random bytes, the
// same on the engine's side (fields Id, Name, Body) and on SQLite's (t(id, name, body)).

constexpr std::int32_t RecordCount = 100'000;
constexpr std::size_t BlobSize = 1'024;

inline std::string NameOf(std::int64_t id) {
  std::string name = "customer " + std::to_string((id * 7919) % 1'000'003);
  name.resize(40, '.');
  return name;
}

inline std::vector<std::uint8_t> BlobOf(std::int64_t id) {
  std::vector<std::uint8_t> blob(BlobSize);
  std::uint32_t state = static_cast<std::uint32_t>(id) * 2654435761U + 1;
  for (std::uint8_t &byte : blob) {
    state = state * 1103515245U + 12345U;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return blob;
}

// Inserts the records into the directory's table (fields Id, Name, Body in that order) in
// one transaction.
inline void InsertRecords(TDataDirectory &directory, const std::string &table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open();
  directory.StartTransaction(std::vector<std::string>{table});
  for (std::int64_t id = 1; id <= RecordCount; ++id) {
    std::vector<std::uint8_t> image = cursor.InitNewRecord();
    WriteFieldValue(cursor.FieldDef(1), image, id, 0);
    WriteFieldValue(cursor.FieldDef(2), image, NameOf(id), 0);
    const std::vector<std::uint8_t> blob = BlobOf(id);
    cursor.Blobs().OpenBlob(3, image, TBlobMode::ReadWrite, true);
    cursor.Blobs().WriteBlob(3, image, static_cast<std::int32_t>(blob.size()), blob.data(), 0);
    cursor.InsertRecord(image, false);
  }
  directory.Commit();
}

// Inserts the records into the database's table t(id, name, body) in one transaction;
// raises std::runtime_error when SQLite refuses.
inline void InsertSqliteRecords(sqlite3 *db) {
  const auto check = [db](int status) {
    if (status != SQLITE_OK && status != SQLITE_DONE) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
  };
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
  sqlite3_stmt *insert = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr));
  for (std::int64_t id = 1; id <= RecordCount; ++id) {
    const std::string text = NameOf(id);
    const std::vector<std::uint8_t> blob = BlobOf(id);
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (stepped != SQLITE_DONE) {
      sqlite3_finalize(insert);
      check(stepped);
    }
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
}

} // namespace nexora::bench
