// What committing costs: a load of 1,000 records (integer key, indexed 40-character
// name, a 1 KiB text BLOB) in one transaction, and single-record updates that change the
// indexed name, each written out at once. With and without forced flushing
// (ForceBufferFlush), beside SQLite doing the same work in the same run with its
// rollback journal (journal_mode=DELETE) and synchronous=FULL or OFF to match. Every
// write-out of the table goes through its journal: with forced flushing the journal and
// the files are flushed to disk, as SQLite's are with synchronous=FULL.
//
// The tables live under the temporary-files directory (TMPDIR): put it on the disk whose
// flushing is to be measured.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/data_session.h"

namespace {

using namespace nexora;

constexpr std::int32_t LoadCount = 1'000;
constexpr std::size_t BodySize = 1'024;

std::string NameOf(std::int64_t id, std::int64_t round = 0) {
  std::string name = "customer " + std::to_string((id * 7919 + round * 104'729) % 1'000'003);
  name.resize(40, '.');
  return name;
}

std::string BodyOf(std::int64_t id) {
  std::string body;
  while (body.size() < BodySize) {
    body += "line " + std::to_string(id) + " of the notes; ";
  }
  body.resize(BodySize);
  return body;
}

std::string FreshFolder(const char *name) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// The table "bench" (Id integer, the primary index; Name string of 40 with an index;
// Body memo) in a fresh folder, through a cursor of a session that forces flushing or not.
class TCommitTable {
public:
  explicit TCommitTable(bool forced) : path_(FreshFolder("nexora-commit-bench")) {
    engine_.Start("nexora.lck");
    TDataSession &session = CreateSession(engine_);
    session.SetForceBufferFlush(forced);
    directory_ = &OpenDirectory(session, "bench", path_);
    TTableDefinition definition =
        KeyedTableDefinition({{"Id", ftcInteger}, {"Name", ftcString, 40}, {"Body", ftcBlob}});
    definition.Fields[2].SetSubtype(fstMemo);
    TIndexDef byName;
    byName.SetName("ByName");
    byName.SetFields({2});
    definition.SecondaryIndexes.push_back(byName);
    directory_->CreateTable("bench", definition);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("bench");
    cursor_->Open();
  }
  ~TCommitTable() {
    cursor_.reset();
    std::filesystem::remove_all(path_);
  }
  TCommitTable(const TCommitTable &) = delete;
  TCommitTable &operator=(const TCommitTable &) = delete;

  // Inserts records first to first + count - 1 in one transaction.
  void Load(std::int64_t first, std::int32_t count) {
    directory_->StartTransaction(std::vector<std::string>{"bench"});
    for (std::int64_t id = first; id < first + count; ++id) {
      std::vector<std::uint8_t> image = cursor_->InitNewRecord();
      WriteFieldValue(cursor_->FieldDef(1), image, id, 0);
      WriteFieldValue(cursor_->FieldDef(2), image, NameOf(id), 0);
      const std::string body = BodyOf(id);
      cursor_->Blobs().OpenBlob(3, image, TBlobMode::ReadWrite, true);
      cursor_->Blobs().WriteBlob(3, image, static_cast<std::int32_t>(body.size()),
                         reinterpret_cast<const std::uint8_t *>(body.data()), 0);
      cursor_->InsertRecord(image, false);
    }
    directory_->Commit();
  }
  // Gives the recNo-th record a new name, written out at once.
  void Rename(std::int32_t recNo, const std::string &name) {
    cursor_->SetRecNo(recNo);
    std::vector<std::uint8_t> image(cursor_->CurrentRecord().begin(), cursor_->CurrentRecord().end());
    cursor_->RaiseIfError(cursor_->GetCurrentRecord(image.data(), true));
    WriteFieldValue(cursor_->FieldDef(2), image, name, 0);
    cursor_->ModifyRecord(image, true);
  }

private:
  std::string path_;
  TDataEngine engine_;
  TDataDirectory *directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

// The same table in SQLite, with its rollback journal and synchronous FULL or OFF.
class TSqliteTable {
public:
  explicit TSqliteTable(bool forced) : path_(FreshFolder("nexora-commit-bench-sqlite")) {
    sqlite3_open((path_ + "/bench.sqlite").c_str(), &db_);
    sqlite3_exec(db_, forced ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=DELETE;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body TEXT);"
                 "CREATE INDEX byname ON t(name);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "UPDATE t SET name = ? WHERE id = ?", -1, &rename_, nullptr);
  }
  ~TSqliteTable() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(rename_);
    sqlite3_close(db_);
    std::filesystem::remove_all(path_);
  }
  TSqliteTable(const TSqliteTable &) = delete;
  TSqliteTable &operator=(const TSqliteTable &) = delete;

  void Load(std::int64_t first, std::int32_t count) {
    sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
    for (std::int64_t id = first; id < first + count; ++id) {
      const std::string name = NameOf(id);
      const std::string body = BodyOf(id);
      sqlite3_bind_int64(insert_, 1, id);
      sqlite3_bind_text(insert_, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert_, 3, body.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert_);
      sqlite3_reset(insert_);
    }
    sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
  }
  void Rename(std::int64_t id, const std::string &name) {
    sqlite3_bind_text(rename_, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(rename_, 2, id);
    sqlite3_step(rename_);
    sqlite3_reset(rename_);
  }

private:
  std::string path_;
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr;
  sqlite3_stmt *rename_ = nullptr;
};

// A fresh table per iteration, made and removed outside the timing; the load and its
// commit are timed.
template <typename TTable> void LoadBenchmark(benchmark::State &state) {
  const bool forced = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<TTable> table(std::in_place, forced);
    state.ResumeTiming();
    table->Load(1, LoadCount);
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LoadCount);
}

// One record renamed (a new key in the name index) and written out per iteration.
template <typename TTable> void RenameBenchmark(benchmark::State &state) {
  const bool forced = state.range(0) != 0;
  TTable table(forced);
  table.Load(1, LoadCount);
  std::mt19937 random(5);
  std::uniform_int_distribution<std::int32_t> records(1, LoadCount);
  std::int64_t round = 0;
  for (auto _ : state) {
    const std::int32_t record = records(random);
    table.Rename(record, NameOf(record, ++round));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_NexoraLoad(benchmark::State &state) { LoadBenchmark<TCommitTable>(state); }
void BM_SqliteLoad(benchmark::State &state) { LoadBenchmark<TSqliteTable>(state); }
void BM_NexoraUpdate(benchmark::State &state) { RenameBenchmark<TCommitTable>(state); }
void BM_SqliteUpdate(benchmark::State &state) { RenameBenchmark<TSqliteTable>(state); }

BENCHMARK(BM_NexoraLoad)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoad)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NexoraUpdate)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteUpdate)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
