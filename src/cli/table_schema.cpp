/*
 * Converts a JSON schema into a table definition, and an open table back into JSON.
 * SchemaToDefinition reads the "fields" array first and numbers fields from 1 in array order. It
 * then builds indexes whose field lists are resolved against those fields, and finally reads the
 * text-index fields and the header values. Every member is read through Member, which uses a
 * fallback for absent or null members and refuses wrong types and out-of-range integers. Every
 * text the table keeps passes through StoredText into Windows-1252 and then a length check.
 * TableInfo reads header values, field definitions and index slots from the cursor's data and
 * index files and turns stored texts back into UTF-8.
 */
#include "cli/table_schema.h"

#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/text_codec.h"
#include "storage/record/data_file_header.h"
#include "storage/record/field_catalogue.h"
#include "storage/record/field_def_rules.h"
#include "support/short_text.h"

namespace nexora::cli {

namespace {

// A name's position in the array is its stored code. NameIndex turns a name into that position,
// and TableInfo turns a code back into a name, showing any code above 3 as the last entry.
constexpr std::array<std::string_view, 4> CompressionNames = {"icNone", "icDuplicateByte", "icTrailingByte", "icFull"};
// Stored character-case codes 0, 1 and 2 map to these names by position; TableInfo shows any
// higher code as "upper".
constexpr std::array<std::string_view, 3> CharCaseNames = {"none", "lower", "upper"};

// A schema text as the table keeps it: its Windows-1252 bytes. `where` names the text in
// the refusal of one the code page cannot hold.
std::string StoredText(const std::string &text, const std::string &where) {
  // An empty result means some character has no Windows-1252 byte, so the text is refused rather
  // than stored altered.
  std::optional<std::string> bytes = Utf8ToWindows1252(text);
  if (!bytes) {
    throw EUsageError(where + " \"" + text + "\" cannot be stored in the table's character set (Windows-1252)");
  }
  return std::move(*bytes);
}

// The names of a list "A;B;C" (blanks around each name dropped), as the table keeps them.
std::vector<std::string> StoredNames(const std::string &list, const std::string &where) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The loop runs while start <= size so the piece after the last ';' is also taken; a missing ';'
  // is clamped to the end of the list. Example: in "A; B;;C" the pieces are "A", " B", "" and "C".
  // This gives the names A, B and C, because the empty piece is dropped. An empty list gives no
  // names.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    // Blanks are ASCII, never part of a multi-byte UTF-8 character, so trimming before the
    // conversion is safe.
    const std::string name = TrimText(std::string_view(list).substr(start, end - start));
    if (!name.empty()) {
      names.push_back(StoredText(name, where));
    }
    start = end + 1;
  }
  return names;
}

// An integer member must fit its header or definition slot: a number is refused, never
// wrapped into the slot's width.
template <typename T> bool FitsMember(const TJson &value) {
  // Only integer types other than bool are range-checked. For bool and string this returns true,
  // and a mismatch is left to get<T> in Member.
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // A fractional number such as 2.5 is refused for an integer slot instead of being truncated.
    if (!value.is_number_integer()) {
      return false;
    }
    // Unsigned and signed JSON integers are compared through their own widest type. Example: 300
    // does not fit a std::uint8_t slot and -1 does not fit a std::uint16_t slot, so both are
    // refused.
    return value.is_number_unsigned() ? std::in_range<T>(value.get<std::uint64_t>())
                                      : std::in_range<T>(value.get<std::int64_t>());
  }
  return true;
}

template <typename T> T Member(const TJson &object, const char *name, T fallback) {
  // An absent member and an explicit null both take the fallback, so "size": null behaves as an
  // omitted size.
  if (!object.contains(name) || object[name].is_null()) {
    return fallback;
  }
  const TJson &value = object[name];
  // An integer that failed the check is reported as out of range; any other value that failed is
  // reported as the wrong type.
  if (!FitsMember<T>(value)) {
    throw EUsageError(std::string("schema member \"") + name +
                      (value.is_number_integer() ? "\" is out of range" : "\" has the wrong type"));
  }
  // get<T> throws a json exception on a type mismatch, such as a number where a string is
  // expected. That exception is reported as the wrong type.
  try {
    return value.get<T>();
  } catch (const nlohmann::json::exception &) {
    throw EUsageError(std::string("schema member \"") + name + "\" has the wrong type");
  }
}

// A text member of a schema object, as the table keeps it; refused when longer than the
// `limit` characters its place in the table holds.
std::string TextMember(const TJson &object, const char *name, const std::string &where, std::size_t limit) {
  const std::string place = where + " " + name;
  // The limit is checked on the Windows-1252 bytes, one per character, so the count is of the
  // characters the table keeps rather than the UTF-8 bytes given.
  std::string text = StoredText(Member<std::string>(object, name, ""), place);
  if (text.size() > limit) {
    throw EUsageError(place + " is " + std::to_string(text.size()) + " characters long; the table keeps at most " +
                      std::to_string(limit));
  }
  return text;
}

// The field's default, minimum and maximum must stand for values the field holds: a text
// longer than a string field, bytes beyond a bytes field.
void CheckValueTextsFit(const TFieldDef &def, const std::string &where) {
  // The default, minimum and maximum are each checked with ValueTextFits, whose Use tells bounds
  // from the default. A refusal reports the stored text's length and ValueTextRoom, or 0 when
  // ValueTextRoom gives no value.
  const struct {
    const char *Name;
    std::string Text;
    TValueTextUse Use;
  } texts[] = {{"min", def.Minimum(), TValueTextUse::Bound},
               {"max", def.Maximum(), TValueTextUse::Bound},
               {"default", def.Default(), TValueTextUse::Default}};
  for (const auto &text : texts) {
    if (!ValueTextFits(def, text.Text, text.Use)) {
      throw EUsageError(where + " " + text.Name + " is " + std::to_string(text.Text.size()) +
                        " characters long; the field holds at most " + std::to_string(ValueTextRoom(def).value_or(0)));
    }
  }
}

// Names are compared with SameText and the first matching field wins. The name arrives as stored
// bytes, so the refusal converts it back to UTF-8 for the message.
std::int16_t FieldNumberByName(const TTableDefinition &definition, const std::string &name) {
  for (const TFieldDef &def : definition.Fields) {
    if (SameText(def.Name(), name)) {
      return static_cast<std::int16_t>(def.Number());
    }
  }
  throw EUsageError("schema names an unknown field \"" + Windows1252ToUtf8(name) + "\"");
}

// The comparison is exact, so a name differing only in case (such as "ICNONE") is refused. The
// position found becomes the stored code.
std::uint8_t NameIndex(std::string_view name, std::span<const std::string_view> names, const char *what) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      return static_cast<std::uint8_t>(i);
    }
  }
  throw EUsageError(std::string("unknown ") + what + " \"" + std::string(name) + "\"");
}

// Index `position` (from 1) of the schema's "indexes".
TIndexDef IndexOf(const TTableDefinition &definition, const TJson &index, std::size_t position) {
  const std::string where = "index " + std::to_string(position);
  TIndexDef def;
  def.SetName(TextMember(index, "name", where, TIndexDef::MaxNameLength));
  const std::vector<std::string> fields = StoredNames(Member<std::string>(index, "fields", ""), where + " fields");
  const std::vector<std::string> descending =
      StoredNames(Member<std::string>(index, "descFields", ""), where + " descFields");
  // The count is checked after both lists are split but before any name is resolved. Example: an
  // empty "fields" is refused here, even when descFields names something.
  if (fields.empty() || fields.size() > 128) {
    throw EUsageError("an index needs 1 to 128 fields");
  }
  // Key position i takes the field's number, and the field is descending when descFields names it
  // under SameText. A name in descFields that is not among the fields has no effect.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    def.SetFieldNumber(i, FieldNumberByName(definition, fields[i]));
    def.SetFieldDescending(i, std::any_of(descending.begin(), descending.end(),
                                          [&](const std::string &name) { return SameText(name, fields[i]); }));
  }
  def.SetFieldCount(static_cast<std::uint8_t>(fields.size()));
  // A primary index is stored as unique even when its "unique" member is false or missing.
  def.SetUnique(Member<bool>(index, "unique", false) || Member<bool>(index, "primary", false));
  def.SetDescending(Member<bool>(index, "descending", false));
  def.SetCaseInsensitive(Member<bool>(index, "caseInsensitive", false));
  def.SetCompression(NameIndex(Member<std::string>(index, "compression", "icNone"), CompressionNames, "compression"));
  return def;
}

} // namespace

TTableDefinition SchemaToDefinition(const TJson &schema) {
  if (!schema.is_object() || !schema.contains("fields") || !schema["fields"].is_array()) {
    throw EUsageError("a schema is a JSON object with a \"fields\" array");
  }
  TTableDefinition definition;
  for (const TJson &field : schema["fields"]) {
    // `where` names the field by its position from 1, which is also the number it is given below.
    const std::string where = "field " + std::to_string(definition.Fields.size() + 1);
    if (!field.is_object()) {
      throw EUsageError("each field of a schema is a JSON object");
    }
    const std::string type = Member<std::string>(field, "type", "");
    // A null result means the type name is not known; otherwise the entry gives the stored type,
    // subtype, kind and the declared size for a new field.
    const TFieldKindEntry *kind = FieldKindByName(type);
    if (kind == nullptr) {
      throw EUsageError("unknown field type \"" + type + "\"");
    }
    TFieldDef def;
    def.SetNumber(static_cast<std::uint16_t>(definition.Fields.size() + 1));
    def.SetName(TextMember(field, "name", where, TFieldDef::MaxNameLength));
    def.SetType(kind->Type);
    def.SetSubtype(kind->Subtype);
    // For a BCD kind the declared size is not set: "size" (default NewDeclared) only supplies the
    // fallback for decimals. Example: {"size": 4} gives 4 decimals, and {"size": 4, "decimals": 2}
    // gives 2, though size is still read and range-checked.
    if (kind->Kind == TFieldKind::BCD) {
      // The size of a BCD kind goes to its decimals.
      const std::uint8_t size = Member<std::uint8_t>(field, "size", static_cast<std::uint8_t>(kind->NewDeclared));
      def.SetDecimals(Member<std::uint8_t>(field, "decimals", size));
    } else {
      // Other kinds take "size" as the declared size (default NewDeclared), and decimals default
      // to 0.
      def.SetDeclaredSize(Member<std::uint16_t>(field, "size", kind->NewDeclared));
      def.SetDecimals(Member<std::uint8_t>(field, "decimals", 0));
    }
    def.SetRequired(Member<bool>(field, "required", false));
    def.SetCharCase(NameIndex(Member<std::string>(field, "charCase", "none"), CharCaseNames, "character case"));
    def.SetMinimum(TextMember(field, "min", where, TFieldDef::MaxTextLength));
    def.SetMaximum(TextMember(field, "max", where, TFieldDef::MaxTextLength));
    def.SetDefault(TextMember(field, "default", where, TFieldDef::MaxTextLength));
    // Min, max and default are set after type, subtype and size so this check judges them against
    // the field as it will be created.
    CheckValueTextsFit(def, where);
    def.SetCompressionLevel(Member<std::uint8_t>(field, "compression", 0));
    def.SetDescription(TextMember(field, "description", where, TFieldDef::MaxTextLength));
    definition.Fields.push_back(def);
  }
  // Indexes are read only after all fields, so their lists can name any field. `position` counts
  // primary and secondary indexes together, so messages name an index by its place in the array.
  if (schema.contains("indexes")) {
    std::size_t position = 0;
    for (const TJson &index : schema["indexes"]) {
      TIndexDef def = IndexOf(definition, index, ++position);
      // "primary" is read here a second time, after IndexOf used it to force uniqueness, to choose
      // where the index goes. A second primary index is refused.
      if (Member<bool>(index, "primary", false)) {
        if (definition.PrimaryIndex) {
          throw EUsageError("a schema has at most one primary index");
        }
        definition.PrimaryIndex = def;
      } else {
        definition.SecondaryIndexes.push_back(def);
      }
    }
  }
  // Each name in the ";"-separated list is resolved to a field number with the same lookup that
  // index field lists use.
  for (const std::string &name : StoredNames(Member<std::string>(schema, "textIndexFields", ""), "textIndexFields")) {
    definition.TextIndexFields.push_back(FieldNumberByName(definition, name));
  }
  definition.BlobBlockSize = Member<std::uint32_t>(schema, "blobBlockSize", 512);
  definition.IndexPageSize = Member<std::uint32_t>(schema, "indexPageSize", 4096);
  definition.Description = TextMember(schema, "description", "table", DataHeader::MaxDescriptionLength);
  definition.LocaleId = Member<std::uint32_t>(schema, "locale", 0);
  definition.UserMajorVersion = Member<std::uint16_t>(schema, "userMajorVersion", 0);
  definition.UserMinorVersion = Member<std::uint16_t>(schema, "userMinorVersion", 0);
  // The password is taken as given, without Windows-1252 conversion or a length limit. A non-empty
  // password marks the table encrypted.
  definition.Password = Member<std::string>(schema, "password", "");
  definition.Encrypted = !definition.Password.empty();
  return definition;
}

// Every stored text goes back through Windows1252ToUtf8, and lists are ";"-joined, so the output
// matches the text forms a schema uses.
TJson TableInfo(TDataCursor &cursor) {
  const TDataFile &data = cursor.Table().DataFile();
  const TIndexFile &index = cursor.Table().IndexFile();
  TJson info;
  info["recordCount"] = data.GetRecordCount();
  info["recordSize"] = data.GetRecordSize();
  info["blobBlockSize"] = data.GetBlobBlockSize();
  info["indexPageSize"] = data.GetIndexPageSize();
  info["encrypted"] = data.IsEncrypted();
  info["locale"] = data.GetLocaleId();
  info["description"] = Windows1252ToUtf8(data.GetDescription());
  info["userMajorVersion"] = data.GetUserMajorVersion();
  info["userMinorVersion"] = data.GetUserMinorVersion();
  info["lastRecordID"] = data.GetLastRecordID();
  info["lastAutoIncValue"] = data.GetLastAutoInc();
  TJson fields = TJson::array();
  // Fields are numbered from 1 to FieldCount, the same numbering SchemaToDefinition gives them in
  // array order.
  for (std::int16_t number = 1; number <= cursor.FieldCount(); ++number) {
    const TFieldDef &def = cursor.FieldDef(number);
    fields.push_back({{"number", number},
                      {"name", Windows1252ToUtf8(def.Name())},
                      {"kind", std::string(FieldKindOf(def).Name)},
                      {"size", def.DeclaredSize()},
                      {"decimals", def.Decimals()},
                      {"required", def.Required()},
                      {"charCase", std::string(CharCaseNames[std::min<std::size_t>(def.CharCase(), 2)])},
                      {"min", Windows1252ToUtf8(def.Minimum())},
                      {"max", Windows1252ToUtf8(def.Maximum())},
                      {"default", Windows1252ToUtf8(def.Default())},
                      {"compression", def.CompressionLevel()},
                      {"description", Windows1252ToUtf8(def.Description())}});
  }
  info["fields"] = fields;
  TJson indexes = TJson::array();
  // Key field numbers -1 and -2 are shown as RecordID and RecordHash; any other number is looked
  // up among the table's fields.
  const auto fieldName = [&](std::int16_t number) {
    return number == -1   ? std::string("RecordID")
           : number == -2 ? std::string("RecordHash")
                          : Windows1252ToUtf8(cursor.FieldDef(number).Name());
  };
  // Slots 0 through SecondaryCount are listed, then the slots up to TextIndexSlot are skipped, and
  // TextIndexSlot itself is listed. Example: with 2 secondary indexes, slots 0, 1, 2 and
  // TextIndexSlot appear.
  for (std::int32_t slot = 0; slot <= TextIndexSlot; ++slot) {
    if (slot > index.SecondaryCount() && slot != TextIndexSlot) {
      continue;
    }
    const TIndexDef &def = index.IndexDef(slot);
    std::string names;
    std::string descending;
    for (std::size_t i = 0; i < def.FieldCount(); ++i) {
      const std::string name = fieldName(def.FieldNumber(i));
      names += (names.empty() ? "" : ";") + name;
      if (def.FieldDescending(i)) {
        descending += (descending.empty() ? "" : ";") + name;
      }
    }
    // Slot 0 is reported as unique whatever its stored flag says.
    indexes.push_back({{"number", slot},
                       {"name", Windows1252ToUtf8(def.Name())},
                       {"fields", names},
                       {"descFields", descending},
                       {"unique", slot == 0 || def.Unique()},
                       {"descending", def.Descending()},
                       {"caseInsensitive", def.CaseInsensitive()},
                       {"compression", std::string(CompressionNames[std::min<std::size_t>(def.Compression(), 3)])},
                       {"keyLength", def.KeyLength()}});
  }
  info["indexes"] = indexes;
  return info;
}

} // namespace nexora::cli
