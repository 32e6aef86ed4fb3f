/*
 * Tests the engine component, which wraps a separate engine object reached through Engine(). It
 * checks the defaults, that each setter reaches the engine object's settings only while the
 * component is inactive, and how out-of-range values are clamped or ignored. It also covers
 * activation and deactivation, with sessions shut down before the engine, and the compression and
 * token-filter hooks. Only one engine component may exist at a time. A child process runs the
 * probe program to show that the default engine and session are made on first use and freed at
 * exit, the session first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "components/component_test_support.h"
#include "components/nexora_engine.h"
#include "components/nexora_session.h"
#include "tables/table_test_support.h"

namespace nexora {
namespace {

using testing::LogLines;
using testing::RaisedMessage;
using testing::TTempDir;

// Exact text of the error each refused change must raise, compared against what RaisedMessage
// captures.
constexpr const char *EngineActiveMessage = "Cannot perform this operation when the engine is active";

// A fresh, never-activated component must report these values. Several later tests rely on them as
// the "unchanged" baseline, for example 32768 for the data buffer size and "nexora.lck" for the
// lock file.
TEST(EngineComponent, DefaultsEqualTheEngineObjectsAndReachIt) {
  TNEXORAEngine engine;
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.EngineVersion(), "4.27 Build 1");
  EXPECT_EQ(engine.EngineType(), etClient);
  EXPECT_EQ(engine.EngineSignature(), "NEXORA_SIG");
  EXPECT_FALSE(engine.LargeFileSupport());
  EXPECT_TRUE(engine.FilterRecordCounts());
  EXPECT_EQ(engine.LockFileName(), "nexora.lck");
  EXPECT_EQ(engine.MaxTableDataBufferSize(), 32768);
  EXPECT_EQ(engine.MaxTableDataBufferCount(), 8192);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(engine.MaxTableIndexBufferCount(), 8192);
  EXPECT_EQ(engine.MaxTableBlobBufferSize(), 32768);
  EXPECT_EQ(engine.MaxTableBlobBufferCount(), 8192);
  // The temp extensions default to the same strings as the live table files, so ".dat", ".idx" and
  // ".blb" appear twice in the expected list.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {engine.TableDataExtension(), ".dat"},        {engine.TableIndexExtension(), ".idx"},
      {engine.TableBlobExtension(), ".blb"},        {engine.TableDataBackupExtension(), ".dbk"},
      {engine.TableIndexBackupExtension(), ".ibk"}, {engine.TableBlobBackupExtension(), ".bbk"},
      {engine.TableDataUpgradeExtension(), ".dup"}, {engine.TableIndexUpgradeExtension(), ".iup"},
      {engine.TableBlobUpgradeExtension(), ".bup"}, {engine.TableDataTempExtension(), ".dat"},
      {engine.TableIndexTempExtension(), ".idx"},   {engine.TableBlobTempExtension(), ".blb"}};
  for (const auto &[actual, expected] : extensions) {
    EXPECT_EQ(actual, expected);
  }
  EXPECT_FALSE(engine.CreateTempTablesInDatabase());
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 1);
  EXPECT_EQ(engine.TableReadLockWaitTime(), 3);
  EXPECT_EQ(engine.TableReadLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableWriteLockWaitTime(), 3);
  EXPECT_EQ(engine.TableWriteLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableTransLockWaitTime(), 3);
  EXPECT_EQ(engine.TableTransLockRetryCount(), 32768);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 100);
}

// One setter with a value that differs from the default, and what the component and the
// engine object hold afterwards.
struct TSettingCase {
  // Used with SCOPED_TRACE so a failing case names the setting it was checking.
  std::string Name;
  // Applies one non-default value. It is run against an inactive engine, where it must succeed,
  // and an active one, where it must raise.
  std::function<void(TNEXORAEngine &)> Change;
  // Reads the result back, mostly from the engine object's settings rather than the component.
  // This shows the value travelled through, including any clamping or a dot added in front.
  std::function<bool(TNEXORAEngine &)> Changed;
};

// Each expected value is the one the engine object ends up with, not always the one passed. Data
// buffer size 1000 becomes 8192, data count 3 becomes 16, index size 1000 becomes 32768, index
// count 1 becomes 8 and blob count -5 becomes 32. An extension without a leading dot, such as
// "tbl", is stored as ".tbl".
std::vector<TSettingCase> SettingCases() {
  // Shorthand for the engine object's settings, captured by value in the checks below.
  const auto settings = [](TNEXORAEngine &engine) -> const TEngineSettings & { return engine.Engine().Settings(); };
  return {
      {"EngineType", [](auto &e) { e.SetEngineType(etServer); }, [](auto &e) { return e.EngineType() == etServer; }},
      {"EngineSignature", [](auto &e) { e.SetEngineSignature("MY_SIG"); },
       [](auto &e) { return e.Engine().EngineSignature() == "MY_SIG"; }},
      {"LargeFileSupport", [](auto &e) { e.SetLargeFileSupport(true); },
       [=](auto &e) { return settings(e).LargeFileSupport; }},
      {"LockFileName", [](auto &e) { e.SetLockFileName("other.lck"); },
       [](auto &e) { return e.LockFileName() == "other.lck"; }},
      {"MaxTableDataBufferSize", [](auto &e) { e.SetMaxTableDataBufferSize(1000); },
       [=](auto &e) { return settings(e).MaxTableDataBufferSize == 8192; }},
      {"MaxTableDataBufferCount", [](auto &e) { e.SetMaxTableDataBufferCount(3); },
       [=](auto &e) { return settings(e).MaxTableDataBufferCount == 16; }},
      {"MaxTableIndexBufferSize", [](auto &e) { e.SetMaxTableIndexBufferSize(1000); },
       [=](auto &e) { return settings(e).MaxTableIndexBufferSize == 32768; }},
      {"MaxTableIndexBufferCount", [](auto &e) { e.SetMaxTableIndexBufferCount(1); },
       [=](auto &e) { return settings(e).MaxTableIndexBufferCount == 8; }},
      {"MaxTableBlobBufferSize", [](auto &e) { e.SetMaxTableBlobBufferSize(100000); },
       [=](auto &e) { return settings(e).MaxTableBlobBufferSize == 100000; }},
      {"MaxTableBlobBufferCount", [](auto &e) { e.SetMaxTableBlobBufferCount(-5); },
       [=](auto &e) { return settings(e).MaxTableBlobBufferCount == 32; }},
      {"TableDataExtension", [](auto &e) { e.SetTableDataExtension("tbl"); },
       [=](auto &e) { return settings(e).TableDataExtension == ".tbl"; }},
      {"TableIndexExtension", [](auto &e) { e.SetTableIndexExtension(".ndx"); },
       [=](auto &e) { return settings(e).TableIndexExtension == ".ndx"; }},
      {"TableBlobExtension", [](auto &e) { e.SetTableBlobExtension("mem"); },
       [=](auto &e) { return settings(e).TableBlobExtension == ".mem"; }},
      {"TableDataBackupExtension", [](auto &e) { e.SetTableDataBackupExtension("b1"); },
       [=](auto &e) { return settings(e).TableDataBackupExtension == ".b1"; }},
      {"TableIndexBackupExtension", [](auto &e) { e.SetTableIndexBackupExtension("b2"); },
       [=](auto &e) { return settings(e).TableIndexBackupExtension == ".b2"; }},
      {"TableBlobBackupExtension", [](auto &e) { e.SetTableBlobBackupExtension("b3"); },
       [=](auto &e) { return settings(e).TableBlobBackupExtension == ".b3"; }},
      {"TableDataUpgradeExtension", [](auto &e) { e.SetTableDataUpgradeExtension("u1"); },
       [=](auto &e) { return settings(e).TableDataUpgradeExtension == ".u1"; }},
      {"TableIndexUpgradeExtension", [](auto &e) { e.SetTableIndexUpgradeExtension("u2"); },
       [=](auto &e) { return settings(e).TableIndexUpgradeExtension == ".u2"; }},
      {"TableBlobUpgradeExtension", [](auto &e) { e.SetTableBlobUpgradeExtension("u3"); },
       [=](auto &e) { return settings(e).TableBlobUpgradeExtension == ".u3"; }},
      {"TableDataTempExtension", [](auto &e) { e.SetTableDataTempExtension("t1"); },
       [=](auto &e) { return settings(e).TableDataTempExtension == ".t1"; }},
      {"TableIndexTempExtension", [](auto &e) { e.SetTableIndexTempExtension("t2"); },
       [=](auto &e) { return settings(e).TableIndexTempExtension == ".t2"; }},
      {"TableBlobTempExtension", [](auto &e) { e.SetTableBlobTempExtension("t3"); },
       [=](auto &e) { return settings(e).TableBlobTempExtension == ".t3"; }},
      {"CreateTempTablesInDatabase", [](auto &e) { e.SetCreateTempTablesInDatabase(true); },
       [=](auto &e) { return settings(e).CreateTempTablesInDatabase; }},
      {"TableFilterIndexThreshhold", [](auto &e) { e.SetTableFilterIndexThreshhold(100); },
       [=](auto &e) { return settings(e).TableFilterIndexThreshhold == 100; }},
      {"TableReadLockWaitTime", [](auto &e) { e.SetTableReadLockWaitTime(7); },
       [=](auto &e) { return settings(e).TableReadLockWaitTime == 7; }},
      {"TableReadLockRetryCount", [](auto &e) { e.SetTableReadLockRetryCount(9); },
       [=](auto &e) { return settings(e).TableReadLockRetryCount == 9; }},
      {"TableWriteLockWaitTime", [](auto &e) { e.SetTableWriteLockWaitTime(11); },
       [=](auto &e) { return settings(e).TableWriteLockWaitTime == 11; }},
      {"TableWriteLockRetryCount", [](auto &e) { e.SetTableWriteLockRetryCount(13); },
       [=](auto &e) { return settings(e).TableWriteLockRetryCount == 13; }},
      {"TableTransLockWaitTime", [](auto &e) { e.SetTableTransLockWaitTime(17); },
       [=](auto &e) { return settings(e).TableTransLockWaitTime == 17; }},
      {"TableTransLockRetryCount", [](auto &e) { e.SetTableTransLockRetryCount(19); },
       [=](auto &e) { return settings(e).TableTransLockRetryCount == 19; }},
      {"TableMaxReadLockCount", [](auto &e) { e.SetTableMaxReadLockCount(5); },
       [=](auto &e) { return settings(e).TableMaxReadLockCount == 5; }},
  };
}

// The inactive half uses its own scoped engine, so the active half always starts from defaults and
// Changed must be false there. A refused change leaves nothing behind.
TEST(EngineComponent, EverySettingReachesTheEngineObjectWhileInactiveAndIsRefusedWhileActive) {
  for (const TSettingCase &setting : SettingCases()) {
    SCOPED_TRACE(setting.Name);
    {
      TNEXORAEngine engine;
      setting.Change(engine);
      EXPECT_TRUE(setting.Changed(engine));
    }
    TNEXORAEngine engine;
    // Activating the engine makes every listed setter raise, even those whose value the engine
    // would later clamp.
    engine.SetActive(true);
    EXPECT_EQ(RaisedMessage([&] { setting.Change(engine); }), EngineActiveMessage);
    EXPECT_FALSE(setting.Changed(engine));
  }
}

// Clamping and ignoring seen through the component's own getters. An index buffer size of 1000 is
// raised to 32768. A threshold of 150 is ignored and 40 stays, and a read lock count of 0 is
// ignored and the default 100 stays. "dat" gains its dot.
TEST(EngineComponent, BoundsAndIgnoredValues) {
  TNEXORAEngine engine;
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768);
  engine.SetTableFilterIndexThreshhold(40);
  engine.SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine.TableFilterIndexThreshhold(), 40);
  engine.SetTableMaxReadLockCount(0);
  EXPECT_EQ(engine.TableMaxReadLockCount(), 100);
  engine.SetTableDataExtension("dat");
  EXPECT_EQ(engine.TableDataExtension(), ".dat");
  // An empty extension would give a table's three files one name.
  engine.SetTableIndexExtension("");
  EXPECT_EQ(engine.TableIndexExtension(), ".idx");
}

// The active check compares the value the setter would store with the current one. Setting a value
// equal to the current one raises nothing.
TEST(EngineComponent, UnchangedValuesAndFreeSettingsPassWhileActive) {
  TNEXORAEngine engine;
  engine.SetActive(true);
  EXPECT_EQ(RaisedMessage([&] {
              engine.SetLockFileName("nexora.lck");
              engine.SetMaxTableDataBufferSize(32768);
            }),
            "");
  // Raised to the minimum 8192, which differs from the current 32768.
  EXPECT_EQ(RaisedMessage([&] { engine.SetMaxTableDataBufferSize(1000); }), EngineActiveMessage);
  // Ignored values are no change.
  EXPECT_EQ(RaisedMessage([&] { engine.SetTableFilterIndexThreshhold(150); }), "");
  EXPECT_EQ(RaisedMessage([&] { engine.SetTableMaxReadLockCount(0); }), "");
  // FilterRecordCounts can change while the engine is active, since no error is expected here.
  engine.SetFilterRecordCounts(false);
  EXPECT_FALSE(engine.FilterRecordCounts());
}

// OnStartup fires before the engine object is active and OnShutdown after it stopped, as the
// recorded strings show. Settings made beforehand, such as the lock file name, are in the engine
// object's settings once it is active.
TEST(EngineComponent, ActivationStartsTheEngineObjectWithItsSettingsAndDeactivationStopsIt) {
  TNEXORAEngine engine;
  std::vector<std::string> calls;
  engine.OnStartup = [&](TNEXORAEngine &sender) {
    EXPECT_EQ(&sender, &engine);
    calls.push_back(sender.Engine().Active() ? "startup active" : "startup inactive");
  };
  engine.OnShutdown = [&](TNEXORAEngine &sender) {
    calls.push_back(sender.Engine().Active() ? "shutdown active" : "shutdown inactive");
  };
  engine.SetLockFileName("shop.lck");
  engine.SetLargeFileSupport(true);
  engine.SetActive(true);
  EXPECT_TRUE(engine.Engine().Active());
  EXPECT_EQ(engine.Engine().Settings().LockFileName, "shop.lck");
  // The limits the active engine reports are checked to hold the largest signed 64-bit value as
  // LockTop.
  EXPECT_EQ(engine.Engine().Limits().LockTop, 9'223'372'036'854'775'807LL);
  engine.SetActive(false);
  EXPECT_FALSE(engine.Engine().Active());
  EXPECT_EQ(calls, (std::vector<std::string>{"startup inactive", "shutdown inactive"}));
}

// Deactivating the engine component must first shut down every session registered with it. That
// includes the default session that activating "First" or "Second" brought up. Only then does it
// fire the engine's own OnShutdown and leave the engine object with no sessions.
TEST(EngineComponent, DeactivationDeactivatesEverySessionFirst) {
  TNEXORAEngine engine;
  TNEXORASession first(engine);
  first.SetSessionName("First");
  TNEXORASession second(engine);
  second.SetSessionName("Second");
  std::vector<std::string> order;
  for (TNEXORASession *session : {&first, &second, &engine.DefaultSession()}) {
    session->OnShutdown = [&](TNEXORASession &sender) { order.push_back(sender.SessionName()); };
  }
  engine.OnShutdown = [&](TNEXORAEngine &) { order.push_back("engine"); };
  // Activating the sessions in the reverse of their creation order keeps the shutdown order from
  // simply matching creation order.
  second.SetActive(true);
  first.SetActive(true);
  // Three engine sessions: "First", "Second" and the default session activated along with them.
  EXPECT_EQ(engine.Engine().SessionCount(), 3U);
  engine.SetActive(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(engine.DefaultSession().Active());
  EXPECT_EQ(engine.Engine().SessionCount(), 0U);
  // Last registered first: the default session was made when "First" was named.
  EXPECT_EQ(order, (std::vector<std::string>{"Second", "Default", "First", "engine"}));
}

// SetOnCompress with a handler replaces the engine object's compression. Passing nullptr restores
// the built-in routine, which must shrink 100 identical bytes and round-trip them through
// Decompress.
TEST(EngineComponent, EventsInstallTheEnginesHooksAndClearingRestoresTheBuiltIn) {
  TNEXORAEngine engine;
  int compressions = 0;
  engine.SetOnCompress([&](TNEXORAEngine &sender, const void *, std::int32_t inBytes, std::uint8_t level,
                           std::vector<std::uint8_t> &out) {
    EXPECT_EQ(&sender, &engine);
    ++compressions;
    // The test handler ignores the input and fills the output with the level. Compressing 100
    // bytes at level 6 therefore yields 100 bytes of value 6, which proves the handler was used.
    out.assign(static_cast<std::size_t>(inBytes), level);
  });
  const std::vector<std::uint8_t> input(100, 'a');
  EXPECT_EQ(engine.Engine().Compress(input.data(), 100, 6), std::vector<std::uint8_t>(100, 6));
  EXPECT_EQ(compressions, 1);
  engine.SetOnCompress(nullptr);
  const std::vector<std::uint8_t> packed = engine.Engine().Compress(input.data(), 100, 6);
  EXPECT_EQ(compressions, 1);
  EXPECT_LT(packed.size(), input.size());
  EXPECT_EQ(engine.Engine().Decompress(packed.data(), static_cast<std::int32_t>(packed.size())), input);

  // The filter drops the token "the" and keeps every other token. The table and field arguments
  // are ignored.
  engine.SetOnTextIndexTokenFilter([](TNEXORAEngine &, const std::string &, const std::string &,
                                      const std::string &token, bool &include) { include = token != "the"; });
  EXPECT_FALSE(engine.Engine().FilterTextIndexToken("t", "f", "the"));
  EXPECT_TRUE(engine.Engine().FilterTextIndexToken("t", "f", "cat"));

  // The engine's routines change only while it is inactive.
  engine.SetActive(true);
  // Installing or clearing a hook is refused while active, so the filter set above stays in force.
  EXPECT_EQ(RaisedMessage([&] { engine.SetOnCompress(nullptr); }), EngineActiveMessage);
  EXPECT_EQ(RaisedMessage([&] { engine.SetOnTextIndexTokenFilter(nullptr); }), EngineActiveMessage);
  EXPECT_FALSE(engine.Engine().FilterTextIndexToken("t", "f", "the"));
}

// Constructing a component makes it the one DefaultEngine returns. A second one raises and leaves
// the first as the default. Once the first is destroyed, a new component takes its place.
TEST(EngineComponent, OneEngineComponentAtATime) {
  {
    TNEXORAEngine engine;
    EXPECT_EQ(&DefaultEngine(), &engine);
    EXPECT_EQ(RaisedMessage([] { TNEXORAEngine second; }), "An engine component already exists");
    // The refused one changed nothing.
    EXPECT_EQ(&DefaultEngine(), &engine);
  }
  TNEXORAEngine next;
  EXPECT_EQ(&DefaultEngine(), &next);
}

// Runs the probe program in a child process, because the default components are only freed when a
// process exits. The log must show the connection, then the default session's shutdown, then the
// engine's. The lock file must exist in the database directory.
TEST(EngineComponent, DefaultComponentsAreMadeOnFirstUseAndFreedAtExitSessionFirst) {
  TTempDir dir;
  const std::string log = dir.File("probe.log");
  // The database path ends in "/", and the lock file path below is built by appending the file
  // name to it.
  const std::string database = dir.File("db") + "/";
  ASSERT_EQ(::mkdir(database.c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(DEFAULT_COMPONENTS_PROBE, DEFAULT_COMPONENTS_PROBE, database.c_str(), log.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(LogLines(log), (std::vector<std::string>{"connected", "session Default shutdown", "engine shutdown"}));
  EXPECT_TRUE(testing::FileExists(database + "nexora.lck"));
}

} // namespace
} // namespace nexora
