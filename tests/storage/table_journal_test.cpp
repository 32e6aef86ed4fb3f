#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "engine/data_engine.h"
#include "file_test_support.h"
#include "storage/cache/journal_format.h"
#include "storage/cache/table_journal.h"
#include "storage/file/engine_file.h"

namespace nexora {
namespace {

using testing::TBytes;

// Three files standing for a table's data, index and BLOB files, a journal over them, and
// the write-out a journal protects: saves, then the writes themselves.
class TableJournalTest : public ::testing::Test {
protected:
  TableJournalTest() {
    for (std::size_t code = 0; code < journal::FileCount; ++code) {
      files_[code].emplace(engine_, dir_.File("t" + std::to_string(code)), false);
      files_[code]->CreateFile();
      Write(code, 0, testing::Filled(OldSizes[code], static_cast<std::uint8_t>('A' + code)));
    }
  }

  static constexpr std::array<std::size_t, journal::FileCount> OldSizes = {3000, 5000, 2000};

  TJournalledFiles Files() { return {&*files_[0], &*files_[1], &*files_[2]}; }
  std::string JournalName() const { return dir_.File("t.jnl"); }
  void Write(std::size_t code, std::int64_t offset, const TBytes &bytes) {
    TEngineFileIO io(*files_[code]);
    files_[code]->Seek(0, offset);
    files_[code]->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  TBytes Content(std::size_t code) { return testing::ReadBytes(files_[code]->Name()); }
  TBytes Original(std::size_t code) const {
    return testing::Filled(OldSizes[code], static_cast<std::uint8_t>('A' + code));
  }

  // A write-out in two steps, each saved and made durable before its writes: the
  // journal then holds four entries (data 100-299, index 4000-4999, BLOB 0-9; then data
  // 2500-2599), and the index file has grown to 6000 bytes. The writer then dies: the
  // journal object goes without Finish.
  void WriteOutAndDie() {
    TTableJournal journal(engine_, Files());
    journal.SetName(JournalName());
    journal.Save(*files_[0], 100, 200);
    journal.Save(*files_[1], 4000, 2000);
    journal.Save(*files_[2], 0, 10);
    journal.MakeDurable(TJournalSync::ToSystem);
    Write(0, 100, testing::Filled(200, 'x'));
    Write(1, 4000, testing::Filled(2000, 'x'));
    Write(2, 0, testing::Filled(10, 'x'));
    journal.Save(*files_[0], 2500, 100);
    journal.MakeDurable(TJournalSync::ToSystem);
    Write(0, 2500, testing::Filled(100, 'x'));
  }

  static std::size_t EntrySize(std::size_t length) {
    return journal::EntryHeaderSize + length + journal::DigestSize;
  }

  testing::TTempDir dir_;
  TDataEngine engine_;
  std::array<std::optional<TEngineFile>, journal::FileCount> files_;
};

TEST_F(TableJournalTest, SavesEachByteOnceAndNothingBeyondTheOldEnd) {
  WriteOutAndDie();
  // Index bytes 5000 to 5999 did not exist before: they are cut off, not saved.
  EXPECT_EQ(std::filesystem::file_size(JournalName()),
            journal::HeaderSize + EntrySize(200) + EntrySize(1000) + EntrySize(10) + EntrySize(100));
  TTableJournal journal(engine_, Files());
  journal.SetName(dir_.File("u.jnl"));
  journal.Save(*files_[0], 0, 100);
  journal.Save(*files_[0], 50, 100); // 50 to 99 held already
  journal.Save(*files_[0], 20, 10);  // all held already
  journal.MakeDurable(TJournalSync::ToDisk);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("u.jnl")), journal::HeaderSize + EntrySize(100) + EntrySize(50));
  journal.Finish(TJournalSync::ToDisk);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("u.jnl")));
}

// How the journal a dead writer left is damaged, and which of the two write steps its
// playback undoes.
struct TDamageCase {
  const char *Name;
  // Bytes cut from the journal's end, or the offset of one byte flipped.
  std::size_t CutBytes = 0;
  std::optional<std::size_t> FlippedByte = std::nullopt;
  bool FirstStepUndone = true;
  bool SecondStepUndone = true;
  // A valid header cuts every file back to its old size.
  bool SizesCut = true;
};

class TableJournalDamage : public TableJournalTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(TableJournalDamage, PlaybackUndoesTheValidEntriesAndDropsTheJournal) {
  WriteOutAndDie();
  const TDamageCase &damage = GetParam();
  TBytes bytes = testing::ReadBytes(JournalName());
  bytes.resize(bytes.size() - damage.CutBytes);
  if (damage.FlippedByte) {
    bytes[*damage.FlippedByte] ^= 0x01;
  }
  testing::WriteBytes(JournalName(), bytes);

  EXPECT_TRUE(ReplayJournal(engine_, JournalName(), Files()));
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  TBytes data = Original(0);
  TBytes index = Original(1);
  TBytes blob = Original(2);
  if (!damage.FirstStepUndone) {
    std::fill_n(data.begin() + 100, 200, 'x');
    std::fill_n(index.begin() + 4000, 1000, 'x');
    std::fill_n(blob.begin(), 10, 'x');
  }
  if (!damage.SizesCut) {
    index.resize(6000, 'x');
  }
  if (!damage.SecondStepUndone) {
    std::fill_n(data.begin() + 2500, 100, 'x');
  }
  EXPECT_EQ(Content(0), data);
  EXPECT_EQ(Content(1), index);
  EXPECT_EQ(Content(2), blob);
  EXPECT_FALSE(ReplayJournal(engine_, JournalName(), Files()));
}

constexpr std::size_t SecondStepEntry = journal::HeaderSize + 16 + 200 + 16 + 16 + 1000 + 16 + 16 + 10 + 16;

INSTANTIATE_TEST_SUITE_P(
    Journal, TableJournalDamage,
    ::testing::Values(TDamageCase{.Name = "Intact"},
                      // The writer died appending the second step's entry: its writes never began.
                      TDamageCase{.Name = "LastEntryTorn", .CutBytes = 5, .SecondStepUndone = false},
                      TDamageCase{.Name = "EntryBytesWrong", .FlippedByte = SecondStepEntry + 20, .SecondStepUndone = false},
                      TDamageCase{.Name = "EntryLengthWrong", .FlippedByte = journal::HeaderSize + 5, .FirstStepUndone = false,
                                  .SecondStepUndone = false},
                      TDamageCase{.Name = "HeaderTorn",
                                  .CutBytes = SecondStepEntry + 16 + 100 + 16 - 30,
                                  .FirstStepUndone = false,
                                  .SecondStepUndone = false,
                                  .SizesCut = false},
                      TDamageCase{.Name = "OldSizeWrong",
                                  .FlippedByte = journal::OldSizesOffset + 9,
                                  .FirstStepUndone = false,
                                  .SecondStepUndone = false,
                                  .SizesCut = false}),
    [](const ::testing::TestParamInfo<TDamageCase> &info) { return std::string(info.param.Name); });

// Another process's journal is held by it while it lives: nobody plays it back then.
TEST_F(TableJournalTest, ALivingWritersJournalIsLeftAlone) {
  testing::TChildProcess writer([&](testing::TChildProcess &self) {
    TTableJournal journal(engine_, Files());
    journal.SetName(JournalName());
    journal.Save(*files_[0], 0, 10);
    journal.MakeDurable(TJournalSync::ToSystem);
    Write(0, 0, testing::Filled(10, 'x'));
    self.Signal();
    self.Wait();
    return 0; // gone without finishing its write-out
  });
  ASSERT_TRUE(writer.Wait());
  EXPECT_FALSE(ReplayJournal(engine_, JournalName(), Files()));
  EXPECT_TRUE(std::filesystem::exists(JournalName()));
  writer.Signal();
  ASSERT_EQ(writer.Join(), 0);
  EXPECT_TRUE(ReplayJournal(engine_, JournalName(), Files()));
  EXPECT_EQ(Content(0), Original(0));
}

TEST_F(TableJournalTest, RollBackPutsTheSavedBytesBack) {
  TTableJournal journal(engine_, Files());
  journal.SetName(JournalName());
  journal.Save(*files_[1], 4990, 20);
  journal.MakeDurable(TJournalSync::ToDisk);
  Write(1, 4990, testing::Filled(20, 'x'));
  journal.RollBack();
  EXPECT_FALSE(journal.Started());
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  EXPECT_EQ(Content(1), Original(1));
}

TEST_F(TableJournalTest, AJournalKeptByNobodyDoesNothing) {
  TTableJournal journal(engine_, Files());
  journal.Save(*files_[0], 0, 10);
  journal.MakeDurable(TJournalSync::ToDisk);
  EXPECT_FALSE(journal.Started());
  journal.Finish(TJournalSync::ToDisk);
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  EXPECT_EQ(Content(0), Original(0));
}

} // namespace
} // namespace nexora
