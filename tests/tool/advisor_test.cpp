// What the BLOB sizes cost in the BLOB file, what other block sizes would cost, the
// one-pass walk of several BLOB fields and the cancelled run, on tables made for the
// purpose. Expected figures are computed here from the values the test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "components/nexora_table.h"
#include "engine/engine_error.h"
#include "tool/blob_storage.h"
#include "tool/blob_table_fixture.h"
#include "tool/histogram_run.h"
#include "tool/run_csv.h"
#include "tool/run_json.h"
#include "tool/run_record.h"

namespace nexora {

// gtest prints a TBlobStorageFigures field by field through this when an EXPECT_EQ on figures
// fails. It lives in namespace nexora so that argument-dependent lookup finds it.
void PrintTo(const TBlobStorageFigures &f, std::ostream *out) {
  *out << "{values " << f.values << ", stored " << f.storedBytes << ", expanded " << f.expandedBytes << ", blocks "
       << f.blocks << ", file " << f.fileBytes << ", header " << f.headerBytes << ", tail " << f.tailBytes << ", p50 "
       << f.p50 << ", p90 " << f.p90 << ", p99 " << f.p99 << "}";
}

namespace {

using namespace testing;

// These are the bytes each BLOB block spends on its header, so a block of B bytes carries B - 18
// bytes of a value. At 512 the payload is 494 bytes, and at 64 it is 46.
constexpr std::int32_t Header = 18;
// These are the eleven powers of two from 64 to 65536 that every what-if lists. A table's own
// block size that is not on this list is inserted among them in order.
const std::vector<std::int32_t> StandardSizes = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

// The bytes the fixture writes for a value of the size (its pattern).
std::vector<std::uint8_t> PatternOf(std::int32_t size) {
  // This must match the fixture's pattern byte for byte. Expect compresses these bytes to predict
  // the stored size the engine wrote.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<std::uint8_t>(k % 13);
  }
  return bytes;
}

// The figures of one field as this test works them out: from the sizes written and the
// stored sizes (compressed by the engine's Compress when the field compresses).
struct TExpected {
  // Only sizes above zero are kept here. stored holds the matching stored size at the same index,
  // so the two vectors always have equal length.
  std::vector<std::int64_t> expanded; // non-empty values
  std::vector<std::int64_t> stored;

  // Counts ceil(stored / payload) by repeated subtraction, so a stored size of 0 takes no block.
  // Example at 512 (payload 494): 989 leaves 495, then 1, then -493, which gives 3 blocks.
  static std::int64_t Blocks(std::int64_t stored, std::int64_t blockSize) {
    const std::int64_t payload = blockSize - Header;
    std::int64_t blocks = 0;
    for (std::int64_t left = stored; left > 0; left -= payload) {
      ++blocks;
    }
    return blocks;
  }
  // Adds up the per-value block counts at any block size. The what-if rows for other sizes are
  // predicted this way from the same stored sizes.
  std::int64_t BlocksAt(std::int64_t blockSize) const {
    std::int64_t sum = 0;
    for (const std::int64_t s : stored) {
      sum += Blocks(s, blockSize);
    }
    return sum;
  }
  std::int32_t Percentile(int percent) const {
    // With no values every percentile is 0, as in the all-zero figures of an empty field.
    if (expanded.empty()) {
      return 0;
    }
    std::vector<std::int64_t> sorted = expanded;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: the smallest value with at least percent % of the values at or below it.
    for (std::size_t rank = 1; rank <= sorted.size(); ++rank) {
      // Example with 6 values: p50 stops at rank 3 (300 >= 300), and p90 and p99 stop at rank 6
      // (600 >= 540, 600 >= 594).
      if (rank * 100 >= static_cast<std::size_t>(percent) * sorted.size()) {
        return static_cast<std::int32_t>(sorted[rank - 1]);
      }
    }
    // Reached only when percent exceeds 100, since otherwise the rank equal to the count always
    // passes the test.
    return static_cast<std::int32_t>(sorted.back());
  }
  // File bytes are whole blocks. What remains after the headers and the stored bytes is the unused
  // tail of each value's last block. Example: one 777-byte value at 1024 gives 1 block, 1024 file
  // bytes, 18 header bytes and a tail of 229.
  TBlobStorageFigures Figures(std::int32_t blockSize) const {
    TBlobStorageFigures figures;
    figures.values = static_cast<std::int64_t>(expanded.size());
    for (std::size_t i = 0; i < expanded.size(); ++i) {
      figures.expandedBytes += expanded[i];
      figures.storedBytes += stored[i];
    }
    figures.blocks = BlocksAt(blockSize);
    figures.fileBytes = figures.blocks * blockSize;
    figures.headerBytes = figures.blocks * Header;
    figures.tailBytes = figures.fileBytes - figures.headerBytes - figures.storedBytes;
    figures.p50 = Percentile(50);
    figures.p90 = Percentile(90);
    figures.p99 = Percentile(99);
    return figures;
  }
};

class HistogramAdvisor : public ::testing::Test {
protected:
  // Removes the passwords that earlier tests in the same process gave the default session, so an
  // encrypted table from another test cannot change how this test's tables open.
  void SetUp() override { ForgetDefaultPasswords(); }

  // Records one run of the tool on the file. An exception becomes the run's error, with its engine
  // code and message, so every test can inspect a finished run either way. Returns the run just
  // recorded, which is the last one in the recorder.
  const TRunRecord &Run(const std::string &path, TRunRecorder &recorder, TWalkMode mode = TWalkMode::OnePass) {
    recorder.BeginRun(path);
    try {
      RunHistogram(table_, path, recorder, mode);
    } catch (const std::exception &error) {
      recorder.EndRun(TRunError{.code = ErrorCodeOf(error), .message = error.what()});
    }
    return recorder.Runs().back();
  }

  // The expected figures of column c of the rows, stored with the compression level.
  TExpected Expect(const std::vector<std::vector<std::int32_t>> &rows, std::size_t c, std::uint8_t compression) {
    TExpected expected;
    for (const std::vector<std::int32_t> &row : rows) {
      const std::int32_t size = row[c];
      // Zero is an empty value and Unwritten (-1) a null one. Neither counts as a value nor takes
      // a block, matching what the tool reports.
      if (size <= 0) {
        continue;
      }
      expected.expanded.push_back(size);
      // Level 0 stores plainly. Otherwise the test compresses the same pattern with the engine's
      // own Compress at that level, so the predicted stored size is the one the engine produces.
      if (compression == 0) {
        expected.stored.push_back(size);
      } else {
        const std::vector<std::uint8_t> bytes = PatternOf(size);
        expected.stored.push_back(
            static_cast<std::int64_t>(engine_.Engine().Compress(bytes.data(), size, compression).size()));
      }
    }
    return expected;
  }

  // The test's own engine; Expect uses it only for Compress.
  TTestEngine engine_;
  TBlobTableFixture tables_;
  // The component every run opens. The tests check Active() is false afterwards, including after
  // cancelled and failed runs.
  TNEXORATable table_;
};

TEST_F(HistogramAdvisor, FiguresOfAPlainFieldCountBlocksHeadersAndTailsAtTheEdgesOfThePayload) {
  // B = 512: a payload of 494 bytes; sizes at multiples of it and one past, empty and null.
  const std::vector<std::vector<std::int32_t>> rows = {{494}, {495}, {988}, {989}, {0}, {Unwritten}, {1}, {10239}};
  // One BLOB field, Data, at block size 512.
  tables_.CreateTable("edges", {{"Data"}}, rows, {.BlockSize = 512});
  TRunRecorder recorder;
  const TRunRecord &run = Run(tables_.Path("edges.dat"), recorder);
  ASSERT_FALSE(run.error) << run.error->message;
  ASSERT_EQ(run.series.size(), 1u);
  ASSERT_TRUE(run.series[0].storage);
  const TBlobStorageFigures expected = Expect(rows, 0, 0).Figures(512);
  EXPECT_EQ(*run.series[0].storage, expected);
  // Worked by hand too: 1 + 2 + 2 + 3 + 1 + 21 blocks.
  EXPECT_EQ(run.series[0].storage->blocks, 30);
  EXPECT_EQ(run.series[0].storage->values, 6);
  // The tail is the payload left unused: 30 blocks of 494 payload bytes (14820) less the 13206
  // bytes stored, which leaves 1614.
  EXPECT_EQ(run.series[0].storage->tailBytes, 30 * 494 - (494 + 495 + 988 + 989 + 1 + 10239));
  // The histogram is untouched: the summary counts the same values.
  EXPECT_EQ(run.series[0].summary->nonEmpty, 6);
}

TEST_F(HistogramAdvisor, ACompressedFieldCountsItsStoredSizesForBlocksAndItsExpandedSizesForTheRest) {
  std::vector<std::vector<std::int32_t>> rows;
  // Each size goes into both fields, so the compressed field's expanded sizes equal the plain
  // field's. Six of the eight sizes are non-empty.
  for (const std::int32_t size : {100, 5000, 20000, 70000, 0, Unwritten, 3000, 12345}) {
    rows.push_back({size, size});
  }
  tables_.CreateTable("packed", {{"Plain"}, {"Packed", 6}}, rows, {.BlockSize = 256});
  TRunRecorder recorder;
  const TRunRecord &run = Run(tables_.Path("packed.dat"), recorder);
  ASSERT_FALSE(run.error) << run.error->message;
  ASSERT_EQ(run.series.size(), 2u);
  const TExpected plain = Expect(rows, 0, 0);
  const TExpected packed = Expect(rows, 1, 6);
  EXPECT_EQ(*run.series[0].storage, plain.Figures(256));
  EXPECT_EQ(*run.series[1].storage, packed.Figures(256));
  // The pattern compresses: the stored sizes are far below the expanded ones.
  EXPECT_LT(run.series[1].storage->storedBytes * 10, run.series[1].storage->expandedBytes);
  EXPECT_EQ(run.series[1].storage->expandedBytes, run.series[0].storage->expandedBytes);
  // The p99 of six values is the sixth by nearest rank. It is taken from the expanded sizes, so it
  // is the largest written size and not a stored one.
  EXPECT_EQ(run.series[1].storage->p99, 70000);

  // The table's what-if: both fields together at every standard size and its own.
  ASSERT_TRUE(run.whatIf);
  // 256 is already a standard size, so the what-if has exactly the eleven standard rows.
  ASSERT_EQ(run.whatIf->rows.size(), StandardSizes.size());
  for (std::size_t k = 0; k < StandardSizes.size(); ++k) {
    const std::int32_t size = StandardSizes[k];
    const TWhatIfRow &row = run.whatIf->rows[k];
    EXPECT_EQ(row.blockSize, size);
    EXPECT_EQ(row.blocks, plain.BlocksAt(size) + packed.BlocksAt(size)) << size;
    EXPECT_EQ(row.fileBytes, row.blocks * size);
    // The two fields hold twelve non-empty values between them, so the average chain is the total
    // block count divided by 12.
    EXPECT_DOUBLE_EQ(row.averageChain, static_cast<double>(row.blocks) / 12.0);
    // Each field's own rows.
    EXPECT_EQ(run.series[0].whatIf[k].blocks, plain.BlocksAt(size));
    EXPECT_EQ(run.series[1].whatIf[k].blocks, packed.BlocksAt(size));
  }
}

TEST_F(HistogramAdvisor, ASingleValueTableAndATableOfEmptyValues) {
  tables_.CreateTable("one", {{"Data"}}, {{777}}, {.BlockSize = 1024});
  tables_.CreateTable("empty", {{"Data"}}, {{0}, {Unwritten}, {0}}, {.BlockSize = 1024});
  TRunRecorder recorder;
  const TRunRecord &one = Run(tables_.Path("one.dat"), recorder);
  ASSERT_TRUE(one.series[0].storage);
  EXPECT_EQ(*one.series[0].storage, (TBlobStorageFigures{.values = 1,
                                                         .storedBytes = 777,
                                                         .expandedBytes = 777,
                                                         .blocks = 1,
                                                         .fileBytes = 1024,
                                                         .headerBytes = 18,
                                                         .tailBytes = 1024 - 18 - 777,
                                                         .p50 = 777,
                                                         .p90 = 777,
                                                         .p99 = 777}));
  // 777 bytes: 1024 is the smallest file (1 block); 2048 is twice it.
  EXPECT_EQ(one.whatIf->suggestedBlockSize, 1024);

  const TRunRecord &empty = Run(tables_.Path("empty.dat"), recorder);
  // All-empty and null values give figures equal to a default TBlobStorageFigures, all zero.
  EXPECT_EQ(*empty.series[0].storage, TBlobStorageFigures{});
  // Nothing stored: nothing to gain by another size.
  EXPECT_EQ(empty.whatIf->suggestedBlockSize, 1024);
  for (const TWhatIfRow &row : empty.whatIf->rows) {
    EXPECT_EQ(row.blocks, 0);
    // With no values the average chain is reported as 0.
    EXPECT_EQ(row.averageChain, 0.0);
  }
}

TEST_F(HistogramAdvisor, TheSuggestionTakesTheLargestSizeWithinTwoPercentOfTheSmallestFile) {
  // 220 bytes: 2 blocks of 128 (256 bytes) or 1 of 256 (256 bytes), a tie: the larger.
  tables_.CreateTable("tie", {{"Data"}}, {{220}, {220}, {220}}, {.BlockSize = 512});
  TRunRecorder recorder;
  const TRunRecord &run = Run(tables_.Path("tie.dat"), recorder);
  ASSERT_TRUE(run.whatIf);
  // rows[1] and rows[2] are the 128 and 256 sizes. At 128 each 220-byte value takes 2 blocks
  // (payload 110), so 6 blocks of 128 bytes give the same 768 bytes as 3 blocks of 256.
  EXPECT_EQ(run.whatIf->rows[1].fileBytes, 3 * 256);
  EXPECT_EQ(run.whatIf->rows[2].fileBytes, 3 * 256);
  EXPECT_EQ(run.whatIf->suggestedBlockSize, 256);

  // The rule on rows made for it: exactly 2 % above the smallest counts, one byte more not.
  const auto rows = [](std::int64_t small, std::int64_t large) {
    // In the first two calls the 512 row holds the smallest file. The 64 and 2048 rows lie far
    // outside 2 % and never qualify.
    return std::vector<TWhatIfRow>{{.blockSize = 64, .blocks = 1, .fileBytes = 20000},
                                   {.blockSize = 512, .blocks = 1, .fileBytes = small},
                                   {.blockSize = 1024, .blocks = 1, .fileBytes = large},
                                   {.blockSize = 2048, .blocks = 1, .fileBytes = 30000}};
  };
  // 10200 is exactly 2 % above 10000, so the larger 1024 wins. At 10201 it falls outside and 512,
  // the smallest, stays. When 1024 is itself the smallest it wins, although 512 lies within 2 %.
  EXPECT_EQ(SuggestBlockSize(rows(10000, 10200), 512), 1024);
  EXPECT_EQ(SuggestBlockSize(rows(10000, 10201), 512), 512);
  EXPECT_EQ(SuggestBlockSize(rows(10200, 10000), 512), 1024);
}

TEST_F(HistogramAdvisor, TheTablesOwnBlockSizeJoinsTheWhatIfInItsPlace) {
  // 512 is a standard size, so nothing is added to the list.
  EXPECT_EQ(WhatIfBlockSizes(512), StandardSizes);
  std::vector<std::int32_t> with300 = StandardSizes;
  // 300 falls between 256 and 512, at index 3, which makes twelve sizes.
  with300.insert(with300.begin() + 3, 300);
  EXPECT_EQ(WhatIfBlockSizes(300), with300);

  tables_.CreateTable("odd", {{"Data"}}, {{1000}, {282}, {283}}, {.BlockSize = 300});
  TRunRecorder recorder;
  const TRunRecord &run = Run(tables_.Path("odd.dat"), recorder);
  ASSERT_TRUE(run.whatIf);
  ASSERT_EQ(run.whatIf->rows.size(), 12u);
  EXPECT_EQ(run.whatIf->rows[3].blockSize, 300);
  // Payload 282: 4 + 1 + 2 blocks.
  EXPECT_EQ(run.whatIf->rows[3].blocks, 7);
  EXPECT_EQ(run.series[0].storage->blocks, 7);
  // 7 blocks of 300 bytes.
  EXPECT_EQ(run.series[0].storage->fileBytes, 2100);
}

TEST_F(HistogramAdvisor, PercentilesAreNearestRankAndExactBelow64KiBAndCloseAbove) {
  // A fixed seed draws the same sizes on every run.
  std::mt19937 random(7);
  for (const std::int32_t range : {50, 60000, 5'000'000}) {
    TSizePercentiles percentiles;
    std::vector<std::int32_t> sizes;
    std::uniform_int_distribution<std::int32_t> pick(1, range);
    // Each range gets between 1 and 3000 values.
    const int count = 1 + static_cast<int>(random() % 3000);
    for (int i = 0; i < count; ++i) {
      sizes.push_back(pick(random));
      percentiles.Add(sizes.back());
    }
    // A zero size is not counted, so the truth below comes from the drawn sizes alone.
    percentiles.Add(0); // not counted
    std::sort(sizes.begin(), sizes.end());
    for (const int percent : {1, 50, 90, 99, 100}) {
      // Nearest rank is ceil(percent * n / 100), at least 1. With 3 values, p50 gives (150 + 99) /
      // 100 = 2.
      const std::size_t rank = std::max<std::size_t>(1, (static_cast<std::size_t>(percent) * sizes.size() + 99) / 100);
      const std::int32_t truth = sizes[rank - 1];
      const std::int32_t got = percentiles.Percentile(percent);
      // Below 64 KiB the percentile must be exact. Above it the result may only round up, by at
      // most truth / 32768 + 1: for a truth of 5,000,000 that is 153 bytes.
      if (range < 65536) {
        EXPECT_EQ(got, truth) << range << " p" << percent;
      } else {
        EXPECT_GE(got, truth);
        EXPECT_LE(got - truth, truth / 32768 + 1) << range << " p" << percent;
      }
    }
  }
  // A percentile of no sizes is 0.
  EXPECT_EQ(TSizePercentiles().Percentile(50), 0);
}

// The one pass against the per-field walks on tables of random fields, compressions,
// block sizes and sizes: everything reported is the same.
TEST_F(HistogramAdvisor, TheOnePassAgreesWithThePerFieldWalksOnRandomTables) {
  // A fixed seed makes the eight random tables the same on every run.
  std::mt19937 random(20261213);
  const std::vector<std::uint32_t> blockSizes = {64, 128, 300, 512, 1024, 4096};
  for (int t = 0; t < 8; ++t) {
    const int fieldCount = 2 + static_cast<int>(random() % 3);
    std::vector<TBlobColumn> columns;
    for (int f = 0; f < fieldCount; ++f) {
      // About one field in three compresses, at a level from 1 to 9. The rest store plainly.
      columns.push_back({"F" + std::to_string(f), static_cast<std::uint8_t>(random() % 3 == 0 ? 1 + random() % 9 : 0)});
    }
    // Records range from 0 to 299, so tables with no records occur too.
    const int recordCount = static_cast<int>(random() % 300);
    std::vector<std::vector<std::int32_t>> rows;
    for (int r = 0; r < recordCount; ++r) {
      std::vector<std::int32_t> row;
      for (int f = 0; f < fieldCount; ++f) {
        // Each value is null one time in ten, empty one in ten, 9000 to 12999 bytes one in ten,
        // and otherwise 1 to 1500 bytes.
        const int kind = static_cast<int>(random() % 10);
        row.push_back(kind == 0   ? Unwritten
                      : kind == 1 ? 0
                      : kind == 2 ? 9000 + static_cast<std::int32_t>(random() % 4000)
                                  : 1 + static_cast<std::int32_t>(random() % 1500));
      }
      rows.push_back(row);
    }
    const std::string name = "random" + std::to_string(t);
    // The block sizes include 300, which is not on the standard list and so joins the what-if.
    tables_.CreateTable(name, columns, rows, {.BlockSize = blockSizes[random() % blockSizes.size()]});
    TRunRecorder onePass, perField;
    const TRunRecord &a = Run(tables_.Path(name + ".dat"), onePass, TWalkMode::OnePass);
    const TRunRecord &b = Run(tables_.Path(name + ".dat"), perField, TWalkMode::PerField);
    ASSERT_FALSE(a.error) << a.error->message;
    EXPECT_EQ(a.log, b.log) << name;
    ASSERT_EQ(a.series.size(), b.series.size());
    for (std::size_t s = 0; s < a.series.size(); ++s) {
      EXPECT_EQ(a.series[s].item, b.series[s].item);
      EXPECT_EQ(BarsOf(a.series[s]), BarsOf(b.series[s]));
      EXPECT_EQ(a.series[s].summary->sum, b.series[s].summary->sum);
      EXPECT_EQ(a.series[s].summary->largest, b.series[s].summary->largest);
      EXPECT_EQ(*a.series[s].storage, *b.series[s].storage);
      EXPECT_EQ(a.series[s].whatIf, b.series[s].whatIf);
      // Beyond agreeing with each other, the one-pass figures must match the test's own, worked
      // out at the block size the run read from the file.
      EXPECT_EQ(*a.series[s].storage,
                Expect(rows, s, columns[s].Compression).Figures(static_cast<std::int32_t>(*a.blobBlockBytes)))
          << name << " field " << s;
    }
    ASSERT_TRUE(a.whatIf && b.whatIf);
    EXPECT_EQ(a.whatIf->rows, b.whatIf->rows);
    EXPECT_EQ(a.whatIf->suggestedBlockSize, b.whatIf->suggestedBlockSize);
    // Both walk modes leave the table closed after every run.
    EXPECT_FALSE(table_.Active());
  }
}

// A table of three fields whose second field's value in record 30 has a damaged chain.
TEST_F(HistogramAdvisor, TheOnePassMeetingAnErrorReportsWhatThePerFieldWalksReport) {
  // Fifty records of three 100-byte values. At 512 each value fits in one block's 494-byte
  // payload, so block numbers follow the write order.
  std::vector<std::vector<std::int32_t>> rows(50, {100, 100, 100});
  tables_.CreateTable("damaged", {{"A"}, {"B"}, {"C"}}, rows, {.BlockSize = 512});
  {
    // Values are written record by record, field by field, one block each: record 30's
    // field B is block 3 * 29 + 2. Its BLOB ID (offset 10) no longer matches the slot's.
    std::fstream blob(tables_.Path("damaged.blb"), std::ios::in | std::ios::out | std::ios::binary);
    const std::int64_t block = 3 * 29 + 2;
    // Block n starts at byte n * 512, because 512 bytes lie ahead of block 1. The write lands 10
    // bytes into block 89.
    blob.seekp(512 + (block - 1) * 512 + 10);
    const char foreign[4] = {0x11, 0x22, 0x33, 0x44};
    blob.write(foreign, 4);
  }
  // The stream above closes at the end of its scope, so the damage is on disk before either run
  // opens the table.
  TRunRecorder onePass, perField;
  const TRunRecord &a = Run(tables_.Path("damaged.dat"), onePass, TWalkMode::OnePass);
  const TRunRecord &b = Run(tables_.Path("damaged.dat"), perField, TWalkMode::PerField);
  // Both modes fail on the damaged value.
  ASSERT_TRUE(a.error);
  ASSERT_TRUE(b.error);
  EXPECT_EQ(a.error->code, b.error->code);
  EXPECT_EQ(a.error->message, b.error->message);
  EXPECT_EQ(a.log, b.log);
  // Field A ended, field B was being walked.
  EXPECT_EQ(a.log.back(), " working on B");
  // Each mode has a series for A and one for B, but only A's has storage figures. The failed run
  // carries no what-if.
  ASSERT_EQ(a.series.size(), 2u);
  ASSERT_EQ(b.series.size(), 2u);
  EXPECT_TRUE(a.series[0].storage);
  EXPECT_FALSE(a.series[1].storage);
  EXPECT_EQ(BarsOf(a.series[0]), BarsOf(b.series[0]));
  EXPECT_FALSE(a.whatIf);
  EXPECT_FALSE(table_.Active());
}

// Asks to stop at the given progress report.
class TCancellingReport : public TRunRecorder {
public:
  // cancelAt counts progress reports.
  explicit TCancellingReport(int cancelAt) : cancelAt_(cancelAt) {}
  void Progress(std::int64_t, std::int64_t) override { ++progress_; }
  // Returns true from the cancelAt-th report on, so 1 stops the run at its first report.
  bool CancelRequested() override { return progress_ >= cancelAt_; }

private:
  int cancelAt_;
  int progress_ = 0;
};

TEST_F(HistogramAdvisor, ACancelledRunLogsTheFieldsDoneSoFarAndLeavesTheTableClosed) {
  std::vector<std::vector<std::int32_t>> rows(3000, {10, 20});
  // 3000 records at block size 64, long enough that the per-field run still reports progress
  // during B's walk.
  tables_.CreateTable("long", {{"A"}, {"B"}}, rows, {.BlockSize = 64});
  const std::string path = tables_.Path("long.dat");

  // One pass: no field has ended when it stops.
  TCancellingReport early(1);
  // BeginRun is called directly because a cancelled run returns THistogramRunEnd::Cancelled rather
  // than raising, so Run's error handling is not needed.
  early.BeginRun(path);
  EXPECT_EQ(RunHistogram(table_, path, early), THistogramRunEnd::Cancelled);
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(early.Runs()[0].log, (std::vector<std::string>{" Processing " + path, CancelledLogLine}));
  // Cancelling before any field ends adds no series at all.
  EXPECT_TRUE(early.Runs()[0].series.empty());
  EXPECT_FALSE(early.Runs()[0].whatIf);

  // Per field, stopped in the second field's walk: the first field stays whole.
  TCancellingReport late(4);
  // The fourth progress report falls in B's walk, after A's summary lines have been logged.
  late.BeginRun(path);
  EXPECT_EQ(RunHistogram(table_, path, late, TWalkMode::PerField), THistogramRunEnd::Cancelled);
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(late.Runs()[0].log,
            (std::vector<std::string>{" Processing " + path, " working on A", "Average BLOB size is 10",
                                      "Largest BLOB size is 10", " working on B", CancelledLogLine}));
  ASSERT_EQ(late.Runs()[0].series.size(), 2u);
  EXPECT_TRUE(late.Runs()[0].series[0].storage);
  EXPECT_FALSE(late.Runs()[0].series[1].storage);

  // The table is closed: the next run works.
  TRunRecorder recorder;
  // With a fresh recorder, the run on the same file goes through to " All Done! ".
  const TRunRecord &run = Run(path, recorder);
  EXPECT_FALSE(run.error);
  EXPECT_EQ(run.log.back(), " All Done! ");
}

TEST_F(HistogramAdvisor, TheJsonGainsStorageAndWhatIfAndTheCsvItsWhatIfRows) {
  // 494 fills a 512-byte block's payload exactly, so the tail is 0. The empty value is not
  // counted.
  tables_.CreateTable("doc", {{"Data"}}, {{494}, {0}}, {.BlockSize = 512});
  TRunRecorder recorder;
  Run(tables_.Path("doc.dat"), recorder);
  // A second run, on a file never created, shows what an errored run writes.
  recorder.BeginRun(tables_.Path("missing.dat"));
  try {
    RunHistogram(table_, tables_.Path("missing.dat"), recorder);
  } catch (const std::exception &error) {
    recorder.EndRun(TRunError{.code = ErrorCodeOf(error), .message = error.what()});
  }
  std::ostringstream json;
  WriteRunsJson(recorder.Runs(), json);
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(json.str());
  const auto &run = document["runs"][0];
  std::vector<std::string> keys;
  for (const auto &[key, value] : run.items()) {
    keys.push_back(key);
  }
  // ordered_json keeps the writer's key order, so this checks the order as well as the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "blobBlockBytes", "log", "series", "error", "cancelled", "whatIf",
                                            "suggestedBlockSize"}));
  const auto &storage = run["series"][0]["storage"];
  EXPECT_EQ(storage, nlohmann::ordered_json::parse(R"({"values": 1, "storedBytes": 494, "expandedBytes": 494,
      "blocks": 1, "fileBytes": 512, "headerBytes": 18, "tailBytes": 0, "p50": 494, "p90": 494, "p99": 494})"));
  // 512 is a standard size, so there are eleven what-if entries, with 512 at index 3.
  EXPECT_EQ(run["whatIf"].size(), 11u);
  EXPECT_EQ(run["whatIf"][3],
            nlohmann::ordered_json::parse(R"({"blockSize": 512, "blocks": 1, "fileBytes": 512, "averageChain": 1.0})"));
  EXPECT_EQ(run["suggestedBlockSize"], 512);
  // The failed run writes null for both what-if keys.
  EXPECT_TRUE(document["runs"][1]["whatIf"].is_null());
  EXPECT_TRUE(document["runs"][1]["suggestedBlockSize"].is_null());

  std::ostringstream csv;
  WriteWhatIfCsv(recorder.Runs(), csv);
  std::istringstream lines(csv.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "file,field,blockSize,blocks,fileBytes,averageChain,suggested,cancelled");
  std::getline(lines, line);
  // The first row is field Data at 64. 494 bytes over a 46-byte payload take 11 blocks, or 704
  // bytes, an average chain of 11 for the one value. The suggested column stays empty.
  EXPECT_EQ(line, tables_.Path("doc.dat") + ",Data,64,11,704,11,,0");
  // Starts at 1 to count the row already read.
  int rows = 1;
  std::string suggested;
  while (std::getline(lines, line)) {
    ++rows;
    // Only the suggested row has 1 in the suggested column, ahead of cancelled 0.
    if (line.ends_with(",1,0")) {
      suggested = line;
    }
  }
  // Eleven rows for field Data and eleven for the table, whose field column is empty.
  EXPECT_EQ(rows, 22);
  EXPECT_EQ(suggested, tables_.Path("doc.dat") + ",,512,1,512,1,1,0");
}

} // namespace
} // namespace nexora
