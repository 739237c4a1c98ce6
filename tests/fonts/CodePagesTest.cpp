// Code pages: names, the built-in tables and the iconv conversions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/CodePages.h"
#include "fonts/FontWarnings.h"

namespace draftwell {
namespace {

TEST(CodePagesTest, CodePageOfName) {
  struct Case {
    const char* name;
    int codePage;
  };
  const Case cases[] = {
      {"ANSI_1251", 1251},  {"ansi_1252", 1252},  {"DOS850", 850},   {"DOS437", 437},
      {"ISO8859-1", 28591}, {"ISO8859-5", 28595}, {"ISO646-1", 646}, {"  ANSI_932 ", 932},
      {"MACINTOSH", 0},     {"ANSI_", 0},         {"ISO8859", 0},    {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageOfName(c.name), c.codePage) << c.name;
}

// The bytes of four code pages and the UTF-16 they stand for.
TEST(CodePagesTest, BytesGiveTheRightUTF16) {
  struct Case {
    int codePage;
    std::string bytes;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {1251, "\xC0\xE0\xA8\xB8", u"\u0410\u0430\u0401\u0451"},
      {1251, "\x88\x98", u"\u20AC\uFFFD"},  // 0x98 is unassigned: U+FFFD, not U+0000
      {1252, "caf\xE9 \x80\x85\x9F", u"caf\u00E9 \u20AC\u2026\u0178"},
      {1252, "\x81\x8D", u"\uFFFD\uFFFD"},
      {1250, "\x8A\xB9", u"\u0160\u0105"},
      {1253, "\xC1", u"\u0391"},
      {1254, "\xD0", u"\u011E"},
      {1255, "\xE0", u"\u05D0"},
      {1256, "\xC7", u"\u0627"},
      {1257, "\xC0", u"\u0104"},
      {874, "\xA1", u"\u0E01"},
      {932,
       "\x93\xFA\x96\x7B\x82\xA0"
       "A\xB1",
       u"\u65E5\u672C\u3042A\uFF71"},
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {949, "\xB0\xA1", u"\uAC00"},
      {1258, "\xC3", u"\u0102"},
      {437, "\x82\xB0", u"\u00E9\u2591"},
      {850, "\x9B", u"\u00F8"},
      {866, "\x80\xAF", u"\u0410\u043F"},
      {28595, "\xB0", u"\u0410"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code page " + std::to_string(c.codePage));
    std::u16string text;
    ASSERT_TRUE(MultiByteToUTF16(c.codePage, c.bytes, text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(DrawingTextToUTF16(c.codePage, c.bytes), c.text);
  }
}

// Conversion errors never cut the text: a byte that starts no character is U+FFFD and
// the rest follows; a text ending inside a character ends with U+FFFD.
TEST(CodePagesTest, ErrorsGiveReplacementCharacters) {
  std::u16string text;
  ASSERT_TRUE(MultiByteToUTF16(932, "A\x82", text));
  EXPECT_EQ(text, u"A\uFFFD");
  ASSERT_TRUE(MultiByteToUTF16(950,
                               "\xFF"
                               "AB",
                               text));
  EXPECT_EQ(text, u"\uFFFDAB");
  ASSERT_TRUE(MultiByteToUTF16(1251, std::string("a\0b", 3), text));
  EXPECT_EQ(text, std::u16string(u"a\0b", 3));
  ASSERT_TRUE(MultiByteToUTF16(936, "", text));
  EXPECT_TRUE(text.empty());
}

// The table conversion knows only the built-in tables; the others come back empty.
TEST(CodePagesTest, BuiltInConversionOnlyForItsTables) {
  std::u16string text;
  EXPECT_TRUE(ConvertToUTF16(1251, "\xC0", text));
  EXPECT_EQ(text, u"\u0410");
  EXPECT_FALSE(ConvertToUTF16(932, "abc", text));
  EXPECT_TRUE(text.empty());
  for (int page : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257})
    EXPECT_TRUE(HasBuiltInTable(page)) << page;
  EXPECT_FALSE(HasBuiltInTable(1258));
}

// An unknown code-page name falls back to 1252 with a warning, never an exception.
TEST(CodePagesTest, UnknownNamesFallBackTo1252WithAWarning) {
  std::vector<std::string> warnings;
  TFontWarningScope capture([&](std::string_view w) { warnings.emplace_back(w); });
  EXPECT_EQ(DrawingCodePage("KLINGON"), 1252);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("KLINGON"), std::string::npos);
  EXPECT_EQ(DrawingCodePage("ANSI_99999"), 1252);
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(DrawingTextToUTF16(99999, "\x80"), u"\u20AC");
  EXPECT_EQ(warnings.size(), 3u);

  warnings.clear();
  EXPECT_EQ(DrawingCodePage(""), 1252);
  EXPECT_EQ(DrawingCodePage("ANSI_1251"), 1251);
  EXPECT_EQ(DrawingCodePage("big5"), 950);
  EXPECT_EQ(DrawingCodePage("GB2312"), 936);
  EXPECT_EQ(DrawingCodePage("KSC5601"), 949);
  EXPECT_EQ(DrawingCodePage("JOHAB"), 1361);
  EXPECT_EQ(DrawingCodePage("MACINTOSH"), 10000);
  EXPECT_EQ(DrawingCodePage("DOS866"), 866);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace draftwell
