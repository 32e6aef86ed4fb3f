// The fast reader of load's lines held against the library's reader: over a table of
// awkward lines, whatever it serves is the value ReadJson builds, to the numbers' types;
// what it declines ReadJson reads, so that the line parser gives ReadJson's value or
// refusal text in every case.
#include <gtest/gtest.h>

#include "cli/json_fast_reader.h"
#include "cli/json_input.h"
#include "cli/json_line_parser.h"
#include "cli/json_typed_text.h"

namespace nexora {
namespace {

using cli::TJson;

// The value a reader gives, as TypedText, or "raises " and the text of its exception.
template <typename TRead> std::string Outcome(TRead read) {
  try {
    return cli::TypedText(read());
  } catch (const std::exception &error) {
    return std::string("raises ") + error.what();
  }
}

TEST(JsonFastReader, ServesOnlyWhatTheLibraryReaderReadsAlike) {
  const struct {
    std::string Text;
    bool Served; // whether the fast reader vouches for the line
  } cases[] = {
      {R"({"RecordID":1,"Id":7,"Name":"customer","Body":{"base64":"AAEC"}})", true},
      {" \t{ \"a\" : [ 1 , -2 , true , false , null , \"x\" , { } , [ ] ] }\r", true},
      {R"({"z":1,"a":2,"m":{"y":3,"b":4}})", true},
      // names given twice: the library's reader refuses them with the name and depth
      {R"({"a":1,"b":2,"a":3})", false},
      {R"({"a":{"x":1,"x":2}})", false},
      {R"([{"x":1},{"y":1,"y":2}])", false},
      {R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})", true},
      // numbers: unsigned from 0 up, signed below, floating with a fraction or exponent
      {"0", true},
      {"-1", true},
      {"1234567890123456789", true},
      {"9223372036854775808", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {"-9223372036854775808", true},
      {"-9223372036854775809", false},
      {"123456789012345678901234567890", false},
      {"-0", false},
      {"[0,-0]", false},
      {R"([0,"x-0"])", false}, // a "-0" in a string is declined for safety
      {R"([0,"2024-05-01",-0.0,-0e0])", true},
      {"[1.0,1e2,-1E-2,0.1,4.9e-324,2.2250738585072011e-308,1.7976931348623157e308]", true},
      {"[1e-400,-1e-400]", true},
      {"1e309", false},
      {"-1e309", false},
      {"[01]", false},
      {"[1.]", false},
      {"[-]", false},
      // strings: escapes, surrogate pairs, UTF-8 and control characters
      {R"("\u00e9\u20AC\u0000\ud83d\ude00\/\b\f\n\r\t\"\\")", true},
      {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"", true},
      {R"("\ud800")", false},
      {R"("\udc00")", false},
      {R"("\ud800\u0041")", false},
      {R"("\x")", false},
      {"\"lone \x80\"", false},
      {"\"\xc0\x80\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xe2\x82\"", false},
      {"\"a\x01\"", false},
      {"\"tab\there\"", false},
      // a byte order mark leads the text only whole
      {"\xef\xbb\xbf{\"a\":1}", false},
      {"\xef\xbb{\"a\":1}", false},
      {"{\"a\":1}\xef\xbb\xbf", false},
      // nesting
      {std::string(300, '[') + std::string(300, ']'), true},
      {std::string(2000, '[') + std::string(2000, ']'), false},
      {std::string(300, '[') + std::string(299, ']'), false},
      // trailing content, broken structure, empty text
      {"{\"a\":1} x", false},
      {"{}{}", false},
      {"1 2", false},
      {"[1]]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {std::string("{}\0", 3), false},
      {"\x0c{}", false},
      {"nul", false},
      {"truex", false},
      {"", false},
      {"   ", false},
  };
  cli::TFastJsonReader fast;
  cli::TJsonLineParser lines;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text.size() > 80 ? std::to_string(c.Text.size()) + " bytes" : ::testing::PrintToString(c.Text));
    const std::string library = Outcome([&] { return cli::ReadJson(c.Text); });
    const std::optional<TJson> served = fast.TryRead(c.Text);
    EXPECT_EQ(served.has_value(), c.Served);
    if (served) {
      EXPECT_EQ(cli::TypedText(*served), library);
    }
    EXPECT_EQ(Outcome([&] { return lines.Read(c.Text); }), library);
  }
}

} // namespace
} // namespace nexora
