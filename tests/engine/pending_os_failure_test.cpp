#include <gtest/gtest.h>

#include <barrier>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "engine/os_error_map.h"
#include "platform/os/posix_io.h"

namespace nexora {
namespace {

const std::string MissingPath = "/nonexistent-nexora-dir/missing.dat";

// Runs the raise and hands back the exception it threw (nullopt when nothing was raised).
template <typename Raise> std::optional<ENEXORAEngineError> Caught(Raise raise) {
  try {
    raise();
  } catch (const ENEXORAEngineError &error) {
    return error;
  }
  return std::nullopt;
}

// Makes a real open fail with errorNumber (a missing file gives ENOENT by itself, any
// other number comes through the fault-injection seam) and maps it for the engine.
TErrorCode FailOpen(TDataEngine &engine, int errorNumber) {
  if (errorNumber != ENOENT) {
    InjectOSFault(TOSCall::Open, 1, errorNumber);
  }
  EXPECT_EQ(PosixOpen(MissingPath, O_RDONLY), -1);
  EXPECT_EQ(errno, errorNumber);
  return engine.MapLastOSError();
}

struct TThreadFailures {
  int ErrorNumberA;
  int ErrorNumberB;
};

class PendingOSFailureThreads : public ::testing::TestWithParam<TThreadFailures> {
protected:
  void TearDown() override { ClearOSFaults(); }
};

// Thread A fails and maps its errno, then thread B fails and maps another one (and
// records a socket error), then A raises, then B raises: each raise must carry the
// failure of its own thread, and A's view of the error context after its raise is its own.
TEST_P(PendingOSFailureThreads, EachRaiseCarriesTheFailureOfItsOwnThread) {
  const TThreadFailures failures = GetParam();
  TDataEngine engine;
  std::barrier step(2);
  std::optional<ENEXORAEngineError> fromA;
  std::optional<ENEXORAEngineError> fromB;
  TErrorContext contextSeenByA;

  std::thread a([&] {
    FailOpen(engine, failures.ErrorNumberA);
    step.arrive_and_wait(); // A has mapped its failure
    step.arrive_and_wait(); // B has mapped its failure
    fromA = Caught([&] { engine.RaiseError(MapOSError(failures.ErrorNumberA), {.TableName = "alpha"}); });
    contextSeenByA = engine.ErrorContext();
    step.arrive_and_wait(); // A has raised
  });
  std::thread b([&] {
    step.arrive_and_wait();
    FailOpen(engine, failures.ErrorNumberB);
    engine.SetLastSocketError(10054);
    step.arrive_and_wait();
    step.arrive_and_wait();
    fromB = Caught([&] { engine.RaiseError(MapOSError(failures.ErrorNumberB), {.TableName = "beta"}); });
  });
  a.join();
  b.join();

  ASSERT_TRUE(fromA.has_value());
  ASSERT_TRUE(fromB.has_value());
  EXPECT_EQ(fromA->OSErrorCode(), MapOSError(failures.ErrorNumberA));
  EXPECT_EQ(fromA->OSErrorNumber(), failures.ErrorNumberA);
  EXPECT_EQ(fromA->SocketErrorCode(), 0);
  EXPECT_EQ(fromA->TableName(), "alpha");
  EXPECT_EQ(fromB->OSErrorCode(), MapOSError(failures.ErrorNumberB));
  EXPECT_EQ(fromB->OSErrorNumber(), failures.ErrorNumberB);
  EXPECT_EQ(fromB->SocketErrorCode(), 10054);
  EXPECT_EQ(fromB->TableName(), "beta");

  EXPECT_EQ(contextSeenByA.Code, MapOSError(failures.ErrorNumberA));
  EXPECT_EQ(contextSeenByA.OSCode, MapOSError(failures.ErrorNumberA));
  EXPECT_EQ(contextSeenByA.OSErrorNumber, failures.ErrorNumberA);
  EXPECT_EQ(contextSeenByA.Names.TableName, "alpha");
}

// Two mapped failures, and two unmapped ones that differ only in the system's number.
INSTANTIATE_TEST_SUITE_P(FailurePairs, PendingOSFailureThreads,
                         ::testing::Values(TThreadFailures{ENOENT, EACCES}, TThreadFailures{EMFILE, ENOSPC},
                                           TThreadFailures{ENOSPC, EIO}));

// The pending failure of a thread belongs to the engine that mapped it: another engine's
// raise does not take it, and an engine made where a freed one lay does not inherit it.
TEST(PendingOSFailure, BelongsToTheEngineThatMappedIt) {
  TDataEngine first;
  TDataEngine second;
  errno = ENOENT;
  first.MapLastOSError();
  errno = EMFILE;
  second.MapLastOSError();
  EXPECT_EQ(Caught([&] { first.RaiseError(NEXORA_OSENOENT); })->OSErrorNumber(), ENOENT);
  EXPECT_EQ(Caught([&] { second.RaiseError(NEXORA_OSEMFILE); })->OSErrorNumber(), EMFILE);
  EXPECT_EQ(Caught([&] { first.RaiseError(NEXORA_OSENOENT); })->OSErrorCode(), 0);

  std::optional<TDataEngine> reused;
  reused.emplace();
  errno = EACCES;
  reused->MapLastOSError();
  reused->SetLastSocketError(10054);
  reused.reset();
  reused.emplace();
  const auto error = Caught([&] { reused->RaiseError(NEXORA_OSEACCES); });
  EXPECT_EQ(error->OSErrorCode(), 0);
  EXPECT_EQ(error->OSErrorNumber(), 0);
  EXPECT_EQ(error->SocketErrorCode(), 0);
}

// Many engines with a failure pending in one thread: a raise carries its own engine's
// failure or none, never another engine's, and the latest failure is always kept.
TEST(PendingOSFailure, ManyEnginesInOneThreadNeverMix) {
  constexpr int EngineCount = 20;
  std::vector<std::unique_ptr<TDataEngine>> engines;
  for (int i = 0; i < EngineCount; ++i) {
    engines.push_back(std::make_unique<TDataEngine>());
    errno = 1000 + i;
    engines.back()->MapLastOSError();
  }
  for (int i = EngineCount - 1; i >= 0; --i) {
    const auto error = Caught([&] { engines[static_cast<std::size_t>(i)]->RaiseError(NEXORA_OSUNKNOWN); });
    const std::int32_t number = error->OSErrorNumber();
    EXPECT_TRUE(number == 1000 + i || number == 0) << "engine " << i << " reported " << number;
    if (i == EngineCount - 1) {
      EXPECT_EQ(number, 1000 + i);
    }
  }
}

} // namespace
} // namespace nexora
