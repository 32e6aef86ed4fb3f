/*
 * Tests the directory lock file: its layout on disk, the slot each table gets in it, the counter
 * that moves when the list grows, its table limit, and how an unreadable or unwritable lock file
 * makes the directory read-only. ParseLockFile and LockFileBytes read and build the layout
 * directly. It holds a 4-byte little-endian counter, then a 4-byte little-endian length of
 * everything from byte 4 on, then each table name as a length byte followed by its bytes. Tests
 * write or damage the file before opening the directory, then parse what the directory wrote back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/posix_io.h"
#include "storage/file/file_registry.h"
#include "support/byte_order.h"
#include "tables/lock_file_format.h"
#include "tables/table_test_support.h"

namespace nexora {
namespace {

using testing::FileExists;
using testing::OrdersDefinition;
using testing::RaisedCode;
using testing::TBytes;
using testing::TTempDir;
using testing::TTestEngine;

// The lock file as stored: counter, then the names in slot order.
struct TLockFileImage {
  std::int32_t Counter = 0;
  std::vector<std::string> Names;
};

TLockFileImage ParseLockFile(const TBytes &bytes) {
  TLockFileImage image;
  // The counter is stored unsigned and read back as signed, so the wrap test can write the largest
  // 32-bit signed value.
  image.Counter = static_cast<std::int32_t>(LoadLittleEndian<std::uint32_t>(bytes.data()));
  const std::int32_t listSize = static_cast<std::int32_t>(LoadLittleEndian<std::uint32_t>(bytes.data() + 4));
  // The stored length counts from byte 4 and includes its own four bytes. For the names {"x"} the
  // file is 8 + 1 + 1 = 10 bytes, and the stored length is 6.
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(4 + listSize));
  for (std::size_t at = 8; at < bytes.size();) {
    // One length byte per name, so the walk reads at most 255 bytes of a name before the next
    // length byte.
    const std::size_t length = bytes[at];
    image.Names.emplace_back(reinterpret_cast<const char *>(bytes.data() + at + 1), length);
    at += 1 + length;
  }
  return image;
}

TBytes LockFileBytes(std::int32_t counter, const std::vector<std::string> &names) {
  // The eight header bytes start as zeros and are filled in last, because the length field depends
  // on the names appended after them.
  TBytes bytes(8, 0);
  for (const std::string &name : names) {
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  StoreLittleEndian<std::uint32_t>(bytes.data(), static_cast<std::uint32_t>(counter));
  StoreLittleEndian<std::uint32_t>(bytes.data() + 4, static_cast<std::uint32_t>(bytes.size() - 4));
  return bytes;
}

class LockFile : public ::testing::Test {
protected:
  // Opens directory "orders db" at the temporary path with the fixture's session.
  TDataDirectory &Open() { return OpenDirectory(session_, "orders db", dir_.File("")); }
  std::string LockPath() const { return dir_.File("nexora.lck"); }
  void CreateTables(const std::vector<std::string> &names) {
    TDataDirectory &directory = Open();
    for (const std::string &name : names) {
      directory.CreateTable(name, OrdersDefinition());
    }
    // Closing the directory again lets tests start with table files present but no directory open.
    CloseDirectory(directory);
  }

  TTempDir dir_;
  TTestEngine engine_;
  TDataSession &session_ = engine_.NewSession();
};

TEST_F(LockFile, NewLockFileListsTheDataFilesFromSlotOne) {
  CreateTables({"customers", "orders"});
  // With the lock file removed, Open builds a new one from the data files it finds.
  std::filesystem::remove(LockPath());
  TDataDirectory &directory = Open();
  EXPECT_FALSE(directory.ReadOnly());
  const TLockFileImage image = ParseLockFile(testing::ReadBytes(LockPath()));
  // The new file starts with counter 1 and lists the tables in slots from 1. The slot lookup
  // ignores case, so "CUSTOMERS" finds slot 1.
  EXPECT_EQ(image.Counter, 1);
  EXPECT_EQ(image.Names, (std::vector<std::string>{"customers", "orders"}));
  EXPECT_EQ(directory.Locks().GetTableLocks("CUSTOMERS").Slot(), 1);
  EXPECT_EQ(directory.Locks().GetTableLocks("orders").Slot(), 2);
}

TEST_F(LockFile, OpeningANewTableAppendsItAndMovesTheCounter) {
  TDataDirectory &directory = Open();
  directory.CreateTable("orders", OrdersDefinition());
  const TLockFileImage before = ParseLockFile(testing::ReadBytes(LockPath()));
  // Creating a table does not enter it in the lock file; only opening does.
  EXPECT_TRUE(before.Names.empty());

  // Opened as "orders.dat", the table is still listed as "orders".
  TDataTable &table = directory.OpenTable("orders.dat");
  ASSERT_NE(table.LockEntry(), nullptr);
  EXPECT_EQ(table.LockEntry()->Slot(), 1);
  const TLockFileImage after = ParseLockFile(testing::ReadBytes(LockPath()));
  EXPECT_EQ(after.Names, std::vector<std::string>{"orders"});
  // Appending a name moves the counter by one.
  EXPECT_EQ(after.Counter, before.Counter + 1);
}

TEST_F(LockFile, ANameAddedByAnotherProcessIsReadBeforeAppending) {
  CreateTables({"a", "b"});
  // The parent opens the directory before the child adds "b". The parent's view of the list is
  // therefore out of date when it next opens a table.
  TDataDirectory &directory = Open();
  testing::TChildProcess child([&](testing::TChildProcess &) {
    TTestEngine childEngine;
    TDataDirectory &childDirectory = OpenDirectory(childEngine.NewSession(), "db", dir_.File(""));
    return childDirectory.OpenTable("b").LockEntry()->Slot() == 1 ? 0 : 1;
  });
  ASSERT_EQ(child.Join(), 0);
  // "b" took slot 1 in the file; this directory must not hand slot 1 to "a" as well.
  EXPECT_EQ(directory.OpenTable("a").LockEntry()->Slot(), 2);
  EXPECT_EQ(ParseLockFile(testing::ReadBytes(LockPath())).Names, (std::vector<std::string>{"b", "a"}));
}

TEST_F(LockFile, CounterWrapsToOne) {
  // The counter starts at the largest 32-bit signed value, so appending a name must wrap it.
  testing::WriteBytes(LockPath(), LockFileBytes(2'147'483'647, {"x"}));
  TDataDirectory &directory = Open();
  directory.CreateTable("orders", OrdersDefinition());
  directory.OpenTable("orders");
  // After the largest value the counter goes to 1, not to 0 or a negative value.
  EXPECT_EQ(ParseLockFile(testing::ReadBytes(LockPath())).Counter, 1);
}

TEST_F(LockFile, TheTable4097IsRefused) {
  std::vector<std::string> names;
  // Fills all 4096 slots, names "t1" to "t4096".
  for (int i = 1; i <= 4096; ++i) {
    names.push_back("t" + std::to_string(i));
  }
  testing::WriteBytes(LockPath(), LockFileBytes(7, names));
  TDataDirectory &directory = Open();
  EXPECT_EQ(directory.Locks().GetTableLocks("T4096").Slot(), 4096);
  // A name beyond slot 4096 raises DATABASEFULL, and the file is not rewritten: the counter is
  // still 7.
  EXPECT_EQ(RaisedCode([&] { directory.Locks().GetTableLocks("one more"); }), NEXORA_DATABASEFULL);
  EXPECT_EQ(ParseLockFile(testing::ReadBytes(LockPath())).Counter, 7);
}

TEST_F(LockFile, ADamagedListMakesTheDirectoryReadOnly) {
  TBytes bytes = LockFileBytes(3, {"a"});
  // Replaces the list length with 0x7FFFFFFF, far beyond the file's real size.
  StoreLittleEndian<std::uint32_t>(bytes.data() + 4, 0x7FFFFFFF);
  testing::WriteBytes(LockPath(), bytes);
  TDataDirectory &directory = Open();
  // A list that cannot be read leaves no usable lock file: nothing may change unlocked.
  EXPECT_TRUE(directory.Locks().Unusable());
  EXPECT_TRUE(directory.ReadOnly());
}

TEST_F(LockFile, ReadOnlyFilesMakeAReadOnlyDirectoryWithoutLocks) {
  CreateTables({"orders"});
  for (const char *name : {"nexora.lck", "orders.dat", "orders.idx"}) {
    // With the lock, data and index files at mode 0444, nothing in the directory can be written.
    ASSERT_EQ(::chmod(dir_.File(name).c_str(), 0444), 0);
  }
  TDataDirectory &directory = Open();
  EXPECT_TRUE(directory.ReadOnly());
  TDataTable &table = directory.OpenTable("orders");
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(table.LockEntry(), nullptr);
  // The read-only table still reads its definition and finds both fields.
  EXPECT_EQ(table.DataFile().GetFieldCount(), 2);
  // Creating and deleting are both refused with OSEACCES, and the new table's data file is never
  // made.
  EXPECT_EQ(RaisedCode([&] { directory.CreateTable("new", OrdersDefinition()); }), NEXORA_OSEACCES);
  EXPECT_FALSE(FileExists(dir_.File("new.dat")));
  EXPECT_EQ(RaisedCode([&] { directory.DeleteTable("orders"); }), NEXORA_OSEACCES);
  // Every lock-file lock succeeds without effect, so two holders do not exclude each other.
  TDataDirectory &other = OpenDirectory(engine_.NewSession(), "db", dir_.File(""));
  // Two directories of different sessions take the same region of the lock file, starting at the
  // engine's LockFileHeaderBase. Both are granted.
  const std::int64_t guard = engine_.Engine().Limits().LockFileHeaderBase;
  EXPECT_TRUE(directory.Locks().AcquireRegion(guard, 10, 0, 0));
  EXPECT_TRUE(other.Locks().AcquireRegion(guard, 10, 0, 0));
}

TEST_F(LockFile, TablesOfAnUnlockedDirectoryOpenReadOnly) {
  CreateTables({"orders"});
  ASSERT_EQ(::chmod(LockPath().c_str(), 0444), 0);
  TDataDirectory &directory = Open();
  ASSERT_TRUE(directory.ReadOnly());
  // The data files are writable, but without a lock file others could not see the writes
  // coming: the table is read-only.
  TDataTable &table = directory.OpenTable("orders");
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(table.LockEntry(), nullptr);
}

TEST_F(LockFile, ALockFileThatCannotBeCreatedLeavesTheDirectoryReadOnly) {
  InjectOSFault(TOSCall::Open, 1, EROFS);
  TDataDirectory &directory = Open();
  ClearOSFaults();
  EXPECT_TRUE(directory.ReadOnly());
  EXPECT_TRUE(directory.Locks().Unusable());
  EXPECT_FALSE(FileExists(LockPath()));
  EXPECT_EQ(RaisedCode([&] { directory.CreateTable("orders", OrdersDefinition()); }), NEXORA_OSEACCES);
}

TEST_F(LockFile, MemoryDatabaseNeedsNoDirectoryOnDisk) {
  // An empty path with the name "memory" gives a memory directory, which is writable and needs no
  // folder.
  TDataDirectory &directory = OpenDirectory(session_, "memory", "");
  EXPECT_TRUE(directory.IsMemory());
  EXPECT_FALSE(directory.ReadOnly());
  directory.CreateTable("scratch", OrdersDefinition());
  EXPECT_EQ(directory.ListTables(), std::vector<std::string>{"scratch"});
  TDataTable &table = directory.OpenTable("scratch");
  // Memory tables still get lock-file slots, starting at 1.
  EXPECT_EQ(table.LockEntry()->Slot(), 1);
  // The lock file exists only as an entry in the engine's file registry; neither it nor the
  // table's data file appears in the working directory.
  EXPECT_TRUE(FilesOf(engine_.Engine()).IsRegistered("nexora.lck", true));
  EXPECT_FALSE(FileExists("nexora.lck"));
  EXPECT_FALSE(FileExists("scratch.dat"));
}

TEST_F(LockFile, OpenDirectorySharesOneObjectPerPath) {
  TDataDirectory &first = OpenDirectory(session_, "db", dir_.File(""));
  std::string upper = dir_.File("");
  for (char &c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The path upper-cased and padded with spaces finds the same object, so directory paths are
  // matched after trimming and without regard to case. The second open adds a reference.
  TDataDirectory &second = OpenDirectory(session_, "other name", "  " + upper + "  ");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.References(), 2);
  // With MatchByName set, the differing name gives a second directory object for the same path.
  EXPECT_NE(&OpenDirectory(session_, "other name", dir_.File(""), {.MatchByName = true}), &first);
  EXPECT_EQ(session_.DirectoryCount(), 2u);
  // The first close drops only one of the shared object's two references. The second close removes
  // it from the session.
  CloseDirectory(first);
  EXPECT_EQ(session_.DirectoryCount(), 2u);
  CloseDirectory(first);
  EXPECT_EQ(session_.DirectoryCount(), 1u);
}

} // namespace
} // namespace nexora
