/*
 * Checks a data session's defaults, settings, password list and lookups, and how a table's stored
 * check picks the fitting password. Covers the hook asking for missing passwords, the rules for a
 * new table's password and the engine's thread-safe registry of sessions. Ends with the trigger
 * and error hooks, which run with the session's callback flag set. Each fixture builds its own
 * engine and a session registered with it, and the engine frees that session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypto/md5.h"
#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "tables/data_session.h"
#include "tables/session_paths.h"
#include "tables/trigger_hooks.h"

namespace nexora {
namespace {

// A session of a private engine; the engine frees it.
class DataSession : public ::testing::Test {
protected:
  // The 16 bytes a table encrypted with the password stores, made without the session.
  TDigest CheckFor(const std::string &password) {
    // The check is the password's digest enciphered with a key built from that same digest, made
    // directly on the engine so it does not depend on the session.
    const TDigest digest = DigestText(password);
    TCryptoContext context = engine_.CryptoInit(digest.data(), static_cast<std::int32_t>(digest.size()));
    TDigest check = digest;
    engine_.EncryptBuffer(context.Data, check.data(), static_cast<std::int32_t>(check.size()));
    // The context is freed here because only the 16 check bytes are returned.
    FreeCryptoContext(context);
    return check;
  }

  // Returns the error code raised by PasswordForNewTable, or NEXORA_NONE if it returns normally.
  TErrorCode RaisedBy(const std::string &password) {
    try {
      session_.PasswordForNewTable(password, {.DatabaseName = "/data", .TableName = "orders"});
    } catch (const ENEXORAEngineError &error) {
      // The raised error must leave the table name it was given in the engine's error context.
      EXPECT_EQ(engine_.ErrorContext().Names.TableName, "orders");
      return error.ErrorCode();
    }
    return NEXORA_NONE;
  }

  TDataEngine engine_;
  // Members are built in declaration order, so engine_ exists before the session is created on it.
  TDataSession &session_ = CreateSession(engine_);
};

TEST_F(DataSession, FreshSessionHasTheDefaults) {
  EXPECT_EQ(session_.LockRetryCount(), 15);
  EXPECT_EQ(session_.LockWaitTime(), 100);
  EXPECT_EQ(session_.LockProtocol(), lpPessimistic);
  EXPECT_EQ(session_.ProgressSteps(), 20);
  EXPECT_FALSE(session_.ForceBufferFlush());
  EXPECT_FALSE(session_.StrictChangeDetection());
  EXPECT_EQ(session_.GetPrivateDir(), DirectoryPathText(std::filesystem::temp_directory_path().string()));
  EXPECT_EQ(session_.GetPrivateDir().back(), '/');
  EXPECT_FALSE(session_.AskForPassword());
}

TEST_F(DataSession, ProgressStepIsHundredDividedBySteps) {
  struct Case {
    std::uint16_t steps;
    std::uint16_t storedSteps;
    int step;
  };
  // Stored steps are capped at 100, and the step is 100 divided by the steps in whole numbers,
  // e.g. 3 gives 33; 0 steps give a step of 100.
  for (const Case &c : {Case{20, 20, 5}, Case{0, 0, 100}, Case{3, 3, 33}, Case{1, 1, 100}, Case{100, 100, 1},
                        Case{101, 100, 1}, Case{65535, 100, 1}}) {
    session_.SetProgressSteps(c.steps);
    EXPECT_EQ(session_.ProgressSteps(), c.storedSteps) << c.steps;
    EXPECT_EQ(session_.ProgressStep(), c.step) << c.steps;
  }
}

TEST_F(DataSession, PrivateDirIsTrimmedAndEndsInASeparator) {
  struct Case {
    const char *path;
    const char *stored;
  };
  // The path is trimmed, backslashes become slashes and a single trailing separator is added; "/"
  // is left as it is.
  for (const Case &c : {Case{"/data/private", "/data/private/"}, Case{"  /data/private/ \t", "/data/private/"},
                        Case{"\\data\\private", "/data/private/"}, Case{"/", "/"}}) {
    session_.SetPrivateDir(c.path);
    EXPECT_EQ(session_.GetPrivateDir(), c.stored) << c.path;
  }
}

TEST_F(DataSession, EmptyPrivateDirMeansTheCurrentDirectory) {
  for (const char *path : {"", "   "}) {
    session_.SetPrivateDir(path);
    // An empty or blank path resolves to the current working directory with a separator appended.
    EXPECT_EQ(session_.GetPrivateDir(), std::filesystem::current_path().string() + "/") << '"' << path << '"';
  }
}

TEST_F(DataSession, PasswordsCompareExactly) {
  session_.AddPassword("Secret");
  session_.AddPassword("secret");
  // The empty password is added too, yet the check below finds it absent.
  session_.AddPassword("");
  const TDataPassword *upper = session_.FindPasswordByText("Secret");
  const TDataPassword *lower = session_.FindPasswordByText("secret");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // Passwords differing only in case are separate entries.
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper->Digest(), DigestText("Secret"));
  EXPECT_EQ(lower->Text(), "secret");
  // No trimming or case folding is applied when looking a password up.
  for (const char *absent : {"", "SECRET", "Secret ", " secret"}) {
    EXPECT_FALSE(session_.HasPassword(absent)) << '"' << absent << '"';
  }
}

TEST_F(DataSession, AddingTwiceKeepsOneEntry) {
  session_.AddPassword("secret");
  const TDataPassword *first = session_.FindPasswordByText("secret");
  session_.AddPassword("secret");
  // Adding a known text again keeps the existing entry at the same address.
  EXPECT_EQ(session_.FindPasswordByText("secret"), first);
  session_.RemovePassword("secret");
  EXPECT_FALSE(session_.HasPassword("secret"));
}

TEST_F(DataSession, RemovedPasswordComesBackWithItsContext) {
  session_.AddPassword("alpha");
  session_.AddPassword("beta");
  const TDataPassword *alpha = session_.FindPasswordByText("alpha");
  const TDataPassword *beta = session_.FindPasswordByText("beta");
  void *alphaContext = alpha->Context();

  session_.RemovePassword("alpha");
  // Removing a text that was never added does nothing.
  session_.RemovePassword("missing");
  EXPECT_FALSE(session_.HasPassword("alpha"));
  EXPECT_TRUE(session_.HasPassword("beta"));
  session_.AddPassword("alpha");
  // A removed entry is kept aside: adding the text again brings back the same entry, with the same
  // key context.
  EXPECT_EQ(session_.FindPasswordByText("alpha"), alpha);
  EXPECT_EQ(alpha->Context(), alphaContext);

  session_.RemoveAllPasswords();
  EXPECT_FALSE(session_.HasPassword("alpha"));
  EXPECT_FALSE(session_.HasPassword("beta"));
  session_.AddPassword("beta");
  // RemoveAllPasswords keeps the entries aside in the same way.
  EXPECT_EQ(session_.FindPasswordByText("beta"), beta);
}

TEST_F(DataSession, TableOpensWithTheFittingPasswordWhereverItStands) {
  const TDigest check = CheckFor("right");
  session_.AddPassword("wrong");
  session_.AddPassword("Right");
  // The check is compared exactly, so "Right" does not open a table made with "right".
  EXPECT_EQ(session_.FindPasswordForTable(check), nullptr);
  session_.AddPassword("right");
  session_.AddPassword("later");
  const TDataPassword *found = session_.FindPasswordForTable(check);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), "right");
  EXPECT_EQ(found, session_.FindPasswordByText("right"));
}

// A removed entry stays aside and is not used to open tables until its text is added again.
TEST_F(DataSession, RetiredPasswordsDoNotOpenTablesUntilAddedAgain) {
  const TDigest check = CheckFor("right");
  session_.AddPassword("right");
  session_.RemovePassword("right");
  EXPECT_EQ(session_.FindPasswordForTable(check), nullptr);
  session_.AddPassword("right");
  EXPECT_NE(session_.FindPasswordForTable(check), nullptr);
  session_.RemoveAllPasswords();
  EXPECT_EQ(session_.FindPasswordForTable(check), nullptr);
}

TEST_F(DataSession, BorrowedPasswordSharesTheEntrysKey) {
  session_.AddPassword("right");
  const TDataPassword *entry = session_.FindPasswordByText("right");
  // A borrowed password carries the entry's text and digest and the entry's own key context, not a
  // new one.
  const TBorrowedPassword borrowed = entry->Borrow();
  EXPECT_EQ(borrowed.Text, "right");
  EXPECT_EQ(borrowed.Digest, DigestText("right"));
  EXPECT_EQ(borrowed.Context, entry->Context());

  // A record enciphered with a key made apart from the session reads back with the borrowed one.
  const TDigest digest = DigestText("right");
  TCryptoContext own = engine_.CryptoInit(digest.data(), static_cast<std::int32_t>(digest.size()));
  std::vector<std::uint8_t> record(24);
  for (std::size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<std::uint8_t>(i * 11 + 1);
  }
  std::vector<std::uint8_t> cipher = record;
  engine_.EncryptBuffer(own.Data, cipher.data(), static_cast<std::int32_t>(cipher.size()));
  FreeCryptoContext(own);
  // A buffer enciphered with a separately built key deciphers with the borrowed context, so both
  // keys derive the same way from the digest.
  engine_.DecryptBuffer(borrowed.Context, cipher.data(), static_cast<std::int32_t>(cipher.size()));
  EXPECT_EQ(cipher, record);
}

TEST_F(DataSession, HookIsAskedUntilAPasswordFits) {
  const TDigest check = CheckFor("right");
  int calls = 0;
  // The hook gets the session and a flag that is false on entry; setting it to true asks for
  // another lookup round.
  session_.SetPasswordHook([&](TDataSession &session, bool &tryAgain) {
    EXPECT_EQ(&session, &session_);
    EXPECT_FALSE(tryAgain);
    ++calls;
    session.AddPassword(calls == 1 ? "wrong" : "right");
    tryAgain = true;
  });
  // The first round adds only "wrong", which does not fit, so the hook is asked a second time and
  // adds "right".
  const TDataPassword *found = session_.PasswordForTable(check);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), "right");
  EXPECT_EQ(calls, 2);
}

TEST_F(DataSession, HookGivingUpLeavesTheTableClosed) {
  int calls = 0;
  // The hook leaves the flag false, so the lookup stops after one call even though no password
  // fits.
  session_.SetPasswordHook([&](TDataSession &session, bool &) {
    ++calls;
    session.AddPassword("wrong");
  });
  EXPECT_EQ(session_.PasswordForTable(CheckFor("right")), nullptr);
  EXPECT_EQ(calls, 1);
  // Passwords the hook adds stay in the session after the lookup fails.
  EXPECT_TRUE(session_.HasPassword("wrong"));
}

TEST_F(DataSession, NoPasswordAndNoHookLeavesTheTableClosed) {
  EXPECT_EQ(session_.PasswordForTable(CheckFor("right")), nullptr);
}

TEST_F(DataSession, NewTablePasswordMustBeGivenAndShort) {
  session_.AddPassword(std::string(129, 'x'));
  session_.AddPassword(" ");
  // Empty, blank and 129-character passwords are refused even when the session knows them; 128
  // characters are accepted.
  for (const std::string &password : {std::string(), std::string(" \t "), std::string(129, 'x')}) {
    EXPECT_EQ(RaisedBy(password), NEXORA_INVALIDPASSWORD) << password.size();
  }
}

TEST_F(DataSession, NewTableNeedsTheSessionToKnowThePassword) {
  // A valid password that the session does not know is refused with a rights error.
  EXPECT_EQ(RaisedBy("right"), NEXORA_NOTSUFFTABLERIGHTS);
  session_.AddPassword(std::string(128, 'y'));
  EXPECT_EQ(RaisedBy(std::string(128, 'y')), NEXORA_NONE);
  session_.SetPasswordHook([](TDataSession &session, bool &tryAgain) {
    session.AddPassword("right");
    tryAgain = true;
  });
  // An empty name set is passed; the hook supplies the missing password, and the returned entry's
  // check matches one made apart from the session.
  const TDataPassword &entry = session_.PasswordForNewTable("right", {});
  EXPECT_EQ(entry.Text(), "right");
  EXPECT_EQ(entry.MakeCheck(), CheckFor("right"));
  EXPECT_EQ(session_.FindPasswordForTable(entry.MakeCheck()), &entry);
}

TEST(SessionRegistry, ThreadsCreatingAtOnceGetDistinctSessions) {
  constexpr int PerThread = 64;
  TDataEngine engine;
  std::vector<TDataSession *> created[2];
  std::vector<std::thread> threads;
  for (auto &list : created) {
    // Each thread fills only its own list, so the vectors need no locking; only CreateSession runs
    // concurrently.
    threads.emplace_back([&engine, &list] {
      for (int i = 0; i < PerThread; ++i) {
        list.push_back(&CreateSession(engine));
        list.back()->AddPassword("p" + std::to_string(i));
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  std::set<TDataSession *> distinct(created[0].begin(), created[0].end());
  distinct.insert(created[1].begin(), created[1].end());
  // 128 distinct addresses show that no two creations returned the same session.
  EXPECT_EQ(distinct.size(), 2u * PerThread);
  EXPECT_EQ(engine.SessionCount(), 2u * PerThread);

  // Both threads free their own half at once; what is left goes with the engine.
  threads.clear();
  for (auto &list : created) {
    threads.emplace_back([&engine, &list] {
      for (int i = 0; i < PerThread / 2; ++i) {
        // Each thread frees the first half of its own list while the other does the same.
        engine.FreeSession(list[static_cast<std::size_t>(i)]);
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(engine.SessionCount(), static_cast<std::size_t>(PerThread));
  // A session created last, and not freed, still holds its password after the concurrent frees.
  EXPECT_TRUE(created[1].back()->HasPassword("p" + std::to_string(PerThread - 1)));
}

TEST(SessionRegistry, FreeingAnUnregisteredSessionDoesNothing) {
  TDataEngine engine;
  TDataEngine other;
  TDataSession &mine = CreateSession(engine);
  TDataSession &foreign = CreateSession(other);
  // A null pointer and another engine's session are ignored, and the other engine's session keeps
  // working.
  engine.FreeSession(nullptr);
  engine.FreeSession(&foreign);
  EXPECT_EQ(engine.SessionCount(), 1u);
  EXPECT_EQ(other.SessionCount(), 1u);
  foreign.AddPassword("still usable");
  EXPECT_TRUE(foreign.HasPassword("still usable"));

  engine.FreeSession(&mine);
  EXPECT_EQ(engine.SessionCount(), 0u);
  // Freeing the same session twice leaves the count at 0.
  engine.FreeSession(&mine);
  EXPECT_EQ(engine.SessionCount(), 0u);
}

} // namespace
} // namespace nexora

namespace nexora {
namespace {

// A write without records, told by its number alone.
class TRecordWrite final : public TTriggerContext {
public:
  explicit TRecordWrite(std::int32_t recordNumber) : recordNumber_(recordNumber) {}
  std::uint8_t *OldImage() const override { return nullptr; }
  std::uint8_t *NewImage() const override { return nullptr; }
  std::int32_t RecordNumber() const override { return recordNumber_; }

private:
  std::int32_t recordNumber_;
};

// The trigger and error hooks run with the session's callback flag set, which is
// cleared afterwards unless it was already set, also when a hook raises.
TEST(EngineTriggerHooks, RunWithTheCallbackFlagAndRestoreIt) {
  TDataEngine engine;
  TDataSession &session = CreateSession(engine);
  std::vector<bool> seen;
  const TRecordWrite before(-1);
  const TRecordWrite deleted(7);
  const TRecordWrite third(3);
  // With no hooks installed, the trigger call does nothing and the error call returns daFail.
  CallTriggerHook(TTriggerKind::BeforeInsert, session, before);
  EXPECT_EQ(CallErrorHook(TErrorHookKind::Insert, session, before, std::runtime_error("x")), TDataAction::daFail)
      << "no error hook: the error propagates";

  // The trigger hook records the flag on each call and throws on AfterDelete to test restoring the
  // flag when a hook raises.
  engine.Hooks().Trigger = [&](TTriggerKind kind, const TTriggerContext &write) {
    seen.push_back(session.InCallback());
    EXPECT_TRUE(&write == &before || &write == &deleted || &write == &third) << "the writer's own context";
    if (kind == TTriggerKind::AfterDelete) {
      throw std::runtime_error("handler failed on " + std::to_string(write.RecordNumber()));
    }
  };
  // The error hook records the flag, checks the kind, context and error it receives, and asks for
  // a retry.
  engine.Hooks().Error = [&](TErrorHookKind kind, const TTriggerContext &write, const std::exception &error,
                             TDataAction &action) {
    seen.push_back(session.InCallback());
    EXPECT_EQ(&write, &third);
    EXPECT_EQ(kind, TErrorHookKind::Update);
    EXPECT_STREQ(error.what(), "key violation");
    action = TDataAction::daRetry;
  };

  CallTriggerHook(TTriggerKind::BeforeInsert, session, before);
  EXPECT_FALSE(session.InCallback());
  try {
    CallTriggerHook(TTriggerKind::AfterDelete, session, deleted);
    ADD_FAILURE() << "the hook's failure passes on";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "handler failed on 7");
  }
  EXPECT_FALSE(session.InCallback()) << "cleared also when the hook raises";
  EXPECT_EQ(CallErrorHook(TErrorHookKind::Update, session, third, std::runtime_error("key violation")),
            TDataAction::daRetry);
  // Sets the flag by hand to check that a flag already set before the call is left set.
  session.SetInCallback(true);
  CallTriggerHook(TTriggerKind::AfterInsert, session, third);
  EXPECT_TRUE(session.InCallback()) << "a flag set before the call stays set";
  // Four hook calls ran after the hooks were installed: BeforeInsert, AfterDelete, the Update
  // error and AfterInsert, and each saw the flag set.
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
}

} // namespace
} // namespace nexora
