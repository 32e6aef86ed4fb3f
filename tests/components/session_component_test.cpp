/*
 * Tests the session component, which keeps settings locally until it is activated. Activation
 * brings up the engine and its default session and hands the settings to an engine session; after
 * that, changes go straight to that engine session. Session names are unique regardless of case,
 * including "Default", and auto-session names are the owner component's name plus the lowest free
 * number. Other tests cover password calls, which need an active session, concurrent activation
 * from several threads, and the OnPassword handler asked when opening an encrypted table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/component_owner.h"
#include "components/component_test_support.h"
#include "components/nexora_database.h"
#include "components/nexora_session.h"
#include "cursor/data_cursor.h"
#include "tables/table_test_support.h"
#include "test_support/raised_code.h"

namespace nexora {
namespace {

using testing::OrdersDefinition;
using testing::RaisedCode;
using testing::RaisedMessage;
using testing::TTempDir;
using testing::TTestDataSet;

// The default session exists as soon as the engine component does. It is named "Default", while a
// new session component has an empty name.
TEST(SessionComponent, Defaults) {
  TNEXORAEngine engine;
  TNEXORASession session(engine);
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.EngineSession(), nullptr);
  EXPECT_EQ(session.SessionName(), "");
  EXPECT_FALSE(session.AutoSessionName());
  EXPECT_EQ(session.EngineVersion(), "4.27 Build 1");
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_EQ(session.PrivateDir(), "");
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_EQ(session.SessionType(), stLocal);
  EXPECT_EQ(engine.DefaultSession().SessionName(), "Default");
  EXPECT_TRUE(engine.DefaultSession().IsDefault());
}

// A session cannot activate without a name, and the failed attempt leaves it inactive. Open then
// activates it and runs OnStartup with the engine already active.
TEST(SessionComponent, ActivationActivatesTheEngineAndTheDefaultSessionAndHandsOverTheSettings) {
  TTempDir privateDir;
  TNEXORAEngine engine;
  TNEXORASession session(engine);
  EXPECT_EQ(RaisedMessage([&] { session.SetActive(true); }), "Session name is missing");
  EXPECT_FALSE(session.Active());
  session.SetSessionName("Worker");
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(7);
  session.SetLockProtocol(lpOptimistic);
  // Values above 100 are ignored, so 101 leaves the default 20 and 100 is accepted.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  session.SetPrivateDir(privateDir.File(""));
  EXPECT_EQ(session.PrivateDir().find('/'), std::string::npos);
  std::vector<std::string> calls;
  session.OnStartup = [&](TNEXORASession &) { calls.push_back(engine.Active() ? "startup" : "startup, no engine"); };
  session.Open();
  EXPECT_EQ(calls, std::vector<std::string>{"startup"});
  EXPECT_TRUE(engine.DefaultSession().Active());
  TDataSession &engineSession = *session.EngineSession();
  EXPECT_TRUE(engineSession.ForceBufferFlush());
  EXPECT_TRUE(engineSession.StrictChangeDetection());
  EXPECT_EQ(engineSession.LockRetryCount(), 3);
  EXPECT_EQ(engineSession.LockWaitTime(), 7);
  EXPECT_EQ(engineSession.LockProtocol(), lpOptimistic);
  EXPECT_EQ(engineSession.ProgressSteps(), 100);
  EXPECT_EQ(engineSession.GetPrivateDir(), privateDir.File(""));

  // While active, changes reach the engine session at once.
  session.SetLockWaitTime(9);
  session.SetForceBufferFlush(false);
  EXPECT_EQ(engineSession.LockWaitTime(), 9);
  EXPECT_FALSE(engineSession.ForceBufferFlush());
  // Two engine sessions: this one and the default session that activation brought up. After Close
  // only the default session remains.
  EXPECT_EQ(engine.Engine().SessionCount(), 2U);
  session.Close();
  EXPECT_EQ(engine.Engine().SessionCount(), 1U);
}

// Name clashes ignore case: "ORDERS" clashes with "Orders", and "default" clashes with the default
// session. FindSession also ignores case, returns the default session for an empty name and
// returns null for an unknown one. GetSession raises instead of returning null.
TEST(SessionComponent, NameRules) {
  TNEXORAEngine engine;
  TNEXORASession first(engine);
  TNEXORASession second(engine);
  first.SetSessionName("Orders");
  EXPECT_EQ(RaisedMessage([&] { second.SetSessionName("ORDERS"); }), "Session name 'ORDERS' already exists");
  EXPECT_EQ(RaisedMessage([&] { second.SetSessionName("default"); }), "Session name 'default' already exists");
  second.SetSessionName("Stock");
  EXPECT_EQ(engine.FindSession("stock"), &second);
  EXPECT_EQ(engine.FindSession(""), &engine.DefaultSession());
  EXPECT_EQ(engine.FindSession("none"), nullptr);
  EXPECT_EQ(&engine.GetSession("ORDERS"), &first);
  EXPECT_EQ(RaisedMessage([&] { engine.GetSession("none"); }), "Session name 'none' is not valid");
  first.SetActive(true);
  EXPECT_EQ(RaisedMessage([&] { first.SetSessionName("Other"); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(RaisedMessage([&] { first.SetSessionType(stRemote); }),
            "Cannot perform this operation on an active session");
  // The same value is no change.
  EXPECT_EQ(RaisedMessage([&] { first.SetSessionName("Orders"); }), "");
}

TEST(SessionComponent, ARemoteSessionCannotRunOnAServerEngine) {
  TNEXORAEngine engine;
  engine.SetEngineType(etServer);
  TNEXORASession session(engine);
  session.SetSessionName("Remote");
  session.SetSessionType(stRemote);
  EXPECT_EQ(RaisedMessage([&] { session.SetActive(true); }), "Cannot activate a remote session with the server engine");
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(engine.Active());
}

// With AutoSessionName on, the session name is the component's Name, an underscore and the lowest
// number not in use. A database in the same owner moves to that session and takes its name.
TEST(SessionComponent, AutoSessionNames) {
  TNEXORAEngine engine;
  TComponentOwner form;
  TNEXORASession session(engine, &form);
  session.SetName("Session");
  TNEXORADatabase database(engine.DefaultSession(), &form);
  session.SetAutoSessionName(true);
  EXPECT_EQ(session.SessionName(), "Session_1");
  EXPECT_EQ(database.SessionName(), "Session_1");
  // The database followed the name into the session.
  EXPECT_EQ(database.Session(), &session);
  EXPECT_EQ(RaisedMessage([&] { session.SetSessionName("Mine"); }),
            "Cannot perform this operation on the active auto-session");
  // While an owner holds an active auto-session, constructing a second session in that owner
  // raises.
  EXPECT_EQ(RaisedMessage([&] { TNEXORASession beside(engine, &form); }), "This auto-session already exists");

  // Numbers are taken lowest first and a released one is reused first.
  TComponentOwner otherForm;
  // Number 1 is held by "Session_1", so this one gets 2. Once "Session" switches the feature off,
  // 1 is free again and "Third" takes it.
  TNEXORASession other(engine, &otherForm);
  other.SetName("Other");
  other.SetAutoSessionName(true);
  EXPECT_EQ(other.SessionName(), "Other_2");
  session.SetAutoSessionName(false);
  TComponentOwner thirdForm;
  TNEXORASession third(engine, &thirdForm);
  third.SetName("Third");
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "Third_1");
  // Renaming the component renews the name; a database added later takes it.
  third.SetName("Renamed");
  EXPECT_EQ(third.SessionName(), "Renamed_1");
  TNEXORADatabase late(engine.DefaultSession(), &thirdForm);
  EXPECT_EQ(late.SessionName(), "Renamed_1");

  // Another session in the owner forbids switching it on.
  TComponentOwner crowded;
  // Two sessions in one owner: switching the feature on for either is refused and the flag stays
  // false.
  TNEXORASession one(engine, &crowded);
  TNEXORASession two(engine, &crowded);
  EXPECT_EQ(RaisedMessage([&] { one.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  EXPECT_FALSE(one.AutoSessionName());
}

// Each password call on an inactive session raises the same message. Once active, they add to,
// remove from or clear the engine session's password list one name at a time.
TEST(SessionComponent, PasswordsRequireAnActiveSessionAndReachItsEngineSession) {
  TNEXORAEngine engine;
  TNEXORASession session(engine);
  session.SetSessionName("Keys");
  const std::vector<std::function<void()>> calls = {
      [&] { session.AddPassword("a"); }, [&] { session.RemovePassword("a"); }, [&] { session.RemoveAllPasswords(); }};
  for (const auto &call : calls) {
    EXPECT_EQ(RaisedMessage(call), "Cannot perform this operation on an inactive session");
  }
  session.SetActive(true);
  session.AddPassword("alpha");
  session.AddPassword("beta");
  EXPECT_TRUE(session.EngineSession()->HasPassword("alpha"));
  session.RemovePassword("alpha");
  EXPECT_FALSE(session.EngineSession()->HasPassword("alpha"));
  EXPECT_TRUE(session.EngineSession()->HasPassword("beta"));
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.EngineSession()->HasPassword("beta"));
}

// Six threads start together, each opening a data set on its own session name and directory. The
// engine must start once and every session must end up with its own engine session.
TEST(SessionComponent, SessionsOfSeveralThreadsActivateTheEngineAndTheDefaultSessionOnce) {
  constexpr int ThreadCount = 6;
  std::vector<TTempDir> dirs(ThreadCount);
  TNEXORAEngine engine;
  int startups = 0;
  engine.OnStartup = [&](TNEXORAEngine &) { ++startups; };
  std::vector<std::unique_ptr<TNEXORASession>> sessions;
  for (int i = 0; i < ThreadCount; ++i) {
    sessions.push_back(std::make_unique<TNEXORASession>(engine));
    sessions.back()->SetSessionName("Thread" + std::to_string(i));
  }
  std::atomic<int> ready = 0;
  std::vector<std::string> failures(ThreadCount);
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; ++i) {
    threads.emplace_back([&, i] {
      // A spin barrier: no thread proceeds until all six have arrived, so the activations really
      // overlap.
      ++ready;
      while (ready < ThreadCount) {
        std::this_thread::yield();
      }
      try {
        TTestDataSet dataSet("data set");
        // The data set is opened with an upper-case session name, and the lookup below uses lower
        // case. The test depends on matching that ignores case.
        dataSet.Open(engine, "THREAD" + std::to_string(i), dirs[static_cast<std::size_t>(i)].File(""));
        if (engine.FindSession("thread" + std::to_string(i)) != sessions[static_cast<std::size_t>(i)].get()) {
          failures[static_cast<std::size_t>(i)] = "session not found";
        }
      } catch (const std::exception &error) {
        // Errors are recorded per thread instead of asserted, since gtest assertions are made on
        // the main thread after join.
        failures[static_cast<std::size_t>(i)] = error.what();
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<std::string>(ThreadCount));
  EXPECT_EQ(startups, 1);
  // One engine session for each session component, the default one included.
  EXPECT_EQ(engine.Engine().SessionCount(), static_cast<std::size_t>(ThreadCount + 1));
  for (int i = 0; i < ThreadCount; ++i) {
    EXPECT_TRUE(testing::FileExists(dirs[static_cast<std::size_t>(i)].File("nexora.lck")));
  }
}

// A database directory holding the encrypted table "vault" (password "secret"), made by
// an engine session of its own.
void CreateVault(TNEXORAEngine &engine, const std::string &path) {
  // An engine session made directly on the engine object rather than through a component. It is
  // freed at the end, so the tests below start without the password.
  TDataSession &maker = CreateSession(engine.Engine());
  maker.AddPassword("secret");
  TTableDefinition definition = OrdersDefinition(true);
  definition.Encrypted = true;
  definition.Password = "secret";
  TDataDirectory &directory = OpenDirectory(maker, "maker", path);
  directory.CreateTable("vault", definition);
  CloseDirectory(directory);
  engine.Engine().FreeSession(&maker);
}

// Opening the encrypted "vault" table asks OnPassword only when no known password fits. The
// handler always adds the right password, but the open then succeeds only if it also sets
// tryAgain. Without a handler, the open fails with insufficient table rights.
TEST(SessionComponent, OnPasswordIsAskedWhenATableNeedsAPassword) {
  TTempDir dir;
  TNEXORAEngine engine;
  engine.SetActive(true);
  CreateVault(engine, dir.File(""));

  struct TCase {
    std::string Name;
    std::vector<std::string> Known;
    bool Handler;
    bool HandlerContinues;
    TErrorCode Expected;
    int Asks;
  };
  const std::vector<TCase> cases = {
      {"known password", {"wrong", "secret"}, true, true, NEXORA_NONE, 0},
      {"handler adds it", {"wrong"}, true, true, NEXORA_NONE, 1},
      {"handler gives up", {"wrong"}, true, false, NEXORA_NOTSUFFTABLERIGHTS, 1},
      {"no handler", {}, false, false, NEXORA_NOTSUFFTABLERIGHTS, 0},
  };
  for (const TCase &test : cases) {
    SCOPED_TRACE(test.Name);
    // A fresh session each case, so passwords from an earlier case never carry over.
    TNEXORASession session(engine);
    session.SetSessionName("Vault");
    int asks = 0;
    if (test.Handler) {
      session.OnPassword = [&](TNEXORASession &sender, bool &tryAgain) {
        EXPECT_EQ(&sender, &session);
        ++asks;
        sender.AddPassword("secret");
        tryAgain = test.HandlerContinues;
      };
    }
    session.SetActive(true);
    for (const std::string &password : test.Known) {
      session.AddPassword(password);
    }
    TTestDataSet dataSet("vault");
    dataSet.Open(engine, "vault", dir.File(""));
    TDataCursor cursor(*dataSet.Database().DirectoryObject());
    cursor.SetTableName("vault");
    EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), test.Expected);
    EXPECT_EQ(asks, test.Asks);
  }
}

} // namespace
} // namespace nexora
