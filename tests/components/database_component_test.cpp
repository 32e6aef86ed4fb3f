/*
 * Tests the database component: name and directory rules, connecting and disconnecting, temporary
 * databases shared by datasets and freed by the session, KeepConnections and KeepTablesOpen,
 * moving between sessions, and transactions within one process and across two. TTestDataSet
 * acquires and releases a database the way a table dataset does, and records when a database
 * closes it. Most checks compare the exact EDatabaseError message through RaisedMessage; the
 * cross-process test compares error codes through RaisedCode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/component_test_support.h"
#include "components/nexora_database.h"
#include "components/nexora_session.h"
#include "cursor/data_cursor.h"
#include "storage/record/field_values.h"
#include "tables/table_test_support.h"
#include "test_support/raised_code.h"

namespace nexora {
namespace {

using testing::FileExists;
using testing::OrdersDefinition;
using testing::RaisedCode;
using testing::RaisedMessage;
using testing::TChildProcess;
using testing::TTempDir;
using testing::TTestDataSet;

// A path as components show it: "\" for every "/".
std::string Backslashed(std::string path) {
  // Every '/' becomes '\', matching how Directory() and the temporary database names show paths.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A cursor on the orders table of the database.
std::unique_ptr<TDataCursor> OrdersCursor(TNEXORADatabase &database) {
  // The cursor is built on the database's TDataDirectory and opened at once, so callers can count
  // and insert right away.
  auto cursor = std::make_unique<TDataCursor>(*database.DirectoryObject());
  cursor->SetTableName("orders");
  cursor->Open();
  return cursor;
}

void AppendOrder(TDataCursor &cursor, std::int64_t id) {
  // Field definition 1 gets the id; every other field keeps what InitNewRecord gave it.
  std::vector<std::uint8_t> image = cursor.InitNewRecord();
  WriteFieldValue(cursor.FieldDef(1), image, TFieldValue{id}, 0);
  cursor.InsertRecord(image);
}

TEST(DatabaseComponent, ConnectsToADirectoryAndDisconnects) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORADatabase database(engine.DefaultSession());
  EXPECT_EQ(RaisedMessage([&] { database.Open(); }), "Database name is missing");
  database.SetDatabaseName("Shop");
  // Given with extra trailing slashes, the directory is shown backslashed with all trailing
  // separators dropped; for instance "/tmp/x///" shows as "\tmp\x", which is the substr of the
  // backslashed "/tmp/x/" without its last character.
  database.SetDirectory(dir.File("") + "//");
  EXPECT_EQ(database.Directory(), Backslashed(dir.File("")).substr(0, dir.File("").size() - 1));
  database.SetKeepTablesOpen(true);
  std::vector<std::string> events;
  database.BeforeConnect = [&](TCustomConnection &) { events.push_back("before connect"); };
  database.AfterConnect = [&](TCustomConnection &) { events.push_back("after connect"); };
  database.BeforeDisconnect = [&](TCustomConnection &) { events.push_back("before disconnect"); };
  database.AfterDisconnect = [&](TCustomConnection &) { events.push_back("after disconnect"); };

  database.SetConnected(true);
  ASSERT_TRUE(database.Connected());
  EXPECT_TRUE(engine.Active());
  EXPECT_TRUE(engine.DefaultSession().Active());
  TDataDirectory &directory = *database.DirectoryObject();
  // The directory object keeps the path with forward slashes and its one trailing separator.
  EXPECT_EQ(directory.Path(), dir.File(""));
  EXPECT_TRUE(directory.KeepTablesOpen());
  EXPECT_TRUE(FileExists(dir.File("nexora.lck")));
  EXPECT_EQ(engine.DefaultSession().EngineSession()->DirectoryCount(), 1U);

  // Each property that names the connection is refused while connected, each with the same
  // message.
  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"DatabaseName", [&] { database.SetDatabaseName("Other"); }},
      {"Directory", [&] { database.SetDirectory("/elsewhere"); }},
      {"KeepTablesOpen", [&] { database.SetKeepTablesOpen(false); }},
      {"SessionName", [&] { database.SetSessionName("Other"); }},
  };
  for (const auto &[name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RaisedMessage(call), "Cannot perform this operation on an open database");
  }
  // Open on an already connected database raises nothing; the events show exactly one connect pair
  // and one disconnect pair, each in before-then-after order.
  database.Open();
  database.Close();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.DirectoryObject(), nullptr);
  EXPECT_EQ(engine.DefaultSession().EngineSession()->DirectoryCount(), 0U);
  EXPECT_EQ(events,
            (std::vector<std::string>{"before connect", "after connect", "before disconnect", "after disconnect"}));
}

TEST(DatabaseComponent, KeepTablesOpenKeepsATableOpenAfterItsLastCursor) {
  TTempDir dir;
  TNEXORAEngine engine;
  // Both passes use the same directory, so only the first creates the table; each pass uses a
  // fresh database object.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TNEXORADatabase shop(engine.DefaultSession());
    shop.SetDatabaseName("Shop");
    shop.SetDirectory(dir.File(""));
    shop.SetKeepTablesOpen(keep);
    shop.Open();
    if (!shop.DirectoryObject()->TableExists("orders")) {
      shop.DirectoryObject()->CreateTable("orders", OrdersDefinition());
    }
    // reset destroys the only cursor at once; only with KeepTablesOpen is the table still found
    // afterwards.
    OrdersCursor(shop).reset();
    EXPECT_EQ(shop.DirectoryObject()->FindTable("orders") != nullptr, keep);
  }
}

TEST(DatabaseComponent, NameRules) {
  TNEXORAEngine engine;
  TNEXORASession &session = engine.DefaultSession();
  TNEXORADatabase shop(session);
  // A name with path separators or a drive-like colon is refused; the message shows the name
  // backslashed.
  EXPECT_EQ(RaisedMessage([&] { shop.SetDatabaseName("/data/shop"); }), "Database name '\\data\\shop' is not valid");
  EXPECT_EQ(RaisedMessage([&] { shop.SetDatabaseName("C:x"); }), "Database name 'C:x' is not valid");
  shop.SetDatabaseName("Shop");
  TNEXORADatabase other(session);
  // Names are compared without regard to case, both when naming and in FindDatabase.
  EXPECT_EQ(RaisedMessage([&] { other.SetDatabaseName("SHOP"); }), "Database name 'SHOP' already exists");
  EXPECT_EQ(session.FindDatabase("shop"), &shop);
  // An unnamed permanent database is never found by the empty name.
  EXPECT_EQ(session.FindDatabase(""), nullptr);
  // The root stays a path; other trailing separators go.
  shop.SetDirectory("/");
  EXPECT_EQ(shop.Directory(), "\\");
  // Surrounding spaces are trimmed before the trailing separator is dropped.
  shop.SetDirectory("  /data/shop/  ");
  EXPECT_EQ(shop.Directory(), "\\data\\shop");
}

TEST(DatabaseComponent, TemporaryDatabaseIsSharedByUsersOfOnePathAndFreedAtTheLast) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORASession &session = engine.DefaultSession();
  // With KeepConnections off, the temporary database is freed as soon as its last user releases
  // it.
  session.SetKeepConnections(false);
  TTestDataSet first("first");
  TTestDataSet second("second");
  first.Open(engine, "", dir.File(""));
  // Two spellings of one path, forward slashes and backslashes, reach the same temporary database.
  second.Open(engine, "", Backslashed(dir.File("")));
  TNEXORADatabase &database = first.Database();
  EXPECT_EQ(&second.Database(), &database);
  EXPECT_TRUE(database.Temporary());
  EXPECT_EQ(database.UseCount(), 2);
  EXPECT_EQ(database.DataSetCount(), 2U);
  // The temporary database is named by its path in backslashed form, keeping the trailing
  // separator that Directory() drops.
  EXPECT_EQ(database.DatabaseName(), Backslashed(dir.File("")));
  EXPECT_EQ(database.Directory() + "\\", Backslashed(dir.File("")));
  EXPECT_EQ(database.DirectoryObject()->Path(), dir.File(""));
  first.Close();
  EXPECT_EQ(database.UseCount(), 1);
  EXPECT_EQ(session.Databases().size(), 1U);
  second.Close();
  EXPECT_TRUE(session.Databases().empty());
  EXPECT_EQ(session.EngineSession()->DirectoryCount(), 0U);
}

TEST(DatabaseComponent, KeepConnectionsKeepsATemporaryDatabaseUntilTheSessionCloses) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORASession &session = engine.DefaultSession();
  TTestDataSet dataSet("orders");
  // The session's KeepConnections is left unchanged here, and the temporary database stays
  // connected after its last user leaves, with a use count of 0.
  dataSet.Open(engine, "", dir.File(""));
  TNEXORADatabase *database = &dataSet.Database();
  dataSet.Close();
  ASSERT_EQ(session.Databases().size(), 1U);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->UseCount(), 0);
  // The next user finds it again.
  dataSet.Open(engine, "", dir.File(""));
  EXPECT_EQ(&dataSet.Database(), database);
  dataSet.Close();
  // Deactivating the session frees the kept temporary database.
  session.SetActive(false);
  EXPECT_TRUE(session.Databases().empty());
}

TEST(DatabaseComponent, DisconnectingClosesItsDataSetsLastFirst) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORASession session(engine);
  session.SetSessionName("Work");
  std::vector<std::string> closes;
  TTestDataSet first("first", &closes);
  TTestDataSet second("second", &closes);
  // Session names also match without regard to case, so both datasets share one temporary database
  // in Work.
  first.Open(engine, "work", dir.File(""));
  second.Open(engine, "WORK", dir.File(""));
  // Deactivating the session frees its temporary database, which closes its datasets first.
  session.SetActive(false);
  EXPECT_EQ(closes, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(session.Databases().empty());

  // A session name that no session has is refused when a dataset acquires a database.
  EXPECT_EQ(RaisedMessage([&] { first.Open(engine, "nobody", dir.File("")); }), "Session name 'nobody' is not valid");
}

TEST(DatabaseComponent, APermanentDatabaseServesItsNameAndMovesToTheNamedSession) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORASession work(engine);
  work.SetSessionName("Work");
  TNEXORADatabase shop(engine.DefaultSession());
  shop.SetDatabaseName("Shop");
  shop.SetDirectory(dir.File(""));
  // SetSessionName moves the database into the session of that name, found without regard to case,
  // and out of the default session.
  shop.SetSessionName("work");
  EXPECT_EQ(shop.Session(), &work);
  // The empty name stays with the session it is in.
  shop.SetSessionName("");
  EXPECT_EQ(shop.Session(), &work);
  EXPECT_EQ(work.FindDatabase("SHOP"), &shop);
  EXPECT_EQ(engine.DefaultSession().FindDatabase("Shop"), nullptr);

  TTestDataSet dataSet("orders");
  // A dataset asking for "shop" in Work gets the permanent database and connects it, counting one
  // use.
  dataSet.Open(engine, "Work", "shop");
  EXPECT_EQ(&dataSet.Database(), &shop);
  EXPECT_TRUE(shop.Connected());
  EXPECT_EQ(shop.UseCount(), 1);
  dataSet.Close();
  // A permanent database keeps its connection.
  EXPECT_TRUE(shop.Connected());
  // Turning KeepConnection off while no dataset uses it disconnects the database at once.
  shop.SetKeepConnection(false);
  EXPECT_FALSE(shop.Connected());
}

TEST(DatabaseComponent, ANameTakesOverAnUnusedTemporaryDatabaseAndIsRefusedBesideAUsedOne) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORASession &session = engine.DefaultSession();
  TTestDataSet dataSet("orders");
  dataSet.Open(engine, "", "Memory");
  ASSERT_TRUE(dataSet.Database().Temporary());
  TNEXORADatabase shop(session);
  // The name of a temporary database still in use is refused to a permanent one.
  EXPECT_EQ(RaisedMessage([&] { shop.SetDatabaseName("MEMORY"); }), "Database name 'MEMORY' already exists");
  dataSet.Close();
  // Kept by KeepConnections, but no longer in use: the permanent database replaces it.
  ASSERT_EQ(session.Databases().size(), 2U);
  shop.SetDatabaseName("memory");
  EXPECT_EQ(session.Databases(), std::vector<TNEXORADatabase *>{&shop});
  // Renaming frees "memory" again for later temporary use.
  shop.SetDatabaseName("shop");

  // Connecting into a session that has a permanent database of the name fails and clears it.
  TNEXORASession work(engine);
  work.SetSessionName("Work");
  TNEXORADatabase workShop(work);
  workShop.SetDatabaseName("Shop");
  // shop leaves the default session, so stray can take the name Shop there.
  shop.SetSessionName("Work");
  EXPECT_EQ(shop.Session(), &work);
  TNEXORADatabase stray(session);
  stray.SetDatabaseName("Shop");
  stray.SetDirectory(dir.File(""));
  stray.SetSessionName("Elsewhere");
  // Name and session are checked at Open, not when they are set.
  EXPECT_EQ(RaisedMessage([&] { stray.Open(); }), "Session name 'Elsewhere' is not valid");
  stray.SetSessionName("work");
  EXPECT_EQ(RaisedMessage([&] { stray.Open(); }), "Database name 'Shop' already exists");
  EXPECT_FALSE(stray.Connected());
  EXPECT_EQ(stray.DatabaseName(), "");
}

TEST(DatabaseComponent, TheMemoryDatabaseNeedsNoDirectory) {
  TNEXORAEngine engine;
  TTestDataSet dataSet("scratch");
  dataSet.Open(engine, "", "Memory");
  // The Memory database gives a directory with no path that can still create tables.
  TDataDirectory &directory = *dataSet.Database().DirectoryObject();
  EXPECT_TRUE(directory.IsMemory());
  EXPECT_EQ(directory.Path(), "");
  directory.CreateTable("scratch", OrdersDefinition());
  EXPECT_TRUE(directory.TableExists("scratch"));
}

TEST(DatabaseComponent, Transactions) {
  TTempDir dir;
  TNEXORAEngine engine;
  TNEXORADatabase shop(engine.DefaultSession());
  shop.SetDatabaseName("Shop");
  shop.SetDirectory(dir.File(""));
  // Before Open, StartTransaction is refused as closed, while Commit reports only that no
  // transaction is active.
  EXPECT_EQ(RaisedMessage([&] { shop.StartTransaction(); }), "Cannot perform this operation on a closed database");
  EXPECT_EQ(RaisedMessage([&] { shop.Commit(); }), "Database 'Shop' has no active transaction");
  shop.Open();
  shop.DirectoryObject()->CreateTable("orders", OrdersDefinition());
  const std::unique_ptr<TDataCursor> orders = OrdersCursor(shop);
  // A second session sees only what was committed.
  TNEXORASession other(engine);
  other.SetSessionName("Other");
  TNEXORADatabase otherShop(other);
  otherShop.SetDatabaseName("Shop");
  otherShop.SetDirectory(dir.File(""));
  otherShop.Open();

  EXPECT_EQ(RaisedMessage([&] { shop.Rollback(); }), "Database 'Shop' has no active transaction");
  shop.StartTransaction();
  EXPECT_TRUE(shop.InTransaction());
  EXPECT_EQ(RaisedMessage([&] { shop.StartTransaction(); }), "Database 'Shop' already has an active transaction");
  AppendOrder(*orders, 1);
  shop.Rollback();
  EXPECT_FALSE(shop.InTransaction());
  // The rolled-back insert never reaches the other session.
  EXPECT_EQ(OrdersCursor(otherShop)->GetRecordCount(), 0);

  // The transaction may be limited to a list of tables.
  shop.StartTransaction(std::vector<std::string>{"orders"});
  AppendOrder(*orders, 2);
  EXPECT_EQ(OrdersCursor(otherShop)->GetRecordCount(), 0);
  shop.Commit();
  EXPECT_FALSE(shop.InTransaction());
  EXPECT_EQ(OrdersCursor(otherShop)->GetRecordCount(), 1);
}

// The child creates the table and inserts one record in an open transaction. Each Signal and Wait
// pair orders a step between the processes: the parent's checks while the transaction is open, the
// child's commit, the parent's checks after it, then the child's exit.
TEST(DatabaseComponent, AnotherProcessesTransactionKeepsWritersOutUntilItCommits) {
  TTempDir dir;
  TNEXORAEngine engine;
  // Refusals come after a few short retries instead of the default hundred seconds.
  engine.SetTableWriteLockRetryCount(20);
  engine.SetTableWriteLockWaitTime(1);
  const auto openShop = [&](TNEXORADatabase &shop) {
    shop.SetDatabaseName("Shop");
    shop.SetDirectory(dir.File(""));
    shop.Open();
  };
  // Nothing is open before the fork: the processes share no open file.
  TChildProcess child([&](TChildProcess &self) {
    TNEXORADatabase shop(DefaultSession());
    openShop(shop);
    shop.DirectoryObject()->CreateTable("orders", OrdersDefinition());
    const std::unique_ptr<TDataCursor> orders = OrdersCursor(shop);
    shop.StartTransaction();
    AppendOrder(*orders, 1);
    self.Signal();
    self.Wait();
    shop.Commit();
    self.Signal();
    self.Wait();
    return 0;
  });
  child.Wait();
  // Every read looks for other parties' changes, instead of reading what is cached.
  engine.DefaultSession().SetStrictChangeDetection(true);
  TNEXORADatabase shop(engine.DefaultSession());
  openShop(shop);
  const std::unique_ptr<TDataCursor> orders = OrdersCursor(shop);
  EXPECT_EQ(orders->GetRecordCount(), 0);
  // While the child's transaction is open, an append here gives up after the retries set above,
  // with NEXORA_WRITELOCK.
  EXPECT_EQ(RaisedCode([&] { AppendOrder(*orders, 2); }), NEXORA_WRITELOCK);
  child.Signal();
  child.Wait();
  // After the commit a fresh cursor sees the child's record, and the next append succeeds.
  EXPECT_EQ(OrdersCursor(shop)->GetRecordCount(), 1);
  EXPECT_EQ(RaisedCode([&] { AppendOrder(*orders, 2); }), NEXORA_NONE);
  EXPECT_EQ(OrdersCursor(shop)->GetRecordCount(), 2);
  child.Signal();
  // The last Signal lets the child return 0, which Join gives back.
  EXPECT_EQ(child.Join(), 0);
}

} // namespace
} // namespace nexora
