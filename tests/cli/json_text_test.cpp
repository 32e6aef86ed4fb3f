// The tool's own JSON text: the writer dump prints with, the reader load parses with, base64
// and the line reader, each held against what it stands in for (the JSON library's dump()
// and parse(), std::getline) over tables of awkward cases.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/json_reader.h"
#include "cli/json_writer.h"
#include "cli/line_reader.h"
#include "cli/text_codec.h"

namespace nexora {
namespace {

using cli::TJson;

// What dump() prints for the value, or the text of the exception it raises.
template <typename TValue> std::string LibraryDump(const TValue &value) {
  // Turning an exception into its text makes a case the library refuses, such as invalid UTF-8,
  // which dump() rejects with a type_error, compare equal only when the writer raises the same
  // exception with the same message.
  try {
    return TJson(value).dump();
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
}

// Runs the writer against a string that already holds a 7-byte "prefix " and returns only what it
// added, so a writer that clears or overwrites its output fails the check below instead of passing
// unnoticed.
template <typename TAppend> std::string OwnDump(TAppend &&append) {
  std::string out = "prefix ";
  try {
    append(out);
  } catch (const nlohmann::json::exception &error) {
    return std::string("raises ") + error.what();
  }
  // Reached only when append returned normally; after a throw the partial text is never inspected,
  // because the case's result is the exception's text.
  EXPECT_EQ(out.substr(0, 7), "prefix ") << "the writer appends";
  return out.substr(7);
}

TEST(JsonWriter, StringsAsTheLibraryDumpsThem) {
  // The table mixes valid UTF-8 of every width with broken sequences; dump() raises on the broken
  // ones, so each must raise the same exception from AppendJsonString, and each valid one must
  // print byte for byte the same.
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
    // The lambda captures text by reference, which is safe because it runs before the loop moves
    // on to the next case.
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonString(text, out); }), LibraryDump(text));
  }
}

TEST(JsonWriter, NumbersAndLiteralsAsTheLibraryDumpsThem) {
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42},
                                   std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonInteger(value, out); }), LibraryDump(value));
  }
  // The values include -0.0, the smallest subnormal and the largest double, and NaN and infinity,
  // which the library dumps as null rather than raising, so the writer must print null for them
  // too.
  for (const double value : {0.0, -0.0, 1.5, -2.25, 0.1, 1e300, 5e-324, 123456789012345678.0,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(OwnDump([&](std::string &out) { cli::AppendJsonDouble(value, out); }), LibraryDump(value)) << value;
  }
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonBool(true, out); }), "true");
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonBool(false, out); }), "false");
  EXPECT_EQ(OwnDump([](std::string &out) { cli::AppendJsonNull(out); }), "null");
}

// Bytes print as an object with one "base64" member; the padding follows the length mod 3, for
// example one byte gives two characters plus "==".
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

// A nullopt answer means the text is refused: its length must be a multiple of 4, '=' may appear
// only as the last one or two characters, and only the standard alphabet is accepted. A worked
// case: "Zg==" decodes from 'Z'=25 and 'g'=32 to (25<<2)|(32>>4)=102, which is 'f'. "Zh==" gives
// the same byte because 'h'=33 also shifts to 2, and its leftover low bit is dropped.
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
    // ASSERT rather than EXPECT, so that a case expecting nullopt never reaches the dereference of
    // c.Bytes below when the decoder returned bytes.
    ASSERT_EQ(bytes.has_value(), c.Bytes.has_value());
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.Bytes);
    }
  }
}

// At each pass the vector holds exactly length bytes, because the next byte is appended only after
// the checks, so every length from 0 to 299 is encoded and decoded once.
TEST(Base64, EveryLengthRoundTrips) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t state = 7;
  for (std::size_t length = 0; length < 300; ++length) {
    std::string text;
    cli::AppendBase64(bytes, text);
    // The encoded size is ceil(length/3)*4: for length 4, (4+2)/3*4 = 8, and for length 0 it is 0.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(cli::Base64Decode(text), bytes) << length;
    // A fixed linear congruential step makes the bytes look random but repeat on every run, so a
    // failure at a given length can be reproduced; bits 16 to 23 of the state become the byte.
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

// Uses the same exception-to-text form as LibraryParse, so a refusal must match the library's
// exception message exactly.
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
  // Iterating a scalar in this library visits the value itself once, so the is_structured test
  // inside the loop is what stops a number or string from recursing on itself without end.
  for (const TJson &element : value) {
    if (value.is_structured()) {
      types += " " + TypesOf(element);
    }
  }
  return types;
}

// Each case is checked twice. First, ReadJson must give the same dump or the same error text as
// parse(). Second, ReadPlainJson must give a value exactly for the cases marked Plain, and that
// value must equal parse()'s result down to each number's signedness.
TEST(JsonReader, ReadsAsTheLibraryParses) {
  const struct {
    std::string Text;
    bool Plain; // read by the reader's own pass
  } cases[] = {
      {R"({"RecordID":1,"Id":1,"Name":"customer","Body":{"base64":"AAEC"}})", true},
      {" \t{ \"a\" : [ 1 , -2 , true , false , null , \"x\" , { } , [ ] ] }\r\n ", true},
      {R"({"a":1,"b":2,"a":3})", true}, // a name again: first place, last value
      {R"("esc \" \\ \/ \b \f \n \r \t")", true},
      {R"("\u00e9\u20AC\u0000\ud83d\ude00")", true},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", true},
      {R"("\ud83d")", false},        // a high surrogate alone
      {R"("\ud83d\u0041")", false},  // and not followed by a low one
      {R"("\ude00")", false},        // a low surrogate alone
      {R"("\u00g0")", false},
      {R"("\x")", false},
      {"\"tab\tinside\"", false},
      {"\"lone \x80\"", false},
      {"\"overlong \xc0\x80\"", false},
      {"\"surrogate \xed\xa0\x80\"", false},
      {"\"cut \xe2\x82\"", false},
      {"\"unterminated", false},
      {"0", true},
      {"-0", true},
      {"123456789012345678", true},
      {"-123456789012345678", true},
      {"1234567890123456789", false},
      {"9223372036854775807", false},
      {"9223372036854775808", false},
      {"18446744073709551615", false},
      {"18446744073709551616", false},
      {"-9223372036854775808", false},
      {"-9223372036854775809", false},
      {"1.5", true},
      {"-0.0", true},
      {"1E+2", true},
      {"2.5e-3", true},
      {"1e308", true},
      {"4.9e-324", true},
      {"1e-400", true},
      {"1e309", false},  // out of range
      {"-1e309", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"1e", false},
      {"-", false},
      {"\xef\xbb\xbf{\"a\":1}", false}, // a byte-order mark
      {"\xef\xbb{}", false},
      {std::string("{\"a\":1}\0 trailing", 17), false}, // the library stops at a NUL
      {std::string("{\"a\":\0}", 7), false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":1} x", false},
      {"tru", false},
      {"truex", false},
      {"nul", false},
      {"", false},
      {"   ", false},
      {"// comment\n1", false},
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(200, '[') + std::string(200, ']'), false}, // deeper than the pass goes
      {std::string(200, '[') + std::string(199, ']'), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Text));
    EXPECT_EQ(OwnParse(c.Text), LibraryParse(c.Text));
    const std::optional<TJson> plain = cli::ReadPlainJson(c.Text);
    EXPECT_EQ(plain.has_value(), c.Plain);
    if (plain) {
      // parse() is called outside any try, so a case marked Plain must also be one the library
      // accepts; otherwise the exception ends the test.
      const TJson library = TJson::parse(c.Text);
      EXPECT_EQ(*plain, library);
      // Needed beside the == check because the library compares numbers across types, so a signed
      // 1 equals an unsigned 1; only TypesOf tells them apart.
      EXPECT_EQ(TypesOf(*plain), TypesOf(library));
    }
  }
}

// std::getline drops the empty piece after a final newline and keeps a '\r': "one\n" gives
// ["one"], "" gives nothing, and "crlf\r\n" gives ["crlf\r"].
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
  // The last case puts its second newline at byte offset 1048576, right after the first 2^20
  // bytes, so a line ends on that boundary.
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
    // Long inputs are traced by their size alone, which keeps a failure message from carrying
    // megabytes of text.
    SCOPED_TRACE(input.size() > 40 ? std::to_string(input.size()) + " bytes" : ::testing::PrintToString(input));
    std::istringstream in(input);
    cli::TLineReader reader(in);
    std::vector<std::string> lines;
    // Each view is copied into a string at once, so the comparison does not depend on how long the
    // reader keeps the viewed bytes valid.
    while (const std::optional<std::string_view> line = reader.Next()) {
      lines.emplace_back(*line);
    }
    EXPECT_EQ(lines, GetlineLines(input));
  }
}

} // namespace
} // namespace nexora
