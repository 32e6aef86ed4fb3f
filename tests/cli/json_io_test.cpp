// The tool's JSON seams over the JSON library: the value its parser's events build for load,
// update and create (held against parse(), names given twice refused), the printing dump
// does through its serializer (held against dump()), base64 and the line reader (held
// against std::getline), over tables of awkward cases.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/json_input.h"
#include "cli/json_output.h"
#include "cli/line_reader.h"
#include "cli/text_codec.h"

namespace nexora {
namespace {

using cli::TJson;

// What dump() prints for the value, or the text of the exception it raises.
template <typename TValue> std::string LibraryDump(const TValue &value) {
  try {
    return TJson(value).dump();
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
}

template <typename TAppend> std::string OwnDump(TAppend &&append) {
  std::string out = "prefix ";
  try {
    append(out);
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
  EXPECT_EQ(out.substr(0, 7), "prefix ") << "the writer appends";
  return out.substr(7);
}

// Appends the string, or nothing when the writer refuses it.
void AppendJsonStringOrNothing(std::string_view text, std::string &out) {
  try {
    cli::AppendJsonString(text, out);
    ADD_FAILURE() << "printed " << out;
  } catch (const nlohmann::json::type_error &) {
  }
}

TEST(JsonWriter, StringsAsTheLibraryDumpsThem) {
  std::vector<std::string> cases = {"",
                                    "plain words",
                                    "quote \" backslash \\ slash /",
                                    "\b\f\n\r\t",
                                    std::string("nul \0 inside", 12),
                                    "\x7f delete is not escaped",
                                    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",     // 2, 3 and 4 bytes
                                    "\xef\xbf\xbf \xf4\x8f\xbf\xbf",                 // U+FFFF, U+10FFFF
                                    "lone continuation \x80",
                                    "overlong \xc0\x80",
                                    "overlong \xe0\x80\x80",
                                    "surrogate \xed\xa0\x80",
                                    "past U+10FFFF \xf4\x90\x80\x80",
                                    "\xf5\x80\x80\x80",
                                    "cut at the end \xe2\x82",
                                    "cut before ASCII \xe2\x82x",
                                    "Windows-1252 byte \xe9 as it is"};
  for (int c = 0; c < 0x20; ++c) {
    cases.push_back("control " + std::string(1, static_cast<char>(c)) + " end");
  }
  for (const std::string &text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonString(text, out); }), LibraryDump(text));
  }
}

TEST(JsonWriter, AFailedStringLeavesTheTextAsItWasAndTheNextOnePrints) {
  std::string out = "{";
  AppendJsonStringOrNothing("\"ok\" \xff after", out);
  EXPECT_EQ(out, "{");
  cli::AppendJsonString("caf\xc3\xa9\n", out);
  EXPECT_EQ(out, "{\"caf\xc3\xa9\\n\"");
}

TEST(JsonWriter, NumbersAndLiteralsAsTheLibraryDumpsThem) {
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42},
                                   std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonInteger(value, out); }), LibraryDump(value));
  }
  for (const double value : {0.0, -0.0, 1.5, -2.25, 0.1, 1e300, 5e-324, 123456789012345678.0,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonDouble(value, out); }), LibraryDump(value)) << value;
  }
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonBool(true, out); }), "true");
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonBool(false, out); }), "false");
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonNull(out); }), "null");
}

TEST(JsonWriter, BytesAsBase64Objects) {
  const struct {
    std::vector<std::uint8_t> Bytes;
    const char *Json;
  } cases[] = {{{}, R"({"base64":""})"},
               {{'f'}, R"({"base64":"Zg=="})"},
               {{'f', 'o'}, R"({"base64":"Zm8="})"},
               {{'f', 'o', 'o'}, R"({"base64":"Zm9v"})"},
               {{0x00, 0xff, 0xfe, 0x3e}, R"({"base64":"AP/+Pg=="})"}};
  for (const auto &c : cases) {
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonBytes(c.Bytes, out); }), c.Json);
  }
}

TEST(Base64, DecodesStandardTextOnly) {
  const struct {
    const char *Text;
    std::optional<std::string> Bytes;
  } cases[] = {{"", ""},
               {"Zg==", "f"},
               {"Zm8=", "fo"},
               {"Zm9v", "foo"},
               {"Zm9vYmFy", "foobar"},
               {"AP/+Pg==", std::string("\x00\xff\xfe\x3e", 4)},
               {"Zh==", "f"}, // bits below the last byte are not checked
               {"Zg=", std::nullopt},
               {"Zg", std::nullopt},
               {"Z===", std::nullopt},
               {"====", std::nullopt},
               {"Zg=a", std::nullopt},
               {"Zg==Zg==", std::nullopt},
               {"Zm9v!AAA", std::nullopt},
               {"Zm9v AAA", std::nullopt},
               {"Zm-_", std::nullopt}, // the URL alphabet is not base64 here
               {"Zm9\xc3", std::nullopt}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const std::optional<std::vector<std::uint8_t>> bytes = cli::Base64Decode(c.Text);
    ASSERT_EQ(bytes.has_value(), c.Bytes.has_value());
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.Bytes);
    }
  }
}

TEST(Base64, EveryLengthRoundTrips) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t state = 7;
  for (std::size_t length = 0; length < 300; ++length) {
    std::string text;
    cli::AppendBase64(bytes, text);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(cli::Base64Decode(text), bytes) << length;
    state = state * 1103515245U + 12345U;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
}

// What parse() makes of the text (its dump, with every number's type), or its exception.
std::string LibraryParse(std::string_view text) {
  try {
    return TJson::parse(text).dump();
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
}

std::string OwnParse(std::string_view text) {
  try {
    return cli::ReadJson(text).dump();
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
}

// The types of a value's numbers, depth first: signed and unsigned integers print alike.
std::string TypesOf(const TJson &value) {
  std::string types = value.type_name();
  if (value.is_number_unsigned()) {
    types += "(unsigned)";
  }
  for (const TJson &element : value) {
    if (value.is_structured()) {
      types += " " + TypesOf(element);
    }
  }
  return types;
}

// Every kind of value in every place a value goes: the document itself, an array's
// elements, an object's members, nested either way; refusals with the library's own text.
TEST(JsonReader, BuildsWhatTheLibraryParses) {
  const std::string cases[] = {
      R"({"RecordID":1,"Id":1,"Name":"customer","Body":{"base64":"AAEC"}})",
      " \t{ \"a\" : [ 1 , -2 , true , false , null , \"x\" , { } , [ ] ] }\r\n ",
      R"([{"a":[{"b":[]},{"c":{"d":[1,[2,[3]]]}}]},"s",0.5,{}])",
      R"({"z":1,"a":2,"m":{"y":3,"b":4}})", // members keep the text's order
      R"("\u00e9\u20AC\u0000\ud83d\ude00")",
      "0",
      "-0",
      "1234567890123456789",
      "-9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-0.0",
      "4.9e-324",
      "true",
      "null",
      "1e309", // beyond a double: out_of_range
      "\xef\xbb\xbf{\"a\":1}",
      "\"lone \x80\"",
      "{\"a\":1,}",
      "{\"a\":1} x",
      "",
      std::string(300, '[') + std::string(300, ']'),
      std::string(300, '[') + std::string(299, ']'),
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(OwnParse(text), LibraryParse(text));
    try {
      EXPECT_EQ(TypesOf(cli::ReadJson(text)), TypesOf(TJson::parse(text)));
    } catch (const nlohmann::json::exception &) {
    }
  }
}

// A name given twice in one object is refused with the name and the object's depth (arrays
// count), as soon as the second key is read: before a fault later in the text.
TEST(JsonReader, RefusesANameGivenTwiceInOneObject) {
  const struct {
    const char *Text;
    const char *Name;
    int Depth;
  } cases[] = {{R"({"a":1,"b":2,"a":3})", "a", 0},
               {R"({"a":{"x":1,"x":2}})", "x", 1},
               {R"([{"x":1},{"y":1,"y":2}])", "y", 1},
               {R"({"a":[[{"k":0,"k":0}]]})", "k", 3},
               {R"({"a":1,"a":)", "a", 0},
               {R"({"café":1,"café":2})", "café", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      cli::ReadJson(c.Text);
      ADD_FAILURE() << "read";
    } catch (const cli::ERepeatedName &error) {
      EXPECT_EQ(error.Name(), c.Name);
      EXPECT_EQ(error.Depth(), c.Depth);
      EXPECT_EQ(error.what(), "\"" + std::string(c.Name) + "\" named twice");
    }
  }
  // The same name in two objects is no repeat.
  EXPECT_EQ(cli::ReadJson(R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})").dump(),
            R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})");
}

std::vector<std::string> GetlineLines(const std::string &input) {
  std::istringstream in(input);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(LineReader, LinesAsGetlineGivesThem) {
  const std::string longLine(3 << 20, 'x'); // longer than a block of the reader
  const std::string cases[] = {"",
                               "\n",
                               "one",
                               "one\n",
                               "one\ntwo",
                               "one\n\n\ntwo\n",
                               "crlf\r\nline\r\n",
                               std::string("nul\0inside\n", 11),
                               longLine + "\nshort\n" + longLine,
                               "a\n" + std::string((1 << 20) - 2, 'b') + "\nc"};
  for (const std::string &input : cases) {
    SCOPED_TRACE(input.size() > 40 ? std::to_string(input.size()) + " bytes" : ::testing::PrintToString(input));
    std::istringstream in(input);
    cli::TLineReader reader(in);
    std::vector<std::string> lines;
    while (const std::optional<std::string_view> line = reader.Next()) {
      lines.emplace_back(*line);
    }
    EXPECT_EQ(lines, GetlineLines(input));
  }
}

} // namespace
} // namespace nexora
