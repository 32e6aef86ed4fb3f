/*
 * Manages a table's data file: a fixed header, then the field definition area, then fixed-size
 * records held by a TBufferCache of TRecord. Header values live in header_. Setters change them
 * and call SetPending, and WriteHeader later stores the image with a raised change counter. Field
 * definitions live in fields_: SetFieldDefs and AlterFieldDef set definitionsChanged_, and
 * WriteFieldDefs stores them, through the owner's crypto context when the table is encrypted.
 * OpenFile reads and checks the header and then the definitions. CheckStructure tests definitions
 * and header against the file's size, and ReadClosedHeader reads a header without opening the
 * table, mapping the older layout onto the current one.
 */
#include "storage/record/data_file.h"

#include "storage/cache/buffer_cache_impl.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/data_engine.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_def_rules.h"
#include "storage/record/record.h"
#include "storage/record/system_fields.h"
#include "support/date_time.h"

namespace nexora {

// Explicitly instantiates the cache for TRecord here, where its implementation header is included.
template class TBufferCache<TRecord>;

namespace {

// The definitions start right after the header. Records start after the definitions, at
// GetFirstOffset.
constexpr std::int64_t DefinitionsOffset = static_cast<std::int64_t>(DataHeader::Size);
constexpr std::int64_t DefinitionSize = static_cast<std::int64_t>(TFieldDef::Size);
constexpr std::int32_t MaxIdentifier = std::numeric_limits<std::int32_t>::max();

// The identifier after current: 2147483647 is followed by 1.
std::int32_t NextIdentifier(std::int64_t current) {
  // The sequence wraps to 1, so the maximum is never followed by 0 or a negative.
  return current >= MaxIdentifier ? 1 : static_cast<std::int32_t>(current + 1);
}

} // namespace

// Returns an empty string for None. A blank name is reported by field number, since there is no
// name to show.
std::string StructureProblemMessage(const TStructureCheck &check) {
  const std::string field = check.FieldName + " in table header";
  switch (check.Problem) {
  case TStructureProblem::None:
    return {};
  case TStructureProblem::Locale:
    return "The locale support for the table is not available or installed";
  case TStructureProblem::FieldNameBlank:
    return "Invalid field name (blank) for field # " + std::to_string(check.Field) + " in table header";
  case TStructureProblem::FieldNameFirstCharacter:
    return "Invalid field name (first character) for field " + field;
  case TStructureProblem::FieldNameTooLong:
    return "Invalid field name (too long) for field " + field;
  case TStructureProblem::FieldNameDuplicate:
    return "Invalid field name (duplicate) for field " + field;
  case TStructureProblem::FieldTypeUnknown:
    return "Invalid field data type (Unknown) for field " + field;
  case TStructureProblem::FieldLength:
    return "Invalid field length for field " + field;
  case TStructureProblem::DefaultValue:
    return "Invalid default value for field " + field;
  case TStructureProblem::MinimumValue:
    return "Invalid minimum value for field " + field;
  case TStructureProblem::MaximumValue:
    return "Invalid maximum value for field " + field;
  case TStructureProblem::FieldDecimals:
    return "Invalid field decimals for field " + field;
  case TStructureProblem::FieldOffset:
    return "Invalid field offset for field " + field;
  case TStructureProblem::FieldNumber:
    return "Invalid field number for field " + field;
  case TStructureProblem::RecordLength:
    return "Invalid physical record length in table header";
  case TStructureProblem::RecordAlignment:
    return "Physical records not aligned on even record size boundaries";
  case TStructureProblem::RecordCount:
    return "Physical record count not correct";
  case TStructureProblem::FreeRecord:
    return "Invalid next free record pointer";
  case TStructureProblem::BlobFieldCount:
    return "Invalid BLOB field count in table header";
  }
  return {};
}

TDataFile::TDataFile(TDataEngine &engine, std::string name, bool inMemory, TDataFileOwner &owner)
    : TEngineFile(engine, std::move(name), inMemory), dataOwner_(owner),
      cache_(*this, owner, *this, [](TBufferIO &io) { return std::make_unique<TRecord>(io); }) {}

// The qualified call runs this class's CloseFile, which drops fields and buffers before the base
// file closes.
TDataFile::~TDataFile() { TDataFile::CloseFile(); }

std::string TDataFile::GetErrorName() const { return dataOwner_.TableName(); }

std::string TDataFile::GetErrorDatabaseName() const { return dataOwner_.DatabaseName(); }

// --- file lifecycle

void TDataFile::CreateFile() {
  TEngineFile::CreateFile();
  // Buffers are dropped before the header is reset, because their geometry comes from the header.
  cache_.FreeBuffers();
  fields_.clear();
  definitionsChanged_ = false;
  header_.Clear();
  // A new file gets the current version and the engine's signature. NextRecordNumber 1 means zero
  // records.
  header_.SetU8(DataHeader::Version, CurrentTableVersion);
  header_.SetDigest(DataHeader::Signature, Engine().SignatureDigest());
  header_.SetI32(DataHeader::NextRecordNumber, 1);
  // Only the in-memory header changes here; WriteHeader stores it later.
  SetPending();
  cache_.ResetCache();
}

void TDataFile::OpenFile() {
  // Opening an already open file does nothing.
  if (IsOpen()) {
    return;
  }
  TEngineFile::OpenFile();
  try {
    header_.Clear();
    fields_.clear();
    definitionsChanged_ = false;
    // An older file's header may be shorter than 512 bytes: its version byte decides
    // (12035) before the short read would (9217).
    const std::int32_t received = ReadHeaderImage(true);
    // A short header of an older version passes this test and is judged by CheckHeader.
    if (received < static_cast<std::int32_t>(DataHeader::Size) &&
        (received <= static_cast<std::int32_t>(DataHeader::Version) || header_.Version() == CurrentTableVersion)) {
      RaiseError(NEXORA_READERR);
    }
    CheckHeader();
    // The password is checked before the definitions are read, since an encrypted table's
    // definitions are read through the owner's crypto context.
    if (IsEncrypted() && !dataOwner_.MatchPassword(header_.PasswordCheck())) {
      RaiseError(NEXORA_NOTSUFFTABLERIGHTS);
    }
    // Keys and names of the table compare under its locale: without it nothing can.
    if (!TDataEngine::IsLocaleAvailable(GetLocaleId())) {
      RaiseError(NEXORA_CANNOTLOADLDDRV);
    }
    ReadFieldDefs();
    cache_.ResetCache();
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TDataFile::CloseFile() {
  fields_.clear();
  // shrink_to_fit also returns the vector's memory.
  fields_.shrink_to_fit();
  definitionsChanged_ = false;
  cache_.FreeBuffers();
  TEngineFile::CloseFile();
}

// --- buffer geometry

TPin<TRecord> TDataFile::GetRecord(TChangeCheck check, std::int32_t n, bool readAhead, TReadDirection direction) {
  return cache_.GetBuffer(check, 0, n, readAhead, direction);
}

TPin<TRecord> TDataFile::PinCachedRecord(std::int32_t n) { return cache_.PinCached(n); }

void TDataFile::RaiseCorrupt() const { RaiseError(NEXORA_FILECORRUPT); }

void TDataFile::CheckGrowth() {
  // Raises once the number of records has reached the engine's maximum.
  if (GetBufferCount() >= Engine().Limits().MaxRecordCount) {
    RaiseError(NEXORA_TABLEFULL);
  }
}

void TDataFile::AddBufferCount() {
  header_.SetI32(DataHeader::NextRecordNumber, header_.NextRecordNumber() + 1);
  SetPending();
}

TCachePolicy TDataFile::CachePolicy() const {
  const TEngineSettings &settings = Engine().Settings();
  // Read-ahead defaults to half the buffer limit, but never below 1. For example, a limit of 10
  // gives 5.
  const std::int32_t maxBuffers =
      CacheLimit(GetPayloadSize(), settings.MaxTableDataBufferSize, settings.MaxTableDataBufferCount, 36);
  return {.MaxBuffers = maxBuffers, .DefaultReadAhead = std::max(1, maxBuffers / 2), .ScanDepth = 4, .GrowthStep = 64};
}

std::int32_t TDataFile::GetBufferSize() const { return header_.RecordSize(); }

std::int32_t TDataFile::GetPayloadSize() const { return header_.RecordSize(); }

std::int64_t TDataFile::GetFirstOffset() const { return DefinitionsOffset + DefinitionAreaSize(); }

// NextRecordNumber is one past the last record, so 1 means an empty file.
std::int32_t TDataFile::GetBufferCount() const { return header_.NextRecordNumber() - 1; }

std::uint32_t TDataFile::GetChangeCounter() const { return header_.ChangeCounter(); }

std::int64_t TDataFile::DefinitionAreaSize() const {
  return static_cast<std::int64_t>(header_.FieldCount()) * DefinitionSize;
}

// --- header

void TDataFile::ReadHeader() { ReadHeaderImage(false); }

std::int32_t TDataFile::ReadHeaderImage(bool allowShort) {
  std::int32_t received = 0;
  {
    TEngineFileIO io(*this);
    Seek(0, 0);
    received = ReadBuffer(header_.Bytes(), static_cast<std::int32_t>(DataHeader::Size), allowShort);
  }
  // The image just read matches the disk, so nothing is pending.
  header_.SetU8(DataHeader::PendingChanges, 0);
  return received;
}

bool TDataFile::WriteHeader(bool force) {
  // force writes even when nothing is pending.
  if (!force && !header_.PendingChanges()) {
    return false;
  }
  // Every write raises the change counter, which ReloadHeader compares to detect changes made
  // elsewhere.
  header_.SetU32(DataHeader::ChangeCounter, header_.ChangeCounter() + 1);
  header_.SetF64(DataHeader::LastWriteTime, EncodeHeaderTime(LocalDayCountNow()));
  // The data header is never enciphered.
  cache_.IO().WriteArea(0, header_.Bytes(), static_cast<std::int32_t>(DataHeader::Size), nullptr);
  header_.SetU8(DataHeader::PendingChanges, 0);
  return true;
}

void TDataFile::TouchHeader() {
  header_.SetU32(DataHeader::ChangeCounter, header_.ChangeCounter() + 1);
  SetPending();
  dataOwner_.MarkWritten();
}

void TDataFile::EmptyFile() {
  // Records are cut off while the header and definitions stay. The counters restart as for a new
  // file.
  cache_.IO().TruncateAtFirstBuffer();
  header_.SetU32(DataHeader::ChangeCounter, 0);
  header_.SetI32(DataHeader::FreeRecordHead, 0);
  header_.SetI32(DataHeader::NextRecordNumber, 1);
  header_.SetI32(DataHeader::LastRecordID, 0);
  header_.SetI32(DataHeader::LastAutoInc, 0);
  header_.SetI32(DataHeader::RecordCount, 0);
  SetPending();
}

void TDataFile::CheckHeader() {
  // A nonzero code from the engine is raised unchanged.
  if (const TErrorCode code = Engine().CheckTableIdentity(header_.Version(), header_.Signature())) {
    RaiseError(code);
  }
  // The field count is bounded here because the size of the definition area is derived from it.
  if (header_.FieldCount() > MaxFieldCount) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
}

bool TDataFile::ReloadHeader() {
  const std::uint32_t before = header_.ChangeCounter();
  ReadHeader();
  // True when the stored change counter differs from the one held before the read.
  return header_.ChangeCounter() != before;
}

// --- structure check

TStructureCheck TDataFile::CheckStructure(bool verification) {
  if (!TDataEngine::IsLocaleAvailable(header_.LocaleId())) {
    return {TStructureProblem::Locale, 0, {}};
  }
  // Numbers and names are counted first, so a duplicate is reported at the first field that has
  // it.
  std::unordered_map<std::uint16_t, std::int32_t> numberCount;
  std::unordered_map<std::string, std::int32_t> nameCount;
  for (const TFieldDef &field : fields_) {
    ++numberCount[field.Number()];
    ++nameCount[FieldNameKey(field.Name())];
  }
  std::int64_t runningOffset = FirstFieldRecordOffset;
  std::int32_t blobFields = 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    TFieldDef &field = fields_[i];
    const auto position = static_cast<std::int32_t>(i + 1);
    const auto problem = [&](TStructureProblem found) {
      return TStructureCheck{found, position, field.Name().empty() ? std::to_string(position) : field.Name()};
    };
    ComputeFieldPhysical(field);
    switch (CheckFieldName(field)) {
    case TFieldNameProblem::Blank:
      return problem(TStructureProblem::FieldNameBlank);
    case TFieldNameProblem::FirstCharacter:
      return problem(TStructureProblem::FieldNameFirstCharacter);
    case TFieldNameProblem::TooLong:
      return problem(TStructureProblem::FieldNameTooLong);
    case TFieldNameProblem::None:
      break;
    }
    const std::uint8_t type = field.Type();
    if (type == ftcInvalid) {
      return problem(TStructureProblem::FieldTypeUnknown);
    }
    // Numbers must be unique here and must also equal the 1-based position, as checked below.
    if (numberCount[field.Number()] > 1) {
      return problem(TStructureProblem::FieldNumber);
    }
    if (nameCount[FieldNameKey(field.Name())] > 1) {
      return problem(TStructureProblem::FieldNameDuplicate);
    }
    const bool sizeValid = HasDeclaredSize(type) ? field.DeclaredSize() <= DeclaredSizeLimit(type, field.Subtype())
                                                 : field.DeclaredSize() == 0;
    if (!sizeValid) {
      return problem(TStructureProblem::FieldLength);
    }
    if (!IsValidValueText(type, field.Default())) {
      return problem(TStructureProblem::DefaultValue);
    }
    if (!IsValidValueText(type, field.Minimum())) {
      return problem(TStructureProblem::MinimumValue);
    }
    if (!IsValidValueText(type, field.Maximum())) {
      return problem(TStructureProblem::MaximumValue);
    }
    if (FieldKindOf(field).Kind != TFieldKind::BCD && field.Decimals() != 0) {
      return problem(TStructureProblem::FieldDecimals);
    }
    // Each field must start where the previous one ends plus one byte. For example, a field of
    // physical size 4 at offset X puts the next field at X + 5.
    if (field.RecordOffset() != runningOffset) {
      return problem(TStructureProblem::FieldOffset);
    }
    runningOffset += field.PhysicalSize() + 1;
    if (field.Number() != position) {
      return problem(TStructureProblem::FieldNumber);
    }
    blobFields += FieldKindOf(field).Blob ? 1 : 0;
  }
  const std::int64_t recordSize = header_.RecordSize();
  // The rounded total must equal the stored record size, by the same rule SetFieldDefs uses.
  if (RoundRecordSize(static_cast<std::int32_t>(runningOffset)) != recordSize) {
    return {TStructureProblem::RecordLength, 0, {}};
  }
  std::int64_t fileSize = 0;
  {
    TEngineFileIO io(*this);
    fileSize = GetFileSize();
  }
  const std::int64_t firstRecord = GetFirstOffset();
  std::int64_t recordsInFile = 0;
  if (fileSize > firstRecord) {
    const std::int64_t excess = fileSize - firstRecord;
    // The bytes after the definitions must be whole records. A zero record size with bytes present
    // counts as misaligned.
    if (recordSize == 0 || excess % recordSize != 0) {
      return {TStructureProblem::RecordAlignment, 0, {}};
    }
    recordsInFile = excess / recordSize;
  }
  // For example, 3 whole records require NextRecordNumber to be 4.
  if (header_.NextRecordNumber() != recordsInFile + 1) {
    return {TStructureProblem::RecordCount, 0, {}};
  }
  // A free-list head of 0 means there is no free record. Otherwise it must name an existing
  // record.
  if (header_.FreeRecordHead() < 0 || header_.FreeRecordHead() > recordsInFile) {
    return {TStructureProblem::FreeRecord, 0, {}};
  }
  // The BLOB field count is compared only in verification mode.
  if (verification && blobFields != header_.BlobFieldCount()) {
    return {TStructureProblem::BlobFieldCount, 0, {}};
  }
  return {};
}

void TDataFile::VerifyStructure() {
  const TStructureCheck check = CheckStructure(false);
  // A missing locale keeps its own error code, and every other problem becomes header corruption.
  if (check.Problem == TStructureProblem::Locale) {
    RaiseError(NEXORA_CANNOTLOADLDDRV);
  }
  if (check) {
    RaiseError(NEXORA_HEADERCORRUPT);
  }
}

// --- closed tables

TDataFileHeader TDataFile::ReadClosedHeader(TDataEngine &engine, const std::string &path, bool inMemory,
                                            const std::string &databaseName) {
  // A temporary read-only file is used and closed again before any value is checked.
  TEngineFile file(engine, path, inMemory);
  file.SetDatabaseName(databaseName);
  file.SetReadOnly(true);
  file.OpenFile();
  TDataFileHeader image;
  std::int32_t received = 0;
  {
    TEngineFileIO io(file);
    file.Seek(0, 0);
    received = file.ReadBuffer(image.Bytes(), static_cast<std::int32_t>(DataHeader::Size), true);
  }
  file.CloseFile();

  // The read must reach past the version byte for the version to be trusted.
  if (received <= static_cast<std::int32_t>(DataHeader::Version)) {
    file.RaiseError(NEXORA_READERR);
  }
  const std::uint8_t version = image.Version();
  // Files from a newer version are refused.
  if (version > CurrentTableVersion) {
    file.RaiseError(NEXORA_BADSIGNATURE);
  }
  if (version == CurrentTableVersion) {
    if (received < static_cast<std::int32_t>(DataHeader::Size)) {
      file.RaiseError(NEXORA_READERR);
    }
    if (const TErrorCode code = engine.CheckTableIdentity(version, image.Signature())) {
      file.RaiseError(code);
    }
    return image;
  }

  // The older 127-byte header: its values go to their current places in an image that
  // is zero elsewhere.
  if (received < static_cast<std::int32_t>(OldDataHeader::Size)) {
    file.RaiseError(NEXORA_READERR);
  }
  // mapped starts zeroed, and each old value is copied to its current place.
  const TDataFileHeader &old = image;
  TDataFileHeader mapped;
  namespace O = OldDataHeader;
  namespace D = DataHeader;
  mapped.SetU32(D::ChangeCounter, old.U32(O::ChangeCounter));
  mapped.SetU32(D::BlobBlockSize, old.U32(O::BlobBlockSize));
  mapped.SetU8(D::Version, old.U8(O::Version));
  mapped.SetDigest(D::Signature, engine.SignatureDigest());
  mapped.SetI32(D::FreeRecordHead, old.I32(O::FreeRecordHead));
  mapped.SetI32(D::NextRecordNumber, old.I32(O::NextRecordNumber));
  mapped.SetI32(D::LastRecordID, old.I32(O::LastRecordID));
  // The old last record ID seeds LastAutoInc as well.
  mapped.SetI32(D::LastAutoInc, old.I32(O::LastRecordID));
  // The record count starts at 0 in the mapped image.
  mapped.SetI32(D::RecordCount, 0);
  mapped.SetU16(D::RecordSize, old.U16(O::RecordSize));
  mapped.SetU16(D::FieldCount, old.U16(O::FieldCount));
  mapped.SetU16(D::BlobFieldCount, old.U16(O::BlobFieldCount));
  mapped.SetU32(D::LastBlobID, old.U32(O::LastBlobID));
  // The index page size is set to the fixed O::MappedIndexPageSize.
  mapped.SetU32(D::IndexPageSize, O::MappedIndexPageSize);
  // The last write time is copied as raw bytes, without conversion.
  std::copy_n(old.Bytes() + O::LastWriteTime, 8, mapped.Bytes() + D::LastWriteTime);
  const bool encrypted = old.U8(O::Encrypted) != 0;
  // The older format scrambles the description (and its password text) of an encrypted
  // table with a byte-wise XOR driven by a two-byte running key that is not known here,
  // so an encrypted older table's description is left empty.
  if (!encrypted) {
    mapped.SetText(D::Description, D::DescriptionField, old.Text(O::Description, O::DescriptionField));
  }
  mapped.SetU8(D::Encrypted, old.U8(O::Encrypted));
  // The old language ID fills the low 16 bits of the locale ID and the sort ID the high 16.
  mapped.SetU32(D::LocaleId, static_cast<std::uint32_t>(old.U16(O::LanguageId)) |
                                 static_cast<std::uint32_t>(old.U16(O::SortId)) << 16);
  mapped.SetU16(D::UserMajorVersion, old.U16(O::UserMajorVersion));
  mapped.SetU16(D::UserMinorVersion, old.U16(O::UserMinorVersion));
  return mapped;
}

// --- table creation and definitions

void TDataFile::SetTableInfo(std::uint32_t localeId, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                             std::int32_t lastAutoInc, std::uint32_t blobBlockSize, std::uint32_t indexPageSize,
                             std::string_view description, const TDigest &passwordCheck, std::uint8_t encrypted) {
  header_.SetU32(DataHeader::LocaleId, localeId);
  header_.SetU16(DataHeader::UserMajorVersion, userMajorVersion);
  header_.SetU16(DataHeader::UserMinorVersion, userMinorVersion);
  header_.SetI32(DataHeader::LastAutoInc, lastAutoInc);
  header_.SetU32(DataHeader::BlobBlockSize, blobBlockSize);
  header_.SetU32(DataHeader::IndexPageSize, indexPageSize);
  header_.SetText(DataHeader::Description, DataHeader::DescriptionField, description);
  header_.SetDigest(DataHeader::PasswordCheck, passwordCheck);
  header_.SetU8(DataHeader::Encrypted, encrypted);
  // Only the in-memory header changes here; it is marked pending.
  SetPending();
}

void TDataFile::SetFieldDefs(std::span<const TFieldDef> definitions) {
  // The limit is checked before anything has changed.
  if (definitions.size() > static_cast<std::size_t>(MaxFieldCount)) {
    RaiseError(NEXORA_FLDLIMIT);
  }
  fields_.clear();
  header_.SetU16(DataHeader::FieldCount, static_cast<std::uint16_t>(definitions.size()));
  header_.SetU16(DataHeader::BlobFieldCount, 0);
  SetPending();
  std::int32_t runningSize = FirstFieldRecordOffset;
  std::uint16_t blobFields = 0;
  fields_.reserve(definitions.size());
  for (const TFieldDef &definition : definitions) {
    fields_.push_back(definition);
    if (FieldKindOf(definition).Blob) {
      if (blobFields == MaxBlobFieldCount) {
        RaiseError(NEXORA_BLOBLIMIT);
      }
      header_.SetU16(DataHeader::BlobFieldCount, ++blobFields);
    }
    // The record size is the sum of each field's physical size plus one, then rounded.
    runningSize += definition.PhysicalSize() + 1;
  }
  const std::int32_t recordSize = RoundRecordSize(runningSize);
  if (recordSize > MaxRecordSize) {
    RaiseError(NEXORA_RECTOOBIG);
  }
  header_.SetU16(DataHeader::RecordSize, static_cast<std::uint16_t>(recordSize));
  definitionsChanged_ = true;
  // The cache is reset because the record size may have changed.
  cache_.ResetCache();
}

// Null means the definitions pass in clear.
void *TDataFile::DefinitionsContext() const {
  if (!IsEncrypted()) {
    return nullptr;
  }
  void *context = dataOwner_.CryptoContext();
  if (context == nullptr) {
    // An encrypted table whose owner holds no key: nothing may pass in clear.
    RaiseError(NEXORA_NOTSUFFTABLERIGHTS);
  }
  return context;
}

void TDataFile::ReadFieldDefs() {
  const std::int64_t areaSize = DefinitionAreaSize();
  fields_.clear();
  definitionsChanged_ = false;
  // A table with no fields reads nothing.
  if (areaSize == 0) {
    return;
  }
  scratch_.assign(static_cast<std::size_t>(areaSize), 0);
  cache_.IO().ReadArea(DefinitionsOffset, scratch_.data(), static_cast<std::int32_t>(areaSize), DefinitionsContext());
  const std::int32_t count = header_.FieldCount();
  fields_.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // Each TFieldDef is built from its own TFieldDef::Size-byte slice of the area.
    fields_.emplace_back(scratch_.data() + static_cast<std::size_t>(i) * TFieldDef::Size);
  }
  scratch_.clear();
  scratch_.shrink_to_fit();
}

void TDataFile::WriteFieldDefs() {
  // Does nothing unless the definitions changed since the last read or write.
  if (!definitionsChanged_) {
    return;
  }
  const std::int64_t areaSize = static_cast<std::int64_t>(fields_.size()) * DefinitionSize;
  if (areaSize > 0) {
    scratch_.assign(static_cast<std::size_t>(areaSize), 0);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::copy_n(fields_[i].Bytes(), TFieldDef::Size, scratch_.data() + i * TFieldDef::Size);
    }
    cache_.IO().WriteArea(DefinitionsOffset, scratch_.data(), static_cast<std::int32_t>(areaSize),
                          DefinitionsContext());
    scratch_.clear();
    scratch_.shrink_to_fit();
    // The owner may require an immediate flush to disk.
    if (dataOwner_.ForceFlush()) {
      FlushFile();
    }
  }
  // Cleared even when there were no fields to write.
  definitionsChanged_ = false;
}

const TFieldDef *TDataFile::GetFieldDef(std::int16_t number) const {
  // The record-ID and record-hash numbers resolve to built-in definitions that are not in fields_.
  if (number == RecordIDFieldNumber) {
    return &RecordIDFieldDef();
  }
  if (number == RecordHashFieldNumber) {
    return &RecordHashFieldDef();
  }
  // Ordinary numbers are treated as 1-based positions in fields_, while FindFieldDef searches by
  // each field's stored Number.
  if (number < 1 || number > static_cast<std::int32_t>(fields_.size())) {
    return nullptr;
  }
  return &fields_[static_cast<std::size_t>(number - 1)];
}

const TFieldDef *TDataFile::FindFieldDef(std::int16_t number) const {
  if (number == RecordIDFieldNumber || number == RecordHashFieldNumber) {
    return GetFieldDef(number);
  }
  const auto found = std::find_if(fields_.begin(), fields_.end(), [number](const TFieldDef &field) {
    return field.Number() == static_cast<std::uint16_t>(number);
  });
  return found == fields_.end() ? nullptr : &*found;
}

const TFieldDef *TDataFile::FindFieldDefByName(std::string_view name) const {
  // System names are matched first, so they take precedence over a user field of the same name.
  if (SameFieldName(name, RecordIDFieldName)) {
    return &RecordIDFieldDef();
  }
  if (SameFieldName(name, RecordHashFieldName)) {
    return &RecordHashFieldDef();
  }
  const auto found = std::find_if(fields_.begin(), fields_.end(),
                                  [name](const TFieldDef &field) { return SameFieldName(field.Name(), name); });
  return found == fields_.end() ? nullptr : &*found;
}

std::int16_t TDataFile::GetFieldNumber(std::string_view name) const {
  const TFieldDef *definition = FindFieldDefByName(name);
  // Returns 0 when no field has the name.
  return definition == nullptr ? 0 : static_cast<std::int16_t>(definition->Number());
}

void TDataFile::AlterFieldDef(std::int32_t position, const TFieldDef &definition) {
  if (position < 1 || position > static_cast<std::int32_t>(fields_.size())) {
    RaiseError(NEXORA_OUTOFRANGE);
  }
  // A text set longer than its field is refused, as at table creation, not stored cut.
  const TErrorCode refusal = !definition.NameFitted()          ? NEXORA_INVALIDFIELDNAME
                             : !definition.DescriptionFitted() ? NEXORA_INVALIDFLDTYPE
                             : !definition.ValueTextsFitted()  ? NEXORA_INVALIDVCHKSTRUCT
                                                               : NEXORA_NONE;
  if (refusal != NEXORA_NONE) {
    RaiseDefinitionFailure(Engine(), {refusal, position, definition.Name()}, GetErrorName(), GetErrorDatabaseName());
  }
  // Only these attributes are replaced. Type, size, offset and decimals stay as they were, so the
  // record layout does not change.
  TFieldDef &field = fields_[static_cast<std::size_t>(position - 1)];
  field.SetNumber(definition.Number());
  field.SetName(definition.Name());
  field.SetSubtype(definition.Subtype());
  field.SetDescription(definition.Description());
  field.SetRequired(definition.Required());
  field.SetMinimum(definition.Minimum());
  field.SetMaximum(definition.Maximum());
  field.SetDefault(definition.Default());
  definitionsChanged_ = true;
}

// --- header values

double TDataFile::GetLastWriteTime() const { return DecodeHeaderTime(header_.StoredLastWriteTime()); }

void TDataFile::SetHeaderI32(std::size_t offset, std::int32_t value) {
  // An unchanged value does not mark the header pending.
  if (header_.I32(offset) == value) {
    return;
  }
  header_.SetI32(offset, value);
  SetPending();
}

void TDataFile::IncRecordCount() {
  header_.SetI32(DataHeader::RecordCount, header_.RecordCount() + 1);
  SetPending();
}

void TDataFile::DecRecordCount() {
  header_.SetI32(DataHeader::RecordCount, header_.RecordCount() - 1);
  SetPending();
}

void TDataFile::SetRecordCount(std::int32_t count) { SetHeaderI32(DataHeader::RecordCount, count); }

void TDataFile::SetLastRecordID(std::int32_t id) { SetHeaderI32(DataHeader::LastRecordID, id); }

std::int32_t TDataFile::NextRecordID() {
  // For example, after 2147483647 the next record ID is 1.
  const std::int32_t next = NextIdentifier(header_.LastRecordID());
  header_.SetI32(DataHeader::LastRecordID, next);
  SetPending();
  return next;
}

void TDataFile::SetLastAutoInc(std::int32_t value) { SetHeaderI32(DataHeader::LastAutoInc, value); }

std::int32_t TDataFile::NextBlobID() {
  const std::int32_t next = NextIdentifier(header_.LastBlobID());
  // The BLOB ID is stored unsigned, but it follows the same wrap as record IDs.
  header_.SetU32(DataHeader::LastBlobID, static_cast<std::uint32_t>(next));
  SetPending();
  return next;
}

std::int32_t TDataFile::GetFreeRecord() const {
  const std::int32_t head = header_.FreeRecordHead();
  // The head of the free list is reused when it is nonzero. Otherwise a new slot is taken at
  // NextRecordNumber; for example, head 0 and next 8 give 8.
  return head != 0 ? head : header_.NextRecordNumber();
}

void TDataFile::SetFreeRecord(std::int32_t record) { SetHeaderI32(DataHeader::FreeRecordHead, record); }

} // namespace nexora
