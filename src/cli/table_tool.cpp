/*
 * Implements the nexora-table command-line tool. RunTableTool parses the arguments into TOptions,
 * answers --version and --help, and checks the command against CommandHelp, which also serves as
 * the list of known commands. It then dispatches to one function per command. Some commands open
 * the table through TToolTable and its cursor or directory; load, update and delete use
 * TToolComponents' TNEXORATable instead. Errors travel as exceptions and are mapped in
 * RunTableTool to exit statuses: EUsageError gives 2, and engine errors and other std::exception
 * give 1. Load and update catch value errors themselves and return 1.
 */
#include "cli/table_tool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "cli/field_json.h"
#include "cli/json_input.h"
#include "cli/json_line_parser.h"
#include "cli/line_reader.h"
#include "cli/record_json.h"
#include "cli/table_recover.h"
#include "cli/table_schema.h"
#include "cli/table_stream_commands.h"
#include "cli/text_codec.h"
#include "cli/tool_components.h"
#include "cli/tool_table.h"
#include "cursor/record_locator.h"
#include "engine/engine_error.h"
#include "storage/record/field_catalogue.h"
#include "support/command_line.h"
#include "support/short_text.h"
#include "tables/data_session.h"
#include "verify/table_verify.h"

namespace nexora::cli {

namespace {

constexpr std::string_view Version = "nexora-table 0.1";

// Keyed by command name, with std::less<> so lookups take the parsed string directly. The map's
// alphabetical order is also the order in which ProgramHelp lists the commands.
const std::map<std::string, std::string, std::less<>> CommandHelp = {
    {"info", "nexora-table info TABLE [--password P]...\n"
             "Prints the table's header values, fields and indexes as one JSON object.\n"},
    {"create",
     "nexora-table create TABLE --schema FILE [--password P]...\n"
     "Creates the table from a JSON schema: {\"fields\": [{\"name\", \"type\", \"size\", \"decimals\",\n"
     "\"required\", \"charCase\", \"min\", \"max\", \"default\", \"compression\", \"description\"}],\n"
     "\"indexes\": [{\"name\", \"primary\", \"fields\": \"F1;F2\", \"descFields\", \"unique\", \"descending\",\n"
     "\"caseInsensitive\", \"compression\"}], \"textIndexFields\", \"blobBlockSize\", \"indexPageSize\",\n"
     "\"description\", \"locale\", \"userMajorVersion\", \"userMinorVersion\", \"password\"}.\n"
     "The table keeps names and texts in Windows-1252; one that has no place there is refused.\n"
     "An existing table is refused (13060).\n"},
    {"load", "nexora-table load TABLE [--no-transaction] [--force-flush] [--password P]...\n"
             "Inserts one record per line of JSON from standard input, all in one transaction unless\n"
             "--no-transaction; prints the number loaded. A bad value names its field and line.\n"
             "--force-flush: every change is on disk before the command goes on (ForceBufferFlush).\n"},
    {"dump", "nexora-table dump TABLE [--index NAME | --natural] [--password P]...\n"
             "Prints every visible record as one JSON object per line, \"RecordID\" first.\n"},
    {"export", "nexora-table export TABLE [--index NAME | --natural] [--password P]... > FILE\n"
               "Writes every visible record, with the field descriptions, as a record stream (the\n"
               "format of SaveToStream) to standard output.\n"},
    {"import", "nexora-table import TABLE [--no-transaction] [--force-flush] [--password P]... < FILE\n"
               "Appends the records of a record stream read from standard input, fields matched by\n"
               "name and values converted where the fields differ, all in one transaction unless\n"
               "--no-transaction; prints the number loaded. A damaged stream loads nothing (with\n"
               "--no-transaction the records before the damage stay).\n"},
    {"locate", "nexora-table locate TABLE --field NAME=VALUE... [--partial] [--case-insensitive]\n"
               "                    [--index NAME | --natural] [--password P]...\n"
               "Prints the first record whose fields equal the values given, as dump prints it; exit\n"
               "status 1 when none does. VALUE is taken as JSON when the field takes that value (42,\n"
               "true, null, \"text\", {\"base64\": ...}), else as text (--field Name=Smith,\n"
               "--field Day=2024-05-01). --partial: only the leading characters of the last field's\n"
               "value (a string field) must match. --case-insensitive: strings match without regard to\n"
               "case. Through an index whose key fields begin with the fields given (the lowest key\n"
               "wins), else the first match in the order of --index (the primary index by default).\n"},
    {"update", "nexora-table update TABLE --recno N [--force-flush] [--password P]...\n"
               "Changes the fields given as one JSON object on standard input in the N-th record\n"
               "of the primary index (from 1).\n"},
    {"delete", "nexora-table delete TABLE --recno N [--force-flush] [--password P]...\n"
               "Deletes the N-th record of the primary index (from 1).\n"},
    {"recover", "nexora-table recover TABLE [--discard-journal]\n"
                "Deals with the journal a writer that died mid-write left beside the table, with the\n"
                "table used by nobody else: plays a whole journal back (as the next open would) and\n"
                "says whether there was one. A damaged journal is refused and kept (exit status 1).\n"
                "--discard-journal: deletes the journal, whole or damaged, without playing it back;\n"
                "the table may then hold part of a change: run verify next. No password is needed.\n"},
    {"verify", "nexora-table verify TABLE [--password P]...\n"
               "Checks the header, every record, BLOB chain and index; prints each problem found.\n"
               "Exit status 0 when none, 1 otherwise.\n"},
};

std::string ProgramHelp() {
  std::string help = "Usage: nexora-table COMMAND TABLE [OPTIONS]\n"
                     "Creates, loads, dumps, changes and checks tables. TABLE is a data file (dir/orders.dat)\n"
                     "or a table path without extension (dir/orders).\n\nCommands:\n";
  // Each command contributes only the first line of its text, its usage synopsis.
  for (const auto &[command, text] : CommandHelp) {
    help += "  " + text.substr(0, text.find('\n')) + "\n";
  }
  help += "\nnexora-table COMMAND --help describes one command; --version prints the version.\n"
          "Exit status: 0 success, 1 engine error, 2 usage error.\n";
  return help;
}

// Holds every option of every command. Each command reads the options it needs, and the rest are
// accepted and left unused.
struct TOptions {
  std::string Command;
  std::string Table;
  std::vector<std::string> Passwords;
  std::vector<std::string> Fields;
  bool Partial = false;
  bool CaseInsensitive = false;
  std::optional<std::string> Schema;
  std::optional<std::string> Index;
  std::optional<std::int32_t> RecNo;
  bool Natural = false;
  bool NoTransaction = false;
  bool ForceFlush = false;
  bool DiscardJournal = false;
  bool Help = false;
};

// Options and positional arguments may appear in any order. The first positional is the command,
// the second the table, and a third is refused. A value is taken only from the next argument, and
// "--" does not end the options.
TOptions ParseOptions(const std::vector<std::string> &arguments) {
  TOptions options;
  TCommandLine line({.UnknownOption = [](const std::string &argument) { return "unknown option " + argument; },
                     .NeedsValue = [](const std::string &option) { return option + " needs a value"; },
                     // Without "=" values, "--flag=..." is an unknown option as a whole.
                     .TakesNoValue = {}},
                    {.InlineValues = false, .DoubleDashEndsOptions = false});
  line.Flag("-h,--help", [&] { options.Help = true; });
  line.Value("--password", [&](const std::string &value) { options.Passwords.push_back(value); });
  line.Value("--schema", [&](const std::string &value) { options.Schema = value; });
  line.Value("--index", [&](const std::string &value) { options.Index = value; });
  line.Value("--field", [&](const std::string &value) { options.Fields.push_back(value); });
  line.Flag("--partial", [&] { options.Partial = true; });
  line.Flag("--case-insensitive", [&] { options.CaseInsensitive = true; });
  line.Flag("--natural", [&] { options.Natural = true; });
  line.Flag("--no-transaction", [&] { options.NoTransaction = true; });
  line.Flag("--force-flush", [&] { options.ForceFlush = true; });
  line.Flag("--discard-journal", [&] { options.DiscardJournal = true; });
  // std::stoi throws invalid_argument or out_of_range, both logic_errors, and leftover characters
  // are refused too. Example: "12" gives 12, while "12x" and "99999999999" are usage errors.
  line.Value("--recno", [&](const std::string &text) {
    try {
      std::size_t used = 0;
      options.RecNo = std::stoi(text, &used);
      if (used != text.size()) {
        throw std::invalid_argument(text);
      }
    } catch (const std::logic_error &) {
      throw EUsageError("--recno needs a number, not \"" + text + "\"");
    }
  });
  line.Arguments([&](const std::string &argument) {
    if (options.Command.empty()) {
      options.Command = argument;
    } else if (options.Table.empty()) {
      options.Table = argument;
    } else {
      throw EUsageError("unexpected argument " + argument);
    }
  });
  // Command-line errors become usage errors, so they exit with status 2 and the help hint.
  try {
    line.Read(arguments);
  } catch (const ECommandLineError &error) {
    throw EUsageError(error.what());
  }
  return options;
}

TTableAccess Access(const TOptions &options) {
  return {.Table = options.Table, .Passwords = options.Passwords, .ForceFlush = options.ForceFlush};
}

// A JSON text of the command's input as `read` gives it; `where` (a line, a file) leads
// every refusal. Text the reader refuses, a number out of range included, is a usage error;
// a name given twice in one object a value error (in a record, the field named twice).
template <typename TRead> TJson ParseJson(TRead read, const std::string &where) {
  try {
    return read();
  } catch (const ERepeatedName &error) {
    // Depth 0 means a name repeated in the outermost object, which in a record is a field, hence
    // the "field " prefix.
    throw EValueError(where + ": " + (error.Depth() == 0 ? "field " : "") + error.what());
  } catch (const nlohmann::json::exception &error) {
    throw EUsageError(where + ": not valid JSON (" + error.what() + ")");
  }
}

// The schema is read, parsed and converted before the table is touched, so a bad schema leaves
// nothing on disk.
int Create(const TOptions &options) {
  if (!options.Schema) {
    throw EUsageError("create needs --schema FILE");
  }
  std::ifstream file(*options.Schema);
  if (!file) {
    throw EUsageError("cannot read the schema file " + *options.Schema);
  }
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  TJson schema;
  try {
    schema = ParseJson([&] { return ReadJson(text); }, *options.Schema);
  } catch (const EValueError &error) {
    throw EUsageError(error.what());
  }
  const TTableDefinition definition = SchemaToDefinition(schema);
  TToolTable table(Access(options));
  // The schema's password is added to the session before the existence check and the creation.
  if (!definition.Password.empty()) {
    table.Directory().Session().AddPassword(definition.Password);
  }
  // An existing table is raised as an engine error, so it exits with status 1 rather than as a
  // usage error.
  if (table.Directory().TableExists(table.TableName())) {
    table.Engine().RaiseError(NEXORA_TABLEEXISTS, TErrorNames{.DatabaseName = table.Directory().DisplayName(),
                                                              .TableName = table.TableName()});
  }
  table.Directory().CreateTable(table.TableName(), definition);
  return 0;
}

int Load(const TOptions &options, std::istream &in, std::ostream &out, std::ostream &err) {
  TToolComponents components(options.Table, options.Passwords, options.ForceFlush);
  TNEXORATable &table = components.Table();
  table.Open();
  const bool transaction = !options.NoTransaction;
  // One transaction covers every line, so a failure on any line rolls back every record loaded
  // before it.
  if (transaction) {
    table.Database()->StartTransaction(std::vector<std::string>{table.EngineTableName()});
  }
  std::int64_t loaded = 0;
  std::int64_t lineNumber = 0;
  try {
    TLineReader lines(in);
    TJsonLineParser parser;
    // lineNumber counts every line, blank ones included, so messages give the line's real position
    // in the input.
    while (const std::optional<std::string_view> line = lines.Next()) {
      ++lineNumber;
      // A line of blanks only (bytes up to the space, those TrimText takes away) is passed over.
      if (std::all_of(line->begin(), line->end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
        continue;
      }
      const std::string where = "line " + std::to_string(lineNumber);
      // The record is opened by Append and stored by Post. Any failure in between cancels it
      // before the error travels on, so no half-filled record stays open.
      table.Append();
      try {
        ApplyObjectToTable(table, ParseJson([&] { return parser.Read(*line); }, where), where);
        table.Post();
      } catch (...) {
        table.Cancel();
        throw;
      }
      ++loaded;
    }
  } catch (const EValueError &error) {
    if (transaction) {
      table.Database()->Rollback();
    }
    err << error.what() << "\n";
    return 1;
  } catch (...) {
    // Any other error rolls back only when a database is set and still in a transaction, then goes
    // to RunTableTool to be reported.
    if (transaction && table.Database() != nullptr && table.Database()->InTransaction()) {
      table.Database()->Rollback();
    }
    throw;
  }
  if (transaction) {
    // Flushed to disk only when the session asks for it (--force-flush), as every write.
    table.Database()->Commit({.ForceFlush = false});
  }
  // Only records actually posted are counted; skipped blank lines are not.
  out << loaded << "\n";
  return 0;
}

int Dump(const TOptions &options, std::ostream &out) {
  // Lines gather into blocks of about this size before they are written.
  constexpr std::size_t OutputBlock = 1 << 20;
  TToolTable table(Access(options));
  TDataCursor &cursor = table.Open();
  ChooseOrder(cursor, options.Natural, options.Index);
  TRecordJsonWriter writer(cursor);
  // One record image is reused for every record the cursor returns.
  std::vector<std::uint8_t> image(cursor.RecordSize());
  std::string text;
  // The extra quarter leaves room for the line that pushes the text past OutputBlock before it is
  // written.
  text.reserve(OutputBlock + OutputBlock / 4);
  const auto write = [&] {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
  };
  try {
    // The walk stops at the first result of Next other than NEXORA_NONE.
    cursor.First();
    while (cursor.Next(image.data()) == NEXORA_NONE) {
      // Natural order walks every physical record; deleted ones are not shown.
      if (!cursor.View(image).Deleted()) {
        writer.AppendLine(image, text);
        if (text.size() >= OutputBlock) {
          write();
        }
      }
    }
  } catch (...) {
    // The records printed before the failure stay printed.
    write();
    throw;
  }
  write();
  return 0;
}

// Stores one --field NAME=VALUE into the search image; the field's number.
std::int16_t ApplySearchField(TDataCursor &cursor, const std::string &spec, std::span<std::uint8_t> image) {
  // equals == 0 refuses an empty name, while an empty value is allowed.
  const std::size_t equals = spec.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw EUsageError("--field needs NAME=VALUE, not \"" + spec + "\"");
  }
  const std::string name = spec.substr(0, equals);
  const std::string text = spec.substr(equals + 1);
  const std::optional<std::string> bytes = Utf8ToWindows1252(name);
  // A name with no Windows-1252 form gets number 0, so it is refused as unknown just like a name
  // the table lacks.
  const std::int16_t number = bytes ? cursor.Table().DataFile().GetFieldNumber(*bytes) : 0;
  if (number < 1) {
    throw EUsageError("--field: unknown field \"" + name + "\"");
  }
  if (FieldKindOf(cursor.FieldDef(number)).Blob) {
    throw EUsageError("--field: BLOB field \"" + name + "\" not allowed in locate");
  }
  // The value as JSON when the field takes it so, else as a text.
  std::optional<std::string> problem;
  // The value is first tried as JSON, so "Age=42" stores the number 42. When it is not JSON or the
  // field refuses the JSON value, the raw text is tried as a JSON string, so "Name=Smith" stores
  // "Smith". If both fail, the message is the JSON attempt's problem when there was one, else the
  // text attempt's.
  try {
    problem = JsonToField(cursor, number, image, TJson::parse(text));
    if (!problem) {
      return number;
    }
  } catch (const nlohmann::json::exception &) {
    // Not JSON, or a number out of range: taken as a text below.
  }
  if (const std::optional<std::string> asText = JsonToField(cursor, number, image, TJson(text))) {
    throw EUsageError("--field \"" + name + "\": " + problem.value_or(*asText));
  }
  return number;
}

int Locate(const TOptions &options, std::ostream &out, std::ostream &err) {
  if (options.Fields.empty()) {
    throw EUsageError("locate needs --field NAME=VALUE");
  }
  if (options.Fields.size() > MaxLocateFields) {
    throw EUsageError("locate takes at most 128 fields");
  }
  TToolTable table(Access(options));
  TDataCursor &cursor = table.Open();
  ChooseOrder(cursor, options.Natural, options.Index);
  // ClearRecord gives the search image the values of a cleared record; the given fields are then
  // written over it.
  std::vector<std::uint8_t> search(cursor.RecordSize(), 0);
  cursor.ClearRecord(search);
  std::vector<std::int16_t> numbers;
  for (const std::string &spec : options.Fields) {
    numbers.push_back(ApplySearchField(cursor, spec, search));
  }
  // A partial length of 0 asks for whole-value matches. Otherwise it is the character count of the
  // last field's stored value. Example: --field Name=Sm --partial gives 2, or the UTF-16 unit
  // count for a wide string.
  std::int16_t partial = 0;
  if (options.Partial) {
    const TFieldDef &last = cursor.FieldDef(numbers.back());
    if (last.Type() != ftcString) {
      throw EUsageError("--partial needs a string field last, not \"" + Windows1252ToUtf8(last.Name()) + "\"");
    }
    // Its value's characters, as the table holds them (trimmed, cased).
    const TFieldValue value = cursor.View(search).Value(last);
    if (const auto *narrow = std::get_if<std::string>(&value)) {
      partial = static_cast<std::int16_t>(narrow->size());
    } else if (const auto *wide = std::get_if<std::u16string>(&value)) {
      partial = static_cast<std::int16_t>(wide->size());
    }
  }
  std::vector<std::uint8_t> found(cursor.RecordSize(), 0);
  // A search with no match is reported on err with status 1 rather than as an error.
  if (!cursor.Locator().LocateRecord(numbers, found, partial, options.CaseInsensitive, search)) {
    err << "nexora-table: no record matches\n";
    return 1;
  }
  std::string line;
  TRecordJsonWriter(cursor).AppendLine(found, line);
  out << line;
  return 0;
}

// Stands the table on the N-th record of the primary index, or fails with a usage error.
void StandOnRecord(TNEXORATable &table, const TOptions &options) {
  // Record numbers run from 1 to RecordCount in the primary index, and both ends are checked
  // before SetRecNo is called.
  if (!options.RecNo) {
    throw EUsageError(options.Command + " needs --recno N");
  }
  if (*options.RecNo < 1 || *options.RecNo > table.RecordCount()) {
    throw EUsageError("the table has no record number " + std::to_string(*options.RecNo));
  }
  table.SetRecNo(*options.RecNo);
}

int Update(const TOptions &options, std::istream &in, std::ostream &err) {
  TToolComponents components(options.Table, options.Passwords, options.ForceFlush);
  TNEXORATable &table = components.Table();
  table.Open();
  StandOnRecord(table, options);
  // The whole input is read as one JSON text before anything is changed.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  try {
    const TJson changes = ParseJson([&] { return ReadJson(text); }, "standard input");
    // Edit starts only after the input parsed. A value error while applying cancels the edit and
    // returns 1. Post runs only after every change applied, so any error it raises reaches
    // RunTableTool.
    table.Edit();
    try {
      ApplyObjectToTable(table, changes, "standard input");
    } catch (...) {
      table.Cancel();
      throw;
    }
  } catch (const EValueError &error) {
    err << error.what() << "\n";
    return 1;
  }
  table.Post();
  return 0;
}

int Delete(const TOptions &options) {
  TToolComponents components(options.Table, options.Passwords, options.ForceFlush);
  TNEXORATable &table = components.Table();
  table.Open();
  // The record is found through the same range check and positioning that update uses.
  StandOnRecord(table, options);
  table.Delete();
  return 0;
}

int Verify(const TOptions &options, std::ostream &out) {
  TToolTable table(Access(options));
  const TVerifyReport report = VerifyTable(table.Directory(), table.TableName());
  for (const TVerifyProblem &problem : report.Problems()) {
    out << problem.Text << "\n";
  }
  // Every problem found is printed, one per line. The status is 1 whenever the report is not
  // clean.
  return report.Clean() ? 0 : 1;
}

} // namespace

int RunTableTool(const std::vector<std::string> &arguments, std::istream &in, std::ostream &out, std::ostream &err) {
  try {
    // --version is answered only when it is the only argument; anywhere else it is an unknown
    // option.
    if (arguments.size() == 1 && arguments[0] == "--version") {
      out << Version << "\n";
      return 0;
    }
    const TOptions options = ParseOptions(arguments);
    // With no command, help goes to out with status 0 when --help was given, otherwise to err with
    // status 2.
    if (options.Command.empty() || (options.Help && options.Command.empty())) {
      (options.Help ? out : err) << ProgramHelp();
      return options.Help ? 0 : 2;
    }
    // The lookup also validates the command before --help is honoured. Example: "nexora-table
    // bogus --help" is a usage error.
    const auto help = CommandHelp.find(options.Command);
    if (help == CommandHelp.end()) {
      throw EUsageError("unknown command " + options.Command);
    }
    if (options.Help) {
      out << help->second;
      return 0;
    }
    // Every command needs a TABLE, so this is checked once before dispatch.
    if (options.Table.empty()) {
      throw EUsageError(options.Command + " needs a TABLE");
    }
    if (options.Command == "info") {
      TToolTable table(Access(options));
      out << TableInfo(table.Open()).dump(2) << "\n";
      return 0;
    }
    if (options.Command == "create") {
      return Create(options);
    }
    if (options.Command == "load") {
      return Load(options, in, out, err);
    }
    if (options.Command == "dump") {
      return Dump(options, out);
    }
    if (options.Command == "export" || options.Command == "import") {
      // Positional initialisation follows TStreamCommandOptions' member order: Table, Passwords,
      // Index, Natural, NoTransaction, ForceFlush.
      const TStreamCommandOptions streamOptions{options.Table,   options.Passwords,     options.Index,
                                                options.Natural, options.NoTransaction, options.ForceFlush};
      return options.Command == "export" ? ExportTable(streamOptions, out) : ImportTable(streamOptions, in, out);
    }
    if (options.Command == "locate") {
      return Locate(options, out, err);
    }
    if (options.Command == "update") {
      return Update(options, in, err);
    }
    if (options.Command == "delete") {
      return Delete(options);
    }
    if (options.Command == "recover") {
      return RecoverTable(Access(options), {.DiscardJournal = options.DiscardJournal}, out, err);
    }
    // Verify is the only command in CommandHelp not handled above.
    return Verify(options, out);
  } catch (const EUsageError &error) {
    err << "nexora-table: " << error.what() << "\nTry 'nexora-table --help'.\n";
    return 2;
  } catch (const ENEXORAEngineError &error) {
    err << error.what() << "\n";
    return 1;
  } catch (const std::exception &error) {
    // Anything else (a file the system refuses, memory) ends the run as an error too.
    err << "nexora-table: " << error.what() << "\n";
    return 1;
  }
}

} // namespace nexora::cli
