/*
 * Tests how a data table's files behave when reached through a data directory: how file names are
 * formed, how caches are emptied when another process writes, how a transaction holds changes
 * back, how encrypted tables check passwords, that failed creations leave no files, how a lost
 * index file is replaced, and how read-only, exclusive, rename, delete and empty operations work.
 * Each test gets a fresh temporary directory, an engine and a session from the fixture. Child
 * processes, each with its own engine, stand in for other users of the same files. AppendRecord
 * and InsertRecord add records. RecordCountOnDisk reads the closed data file's header, so it shows
 * what reached disk rather than what an open table's caches hold.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/posix_io.h"
#include "storage/record/field_values.h"
#include "storage/record/record.h"
#include "storage/record/record_allocation.h"
#include "tables/table_locks.h"
#include "tables/table_test_support.h"

namespace nexora {
namespace {

using testing::FileExists;
using testing::OrdersDefinition;
using testing::RaisedCode;
using testing::TBytes;
using testing::TChildProcess;
using testing::TTempDir;
using testing::TTestEngine;

// Appends a record holding id the way a writer outside a transaction does, without
// writing the changes out.
void AppendRecord(TDataTable &table, std::int64_t id) {
  // AllocateRecord hands back a pinned record. If no record is allocated, ASSERT_TRUE returns from
  // this void helper, so nothing is written.
  TPin<TRecord> record = AllocateRecord(table.DataFile());
  ASSERT_TRUE(record);
  // Writes id into field 1 of the cached record image. MarkDirty then flags the record so that a
  // later WriteChanges writes it out; nothing reaches the file here.
  WriteFieldValue(*table.DataFile().GetFieldDef(1), record->Image(), TFieldValue{id}, 0);
  record->MarkDirty();
  // Resets the pin so the record is released before the function returns.
  record = {};
}

// Inserts a record under the table's write lock and writes the changes out.
void InsertRecord(TDataTable &table, std::int64_t id) {
  // The write lock is held from BeginWrite to EndWrite. WriteChanges with ForceData writes the
  // data out inside that span, before the lock is released.
  table.BeginWrite();
  AppendRecord(table, id);
  table.WriteChanges({.ForceData = true});
  table.EndWrite();
}

class DataTable : public ::testing::Test {
protected:
  // dir_.File("") yields the directory path with its trailing separator. The file-name test
  // compares FileName results against Path() plus a bare file name.
  std::string Path() const { return dir_.File(""); }
  // Opens directory "db" at the temporary path for the given session. The overload without an
  // argument uses the fixture's own session.
  TDataDirectory &Directory(TDataSession &session) { return OpenDirectory(session, "db", Path()); }
  TDataDirectory &Directory() { return Directory(session_); }
  // True if the data, index or BLOB file of the name exists. The creation tests use it to show
  // that a refused create left nothing behind.
  bool AnyTableFile(const std::string &name) const {
    return FileExists(dir_.File(name + ".dat")) || FileExists(dir_.File(name + ".idx")) ||
           FileExists(dir_.File(name + ".blb"));
  }
  // Reads the record count from the data file's header without opening the table. Inside a
  // transaction this differs from the open table's in-memory count.
  std::int32_t RecordCountOnDisk(const std::string &name) {
    return TDataFile::ReadClosedHeader(engine_.Engine(), dir_.File(name + ".dat")).RecordCount();
  }

  TTempDir dir_;
  TTestEngine engine_;
  // Declared after engine_, so engine_ is constructed first and NewSession can use it.
  TDataSession &session_ = engine_.NewSession();
};

// A trailing ".dat" in the table name is dropped whatever its case ("Customer.DAT" gives
// "Customer.dat"), while other dots stay part of the name ("my.table" gives "my.table.dat").
TEST_F(DataTable, FileNamesComeFromTheTableNameAndTheExtensions) {
  TDataDirectory &directory = Directory();
  const struct {
    const char *TableName;
    const char *DataFile;
    const char *IndexFile;
  } cases[] = {
      {"customer", "customer.dat", "customer.idx"},
      {"customer.dat", "customer.dat", "customer.idx"},
      {"Customer.DAT", "Customer.dat", "Customer.idx"},
      {"my.table", "my.table.dat", "my.table.idx"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.TableName);
    TDataTable table(directory, c.TableName);
    EXPECT_EQ(table.FileName(".dat"), Path() + c.DataFile);
    EXPECT_EQ(table.FileName(".idx"), Path() + c.IndexFile);
  }
}

TEST_F(DataTable, AnotherProcessesInsertEmptiesEveryCacheAtTheNextReadLock) {
  Directory().CreateTable("orders", OrdersDefinition(true));
  TDataTable &table = Directory().OpenTable("orders");
  InsertRecord(table, 1);
  // Stores a 300-byte value in the BLOB file, then writes the BLOB file out, so both the data
  // cache and the BLOB cache now hold buffers.
  table.BlobFile().WriteValue(0, 1, TBytes(300, 'x'), 0);
  table.WriteChanges({.ForceBlob = true});
  // BeginRead returns false when nothing has changed since the table last looked, which is the
  // case right after this process's own writes.
  ASSERT_FALSE(table.BeginRead());
  // Reads the data file's first buffer through the cache, so the data cache holds something that a
  // later invalidation must drop.
  table.DataFile().Cache().GetBuffer(TChangeCheck::None, 0, 1, false, TReadDirection::None);
  table.EndRead();
  ASSERT_GT(table.DataFile().Cache().CachedCount(), 0);
  ASSERT_GT(table.BlobFile().Cache().CachedCount(), 0);

  // The child uses its own engine and session and inserts record 2 under the write lock, which
  // moves the files' change counter.
  TChildProcess writer([&](TChildProcess &) {
    TTestEngine engine;
    InsertRecord(Directory(engine.NewSession()).OpenTable("orders"), 2);
    return 0;
  });
  ASSERT_EQ(writer.Join(), 0);
  // The moved counter makes BeginRead return true and drops every cached buffer of the data, index
  // and BLOB files. The record count of 2 is then read afresh.
  EXPECT_TRUE(table.BeginRead());
  EXPECT_EQ(table.DataFile().Cache().CachedCount(), 0);
  EXPECT_EQ(table.IndexFile().Cache().CachedCount(), 0);
  EXPECT_EQ(table.BlobFile().Cache().CachedCount(), 0);
  EXPECT_EQ(table.DataFile().GetRecordCount(), 2);
  // Held: taking it again is no new look.
  EXPECT_FALSE(table.BeginRead());
  table.EndRead();
  // Released and taken again with no write in between, the counter has not moved, so BeginRead
  // reports no change.
  EXPECT_FALSE(table.BeginRead());
  table.EndRead();
}

TEST_F(DataTable, ABlobOnlyChangeStillMovesTheDataFilesCounter) {
  Directory().CreateTable("orders", OrdersDefinition(true));
  TDataTable &table = Directory().OpenTable("orders");
  // The data file's change counter before the child writes, to compare with the value read back
  // afterwards.
  const std::uint32_t counter = table.DataFile().Header().ChangeCounter();
  TChildProcess writer([&](TChildProcess &) {
    TTestEngine engine;
    TDataTable &other = Directory(engine.NewSession()).OpenTable("orders");
    other.BeginWrite();
    // Writes only to the BLOB file. The data file still has to record the change, or readers
    // watching its counter would miss it.
    other.BlobFile().WriteValue(0, 1, TBytes(100, 'b'), 0);
    other.WriteChanges({.ForceBlob = true});
    other.EndWrite();
    // Exit code 1 means the child's data file header was still marked changed after EndWrite, so
    // the moved counter had not been written out.
    return other.DataFile().HeaderChanged() ? 1 : 0;
  });
  ASSERT_EQ(writer.Join(), 0);
  // BeginRead re-reads the headers written by the child, so the parent's counter and the BLOB
  // file's next block number now show the child's write.
  EXPECT_TRUE(table.BeginRead());
  table.EndRead();
  EXPECT_GT(table.DataFile().Header().ChangeCounter(), counter);
  EXPECT_EQ(table.BlobFile().NextBlockNumber(), 2);
}

TEST_F(DataTable, ATransactionKeepsChangesInTheCachesUntilItsEnd) {
  Directory().CreateTable("orders", OrdersDefinition());
  TDataDirectory &directory = Directory();
  // Rollback runs first and leaves the file empty, so the commit run also starts from a disk count
  // of 0.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDataTable &table = directory.OpenTable("orders");
    directory.StartTransaction(std::vector<std::string>{"orders"});
    AppendRecord(table, 5);
    // Inside the transaction, WriteChanges leaves the record in the caches. The open table counts
    // 1 record while the header on disk still says 0.
    table.WriteChanges({.ForceData = true});
    EXPECT_EQ(table.DataFile().GetRecordCount(), 1);
    EXPECT_EQ(RecordCountOnDisk("orders"), 0);
    // The table stays open while in the transaction, whatever its uses.
    directory.CloseTable(table);
    EXPECT_TRUE(table.IsOpen());
    // Commit writes the cached record out and rollback discards it. Either way the close requested
    // during the transaction then takes effect, so the table is no longer found.
    commit ? directory.Commit() : directory.Rollback();
    EXPECT_EQ(RecordCountOnDisk("orders"), commit ? 1 : 0);
    EXPECT_EQ(directory.FindTable("orders"), nullptr);
  }
}

TEST_F(DataTable, EncryptedTablePasswords) {
  // The fixture's session must know the password to create the encrypted table. With an unknown
  // password creation is refused (see the next test).
  session_.AddPassword("secret");
  TTableDefinition definition = OrdersDefinition(true);
  definition.Encrypted = true;
  definition.Password = "secret";
  Directory().CreateTable("vault", definition);

  // Each call opens "vault" from a new session holding the given passwords. If hookContinues is
  // set, a hook is installed that adds "secret" and sets tryAgain to that value. The lambda
  // returns the error code and how many times the hook ran.
  const auto open = [&](const std::vector<std::string> &passwords, std::optional<bool> hookContinues) {
    TDataSession &session = engine_.NewSession();
    for (const std::string &password : passwords) {
      session.AddPassword(password);
    }
    int calls = 0;
    if (hookContinues) {
      session.SetPasswordHook([&](TDataSession &asked, bool &tryAgain) {
        ++calls;
        asked.AddPassword("secret");
        tryAgain = *hookContinues;
      });
    }
    TDataDirectory &directory = Directory(session);
    const TErrorCode code = RaisedCode([&] {
      TDataTable &table = directory.OpenTable("vault");
      // Reading field 3's name from the definition shows that the data file was decrypted with the
      // right password.
      EXPECT_EQ(table.DataFile().FindFieldDefByName("Notes")->Number(), 3);
    });
    // A refused open must not leave the table registered in the directory.
    if (code != NEXORA_NONE) {
      EXPECT_EQ(directory.FindTable("vault"), nullptr);
    }
    return std::make_pair(code, calls);
  };
  // One of the session's passwords fits, so the hook is never needed. With "wrong" alone, the hook
  // runs once: retrying succeeds, declining fails. With no passwords and no hook, the open is
  // refused.
  EXPECT_EQ(open({"wrong", "secret"}, std::nullopt), std::make_pair(TErrorCode{NEXORA_NONE}, 0));
  EXPECT_EQ(open({"wrong"}, true), std::make_pair(TErrorCode{NEXORA_NONE}, 1));
  EXPECT_EQ(open({"wrong"}, false), std::make_pair(TErrorCode{NEXORA_NOTSUFFTABLERIGHTS}, 1));
  EXPECT_EQ(open({}, std::nullopt), std::make_pair(TErrorCode{NEXORA_NOTSUFFTABLERIGHTS}, 0));
}

TEST_F(DataTable, InvalidPasswordsAtCreationLeaveNoFiles) {
  // A password of three spaces and one of 129 characters are both refused as invalid. Adding each
  // to the session first makes the refusal come from the password's form, not from missing rights.
  for (const std::string &password : {std::string("   "), std::string(129, 'p')}) {
    TTableDefinition definition = OrdersDefinition();
    definition.Encrypted = true;
    definition.Password = password;
    session_.AddPassword(password);
    EXPECT_EQ(RaisedCode([&] { Directory().CreateTable("vault", definition); }), NEXORA_INVALIDPASSWORD);
    EXPECT_FALSE(AnyTableFile("vault"));
  }
  // A well-formed password that the session does not hold gives NOTSUFFTABLERIGHTS instead of
  // INVALIDPASSWORD.
  TTableDefinition unknown = OrdersDefinition();
  unknown.Encrypted = true;
  unknown.Password = "nobody knows";
  EXPECT_EQ(RaisedCode([&] { Directory().CreateTable("vault", unknown); }), NEXORA_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(AnyTableFile("vault"));
}

TEST_F(DataTable, EveryCreationCheckGivesItsCodeAndLeavesNoFiles) {
  // Builds a single-field secondary index with the given name, for the index cases below.
  const auto indexOn = [](std::string_view name, std::int16_t field) {
    TIndexDef index;
    index.SetName(name);
    index.SetFields({field});
    return index;
  };
  // Each case changes one thing in a valid definition and names the code its check must raise.
  // Every case must also leave no data, index or BLOB file.
  const struct {
    const char *Name;
    std::function<void(TTableDefinition &)> Change;
    TErrorCode Code;
  } cases[] = {
      {"no fields", [](TTableDefinition &d) { d.Fields.clear(); }, NEXORA_FLDLIMIT},
      {"index page size", [](TTableDefinition &d) { d.IndexPageSize = 512; }, NEXORA_INDEXLIMIT},
      {"BLOB block size", [](TTableDefinition &d) { d.BlobBlockSize = 32; }, NEXORA_BLOBLIMIT},
      {"field name", [](TTableDefinition &d) { d.Fields[1].SetName("1st"); }, NEXORA_INVALIDFIELDNAME},
      {"31 indexes", [&](TTableDefinition &d) { d.SecondaryIndexes.assign(31, indexOn("ByName", 2)); },
       NEXORA_INDEXLIMIT},
      // Found only while the index file is made, after the data file exists.
      {"unknown key field", [&](TTableDefinition &d) { d.SecondaryIndexes = {indexOn("ByX", 9)}; },
       NEXORA_INVALIDFIELDNAME},
      {"unnamed index", [&](TTableDefinition &d) { d.SecondaryIndexes = {indexOn("", 2)}; }, NEXORA_INDEXNAMEREQUIRED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTableDefinition definition = OrdersDefinition(true);
    c.Change(definition);
    // The same table name is used by every case, so a file left behind by one case would also show
    // up in the check of the next.
    EXPECT_EQ(RaisedCode([&] { Directory().CreateTable("orders", definition); }), c.Code);
    EXPECT_FALSE(AnyTableFile("orders"));
  }
}

TEST_F(DataTable, ADataFileThatCannotBeCreatedLeavesNoOtherFile) {
  // Makes the first open call fail with EACCES. That call is the data file's creation, so no other
  // file has been started yet.
  InjectOSFault(TOSCall::Open, 1, EACCES);
  EXPECT_EQ(RaisedCode([&] { Directory().CreateTable("orders", OrdersDefinition(true)); }), NEXORA_OSEACCES);
  // Faults are cleared before the file checks, so those checks run without an injected failure.
  ClearOSFaults();
  EXPECT_FALSE(AnyTableFile("orders"));
}

TEST_F(DataTable, CreatingOverATableInUseLeavesItsFilesAlone) {
  Directory().CreateTable("orders", OrdersDefinition(true));
  TDataTable &inUse = Directory().OpenTable("orders");
  InsertRecord(inUse, 1);
  // A second session of the same process tries to create the table over the one the first session
  // has open.
  TDataDirectory &other = Directory(engine_.NewSession());
  EXPECT_EQ(RaisedCode([&] { other.CreateTable("orders", OrdersDefinition(true)); }), NEXORA_OSEACCES);
  EXPECT_TRUE(FileExists(dir_.File("orders.idx")));
  EXPECT_TRUE(FileExists(dir_.File("orders.blb")));
  // The refused create left the old index and BLOB files, and the one record written before it.
  EXPECT_EQ(RecordCountOnDisk("orders"), 1);
}

// The new table's files are made aside and moved into place only when the old table's
// data file can be had exclusively: another process using the table keeps it whole, and
// nothing of the refused creation stays.
TEST_F(DataTable, CreatingOverATableAnotherProcessUsesLeavesItWhole) {
  Directory().CreateTable("orders", OrdersDefinition(true));
  TDataTable &table = Directory().OpenTable("orders");
  InsertRecord(table, 1);
  // Closed here, so the only holder of the table during the create is the child.
  Directory().CloseTable(table);
  const auto files = [&] {
    std::vector<TBytes> bytes;
    for (const char *extension : {".dat", ".idx", ".blb"}) {
      bytes.push_back(testing::ReadBytes(dir_.File(std::string("orders") + extension)));
    }
    return bytes;
  };
  const std::vector<TBytes> before = files();
  // The child opens the table, signals, and then keeps it open until the parent signals back after
  // its create attempt.
  TChildProcess user([&](TChildProcess &self) {
    TTestEngine engine;
    Directory(engine.NewSession()).OpenTable("orders");
    self.Signal();
    self.Wait();
    return 0;
  });
  // The parent waits for the child's signal, so the table is surely open in the child when the
  // create runs.
  ASSERT_TRUE(user.Wait());
  EXPECT_NE(RaisedCode([&] { Directory().CreateTable("orders", OrdersDefinition(false)); }), 0);
  user.Signal();
  ASSERT_EQ(user.Join(), 0);
  // Every byte of the three files is unchanged, and no ".new" file from the refused creation
  // remains.
  EXPECT_EQ(files(), before);
  for (const auto &entry : std::filesystem::directory_iterator(dir_.File(""))) {
    EXPECT_NE(entry.path().extension(), ".new") << entry.path();
  }
}

TEST_F(DataTable, AMissingOrUnreadableIndexFileIsReplacedAndReported) {
  // Runs once with the index file deleted and once with it cut to 100 bytes. Each run creates the
  // table afresh and deletes it at the end.
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "truncated" : "deleted");
    TDataDirectory &directory = Directory();
    directory.CreateTable("orders", OrdersDefinition());
    if (truncate) {
      std::filesystem::resize_file(dir_.File("orders.idx"), 100);
    } else {
      std::filesystem::remove(dir_.File("orders.idx"));
    }
    TDataTable &table = directory.OpenTable("orders");
    // Opening still succeeds: the index file is replaced by an empty one, and IndexesLost reports
    // it. NextPageNumber 1 means no index page exists yet.
    EXPECT_TRUE(table.IndexesLost());
    EXPECT_EQ(table.IndexFile().NextPageNumber(), 1);
    // Header and definition area, no pages: the first cursor rebuilds the primary index.
    EXPECT_EQ(std::filesystem::file_size(dir_.File("orders.idx")), 25088u);
    // Closing and deleting lets the next iteration create the table from nothing.
    directory.CloseTable(table);
    directory.DeleteTable("orders");
  }
}

// An I/O error is not an unreadable file: whichever read of the open fails, the open
// fails with it and the index file keeps every byte, its secondary indexes included.
TEST_F(DataTable, AReadTheSystemFailsAtOpenNeverReplacesTheIndexFile) {
  Directory().CreateTable("orders", OrdersDefinition(true));
  const auto indexBytes = [&] {
    std::ifstream in(dir_.File("orders.idx"), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> before = indexBytes();
  bool opened = false;
  // nth picks which read of the open fails. When the fault is still pending after an open, that
  // open needed fewer than nth reads, so every read it makes has now failed once and the loop
  // ends.
  for (int nth = 1; !opened; ++nth) {
    SCOPED_TRACE(nth);
    // Stops the loop if the open keeps failing reads past 99 attempts.
    ASSERT_LT(nth, 100) << "the open never got past the injected read errors";
    InjectOSFault(TOSCall::Read, nth, EIO);
    TDataTable *table = nullptr;
    const TErrorCode code = RaisedCode([&] { table = &Directory().OpenTable("orders"); });
    // OSFaultPending is true when the injected read error never fired during this open.
    opened = OSFaultPending(TOSCall::Read);
    ClearOSFaults();
    // An open that succeeded must not have treated the index file as lost. An open that failed
    // must have hit the injected fault.
    if (code == NEXORA_NONE) {
      EXPECT_FALSE(table->IndexesLost());
      Directory().CloseTable(*table);
    } else {
      EXPECT_FALSE(opened);
    }
    // Whatever the outcome, the index file must keep its bytes.
    EXPECT_TRUE(indexBytes() == before) << "the index file changed";
  }
}

TEST_F(DataTable, AFailedOpenLeavesTheTableClosed) {
  Directory().CreateTable("orders", OrdersDefinition());
  // Opened for in-place update, so the single byte written at offset 8 replaces the existing byte
  // without truncating the file.
  std::fstream index(dir_.File("orders.idx"), std::ios::in | std::ios::out | std::ios::binary);
  index.seekp(8);
  index.put(9); // a newer format version
  index.close();
  TDataDirectory &directory = Directory();
  // The open is refused with BADSIGNATURE, and the table is not left registered.
  EXPECT_EQ(RaisedCode([&] { directory.OpenTable("orders"); }), NEXORA_BADSIGNATURE);
  EXPECT_EQ(directory.FindTable("orders"), nullptr);
  // Nothing stays open: the table can be deleted right away.
  directory.DeleteTable("orders");
  EXPECT_FALSE(AnyTableFile("orders"));
}

// With OrdersDefinition() no BLOB file is created. A stray 700-byte file written under the BLOB
// name is then not opened with the table.
TEST_F(DataTable, ATableWithoutBlobFieldsNeverOpensABlobFile) {
  Directory().CreateTable("orders", OrdersDefinition());
  EXPECT_FALSE(FileExists(dir_.File("orders.blb")));
  testing::WriteBytes(dir_.File("orders.blb"), TBytes(700, 0xEE));
  TDataTable &table = Directory().OpenTable("orders");
  EXPECT_FALSE(table.BlobFile().IsOpen());
}

TEST_F(DataTable, AReadOnlyDataFileOpensTheTableReadOnlyWithoutLocks) {
  Directory().CreateTable("orders", OrdersDefinition());
  // With the data file at mode 0444, the table falls back to read-only. It then takes no lock-file
  // entry.
  ASSERT_EQ(::chmod(dir_.File("orders.dat").c_str(), 0444), 0);
  TDataTable &table = Directory().OpenTable("orders");
  EXPECT_TRUE(table.ForcedReadOnly());
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(table.LockEntry(), nullptr);
  const TBytes before = testing::ReadBytes(dir_.File("orders.dat"));
  // Even with every forcing flag set, WriteChanges on the forced read-only table leaves the data
  // file's bytes as they were.
  table.WriteChanges({.Trim = true, .ForceData = true, .ForceFlush = true, .ForceBlob = true, .ForceIndex = true});
  EXPECT_EQ(testing::ReadBytes(dir_.File("orders.dat")), before);
}

TEST_F(DataTable, ExclusiveOpensConflict) {
  Directory().CreateTable("orders", OrdersDefinition());
  TDataDirectory &directory = Directory();
  TDataTable &shared = directory.OpenTable("orders");
  // An exclusive open fails while a shared open is held in the same directory.
  EXPECT_EQ(RaisedCode([&] { directory.OpenTable("orders", {.Exclusive = true}); }), NEXORA_OSEACCES);
  // Opening again under "ORDERS" returns the same object, and each open adds one use, so two
  // closes are needed before the table is gone.
  EXPECT_EQ(&directory.OpenTable("ORDERS"), &shared);
  EXPECT_EQ(shared.UseCount(), 2);
  directory.CloseTable(shared);
  directory.CloseTable(shared);
  EXPECT_EQ(directory.FindTable("orders"), nullptr);

  // An exclusive open takes no lock-file entry. Further opens from this directory or from another
  // session are refused while it is held.
  TDataTable &exclusive = directory.OpenTable("orders", {.Exclusive = true});
  EXPECT_EQ(exclusive.LockEntry(), nullptr);
  EXPECT_EQ(RaisedCode([&] { directory.OpenTable("orders"); }), NEXORA_OSEACCES);
  // Another session is kept out by the files' sharing modes.
  EXPECT_EQ(RaisedCode([&] { Directory(engine_.NewSession()).OpenTable("orders"); }), NEXORA_OSEACCES);
}

TEST_F(DataTable, RenameAndDeleteMoveEveryFile) {
  TDataDirectory &directory = Directory();
  directory.CreateTable("orders", OrdersDefinition(true));
  TDataTable &open = directory.OpenTable("orders");
  // Renaming is refused while the table is open. After the close, all three files move to the new
  // name.
  EXPECT_EQ(RaisedCode([&] { directory.RenameTable("orders", "sales"); }), NEXORA_OSEACCES);
  directory.CloseTable(open);
  directory.RenameTable("orders", "sales");
  EXPECT_FALSE(AnyTableFile("orders"));
  EXPECT_TRUE(FileExists(dir_.File("sales.dat")) && FileExists(dir_.File("sales.idx")) &&
              FileExists(dir_.File("sales.blb")));
  EXPECT_TRUE(directory.TableExists("sales"));
  directory.DeleteTable("sales");
  EXPECT_FALSE(AnyTableFile("sales"));
  EXPECT_FALSE(directory.TableExists("sales"));
}

TEST_F(DataTable, EmptyTableResetsTheFiles) {
  Directory().CreateTable("orders", OrdersDefinition());
  // Opened exclusively, the table can be emptied.
  TDataTable &table = Directory().OpenTable("orders", {.Exclusive = true});
  AppendRecord(table, 1);
  table.WriteChanges({.Trim = true, .ForceData = true});
  table.EmptyTable();
  table.WriteChanges({.Trim = true, .ForceData = true});
  EXPECT_EQ(table.DataFile().GetRecordCount(), 0);
  // After EmptyTable and a trimming write, the data file is cut back to its first record offset,
  // with no records left.
  EXPECT_EQ(std::filesystem::file_size(dir_.File("orders.dat")), table.DataFile().GetFirstOffset());
}

} // namespace
} // namespace nexora
