/*
 * Keeps the table's full-text index in step with one record's write. TextIndexWords walks the
 * fields named by the index definition in its text index slot and turns each field's text into its
 * indexed words. For a plain field that text is the string value; for a memo, FieldText reads the
 * stored value from the BLOB file. UpdateTextIndex takes the old and new word lists of a record
 * and applies only their differences as key deletions and insertions in the counted tree of that
 * slot.
 */
#include <algorithm>

#include "storage/btree/counted_tree.h"
#include "storage/index/text_index_words.h"
#include "storage/record/field_catalogue.h"
#include "tables/data_session.h"
#include "tables/record_writer.h"

namespace nexora {

// A non-BLOB field that holds no string value gives empty text, so it adds no words.
std::string TRecordWriter::FieldText(const TFieldDef &def, std::span<const std::uint8_t> image) {
  const TRecordView view = View(image);
  if (!FieldKindOf(def).Blob) {
    const TFieldValue value = view.Value(def);
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : std::string();
  }
  const TBlobReference reference = view.BlobReference(def);
  // A first block of 0 or below means there is no stored chain to read, so the memo counts as
  // empty text.
  if (reference.FirstBlock <= 0) {
    return {};
  }
  std::vector<std::uint8_t> value;
  // Any result other than Read raises the memo-corrupt error rather than indexing partial text.
  if (table_.BlobFile().ReadValue(TChangeCheck::None, reference.FirstBlock, reference.BlobID, def.CompressionLevel(),
                                  value) != TBlobReadResult::Read) {
    Raise(NEXORA_MEMOCORRUPT);
  }
  return std::string(value.begin(), value.end());
}

std::vector<TRecordWriter::TFieldWords> TRecordWriter::TextIndexWords(std::span<const std::uint8_t> image) {
  const TIndexDef &def = table_.IndexFile().IndexDef(TextIndexSlot);
  std::vector<TFieldWords> words;
  // An index definition without fields means the table has no text index, so the result is an
  // empty list, which UpdateTextIndex treats as nothing to do.
  if (def.FieldCount() == 0) {
    return words;
  }
  // The parameters are read once and shared by every field of the loop.
  const TTextIndexParams params = table_.IndexFile().ReadTextIndexParams();
  for (std::size_t i = 0; i < def.FieldCount(); ++i) {
    const std::int16_t number = def.FieldNumber(i);
    const TFieldDef *field = table_.FieldDef(number);
    // A field number that names no field of the table raises the out-of-range error, with the
    // number given as the field name.
    if (field == nullptr) {
      directory_.Session().Engine().RaiseError(NEXORA_OUTOFRANGE, TErrorNames{.DatabaseName = directory_.DisplayName(),
                                                                              .TableName = tableName_,
                                                                              .FieldName = std::to_string(number)});
    }
    // The entries keep the definition's order, so entry i of the old and new lists names the same
    // field.
    words.push_back({number, IndexedTextWords(directory_.Session().Engine(), params, table_.DataFile().GetLocaleId(),
                                              tableName_, field->Name(), FieldText(*field, image))});
  }
  return words;
}

void TRecordWriter::UpdateTextIndex(const std::vector<TFieldWords> &oldWords, const std::vector<TFieldWords> &newWords,
                                    std::int32_t oldRecordID, std::int32_t newRecordID, std::int32_t recordNumber) {
  // Either list may be empty. On an insert, for example, the old list is empty and the new one has
  // 2 fields, so fields is 2 and each "before" is the empty list.
  const std::size_t fields = std::max(oldWords.size(), newWords.size());
  if (fields == 0) {
    return;
  }
  const std::uint32_t locale = table_.DataFile().GetLocaleId();
  TCountedTree tree(table_.IndexFile(), TextIndexSlot);
  // The key buffer and the tree path are reused for every word of every field.
  std::vector<std::uint8_t> key(TextKeyLength);
  TKeyPath path;
  static const std::vector<std::string> none;
  for (std::size_t i = 0; i < fields; ++i) {
    const std::int16_t number = i < newWords.size() ? newWords[i].Field : oldWords[i].Field;
    const std::vector<std::string> &before = i < oldWords.size() ? oldWords[i].Words : none;
    const std::vector<std::string> &after = i < newWords.size() ? newWords[i].Words : none;
    // Deleted keys are built with the old record ID and inserted ones with the new, so
    // TextWordChanges is told whether the two IDs match.
    const TTextWordChanges changes = TextWordChanges(locale, before, after, oldRecordID == newRecordID);
    for (const std::string &word : changes.Deleted) {
      BuildTextKey(locale, number, word, oldRecordID, key.data());
      tree.DeleteKey(key.data(), path);
    }
    for (const std::string &word : changes.Inserted) {
      BuildTextKey(locale, number, word, newRecordID, key.data());
      tree.InsertKey(key.data(), recordNumber, path);
    }
  }
}

} // namespace nexora
