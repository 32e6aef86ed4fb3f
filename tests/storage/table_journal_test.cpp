#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>

#include "engine/data_engine.h"
#include "file_test_support.h"
#include "platform/os/posix_io.h"
#include "storage/cache/journal_format.h"
#include "storage/cache/journal_image.h"
#include "storage/cache/journal_replay.h"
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

  testing::TTempDir dir_;
  TDataEngine engine_;
  std::array<std::optional<TEngineFile>, journal::FileCount> files_;
};

TEST_F(TableJournalTest, SavesEachByteOnceAndNothingBeyondTheOldEnd) {
  WriteOutAndDie();
  // Index bytes 5000 to 5999 did not exist before: they are cut off, not saved.
  EXPECT_EQ(std::filesystem::file_size(JournalName()), journal::HeaderSize + journal::EntrySize(200) +
                                                           journal::EntrySize(1000) + journal::EntrySize(10) +
                                                           journal::EntrySize(100));
  TTableJournal journal(engine_, Files());
  journal.SetName(dir_.File("u.jnl"));
  journal.Save(*files_[0], 0, 100);
  journal.Save(*files_[0], 50, 100); // 50 to 99 held already
  journal.Save(*files_[0], 20, 10);  // all held already
  journal.MakeDurable(TJournalSync::ToDisk);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("u.jnl")),
            journal::HeaderSize + journal::EntrySize(100) + journal::EntrySize(50));
  journal.Finish(TJournalSync::ToDisk);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("u.jnl")));
}

// How the journal a dead writer left is damaged. A whole journal, also one with an
// unsealed batch after its sealed end, is played back whole; any other damage is refused
// and the journal kept, the files as the writer left them.
struct TDamageCase {
  const char *Name;
  // The journal's new length, when cut; a byte flipped; bytes appended.
  std::optional<std::size_t> CutTo = std::nullopt;
  std::optional<std::size_t> FlippedByte = std::nullopt;
  std::size_t AppendedBytes = 0;
  bool Zeroed = false;
  bool Whole = false;
};

class TableJournalDamage : public TableJournalTest, public ::testing::WithParamInterface<TDamageCase> {};

constexpr std::size_t FirstEntry = journal::HeaderSize;
constexpr std::size_t SecondStepEntry =
    journal::HeaderSize + journal::EntrySize(200) + journal::EntrySize(1000) + journal::EntrySize(10);
constexpr std::size_t SealedEnd = SecondStepEntry + journal::EntrySize(100);

TEST_P(TableJournalDamage, AWholeJournalIsPlayedBackWholeAnyOtherIsRefusedAndKept) {
  WriteOutAndDie();
  const TDamageCase &damage = GetParam();
  TBytes bytes = testing::ReadBytes(JournalName());
  ASSERT_EQ(bytes.size(), SealedEnd);
  if (damage.CutTo) {
    bytes.resize(*damage.CutTo);
  }
  if (damage.FlippedByte) {
    bytes[*damage.FlippedByte] ^= 0x01;
  }
  if (damage.Zeroed) {
    std::fill(bytes.begin(), bytes.end(), 0);
  }
  bytes.resize(bytes.size() + damage.AppendedBytes, 0x5a);
  testing::WriteBytes(JournalName(), bytes);
  const std::array<TBytes, journal::FileCount> left = {Content(0), Content(1), Content(2)};

  const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
  if (damage.Whole) {
    EXPECT_EQ(settlement.Found, TJournalFound::Whole) << settlement.Problem;
    EXPECT_FALSE(std::filesystem::exists(JournalName()));
    for (std::size_t code = 0; code < journal::FileCount; ++code) {
      EXPECT_EQ(Content(code), Original(code)) << code;
    }
    EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::Nothing);
    return;
  }
  EXPECT_EQ(settlement.Found, TJournalFound::Damaged);
  EXPECT_EQ(settlement.Name, JournalName());
  EXPECT_FALSE(settlement.Problem.empty());
  EXPECT_EQ(testing::ReadBytes(JournalName()), bytes);
  for (std::size_t code = 0; code < journal::FileCount; ++code) {
    EXPECT_EQ(Content(code), left[code]) << code;
  }
  EXPECT_EQ(testing::RaisedCode([&] { RaiseDamagedJournal(engine_, {.TableName = "t"}, settlement); }),
            NEXORA_JOURNALCORRUPT);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, TableJournalDamage,
    ::testing::Values(TDamageCase{.Name = "Intact", .Whole = true},
                      // A batch appended and not yet sealed when the writer died: no write it
                      // would protect had begun.
                      TDamageCase{.Name = "UnsealedBatchAfterTheSealedEnd", .AppendedBytes = 70, .Whole = true},
                      TDamageCase{.Name = "Emptied", .CutTo = 0}, TDamageCase{.Name = "Zeroed", .Zeroed = true},
                      TDamageCase{.Name = "CutInsideTheHeader", .CutTo = journal::HeaderSize - 30},
                      TDamageCase{.Name = "CutAfterTheHeader", .CutTo = journal::HeaderSize},
                      TDamageCase{.Name = "CutInsideAnEntry", .CutTo = SecondStepEntry + 40},
                      TDamageCase{.Name = "CutAtAnEntryBoundary", .CutTo = SecondStepEntry},
                      TDamageCase{.Name = "CutBeforeTheLastDigest", .CutTo = SealedEnd - 1},
                      TDamageCase{.Name = "SignatureWrong", .FlippedByte = journal::SignatureOffset + 2},
                      TDamageCase{.Name = "OldSizeWrong", .FlippedByte = journal::OldSizesOffset + 9},
                      TDamageCase{.Name = "SealedLengthWrong", .FlippedByte = journal::SealedLengthOffset},
                      TDamageCase{.Name = "SealedDigestWrong", .FlippedByte = journal::SealedDigestOffset + 3},
                      TDamageCase{.Name = "EntryLengthWrong", .FlippedByte = FirstEntry + journal::EntryLengthOffset},
                      TDamageCase{.Name = "EntryReservedWrong", .FlippedByte = FirstEntry + 2},
                      TDamageCase{.Name = "EntryBytesWrong", .FlippedByte = SecondStepEntry + 20},
                      TDamageCase{.Name = "LastEntryDigestWrong", .FlippedByte = SealedEnd - 1}),
    [](const ::testing::TestParamInfo<TDamageCase> &info) { return std::string(info.param.Name); });

// The entries of a journal whose header is whole but rewritten (a valid digest over
// wrong values) must still add up: a sealed length pointing at an entry boundary inside
// the entries, with the header's digest made to match, is refused by the sealed digest.
TEST_F(TableJournalTest, AHeaderSealingFewerEntriesThanItsDigestIsRefused) {
  WriteOutAndDie();
  TBytes bytes = testing::ReadBytes(JournalName());
  std::optional<journal::THeader> header = journal::ParseHeader(bytes.data());
  ASSERT_TRUE(header);
  header->SealedLength = static_cast<std::int64_t>(SecondStepEntry);
  const auto image = journal::HeaderImage(*header);
  std::copy(image.begin(), image.end(), bytes.begin());
  testing::WriteBytes(JournalName(), bytes);
  const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
  EXPECT_EQ(settlement.Found, TJournalFound::Damaged);
  EXPECT_NE(settlement.Problem.find("sealed digest"), std::string::npos) << settlement.Problem;
  EXPECT_TRUE(std::filesystem::exists(JournalName()));
}

// A journal that saves bytes of a file the table lacks cannot be played back.
TEST_F(TableJournalTest, AJournalNamingAMissingFileIsRefused) {
  WriteOutAndDie();
  files_[2]->CloseFile();
  const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
  EXPECT_EQ(settlement.Found, TJournalFound::Damaged);
  EXPECT_NE(settlement.Problem.find("BLOB"), std::string::npos) << settlement.Problem;
  EXPECT_TRUE(std::filesystem::exists(JournalName()));
}

// Something that is not a file in the journal's place is damage too, and not removed.
TEST_F(TableJournalTest, ADirectoryInTheJournalsPlaceIsRefused) {
  std::filesystem::create_directory(JournalName());
  EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::Damaged);
  EXPECT_TRUE(std::filesystem::is_directory(JournalName()));
  EXPECT_EQ(testing::RaisedCode([&] { DiscardJournal(engine_, JournalName()); }), NEXORA_OSEACCES);
  EXPECT_TRUE(std::filesystem::is_directory(JournalName()));
}

// Each seal covers exactly what was written: after the first the journal has its name
// and no unsealed copy is left; after the second the header seals the whole file.
TEST_F(TableJournalTest, EachMakeDurableSealsTheJournalUpToItsEnd) {
  TTableJournal journal(engine_, Files());
  journal.SetName(JournalName());
  journal.Save(*files_[0], 0, 10);
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  journal.MakeDurable(TJournalSync::ToDisk);
  EXPECT_FALSE(std::filesystem::exists(UnsealedJournalName(JournalName())));
  const auto sealedLength = [&] {
    const TBytes bytes = testing::ReadBytes(JournalName());
    const std::optional<journal::THeader> header = journal::ParseHeader(bytes.data());
    return header ? header->SealedLength : -1;
  };
  EXPECT_EQ(sealedLength(), static_cast<std::int64_t>(journal::HeaderSize + journal::EntrySize(10)));
  journal.Save(*files_[1], 100, 30);
  journal.MakeDurable(TJournalSync::ToSystem);
  EXPECT_EQ(sealedLength(), static_cast<std::int64_t>(std::filesystem::file_size(JournalName())));
  EXPECT_EQ(sealedLength(),
            static_cast<std::int64_t>(journal::HeaderSize + journal::EntrySize(10) + journal::EntrySize(30)));
  journal.Finish(TJournalSync::ToDisk);
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
}

// A journal left only under its unsealed name protected no write: it is dropped, the
// files untouched; while its writer lives it is left alone.
TEST_F(TableJournalTest, AnUnsealedJournalIsDroppedUnlessItsWriterLives) {
  WriteOutAndDie();
  std::filesystem::rename(JournalName(), UnsealedJournalName(JournalName()));
  const std::array<TBytes, journal::FileCount> left = {Content(0), Content(1), Content(2)};
  const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
  EXPECT_EQ(settlement.Found, TJournalFound::Unsealed);
  EXPECT_FALSE(std::filesystem::exists(UnsealedJournalName(JournalName())));
  for (std::size_t code = 0; code < journal::FileCount; ++code) {
    EXPECT_EQ(Content(code), left[code]) << code;
  }

  // More than a writer queues: the first entries go to the unsealed journal at once.
  Write(0, 0, testing::Filled(journal::MaxQueuedBytes + 1000, 'A'));
  testing::TChildProcess writer([&](testing::TChildProcess &self) {
    TTableJournal journal(engine_, Files());
    journal.SetName(JournalName());
    journal.SaveFrom(*files_[0], 0);
    self.Signal();
    self.Wait();
    return 0;
  });
  ASSERT_TRUE(writer.Wait());
  ASSERT_TRUE(std::filesystem::exists(UnsealedJournalName(JournalName())));
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::HeldByWriter);
  EXPECT_EQ(DiscardJournal(engine_, JournalName()).Found, TJournalFound::HeldByWriter);
  EXPECT_TRUE(std::filesystem::exists(UnsealedJournalName(JournalName())));
  writer.Signal();
  ASSERT_EQ(writer.Join(), 0);
  EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::Unsealed);
  EXPECT_FALSE(std::filesystem::exists(UnsealedJournalName(JournalName())));
}

// A writer killed after each of its writes in a write-out of three batches: whatever it
// left, settling it gives back the files as they were. A kill after the third batch's
// entries but before their seal leaves a real unsealed tail; cut or lengthened beyond the
// sealed end the journal is still whole, cut inside the sealed part it is refused.
TEST_F(TableJournalTest, AKilledWritersJournalSettlesToTheOldFilesAtEveryPoint) {
  const auto writeOut = [&] {
    TTableJournal journal(engine_, Files());
    journal.SetName(JournalName());
    journal.Save(*files_[0], 100, 200);
    journal.Save(*files_[2], 0, 10);
    journal.MakeDurable(TJournalSync::ToSystem);
    Write(0, 100, testing::Filled(200, 'x'));
    Write(2, 0, testing::Filled(10, 'x'));
    journal.Save(*files_[1], 4000, 2000);
    journal.MakeDurable(TJournalSync::ToDisk);
    Write(1, 4000, testing::Filled(2000, 'x'));
    journal.Save(*files_[0], 2500, 100);
    journal.MakeDurable(TJournalSync::ToDisk);
    Write(0, 2500, testing::Filled(100, 'x'));
    journal.Finish(TJournalSync::ToDisk);
  };
  const auto restore = [&] {
    for (std::size_t code = 0; code < journal::FileCount; ++code) {
      testing::WriteBytes(files_[code]->Name(), Original(code));
    }
  };
  std::optional<TBytes> tailed;
  std::size_t tailedSealedLength = 0;
  int kills = 0;
  for (int n = 1;; ++n) {
    restore();
    testing::TChildProcess writer([&](testing::TChildProcess &) {
      KillAfterOSCall(TOSCall::Write, n);
      writeOut();
      return 0;
    });
    if (writer.Join() == 0) {
      break;
    }
    ++kills;
    if (std::filesystem::exists(JournalName())) {
      const TBytes bytes = testing::ReadBytes(JournalName());
      const std::optional<journal::THeader> header = journal::ParseHeader(bytes.data());
      ASSERT_TRUE(header) << n;
      if (static_cast<std::size_t>(header->SealedLength) < bytes.size()) {
        tailed = bytes;
        tailedSealedLength = static_cast<std::size_t>(header->SealedLength);
      }
    }
    const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
    EXPECT_NE(settlement.Found, TJournalFound::Damaged) << n << ": " << settlement.Problem;
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << n;
    EXPECT_FALSE(std::filesystem::exists(UnsealedJournalName(JournalName()))) << n;
    for (std::size_t code = 0; code < journal::FileCount; ++code) {
      EXPECT_EQ(Content(code), Original(code)) << "killed after write " << n << ", file " << code;
    }
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GE(kills, 9); // three batches of two writes each, three writes of the files
  std::cout << "three-batch write-out: " << kills << " kill points, each settled to the old files\n";
  ASSERT_TRUE(tailed) << "no kill left entries past the sealed end";

  struct TTailCase {
    const char *Name;
    std::size_t Length; // the journal cut (or lengthened with garbage) to this many bytes
    TJournalFound Found;
  };
  const TTailCase cases[] = {
      {"as left", tailed->size(), TJournalFound::Whole},
      {"cut inside the unsealed tail", tailedSealedLength + 7, TJournalFound::Whole},
      {"cut at the sealed end", tailedSealedLength, TJournalFound::Whole},
      {"garbage after the tail", tailed->size() + 100, TJournalFound::Whole},
      // The last sealed entry saved the index file's 1,000 bytes below its old size.
      {"cut at the last sealed entry's start", tailedSealedLength - journal::EntrySize(1000), TJournalFound::Damaged},
  };
  for (const TTailCase &tail : cases) {
    restore();
    // The files as the killed writer left them: the first two batches' writes done.
    Write(0, 100, testing::Filled(200, 'x'));
    Write(2, 0, testing::Filled(10, 'x'));
    Write(1, 4000, testing::Filled(2000, 'x'));
    TBytes bytes = *tailed;
    bytes.resize(tail.Length, 0x77);
    testing::WriteBytes(JournalName(), bytes);
    const TJournalSettlement settlement = SettleJournal(engine_, JournalName(), Files());
    EXPECT_EQ(settlement.Found, tail.Found) << tail.Name << ": " << settlement.Problem;
    if (tail.Found == TJournalFound::Whole) {
      for (std::size_t code = 0; code < journal::FileCount; ++code) {
        EXPECT_EQ(Content(code), Original(code)) << tail.Name << ", file " << code;
      }
    } else {
      EXPECT_EQ(testing::ReadBytes(JournalName()), bytes) << tail.Name;
      std::filesystem::remove(JournalName());
    }
  }
}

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
  EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::HeldByWriter);
  EXPECT_EQ(DiscardJournal(engine_, JournalName()).Found, TJournalFound::HeldByWriter);
  EXPECT_TRUE(std::filesystem::exists(JournalName()));
  writer.Signal();
  ASSERT_EQ(writer.Join(), 0);
  EXPECT_EQ(SettleJournal(engine_, JournalName(), Files()).Found, TJournalFound::Whole);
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
