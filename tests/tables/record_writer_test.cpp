// The record writer used on its own, without a cursor: every write keeps the indexes, the
// text index and the BLOB chains in step (the verifier finds nothing, the records read back
// through the primary index are the model's), a failing write leaves the table's files as
// they were, and the hooks run in their order around each write.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/os/posix_io.h"
#include "storage/btree/counted_tree.h"
#include "storage/record/field_values.h"
#include "storage/record/record.h"
#include "tables/record_writer.h"
#include "tables/table_test_support.h"
#include "test_support/raised_code.h"
#include "verify/table_verify.h"

namespace nexora {
namespace {

using testing::FieldDefOf;
using testing::RaisedCode;
using testing::TTempDir;
using testing::TTestEngine;

// Field numbers of the people table, in definition order, used with FieldDef to reach each field.
enum TPeopleField : std::int16_t { Id = 1, Code = 2, Name = 3, Bio = 4, Photo = 5 };

// Id in the unique primary index, Code in a unique descending one, Name in a
// case-insensitive one that allows duplicates, Bio (a memo) in the text index, Photo a
// compressed BLOB; small BLOB blocks so that values run over several.
TTableDefinition PeopleDefinition() {
  TTableDefinition definition;
  // Photo's trailing argument 6 is also passed to ReadValue as the field's CompressionLevel when
  // values are read back.
  definition.Fields = {FieldDefOf("Id", ftcInteger, 0, Id), FieldDefOf("Code", ftcInteger, 0, Code),
                       FieldDefOf("Name", ftcString, 20, Name), FieldDefOf("Bio", ftcBlob, 0, Bio, fstMemo),
                       FieldDefOf("Photo", ftcBlob, 0, Photo, fstNone, 6)};
  definition.TextIndexFields = {Bio};
  // With 128-byte blocks, Bea's 600-byte photo and Cid's 640-byte memo each take several blocks.
  definition.BlobBlockSize = 128;
  TIndexDef primary;
  primary.SetName("ById");
  primary.SetFields({Id});
  primary.SetUnique(true);
  definition.PrimaryIndex = primary;
  TIndexDef byCode;
  byCode.SetName("ByCode");
  byCode.SetFields({Code});
  byCode.SetUnique(true);
  byCode.SetDescending(true);
  TIndexDef byName;
  byName.SetName("ByName");
  byName.SetFields({Name});
  byName.SetCaseInsensitive(true);
  definition.SecondaryIndexes = {byCode, byName};
  return definition;
}

// One person as plain values. The defaulted == lets ReadBack maps be compared with the model
// directly. An empty Bio or Photo stands for an empty BLOB value.
struct TPerson {
  std::int64_t Id = 0;
  std::int64_t Code = 0;
  std::string Name;
  std::string Bio{};
  std::string Photo{};
  bool operator==(const TPerson &) const = default;
};

// Prints only the sizes of the BLOB values, so failure messages stay short.
std::ostream &operator<<(std::ostream &out, const TPerson &person) {
  return out << "{" << person.Id << ", " << person.Code << ", " << person.Name << ", bio " << person.Bio.size()
             << " bytes, photo " << person.Photo.size() << " bytes}";
}

std::string Repeated(const std::string &text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

// What the verifier finds in the table, one text per problem.
std::vector<std::string> Problems(TDataTable &table) {
  // Runs the table verifier over the open table and keeps only each problem's text.
  const TVerifyReport report = VerifyTable(table);
  std::vector<std::string> texts;
  for (const TVerifyProblem &problem : report.Problems()) {
    texts.push_back(problem.Text);
  }
  return texts;
}

// The party of a program that writes records without a cursor: it holds new BLOB values
// under handles of its own until the writer has stored them.
class TValueHolder final : public TRecordWriteParty {
public:
  using TRecordWriteParty::TRecordWriteParty;

  // Puts the value into the image's slot as a held value that replaces the slot's chain.
  void Hold(const TFieldDef &def, const TRecordEditor &editor, std::int32_t recordNumber, const std::string &value) {
    // Handles are -1, -2, -3 and so on, in the order of the Hold calls, so each held value has its
    // own key in values_.
    const std::int32_t handle = --lastHandle_;
    // Keeps the value together with the slot's current BLOB reference, which is the chain the
    // value replaces. It also keeps the record number, which is 0 for an insert.
    values_[handle] = {std::vector<std::uint8_t>(value.begin(), value.end()), editor.BlobReference(def), recordNumber};
    editor.SetBlobHandle(def, handle, value.empty());
  }
  // Drops the values of a write that failed, as a caller's cancel does.
  void DropAll() { values_.clear(); }
  // Answers the writer's request for a handle. An unknown handle gives nullopt, and each held
  // value is reported as modified.
  std::optional<THeldBlob> HeldBlob(std::int32_t handle) override {
    const auto found = values_.find(handle);
    if (found == values_.end()) {
      return std::nullopt;
    }
    return THeldBlob{.Value = found->second.Value,
                     .Modified = true,
                     .Stored = found->second.Stored,
                     .RecordNumber = found->second.RecordNumber};
  }
  // The writer calls this once it has stored a value. Erasing the entry keeps Held() at the count
  // of values not yet stored, which ExpectInStep requires to be 0.
  void BlobStored(std::int32_t handle) override { values_.erase(handle); }
  std::size_t Held() const { return values_.size(); }

private:
  struct TValue {
    std::vector<std::uint8_t> Value;
    TBlobReference Stored;
    std::int32_t RecordNumber = 0;
  };
  std::map<std::int32_t, TValue> values_;
  std::int32_t lastHandle_ = 0;
};

// Runs a write; when it fails the values it held are dropped before the failure passes on.
template <typename TWrite> auto Written(TValueHolder &holder, TWrite &&write) {
  // The return type follows the write: a record number for Insert, void for Modify and Delete.
  try {
    return write();
  } catch (...) {
    holder.DropAll();
    // Rethrows the original exception, so RaisedCode still sees its error code after the held
    // values are dropped.
    throw;
  }
}

// A people table opened through its directory (no cursor), its writer and a holder of
// BLOB values; the model of what the table must hold, by Id, with each record's number.
class TWriterTable {
public:
  // Members are built in declaration order (dir_, engine_, session_, directory_, table_, writer_,
  // holder_), and each initializer relies on those before it. The people table is created and
  // opened before the writer binds to it.
  TWriterTable()
      : session_(engine_.NewSession()), directory_(OpenDirectory(session_, "people db", dir_.File(""))),
        table_(CreateAndOpen(directory_)), writer_(directory_, table_, "people"), holder_(directory_) {}
  // Only the table is closed here; the directory is left as it is.
  ~TWriterTable() { directory_.CloseTable(table_); }

  TTestEngine &Engine() { return engine_; }
  TDataSession &Session() { return session_; }
  TDataTable &Table() { return table_; }
  TRecordWriter &Writer() { return writer_; }
  TValueHolder &Holder() { return holder_; }
  const std::map<std::int64_t, TPerson> &Model() const { return model_; }
  std::int32_t NumberOf(std::int64_t id) const { return numbers_.at(id); }

  std::vector<std::uint8_t> Stored(std::int32_t number) {
    // Reads the stored record and copies only its first RecordSize bytes, so the result matches
    // the size of the images given to the writer.
    const TPin<TRecord> record = table_.DataFile().GetRecord(TChangeCheck::None, number, false, TReadDirection::None);
    return {record->Image().begin(), record->Image().begin() + writer_.RecordSize()};
  }

  // The image of a person to write over the image (the stored record for a modify).
  void Fill(std::span<std::uint8_t> image, std::int32_t recordNumber, const TPerson &person) {
    // The editor gives Hold access to each BLOB slot of the image.
    const TRecordEditor editor(table_.DataFile().FieldDefs(), image);
    const auto def = [&](TPeopleField field) -> const TFieldDef & { return *table_.FieldDef(field); };
    WriteFieldValue(def(Id), image, person.Id, 0);
    WriteFieldValue(def(Code), image, person.Code, 0);
    WriteFieldValue(def(Name), image, person.Name, 0);
    // Bio and Photo are not written into the image directly. Each gets a held value under a new
    // handle, and the writer stores it in the BLOB file.
    holder_.Hold(def(Bio), editor, recordNumber, person.Bio);
    holder_.Hold(def(Photo), editor, recordNumber, person.Photo);
  }

  std::int32_t Insert(const TPerson &person) {
    // Starts from a zeroed image. The before buffer has the same size and is handed to the writer
    // with it.
    std::vector<std::uint8_t> image(writer_.RecordSize(), 0);
    std::vector<std::uint8_t> before(writer_.RecordSize());
    // Fills with record number 0, since an insert has no number yet.
    Fill(image, 0, person);
    // A failing insert throws out of Written, and the model is then left as it was.
    const std::int32_t number = Written(holder_, [&] { return writer_.Insert(image, before, holder_); });
    // A result of 0 means the insert did not happen (an aborting error hook does this). The model
    // then stays unchanged.
    if (number != 0) {
      model_[person.Id] = person;
      numbers_[person.Id] = number;
    }
    return number;
  }
  void Modify(std::int64_t id, const TPerson &person) {
    const std::int32_t number = numbers_.at(id);
    // Starts from the stored image, so the BLOB references already in it are the ones the held
    // values replace. before keeps the image as it was read.
    std::vector<std::uint8_t> image = Stored(number);
    std::vector<std::uint8_t> before = image;
    Fill(image, number, person);
    Written(holder_, [&] { writer_.Modify({.RecordNumber = number, .Before = before}, image, holder_); });
    // The old Id is erased before the new one is entered, so a modify that changes Id moves the
    // model entry: from 1 to 7 in the ModifyMovesEveryKeyWordAndValue case.
    model_.erase(id);
    numbers_.erase(id);
    model_[person.Id] = person;
    numbers_[person.Id] = number;
  }
  void Delete(std::int64_t id) {
    const std::int32_t number = numbers_.at(id);
    std::vector<std::uint8_t> image = Stored(number);
    std::vector<std::uint8_t> before = image;
    // The delete gets the stored image both as the image to delete and as its before copy.
    Written(holder_, [&] { writer_.Delete({.RecordNumber = number, .Before = before}, image, holder_); });
    model_.erase(id);
    numbers_.erase(id);
  }

  // The records in primary index order, read back through the index and the BLOB chains.
  std::map<std::int64_t, TPerson> ReadBack() {
    std::map<std::int64_t, TPerson> people;
    // Walks the tree by ordinal from 1 to KeyCount. Each key gives the record number of a stored
    // record.
    TCountedTree primary(table_.IndexFile(), 0);
    const std::int64_t count = primary.KeyCount();
    for (std::int64_t ordinal = 1; ordinal <= count; ++ordinal) {
      TKeyPath path;
      const std::optional<std::int32_t> number = primary.KeyAt(ordinal, path, nullptr);
      if (!number) {
        // A missing ordinal is recorded as a failure, and the walk goes on to the next one.
        ADD_FAILURE() << "no key at ordinal " << ordinal;
        continue;
      }
      const TPerson person = Decode(Stored(*number));
      // Keyed by Id, so the comparison with the model does not depend on the tree's order.
      people[person.Id] = person;
    }
    return people;
  }
  TPerson Decode(std::span<const std::uint8_t> image) {
    const TRecordView view(table_.DataFile().FieldDefs(), image);
    const auto def = [&](TPeopleField field) -> const TFieldDef & { return *table_.FieldDef(field); };
    const auto text = [&](TPeopleField field) {
      const TFieldValue value = ReadFieldValue(def(field), image);
      // A null Name reads back as an empty string.
      return IsNull(value) ? std::string() : std::get<std::string>(value);
    };
    const auto blob = [&](TPeopleField field) {
      const TBlobReference reference = view.BlobReference(def(field));
      std::vector<std::uint8_t> value;
      // Reads each BLOB from its chain with the field's compression level, and requires a full
      // read.
      EXPECT_EQ(table_.BlobFile().ReadValue(TChangeCheck::None, reference.FirstBlock, reference.BlobID,
                                            def(field).CompressionLevel(), value),
                TBlobReadResult::Read);
      return std::string(value.begin(), value.end());
    };
    return TPerson{std::get<std::int64_t>(ReadFieldValue(def(Id), image)),
                   std::get<std::int64_t>(ReadFieldValue(def(Code), image)), text(Name), blob(Bio), blob(Photo)};
  }

  // The bytes of the table's data, index and BLOB files.
  std::map<std::string, std::string> FileBytes() const {
    std::map<std::string, std::string> files;
    // The raw bytes of all three files. The failure tests compare them before and after a failed
    // write.
    for (const std::string extension : {".dat", ".idx", ".blb"}) {
      std::ifstream in(table_.FileName(extension), std::ios::binary);
      files[extension] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  // The table as the model says, with nothing for the verifier to find and no value left held.
  void ExpectInStep(const std::string &after) {
    // The tag says which step broke it.
    EXPECT_EQ(ReadBack(), model_) << after;
    EXPECT_EQ(table_.DataFile().GetRecordCount(), static_cast<std::int32_t>(model_.size())) << after;
    EXPECT_EQ(Problems(table_), std::vector<std::string>{}) << after;
    EXPECT_EQ(holder_.Held(), 0U) << after;
  }

private:
  // Static, so the constructor can call it to initialize table_ before table_ exists.
  static TDataTable &CreateAndOpen(TDataDirectory &directory) {
    directory.CreateTable("people", PeopleDefinition());
    return directory.OpenTable("people");
  }

  TTempDir dir_;
  TTestEngine engine_;
  TDataSession &session_;
  TDataDirectory &directory_;
  TDataTable &table_;
  TRecordWriter writer_;
  TValueHolder holder_;
  std::map<std::int64_t, TPerson> model_;
  std::map<std::int64_t, std::int32_t> numbers_;
};

const TPerson Ann{1, 100, "Ann", "reads maps and charts", "ann's photo"};
// Bea's photo is 3 × 200 = 600 bytes and Cid's memo is 16 × 40 = 640 bytes, both over several
// 128-byte blocks. Cid's photo is empty.
const TPerson Bea{2, 200, "Bea", "sails small boats", Repeated("bea", 200)};
const TPerson Cid{3, 300, "cid", Repeated("long memo words ", 40), ""};

// --- every write keeps the indexes, the text index and the BLOB chains in step

enum class TOp { Insert, Modify, Delete };

struct TStep {
  TOp Op;
  // The record a modify or delete is for.
  std::int64_t Target = 0;
  // The record an insert or modify writes.
  TPerson Person{};
};

struct TInStepCase {
  const char *Name;
  std::vector<TStep> Steps;
};

// gtest uses PrintTo to show the case by its name.
void PrintTo(const TInStepCase &test, std::ostream *out) { *out << test.Name; }

class RecordWriterInStep : public ::testing::TestWithParam<TInStepCase> {};

TEST_P(RecordWriterInStep, EveryStepLeavesTheTableInStep) {
  // Each instance starts from a new, empty people table.
  TWriterTable table;
  int at = 0;
  for (const TStep &step : GetParam().Steps) {
    switch (step.Op) {
    case TOp::Insert:
      EXPECT_NE(table.Insert(step.Person), 0);
      break;
    case TOp::Modify:
      table.Modify(step.Target, step.Person);
      break;
    case TOp::Delete:
      table.Delete(step.Target);
      break;
    }
    // Every step is checked against the model at once, so a fault is caught at the step that
    // caused it.
    table.ExpectInStep("after step " + std::to_string(++at));
  }
}

// A Target is the Id of the record being modified or deleted. NamesMayRepeatInTheirIndex uses
// "Same", "same" and "SAME" in the case-insensitive ByName index, which allows duplicates.
INSTANTIATE_TEST_SUITE_P(
    Writes, RecordWriterInStep,
    ::testing::Values(TInStepCase{"Inserts", {{TOp::Insert, 0, Ann}, {TOp::Insert, 0, Bea}, {TOp::Insert, 0, Cid}}},
                      TInStepCase{"ModifyMovesEveryKeyWordAndValue",
                                  {{TOp::Insert, 0, Ann},
                                   {TOp::Insert, 0, Bea},
                                   {TOp::Modify, 1, TPerson{7, 700, "Zed", "new words only", Repeated("z", 500)}}}},
                      TInStepCase{"ModifyKeepingTheKeysRewritesTheValues",
                                  {{TOp::Insert, 0, Bea},
                                   {TOp::Modify, 2, TPerson{2, 200, "Bea", "sails large boats", ""}},
                                   {TOp::Modify, 2, TPerson{2, 200, "BEA", Repeated("sails ", 60), "again"}}}},
                      TInStepCase{"DeletesFreeKeysWordsAndChains",
                                  {{TOp::Insert, 0, Ann},
                                   {TOp::Insert, 0, Bea},
                                   {TOp::Insert, 0, Cid},
                                   {TOp::Delete, 2},
                                   {TOp::Delete, 1},
                                   {TOp::Insert, 0, TPerson{4, 400, "Dot", "takes the freed record", "dot"}},
                                   {TOp::Delete, 3},
                                   {TOp::Delete, 4}}},
                      TInStepCase{"NamesMayRepeatInTheirIndex",
                                  {{TOp::Insert, 0, TPerson{1, 10, "Same", "one", ""}},
                                   {TOp::Insert, 0, TPerson{2, 20, "same", "two", ""}},
                                   {TOp::Modify, 1, TPerson{1, 10, "SAME", "one more", ""}},
                                   {TOp::Delete, 2}}}),
    [](const ::testing::TestParamInfo<TInStepCase> &info) { return std::string(info.param.Name); });

// --- a failing write leaves the table unchanged

struct TFailureCase {
  const char *Name;
  // Arms the failure (an OS fault) before the write; nothing for a refused write.
  std::function<void()> Arm;
  // The write, on a table holding Ann, Bea and Cid.
  std::function<void(TWriterTable &)> Write;
  TErrorCode Expected;
};

void PrintTo(const TFailureCase &test, std::ostream *out) { *out << test.Name; }

class RecordWriterFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(RecordWriterFailure, LeavesTheTableAsItWas) {
  TWriterTable table;
  // Ann, Bea and Cid get records 1 to 3 before the failure is armed.
  for (const TPerson &person : {Ann, Bea, Cid}) {
    table.Insert(person);
  }
  // Copies of the model and of the file bytes, taken before the failing write.
  const std::map<std::int64_t, TPerson> model = table.Model();
  const std::map<std::string, std::string> files = table.FileBytes();
  const TFailureCase &failure = GetParam();
  if (failure.Arm) {
    failure.Arm();
  }
  EXPECT_EQ(RaisedCode([&] { failure.Write(table); }), failure.Expected);
  // Taken before ClearOSFaults, since clearing would hide a fault that never fired. Refused writes
  // arm nothing, so no fault is pending for them.
  const bool faultLeft = OSFaultPending(TOSCall::Write);
  ClearOSFaults();
  EXPECT_FALSE(faultLeft) << "the armed fault never fired";
  EXPECT_EQ(table.ReadBack(), model);
  EXPECT_EQ(table.FileBytes(), files);
  EXPECT_EQ(Problems(table.Table()), std::vector<std::string>{});
  // The table takes the next write.
  EXPECT_NE(table.Insert(TPerson{9, 900, "Next", "after the failure", "ok"}), 0);
  table.ExpectInStep("after the next insert");
}

// Makes the nth write call to the system fail with EIO.
void FailWrite(int nth) { InjectOSFault(TOSCall::Write, nth, EIO); }

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordWriterFailure,
    ::testing::Values(TFailureCase{"DuplicatePrimaryKey", nullptr,
                                   [](TWriterTable &t) {
                                     // Id 1 is Ann's, so the unique primary index refuses it.
                                     t.Insert(TPerson{1, 999, "Dup", "", ""});
                                   },
                                   NEXORA_KEYVIOL},
                      TFailureCase{"DuplicateUniqueSecondaryKey", nullptr,
                                   [](TWriterTable &t) {
                                     // Code 200 is Bea's, which the unique descending ByCode index
                                     // refuses.
                                     t.Insert(TPerson{8, 200, "Dup", "", ""});
                                   },
                                   NEXORA_KEYVIOL},
                      TFailureCase{"ModifyOntoAnotherRecordsKey", nullptr,
                                   [](TWriterTable &t) {
                                     // Moving Ann's Code to 300 collides with Cid's.
                                     t.Modify(1, TPerson{1, 300, "Ann", "", ""});
                                   },
                                   NEXORA_KEYVIOL},
                      TFailureCase{"DeleteOfAStaleCopy", nullptr,
                                   [](TWriterTable &t) {
                                     // The stale copy has a changed Name and a freshly stored
                                     // record hash. It is self-consistent but differs from the
                                     // stored record, so the delete is refused as deleted or
                                     // changed.
                                     std::vector<std::uint8_t> stale = t.Stored(t.NumberOf(2));
                                     const TRecordEditor editor(t.Table().DataFile().FieldDefs(), stale);
                                     WriteFieldValue(*t.Table().FieldDef(Name), stale, std::string("Changed"), 0);
                                     editor.StoreRecordHash();
                                     std::vector<std::uint8_t> before = stale;
                                     t.Writer().Delete({.RecordNumber = t.NumberOf(2), .Before = before}, stale);
                                   },
                                   NEXORA_KEYORRECDELETED},
                      TFailureCase{"InsertWhoseFirstWriteFails", [] { FailWrite(1); },
                                   [](TWriterTable &t) {
                                     // The first and third write calls of the same insert fail in
                                     // turn. Both must leave the files as they were.
                                     t.Insert(TPerson{8, 800, "Eve", "io fault", "x"});
                                   },
                                   NEXORA_WRITEERR},
                      TFailureCase{"InsertWhoseThirdWriteFails", [] { FailWrite(3); },
                                   [](TWriterTable &t) {
                                     t.Insert(TPerson{8, 800, "Eve", "io fault", "x"});
                                   },
                                   NEXORA_WRITEERR},
                      TFailureCase{"ModifyWhoseSecondWriteFails", [] { FailWrite(2); },
                                   [](TWriterTable &t) {
                                     // A modify and a delete each fail at their second write call.
                                     t.Modify(2, TPerson{2, 250, "Bo", "io fault", "y"});
                                   },
                                   NEXORA_WRITEERR},
                      TFailureCase{"DeleteWhoseSecondWriteFails", [] { FailWrite(2); },
                                   [](TWriterTable &t) { t.Delete(3); }, NEXORA_WRITEERR}),
    [](const ::testing::TestParamInfo<TFailureCase> &info) { return std::string(info.param.Name); });

// --- the hooks run in their order around each write

// Hook calls as "<kind> <record number> <old name>-><new name>".
class TTriggerLog {
public:
  explicit TTriggerLog(TWriterTable &table) : table_(table) {
    TEngineHooks &hooks = table.Engine().Engine().Hooks();
    // Logs every trigger with its kind, record number and the Name in each image, then runs
    // OnTrigger if it is set.
    hooks.Trigger = [this](TTriggerKind kind, const TTriggerContext &write) {
      std::uint8_t *oldImage = write.OldImage();
      std::uint8_t *newImage = write.NewImage();
      const std::int32_t recordNumber = write.RecordNumber();
      // Indexed by the numeric value of the kind, so this order must follow TTriggerKind's.
      static const char *const names[] = {"before insert", "after insert",  "before update",
                                          "after update",  "before delete", "after delete"};
      Add(names[static_cast<int>(kind)], recordNumber, oldImage, newImage);
      if (OnTrigger) {
        OnTrigger(kind, newImage);
      }
    };
    // The error hook is logged with no old image. It changes action only when OnError is set;
    // otherwise the action stays as the writer passed it.
    hooks.Error = [this](TErrorHookKind, const TTriggerContext &write, const std::exception &, TDataAction &action) {
      Add("error", write.RecordNumber(), nullptr, write.NewImage());
      if (OnError) {
        action = OnError(write.NewImage());
      }
    };
  }
  // The hooks capture this, so they are cleared before the log goes away.
  ~TTriggerLog() {
    TEngineHooks &hooks = table_.Engine().Engine().Hooks();
    hooks.Trigger = nullptr;
    hooks.Error = nullptr;
  }
  const std::vector<std::string> &Calls() const { return calls_; }
  std::function<void(TTriggerKind, std::uint8_t *)> OnTrigger;
  std::function<TDataAction(std::uint8_t *)> OnError;

private:
  // A missing image prints "-" and a null Name prints "null". For example, the error line for Dup
  // reads "error -1 -->Dup".
  std::string NameIn(std::uint8_t *image) {
    if (image == nullptr) {
      return "-";
    }
    const TFieldValue value =
        ReadFieldValue(*table_.Table().FieldDef(Name), std::span(image, table_.Writer().RecordSize()));
    return IsNull(value) ? "null" : std::get<std::string>(value);
  }
  void Add(const std::string &what, std::int32_t recordNumber, std::uint8_t *oldImage, std::uint8_t *newImage) {
    calls_.push_back(what + " " + std::to_string(recordNumber) + " " + NameIn(oldImage) + "->" + NameIn(newImage));
  }

  TWriterTable &table_;
  std::vector<std::string> calls_;
};

struct TTriggerCase {
  const char *Name;
  // Sets the log's reactions; nothing for plain logging.
  std::function<void(TTriggerLog &, TWriterTable &)> React;
  // The write, on a table holding Ann and Bea (records 1 and 2).
  std::function<void(TWriterTable &)> Write;
  std::vector<std::string> Expected;
  TErrorCode Raised = NEXORA_NONE;
};

void PrintTo(const TTriggerCase &test, std::ostream *out) { *out << test.Name; }

class RecordWriterTriggers : public ::testing::TestWithParam<TTriggerCase> {};

TEST_P(RecordWriterTriggers, RunInTheirOrder) {
  TWriterTable table;
  table.Insert(Ann);
  table.Insert(Bea);
  // The log is installed after Ann and Bea are inserted, so only the tested write is recorded.
  TTriggerLog log(table);
  const TTriggerCase &test = GetParam();
  if (test.React) {
    test.React(log, table);
  }
  EXPECT_EQ(RaisedCode([&] { test.Write(table); }), test.Raised);
  EXPECT_EQ(log.Calls(), test.Expected);
  EXPECT_EQ(Problems(table.Table()), std::vector<std::string>{});
}

const TPerson Dot{4, 400, "Dot", "", ""};

INSTANTIATE_TEST_SUITE_P(
    Hooks, RecordWriterTriggers,
    ::testing::Values(TTriggerCase{"Insert",
                                   nullptr,
                                   [](TWriterTable &t) { t.Insert(Dot); },
                                   {"before insert -1 null->Dot", "after insert 3 null->Dot"}},
                      TTriggerCase{"Modify",
                                   nullptr,
                                   [](TWriterTable &t) {
                                     t.Modify(2, TPerson{2, 200, "Bob", "", ""});
                                   },
                                   {"before update 2 Bea->Bob", "after update 2 Bea->Bob"}},
                      TTriggerCase{"Delete",
                                   nullptr,
                                   [](TWriterTable &t) { t.Delete(1); },
                                   {"before delete 1 Ann->Ann", "after delete 1 Ann->Ann"}},
                      TTriggerCase{"AFailedWriteGoesToTheErrorHookAndFails",
                                   nullptr,
                                   [](TWriterTable &t) {
                                     t.Insert(TPerson{1, 999, "Dup", "", ""});
                                   },
                                   {"before insert -1 null->Dup", "error -1 -->Dup"},
                                   NEXORA_KEYVIOL},
                      TTriggerCase{"AbortEndsTheWriteSilently",
                                   [](TTriggerLog &log, TWriterTable &) {
                                     log.OnError = [](std::uint8_t *) { return TDataAction::daAbort; };
                                   },
                                   [](TWriterTable &t) {
                                     // An abort from the error hook raises nothing, and Insert
                                     // returns 0.
                                     EXPECT_EQ(t.Insert(TPerson{1, 999, "Dup", "", ""}), 0);
                                   },
                                   {"before insert -1 null->Dup", "error -1 -->Dup"}},
                      TTriggerCase{"RetryRunsTheWriteAgainFromTheBeforeHook",
                                   [](TTriggerLog &log, TWriterTable &table) {
                                     log.OnError = [&table](std::uint8_t *image) {
                                       const std::span<std::uint8_t> record(image, table.Writer().RecordSize());
                                       // Changes the failed image to Id 5 and Name "Fixed". The
                                       // retry starts again from the before hook and stores the
                                       // record as number 3.
                                       WriteFieldValue(*table.Table().FieldDef(Id), record, std::int64_t{5}, 0);
                                       WriteFieldValue(*table.Table().FieldDef(Name), record, std::string("Fixed"), 0);
                                       return TDataAction::daRetry;
                                     };
                                   },
                                   [](TWriterTable &t) {
                                     EXPECT_EQ(t.Insert(TPerson{1, 999, "Dup", "", ""}), 3);
                                   },
                                   {"before insert -1 null->Dup", "error -1 -->Dup", "before insert -1 null->Fixed",
                                    "after insert 3 null->Fixed"}},
                      TTriggerCase{"ATriggerMayNotWriteToItsOwnTable",
                                   [](TTriggerLog &log, TWriterTable &table) {
                                     log.OnTrigger = [&table](TTriggerKind kind, std::uint8_t *) {
                                       if (kind == TTriggerKind::BeforeInsert) {
                                         std::vector<std::uint8_t> image(table.Writer().RecordSize(), 0);
                                         // Inserting into its own table from the before-insert
                                         // trigger fails the write with TRIGGERERROR, so no after
                                         // hook is logged.
                                         table.Writer().Insert(image);
                                       }
                                     };
                                   },
                                   [](TWriterTable &t) { t.Insert(Dot); },
                                   {"before insert -1 null->Dot"},
                                   NEXORA_TRIGGERERROR}),
    [](const ::testing::TestParamInfo<TTriggerCase> &info) { return std::string(info.param.Name); });

} // namespace
} // namespace nexora
