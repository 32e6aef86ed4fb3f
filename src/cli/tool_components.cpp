/*
 * Builds the session and table components that one command-line run works through, and stores JSON
 * members into a table's current record. The session is opened and given the run's passwords
 * before the table is pointed at it by name and at the absolute table path. Converted field values
 * go either into a BLOB write stream or, as a variant, through the field's setter.
 */
#include "cli/tool_components.h"

#include <atomic>
#include <filesystem>
#include <set>

#include "cli/text_codec.h"
#include "components/nexora_blob_stream.h"
#include "storage/record/bcd_value.h"
#include "storage/record/field_catalogue.h"
#include "support/date_time.h"

namespace nexora::cli {

namespace {

// Counts runs within the process so that each session name differs, even when runs start on
// different threads.
std::atomic<int> runNumber{0};

// The typed engine value as the field API takes it.
Variant VariantOf(const TFieldValue &value) {
  // There is one case for each alternative of the engine value. Dates become date-times with a
  // zero time, and times become date-times with a zero day. A BCD value becomes its text, or an
  // empty text when BcdToText gives none. A BLOB slot becomes an empty variant.
  struct TVisitor {
    Variant operator()(std::monostate) const { return {}; }
    Variant operator()(bool v) const { return v; }
    Variant operator()(std::int64_t v) const { return v; }
    Variant operator()(double v) const { return v; }
    Variant operator()(const std::string &v) const { return v; }
    Variant operator()(const std::u16string &v) const { return v; }
    Variant operator()(const TByteString &v) const { return TBytes(v.begin(), v.end()); }
    Variant operator()(TDateValue v) const { return TDateTime{EncodeDateTime(v.DayNumber, 0)}; }
    Variant operator()(TTimeValue v) const { return TDateTime{EncodeDateTime(0, v.Milliseconds)}; }
    Variant operator()(TDateTimeValue v) const { return TDateTime{v.Value}; }
    Variant operator()(const TBcdValue &v) const { return TDecimal{BcdToText(v).value_or(std::string())}; }
    Variant operator()(TBlobSlotValue) const { return {}; }
  };
  return std::visit(TVisitor{}, value);
}

} // namespace

TToolComponents::TToolComponents(const std::string &tablePath, const std::vector<std::string> &passwords,
                                 bool forceFlush) {
  session_ = std::make_unique<TNEXORASession>();
  session_->SetSessionName("nexora-table-" + std::to_string(++runNumber));
  session_->SetForceBufferFlush(forceFlush);
  session_->Open();
  for (const std::string &password : passwords) {
    session_->AddPassword(password);
  }
  table_ = std::make_unique<TNEXORATable>();
  table_->SetSessionName(session_->SessionName());
  // A path names its directory as the database.
  table_->SetTableName(std::filesystem::absolute(tablePath).string());
}

TToolComponents::~TToolComponents() {
  // The table goes first, while the session it names still exists.
  table_.reset();
  session_.reset();
}

void ApplyObjectToTable(TNEXORATable &table, const TJson &object, const std::string &where) {
  if (!object.is_object()) {
    throw EValueError(where + ": expected a JSON object");
  }
  // Field names match without regard to case, so two members may name one field.
  std::set<std::int32_t> given;
  for (const auto &[name, value] : object.items()) {
    if (name == "RecordID") {
      continue;
    }
    // A name with no Windows-1252 form matches no field, so it is reported as unknown, as is a
    // field whose number is below 1.
    const std::optional<std::string> bytes = Utf8ToWindows1252(name);
    TField *field = bytes ? table.FindField(*bytes) : nullptr;
    if (field == nullptr || field->FieldNo() < 1) {
      throw EValueError(where + ": unknown field \"" + name + "\"");
    }
    if (!given.insert(field->FieldNo()).second) {
      throw EValueError(where + ": field \"" + name + "\" named twice");
    }
    const TFieldDef &def = table.EngineFieldDef(*field);
    TJsonFieldValue converted;
    if (const std::optional<std::string> problem = JsonToValue(def, value, converted)) {
      throw EValueError(where + ": field \"" + name + "\": " + *problem);
    }
    // BLOB data goes through a write stream rather than the setter; the stream is released when
    // the loop moves on.
    if (auto *blob = std::get_if<std::vector<std::uint8_t>>(&converted)) {
      const std::unique_ptr<TStream> stream = table.CreateBlobStream(*field, bmWrite);
      stream->Write(blob->data(), static_cast<std::int32_t>(blob->size()));
      continue;
    }
    const TFieldValue &typed = std::get<TFieldValue>(converted);
    try {
      field->SetValue(VariantOf(typed));
    } catch (const EDatabaseError &refusal) {
      throw EValueError(where + ": field \"" + name + "\": " +
                        StoreRefusal(def, typed, "more bytes than the field holds"));
    }
  }
}

} // namespace nexora::cli
