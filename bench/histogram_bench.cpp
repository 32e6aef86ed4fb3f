// The histogram run over a table of 200,000 records with one BLOB field of mixed sizes (a
// third null or empty, most under 2 KiB, a few up to 64 KiB; BLOB blocks of 512 bytes),
// reported to a report that only counts, beside SQLite counting the same values' lengths
// with GROUP BY in the same run; and the walks under it: the table component's walk with a
// read stream's size per record, and the cursor's walk with the size query and with loading.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "components/nexora_table.h"
#include "cursor/blob_handles.h"
#include "cursor/data_cursor.h"
#include "memory_growth.h"
#include "storage/record/field_values.h"
#include "tables/data_session.h"
#include "tool/blob_size_histogram.h"
#include "tool/histogram_run.h"

namespace {

using namespace nexora;

constexpr std::int32_t RecordTotal = 200'000;
constexpr std::uint32_t BlockSize = 512;
// A size that stands for a null value.
constexpr std::int32_t NullValue = -1;

// The BLOB sizes of the records, the same in every run of the program.
std::vector<std::int32_t> BlobSizes() {
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> kind(0, 99);
  std::exponential_distribution<double> small(1.0 / 400);
  std::uniform_int_distribution<std::int32_t> large(2048, 65536);
  std::vector<std::int32_t> sizes;
  for (std::int32_t i = 0; i < RecordTotal; ++i) {
    const int k = kind(random);
    if (k < 17) {
      sizes.push_back(NullValue);
    } else if (k < 33) {
      sizes.push_back(0);
    } else if (k < 98) {
      sizes.push_back(1 + static_cast<std::int32_t>(small(random)) % 2047);
    } else {
      sizes.push_back(large(random));
    }
  }
  return sizes;
}

// The table "sizes" (Id integer, the primary index; Data a BLOB) in a temporary directory,
// written once through a cursor of an engine of its own, and the same values in an SQLite
// database beside it.
struct THistogramTables {
  THistogramTables() : path((std::filesystem::temp_directory_path() / "nexora-histogram-bench").string()) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    const std::vector<std::int32_t> sizes = BlobSizes();
    const std::vector<std::uint8_t> bytes(65536, 0x5A);
    WriteTable(sizes, bytes);
    WriteSqlite(sizes, bytes);
  }
  ~THistogramTables() {
    sqlite3_close(db);
    std::filesystem::remove_all(path);
  }

  void WriteTable(const std::vector<std::int32_t> &sizes, const std::vector<std::uint8_t> &bytes) {
    TDataEngine engine;
    engine.Start("nexora.lck");
    TDataSession &session = CreateSession(engine);
    TDataDirectory &directory = OpenDirectory(session, "bench", path);
    TTableDefinition definition = KeyedTableDefinition({{"Id", ftcInteger}, {"Data", ftcBlob}});
    definition.BlobBlockSize = BlockSize;
    directory.CreateTable("sizes", definition);
    {
      TDataCursor cursor(directory);
      cursor.SetTableName("sizes");
      cursor.Open();
      directory.StartTransaction(std::vector<std::string>{"sizes"});
      std::int64_t id = 0;
      for (const std::int32_t size : sizes) {
        std::vector<std::uint8_t> image = cursor.InitNewRecord();
        WriteFieldValue(cursor.FieldDef(1), image, ++id, 0);
        if (size != NullValue) {
          cursor.Blobs().OpenBlob(2, image, TBlobMode::ReadWrite, true);
          cursor.Blobs().WriteBlob(2, image, size, bytes.data(), 0);
        }
        cursor.InsertRecord(image, false);
      }
      directory.Commit();
    }
    CloseDirectory(directory);
    engine.FreeSession(&session);
  }

  void WriteSqlite(const std::vector<std::int32_t> &sizes, const std::vector<std::uint8_t> &bytes) {
    sqlite3_open((path + "/sizes.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
    std::int64_t id = 0;
    for (const std::int32_t size : sizes) {
      sqlite3_bind_int64(insert, 1, ++id);
      if (size == NullValue) {
        sqlite3_bind_null(insert, 2);
      } else {
        sqlite3_bind_blob(insert, 2, bytes.data(), size, SQLITE_STATIC);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  }

  std::string path;
  sqlite3 *db = nullptr;
};

THistogramTables &Tables() {
  static THistogramTables tables;
  return tables;
}

// Counts what the run reports and nothing more.
class TCountingReport : public THistogramReport {
public:
  void AddLogLine(const std::string &) override { ++lines; }
  std::size_t ItemCount() const override { return series; }
  void AddSeries(const std::string &, const std::string &) override { ++series; }
  void AddBar(std::int32_t count, const std::string &, TBarColour) override { records += count; }
  void FieldSummary(const THistogramFieldSummary &) override {}
  void Progress(std::int64_t, std::int64_t) override {}

  std::size_t lines = 0;
  std::size_t series = 0;
  std::int64_t records = 0;
};

void BM_HistogramRun(benchmark::State &state) {
  Tables();
  const bench::TMemoryGrowth memory;
  const std::string file = Tables().path + "/sizes.dat";
  TNEXORATable table;
  for (auto _ : state) {
    TCountingReport report;
    RunHistogram(table, file, report);
    if (report.records != RecordTotal) {
      state.SkipWithError("the bars do not count every record");
      break;
    }
  }
  memory.Report(state);
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_HistogramRun)->Unit(benchmark::kMillisecond);

// The histogram's counting over a walk of the table: every record's BLOB size through
// size(field, image), for the cursor walks below.
template <typename TSize> std::int64_t CountSizes(TDataCursor &cursor, TSize &&size) {
  TBlobSizeHistogram histogram;
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::int64_t records = 0;
  cursor.First();
  while (cursor.Next(image.data()) == NEXORA_NONE) {
    histogram.Add(size(image));
    ++records;
  }
  return records;
}

enum class TOpenMode { Shared, Exclusive };

// A cursor of the table in an engine and session of its own, lazy detection; shared open
// unless told (an exclusive open has no other party to watch for).
struct TBenchCursor {
  explicit TBenchCursor(TOpenMode mode = TOpenMode::Shared) {
    engine.Start("nexora.lck");
    directory = &OpenDirectory(CreateSession(engine), "bench", Tables().path);
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("sizes");
    cursor->SetExclusive(mode == TOpenMode::Exclusive);
    cursor->Open();
  }
  ~TBenchCursor() {
    cursor.reset();
    CloseDirectory(*directory);
  }
  TDataEngine engine;
  TDataDirectory *directory = nullptr;
  std::unique_ptr<TDataCursor> cursor;
};

// Transfers from the BLOB, data and index files per walk, beside the time.
class TTransferCounters {
public:
  explicit TTransferCounters(TDataCursor &cursor)
      : files_{{{"blob_reads", cursor.Table().BlobFile().Cache().Statistics()},
                {"data_reads", cursor.Table().DataFile().Cache().Statistics()},
                {"index_reads", cursor.Table().IndexFile().Cache().Statistics()}}} {}
  void Report(benchmark::State &state) const {
    const auto walks = static_cast<double>(state.iterations());
    for (const TFileCounter &file : files_) {
      state.counters[file.Name] = static_cast<double>(file.Statistics.ReadTransfers - file.Before) / walks;
    }
  }

private:
  struct TFileCounter {
    TFileCounter(const char *name, const TCacheStatistics &statistics)
        : Name(name), Statistics(statistics), Before(statistics.ReadTransfers) {}
    const char *Name;
    const TCacheStatistics &Statistics;
    std::int64_t Before;
  };
  std::array<TFileCounter, 3> files_;
};

// The cursor walk asking each value's size without loading it; argument: exclusive open (1)
// or shared (0).
void BM_CursorBlobSizeWalk(benchmark::State &state) {
  Tables();
  const bench::TMemoryGrowth memory;
  TBenchCursor bench(state.range(0) != 0 ? TOpenMode::Exclusive : TOpenMode::Shared);
  TDataCursor &cursor = *bench.cursor;
  const TTransferCounters transfers(cursor);
  for (auto _ : state) {
    if (CountSizes(cursor, [&](std::vector<std::uint8_t> &image) { return cursor.Blobs().GetBlobSize(2, image); }) !=
        RecordTotal) {
      state.SkipWithError("the walk does not count every record");
      break;
    }
  }
  transfers.Report(state);
  memory.Report(state);
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_CursorBlobSizeWalk)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same walk loading each value to learn its size (open, close).
void BM_CursorBlobLoadWalk(benchmark::State &state) {
  Tables();
  const bench::TMemoryGrowth memory;
  TBenchCursor bench;
  TDataCursor &cursor = *bench.cursor;
  const TTransferCounters transfers(cursor);
  for (auto _ : state) {
    const auto loaded = [&](std::vector<std::uint8_t> &image) {
      const std::int32_t size = cursor.Blobs().OpenBlob(2, image, TBlobMode::Read);
      cursor.Blobs().CloseBlob(2, image);
      return size;
    };
    if (CountSizes(cursor, loaded) != RecordTotal) {
      state.SkipWithError("the walk does not count every record");
      break;
    }
  }
  transfers.Report(state);
  memory.Report(state);
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_CursorBlobLoadWalk)->Unit(benchmark::kMillisecond);

// The walk through the table component: a read stream per record, asked for its size.
void BM_TableBlobSizeWalk(benchmark::State &state) {
  Tables();
  const bench::TMemoryGrowth memory;
  TNEXORATable table;
  table.SetTableName(Tables().path + "/sizes.dat");
  table.Open();
  TField &field = table.FieldByName("Data");
  for (auto _ : state) {
    TBlobSizeHistogram histogram;
    std::int64_t records = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      histogram.Add(static_cast<std::int32_t>(table.CreateBlobStream(field, bmRead)->Size()));
      ++records;
    }
    if (records != RecordTotal) {
      state.SkipWithError("the walk does not count every record");
      break;
    }
  }
  table.Close();
  memory.Report(state);
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_TableBlobSizeWalk)->Unit(benchmark::kMillisecond);

void BM_SqliteLengthCounts(benchmark::State &state) {
  Tables();
  const bench::TMemoryGrowth memory;
  sqlite3_stmt *query = nullptr;
  sqlite3_prepare_v2(Tables().db, "SELECT s, count(*) FROM (SELECT length(b) AS s FROM t LIMIT -1) GROUP BY s", -1,
                     &query, nullptr);
  for (auto _ : state) {
    std::int64_t records = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      records += sqlite3_column_int64(query, 1);
    }
    sqlite3_reset(query);
    if (records != RecordTotal) {
      state.SkipWithError("the groups do not count every record");
      break;
    }
  }
  sqlite3_finalize(query);
  memory.Report(state);
  state.SetItemsProcessed(state.iterations() * RecordTotal);
}
BENCHMARK(BM_SqliteLengthCounts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
