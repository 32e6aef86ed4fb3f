/*
 * Reads one JSON document with the library's SAX parser. Each event the parser emits reaches
 * TLibraryEvents, which forwards it to a TJsonBuilder, and ReadJson takes the finished value from
 * the builder once sax_parse returns. Each event handler returns true so the parse runs on; a
 * syntax error comes back as a thrown exception, not as a return value.
 */
#include "cli/json_input.h"

namespace nexora::cli {

namespace {

// The events of the library's parser passed on to the builder.
class TLibraryEvents {
public:
  explicit TLibraryEvents(TJsonBuilder &builder) : builder_(builder) {}

  bool null() {
    builder_.Null();
    return true;
  }
  bool boolean(bool value) {
    builder_.Boolean(value);
    return true;
  }
  bool number_integer(TJson::number_integer_t value) {
    builder_.Integer(value);
    return true;
  }
  bool number_unsigned(TJson::number_unsigned_t value) {
    builder_.Unsigned(value);
    return true;
  }
  // The number's source text is dropped, and only the parsed double goes to the builder.
  bool number_float(TJson::number_float_t value, const TJson::string_t &) {
    builder_.Float(value);
    return true;
  }
  bool string(TJson::string_t &value) {
    builder_.String(std::move(value));
    return true;
  }
  // JSON text holds no binary values; the library's interface asks for the event anyway.
  bool binary(TJson::binary_t &value) {
    builder_.Binary(std::move(value));
    return true;
  }
  bool start_object(std::size_t) {
    builder_.StartObject();
    return true;
  }
  bool key(TJson::string_t &name) {
    builder_.Key(std::move(name));
    return true;
  }
  bool end_object() {
    builder_.End();
    return true;
  }
  bool start_array(std::size_t) {
    builder_.StartArray();
    return true;
  }
  bool end_array() {
    builder_.End();
    return true;
  }

  // Throwing here makes sax_parse raise the library's own exception, with its text. Returning
  // false would only end the parse, and ReadJson would go on to Take a partial value.
  template <typename TException> bool parse_error(std::size_t, const std::string &, const TException &error) {
    throw error;
  }

private:
  TJsonBuilder &builder_;
};

} // namespace

TJson ReadJson(std::string_view text) {
  TJsonBuilder builder;
  TLibraryEvents events(builder);
  TJson::sax_parse(text.begin(), text.end(), &events);
  return builder.Take();
}

} // namespace nexora::cli
