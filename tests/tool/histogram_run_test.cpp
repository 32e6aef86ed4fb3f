// The histogram run over real tables read through the default components.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/nexora_table.h"
#include "engine/engine_error.h"
#include "platform/os/posix_io.h"
#include "tool/blob_table_fixture.h"
#include "tool/histogram_run.h"
#include "tool/run_record.h"

namespace nexora {
namespace {

using namespace testing;

// One-letter colour names keep the expected bars of each case on one line.
constexpr TBarColour G = TBarColour::Green;
constexpr TBarColour L = TBarColour::Lime;
constexpr TBarColour R = TBarColour::Red;
constexpr TBarColour P = TBarColour::Purple;

class HistogramRun : public ::testing::Test {
protected:
  // Starts each test without remembered passwords, so the encrypted table cannot be opened by a
  // password from an earlier test.
  void SetUp() override { ForgetDefaultPasswords(); }

  // One run on the table through the fixture's component, recorded as its own run.
  const TRunRecord &Run(const std::string &path) {
    // Each run gets a new record. The recorder keeps earlier runs and its item count across calls,
    // and that count numbers the items of later runs.
    recorder_.BeginRun(path);
    RunHistogram(table_, path, recorder_);
    return recorder_.Runs().back();
  }

  TBlobTableFixture tables_;
  // One table component is shared by all runs of a test; each test checks that it is closed again
  // after a run.
  TNEXORATable table_;
  TRunRecorder recorder_;
};

// n copies of a size.
std::vector<std::vector<std::int32_t>> Rows(std::initializer_list<std::pair<std::int32_t, int>> sizes) {
  std::vector<std::vector<std::int32_t>> rows;
  for (const auto &[size, copies] : sizes) {
    // Appends that many copies of a single-field row holding the size.
    rows.insert(rows.end(), static_cast<std::size_t>(copies), {size});
  }
  return rows;
}

// Summary is given as nonEmpty, sum, average and largest, in that order.
struct TFieldCase {
  std::string Name;
  std::uint32_t BlockSize;
  std::uint8_t Compression;
  std::vector<std::vector<std::int32_t>> Rows;
  THistogramFieldSummary Summary;
  std::vector<TExpectedBar> Bars;
};

TEST_F(HistogramRun, OneBlobFieldCountsSizesAndColoursBars) {
  // A worked case: 100 ones, 10238, 10239 and 1000000 give 103 non-empty values summing to
  // 1020577. The average is 1020577 / 103 = 9908, truncated, and 10239 and 1000000 land together
  // in bar 10240.
  const std::vector<TFieldCase> cases = {
      {"no records", 512, 0, {}, {0, 0, 0, 0}, {}},
      {"empty and null values only", 512, 0, Rows({{0, 2}, {Unwritten, 1}}), {0, 0, 0, 0}, {{"0", 3, G}}},
      {"empty values count in bucket 0 but not in the average",
       512, 0, Rows({{0, 1}, {10, 1}, {20, 1}}), {2, 30, 15, 20}, {{"0", 1, G}, {"10", 1, G}, {"20", 1, R}}},
      {"10238 has its own bar, 10239 and larger share 10240",
       512, 0, Rows({{1, 100}, {10238, 1}, {10239, 1}, {1'000'000, 1}}),
       {103, 1'020'577, 9908, 1'000'000}, {{"1", 100, G}, {"10238", 1, P}, {"10240", 2, P}}},
      {"an average of 10240 or more draws no bars", 512, 0, Rows({{20'000, 1}, {30'000, 1}}),
       {2, 50'000, 25'000, 30'000}, {}},
      {"the average's bucket is green, the one above red", 512, 0, Rows({{99, 1}, {100, 1}, {101, 1}}),
       {3, 300, 100, 101}, {{"99", 1, G}, {"100", 1, G}, {"101", 1, R}}},
      {"the average's bucket is lime, the one above purple", 128, 0, Rows({{199, 1}, {200, 1}, {201, 1}}),
       {3, 600, 200, 201}, {{"199", 1, L}, {"200", 1, L}, {"201", 1, P}}},
      {"below the average 511 is green and 512 lime with blocks of 512",
       512, 0, Rows({{511, 1}, {512, 1}, {2000, 2}}), {4, 5023, 1255, 2000},
       {{"511", 1, G}, {"512", 1, L}, {"2000", 2, P}}},
      {"compressed values count by their expanded size", 512, 6, Rows({{3000, 1}, {5000, 2}}),
       {3, 13'000, 4333, 5000}, {{"3000", 1, L}, {"5000", 2, P}}},
  };
  // The cases share the recorder, so the single series of case i is item i, the no-records case
  // included.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TFieldCase &test = cases[i];
    SCOPED_TRACE(test.Name);
    const std::string path = tables_.Path("case" + std::to_string(i) + ".dat");
    // The compression byte goes with the field, and the compressed case still reads 3000 and 5000
    // as expanded sizes: 13000 / 3 = 4333.
    tables_.CreateTable("case" + std::to_string(i), {{"Data", test.Compression}}, test.Rows,
                        {.BlockSize = test.BlockSize});

    const TRunRecord &run = Run(path);
    EXPECT_EQ(run.blobBlockBytes, static_cast<std::int32_t>(test.BlockSize));
    EXPECT_EQ(run.log, (std::vector<std::string>{" Processing " + path, " working on Data",
                                                 "Average BLOB size is " + std::to_string(test.Summary.average),
                                                 "Largest BLOB size is " + std::to_string(test.Summary.largest),
                                                 " All Done! "}));
    ASSERT_EQ(run.series.size(), 1u);
    EXPECT_EQ(run.series[0].item, std::to_string(i) + " " + path + " Data");
    EXPECT_EQ(run.series[0].field, "Data");
    ASSERT_TRUE(run.series[0].summary.has_value());
    const THistogramFieldSummary &summary = *run.series[0].summary;
    EXPECT_EQ(summary.nonEmpty, test.Summary.nonEmpty);
    EXPECT_EQ(summary.sum, test.Summary.sum);
    EXPECT_EQ(summary.average, test.Summary.average);
    EXPECT_EQ(summary.largest, test.Summary.largest);
    EXPECT_EQ(BarsOf(run.series[0]), test.Bars);
    // The run closes the table again once it finishes.
    EXPECT_FALSE(table_.Active());
  }
}

TEST_F(HistogramRun, ATableWithoutBlobFieldsLogsOnlyItsStartAndEnd) {
  // A table with no BLOB fields and two rows.
  tables_.CreateTable("plain", {}, {{}, {}}, {.WithLabel = true});
  const std::string path = tables_.Path("plain.dat");
  const TRunRecord &run = Run(path);
  EXPECT_EQ(run.log, (std::vector<std::string>{" Processing " + path, " All Done! "}));
  EXPECT_TRUE(run.series.empty());
  // With no series, the recorder's item count stays at 0.
  EXPECT_EQ(recorder_.ItemCount(), 0u);
}

TEST_F(HistogramRun, EachBlobFieldHasItsOwnCountsAndItemsNumberOnOverRuns) {
  // Names are Windows-1252 in the table and UTF-8 in the report.
  const std::string photo = "Foto\xE9";
  // Notes holds 10, an empty value and an unwritten value. The second field holds 700, 700 and
  // 900, so its average is 2300 / 3 = 766.
  tables_.CreateTable("two", {{"Notes"}, {photo}}, {{10, 700}, {0, 700}, {Unwritten, 900}}, {.WithLabel = true});
  const std::string path = tables_.Path("two.dat");

  // The same file runs twice: the logs match, but on the second pass the items go on from 2.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const TRunRecord &run = Run(path);
    EXPECT_EQ(run.log, (std::vector<std::string>{" Processing " + path, " working on Notes", "Average BLOB size is 10",
                                                 "Largest BLOB size is 10", " working on Foto\u00E9",
                                                 "Average BLOB size is 766", "Largest BLOB size is 900",
                                                 " All Done! "}));
    ASSERT_EQ(run.series.size(), 2u);
    EXPECT_EQ(run.series[0].item, std::to_string(2 * pass) + " " + path + " Notes");
    EXPECT_EQ(run.series[1].item, std::to_string(2 * pass + 1) + " " + path + " Foto\u00E9");
    EXPECT_EQ(run.series[1].field, "Foto\u00E9");
    // The empty value and the unwritten value share bar 0.
    EXPECT_EQ(BarsOf(run.series[0]), (std::vector<TExpectedBar>{{"0", 2, G}, {"10", 1, G}}));
    EXPECT_EQ(BarsOf(run.series[1]), (std::vector<TExpectedBar>{{"700", 2, L}, {"900", 1, P}}));
  }
  EXPECT_EQ(recorder_.ItemCount(), 4u);
}

TEST_F(HistogramRun, ARelativePathIsOpenedAndShownAsItsFullPath) {
  tables_.CreateTable("rel", {{"Data"}}, {{5}});
  const std::string full = tables_.Path("rel.dat");
  // The path relative to the current directory; it must differ from the full path for the test to
  // mean anything.
  const std::string relative = std::filesystem::relative(full).string();
  ASSERT_NE(relative, full);
  const TRunRecord &run = Run(relative);
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.front(), " Processing " + full);
  ASSERT_EQ(run.series.size(), 1u);
  EXPECT_EQ(run.series[0].item, "0 " + full + " Data");
  // FullTablePath resolves ./x/.. away, and an empty path stays empty.
  EXPECT_EQ(FullTablePath("./x/../" + relative), full);
  EXPECT_EQ(FullTablePath(""), "");
}

// The error a run raised; it must raise an engine error.
ENEXORAEngineError RunError(const std::function<void()> &run) {
  // Runs the callable and returns the engine error it throws. If it throws none, this records a
  // failure and throws logic_error, since there is no error to return.
  try {
    run();
  } catch (const ENEXORAEngineError &error) {
    return error;
  }
  ADD_FAILURE() << "the run raised no engine error";
  throw std::logic_error("no engine error");
}

TEST_F(HistogramRun, OpenFailuresReportNothingAndLeaveTheTableClosed) {
  tables_.CreateTable("vault", {{"Data"}}, {{40}}, {.Password = "secret"});
  struct TCase {
    std::string Name;
    std::string File;
    TErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"missing file", "missing.dat", NEXORA_OSENOENT},
      {"encrypted table without its password", "vault.dat", NEXORA_NOTSUFFTABLERIGHTS},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Name);
    // Run calls BeginRun before the open, so Runs().back() below is the failed run.
    const ENEXORAEngineError error = RunError([&] { Run(tables_.Path(test.File)); });
    EXPECT_EQ(error.ErrorCode(), test.Code);
    EXPECT_TRUE(std::string(error.what()).starts_with("NEXORA Engine Error # " + std::to_string(test.Code) + " "))
        << error.what();
    EXPECT_FALSE(table_.Active());
    // The open failed, so neither a block size nor even the start line was recorded.
    EXPECT_FALSE(recorder_.Runs().back().blobBlockBytes.has_value());
    EXPECT_TRUE(recorder_.Runs().back().log.empty());
  }
}

// Passes every call on to a recorder and makes the next file read fail once the first
// series is added, so that the run fails while the table is open.
class TFailingReadReport : public TRunRecorder {
public:
  void AddSeries(const std::string &itemText, const std::string &fieldName) override {
    TRunRecorder::AddSeries(itemText, fieldName);
    InjectOSFault(TOSCall::Read, 1, EIO);
  }
};

TEST_F(HistogramRun, ARunEndedByAnErrorClosesTheTableSoThatTheNextRunWorks) {
  std::vector<std::vector<std::int32_t>> rows;
  for (int i = 0; i < 200; ++i) {
    rows.push_back({1000 + i});
  }
  // 200 values of 1000 to 1199 in 64-byte blocks. Each value spans several blocks, so reads
  // continue after the first series is added.
  tables_.CreateTable("big", {{"Data"}}, rows, {.BlockSize = 64});
  const std::string path = tables_.Path("big.dat");

  TFailingReadReport failing;
  failing.BeginRun(path);
  const ENEXORAEngineError error = RunError([&] { RunHistogram(table_, path, failing); });
  // Clears the injected fault so the second run reads normally.
  ClearOSFaults();
  EXPECT_EQ(error.ErrorCode(), NEXORA_READERR) << error.what();
  EXPECT_FALSE(table_.Active());
  // What was reported before the failure stays.
  EXPECT_EQ(failing.Runs()[0].log, (std::vector<std::string>{" Processing " + path, " working on Data"}));
  ASSERT_EQ(failing.Runs()[0].series.size(), 1u);
  // The field's summary never arrived, so it stays empty.
  EXPECT_FALSE(failing.Runs()[0].series[0].summary.has_value());

  const TRunRecord &run = Run(path);
  EXPECT_EQ(run.log.back(), " All Done! ");
  ASSERT_EQ(run.series.size(), 1u);
  ASSERT_TRUE(run.series[0].summary.has_value());
  EXPECT_EQ(run.series[0].summary->nonEmpty, 200);
  // The largest value is 1000 + 199 = 1199.
  EXPECT_EQ(run.series[0].summary->largest, 1199);
  EXPECT_FALSE(table_.Active());
}

} // namespace
} // namespace nexora
