#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/json_reader.h"
#include "cli/json_writer.h"
#include "cli/table_tool.h"
#include "components/nexora_table.h"
#include "support/byte_order.h"
#include "tool/histogram_run.h"
#include "tool/run_record.h"

namespace nexora::fuzz {

namespace {

constexpr std::size_t PackedLengthsSize = 8;

// The process's working directory, made once, removed at exit.
class TWorkDir {
public:
  TWorkDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nexora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  ~TWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

const TWorkDir &WorkDir() {
  static const TWorkDir dir;
  return dir;
}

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

void RemoveTable(const std::string &table) {
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    std::filesystem::remove(table + extension);
  }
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

// The empty every-kind table, created once per process.
const std::string &KindsTable() {
  static const std::string table = [] {
    const std::string path = WorkDir().File("kinds");
    const std::string schema = WorkDir().File("kinds.json");
    std::ofstream(schema) << EveryKindSchema;
    if (Tool({"create", path, "--schema", schema}) != 0) {
      std::abort(); // the fixed schema is valid
    }
    return path;
  }();
  return table;
}

// A fresh copy of the empty every-kind table under the name.
std::string CopyOfKinds(const std::string &name) {
  const std::string copy = WorkDir().File(name);
  for (const char *extension : {".dat", ".idx", ".blb"}) {
    std::filesystem::copy_file(KindsTable() + extension, copy + extension,
                               std::filesystem::copy_options::overwrite_existing);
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

// Values alike in kind, number type and content, members in the same order.
bool SameJson(const cli::TJson &a, const cli::TJson &b) {
  if (a.type() != b.type() || a.size() != b.size()) {
    return false;
  }
  if (a.is_object()) {
    auto other = b.items().begin();
    for (const auto &member : a.items()) {
      if (member.key() != other.key() || !SameJson(member.value(), other.value())) {
        return false;
      }
      ++other;
    }
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!SameJson(a[i], b[i])) {
        return false;
      }
    }
    return true;
  }
  return a == b || (a.is_number_float() && std::isnan(a.get<double>()) && std::isnan(b.get<double>()));
}

// What the writing raises or prints.
template <typename TWrite> std::string Written(TWrite &&write) {
  try {
    return "printed " + write();
  } catch (const nlohmann::json::exception &error) {
    return std::string("raised ") + error.what();
  }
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
  const std::string table = WorkDir().File("t");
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
  RemoveTable(table);
}

void FuzzJsonLines(std::span<const std::uint8_t> input) {
  const std::string copy = CopyOfKinds("load");
  Tool({"load", copy, "--no-transaction"}, std::string(input.begin(), input.end()));
  Tool({"dump", copy});
  if (Tool({"verify", copy}) != 0) {
    std::abort(); // whatever load accepted must verify clean
  }
}

void FuzzRecordStreams(std::span<const std::uint8_t> input) {
  const std::string copy = CopyOfKinds("stream");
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
  const std::string again = CopyOfKinds("stream_again");
  std::string againDumped;
  if (Tool({"import", again}, exported) != 0 || Tool({"dump", again}, {}, &againDumped) != 0 ||
      RecordsWithoutIDs(againDumped) != RecordsWithoutIDs(dumped)) {
    std::abort(); // an exported stream loads back into a table of the same fields unchanged
  }
}

void FuzzJsonText(std::span<const std::uint8_t> input) {
  const std::string text(input.begin(), input.end());
  if (const std::optional<cli::TJson> plain = cli::ReadPlainJson(text)) {
    cli::TJson library;
    try {
      library = cli::TJson::parse(text);
    } catch (const nlohmann::json::exception &) {
      std::abort(); // the reader took a text the library refuses
    }
    if (!SameJson(*plain, library)) {
      std::abort(); // the reader made another value of it
    }
  }
  const std::string own = Written([&] {
    std::string out;
    cli::AppendJsonString(text, out);
    return out;
  });
  if (own != Written([&] { return cli::TJson(text).dump(); })) {
    std::abort(); // the writer printed a string otherwise than the library
  }
}

void FuzzSchema(std::span<const std::uint8_t> input) {
  const std::string schema = WorkDir().File("schema.json");
  const std::string table = WorkDir().File("s");
  WriteFile(schema, input);
  RemoveTable(table);
  if (Tool({"create", table, "--schema", schema}) == 0) {
    if (Tool({"info", table}) != 0 || Tool({"verify", table}) != 0) {
      std::abort(); // a table create accepted must open and verify
    }
  }
  RemoveTable(table);
}

} // namespace nexora::fuzz
