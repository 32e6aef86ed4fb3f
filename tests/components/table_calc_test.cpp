#include <gtest/gtest.h>

#include "dataset/fields.h"
#include "table_test_support.h"

namespace nexora {
namespace {

using testing::TTableFixture;

template <typename TFieldClass, typename... TArgs>
TField &AddFieldTo(TDataSet &dataSet, const char *name, TFieldSource kind, TArgs... args) {
  auto field = std::make_unique<TFieldClass>(args...);
  field->SetFieldName(name);
  field->SetFieldKind(kind);
  return dataSet.AddField(std::move(field));
}

// The people table with persistent fields Id and Name and two calculated ones: Twice (Id *
// 2) and Shout (Name with "!"), computed by OnCalcFields.
class TableCalcFields : public ::testing::Test, protected TTableFixture {
protected:
  void SetUp() override {
    CreatePeople(5);
    table_ = NewTable();
    id_ = &AddFieldTo<TIntegerField>(*table_, "Id", fkData);
    name_ = &AddFieldTo<TStringField>(*table_, "Name", fkData, 20);
    twice_ = &AddFieldTo<TIntegerField>(*table_, "Twice", fkCalculated);
    shout_ = &AddFieldTo<TStringField>(*table_, "Shout", fkCalculated, 8);
    table_->OnCalcFields = [this](TDataSet &dataSet) {
      EXPECT_EQ(dataSet.State(), dsCalcFields);
      ++calls_;
      twice_->SetAsInteger(id_->AsInteger() * 2);
      shout_->SetAsString(name_->AsString() + "!");
    };
  }

  std::unique_ptr<TNEXORATable> table_;
  TField *id_ = nullptr;
  TField *name_ = nullptr;
  TField *twice_ = nullptr;
  TField *shout_ = nullptr;
  int calls_ = 0;
};

TEST_F(TableCalcFields, ComputedForEveryRecordReadInBothDirections) {
  table_->Open();
  EXPECT_EQ(table_->CalcFieldsSize(), (1 + 8) + (1 + 8 + 1));
  for (table_->First(); !table_->Eof(); table_->Next()) {
    EXPECT_EQ(twice_->AsInteger(), id_->AsInteger() * 2);
    EXPECT_EQ(shout_->AsString(), "P" + id_->AsString() + "!");
  }
  for (table_->Last(); !table_->Bof(); table_->Prior()) {
    EXPECT_EQ(twice_->AsInteger(), id_->AsInteger() * 2);
  }
  EXPECT_GE(calls_, 10);
  // A key search reads the record found, which computes them too.
  table_->SetKey();
  id_->SetAsInteger(3);
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(twice_->AsInteger(), 6);
  // Lookup computes them over the record found.
  EXPECT_EQ(table_->Lookup("Id", {std::int64_t{4}}, "Twice;Shout"),
            (std::vector<Variant>{std::int64_t{8}, std::string("P4!")}));
}

TEST_F(TableCalcFields, WritesOutsideTheirStateAndTheTableKeepsNone) {
  table_->Open();
  EXPECT_THROW(twice_->SetAsInteger(1), EDatabaseError); // browse state
  table_->OnCalcFields = [this](TDataSet &) { id_->SetAsInteger(9); };
  try {
    table_->Refresh();
    ADD_FAILURE() << "a data field was written while calculating";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "Table is not in edit or insert mode");
  }
  table_->OnCalcFields = [this](TDataSet &) { twice_->SetAsInteger(id_->AsInteger() * 2); };
  table_->First();
  table_->Edit();
  twice_->SetAsInteger(77); // an edit may set them; they stay in the buffer
  name_->SetAsString("Renamed");
  EXPECT_EQ(twice_->AsInteger(), 77);
  table_->Post();
  EXPECT_EQ(twice_->AsInteger(), 2); // computed again for the record read back
  table_->Close();

  auto plain = NewTable();
  plain->Open();
  EXPECT_EQ(plain->FieldCount(), 6u); // the table's own fields only
  EXPECT_EQ(plain->FieldByName("Name").AsString(), "Renamed");
  EXPECT_EQ(plain->FieldByName("Id").AsInteger(), 1);
}

TEST_F(TableCalcFields, BlobTypesCannotBeCalculated) {
  AddFieldTo<TBlobField>(*table_, "Picture", fkCalculated);
  try {
    table_->Open();
    ADD_FAILURE() << "opened with a calculated BLOB field";
  } catch (const EDatabaseError &error) {
    EXPECT_STREQ(error.what(), "NEXORATable1: Field 'Picture' cannot be calculated");
  }
  EXPECT_FALSE(table_->Active());
}

} // namespace
} // namespace nexora
