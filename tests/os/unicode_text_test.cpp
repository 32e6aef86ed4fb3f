/*
 * Checks the conversions between the Windows-1252 code page, UTF-16 and UTF-8, each in both
 * directions. The code page tests take all 256 bytes, a table of single bytes and the UTF-16 text
 * the code page cannot hold, which becomes a question mark. The UTF-8 tests check that only
 * well-formed text decodes and that decoded text encodes back to the same bytes. The last tests
 * chain UTF-8 and the code page, where an unmappable character refuses the whole conversion
 * instead of becoming a question mark.
 */
#include "platform/os/unicode_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace nexora {
namespace {

TEST(Windows1252Test, EveryByteRoundTrips) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  // Each byte must become exactly one UTF-16 unit, so the sizes match before the bytes are
  // compared on the way back.
  const std::u16string text = Windows1252ToUtf16(bytes);
  ASSERT_EQ(text.size(), bytes.size());
  EXPECT_EQ(Utf16ToWindows1252(text), bytes);
}

struct TByteCase {
  unsigned char byte;
  char16_t unit;
};

// Lets gtest name a failing case by its byte value rather than dump the struct's raw bytes.
void PrintTo(const TByteCase &c, std::ostream *os) { *os << "byte " << int{c.byte}; }

class Windows1252ByteTest : public testing::TestWithParam<TByteCase> {};

TEST_P(Windows1252ByteTest, MapsBothWays) {
  const TByteCase c = GetParam();
  const std::string byte(1, static_cast<char>(c.byte));
  // The same pair is checked in both directions. The undefined bytes such as 0x81 and 0x8D map to
  // the C1 control of the same value and back.
  EXPECT_EQ(Windows1252ToUtf16(byte), std::u16string(1, c.unit));
  EXPECT_EQ(Utf16ToWindows1252(std::u16string(1, c.unit)), byte);
}

INSTANTIATE_TEST_SUITE_P(CodePage, Windows1252ByteTest,
                         testing::Values(TByteCase{0x00, u'\u0000'}, TByteCase{0x41, u'A'}, TByteCase{0x7F, u'\u007F'},
                                         TByteCase{0x80, u'\u20AC'}, TByteCase{0x81, u'\u0081'},
                                         TByteCase{0x83, u'\u0192'}, TByteCase{0x8A, u'\u0160'},
                                         TByteCase{0x8D, u'\u008D'}, TByteCase{0x8F, u'\u008F'},
                                         TByteCase{0x90, u'\u0090'}, TByteCase{0x92, u'\u2019'},
                                         TByteCase{0x99, u'\u2122'}, TByteCase{0x9D, u'\u009D'},
                                         TByteCase{0x9F, u'\u0178'}, TByteCase{0xA0, u'\u00A0'},
                                         TByteCase{0xDF, u'\u00DF'}, TByteCase{0xFF, u'\u00FF'}));

struct TUnmappableCase {
  const char *name;
  std::u16string text;
  std::string expected;
};

// Names the case in failure output. The same name gives the test suffix in the instantiation
// below.
void PrintTo(const TUnmappableCase &c, std::ostream *os) { *os << c.name; }

class Windows1252UnmappableTest : public testing::TestWithParam<TUnmappableCase> {};

TEST_P(Windows1252UnmappableTest, BecomesQuestionMark) {
  // Utf16ToWindows1252 never refuses; each character it cannot map becomes one '?', while the
  // characters it can map, such as U+0161 to 0x9A, convert as usual.
  EXPECT_EQ(Utf16ToWindows1252(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(CodePage, Windows1252UnmappableTest,
                         testing::Values(
                             // U+0080 is a C1 control that the code page does not hold (0x80 is the euro sign).
                             TUnmappableCase{"C1ControlOf80", u"a\u0080b", "a?b"},
                             TUnmappableCase{"LatinExtended", u"\u0100\u0161", "?\x9A"},
                             TUnmappableCase{"Cjk", u"x\u4E2Dy", "x?y"},
                             TUnmappableCase{"SurrogatePairIsOneCharacter", u"a\U0001F600b", "a?b"},
                             TUnmappableCase{"LoneHighSurrogate", std::u16string{u'a', char16_t{0xD800}}, "a?"},
                             TUnmappableCase{"LoneLowSurrogate", std::u16string{char16_t{0xDC00}, u'a'}, "?a"}),
                         [](const testing::TestParamInfo<TUnmappableCase> &info) { return info.param.name; });

// --- UTF-8

struct TUtf8Case {
  const char *name;
  std::string text;
  std::optional<std::u16string> units; // nothing: not well-formed
};

void PrintTo(const TUtf8Case &c, std::ostream *os) { *os << c.name; }

class Utf8Test : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8Test, DecodesOnlyWellFormedText) {
  const TUtf8Case &c = GetParam();
  // A well-formed input must give exactly these units, and an ill-formed one must give no value at
  // all rather than partial text.
  EXPECT_EQ(Utf8ToUtf16(c.text), c.units);
  if (c.units) {
    // Only decoded text is encoded back. This shows that each well-formed form, up to U+10FFFF,
    // encodes to its original bytes.
    EXPECT_EQ(Utf16ToUtf8(*c.units), c.text);
  } else {
    // Text that is not well-formed UTF-8 is also refused by the conversion to the code page.
    EXPECT_EQ(Utf8ToWindows1252(c.text), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8Test,
    testing::Values(TUtf8Case{"Empty", "", u""}, TUtf8Case{"Ascii", "ab", u"ab"},
                    TUtf8Case{"TwoBytes", "\xC3\xA9!", u"\u00E9!"},
                    TUtf8Case{"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
                    TUtf8Case{"FourBytesIsAPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    TUtf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    TUtf8Case{"OverlongSlash", "\xC0\xAF", std::nullopt},
                    TUtf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", std::nullopt},
                    TUtf8Case{"EncodedSurrogate", "\xED\xA0\x80", std::nullopt},
                    TUtf8Case{"PastLastCodePoint", "\xF4\x90\x80\x80", std::nullopt},
                    TUtf8Case{"LeadF5", "\xF5\x80\x80\x80", std::nullopt},
                    TUtf8Case{"LoneContinuation", "\x80", std::nullopt},
                    TUtf8Case{"CutSequence", "\xE2\x82", std::nullopt},
                    TUtf8Case{"BadAfterGood", "a\xFF", std::nullopt}),
    [](const testing::TestParamInfo<TUtf8Case> &info) { return info.param.name; });

TEST(Utf16ToUtf8Test, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  // Unlike Utf16ToWindows1252, which writes '?', the UTF-8 encoder writes U+FFFD (EF BF BD) for
  // each lone surrogate.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t{0xD800}}), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t{0xDC00}, u'a'}), "\xEF\xBF\xBD" "a");
}

// --- UTF-8 and the code page

TEST(Utf8Windows1252Test, EveryByteRoundTripsThroughUtf8) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  // Every code page byte has a character, so going out to UTF-8 and back gives the same 256 bytes.
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(bytes)), bytes);
  // 0x80 becomes U+20AC (three bytes), 0x9F becomes U+0178 and 0xE9 becomes U+00E9 (two bytes
  // each).
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");
}

TEST(Utf8Windows1252Test, ACharacterOutsideTheCodePageIsRefused) {
  // The result is optional: characters the code page holds convert, and any single one it lacks
  // yields no value at all.
  EXPECT_EQ(Utf8ToWindows1252("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  EXPECT_EQ(Utf8ToWindows1252("\xC4\x80"), std::nullopt);         // U+0100
  EXPECT_EQ(Utf8ToWindows1252("\xC2\x80"), std::nullopt);         // U+0080: 0x80 is the euro sign
  EXPECT_EQ(Utf8ToWindows1252("\xF0\x9F\x98\x80"), std::nullopt); // outside the BMP
}

} // namespace
} // namespace nexora
