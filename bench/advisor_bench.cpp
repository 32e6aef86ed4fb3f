// The histogram run with its storage figures over a table of three BLOB fields (one pass)
// beside the run over the same records with one BLOB field, and the three-field table
// walked field by field. 1,000,000 records unless NEXORA_ADVISOR_RECORDS says otherwise;
// BLOB blocks of 512 bytes; per field a fifth null, a tenth empty, most under 1 KiB and a
// few up to 8 KiB. Reports the rise of resident memory during the runs and the process's
// peak. The tables are written once per process into a temporary directory and removed at
// the end (kept, and reused when they are there, with NEXORA_ADVISOR_KEEP=1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "cursor/blob_handles.h"
#include "memory_growth.h"
#include "components/nexora_table.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/data_session.h"
#include "tool/histogram_run.h"

namespace {

using namespace nexora;

// Given to both table definitions as their BLOB block size before the tables are created.
constexpr std::uint32_t BlockSize = 512;
// Size marker meaning the field stays null: no BLOB is opened or written for it.
constexpr std::int32_t NullValue = -1;

// Read once on first call and kept for the process. atoi gives 0 for text it cannot parse. The
// count also names the folder, so each count has its own tables.
std::int32_t RecordTotal() {
  static const std::int32_t total = [] {
    const char *text = std::getenv("NEXORA_ADVISOR_RECORDS");
    return text == nullptr ? 1'000'000 : std::atoi(text);
  }();
  return total;
}

// Read again on every call, in the constructor and the destructor; only the exact text "1" keeps
// the tables.
bool KeepTables() {
  const char *text = std::getenv("NEXORA_ADVISOR_KEEP");
  return text != nullptr && std::string(text) == "1";
}

// A draw of 0..99 picks the kind: 0–19 null (20%), 20–29 empty (10%), 30–97 small (68%), 98–99
// large, 1024..8192 bytes (2%). A small size takes the exponential draw with mean 200, truncated,
// modulo 1023, plus 1. For example, a draw of 1500.7 gives 1500 % 1023 + 1 = 478, so small sizes
// lie in 1..1023.
std::int32_t NextSize(std::mt19937 &random) {
  std::uniform_int_distribution<int> kind(0, 99);
  std::exponential_distribution<double> small(1.0 / 200);
  std::uniform_int_distribution<std::int32_t> large(1024, 8192);
  const int k = kind(random);
  if (k < 20) {
    return NullValue;
  }
  if (k < 30) {
    return 0;
  }
  if (k < 98) {
    return 1 + static_cast<std::int32_t>(small(random)) % 1023;
  }
  return large(random);
}

// "one" (Id, A) and "three" (Id, A, B, C): A is the same in both.
struct TAdvisorTables {
  TAdvisorTables()
      : path((std::filesystem::temp_directory_path() / ("nexora-advisor-bench-" + std::to_string(RecordTotal())))
                 .string()) {
    // The marker is written only after Write returns, so a write that stops part way leaves no
    // marker and the next start rewrites the tables.
    if (KeepTables() && std::filesystem::exists(path + "/written")) {
      return;
    }
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    Write();
    std::ofstream(path + "/written") << RecordTotal() << '\n';
  }
  // Runs at static destruction, after all benchmarks.
  ~TAdvisorTables() {
    if (!KeepTables()) {
      std::filesystem::remove_all(path);
    }
  }

  // Each record gets the same Id in both tables, and sizes[0] is used for "one".A and "three".A,
  // which makes those two fields equal.
  void Write() {
    TDataEngine engine;
    engine.Start("nexora.lck");
    TDataSession &session = CreateSession(engine);
    TDataDirectory &directory = OpenDirectory(session, "bench", path);
    TTableDefinition one = KeyedTableDefinition({{"Id", ftcInteger}, {"A", ftcBlob}});
    TTableDefinition three = KeyedTableDefinition({{"Id", ftcInteger}, {"A", ftcBlob}, {"B", ftcBlob}, {"C", ftcBlob}});
    one.BlobBlockSize = three.BlobBlockSize = BlockSize;
    directory.CreateTable("one", one);
    directory.CreateTable("three", three);
    // 8192 bytes is the largest size NextSize returns, so every WriteBlob reads within this
    // buffer.
    const std::vector<std::uint8_t> bytes(8192, 0x5A);
    {
      TDataCursor cursorOne(directory), cursorThree(directory);
      cursorOne.SetTableName("one");
      cursorOne.Open();
      cursorThree.SetTableName("three");
      cursorThree.Open();
      // A fixed seed gives the same sizes each time the tables are written.
      std::mt19937 random(4242);
      constexpr std::int32_t Batch = 50'000;
      for (std::int32_t start = 0; start < RecordTotal(); start += Batch) {
        directory.StartTransaction(std::vector<std::string>{"one", "three"});
        // The last batch is clipped. For example, 120,000 records give 1–50,000, 50,001–100,000
        // and 100,001–120,000, one transaction each.
        for (std::int32_t id = start + 1; id <= std::min(RecordTotal(), start + Batch); ++id) {
          std::int32_t sizes[3];
          for (std::int32_t &size : sizes) {
            size = NextSize(random);
          }
          std::vector<std::uint8_t> imageOne = cursorOne.InitNewRecord();
          std::vector<std::uint8_t> imageThree = cursorThree.InitNewRecord();
          WriteFieldValue(cursorOne.FieldDef(1), imageOne, std::int64_t{id}, 0);
          WriteFieldValue(cursorThree.FieldDef(1), imageThree, std::int64_t{id}, 0);
          // A size of 0 still opens and writes the BLOB with length 0, so an empty field differs
          // from a null one.
          if (sizes[0] != NullValue) {
            cursorOne.Blobs().OpenBlob(2, imageOne, TBlobMode::ReadWrite, true);
            cursorOne.Blobs().WriteBlob(2, imageOne, sizes[0], bytes.data(), 0);
          }
          // Field numbers 2–4 are A, B and C; field 1 is Id.
          for (std::int16_t f = 0; f < 3; ++f) {
            if (sizes[f] != NullValue) {
              cursorThree.Blobs().OpenBlob(static_cast<std::int16_t>(f + 2), imageThree, TBlobMode::ReadWrite, true);
              cursorThree.Blobs().WriteBlob(static_cast<std::int16_t>(f + 2), imageThree, sizes[f], bytes.data(), 0);
            }
          }
          cursorOne.InsertRecord(imageOne, false);
          cursorThree.InsertRecord(imageThree, false);
        }
        directory.Commit();
      }
    }
    // The cursors' scope has ended, so they are gone before the directory closes.
    CloseDirectory(directory);
    engine.FreeSession(&session);
  }

  std::string path;
};

// Built on first call, so the tables are written only when a benchmark runs.
TAdvisorTables &Tables() {
  static TAdvisorTables tables;
  return tables;
}

// Counts the records the bars hold and keeps the what-if.
class TCountingReport : public THistogramReport {
public:
  void AddLogLine(const std::string &) override {}
  std::size_t ItemCount() const override { return series; }
  void AddSeries(const std::string &, const std::string &) override { ++series; }
  // Adds the counts of every bar across all series.
  void AddBar(std::int32_t count, const std::string &, TBarColour) override { records += count; }
  void FieldSummary(const THistogramFieldSummary &) override {}
  void Progress(std::int64_t, std::int64_t) override {}
  // Summed over every storage summary the run reports.
  void StorageSummary(const TBlobStorageFigures &figures, const std::vector<TWhatIfRow> &) override {
    fileBytes += figures.fileBytes;
  }
  // Keeps only the last what-if given.
  void WhatIf(const TTableWhatIf &whatIf) override { suggested = whatIf.suggestedBlockSize; }

  std::size_t series = 0;
  std::int64_t records = 0;
  std::int64_t fileBytes = 0;
  std::int32_t suggested = 0;
};

// Tables() is called before the memory baseline is taken, so writing the tables on first use does
// not count in the rise measured over the runs. Each iteration must find bars summing to fields ×
// RecordTotal() spread over exactly `fields` series. For example, the three-field table with
// 1,000,000 records must give 3,000,000 over 3 series; otherwise the run stops with an error. The
// counters come from the last iteration that passed, and stay zero if the first one fails.
void Run(benchmark::State &state, const std::string &table, std::size_t fields, TWalkMode mode) {
  Tables();
  const bench::TMemoryGrowth memory;
  const std::string file = Tables().path + "/" + table + ".dat";
  TNEXORATable component;
  TCountingReport last;
  for (auto _ : state) {
    TCountingReport report;
    RunHistogram(component, file, report, mode);
    if (report.records != static_cast<std::int64_t>(fields) * RecordTotal() || report.series != fields) {
      state.SkipWithError("the bars do not count every record of every field");
      break;
    }
    last = report;
  }
  memory.Report(state);
  state.counters["file_bytes"] = static_cast<double>(last.fileBytes);
  state.counters["suggested"] = last.suggested;
  // Items are counted per record, not per field, so the three-field runs compare per record with
  // the one-field run.
  state.SetItemsProcessed(state.iterations() * RecordTotal());
}

void BM_OneBlobField(benchmark::State &state) { Run(state, "one", 1, TWalkMode::OnePass); }
void BM_ThreeBlobFieldsOnePass(benchmark::State &state) { Run(state, "three", 3, TWalkMode::OnePass); }
void BM_ThreeBlobFieldsPerField(benchmark::State &state) { Run(state, "three", 3, TWalkMode::PerField); }

// Each benchmark runs for at least 2 seconds.
BENCHMARK(BM_OneBlobField)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ThreeBlobFieldsOnePass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ThreeBlobFieldsPerField)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
