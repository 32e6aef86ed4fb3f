// Record streams end to end: `nexora-table export` of 100,000 records (integer key, a
// 40-character string, a 1 KiB BLOB) to a file and `nexora-table import` of that file into
// an empty table of the same fields (one transaction), beside the sqlite3 shell's `.dump`
// of the same rows and the replay of that dump into an empty database, in the same run.
// Every iteration runs the real program as a child process with its standard streams on
// files; the time is wall-clock time and the counters give the child's peak resident set
// (max RSS, KiB) and the size of what it wrote or read. The tables are made in forked
// children, so that the benchmark process stays small: a spawned child starts with its
// parent's peak as its own.
//
// The tables live under the temporary-files directory (TMPDIR).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "bench_table.h"
#include "child_process.h"
#include "stream_records.h"
#include "tables/data_session.h"

namespace {

using namespace nexora;
using namespace nexora::bench;

const TBenchFolder &Folder() {
  static const TBenchFolder folder("nexora-stream-bench");
  return folder;
}
std::string PathOf(const std::string &name) { return Folder().PathOf(name); }

TTableDefinition Definition() {
  return KeyedTableDefinition({{"Id", ftcInteger}, {"Name", ftcString, 40}, {"Body", ftcBlob}});
}

// Creates a table of the stream's fields in the folder, with the records when asked.
void CreateNexoraTable(const std::string &name, bool fill) {
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    std::filesystem::remove(PathOf(name + extension));
  }
  TDataEngine engine;
  engine.Start("nexora.lck");
  TDataDirectory &directory = OpenDirectory(CreateSession(engine), "bench", Folder().Path());
  directory.CreateTable(name, Definition());
  if (fill) {
    InsertRecords(directory, name);
  }
}

void CreateSqliteDatabase(const std::string &name) {
  std::filesystem::remove(PathOf(name));
  sqlite3 *db = nullptr;
  sqlite3_open(PathOf(name).c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body BLOB)", nullptr, nullptr, nullptr);
  InsertSqliteRecords(db);
  sqlite3_close(db);
}

void Report(benchmark::State &state, long maxRss, const std::string &file) {
  state.counters["maxRSS_KiB"] = static_cast<double>(maxRss);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * RecordCount);
}

void Prepare() {
  static const bool prepared = [] {
    Folder(); // made here, before the child fills it
    InChild("preparing the tables", [] {
      CreateNexoraTable("source", true);
      CreateSqliteDatabase("source.sqlite");
    });
    return true;
  }();
  (void)prepared;
}

void BM_NexoraExport(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    rss = RunChild({NEXORA_TABLE_TOOL, "export", PathOf("source")}, {}, PathOf("export.nxs"));
  }
  Report(state, rss, PathOf("export.nxs"));
}

void BM_SqliteDump(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    rss = RunChild({"sqlite3", PathOf("source.sqlite"), ".dump"}, {}, PathOf("dump.sql"));
  }
  Report(state, rss, PathOf("dump.sql"));
}

void BM_NexoraImport(benchmark::State &state) {
  Prepare();
  if (!std::filesystem::exists(PathOf("export.nxs"))) {
    RunChild({NEXORA_TABLE_TOOL, "export", PathOf("source")}, {}, PathOf("export.nxs"));
  }
  long rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    InChild("creating the target table", [] { CreateNexoraTable("target", false); });
    state.ResumeTiming();
    rss = RunChild({NEXORA_TABLE_TOOL, "import", PathOf("target")}, PathOf("export.nxs"), PathOf("import.txt"));
  }
  Report(state, rss, PathOf("export.nxs"));
}

void BM_SqliteReplay(benchmark::State &state) {
  Prepare();
  if (!std::filesystem::exists(PathOf("dump.sql"))) {
    RunChild({"sqlite3", PathOf("source.sqlite"), ".dump"}, {}, PathOf("dump.sql"));
  }
  long rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(PathOf("target.sqlite"));
    state.ResumeTiming();
    rss = RunChild({"sqlite3", PathOf("target.sqlite")}, PathOf("dump.sql"), {});
  }
  Report(state, rss, PathOf("dump.sql"));
}

BENCHMARK(BM_NexoraExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SqliteDump)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NexoraImport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SqliteReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return nexora::bench::RunBenchmarksIn(Folder(), argc, argv); }
