// Locate and Lookup: a search image in the spare buffer, found by the cursor.
#include "components/nexora_dataset.h"

#include <algorithm>
#include <limits>

#include "components/table_messages.h"
#include "cursor/record_locator.h"
#include "dataset/dataset_error.h"
#include "dataset/field_conversion.h"
#include "engine/engine_error.h"
#include "support/short_text.h"

namespace nexora {

bool TNEXORADataSet::Locate(const std::string &keyFields, const std::vector<Variant> &keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // If the search fails, the method returns before DoAfterScroll.
  bool found = LocateInSpareBuffer(keyFields, keyValues, options);
  if (!found) {
    return false;
  }
  try {
    Resync({.Exact = true, .Center = true});
  } catch (const ENEXORAEngineError &error) {
    // NEXORA_NOCURRREC during Resync is reported as not found; any other engine error propagates.
    // DoAfterScroll still runs in the not-found case.
    if (error.ErrorCode() != NEXORA_NOCURRREC) {
      throw;
    }
    found = false;
  }
  DoAfterScroll();
  return found;
}

std::vector<Variant> TNEXORADataSet::Lookup(const std::string &keyFields, const std::vector<Variant> &keyValues,
                                            const std::string &resultFields) {
  CheckBrowseMode();
  CursorPosChanged();
  // Result fields are checked before the search. A failed search returns an empty vector.
  const std::vector<TField *> results = FieldList(resultFields);
  if (results.empty()) {
    Error(FormatDataSetMessage(SFieldNotFound, resultFields));
  }
  if (!LocateInSpareBuffer(keyFields, keyValues, {})) {
    return {};
  }
  const std::span<std::uint8_t> found = SpareBuffer();
  // Calculated fields are computed on the found record in the spare buffer. dsCalcFields then
  // makes each Value read from that buffer, so the current record is left in place.
  GetCalcFields(found);
  SetCalcBuffer(found);
  TTempState calculating(*this, dsCalcFields);
  std::vector<Variant> values;
  values.reserve(results.size());
  for (const TField *field : results) {
    values.push_back(field->Value());
  }
  return values;
}

bool TNEXORADataSet::LocateInSpareBuffer(const std::string &keyFields, const std::vector<Variant> &keyValues,
                                         TLocateOptions options) {
  const std::vector<TField *> fields = FieldList(keyFields);
  if (fields.empty()) {
    DatabaseError(SNoLocateFields);
  }
  if (fields.size() > MaxLocateFields) {
    DatabaseError(STooManyLocateFields);
  }
  if (keyValues.size() != fields.size()) {
    DatabaseError(SLocateValueCount);
  }
  // filterBuffer_ points at the spare buffer under dsFilter, so each SetValue writes the search
  // values into the spare image rather than the current record.
  const std::span<std::uint8_t> image = Image(SpareBuffer());
  filterBuffer_ = SpareBuffer();
  TTempState filtering(*this, dsFilter);
  cursor_->ClearRecord(image);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->IsBlob()) {
      Error(FormatDataSetMessage(SBlobFieldInLocate, fields[i]->FieldName()));
    }
    fields[i]->SetValue(keyValues[i]);
  }
  std::int16_t partialLength = 0;
  // A partial key applies only to a string last field. Its length is the string form of the last
  // value, capped at the int16 maximum; for example, "Sm" gives 2.
  if (options.Has(loPartialKey) && fields.back()->DataType() == ftString) {
    const std::size_t length = VariantToString(keyValues.back(), ftString).size();
    partialLength = static_cast<std::int16_t>(std::min<std::size_t>(length, std::numeric_limits<std::int16_t>::max()));
  }
  std::vector<std::int16_t> numbers;
  numbers.reserve(fields.size());
  for (const TField *field : fields) {
    numbers.push_back(EngineFieldNumber(*field));
  }
  // The image serves as both the search key and the output that receives the found record.
  return cursor_->Locator().LocateRecord(numbers, image, partialLength, options.Has(loCaseInsensitive), image);
}

std::int16_t TNEXORADataSet::EngineFieldNumber(const TField &field) const {
  // Engine field numbers start at 1 and are matched to the field's name with SameText. A name with
  // no match raises an error.
  for (std::int16_t number = 1; number <= cursor_->FieldCount(); ++number) {
    if (SameText(cursor_->FieldDef(number).Name(), field.FieldName())) {
      return number;
    }
  }
  Error(FormatDataSetMessage(SFieldNotFound, field.FieldName()));
}

TRecordLocator::TLocatePath TNEXORADataSet::LastLocatePath() const { return OpenCursorOrRaise().Locator().LastLocatePath(); }

} // namespace nexora
