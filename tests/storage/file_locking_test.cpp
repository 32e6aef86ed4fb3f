// Exclusive opens and byte-range locks between real processes and inside one process.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <limits>

#include "engine/data_engine.h"
#include "engine/engine_limits.h"
#include "file_test_support.h"
#include "platform/os/posix_io.h"
#include "storage/file/engine_file.h"

namespace nexora {
namespace {

using testing::RaisedCode;
using testing::TChildProcess;

// Fixture: every test starts from a fresh temp directory holding a 100-byte file of 0x41 at path_.
// TearDown clears injected OS faults so that a fault a test leaves pending cannot fire in a later
// test. dir_ is declared before path_ because path_'s initializer calls dir_.File, and members are
// built in declaration order.
class FileLockingTest : public ::testing::Test {
protected:
  void SetUp() override { testing::WriteBytes(path_, testing::Filled(100, 0x41)); }
  void TearDown() override { ClearOSFaults(); }

  // Opens path_ through a new engine of the calling process: the result code (0 = open).
  int OpenIn(TDataEngine &engine, bool exclusive, std::unique_ptr<TEngineFile> &file) const {
    // The new file object goes into the caller's pointer before the open. On success it stays open
    // for as long as the caller keeps that pointer. RaisedCode turns a thrown error into its code,
    // so the helper returns a code instead of throwing.
    file = std::make_unique<TEngineFile>(engine, path_, false);
    file->SetExclusive(exclusive);
    return RaisedCode([&] { file->OpenFile(); });
  }

  testing::TTempDir dir_;
  std::string path_ = dir_.File("table.dat");
  TDataEngine engine_;
};

// Which side asks for exclusivity: the process that already holds the file, or the one that asks
// second.
struct TOpenModes {
  bool HolderExclusive;
  bool RequestExclusive;
};

class CrossProcessOpenTest : public FileLockingTest, public ::testing::WithParamInterface<TOpenModes> {};

// Each mode pair with an exclusive side must make a second process's open fail with
// NEXORA_OSEACCES. The first child returns 0 only on that refusal, so Join() == 0 means it was
// refused. The second child returns the raw open code, so there 0 means the open succeeded once
// the holder closed.
TEST_P(CrossProcessOpenTest, OpenIsRefusedWhileTheOtherProcessHoldsTheFile) {
  std::unique_ptr<TEngineFile> holder;
  ASSERT_EQ(OpenIn(engine_, GetParam().HolderExclusive, holder), 0);
  TChildProcess child([&](TChildProcess &) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    return OpenIn(engine, GetParam().RequestExclusive, file) == NEXORA_OSEACCES ? 0 : 1;
  });
  EXPECT_EQ(child.Join(), 0);

  // Closing must release the hold. Without that, the second child below would still get
  // NEXORA_OSEACCES and return it as a nonzero result.
  holder->CloseFile();
  TChildProcess afterwards([&](TChildProcess &) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    return OpenIn(engine, GetParam().RequestExclusive, file);
  });
  EXPECT_EQ(afterwards.Join(), 0);
}

// Only three of the four pairs are listed, because two shared opens are allowed; that case is
// tested separately. The name generator concatenates both parts, so {true, false} becomes
// "ExclusiveHolderSharedRequest".
INSTANTIATE_TEST_SUITE_P(Modes, CrossProcessOpenTest,
                         ::testing::Values(TOpenModes{true, false}, TOpenModes{true, true}, TOpenModes{false, true}),
                         [](const ::testing::TestParamInfo<TOpenModes> &info) {
                           return std::string(info.param.HolderExclusive ? "ExclusiveHolder" : "SharedHolder") +
                                  (info.param.RequestExclusive ? "ExclusiveRequest" : "SharedRequest");
                         });

TEST_F(FileLockingTest, SharedOpensInTwoProcessesCoexist) {
  std::unique_ptr<TEngineFile> holder;
  ASSERT_EQ(OpenIn(engine_, false, holder), 0);
  TChildProcess child([&](TChildProcess &) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    return OpenIn(engine, false, file);
  });
  EXPECT_EQ(child.Join(), 0);
}

// This reverses the roles of the test above: the child holds a shared open and the parent asks for
// exclusive. The child signals once it is open and then blocks until the parent signals back. Once
// Join has returned and the child's hold is gone, the parent's exclusive open must succeed.
// Reusing `file` there replaces the object whose open was refused.
TEST_F(FileLockingTest, ExclusiveRequestIsRefusedByASharedHolderInAnotherProcess) {
  TChildProcess child([&](TChildProcess &parent) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    if (OpenIn(engine, false, file) != 0) {
      return 1;
    }
    parent.Signal();
    parent.Wait(); // holds the file until the parent is done
    return 0;
  });
  // The parent does not try its exclusive open until the child reports it holds the file.
  // Otherwise the open could race ahead of the child and succeed.
  ASSERT_TRUE(child.Wait());
  std::unique_ptr<TEngineFile> file;
  EXPECT_EQ(OpenIn(engine_, true, file), NEXORA_OSEACCES);
  child.Signal();
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(OpenIn(engine_, true, file), 0);
}

// A named byte range: Offset is its first byte and Length its size, passed to LockRegion as
// length, then offset.
struct TLockRange {
  const char *Name;
  std::int64_t Offset;
  std::int64_t Length;
};

// These are edge ranges of the lock space for both ComputeEngineLimits(false) and
// ComputeEngineLimits(true), including whole regions of LockRegionLength bytes and single top
// bytes. Each one is locked in one process and probed from another.
const TLockRange lockRanges[] = {
    {"record 1 below 2^32", ComputeEngineLimits(false).RecordLockTop - 1, 1},
    {"2^32 - 1", ComputeEngineLimits(false).LockTop, 1},
    {"lock-file header below 2^32", ComputeEngineLimits(false).LockFileHeaderBase, LockRegionLength},
    {"record 1 below 2^63", ComputeEngineLimits(true).RecordLockTop - 1, 1},
    {"2^63 - 1", ComputeEngineLimits(true).LockTop, 1},
    {"lock-file header below 2^63", ComputeEngineLimits(true).LockFileHeaderBase, LockRegionLength},
    {"table 1 region below 2^63", ComputeEngineLimits(true).TableRegionBase - LockRegionLength, LockRegionLength},
};

class CrossProcessRangeTest : public FileLockingTest, public ::testing::WithParamInterface<TLockRange> {};

// The parent locks the range. The child must then fail to lock both the whole range and its last
// byte alone, at Offset + Length - 1, which shows the conflict reaches the end of the range. After
// the parent unlocks and signals, the child must be able to lock and unlock the range. Child
// results 1 to 4 name the step that failed.
TEST_P(CrossProcessRangeTest, RangeHeldByOneProcessIsRefusedToTheOtherUntilUnlocked) {
  const TLockRange range = GetParam();
  std::unique_ptr<TEngineFile> holder;
  ASSERT_EQ(OpenIn(engine_, false, holder), 0);
  // The first argument selects lock (true) or unlock (false). The result reports whether the
  // system and the engine granted it.
  ASSERT_TRUE(holder->LockRegion(true, range.Length, range.Offset));

  TChildProcess child([&](TChildProcess &parent) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    if (OpenIn(engine, false, file) != 0) {
      return 1;
    }
    // The last byte of the range alone conflicts too.
    if (file->LockRegion(true, range.Length, range.Offset) ||
        file->LockRegion(true, 1, range.Offset + (range.Length - 1))) {
      return 2;
    }
    parent.Signal();
    parent.Wait();
    if (!file->LockRegion(true, range.Length, range.Offset)) {
      return 3;
    }
    return file->LockRegion(false, range.Length, range.Offset) ? 0 : 4;
  });
  ASSERT_TRUE(child.Wait());
  EXPECT_TRUE(holder->LockRegion(false, range.Length, range.Offset));
  child.Signal();
  EXPECT_EQ(child.Join(), 0);
}

// Test names may contain only letters, digits and underscores, so every other character becomes
// '_'; "2^32 - 1" becomes "2_32___1". The cast to unsigned char keeps isalnum defined for negative
// char values.
INSTANTIATE_TEST_SUITE_P(LockSpace, CrossProcessRangeTest, ::testing::ValuesIn(lockRanges),
                         [](const ::testing::TestParamInfo<TLockRange> &info) {
                           std::string name = info.param.Name;
                           for (char &c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// Two handles on one file in one process. A byte held through `first` is refused to `second` and
// to `first` itself. The 3-byte range from record1 - 2 is refused because it covers record1, while
// record1 - 1 alone is free. Once `first` unlocks, `second` gets the byte.
TEST_F(FileLockingTest, RangeLocksExcludeOtherHandlesAndTheSameCallerInOneProcess) {
  const std::int64_t record1 = ComputeEngineLimits(true).RecordLockTop - 1;
  TEngineFile first(engine_, path_, false);
  TEngineFile second(engine_, path_, false);
  first.OpenFile();
  second.OpenFile();

  ASSERT_TRUE(first.LockRegion(true, 1, record1));
  EXPECT_FALSE(second.LockRegion(true, 1, record1));
  EXPECT_FALSE(first.LockRegion(true, 1, record1)); // not re-entrant
  EXPECT_FALSE(second.LockRegion(true, 3, record1 - 2));
  EXPECT_TRUE(second.LockRegion(true, 1, record1 - 1));

  EXPECT_TRUE(first.LockRegion(false, 1, record1));
  EXPECT_TRUE(second.LockRegion(true, 1, record1));
}

// Record locks taken one by one next to each other share one entry of the range table;
// each still comes and goes on its own, here and for other processes, and ranges locked
// as a whole are still released only as a whole.
TEST_F(FileLockingTest, AdjacentSingleByteLocksStaySeparateLocks) {
  // Record n is the single byte at top - n, so records 1 to 5 are the bytes top - 1 down to top -
  // 5.
  const std::int64_t top = ComputeEngineLimits(true).RecordLockTop;
  TEngineFile file(engine_, path_, false);
  file.OpenFile();
  for (std::int64_t record = 1; record <= 5; ++record) {
    ASSERT_TRUE(file.LockRegion(true, 1, top - record)) << record;
  }
  ASSERT_TRUE(file.LockRegion(true, 3, top - 10)); // records 10 .. 8 as one range
  // Unlocking record 3 succeeds once and then fails. Record 9 cannot be unlocked alone because it
  // lies inside the range locked at top - 10. Records 2 and 4 are still held, and a second lock on
  // them is refused.
  EXPECT_TRUE(file.LockRegion(false, 1, top - 3));
  EXPECT_FALSE(file.LockRegion(false, 1, top - 3)) << "already unlocked";
  EXPECT_FALSE(file.LockRegion(false, 1, top - 9)) << "inside a range locked as a whole";
  EXPECT_FALSE(file.LockRegion(true, 1, top - 2));
  EXPECT_FALSE(file.LockRegion(true, 1, top - 4));

  TChildProcess child([&](TChildProcess &parent) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> other;
    if (OpenIn(engine, false, other) != 0) {
      return 1;
    }
    // Record 3 is free; its neighbours and the whole range are not.
    if (!other->LockRegion(true, 1, top - 3) || !other->LockRegion(false, 1, top - 3)) {
      return 2;
    }
    for (std::int64_t record : {1, 2, 4, 5, 8, 9, 10}) {
      if (other->LockRegion(true, 1, top - record)) {
        return 3;
      }
    }
    parent.Signal();
    parent.Wait();
    // Now records 1 and 5 and the range are free, 2 and 4 still held.
    for (std::int64_t record : {1, 5, 8, 9, 10}) {
      if (!other->LockRegion(true, 1, top - record)) {
        return 4;
      }
    }
    return other->LockRegion(true, 1, top - 2) || other->LockRegion(true, 1, top - 4) ? 5 : 0;
  });
  ASSERT_TRUE(child.Wait());
  // The parent releases records 1 and 5, then the range as a whole, before signalling. It keeps 2
  // and 4, which the child checks.
  EXPECT_TRUE(file.LockRegion(false, 1, top - 1));
  EXPECT_TRUE(file.LockRegion(false, 1, top - 5));
  EXPECT_TRUE(file.LockRegion(false, 3, top - 10));
  child.Signal();
  EXPECT_EQ(child.Join(), 0);
  // Relocking joins the run again, and it still unlocks byte by byte.
  EXPECT_TRUE(file.LockRegion(true, 1, top - 3));
  for (std::int64_t record : {2, 3, 4}) {
    EXPECT_TRUE(file.LockRegion(false, 1, top - record)) << record;
  }
}

// The injected fault makes the first system lock call fail with EAGAIN, so LockRegion reports
// failure. The retry can succeed only if the failed attempt left no entry in the in-process range
// table, since a held range refuses the same caller again.
TEST_F(FileLockingTest, SystemRefusalRollsBackTheInProcessRange) {
  TEngineFile file(engine_, path_, false);
  file.OpenFile();
  InjectOSFault(TOSCall::Lock, 1, EAGAIN);
  EXPECT_FALSE(file.LockRegion(true, 1, 500));
  EXPECT_TRUE(file.LockRegion(true, 1, 500));
}

// Each pass injects Open and Lock faults for one call each and expects both still pending after
// the refusal. This proves that the refused open made neither system call; otherwise the open
// would have raised the EIO fault.
TEST_F(FileLockingTest, SecondExclusiveOpenInOneProcessIsRefusedWithoutAskingTheSystem) {
  TEngineFile first(engine_, path_, false);
  first.SetExclusive(true);
  first.OpenFile();
  for (const bool secondExclusive : {true, false}) {
    InjectOSFault(TOSCall::Open, 1, EIO);
    InjectOSFault(TOSCall::Lock, 1, EIO);
    TEngineFile second(engine_, path_, false);
    second.SetExclusive(secondExclusive);
    EXPECT_EQ(RaisedCode([&] { second.OpenFile(); }), NEXORA_OSEACCES);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(OSFaultPending(TOSCall::Open));
    EXPECT_TRUE(OSFaultPending(TOSCall::Lock));
  }
}

// The same object that was refused can open once the other opener closes. A refused open leaves it
// reusable.
TEST_F(FileLockingTest, ExclusiveRequestIsRefusedWhileAnotherOpenerInTheProcessHoldsIt) {
  TEngineFile first(engine_, path_, false);
  first.OpenFile();
  TEngineFile second(engine_, path_, false);
  second.SetExclusive(true);
  EXPECT_EQ(RaisedCode([&] { second.OpenFile(); }), NEXORA_OSEACCES);
  first.CloseFile();
  EXPECT_EQ(RaisedCode([&] { second.OpenFile(); }), NEXORA_NONE);
}

// The refusal must come before any truncation: the file still holds the 100 bytes written in
// SetUp.
TEST_F(FileLockingTest, CreateDoesNotTruncateAFileAnotherProcessHasOpen) {
  TChildProcess child([&](TChildProcess &parent) {
    TDataEngine engine;
    std::unique_ptr<TEngineFile> file;
    if (OpenIn(engine, false, file) != 0) {
      return 1;
    }
    parent.Signal();
    parent.Wait();
    return 0;
  });
  ASSERT_TRUE(child.Wait());
  TEngineFile creator(engine_, path_, false);
  EXPECT_EQ(RaisedCode([&] { creator.CreateFile(); }), NEXORA_OSEACCES);
  EXPECT_EQ(testing::ReadBytes(path_).size(), 100u);
  child.Signal();
  EXPECT_EQ(child.Join(), 0);
}

} // namespace
} // namespace nexora
