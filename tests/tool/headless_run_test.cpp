// The headless run: its log, JSON and CSV outputs, error reports, passwords and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/error_codes.h"
#include "tool/blob_table_fixture.h"
#include "tool/headless_run.h"
#include "tool/interrupt_signal.h"

namespace nexora {
namespace {

using namespace testing;
using TJson = nlohmann::ordered_json;

// The keys of a JSON object in their order.
std::vector<std::string> Keys(const TJson &object) {
  std::vector<std::string> keys;
  // ordered_json keeps keys in insertion order, so this vector shows the order in which the writer
  // emitted them, and the tests can pin that order.
  for (const auto &[key, value] : object.items()) {
    keys.push_back(key);
  }
  return keys;
}

// Splits the text at each newline with getline. A final newline adds no empty element and an empty
// text gives no lines, so comparisons do not depend on whether the output ends with a newline.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// One headless run of the files with its outputs and status.
struct THeadlessResult {
  // Exit status returned by RunHeadless. The tests below expect 0 when every file ran, 1 when any
  // failed and InterruptedStatus after Ctrl-C.
  int status;
  // Everything written to the out stream: log lines, JSON or CSV.
  std::string out;
  // Everything written to the err stream: error lines and progress.
  std::string err;
};

// Runs the files headless in the given output format with the given passwords and captures both
// streams in memory. When also is non-null it is passed to RunHeadless as an extra report.
THeadlessResult Headless(TToolOptions::TOutput output, const std::vector<std::string> &files,
                         const std::vector<std::string> &passwords = {}, THistogramReport *also = nullptr) {
  TToolOptions options;
  options.headless = true;
  options.output = output;
  options.files = files;
  options.passwords = passwords;
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunHeadless(options, out, err, also);
  return {status, out.str(), err.str()};
}

class HeadlessRun : public ::testing::Test {
protected:
  // Each test starts with no remembered passwords, so an encrypted table opens only with a
  // password that the test itself supplies.
  void SetUp() override { ForgetDefaultPasswords(); }
};

TEST_F(HeadlessRun, LogLinesOfEveryRunOnePerLine) {
  TBlobTableFixture tables;
  tables.CreateTable("a", {{"Data"}}, {{5}, {7}});
  const std::string path = tables.Path("a.dat");
  // The same path twice makes two separate runs, whose log lines follow one another on out.
  const THeadlessResult result = Headless(TToolOptions::TOutput::Log, {path, path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Values 5 and 7: a sum of 12 over two non-empty values gives an average of 6, and the largest
  // is 7.
  const std::vector<std::string> once = {" Processing " + path, " working on Data", "Average BLOB size is 6",
                                         "Largest BLOB size is 7", " All Done! "};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Lines(result.out), twice);
}

TEST_F(HeadlessRun, JsonDocumentHoldsEveryRunAndTheErrorOfAFailedOne) {
  TBlobTableFixture tables;
  tables.CreateTable("good", {{"Notes"}, {"Photo"}}, {{0, 600}, {30, 100}, {10, 400}}, {.BlockSize = 512});
  const std::string good = tables.Path("good.dat");
  const std::string missing = tables.Path("missing.dat");
  // The missing file sits between two good runs, to show that a failure does not stop the files
  // after it.
  const THeadlessResult result = Headless(TToolOptions::TOutput::Json, {good, missing, good});
  // Status is 1 because one of the three files failed, even though two succeeded.
  EXPECT_EQ(result.status, 1);

  const TJson document = TJson::parse(result.out);
  EXPECT_EQ(Keys(document), std::vector<std::string>{"runs"});
  ASSERT_EQ(document["runs"].size(), 3u);
  const TJson &run = document["runs"][0];
  EXPECT_EQ(Keys(run), (std::vector<std::string>{"file", "blobBlockBytes", "log", "series", "error", "cancelled",
                                                 "whatIf", "suggestedBlockSize"}));
  EXPECT_EQ(run["file"], good);
  EXPECT_EQ(run["cancelled"], false);
  EXPECT_EQ(run["blobBlockBytes"], 512);
  // Eight lines: the start, then for each of the two fields its working-on, average and largest
  // lines, then the end.
  EXPECT_EQ(run["log"].size(), 8u);
  EXPECT_EQ(run["log"][0], " Processing " + good);
  EXPECT_TRUE(run["error"].is_null());
  ASSERT_EQ(run["series"].size(), 2u);
  const TJson &photo = run["series"][1];
  EXPECT_EQ(Keys(photo),
            (std::vector<std::string>{"item", "field", "nonEmpty", "sum", "average", "largest", "bars", "storage"}));
  // Items are numbered from 0 across the whole command: Notes is 0 and Photo is 1.
  EXPECT_EQ(photo["item"], "1 " + good + " Photo");
  EXPECT_EQ(photo["field"], "Photo");
  EXPECT_EQ(photo["nonEmpty"], 3);
  EXPECT_EQ(photo["sum"], 1100);
  // Photo's values 600, 100 and 400 sum to 1100, and 1100 / 3 is truncated to 366.
  EXPECT_EQ(photo["average"], 366);
  EXPECT_EQ(photo["largest"], 600);
  ASSERT_EQ(photo["bars"].size(), 3u);
  EXPECT_EQ(Keys(photo["bars"][0]), (std::vector<std::string>{"label", "count", "colour"}));
  // Bars are ordered by size: 100 comes first and 600 last, each with its own colour string.
  EXPECT_EQ(photo["bars"][0], (TJson{{"label", "100"}, {"count", 1}, {"colour", "#008000"}}));
  EXPECT_EQ(photo["bars"][2], (TJson{{"label", "600"}, {"count", 1}, {"colour", "#800080"}}));
  // Notes holds 0, 30 and 10, so its third bar is 30, which lies above that field's average of 20.
  EXPECT_EQ(run["series"][0]["bars"][2], (TJson{{"label", "30"}, {"count", 1}, {"colour", "#FF0000"}}));

  const TJson &failed = document["runs"][1];
  EXPECT_EQ(failed["file"], missing);
  // The table never opened, so the run has no block size, no log and no series.
  EXPECT_TRUE(failed["blobBlockBytes"].is_null());
  EXPECT_EQ(failed["log"], TJson::array());
  EXPECT_EQ(failed["series"], TJson::array());
  EXPECT_EQ(Keys(failed["error"]), (std::vector<std::string>{"code", "message"}));
  EXPECT_EQ(failed["error"]["code"], NEXORA_OSENOENT);
  const std::string message = failed["error"]["message"];
  // Only the start of the message is fixed; the rest is left free.
  EXPECT_TRUE(message.starts_with("NEXORA Engine Error # 11010 ")) << message;
  // The error line names the program and the file as given; the JSON keeps the bare message.
  EXPECT_EQ(Lines(result.err), std::vector<std::string>{"nexora-blob-histogram: " + missing + ": " + message});
  EXPECT_EQ(failed["cancelled"], false);

  // The run after the failed one numbers its items on.
  EXPECT_EQ(document["runs"][2]["series"][0]["item"], "2 " + good + " Notes");
}

TEST_F(HeadlessRun, CsvRowsPerBarWithQuotedFields) {
  // The fixture's folder name holds a comma and double quotes, so the item field must be quoted in
  // the CSV.
  TBlobTableFixture tables("odd, \"q\"");
  tables.CreateTable("c", {{"Data"}}, {{0}, {0}, {2000}, {3000}}, {.BlockSize = 512});
  const std::string path = tables.Path("c.dat");
  const THeadlessResult result = Headless(TToolOptions::TOutput::Csv, {path});
  EXPECT_EQ(result.status, 0);
  // The folder part of the path, before the odd name.
  const std::string folder = path.substr(0, path.find("odd, "));
  // CSV quoting: the whole field goes in quotes and each inner quote is doubled. The item is
  // number 0, as it is the only one.
  const std::string item = "\"0 " + folder + "odd, \"\"q\"\"/c.dat Data\"";
  // One row per bar follows the header. The two empty values share bar 0 with count 2, and
  // cancelled is 0 on every row.
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{"item,field,label,count,colour,cancelled", item + ",Data,0,2,#008000,0",
                                      item + ",Data,2000,1,#00FF00,0", item + ",Data,3000,1,#800080,0"}));
}

TEST_F(HeadlessRun, CsvWithWhatIfPrintsTheWhatIfRowsInsteadOfTheBars) {
  TBlobTableFixture tables;
  tables.CreateTable("w", {{"A"}, {"B"}}, {{0, 100}, {500, 0}}, {.BlockSize = 512});
  const std::string path = tables.Path("w.dat");
  TToolOptions options;
  options.headless = true;
  options.output = TToolOptions::TOutput::Csv;
  options.whatIf = true;
  options.files = {path};
  std::ostringstream out, err;
  EXPECT_EQ(RunHeadless(options, out, err), 0);
  const std::vector<std::string> lines = Lines(out.str());
  // A header, then 11 block-size rows for A, 11 for B and 11 for the table as a whole, so the
  // table rows start at index 23.
  ASSERT_EQ(lines.size(), 1u + 3 * 11);
  EXPECT_EQ(lines[0], "file,field,blockSize,blocks,fileBytes,averageChain,suggested,cancelled");
  // A: one value of 500 bytes: 11 blocks of 64 (payload 46); B: 100 bytes, 3 blocks of 64.
  EXPECT_EQ(lines[1], path + ",A,64,11,704,11,,0");
  // B's 100 bytes, at a payload of 46 per 64-byte block, need 3 blocks or 192 bytes. The suggested
  // column is left empty on per-field rows.
  EXPECT_EQ(lines[12], path + ",B,64,3,192,3,,0");
  // The table: both, 14 blocks of 64, 7 per value; 128 (payload 110) the smallest file.
  EXPECT_EQ(lines[23], path + ",,64,14,896,7,0,0");
  // At 128 bytes (payload 110), A's 500 bytes need 5 blocks and B's 100 need 1. That is 6 blocks
  // and 768 bytes, the smallest file, so this row carries suggested 1. The zero-length values add
  // no blocks and do not count in the per-value average.
  EXPECT_EQ(lines[24], path + ",,128,6,768,3,1,0");
  // At 512 the two values fill 3 blocks, and the chain average of 3 / 2 is printed as 1.5, not
  // rounded.
  EXPECT_EQ(lines[26], path + ",,512,3,1536,1.5,0,0");
}

TEST_F(HeadlessRun, PasswordsOfTheCommandLineOpenEncryptedTables) {
  TBlobTableFixture tables;
  // The stored password carries a single non-ASCII byte; the third case gives the password in
  // UTF-8.
  tables.CreateTable("vault", {{"Data"}}, {{40}}, {.Password = "s\xE9same"});
  const std::string path = tables.Path("vault.dat");
  struct TCase {
    std::string Name;
    std::vector<std::string> Passwords;
    int Status;
    TJson Error;
  };
  // With no password, or with the unaccented spelling, the open fails with the rights error and
  // the run yields no series. The right password works even when a wrong one comes before it in
  // the list.
  const std::vector<TCase> cases = {
      {"no password", {}, 1, NEXORA_NOTSUFFTABLERIGHTS},
      {"a wrong one", {"sesame"}, 1, NEXORA_NOTSUFFTABLERIGHTS},
      {"the right one given in UTF-8 among others", {"other", "s\u00E9same"}, 0, nullptr},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Name);
    // Forgets passwords between cases, so that one accepted in an earlier case cannot open the
    // table in a later one.
    ForgetDefaultPasswords();
    const THeadlessResult result = Headless(TToolOptions::TOutput::Json, {path}, test.Passwords);
    EXPECT_EQ(result.status, test.Status);
    const TJson run = TJson::parse(result.out)["runs"][0];
    // The value is null when the run succeeded and the engine code otherwise, so one comparison
    // covers both kinds of case.
    EXPECT_EQ(run["error"].is_null() ? TJson(nullptr) : run["error"]["code"], test.Error);
    // A good run yields one series for the table's one BLOB field; a failed run yields none.
    EXPECT_EQ(run["series"].size(), test.Error.is_null() ? 1u : 0u);
  }
}

// Counts the report calls it receives; its own item count is never the one used.
class TCountingReport : public THistogramReport {
public:
  void TableOpened(std::int32_t) override { ++opened; }
  void AddLogLine(const std::string &) override { ++lines; }
  std::size_t ItemCount() const override { return 1000; }
  void AddSeries(const std::string &itemText, const std::string &) override { items.push_back(itemText); }
  void AddBar(std::int32_t, const std::string &, TBarColour) override { ++bars; }
  void FieldSummary(const THistogramFieldSummary &) override { ++summaries; }
  // Only the last progress pair is kept, which lets the test see that the walk ended at its full
  // count.
  void Progress(std::int64_t done, std::int64_t count) override { lastProgress = {done, count}; }

  int opened = 0;
  int lines = 0;
  std::vector<std::string> items;
  int bars = 0;
  int summaries = 0;
  std::pair<std::int64_t, std::int64_t> lastProgress;
};

TEST_F(HeadlessRun, AlsoReceivesEveryReportCall) {
  TBlobTableFixture tables;
  std::vector<std::vector<std::int32_t>> rows;
  for (int i = 0; i < 1500; ++i) {
    // A cycles through 3 sizes and B through 5, so the run draws 3 + 5 bars.
    rows.push_back({i % 3, i % 5});
  }
  tables.CreateTable("t", {{"A"}, {"B"}}, rows);
  const std::string path = tables.Path("t.dat");
  TCountingReport also;
  const THeadlessResult result = Headless(TToolOptions::TOutput::Log, {path}, {}, &also);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(also.opened, 1);
  // Every log line sent to also is also one line of out.
  EXPECT_EQ(also.lines, static_cast<int>(Lines(result.out).size()));
  EXPECT_EQ(also.items, (std::vector<std::string>{"0 " + path + " A", "1 " + path + " B"}));
  EXPECT_EQ(also.summaries, 2);
  EXPECT_EQ(also.bars, 3 + 5);
  // The last progress call reports all 1500 records done.
  EXPECT_EQ(also.lastProgress, (std::pair<std::int64_t, std::int64_t>{1500, 1500}));
}

// Raises SIGINT from inside the run: at its first progress report, or when it logs the
// given line. Asks for nothing itself.
class TInterruptingReport : public TCountingReport {
public:
  // An empty atLine makes Progress the trigger; otherwise the trigger is the log line equal to
  // atLine.
  explicit TInterruptingReport(std::string atLine = {}) : atLine_(std::move(atLine)) {}
  void Progress(std::int64_t, std::int64_t) override {
    if (atLine_.empty()) {
      Interrupt();
    }
  }
  void AddLogLine(const std::string &line) override {
    if (line == atLine_) {
      Interrupt();
    }
  }

private:
  // raised_ limits the report to one SIGINT, so repeated calls do not raise it again.
  void Interrupt() {
    if (!raised_) {
      raised_ = true;
      // std::raise runs the handler installed by the test's TInterruptCatcher before it returns,
      // inside the report call.
      std::raise(SIGINT);
    }
  }
  std::string atLine_;
  bool raised_ = false;
};

// A table long enough for progress reports: 3000 records (three questions at 1024 each)
// over two BLOB fields, walked in one pass.
std::string LongTable(TBlobTableFixture &tables) {
  std::vector<std::vector<std::int32_t>> rows;
  for (int i = 0; i < 3000; ++i) {
    // A takes the sizes 0 to 6 in turn, and every B value is left unwritten.
    rows.push_back({i % 7, Unwritten});
  }
  tables.CreateTable("long", {{"A"}, {"B"}}, rows);
  return tables.Path("long.dat");
}

// Ctrl-C caught by the catcher: the run under way ends cancelled, the files after it are
// skipped, every output still comes whole with the run marked, and the status is 130.
TEST_F(HeadlessRun, AnInterruptCancelsTheRunUnderWayAndSkipsTheRest) {
  TBlobTableFixture tables;
  const std::string path = LongTable(tables);
  struct TCase {
    std::string name;
    std::string interruptAt; // empty: at the first progress report
    TToolOptions::TOutput output;
    bool whatIf;
    std::function<void(const std::string &out)> check;
  };
  const std::vector<TCase> cases = {
      {"json, mid-walk", "", TToolOptions::TOutput::Json, false,
       [&](const std::string &out) {
         const TJson runs = TJson::parse(out)["runs"];
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0]["cancelled"], true);
         // Cancelled at the first progress report, the log holds only the start line and the
         // cancel line. whatIf is null because what-if is off.
         EXPECT_EQ(runs[0]["log"], (TJson{" Processing " + path, " Cancelled "}));
         EXPECT_TRUE(runs[0]["error"].is_null());
         EXPECT_TRUE(runs[0]["whatIf"].is_null());
       }},
      {"json, between two runs", " All Done! ", TToolOptions::TOutput::Json, false,
       [&](const std::string &out) {
         const TJson runs = TJson::parse(out)["runs"];
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0]["cancelled"], false);
         EXPECT_EQ(runs[0]["log"].back(), " All Done! ");
       }},
      {"log", "", TToolOptions::TOutput::Log, false,
       [&](const std::string &out) {
         EXPECT_EQ(Lines(out), (std::vector<std::string>{" Processing " + path, " Cancelled "}));
       }},
      {"csv", "", TToolOptions::TOutput::Csv, false,
       [&](const std::string &out) {
         // A cancelled CSV run yields, after the header, one row holding the path with empty
         // columns and cancelled set to 1.
         EXPECT_EQ(Lines(out), (std::vector<std::string>{"item,field,label,count,colour,cancelled", path + ",,,,,1"}));
       }},
      {"csv what-if", "", TToolOptions::TOutput::Csv, true,
       [&](const std::string &out) {
         EXPECT_EQ(Lines(out),
                   (std::vector<std::string>{"file,field,blockSize,blocks,fileBytes,averageChain,suggested,cancelled",
                                             path + ",,,,,,,1"}));
       }},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh catcher is made for each case, and its flag starts cleared, as the next line checks.
    const TInterruptCatcher catcher;
    EXPECT_FALSE(InterruptRequested());
    TInterruptingReport interrupting(test.interruptAt);
    TToolOptions options;
    options.headless = true;
    options.output = test.output;
    options.whatIf = test.whatIf;
    options.files = {path, path, path};
    std::ostringstream out, err;
    // Every output format ends the command with InterruptedStatus.
    EXPECT_EQ(RunHeadless(options, out, err, &interrupting), InterruptedStatus);
    EXPECT_TRUE(InterruptRequested());
    // Cancelling writes nothing to err.
    EXPECT_EQ(err.str(), "");
    test.check(out.str());
  }
  // Without an interrupt the same files all run.
  const THeadlessResult whole = Headless(TToolOptions::TOutput::Json, {path, path, path});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(TJson::parse(whole.out)["runs"].size(), 3u);
}

// With progress on, err shows each file's walk on one line rewritten in place and cleared
// at the file's end, before the error line of a failed file.
TEST_F(HeadlessRun, ProgressIsRewrittenInPlaceAndClearedBeforeErrors) {
  TBlobTableFixture tables;
  const std::string path = LongTable(tables);
  const std::string missing = tables.Path("missing.dat");
  TToolOptions options;
  options.headless = true;
  options.files = {path, missing};
  // Progress goes to err, alongside the default log output on out.
  options.progress = true;
  std::ostringstream out, err;
  EXPECT_EQ(RunHeadless(options, out, err), 1);
  // Each update begins with a carriage return, so it overwrites the previous one on the same
  // terminal line.
  const std::string shown = "\rnexora-blob-histogram: " + path + ": ";
  const std::string text = err.str();
  // Updates come every 1024 records and once at the end, each followed by ESC [K to erase whatever
  // a longer earlier update left. After the walk, \r ESC [K clears the line before the missing
  // file's error.
  const std::string expectedStart = shown + "1024 of 3000 records\033[K" + shown + "2048 of 3000 records\033[K" +
                                    shown + "3000 of 3000 records\033[K\r\033[Knexora-blob-histogram: " + missing +
                                    ": NEXORA Engine Error # 11010 ";
  EXPECT_TRUE(text.starts_with(expectedStart)) << text;
  // The error line is the only line that ends in a newline; progress updates never do.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // The log on out holds no progress.
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

} // namespace
} // namespace nexora
