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
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_table.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/data_session.h"

extern char **environ;

namespace {

using namespace nexora;

constexpr std::int32_t RecordCount = 100'000;
constexpr std::size_t BlobSize = 1'024;

std::string Folder() {
  static const std::string path = [] {
    const std::string folder = (std::filesystem::temp_directory_path() / "nexora-stream-bench").string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }();
  return path;
}
std::string PathOf(const std::string &name) { return Folder() + "/" + name; }

std::string NameOf(std::int64_t id) {
  std::string name = "customer " + std::to_string((id * 7919) % 1'000'003);
  name.resize(40, '.');
  return name;
}

std::vector<std::uint8_t> BlobOf(std::int64_t id) {
  std::vector<std::uint8_t> blob(BlobSize);
  std::uint32_t state = static_cast<std::uint32_t>(id) * 2654435761U + 1;
  for (std::uint8_t &byte : blob) {
    state = state * 1103515245U + 12345U;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return blob;
}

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
  TDataDirectory &directory = OpenDirectory(CreateSession(engine), "bench", Folder());
  directory.CreateTable(name, Definition());
  if (!fill) {
    return;
  }
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.Open();
  directory.StartTransaction(std::vector<std::string>{name});
  for (std::int64_t id = 1; id <= RecordCount; ++id) {
    std::vector<std::uint8_t> image = cursor.InitNewRecord();
    WriteFieldValue(cursor.FieldDef(1), image, id, 0);
    WriteFieldValue(cursor.FieldDef(2), image, NameOf(id), 0);
    const std::vector<std::uint8_t> blob = BlobOf(id);
    cursor.OpenBlob(3, image, TBlobMode::ReadWrite, true);
    cursor.WriteBlob(3, image, static_cast<std::int32_t>(blob.size()), blob.data(), 0);
    cursor.InsertRecord(image, false);
  }
  directory.Commit();
}

void CreateSqliteDatabase(const std::string &name) {
  std::filesystem::remove(PathOf(name));
  sqlite3 *db = nullptr;
  sqlite3_open(PathOf(name).c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, body BLOB); BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (std::int64_t id = 1; id <= RecordCount; ++id) {
    const std::string text = NameOf(id);
    const std::vector<std::uint8_t> blob = BlobOf(id);
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Runs the program with standard input and output on files (empty: /dev/null); its max
// RSS in KiB. A failing child stops the benchmark.
long RunChild(const std::vector<std::string> &arguments, const std::string &input, const std::string &output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv;
  for (const std::string &argument : arguments) {
    argv.push_back(const_cast<char *>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
  }
  return usage.ru_maxrss;
}

void Report(benchmark::State &state, long maxRss, const std::string &file) {
  state.counters["maxRSS_KiB"] = static_cast<double>(maxRss);
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * RecordCount);
}

// Runs work in a forked child, so that the memory it takes never counts in this process:
// a child spawned later inherits this process's peak resident set as its own start.
template <typename TWork> void InChild(TWork &&work) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      work();
    } catch (const std::exception &) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("preparing the tables failed");
  }
}

void Prepare() {
  static const bool prepared = [] {
    Folder(); // made here, before the child fills it
    InChild([] {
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
    InChild([] { CreateNexoraTable("target", false); });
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

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
