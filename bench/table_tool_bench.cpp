// JSON lines end to end: `nexora-table dump` of 100,000 records (integer key, a 40-character
// indexed string, a 1 KiB BLOB) beside `sqlite3 -json` of the same rows, and `nexora-table
// load` of the dumped lines into an empty table of the same fields and indexes (one
// transaction) beside the sqlite3 shell running the same rows as INSERT statements in one
// transaction, in the same run. Every iteration runs the real program as a child process
// with its standard streams on files; the time is wall-clock time and the counters give the
// child's peak resident set (max RSS, KiB) and the size of what it wrote or read. Tables,
// the JSON lines and the INSERT script are made once, outside the timing; the empty tables
// a load goes into are made before each iteration, outside it too.
//
// The files live under the temporary-files directory (TMPDIR).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "bench_folder.h"
#include "child_process.h"
#include "engine/data_engine.h"
#include "stream_records.h"
#include "tables/data_session.h"

namespace {

using namespace nexora;
using namespace nexora::bench;

constexpr const char *Schema = R"({"fields": [{"name": "Id", "type": "ftInteger"},
  {"name": "Name", "type": "ftString", "size": 40}, {"name": "Body", "type": "ftBlob"}],
 "indexes": [{"name": "ById", "primary": true, "fields": "Id"}, {"name": "ByName", "fields": "Name"}]})";
constexpr const char *SqliteSchema =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body BLOB); CREATE INDEX t_name ON t(name);";

const TBenchFolder &Folder() {
  static const TBenchFolder folder("nexora-table-tool-bench");
  return folder;
}
std::string PathOf(const std::string &name) { return Folder().PathOf(name); }

// An empty table of the records' fields, with an index on Name, made by the tool.
void CreateNexoraTable(const std::string &name) {
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    std::filesystem::remove(PathOf(name + extension));
  }
  RunChild({NEXORA_TABLE_TOOL, "create", PathOf(name), "--schema", PathOf("schema.json")}, {}, {});
}

// An empty database with the table t and an index on name, made by the shell.
void CreateSqliteDatabase(const std::string &name) {
  std::filesystem::remove(PathOf(name));
  RunChild({"sqlite3", PathOf(name), SqliteSchema}, {}, {});
}

// The records as the SQLite shell's INSERT statements in one transaction, BLOBs as X'..'.
void WriteInsertScript(const std::string &path) {
  std::ofstream script(path, std::ios::binary | std::ios::trunc);
  script << "BEGIN;\n";
  constexpr std::string_view Hex = "0123456789ABCDEF";
  for (std::int64_t id = 1; id <= RecordCount; ++id) {
    std::string line = "INSERT INTO t VALUES(" + std::to_string(id) + ",'" + NameOf(id) + "',X'";
    for (const std::uint8_t byte : BlobOf(id)) {
      line.push_back(Hex[byte >> 4]);
      line.push_back(Hex[byte & 0x0F]);
    }
    script << line << "');\n";
  }
  script << "COMMIT;\n";
  if (!script.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

void Prepare() {
  static const bool prepared = [] {
    std::ofstream(PathOf("schema.json")) << Schema;
    CreateNexoraTable("source");
    CreateSqliteDatabase("source.sqlite");
    // Filled in a child, so that this process stays small: a spawned child starts with
    // its parent's peak resident set as its own.
    InChild("filling the tables", [] {
      TDataEngine engine;
      engine.Start("nexora.lck");
      InsertRecords(OpenDirectory(CreateSession(engine), "bench", Folder().Path()), "source");
      sqlite3 *db = nullptr;
      sqlite3_open(PathOf("source.sqlite").c_str(), &db);
      InsertSqliteRecords(db);
      sqlite3_close(db);
      WriteInsertScript(PathOf("inserts.sql"));
    });
    // The load's input is what dump prints: "RecordID" first (load passes over it), the
    // BLOB as {"base64": ...}.
    RunChild({NEXORA_TABLE_TOOL, "dump", PathOf("source")}, {}, PathOf("records.jsonl"));
    return true;
  }();
  (void)prepared;
}

void Report(benchmark::State &state, long maxRss, const std::string &file) {
  state.counters["maxRSS_KiB"] = static_cast<double>(maxRss);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * RecordCount);
}

// The whole of a small file: what a load printed.
std::string Contents(const std::string &path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

void BM_NexoraDump(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    rss = RunChild({NEXORA_TABLE_TOOL, "dump", PathOf("source")}, {}, PathOf("dump.jsonl"));
  }
  Report(state, rss, PathOf("dump.jsonl"));
}

void BM_SqliteJson(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    rss = RunChild({"sqlite3", "-json", PathOf("source.sqlite"), "SELECT * FROM t"}, {}, PathOf("select.json"));
  }
  Report(state, rss, PathOf("select.json"));
}

void BM_NexoraLoad(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CreateNexoraTable("target");
    state.ResumeTiming();
    rss = RunChild({NEXORA_TABLE_TOOL, "load", PathOf("target")}, PathOf("records.jsonl"), PathOf("load.txt"));
  }
  if (Contents(PathOf("load.txt")) != std::to_string(RecordCount) + "\n") {
    state.SkipWithError("load did not report every record loaded");
  }
  Report(state, rss, PathOf("records.jsonl"));
}

void BM_SqliteLoad(benchmark::State &state) {
  Prepare();
  long rss = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CreateSqliteDatabase("target.sqlite");
    state.ResumeTiming();
    rss = RunChild({"sqlite3", PathOf("target.sqlite")}, PathOf("inserts.sql"), {});
  }
  Report(state, rss, PathOf("inserts.sql"));
}

BENCHMARK(BM_NexoraDump)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SqliteJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_NexoraLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SqliteLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return nexora::bench::RunBenchmarksIn(Folder(), argc, argv); }
