/*
 * Tests the engine file wrapper on disk and in memory: reads, writes, truncation by a zero-length
 * write, seeking, range locks, rename and delete, and how failures surface as engine errors. A
 * fixture holds a temporary directory and an engine. The parameterized suite runs each case twice,
 * once as a memory file under a bare name and once as a disk file inside the directory. Injected
 * OS faults drive the failure cases, and a final test pushes a compressed copy through copy
 * streams and decompresses it back to compare bytes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "engine/data_engine.h"
#include "file_test_support.h"
#include "platform/os/posix_io.h"
#include "storage/file/engine_file.h"
#include "storage/file/engine_file_copy_stream.h"

namespace nexora {
namespace {

using testing::RaisedCode;
using testing::TBytes;

// A table file names its table in errors.
class TTableFile : public TEngineFile {
public:
  using TEngineFile::TEngineFile;
  // The override supplies the table name that errors raised by this file carry; the short-read
  // test checks for it.
  std::string GetErrorName() const override { return "orders"; }
};

class EngineFileTest : public ::testing::Test {
protected:
  // Faults injected by a test and not consumed would otherwise fail a transfer in whatever test
  // runs next.
  void TearDown() override { ClearOSFaults(); }

  testing::TTempDir dir_;
  TDataEngine engine_;
};

// A true parameter selects a memory file, and Name then keeps the bare name; false puts the file
// in the temporary directory on disk.
class EngineFileKindTest : public EngineFileTest, public ::testing::WithParamInterface<bool> {
protected:
  // A file of 100 bytes on disk or in memory.
  void MakeHundredBytes(TEngineFile &file) {
    // Leaves an open file of 100 bytes, each 0x5A, positioned at 0, so a following read starts at
    // the first byte. Seek(0, n) moves to absolute position n and Seek(1, 0) reports the position
    // without moving it, as the tests below rely on.
    file.CreateFile();
    const TBytes bytes = testing::Filled(100, 0x5A);
    file.WriteBuffer(bytes.data(), 100);
    file.Seek(0, 0);
  }
  std::string Name(const std::string &file) const { return GetParam() ? file : dir_.File(file); }
};

TEST_P(EngineFileKindTest, ShortReadRaisesUnlessAllowed) {
  // The subclass is used here because only it names a table in its errors.
  TTableFile file(engine_, Name("hundred.dat"), GetParam());
  file.SetDatabaseName("/data");
  MakeHundredBytes(file);
  std::vector<std::uint8_t> buffer(512);
  try {
    // With the last argument false, getting fewer bytes than asked, here 100 of 512, is an error,
    // not a short count.
    file.ReadBuffer(buffer.data(), 512, false);
    ADD_FAILURE() << "short read accepted";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_READERR);
    EXPECT_EQ(error.TableName(), "orders");
    EXPECT_EQ(error.DatabaseName(), "/data");
  }
  // Rewinds so the allowed read starts at byte 0 whatever position the failed read left.
  file.Seek(0, 0);
  // With short reads allowed, the call returns the count actually read (100) instead of raising.
  EXPECT_EQ(file.ReadBuffer(buffer.data(), 512, true), 100);
  EXPECT_EQ(buffer[99], 0x5A);
}

TEST_P(EngineFileKindTest, ZeroByteWriteTruncatesAtThePosition) {
  TEngineFile file(engine_, Name("cut.dat"), GetParam());
  MakeHundredBytes(file);
  // Seek returns the new position, so 40 confirms the move before the zero-byte write cuts the
  // file there.
  EXPECT_EQ(file.Seek(0, 40), 40);
  file.WriteBuffer(nullptr, 0);
  EXPECT_EQ(file.GetFileSize(), 40);
  EXPECT_EQ(file.Seek(1, 0), 40); // GetFileSize kept the position
}

TEST_P(EngineFileKindTest, OpeningAMissingFileRaisesNotFound) {
  TEngineFile file(engine_, Name("missing.dat"), GetParam());
  EXPECT_FALSE(file.Exists());
  // A missing file raises the mapped system code, and the file stays closed afterwards.
  EXPECT_EQ(RaisedCode([&] { file.OpenFile(); }), NEXORA_OSENOENT);
  EXPECT_FALSE(file.IsOpen());
}

TEST_P(EngineFileKindTest, ClosedFileRefusesTransfers) {
  TEngineFile file(engine_, Name("closed.dat"), GetParam());
  std::uint8_t byte = 0;
  // On a closed file, reads and writes raise, while Seek and LockRegion report failure by their
  // return values, -1 and false.
  EXPECT_EQ(RaisedCode([&] { file.ReadBuffer(&byte, 1, true); }), NEXORA_READERR);
  EXPECT_EQ(RaisedCode([&] { file.WriteBuffer(&byte, 1); }), NEXORA_WRITEERR);
  EXPECT_EQ(file.Seek(0, 0), -1);
  EXPECT_FALSE(file.LockRegion(true, 1, 0));
}

TEST_P(EngineFileKindTest, RenameStoresTheNewNameAndDeleteRemovesTheFile) {
  TEngineFile file(engine_, Name("old.dat"), GetParam());
  MakeHundredBytes(file);
  // Renaming is refused while the file is open, so CloseFile must come first.
  EXPECT_EQ(RaisedCode([&] { file.RenameFile(Name("new.dat")); }), NEXORA_OSEACCES);
  file.CloseFile();
  file.RenameFile(Name("new.dat"));
  EXPECT_EQ(file.Name(), Name("new.dat"));
  file.OpenFile();
  // Reopening under the new name finds the same 100 bytes, so the rename moved the contents.
  EXPECT_EQ(file.GetFileSize(), 100);
  file.CloseFile();
  file.DeleteFile();
  EXPECT_FALSE(file.Exists());
}

// Names the instances "Memory" and "Disk" so a failure shows which kind of file broke.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFileKindTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Memory" : "Disk"; });

TEST_F(EngineFileTest, MemoryFileWrittenPastTheFirstChunk) {
  TEngineFile file(engine_, "chunks.dat", true);
  file.CreateFile();
  const TBytes ten = testing::Filled(10, 3);
  // Seeking to 70000 in an empty memory file and writing 10 bytes there gives a size of 70010, so
  // the skipped range counts towards the size.
  file.Seek(0, 70000);
  file.WriteBuffer(ten.data(), 10);
  EXPECT_EQ(file.GetFileSize(), 70010);
  std::uint8_t back[20] = {};
  file.Seek(0, 70000);
  // Asking for 20 bytes where only 10 remain returns 10 under the short-read allowance.
  EXPECT_EQ(file.ReadBuffer(back, 20, true), 10);
  EXPECT_EQ(back[9], 3);
}

TEST_F(EngineFileTest, MemoryFileRangeLocks) {
  TEngineFile file(engine_, "locks.dat", true);
  file.CreateFile();
  // The arguments read as (flag, length, offset): this locks 10 bytes starting at 100, which
  // covers bytes 100 to 109.
  EXPECT_TRUE(file.LockRegion(true, 10, 100));
  // Byte 109 lies inside the held range, so the same file object is refused.
  EXPECT_FALSE(file.LockRegion(true, 1, 109));
  // Byte 110 is just past the range and is granted.
  EXPECT_TRUE(file.LockRegion(true, 1, 110));
}

// One fault case: the OS call to fail, the errno it fails with, the engine code expected, and the
// OS code that errno maps to.
struct TTransferFault {
  TOSCall Call;
  int ErrorNumber;
  TErrorCode Raised;
  TErrorCode OSCode;
};

class EngineFileFaultTest : public EngineFileTest, public ::testing::WithParamInterface<TTransferFault> {};

TEST_P(EngineFileFaultTest, FailedTransferRaisesWithTheMappedSystemError) {
  TEngineFile file(engine_, dir_.File("faulty.dat"), false);
  file.CreateFile();
  const TBytes bytes = testing::Filled(64, 1);
  file.WriteBuffer(bytes.data(), 64);
  file.Seek(0, 0);

  // The failure is injected after the setup writes and the rewind, so those setup steps succeed.
  InjectOSFault(GetParam().Call, 1, GetParam().ErrorNumber);
  std::vector<std::uint8_t> buffer(64);
  try {
    if (GetParam().Call == TOSCall::Read) {
      file.ReadBuffer(buffer.data(), 64, true); // a failure is no short read
    } else {
      file.WriteBuffer(bytes.data(), 64);
    }
    ADD_FAILURE() << "transfer succeeded";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), GetParam().Raised);
    EXPECT_EQ(error.OSErrorCode(), GetParam().OSCode);
  }
  // A failed transfer leaves the file position where it was before the call.
  EXPECT_EQ(file.Seek(1, 0), 0); // the position did not move
}

// Per these cases, EIO and ENOSPC map to the unknown OS code and EBADF maps to its own code. Reads
// raise the read error and writes the write error.
INSTANTIATE_TEST_SUITE_P(Faults, EngineFileFaultTest,
                         ::testing::Values(TTransferFault{TOSCall::Write, EIO, NEXORA_WRITEERR, NEXORA_OSUNKNOWN},
                                           TTransferFault{TOSCall::Write, ENOSPC, NEXORA_WRITEERR, NEXORA_OSUNKNOWN},
                                           TTransferFault{TOSCall::Read, EIO, NEXORA_READERR, NEXORA_OSUNKNOWN},
                                           TTransferFault{TOSCall::Read, EBADF, NEXORA_READERR, NEXORA_OSEBADF}));

// Truncation through a zero-byte write goes through the Write call, so a Write fault fails it with
// the write error.
TEST_F(EngineFileTest, FailedTruncationRaisesWriteError) {
  TEngineFile file(engine_, dir_.File("trunc.dat"), false);
  file.CreateFile();
  InjectOSFault(TOSCall::Write, 1, EIO);
  EXPECT_EQ(RaisedCode([&] { file.WriteBuffer(nullptr, 0); }), NEXORA_WRITEERR);
}

// Builds reproducible data: in each 16-byte group, bytes 0 to 11 are the letters 'A' to 'L' and
// bytes 12 to 15 come from a generator seeded with 7. For example, byte 5 is 'F' and byte 13 is
// pseudo-random, so the data compresses but not to nothing.
TBytes TableLike(std::size_t length) {
  std::mt19937 generator(7);
  TBytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = (i % 16 < 12) ? static_cast<std::uint8_t>('A' + i % 16) : static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

TEST_F(EngineFileTest, CompressedCopyBetweenEngineFilesRoundTrips) {
  const TBytes original = TableLike(700'000);
  testing::WriteBytes(dir_.File("orders.dat"), original);
  TEngineFile source(engine_, dir_.File("orders.dat"), false);
  source.OpenFile();
  TEngineFile copy(engine_, dir_.File("orders.dat.z"), false);
  copy.CreateFile();
  {
    TEngineFileCopyStream from(source);
    TEngineFileCopyStream to(copy);
    engine_.CompressCopy(from, to, 6, 10, {});
  }
  const std::int64_t copySize = copy.GetFileSize();
  EXPECT_GT(copySize, 17);
  // The compressed copy must come out smaller than the 700,000 input bytes.
  EXPECT_LT(copySize, static_cast<std::int64_t>(original.size()));

  TEngineFile restored(engine_, dir_.File("restored.dat"), false);
  restored.CreateFile();
  {
    TEngineFileCopyStream from(copy);
    TEngineFileCopyStream to(restored);
    EXPECT_EQ(from.Position(), copySize); // the stream starts where the file stands
    // After compressing, the copy file stands at its end, so its stream must be rewound before
    // decompressing.
    from.Seek(0);
    engine_.DecompressCopy(from, to, 10, {});
  }
  // Closes the restored file before its bytes are read back through another path.
  restored.CloseFile();
  EXPECT_EQ(testing::ReadBytes(dir_.File("restored.dat")), original);
}

} // namespace
} // namespace nexora
