/*
 * Tests the trigger and error events on the shared default engine component, fired whenever a
 * table component, the command-line tool or a bare cursor writes a record. Each handler gets the
 * engine, session and database components, the bare table name and a TNEXORARecord whose DataSet
 * shows the record being written. Before triggers can change what is stored. Error handlers choose
 * daRetry, daAbort or daFail through the action they are handed. Because the events live on
 * DefaultEngine, the Triggers destructor clears every one, so no handler reaches into a later
 * test.
 */
#include <gtest/gtest.h>

#include "../cli/tool_run_support.h"
#include "components/nexora_record.h"
#include "dataset/field_conversion.h"
#include "engine/engine_error.h"
#include "table_test_support.h"
#include "tables/data_session.h"

namespace nexora {
namespace {

using testing::TTableFixture;

// Converts a Variant as a string field, which OldValue needs since it returns a Variant.
std::string Text(const Variant &value) { return VariantToString(value, ftString); }

// Every test leaves the default engine component without trigger events.
class Triggers : public ::testing::Test, protected TTableFixture {
protected:
  // Resets every event the tests set, so captured references to this test's locals are never
  // called after it ends.
  ~Triggers() override {
    TNEXORAEngine &engine = DefaultEngine();
    engine.BeforeInsertTrigger = nullptr;
    engine.AfterInsertTrigger = nullptr;
    engine.BeforeUpdateTrigger = nullptr;
    engine.AfterUpdateTrigger = nullptr;
    engine.BeforeDeleteTrigger = nullptr;
    engine.AfterDeleteTrigger = nullptr;
    engine.OnInsertError = nullptr;
    engine.OnUpdateError = nullptr;
    engine.OnDeleteError = nullptr;
  }
  TNEXORAEngine &Engine() { return DefaultEngine(); }

  // Inserts a person through the table.
  static void InsertPerson(TNEXORATable &table, std::int64_t id, const std::string &name) {
    // If Post raises, the table stays in insert state, so callers Cancel before writing again.
    table.Insert();
    table.FieldByName("Id").SetAsInteger(id);
    // Code 1000 + id stays clear of the codes 100 - id that CreatePeople gives.
    table.FieldByName("Code").SetAsInteger(1000 + id);
    table.FieldByName("Name").SetAsString(name);
    table.Post();
  }
};

// The trigger sees the bare table name "people", an active session and the table's own directory.
// What it writes into the dsEdit record is what gets stored, and the component shows "Ten!" right
// after Post.
TEST_F(Triggers, ABeforeInsertTriggerChangesTheRecordThatIsStored) {
  CreatePeople(2);
  std::vector<std::string> seen;
  auto table = NewTable();
  Engine().BeforeInsertTrigger = [&](TNEXORAEngine &, TNEXORASession &session, TNEXORADatabase &database,
                                     const std::string &tableName, TNEXORARecord &record) {
    seen.push_back(tableName + ":" + record.FieldByName("Name").AsString());
    EXPECT_TRUE(session.Active());
    EXPECT_EQ(database.DirectoryObject(), &table->Directory());
    EXPECT_EQ(record.DataSet().State(), dsEdit);
    record.FieldByName("Note").SetAsString("set by trigger");
    record.FieldByName("Name").SetAsString(record.FieldByName("Name").AsString() + "!");
  };
  table->Open();
  InsertPerson(*table, 10, "Ten");
  EXPECT_EQ(seen, (std::vector<std::string>{"people:Ten"}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Ten!");
  table->Close();
  table->Open();
  table->Last();
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 10);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Ten!");
  EXPECT_EQ(table->FieldByName("Note").AsString(), "set by trigger");
}

// The before trigger gets both the new Name and its OldValue, plus the photo as stored before the
// update: 200 bytes for person 2. The record view holds just this record at RecNo 2. The after
// trigger sees the Note the before trigger set.
TEST_F(Triggers, ABeforeUpdateTriggerSeesTheNewAndTheOldValues) {
  CreatePeople(3);
  std::vector<std::string> seen;
  Engine().BeforeUpdateTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                     TNEXORARecord &record) {
    TField &name = record.FieldByName("Name");
    seen.push_back(Text(name.OldValue()) + "->" + name.AsString());
    // The photo as it was before the update, although the update replaces it.
    seen.push_back(std::to_string(std::get<TBytes>(record.FieldByName("Photo").Value()).size()));
    EXPECT_EQ(record.DataSet().RecNo(), 2);
    EXPECT_EQ(record.DataSet().RecordCount(), 1);
    record.FieldByName("Note").SetAsString("was " + Text(name.OldValue()));
  };
  std::vector<std::string> after;
  Engine().AfterUpdateTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                    TNEXORARecord &record) {
    after.push_back(record.FieldByName("Name").AsString() + "/" + record.FieldByName("Note").AsString());
    EXPECT_NE(record.DataSet().State(), dsEdit);
  };
  auto table = NewTable();
  table->Open();
  table->Next();
  table->Edit();
  table->FieldByName("Name").SetAsString("Two");
  table->Post();
  EXPECT_EQ(seen, (std::vector<std::string>{"P2->Two", "200"}));
  EXPECT_EQ(after, (std::vector<std::string>{"Two/was P2"}));
  EXPECT_EQ(table->FieldByName("Note").AsString(), "was P2");
  // The old BLOB values opened for the trigger are closed again.
  EXPECT_EQ(table->OpenBlobCount(), 0u);
}

// Both delete triggers see the going record, P2 at RecNo 2. The table then rests on P3 with two
// records left.
TEST_F(Triggers, DeleteTriggersSeeTheRecordThatGoes) {
  CreatePeople(3);
  std::vector<std::string> seen;
  Engine().BeforeDeleteTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                     TNEXORARecord &record) { seen.push_back("before " + record.FieldByName("Name").AsString()); };
  Engine().AfterDeleteTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &tableName,
                                    TNEXORARecord &record) {
    seen.push_back("after " + tableName + " " + record.FieldByName("Name").AsString() + " " +
                   std::to_string(record.DataSet().RecNo()));
  };
  auto table = NewTable();
  table->Open();
  table->Next();
  table->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"before P2", "after people P2 2"}));
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "P3");
}

// Id 1 already exists, so the first attempt fails with a key violation. The handler starts from
// daFail, changes Id to 20 and asks for daRetry, which runs the before trigger a second time,
// giving beforeRuns 2.
TEST_F(Triggers, AnInsertErrorHandlerThatMendsTheRecordRetriesFromTheBeforeTrigger) {
  CreatePeople(2);
  int beforeRuns = 0;
  Engine().BeforeInsertTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                     TNEXORARecord &) { ++beforeRuns; };
  std::vector<TErrorCode> errors;
  Engine().OnInsertError = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &tableName,
                               TNEXORARecord &record, const std::exception &error, TDataAction &action) {
    EXPECT_EQ(tableName, "people");
    EXPECT_EQ(action, TDataAction::daFail);
    const auto *engineError = dynamic_cast<const ENEXORAEngineError *>(&error);
    // An error that is not an engine error is recorded as 0.
    errors.push_back(engineError == nullptr ? 0 : engineError->ErrorCode());
    record.FieldByName("Id").SetAsInteger(20); // a free key
    action = TDataAction::daRetry;
  };
  auto table = NewTable();
  table->Open();
  InsertPerson(*table, 1, "Duplicate");
  EXPECT_EQ(beforeRuns, 2);
  EXPECT_EQ(errors, (std::vector<TErrorCode>{NEXORA_KEYVIOL}));
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(table->FieldByName("Id").AsInteger(), 20);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Duplicate");
}

// Id 2 already exists. With daAbort, Post returns without raising and the table is back in browse
// state with nothing written. With daFail, the key violation reaches the caller.
TEST_F(Triggers, AbortEndsTheWriteSilentlyAndFailPassesTheErrorOn) {
  CreatePeople(2);
  TDataAction answer = TDataAction::daAbort;
  int updateErrors = 0;
  Engine().OnInsertError = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                               TNEXORARecord &, const std::exception &, TDataAction &action) { action = answer; };
  Engine().OnUpdateError = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                               TNEXORARecord &, const std::exception &, TDataAction &action) {
    ++updateErrors;
    action = TDataAction::daAbort;
  };
  auto table = NewTable();
  table->Open();
  EXPECT_NO_THROW(InsertPerson(*table, 2, "Aborted"));
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->RecordCount(), 2);
  table->First();
  table->Edit();
  // Person 1 has Code 99 (100 - 1), and 98 is person 2's code, so the update collides.
  table->FieldByName("Code").SetAsInteger(98); // person 2's code
  EXPECT_NO_THROW(table->Post());
  EXPECT_EQ(updateErrors, 1);
  table->Refresh();
  EXPECT_EQ(table->FieldByName("Code").AsInteger(), 99); // unchanged
  answer = TDataAction::daFail;
  try {
    InsertPerson(*table, 2, "Failed");
    FAIL() << "the key violation passed silently";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_KEYVIOL);
  }
  // The failed insert left the table in insert state.
  table->Cancel();
}

// A plain exception from a handler comes back as NEXORA_TRIGGERERROR. Its message names the table
// and ends with the handler's own text, and the table stays in insert state.
TEST_F(Triggers, AHandlersOwnExceptionBecomesATriggerError) {
  CreatePeople(1);
  Engine().BeforeInsertTrigger = [](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                    TNEXORARecord &) { throw std::runtime_error("no new people today"); };
  auto table = NewTable();
  table->Open();
  try {
    InsertPerson(*table, 5, "Refused");
    FAIL() << "the trigger's exception was lost";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_TRIGGERERROR);
    const std::string message = error.what();
    EXPECT_NE(message.find("An error occurred during a trigger on the table 'people'"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("no new people today")) << message;
  }
  EXPECT_EQ(table->State(), dsInsert);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 1);
  // An engine error of the handler passes unchanged.
  Engine().BeforeInsertTrigger = [](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &database,
                                    const std::string &, TNEXORARecord &) {
    // Raises through the engine reached from the database, so the error is already an engine error
    // and keeps its NEXORA_KEYVIOL code.
    database.DirectoryObject()->Session().Engine().RaiseError(NEXORA_KEYVIOL, {});
  };
  try {
    InsertPerson(*table, 5, "Refused");
    FAIL();
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_KEYVIOL);
  }
  table->Cancel();
}

// The after-insert trigger on people may write to the log table, but inserting into people again
// through the second component Other raises NEXORA_TRIGGERERROR.
TEST_F(Triggers, ATriggerMayNotWriteToItsOwnTable) {
  CreatePeople(1);
  CreateTable("log", testing::OrdersDefinition(), 0, [](TDataCursor &, std::span<std::uint8_t>, int) {});
  auto table = NewTable();
  auto other = NewTable();
  other->SetName("Other");
  auto log = NewTable("log.dat");
  table->Open();
  other->Open();
  log->Open();
  int logged = 0;
  Engine().AfterInsertTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &tableName,
                                    TNEXORARecord &) {
    // Only people is handled, so the log insert, which fires the same event with "log", does not
    // write again.
    if (tableName == "people") {
      // Another table of the session may be written.
      log->Insert();
      log->FieldByName("Id").SetAsInteger(++logged);
      log->Post();
      InsertPerson(*other, 99, "Nested");
    }
  };
  try {
    InsertPerson(*table, 2, "Two");
    FAIL() << "the nested write went through";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_TRIGGERERROR);
  }
  // The refused nested insert left Other in insert state.
  other->Cancel();
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(log->RecordCount(), 1);
  Engine().AfterInsertTrigger = nullptr;
  // With the trigger removed, writes through Other succeed again.
  InsertPerson(*other, 3, "Three"); // the table takes writes again
  EXPECT_EQ(other->RecordCount(), 3);
}

// load, update and delete from the command-line tool fire the same triggers, so it writes through
// the table component. The dump shows the Note that the insert trigger set.
TEST_F(Triggers, TheTableToolWritesThroughTheTableComponent) {
  CreatePeople(3);
  std::vector<std::string> seen;
  Engine().BeforeInsertTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                     TNEXORARecord &record) {
    seen.push_back("insert " + record.FieldByName("Name").AsString());
    record.FieldByName("Note").SetAsString("loaded");
  };
  Engine().AfterUpdateTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                    TNEXORARecord &record) {
    seen.push_back("update " + Text(record.FieldByName("Name").OldValue()) + "->" +
                   record.FieldByName("Name").AsString());
  };
  Engine().AfterDeleteTrigger = [&](TNEXORAEngine &, TNEXORASession &, TNEXORADatabase &, const std::string &,
                                    TNEXORARecord &record) {
    seen.push_back("delete " + record.FieldByName("Name").AsString());
  };
  const std::string table = Path("people");
  EXPECT_EQ(testing::Tool({"load", table}, R"({"Id": 50, "Code": 50, "Name": "Fifty", "Photo": "abc"})").Status, 0);
  EXPECT_EQ(testing::Tool({"update", table, "--recno", "2"}, R"({"Name": "Two"})").Status, 0);
  EXPECT_EQ(testing::Tool({"delete", table, "--recno", "1"}).Status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"insert Fifty", "update P2->Two", "delete P1"}));
  const testing::TRun dump = testing::Tool({"dump", table});
  EXPECT_NE(dump.Out.find(R"("Name":"Fifty","Note":"loaded")"), std::string::npos) << dump.Out;
  EXPECT_EQ(testing::Tool({"verify", table}).Status, 0);
}

// A bare cursor on a session with no component gets no session, database or record wrapper while
// no event is set. Setting one makes the next write create the wrappers, later writes reuse them,
// and each wrapper is removed along with its engine object.
TEST_F(Triggers, NoWrapperIsMadeWithoutEventsAndWrappersLiveAsLongAsTheirEngineObjects) {
  CreatePeople(1);
  // The baseline count is taken after the default session is opened.
  DefaultSession().Open();
  const std::size_t sessions = Engine().Sessions().size();
  // Through a cursor on an engine session that no session component owns.
  TNEXORASession *seenSession = nullptr;
  TNEXORADatabase *seenDatabase = nullptr;
  std::vector<std::int64_t> seenIds;
  TDataSession &raw = CreateSession(Engine().Engine());
  TDataDirectory &directory = OpenDirectory(raw, "raw", Path(""));
  {
    TDataCursor cursor(directory);
    cursor.SetTableName("people");
    cursor.Open();
    std::vector<std::uint8_t> image = cursor.InitNewRecord();
    WriteFieldValue(cursor.FieldDef(testing::Id), image, std::int64_t{2}, 0);
    WriteFieldValue(cursor.FieldDef(testing::Code), image, std::int64_t{2}, 0);
    cursor.InsertRecord(image);
    EXPECT_EQ(Engine().Sessions().size(), sessions);
    EXPECT_EQ(raw.Component(), nullptr);
    EXPECT_EQ(directory.Component(), nullptr);
    // No trigger is set yet, so the insert above made no record view.
    EXPECT_EQ(cursor.RecordView(), nullptr);

    Engine().AfterInsertTrigger = [&](TNEXORAEngine &, TNEXORASession &session, TNEXORADatabase &database,
                                      const std::string &, TNEXORARecord &record) {
      seenSession = &session;
      seenDatabase = &database;
      seenIds.push_back(record.FieldByName("Id").AsInteger());
    };
    WriteFieldValue(cursor.FieldDef(testing::Id), image, std::int64_t{3}, 0);
    WriteFieldValue(cursor.FieldDef(testing::Code), image, std::int64_t{3}, 0);
    cursor.InsertRecord(image);
    ASSERT_NE(seenSession, nullptr);
    EXPECT_EQ(seenSession->EngineSession(), &raw);
    EXPECT_EQ(seenSession->LockProtocol(), raw.LockProtocol());
    EXPECT_EQ(seenDatabase->DirectoryObject(), &directory);
    EXPECT_EQ(seenDatabase->Session(), seenSession);
    // The first triggered write adds exactly one session wrapper for the bare session.
    EXPECT_EQ(Engine().Sessions().size(), sessions + 1);
    EXPECT_NE(cursor.RecordView(), nullptr);
    // The same wrappers again for the next write.
    TNEXORASession *first = seenSession;
    WriteFieldValue(cursor.FieldDef(testing::Id), image, std::int64_t{4}, 0);
    WriteFieldValue(cursor.FieldDef(testing::Code), image, std::int64_t{4}, 0);
    cursor.InsertRecord(image);
    // The second write reuses the session wrapper made for the first.
    EXPECT_EQ(seenSession, first);
    EXPECT_EQ(seenIds, (std::vector<std::int64_t>{3, 4}));
    cursor.Close();
    // Closing the cursor drops its record view.
    EXPECT_EQ(cursor.RecordView(), nullptr);
  }
  CloseDirectory(directory); // its database component goes with it
  EXPECT_TRUE(seenSession->Databases().empty());
  Engine().Engine().FreeSession(&raw); // and the session component with the session
  EXPECT_EQ(Engine().Sessions().size(), sessions);
}

} // namespace
} // namespace nexora
