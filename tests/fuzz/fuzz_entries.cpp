#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/json_fast_reader.h"
#include "cli/json_input.h"
#include "cli/json_typed_text.h"
#include "cli/line_reader.h"
#include "cli/table_tool.h"
#include "components/nexora_engine.h"
#include "components/nexora_table.h"
#include "platform/os/posix_io.h"
#include "support/byte_order.h"
#include "tool/histogram_run.h"
#include "tool/run_record.h"

namespace nexora::fuzz {

namespace {

constexpr std::size_t PackedLengthsSize = 8;

// A directory of its own under the system's temporary one, removed with what it holds.
class TScratchDir {
public:
  TScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nexora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  ~TScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratchDir(const TScratchDir &) = delete;
  TScratchDir &operator=(const TScratchDir &) = delete;
  std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

// The descriptors the process has open.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Aborts, when it goes, if the process holds more descriptors than when it came: an input
// must not leave a file open for the next one.
class TDescriptorCheck {
public:
  TDescriptorCheck() : before_(OpenDescriptors()) {}
  ~TDescriptorCheck() {
    if (OpenDescriptors() > before_) {
      std::abort(); // a descriptor outlived the run
    }
  }
  TDescriptorCheck(const TDescriptorCheck &) = delete;
  TDescriptorCheck &operator=(const TDescriptorCheck &) = delete;

private:
  std::size_t before_;
};

// One input's run from a fresh state, so that a failure repeats with its input alone: no
// injected OS fault pending, a new empty directory, and an engine component of its own
// (the one DefaultEngine() gives meanwhile, with its default session, sessions, databases
// and open tables). When it goes the engine goes first, then the directory; then no
// descriptor may be left open. One at a time per process.
class TFreshRun {
public:
  TFreshRun() { ClearOSFaults(); }
  TFreshRun(const TFreshRun &) = delete;
  TFreshRun &operator=(const TFreshRun &) = delete;
  std::string File(const std::string &name) const { return dir_.File(name); }

private:
  TDescriptorCheck descriptors_;
  TScratchDir dir_;
  TNEXORAEngine engine_;
};

int Tool(const std::vector<std::string> &arguments, const std::string &input = {}, std::string *output = nullptr) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::RunTableTool(arguments, in, out, err);
  if (output != nullptr) {
    *output = out.str();
  }
  return status;
}

void WriteFile(const std::string &path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every field kind the tool loads, keyed and text-indexed.
constexpr std::string_view EveryKindSchema = R"({"fields": [
  {"name": "Str", "type": "ftString", "size": 10, "min": "A", "max": "zzz"},
  {"name": "Small", "type": "ftSmallint"}, {"name": "Int", "type": "ftInteger", "required": true},
  {"name": "W", "type": "ftWord"}, {"name": "B", "type": "ftBoolean"}, {"name": "F", "type": "ftFloat"},
  {"name": "Money", "type": "ftCurrency"}, {"name": "Dec", "type": "ftBCD", "size": 3},
  {"name": "D", "type": "ftDate"}, {"name": "T", "type": "ftTime"}, {"name": "DT", "type": "ftDateTime"},
  {"name": "Bytes", "type": "ftBytes", "size": 4}, {"name": "VarBytes", "type": "ftVarBytes", "size": 8},
  {"name": "Auto", "type": "ftAutoInc"}, {"name": "Blob", "type": "ftBlob", "compression": 3},
  {"name": "Memo", "type": "ftMemo"}, {"name": "Fixed", "type": "ftFixedChar", "size": 5},
  {"name": "Wide", "type": "ftWideString", "size": 6}, {"name": "Large", "type": "ftLargeint"},
  {"name": "Id", "type": "ftGuid"}],
 "indexes": [{"name": "ByInt", "primary": true, "fields": "Int"},
             {"name": "ByStr", "fields": "Str;D", "caseInsensitive": true, "compression": "icFull"}],
 "textIndexFields": "Str;Memo", "blobBlockSize": 64, "indexPageSize": 1024})";

constexpr std::array<const char *, 3> TableExtensions = {".dat", ".idx", ".blb"};

// The files of the empty every-kind table, created once in a directory of their own and
// kept as bytes: each input gets its own copy of the same files.
const std::vector<std::vector<std::uint8_t>> &EmptyKindsTable() {
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    const TScratchDir dir;
    std::ofstream(dir.File("kinds.json")) << EveryKindSchema;
    if (Tool({"create", dir.File("kinds"), "--schema", dir.File("kinds.json")}) != 0) {
      std::abort(); // the fixed schema is valid
    }
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const char *extension : TableExtensions) {
      std::ifstream in(dir.File(std::string("kinds") + extension), std::ios::binary);
      bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }();
  return files;
}

// A copy of the empty every-kind table under the name in the run's directory.
std::string CopyOfKinds(const TFreshRun &run, const std::string &name) {
  const std::string copy = run.File(name);
  for (std::size_t file = 0; file < TableExtensions.size(); ++file) {
    WriteFile(copy + TableExtensions[file], EmptyKindsTable()[file]);
  }
  return copy;
}

// Dumped records without their "RecordID" members, sorted: the records a table holds
// whatever the order and IDs they were inserted in.
std::vector<std::string> RecordsWithoutIDs(const std::string &dump) {
  std::vector<std::string> records;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    records.push_back(line.starts_with("{\"RecordID\":") && comma != std::string::npos ? line.substr(comma + 1) : line);
  }
  std::sort(records.begin(), records.end());
  return records;
}

// The histogram tool's run over the table; an error ends it as it ends the tool's.
void Histogram(const std::string &dataFile, TWalkMode mode) {
  TRunRecorder recorder;
  recorder.BeginRun(dataFile);
  TNEXORATable table;
  try {
    RunHistogram(table, dataFile, recorder, mode);
  } catch (const std::exception &) {
  }
}

// A small table (key, indexed name, text BLOB) with a few records, created once in a
// directory of its own and kept as bytes: the table the journal_replay corpus's journals
// were left for.
constexpr std::string_view JournalTableSchema = R"({"fields": [
  {"name": "Id", "type": "ftInteger", "required": true}, {"name": "Name", "type": "ftString", "size": 40},
  {"name": "Body", "type": "ftMemo"}],
 "indexes": [{"name": "ById", "primary": true, "fields": "Id"}, {"name": "ByName", "fields": "Name"}],
 "textIndexFields": "Body", "blobBlockSize": 256})";

const std::vector<std::vector<std::uint8_t>> &JournalTable() {
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    const TScratchDir dir;
    std::ofstream(dir.File("t.json")) << JournalTableSchema;
    std::string records;
    for (int id = 1; id <= 8; ++id) {
      records += R"({"Id": )" + std::to_string(id) + R"(, "Name": "name )" + std::to_string(id * 37 % 10) +
                 R"(", "Body": ")" + std::string(static_cast<std::size_t>(id * 97), static_cast<char>('a' + id)) +
                 "\"}\n";
    }
    if (Tool({"create", dir.File("t"), "--schema", dir.File("t.json")}) != 0 ||
        Tool({"load", dir.File("t")}, records) != 0) {
      std::abort(); // the fixed schema and records are valid
    }
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const char *extension : TableExtensions) {
      std::ifstream in(dir.File(std::string("t") + extension), std::ios::binary);
      bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }();
  return files;
}

} // namespace

std::vector<std::uint8_t> PackTableFiles(std::span<const std::uint8_t> data, std::span<const std::uint8_t> index,
                                         std::span<const std::uint8_t> blob) {
  std::vector<std::uint8_t> packed(PackedLengthsSize);
  StoreLittleEndian<std::uint32_t>(packed.data(), static_cast<std::uint32_t>(data.size()));
  StoreLittleEndian<std::uint32_t>(packed.data() + 4, static_cast<std::uint32_t>(index.size()));
  packed.insert(packed.end(), data.begin(), data.end());
  packed.insert(packed.end(), index.begin(), index.end());
  packed.insert(packed.end(), blob.begin(), blob.end());
  return packed;
}

void FuzzTableFiles(std::span<const std::uint8_t> input) {
  if (input.size() < PackedLengthsSize) {
    return;
  }
  std::span<const std::uint8_t> rest = input.subspan(PackedLengthsSize);
  const auto take = [&](std::uint32_t length) {
    const std::span<const std::uint8_t> part = rest.first(std::min<std::size_t>(length, rest.size()));
    rest = rest.subspan(part.size());
    return part;
  };
  const TFreshRun run;
  const std::string table = run.File("t");
  WriteFile(table + ".dat", take(LoadLittleEndian<std::uint32_t>(input.data())));
  WriteFile(table + ".idx", take(LoadLittleEndian<std::uint32_t>(input.data() + 4)));
  WriteFile(table + ".blb", rest);
  Tool({"info", table});
  Tool({"dump", table});
  Tool({"dump", table, "--natural"});
  Tool({"dump", table, "--index", "ByCustomer"});
  Tool({"verify", table});
  Histogram(table + ".dat", TWalkMode::OnePass);
  Histogram(table + ".dat", TWalkMode::PerField);
  Tool({"update", table, "--recno", "1"}, R"({"Notes": "new words", "Total": "1.50"})");
  Tool({"delete", table, "--recno", "2"});
  Tool({"verify", table});
}

void FuzzJsonLines(std::span<const std::uint8_t> input) {
  // Each line the fast reader serves must be the value the library's reader builds.
  std::istringstream in(std::string(input.begin(), input.end()));
  cli::TLineReader lines(in);
  cli::TFastJsonReader fast;
  while (const std::optional<std::string_view> line = lines.Next()) {
    if (const std::optional<cli::TJson> served = fast.TryRead(*line)) {
      try {
        if (cli::TypedText(*served) != cli::TypedText(cli::ReadJson(*line))) {
          std::abort(); // the fast reader built another value
        }
      } catch (const std::exception &) {
        std::abort(); // the fast reader served a line the library's reader refuses
      }
    }
  }
  const TFreshRun run;
  const std::string copy = CopyOfKinds(run, "load");
  Tool({"load", copy, "--no-transaction"}, std::string(input.begin(), input.end()));
  Tool({"dump", copy});
  if (Tool({"verify", copy}) != 0) {
    std::abort(); // whatever load accepted must verify clean
  }
}

void FuzzRecordStreams(std::span<const std::uint8_t> input) {
  const TFreshRun run;
  const std::string copy = CopyOfKinds(run, "stream");
  Tool({"import", copy, "--no-transaction"}, std::string(input.begin(), input.end()));
  std::string dumped;
  if (Tool({"dump", copy}, {}, &dumped) != 0 || Tool({"verify", copy}) != 0) {
    std::abort(); // whatever import accepted must dump and verify clean
  }
  // What the table holds exports, and the export imports into a fresh copy as it was.
  std::string exported;
  if (Tool({"export", copy}, {}, &exported) != 0) {
    std::abort();
  }
  const std::string again = CopyOfKinds(run, "stream_again");
  std::string againDumped;
  if (Tool({"import", again}, exported) != 0 || Tool({"dump", again}, {}, &againDumped) != 0 ||
      RecordsWithoutIDs(againDumped) != RecordsWithoutIDs(dumped)) {
    std::abort(); // an exported stream loads back into a table of the same fields unchanged
  }
}

void FuzzSchema(std::span<const std::uint8_t> input) {
  const TFreshRun run;
  const std::string schema = run.File("schema.json");
  const std::string table = run.File("s");
  WriteFile(schema, input);
  if (Tool({"create", table, "--schema", schema}) == 0) {
    if (Tool({"info", table}) != 0 || Tool({"verify", table}) != 0) {
      std::abort(); // a table create accepted must open and verify
    }
  }
}

void FuzzJournalReplay(std::span<const std::uint8_t> input) {
  const TFreshRun run;
  const std::string table = run.File("t");
  for (std::size_t file = 0; file < TableExtensions.size(); ++file) {
    WriteFile(table + TableExtensions[file], JournalTable()[file]);
  }
  const std::string journal = table + ".jnl";
  WriteFile(journal, input);
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  if (cli::RunTableTool({"dump", table}, in, out, err) != 0) {
    std::ifstream kept(journal, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(kept), {}};
    if (err.str().find("8966") == std::string::npos || bytes != std::vector<std::uint8_t>(input.begin(), input.end())) {
      std::abort(); // a journal that is not played back is refused by name and kept as it was
    }
    return;
  }
  if (std::filesystem::exists(journal) || Tool({"verify", table}) != 0) {
    std::abort(); // a journal played back is gone and leaves a table that verifies
  }
}

} // namespace nexora::fuzz
