/*
 * Exercises the table data file: a 512-byte header, then one 768-byte definition per field, then
 * fixed-size records. Most tests build a file with Create, which makes the calls in the same order
 * as table creation. They then overwrite bytes on disk with Patch and reopen through NewFile or
 * OpenCode to see which engine error code comes back. Every file opened here uses the fixture's
 * engine_, so a signature set on it applies to all later creates and opens in that test.
 * DataFileStructureTest starts from a two-record table and adds Check, which compares
 * CheckStructure's finding with the code VerifyStructure raises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "crypto/md5.h"
#include "engine/data_engine.h"
#include "engine/engine_error.h"
#include "file_test_support.h"
#include "storage/record/data_file.h"
#include "storage/record/field_def_rules.h"
#include "support/byte_order.h"
#include "support/date_time.h"
#include "test_data_owner.h"

namespace nexora {
namespace {

using testing::RaisedCode;
using testing::TBytes;

// Builds a definition that is not yet laid out: offsets and physical sizes stay unset until Laid
// runs the creation checks over the list. The size defaults to 0, which the float, memo and
// integer fields below keep.
TFieldDef Field(std::uint16_t number, std::string_view name, std::uint8_t type, std::uint16_t size = 0,
                std::uint8_t subtype = 0) {
  TFieldDef field;
  field.SetNumber(number);
  field.SetName(name);
  field.SetType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

// The definitions after the creation routine has checked them and laid them out.
std::vector<TFieldDef> Laid(std::vector<TFieldDef> fields) {
  // Checks the whole list against default table settings and fills in offsets in place. A failure
  // is reported as a test error with its code and field position, and the list is still returned
  // so the test can go on.
  const TDefinitionFailure failure = CheckTableDefinition(TTableSettings{}, fields);
  EXPECT_FALSE(failure) << "code " << failure.Code << " at field " << failure.FieldPosition;
  return fields;
}

// Four fields: Name string(10) at 25, Amount float at 37, Notes memo at 46, Count
// integer at 55; running offset 60, record size 64.
std::vector<TFieldDef> OrderFields() {
  // Each field takes one byte more than its physical size. The string(10) has physical size 11 and
  // takes 12, so 25 + 12 = 37. The float takes 8 + 1, giving 46; the memo takes 8 + 1, giving 55;
  // the integer takes 4 + 1, giving 60.
  return Laid({Field(1, "Name", ftcString, 10), Field(2, "Amount", ftcFloat), Field(3, "Notes", ftcBlob, 0, fstMemo),
               Field(4, "Count", ftcInteger)});
}

// Reads the whole image, overwrites it from offset and writes it back. The copy never grows the
// file, so offset plus the patch length must lie inside it.
void Patch(const std::string &path, std::size_t offset, const TBytes &bytes) {
  TBytes file = testing::ReadBytes(path);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
  testing::WriteBytes(path, file);
}

// Four bytes, low byte first, as the header stores its 32-bit values. For example, LE32(5) gives
// 05 00 00 00.
TBytes LE32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Reads a little-endian value at a byte offset in a whole-file image, so header fields can be
// compared with expected numbers.
std::uint32_t FileU32(const TBytes &file, std::size_t offset) {
  return LoadLittleEndian<std::uint32_t>(file.data() + offset);
}
std::uint16_t FileU16(const TBytes &file, std::size_t offset) {
  return LoadLittleEndian<std::uint16_t>(file.data() + offset);
}

class DataFileTest : public ::testing::Test {
protected:
  // Each call makes a separate TDataFile over engine_ and the given owner. The owner supplies the
  // passwords tried on open and the names carried by errors.
  std::unique_ptr<TDataFile> NewFile(const std::string &path, TTestDataOwner &owner) {
    return std::make_unique<TDataFile>(engine_, path, false, owner);
  }

  // Creation as the table object runs it: CreateFile, SetTableInfo, SetFieldDefs,
  // WriteHeader (forced), WriteFieldDefs; then `records` records of bytes 0x11, 0x22, ...
  // appended through the cache and flushed, and the file closed.
  void Create(const std::string &path, const std::vector<TFieldDef> &fields, std::int32_t records = 0,
              const std::string &password = {}) {
    // A fresh owner used only for creation, so a password set here never reaches owner_ or the
    // owners that later open the file.
    TTestDataOwner owner(engine_);
    auto file = NewFile(path, owner);
    file->CreateFile();
    // Stays all zero without a password. With one, it is the check value the owner returns, and
    // the encrypted argument below becomes 1.
    TDigest check{};
    if (!password.empty()) {
      check = owner.SetPassword(password);
    }
    // These arguments appear on disk at fixed places: 0 at 189, 2 and 7 at 193 and 195, 41 at 37,
    // 1024 at 51, 4096 at 59. The description's length, 15, sits at 71 before its text.
    file->SetTableInfo(0, 2, 7, 41, 1024, 4096, "Customer orders", check, password.empty() ? 0 : 1);
    file->SetFieldDefs(fields);
    // The forced write must report that it wrote. The unforced write after the records is not
    // checked.
    EXPECT_TRUE(file->WriteHeader(true));
    file->WriteFieldDefs();
    // Appending moves the record counters, so the unforced write that follows stores them.
    // HeaderAndDefinitionsOnDiskByteByByte sees the change counter at 2 after both writes.
    AppendRecords(*file, records);
    file->WriteHeader(false);
    file->CloseFile();
  }

  // Record numbers start at 1: each new record takes GetBufferCount() + 1. Three appends to an
  // empty file use 1, 2 and 3 and leave GetNextRecordNumber at 4.
  static void AppendRecords(TDataFile &file, std::int32_t records) {
    for (std::int32_t i = 0; i < records; ++i) {
      auto record =
          file.Cache().GetBuffer(TChangeCheck::None, 0, file.GetBufferCount() + 1, false, TReadDirection::None);
      // Record i, counting from 0, is filled with 0x11 * (i + 1): 0x11, 0x22, 0x33 and so on.
      // Tests can then recognise a record by any of its bytes.
      TBytes image(static_cast<std::size_t>(file.GetRecordSize()), static_cast<std::uint8_t>(0x11 * (i + 1)));
      record->SetData(image.data(), static_cast<std::int32_t>(image.size()));
      // Releases this record's buffer handle before the next GetBuffer call and before
      // FlushBuffers writes the cached records out.
      record = {};
      // Both counters advance once per record. The last record ID and the record count end equal
      // to the number appended, as the header values at 33 and 41 show for three records.
      file.NextRecordID();
      file.IncRecordCount();
    }
    // Writes the cached records out, so the file grows by the record count times the record size,
    // as the size checks below expect.
    file.Cache().FlushBuffers(false);
  }

  // Returns the raised code, NEXORA_NONE on success. A failed open must leave the file closed. The
  // file object is destroyed on return, so each call is a separate open.
  TErrorCode OpenCode(const std::string &path, TTestDataOwner &owner) {
    auto file = NewFile(path, owner);
    const TErrorCode code = RaisedCode([&] { file->OpenFile(); });
    if (code != NEXORA_NONE) {
      EXPECT_FALSE(file->IsOpen());
    }
    return code;
  }

  // Declared before engine_ and owner_, so it is destroyed last and the directory outlives the
  // files that use it.
  testing::TTempDir dir_;
  TDataEngine engine_;
  // Initialised after engine_ because members are built in declaration order. Moving it above
  // engine_ would hand the owner an engine not yet built.
  TTestDataOwner owner_{engine_};
};

// --- opening checks

TEST_F(DataFileTest, VersionBytesAndSignatureAreCheckedOnOpen) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_NONE);

  // Only version byte 6 opens. A 5 counts as an older version, while 7 and 0xFF are both refused
  // as a bad signature rather than as a newer version.
  Patch(path, DataHeader::Version, {5});
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_OLDVERSION);
  Patch(path, DataHeader::Version, {7});
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_BADSIGNATURE);
  Patch(path, DataHeader::Version, {0xFF});
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_BADSIGNATURE);

  // With the version restored, a signature that is the digest of a different text is refused as
  // well.
  Patch(path, DataHeader::Version, {6});
  const TDigest foreign = DigestText("SOMEONE_ELSE");
  Patch(path, DataHeader::Signature, TBytes(foreign.begin(), foreign.end()));
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_BADSIGNATURE);
}

// Besides the code, an open error carries the owner's table and database names, here orders and
// /data.
TEST_F(DataFileTest, ErrorsCarryTheOwnersNames) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  Patch(path, DataHeader::Version, {5});
  auto file = NewFile(path, owner_);
  try {
    file->OpenFile();
    // Reached only if the patched version byte did not make OpenFile throw.
    ADD_FAILURE() << "opened";
  } catch (const ENEXORAEngineError &error) {
    EXPECT_EQ(error.ErrorCode(), NEXORA_OLDVERSION);
    EXPECT_EQ(error.TableName(), "orders");
    EXPECT_EQ(error.DatabaseName(), "/data");
  }
}

// A table keeps the engine signature in force when it was created. The standard table opens under
// every signature tried here; the custom one opens only under its own.
TEST_F(DataFileTest, CustomSignatureOpensOnlyUnderItselfUnlessCreatedUnderTheDefault) {
  const std::string custom = dir_.File("custom.dat");
  const std::string standard = dir_.File("standard.dat");
  Create(standard, OrderFields());
  // Holds for every create and open below until the signature is set again.
  engine_.SetEngineSignature("ACME_ENGINE");
  Create(custom, OrderFields());

  // Under the custom signature both open.
  EXPECT_EQ(OpenCode(custom, owner_), NEXORA_NONE);
  EXPECT_EQ(OpenCode(standard, owner_), NEXORA_NONE);
  // Read from the closed file, the stored signature is the digest of the custom signature text.
  const TDigest stored = TDataFile::ReadClosedHeader(engine_, custom).Signature();
  EXPECT_TRUE(SameDigest(stored, DigestText("ACME_ENGINE")));

  // Under the default, the custom table is refused.
  engine_.SetEngineSignature("NEXORA_SIG");
  EXPECT_EQ(OpenCode(custom, owner_), NEXORA_BADSIGNATURE);
  EXPECT_EQ(OpenCode(standard, owner_), NEXORA_NONE);
  // And under a third signature too.
  engine_.SetEngineSignature("OTHER");
  EXPECT_EQ(OpenCode(custom, owner_), NEXORA_BADSIGNATURE);
  EXPECT_EQ(OpenCode(standard, owner_), NEXORA_NONE);
}

TEST_F(DataFileTest, FieldCountAbove1024IsHeaderCorruption) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  // Read little-endian, 01 04 is 0x0401, which is 1025, one over the limit.
  Patch(path, DataHeader::FieldCount, {0x01, 0x04}); // 1025
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_HEADERCORRUPT);
  Patch(path, DataHeader::FieldCount, {0x00, 0x04}); // 1024: passes the count check, then
  // the definition area is far shorter than 1024 definitions.
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_READERR);
}

// --- record sizes and definitions

TEST_F(DataFileTest, TwelveStringsOfTenGiveRecordSize176) {
  // Twelve strings of declared size 10 take 12 bytes each: 25 + 12 * 12 = 169, which rounds up to
  // the next multiple of 8, 176.
  std::vector<TFieldDef> fields;
  for (std::uint16_t i = 1; i <= 12; ++i) {
    fields.push_back(Field(i, "S" + std::to_string(i), ftcString, 10));
  }
  fields = Laid(fields);
  // The twelfth field follows eleven fields of 12 bytes each, so it starts at 25 + 132 = 157.
  EXPECT_EQ(fields[11].RecordOffset(), 25 + 11 * 12);
  TDataFile file(engine_, dir_.File("strings.dat"), false, owner_);
  file.CreateFile();
  file.SetFieldDefs(fields);
  EXPECT_EQ(file.GetRecordSize(), 176);
  EXPECT_EQ(file.GetBufferSize(), 176);
  EXPECT_EQ(file.GetPayloadSize(), 176);
  // Records start after the 512-byte header and one 768-byte definition per field: 512 + 9216 =
  // 9728.
  EXPECT_EQ(file.GetFirstOffset(), 512 + 768 * 12);
  // The cache limit with the default settings: 32768 / (176 + 36).
  EXPECT_EQ(file.CachePolicy().MaxBuffers, 154);
  // The cache capacity follows the policy limit, and its default read-ahead is half of it: 77 of
  // 154.
  EXPECT_EQ(file.Cache().Capacity(), 154);
  EXPECT_EQ(file.Cache().DefaultReadAhead(), 77);
  EXPECT_EQ(file.CachePolicy().ScanDepth, 4);
  EXPECT_EQ(file.CachePolicy().GrowthStep, 64);
}

TEST_F(DataFileTest, OneStringOf512GivesRecordSize544) {
  // A string of 512 takes 513 + 1 bytes: 25 + 514 = 539, rounded up to 544.
  TDataFile file(engine_, dir_.File("long.dat"), false, owner_);
  file.CreateFile();
  file.SetFieldDefs(Laid({Field(1, "Text", ftcString, 512)}));
  EXPECT_EQ(file.GetRecordSize(), 544);
}

TEST_F(DataFileTest, OversizedRecordIsRefused) {
  // 128 strings of 512 would need 25 + 128 * 514 = 65817 bytes, more than the two-byte record size
  // in the header can hold.
  std::vector<TFieldDef> fields;
  for (std::uint16_t i = 1; i <= 128; ++i) {
    fields.push_back(Field(i, "S" + std::to_string(i), ftcString, 512));
  }
  fields = Laid(fields);
  TDataFile file(engine_, dir_.File("huge.dat"), false, owner_);
  file.CreateFile();
  EXPECT_EQ(RaisedCode([&] { file.SetFieldDefs(fields); }), NEXORA_RECTOOBIG);
}

TEST_F(DataFileTest, AtMost128BlobFields) {
  std::vector<TFieldDef> fields;
  for (std::uint16_t i = 1; i <= 129; ++i) {
    fields.push_back(Field(i, "B" + std::to_string(i), ftcBlob));
  }
  fields = Laid(fields);
  TDataFile file(engine_, dir_.File("blobs.dat"), false, owner_);
  file.CreateFile();
  // The first 128 BLOB definitions are accepted; adding the 129th makes the whole list refused.
  file.SetFieldDefs(std::span<const TFieldDef>(fields).first(128));
  EXPECT_EQ(file.GetBlobFieldCount(), 128);
  EXPECT_EQ(RaisedCode([&] { file.SetFieldDefs(fields); }), NEXORA_BLOBLIMIT);
}

TEST_F(DataFileTest, SystemFieldsAndLookups) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  auto file = NewFile(path, owner_);
  file->OpenFile();

  // Negative numbers address system fields that are not in the user definition list. Number -1 is
  // the four-byte record identifier at 5. Number -2 is the 16-byte hash at 9, and together they
  // end where user fields begin, at 25.
  const TFieldDef *id = file->GetFieldDef(-1);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->Name(), "RecordID");
  EXPECT_EQ(id->Type(), ftcInteger);
  EXPECT_EQ(id->Subtype(), 0);
  EXPECT_EQ(id->DeclaredSize(), 0);
  EXPECT_EQ(id->PhysicalSize(), 4);
  EXPECT_EQ(id->RecordOffset(), 5);
  const TFieldDef *hash = file->FindFieldDef(-2);
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->Name(), "RecordHash");
  EXPECT_EQ(hash->Type(), ftcBytes);
  EXPECT_EQ(hash->Subtype(), fstRecordHash);
  EXPECT_EQ(hash->DeclaredSize(), 16);
  EXPECT_EQ(hash->PhysicalSize(), 16);
  EXPECT_EQ(hash->RecordOffset(), 9);

  // Name lookup ignores case. It returns negative numbers for the system fields and 0 when no
  // field matches.
  EXPECT_EQ(file->GetFieldNumber("recordid"), -1);
  EXPECT_EQ(file->GetFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(file->GetFieldNumber("notes"), 3);
  EXPECT_EQ(file->GetFieldNumber("Missing"), 0);
  EXPECT_EQ(file->FindFieldDefByName("AMOUNT"), file->GetFieldDef(2));
  EXPECT_EQ(file->FindFieldDefByName("Missing"), nullptr);
  // Position 0 and positions beyond the field count give null, just as an unknown number does with
  // FindFieldDef.
  EXPECT_EQ(file->GetFieldDef(0), nullptr);
  EXPECT_EQ(file->GetFieldDef(5), nullptr);
  EXPECT_EQ(file->FindFieldDef(4)->Name(), "Count");
  EXPECT_EQ(file->FindFieldDef(9), nullptr);
}

TEST_F(DataFileTest, AlterFieldDefChangesOnlyTheDescriptiveParts) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  {
    auto file = NewFile(path, owner_);
    file->OpenFile();
    EXPECT_FALSE(file->DefinitionsChanged());
    // The type, size, subtype and offset all differ from the original here. After the round trip
    // only the name, description, subtype, required flag and default have taken the new values.
    TFieldDef changed = Field(1, "Customer", ftcInteger, 99, fstFixedChar);
    changed.SetDescription("Who ordered");
    changed.SetRequired(true);
    changed.SetDefault("n/a");
    changed.SetRecordOffset(300);
    file->AlterFieldDef(1, changed);
    EXPECT_TRUE(file->DefinitionsChanged());
    // Altering a definition marks only the definitions as pending, not the header.
    EXPECT_FALSE(file->HeaderChanged());
    // Positions run from 1 to the field count, which is 4 here.
    EXPECT_EQ(RaisedCode([&] { file->AlterFieldDef(5, changed); }), NEXORA_OUTOFRANGE);
    // Texts set longer than their fields are refused, not stored cut.
    const struct {
      std::function<void(TFieldDef &)> Set;
      TErrorCode Code;
    } tooLong[] = {{[](TFieldDef &d) { d.SetName(std::string(61, 'n')); }, NEXORA_INVALIDFIELDNAME},
                   {[](TFieldDef &d) { d.SetDescription(std::string(101, 'd')); }, NEXORA_INVALIDFLDTYPE},
                   {[](TFieldDef &d) { d.SetMaximum(std::string(101, 'm')); }, NEXORA_INVALIDVCHKSTRUCT}};
    // Each case starts from the accepted definition and oversteps one text by a single character.
    // A 61-character name and a 101-character description or maximum are refused with their own
    // codes.
    for (const auto &c : tooLong) {
      TFieldDef refused = changed;
      c.Set(refused);
      EXPECT_EQ(RaisedCode([&] { file->AlterFieldDef(1, refused); }), c.Code);
    }
    // The refused alterations leave the last accepted one in place.
    EXPECT_EQ(file->FindFieldDef(1)->Description(), "Who ordered");
    // Writing the definitions clears their pending flag.
    file->WriteFieldDefs();
    EXPECT_FALSE(file->DefinitionsChanged());
  }
  auto file = NewFile(path, owner_);
  file->OpenFile();
  const TFieldDef &field = *file->GetFieldDef(1);
  EXPECT_EQ(field.Name(), "Customer");
  EXPECT_EQ(field.Description(), "Who ordered");
  EXPECT_EQ(field.Subtype(), fstFixedChar);
  EXPECT_TRUE(field.Required());
  EXPECT_EQ(field.Default(), "n/a");
  // The type, declared size, physical size and offset are kept from the file. The record layout is
  // therefore unchanged and the structure check still passes.
  EXPECT_EQ(field.Type(), ftcString);
  EXPECT_EQ(field.DeclaredSize(), 10);
  EXPECT_EQ(field.PhysicalSize(), 11);
  EXPECT_EQ(field.RecordOffset(), 25);
  EXPECT_FALSE(file->CheckStructure());
}

// --- header values

TEST_F(DataFileTest, IdentifiersWrapAfter2147483647) {
  TDataFile file(engine_, dir_.File("ids.dat"), false, owner_);
  file.CreateFile();
  // A newly created file starts its counter at 0, so the first identifier is 1.
  EXPECT_EQ(file.NextRecordID(), 1);
  EXPECT_EQ(file.NextRecordID(), 2);
  // From max - 1 the next identifier is max, and the one after that wraps to 1 rather than going
  // negative.
  file.SetLastRecordID(std::numeric_limits<std::int32_t>::max() - 1);
  EXPECT_EQ(file.NextRecordID(), 2147483647);
  EXPECT_EQ(file.NextRecordID(), 1);
  EXPECT_EQ(file.GetLastRecordID(), 1);

  // BLOB identifiers have their own counter, separate from record identifiers.
  EXPECT_EQ(file.NextBlobID(), 1);
  EXPECT_EQ(file.GetLastBlobID(), 1U);
}

TEST_F(DataFileTest, BlobIdentifierWrapsAfter2147483647) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  // One below the maximum, so the first call returns the maximum and the second wraps to 1.
  Patch(path, DataHeader::LastBlobID, LE32(2147483646));
  auto file = NewFile(path, owner_);
  file->OpenFile();
  EXPECT_EQ(file->NextBlobID(), 2147483647);
  // Handing out a BLOB identifier is a header change.
  EXPECT_TRUE(file->HeaderChanged());
  EXPECT_EQ(file->NextBlobID(), 1);
}

TEST_F(DataFileTest, SetterGivenTheStoredValueLeavesThePendingFlag) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields(), 2);
  auto file = NewFile(path, owner_);
  file->OpenFile();
  ASSERT_FALSE(file->HeaderChanged());

  // Each setter is given back the value the file already holds. None of them may mark the header
  // pending, so the unforced write below has nothing to do.
  file->SetLastAutoInc(file->GetLastAutoInc());
  file->SetRecordCount(file->GetRecordCount());
  file->SetLastRecordID(file->GetLastRecordID());
  file->SetFreeRecord(file->GetFreeRecordHead());
  EXPECT_FALSE(file->HeaderChanged());
  // An unforced write with nothing pending writes nothing and reports false.
  EXPECT_FALSE(file->WriteHeader(false));

  file->SetLastAutoInc(42);
  EXPECT_TRUE(file->HeaderChanged());
  EXPECT_EQ(file->GetLastAutoInc(), 42);
  // Writing the change clears the pending flag.
  EXPECT_TRUE(file->WriteHeader(false));
  EXPECT_FALSE(file->HeaderChanged());
}

TEST_F(DataFileTest, RecordCountAndFreeRecord) {
  TDataFile file(engine_, dir_.File("counts.dat"), false, owner_);
  file.CreateFile();
  file.SetFieldDefs(OrderFields());
  // In an empty file the next record number is 1. With no free-record head, the free record
  // offered is that next number.
  EXPECT_EQ(file.GetNextRecordNumber(), 1);
  EXPECT_EQ(file.GetFreeRecord(), 1);
  AppendRecords(file, 3);
  EXPECT_EQ(file.GetNextRecordNumber(), 4);
  EXPECT_EQ(file.GetBufferCount(), 3);
  EXPECT_EQ(file.GetRecordCount(), 3);
  EXPECT_EQ(file.GetFreeRecord(), 4);
  // A free head of 2 is offered in place of the next number. The record count is kept separately
  // and moves only through its own calls.
  file.SetFreeRecord(2);
  file.DecRecordCount();
  EXPECT_EQ(file.GetFreeRecord(), 2);
  EXPECT_EQ(file.GetFreeRecordHead(), 2);
  EXPECT_EQ(file.GetRecordCount(), 2);
  // The count can be set directly, whatever records are present.
  file.SetRecordCount(7);
  EXPECT_EQ(file.GetRecordCount(), 7);
}

TEST_F(DataFileTest, LastWriteTimeIsStoredMinus693594AndReadBackAsLocalTime) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  double stored = -649763.0; // 2020-01-01 00:00
  // The header keeps the day count minus 693594 as a raw 8-byte double, so -649763 + 693594 =
  // 43831 is what the getter returns.
  TBytes bytes(8);
  std::memcpy(bytes.data(), &stored, 8);
  Patch(path, DataHeader::LastWriteTime, bytes);
  auto file = NewFile(path, owner_);
  file->OpenFile();
  EXPECT_EQ(file->Header().StoredLastWriteTime(), -649763.0);
  EXPECT_EQ(file->GetLastWriteTime(), 43831.0);

  // Subtracting and adding 693594.0 may move the last bits: within a millisecond.
  const double millisecond = 1.0 / 86'400'000;
  const double before = LocalDayCountNow() - millisecond;
  // A forced write stamps the current local time, so the getter must fall between the readings
  // taken on either side.
  file->WriteHeader(true);
  const double after = LocalDayCountNow() + millisecond;
  EXPECT_GE(file->GetLastWriteTime(), before);
  EXPECT_LE(file->GetLastWriteTime(), after);
  file->CloseFile();
  const TBytes image = testing::ReadBytes(path);
  std::memcpy(&stored, image.data() + DataHeader::LastWriteTime, 8);
  // On disk the stamp stays shifted by -693594, so a current time is stored as a negative number.
  EXPECT_LT(stored, 0.0);
  EXPECT_GE(stored + 693594.0, before);
  EXPECT_LE(stored + 693594.0, after);
}

TEST_F(DataFileTest, WriteHeaderTouchAndReload) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  auto file = NewFile(path, owner_);
  file->OpenFile();
  // The change counter moves only when the header is written or touched.
  const std::uint32_t counter = file->GetChangeCounter();
  EXPECT_FALSE(file->WriteHeader(false));
  EXPECT_EQ(file->GetChangeCounter(), counter);

  // Reset so the counts below measure only the writes made from here on.
  owner_.markedWritten = 0;
  EXPECT_TRUE(file->WriteHeader(true));
  EXPECT_EQ(file->GetChangeCounter(), counter + 1);
  EXPECT_EQ(owner_.markedWritten, 1);
  // Nothing else has written since, so reloading finds the same counter and reports false.
  EXPECT_FALSE(file->ReloadHeader());

  // Touching raises the counter in memory, marks the header pending and notifies the owner, but
  // writes nothing to disk.
  file->TouchHeader();
  EXPECT_EQ(file->GetChangeCounter(), counter + 2);
  EXPECT_TRUE(file->HeaderChanged());
  EXPECT_EQ(owner_.markedWritten, 2);
  // The touch never reached the file: reloading moves the counter back.
  EXPECT_TRUE(file->ReloadHeader());
  EXPECT_EQ(file->GetChangeCounter(), counter + 1);
  EXPECT_FALSE(file->HeaderChanged());

  // Another opener's write is seen as a moved counter.
  TTestDataOwner other(engine_);
  // A second opener with its own owner writes a header change. The first file sees the counter
  // move on disk and takes the new values.
  auto second = NewFile(path, other);
  second->OpenFile();
  second->SetLastAutoInc(99);
  second->WriteHeader(false);
  EXPECT_TRUE(file->ReloadHeader());
  EXPECT_EQ(file->GetLastAutoInc(), 99);
}

TEST_F(DataFileTest, EmptyTableFileIsHeaderAndDefinitionsOnly) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields());
  // 512 header bytes plus 768 for each of the four definitions, and no record bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 512U + 768U * 4);
  const TDataFileHeader header = TDataFile::ReadClosedHeader(engine_, path);
  EXPECT_EQ(header.NextRecordNumber(), 1);
  EXPECT_EQ(header.RecordCount(), 0);
}

TEST_F(DataFileTest, EmptyFileTruncatesAndResetsCounters) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields(), 3);
  // Three records of 64 bytes follow the definitions.
  EXPECT_EQ(std::filesystem::file_size(path), 512U + 768U * 4 + 3U * 64);
  {
    auto file = NewFile(path, owner_);
    file->OpenFile();
    // A free head is set first, to show that EmptyFile clears it too.
    file->SetFreeRecord(2);
    // Emptying resets the counters, including the change counter, to 0 and marks the header
    // pending. It keeps the definitions and the BLOB block size.
    file->EmptyFile();
    EXPECT_TRUE(file->HeaderChanged());
    EXPECT_EQ(file->GetChangeCounter(), 0U);
    EXPECT_EQ(file->GetNextRecordNumber(), 1);
    EXPECT_EQ(file->GetRecordCount(), 0);
    EXPECT_EQ(file->GetLastRecordID(), 0);
    EXPECT_EQ(file->GetLastAutoInc(), 0);
    EXPECT_EQ(file->GetFreeRecordHead(), 0);
    EXPECT_EQ(file->GetFieldCount(), 4);
    EXPECT_EQ(file->GetBlobBlockSize(), 1024U);
    // The write after emptying takes the change counter from 0 to 1.
    EXPECT_TRUE(file->WriteHeader(false));
    EXPECT_EQ(file->GetChangeCounter(), 1U);
  }
  // The record bytes are cut off, leaving only the header and definitions.
  EXPECT_EQ(std::filesystem::file_size(path), 512U + 768U * 4);
  auto file = NewFile(path, owner_);
  file->OpenFile();
  EXPECT_FALSE(file->CheckStructure());
}

TEST_F(DataFileTest, HeaderAndDefinitionsOnDiskByteByByte) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields(), 3);
  const TBytes file = testing::ReadBytes(path);
  ASSERT_EQ(file.size(), 512U + 4 * 768 + 3 * 64);

  // Header: two writes (creation forced, then the records' header).
  EXPECT_EQ(FileU32(file, 0), 2U);
  EXPECT_EQ(FileU32(file, 4), 0U);
  // Byte 8 holds the version, 6 for the current format.
  EXPECT_EQ(file[8], 6);
  const TBytes signature = {0x8a, 0x94, 0x7c, 0x98, 0xcd, 0xdd, 0xe0, 0x9f,
                            0x7b, 0x66, 0x9b, 0x66, 0xf5, 0xb5, 0xbf, 0x7e}; // MD5("NEXORA_SIG")
  EXPECT_EQ(TBytes(file.begin() + 9, file.begin() + 25), signature);
  EXPECT_EQ(FileU32(file, 25), 0U);  // free-record head
  EXPECT_EQ(FileU32(file, 29), 4U);  // next physical record number
  EXPECT_EQ(FileU32(file, 33), 3U);  // last record ID
  EXPECT_EQ(FileU32(file, 37), 41U); // last auto-increment value
  EXPECT_EQ(FileU32(file, 41), 3U);  // record count
  EXPECT_EQ(FileU16(file, 45), 64);  // record size: ceil8(25 + 12 + 9 + 9 + 5)
  EXPECT_EQ(FileU16(file, 47), 4);   // field count
  EXPECT_EQ(FileU16(file, 49), 1);   // BLOB field count
  EXPECT_EQ(FileU32(file, 51), 1024U);
  EXPECT_EQ(FileU32(file, 55), 0U);
  EXPECT_EQ(FileU32(file, 59), 4096U);
  double stored = 0;
  std::memcpy(&stored, file.data() + 63, 8);
  // The stored time is shifted by -693594, so adding that back gives a local day count within an
  // hour of now.
  EXPECT_NEAR(stored + 693594.0, LocalDayCountNow(), 1.0 / 24);
  // The description is stored as a length byte at 71 followed by its characters from 72.
  EXPECT_EQ(file[71], 15);
  EXPECT_EQ(std::string(file.begin() + 72, file.begin() + 87), "Customer orders");
  // The table is not encrypted: the flag at 172 is 0 and the 16-byte password check after it is
  // all zero.
  EXPECT_EQ(file[172], 0);
  EXPECT_EQ(TBytes(file.begin() + 173, file.begin() + 189), TBytes(16, 0));
  EXPECT_EQ(FileU32(file, 189), 0U);
  EXPECT_EQ(FileU16(file, 193), 2);
  EXPECT_EQ(FileU16(file, 195), 7);
  EXPECT_EQ(file[197], 1); // the pending flag as it stood at the write
  EXPECT_EQ(TBytes(file.begin() + 198, file.begin() + 512), TBytes(314, 0));

  // Definitions at 512, 768 bytes each.
  const auto def = [&](int position, std::size_t offset) { return 512 + (position - 1) * 768 + offset; };
  // Each definition starts with its number as two bytes, then a length byte and the name's
  // characters.
  EXPECT_EQ(FileU16(file, def(1, 0)), 1);
  EXPECT_EQ(file[def(1, 2)], 4);
  EXPECT_EQ(std::string(file.begin() + static_cast<long>(def(1, 3)), file.begin() + static_cast<long>(def(1, 7))),
            "Name");
  // The type sits at 164, the subtype at 165, the declared size at 166, the physical size at 169
  // and the record offset at 172. These match the layout traced in OrderFields.
  EXPECT_EQ(file[def(1, 164)], 1);
  EXPECT_EQ(FileU16(file, def(1, 166)), 10);
  EXPECT_EQ(FileU16(file, def(1, 169)), 11);
  EXPECT_EQ(FileU16(file, def(1, 172)), 25);
  EXPECT_EQ(FileU16(file, def(2, 0)), 2);
  EXPECT_EQ(file[def(2, 164)], 7);
  EXPECT_EQ(FileU16(file, def(2, 166)), 0);
  EXPECT_EQ(FileU16(file, def(2, 169)), 8);
  EXPECT_EQ(FileU16(file, def(2, 172)), 37);
  EXPECT_EQ(file[def(3, 164)], 3);
  EXPECT_EQ(file[def(3, 165)], 22);
  EXPECT_EQ(FileU16(file, def(3, 169)), 8);
  EXPECT_EQ(FileU16(file, def(3, 172)), 46);
  EXPECT_EQ(file[def(4, 164)], 6);
  EXPECT_EQ(FileU16(file, def(4, 169)), 4);
  EXPECT_EQ(FileU16(file, def(4, 172)), 55);
  // The tail of each 768-byte definition, from byte 480 on, is zero.
  EXPECT_EQ(TBytes(file.begin() + static_cast<long>(def(4, 480)), file.begin() + static_cast<long>(def(4, 768))),
            TBytes(288, 0));

  // Records after the definitions.
  const std::size_t firstRecord = 512 + 4 * 768;
  // Record 1 starts right after the definitions and record 2 is 64 bytes on. The last byte of
  // record 3 is at 2 * 64 + 63.
  EXPECT_EQ(file[firstRecord], 0x11);
  EXPECT_EQ(file[firstRecord + 64], 0x22);
  EXPECT_EQ(file[firstRecord + 2 * 64 + 63], 0x33);
}

TEST_F(DataFileTest, RecordsReadBackThroughTheCache) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields(), 5);
  auto file = NewFile(path, owner_);
  file->OpenFile();
  EXPECT_EQ(file->GetBufferCount(), 5);
  // The cache's end offset is the first record offset plus five records of 64 bytes.
  EXPECT_EQ(file->Cache().GetEndOffset(), 512 + 4 * 768 + 5 * 64);
  // Record 4 was filled with 0x11 * 4 = 0x44.
  auto record = file->Cache().GetBuffer(TChangeCheck::None, 0, 4, true, TReadDirection::Forward);
  EXPECT_EQ(record->Data()[0], 0x44);
  // Releases the buffer before the next GetBuffer call.
  record = {};
  // Record number 0 lies outside the 1-based range and is reported as file corruption.
  EXPECT_EQ(RaisedCode([&] { file->Cache().GetBuffer(TChangeCheck::None, 0, 0, false, TReadDirection::None); }),
            NEXORA_FILECORRUPT);
}

// --- encryption

TEST_F(DataFileTest, EncryptedDefinitionsRoundTrip) {
  const std::string path = dir_.File("secret.dat");
  const std::vector<TFieldDef> fields = OrderFields();
  Create(path, fields, 0, "open sesame");

  const TBytes file = testing::ReadBytes(path);
  // Byte 71 still holds the description length in the clear.
  EXPECT_EQ(file[DataHeader::Encrypted], 1);
  EXPECT_EQ(file[DataHeader::Version], 6); // the header is never encrypted
  EXPECT_EQ(file[71], 15);
  TBytes clear;
  for (const TFieldDef &field : fields) {
    // The clear definitions are the in-memory bytes of each laid-out definition, TFieldDef::Size
    // bytes apiece, in field order.
    clear.insert(clear.end(), field.Bytes(), field.Bytes() + TFieldDef::Size);
  }
  const TBytes area(file.begin() + 512, file.end());
  ASSERT_EQ(area.size(), clear.size());
  // The enciphered area is as long as the clear one, so nothing is padded, but its bytes differ.
  EXPECT_NE(area, clear);

  // The area is one buffer: deciphered whole with the password's key, it is the clear
  // definitions.
  const TDigest key = DigestText("open sesame");
  // The key is the 16-byte digest of the password text.
  TCryptoContext context = engine_.CryptoInit(key.data(), 16);
  TBytes deciphered = area;
  engine_.DecryptBuffer(context.Data, deciphered.data(), static_cast<std::int32_t>(deciphered.size()));
  EXPECT_EQ(deciphered, clear);
  // The check value is the digest enciphered with its own key.
  TDigest check;
  std::copy_n(file.begin() + DataHeader::PasswordCheck, 16, check.begin());
  // Deciphering the stored check with the same key must give the key back.
  engine_.DecryptBuffer(context.Data, check.data(), 16);
  EXPECT_TRUE(SameDigest(check, key));
  // The context is freed by hand once the test is done with it.
  FreeCryptoContext(context);

  // The right password among others opens it.
  TTestDataOwner right(engine_);
  // Both passwords are given, and matchCalls shows a single match request for the whole list.
  right.passwords = {"wrong", "open sesame"};
  {
    auto opened = NewFile(path, right);
    opened->OpenFile();
    EXPECT_TRUE(opened->IsEncrypted());
    EXPECT_EQ(right.matchCalls, 1);
    EXPECT_EQ(opened->GetFieldDef(3)->Name(), "Notes");
    EXPECT_FALSE(opened->CheckStructure());
  }
  // A wrong password (or none) does not.
  TTestDataOwner wrong(engine_);
  // Case matters: a differently cased password does not match.
  wrong.passwords = {"Open Sesame"};
  EXPECT_EQ(OpenCode(path, wrong), NEXORA_NOTSUFFTABLERIGHTS);
  TTestDataOwner none(engine_);
  // An owner with no passwords at all is refused the same way.
  EXPECT_EQ(OpenCode(path, none), NEXORA_NOTSUFFTABLERIGHTS);
  // An unencrypted table never asks.
  const std::string plain = dir_.File("plain.dat");
  Create(plain, fields);
  EXPECT_EQ(OpenCode(plain, none), NEXORA_NONE);
  // Still 1 from the refused open above, so opening the plain table made no match call.
  EXPECT_EQ(none.matchCalls, 1);
}

TEST_F(DataFileTest, EncryptedDefinitionsNeedAKey) {
  TDataFile file(engine_, dir_.File("nokey.dat"), false, owner_);
  file.CreateFile();
  // The encrypted flag is set along with a check value, but owner_ was given no password.
  file.SetTableInfo(0, 0, 0, 0, 512, 4096, "", DigestText("x"), 1);
  file.SetFieldDefs(OrderFields());
  // Writing the definitions of an encrypted table needs the key, so it fails without one.
  EXPECT_EQ(RaisedCode([&] { file.WriteFieldDefs(); }), NEXORA_NOTSUFFTABLERIGHTS);
}

// --- closed tables and the older format

TEST_F(DataFileTest, ReadClosedHeaderOfTheCurrentFormat) {
  const std::string path = dir_.File("orders.dat");
  Create(path, OrderFields(), 2);
  // Read straight from the path without opening the table.
  const TDataFileHeader header = TDataFile::ReadClosedHeader(engine_, path);
  EXPECT_EQ(header.BlobBlockSize(), 1024U);
  EXPECT_EQ(header.RecordCount(), 2);
  EXPECT_EQ(header.Description(), "Customer orders");

  Patch(path, DataHeader::Version, {7});
  // A closed read applies the same version and signature checks as OpenFile.
  EXPECT_EQ(RaisedCode([&] { TDataFile::ReadClosedHeader(engine_, path); }), NEXORA_BADSIGNATURE);
  Patch(path, DataHeader::Version, {6});
  const TDigest foreign = DigestText("SOMEONE_ELSE");
  Patch(path, DataHeader::Signature, TBytes(foreign.begin(), foreign.end()));
  EXPECT_EQ(RaisedCode([&] { TDataFile::ReadClosedHeader(engine_, path); }), NEXORA_BADSIGNATURE);
  // A missing file gives the operating system's not-found code.
  EXPECT_EQ(RaisedCode([&] { TDataFile::ReadClosedHeader(engine_, dir_.File("missing.dat")); }), NEXORA_OSENOENT);
}

TEST_F(DataFileTest, OlderFormatHeaderIsMappedButDoesNotOpen) {
  const std::string path = dir_.File("old.dat");
  // An older-format header of 200 bytes with its values at the older offsets; every byte not
  // written stays zero.
  TBytes old(200, 0);
  const auto put32 = [&](std::size_t offset, std::uint32_t value) {
    StoreLittleEndian<std::uint32_t>(old.data() + offset, value);
  };
  const auto put16 = [&](std::size_t offset, std::uint16_t value) {
    StoreLittleEndian<std::uint16_t>(old.data() + offset, value);
  };
  put32(0, 17);   // change counter
  put32(4, 1024); // BLOB block size
  old[8] = 5;     // version
  put32(9, 3);    // free-record head
  put32(13, 11);  // next physical record number
  put32(17, 250); // last record ID
  put16(21, 120); // record size
  put16(23, 6);   // field count
  put16(25, 2);   // BLOB field count
  const double time = -649763.0;
  std::memcpy(old.data() + 27, &time, 8);
  // A short text at 35 in a 51-byte area, so the byte at 86 lies just past it.
  WriteShortText(old.data() + 35, 51, "Old customers");
  put16(103, 0x0409);
  put16(105, 0x0001);
  put16(107, 3);
  put16(109, 4);
  put32(112, 77); // last BLOB ID
  testing::WriteBytes(path, old);

  // The older values are moved into the current header layout.
  const TDataFileHeader header = TDataFile::ReadClosedHeader(engine_, path);
  EXPECT_EQ(header.BlobBlockSize(), 1024U);
  // The index page size, absent from the older header, reads 4096.
  EXPECT_EQ(header.IndexPageSize(), 4096U);
  // The older format stores no record count, so it reads 0.
  EXPECT_EQ(header.RecordCount(), 0);
  EXPECT_EQ(header.ChangeCounter(), 17U);
  EXPECT_EQ(header.Version(), 5);
  // The older header holds no signature, so the engine's digest is filled in.
  EXPECT_TRUE(SameDigest(header.Signature(), engine_.SignatureDigest()));
  EXPECT_EQ(header.FreeRecordHead(), 3);
  EXPECT_EQ(header.NextRecordNumber(), 11);
  EXPECT_EQ(header.LastRecordID(), 250);
  // The last auto-increment value is taken from the last record ID, 250.
  EXPECT_EQ(header.LastAutoInc(), 250);
  EXPECT_EQ(header.RecordSize(), 120);
  EXPECT_EQ(header.FieldCount(), 6);
  EXPECT_EQ(header.BlobFieldCount(), 2);
  EXPECT_EQ(header.StoredLastWriteTime(), -649763.0);
  EXPECT_EQ(header.Description(), "Old customers");
  EXPECT_FALSE(header.Encrypted());
  EXPECT_TRUE(SameDigest(header.PasswordCheck(), TDigest{}));
  // The two 16-bit values at 103 and 105 combine with the second as the high half: 0x0001 << 16 |
  // 0x0409.
  EXPECT_EQ(header.LocaleId(), 0x00010409U);
  EXPECT_EQ(header.UserMajorVersion(), 3);
  EXPECT_EQ(header.UserMinorVersion(), 4);
  EXPECT_EQ(header.LastBlobID(), 77U);
  // Every reserved byte of the mapped 512-byte header reads zero.
  for (std::size_t offset = DataHeader::Reserved198; offset < DataHeader::Size; ++offset) {
    ASSERT_EQ(header.U8(offset), 0) << offset;
  }

  // Opening refuses it as an older version, although its header is not 512 bytes.
  EXPECT_EQ(OpenCode(path, owner_), NEXORA_OLDVERSION);

  // An encrypted older table keeps no description: the scrambling key is unknown.
  old[86] = 1;
  testing::WriteBytes(path, old);
  // The image is read again from disk, so the byte at 86 is the only change.
  const TDataFileHeader encrypted = TDataFile::ReadClosedHeader(engine_, path);
  EXPECT_TRUE(encrypted.Encrypted());
  EXPECT_EQ(encrypted.Description(), "");
}

// --- structure check

class DataFileStructureTest : public DataFileTest {
protected:
  // Each structure test starts from a fresh two-record order table.
  void SetUp() override { Create(path_, OrderFields(), 2); }

  // Runs both checks on one opened file. CheckStructure returns the problem it finds, and
  // VerifyStructure must raise the matching code: the locale problem maps to the driver code and
  // every other problem to header corruption.
  TStructureCheck Check() {
    auto file = NewFile(path_, owner_);
    file->OpenFile();
    const TStructureCheck check = file->CheckStructure();
    const TErrorCode code = RaisedCode([&] { file->VerifyStructure(); });
    EXPECT_EQ(code, check.Problem == TStructureProblem::None     ? NEXORA_NONE
                    : check.Problem == TStructureProblem::Locale ? NEXORA_CANNOTLOADLDDRV
                                                                 : NEXORA_HEADERCORRUPT);
    return check;
  }
  // Byte offset within the definition at a 1-based position, the same formula as the byte-by-byte
  // test uses.
  std::size_t DefinitionOffset(int position, std::size_t offset) const { return 512 + (position - 1) * 768 + offset; }

  // Base-class members are built first, so dir_ exists when this path is made inside it.
  std::string path_ = dir_.File("orders.dat");
};

TEST_F(DataFileStructureTest, ValidTablePasses) { EXPECT_EQ(Check().Problem, TStructureProblem::None); }

TEST_F(DataFileStructureTest, BadRecordOffset) {
  // Amount should start at 37; one byte later is caught as a bad offset for field 2.
  Patch(path_, DefinitionOffset(2, TFieldDef::RecordOffsetOffset), {38, 0});
  const TStructureCheck check = Check();
  EXPECT_EQ(check.Problem, TStructureProblem::FieldOffset);
  EXPECT_EQ(check.Field, 2);
  EXPECT_EQ(StructureProblemMessage(check), "Invalid field offset for field Amount in table header");
}

TEST_F(DataFileStructureTest, BadNextRecordNumber) {
  // With two records the next record number is 3; a value of 5 disagrees with the record area.
  Patch(path_, DataHeader::NextRecordNumber, LE32(5));
  const TStructureCheck check = Check();
  EXPECT_EQ(check.Problem, TStructureProblem::RecordCount);
  EXPECT_EQ(StructureProblemMessage(check), "Physical record count not correct");
}

TEST_F(DataFileStructureTest, FreeHeadBeyondTheRecords) {
  // A free head of 2 names an existing record and passes. A head of 3 is past the two records, and
  // the all-ones value is far past them.
  Patch(path_, DataHeader::FreeRecordHead, LE32(2));
  EXPECT_EQ(Check().Problem, TStructureProblem::None);
  Patch(path_, DataHeader::FreeRecordHead, LE32(3));
  EXPECT_EQ(Check().Problem, TStructureProblem::FreeRecord);
  Patch(path_, DataHeader::FreeRecordHead, LE32(0xFFFFFFFF));
  EXPECT_EQ(Check().Problem, TStructureProblem::FreeRecord);
}

TEST_F(DataFileStructureTest, RecordAreaNotWholeRecords) {
  TBytes file = testing::ReadBytes(path_);
  // Ten extra bytes make the record area 2 * 64 + 10 bytes, not a whole number of 64-byte records.
  file.resize(file.size() + 10, 0);
  testing::WriteBytes(path_, file);
  EXPECT_EQ(Check().Problem, TStructureProblem::RecordAlignment);
}

TEST_F(DataFileStructureTest, RecordSizeNotTheRoundedOffset) {
  // 72 is a multiple of 8 but not the rounded running offset, 64.
  Patch(path_, DataHeader::RecordSize, {72, 0});
  EXPECT_EQ(Check().Problem, TStructureProblem::RecordLength);
}

TEST_F(DataFileStructureTest, FieldRules) {
  struct TCase {
    const char *what;
    int position;
    std::size_t offset;
    TBytes bytes;
    TStructureProblem problem;
    int field; // the field found at fault: the first of two that share a name or number
  };
  // Positions are 1 Name string, 2 Amount float, 3 Notes memo and 4 Count integer. In the string
  // case, 01 02 reads as 513, one over the 512 accepted elsewhere. In the name case, field 2
  // becomes nAME, which equals Name ignoring case, so field 1 is reported.
  const std::vector<TCase> cases = {
      {"blank name", 1, TFieldDef::NameOffset, {0}, TStructureProblem::FieldNameBlank, 1},
      {"first character", 1, TFieldDef::NameOffset + 1, {'1'}, TStructureProblem::FieldNameFirstCharacter, 1},
      {"too long", 1, TFieldDef::NameOffset, {61}, TStructureProblem::FieldNameTooLong, 1},
      {"duplicate name", 2, TFieldDef::NameOffset, {4, 'n', 'A', 'M', 'E'}, TStructureProblem::FieldNameDuplicate, 1},
      {"type 0", 4, TFieldDef::TypeOffset, {0}, TStructureProblem::FieldTypeUnknown, 4},
      {"duplicate number", 4, TFieldDef::NumberOffset, {3, 0}, TStructureProblem::FieldNumber, 3},
      {"string too long", 1, TFieldDef::DeclaredSizeOffset, {0x01, 0x02}, TStructureProblem::FieldLength, 1},
      {"float with a size", 2, TFieldDef::DeclaredSizeOffset, {8, 0}, TStructureProblem::FieldLength, 2},
      {"default", 4, TFieldDef::DefaultOffset, {3, 'a', 'b', 'c'}, TStructureProblem::DefaultValue, 4},
      {"minimum", 2, TFieldDef::MinimumOffset, {3, '1', ',', '5'}, TStructureProblem::MinimumValue, 2},
      {"maximum", 3, TFieldDef::MaximumOffset, {1, 'x'}, TStructureProblem::MaximumValue, 3},
      {"decimals", 4, TFieldDef::DecimalsOffset, {2}, TStructureProblem::FieldDecimals, 4},
      {"number not the position", 4, TFieldDef::NumberOffset, {9, 0}, TStructureProblem::FieldNumber, 4},
  };
  // Every case starts from the unpatched bytes, so only one fault is present at a time.
  const TBytes original = testing::ReadBytes(path_);
  for (const TCase &c : cases) {
    testing::WriteBytes(path_, original);
    Patch(path_, DefinitionOffset(c.position, c.offset), c.bytes);
    const TStructureCheck check = Check();
    EXPECT_EQ(check.Problem, c.problem) << c.what;
    EXPECT_EQ(check.Field, c.field) << c.what;
  }
  // Repeats the blank-name case to check the message text.
  testing::WriteBytes(path_, original);
  Patch(path_, DefinitionOffset(1, TFieldDef::NameOffset), {0});
  EXPECT_EQ(StructureProblemMessage(Check()), "Invalid field name (blank) for field # 1 in table header");
}

TEST_F(DataFileStructureTest, PhysicalSizeIsRecomputed) {
  // A damaged physical size is recomputed before the offsets are followed.
  Patch(path_, DefinitionOffset(1, TFieldDef::PhysicalSizeOffset), {99, 0});
  // The patched 99 is ignored because the size is recomputed from the definition, so the offsets
  // still line up.
  EXPECT_EQ(Check().Problem, TStructureProblem::None);
}

TEST_F(DataFileStructureTest, UnavailableLocale) {
  // A locale the engine reports as unavailable makes the open itself fail with the driver code.
  Patch(path_, DataHeader::LocaleId, LE32(0xBEEF));
  ASSERT_FALSE(TDataEngine::IsLocaleAvailable(0xBEEF));
  EXPECT_EQ(RaisedCode([&] { NewFile(path_, owner_)->OpenFile(); }), NEXORA_CANNOTLOADLDDRV);
}

TEST_F(DataFileStructureTest, BlobFieldCountOnlyForVerification) {
  // The header now claims two BLOB fields, while the definitions hold a single memo field.
  Patch(path_, DataHeader::BlobFieldCount, {2, 0});
  auto file = NewFile(path_, owner_);
  file->OpenFile();
  // Only the verifying form compares the stored BLOB field count.
  EXPECT_EQ(file->CheckStructure(false).Problem, TStructureProblem::None);
  EXPECT_EQ(file->CheckStructure(true).Problem, TStructureProblem::BlobFieldCount);
}

} // namespace
} // namespace nexora
