/*
 * Checks the text helpers by their results alone: parsing numbers with a fallback default, reading
 * lines with any line end, finding bytes and table entries, case-insensitive replacement,
 * expanding drawing control codes and shared substitutions, swapping colour bytes, and testing
 * local files. Each test calls the helpers directly, with no setup and no order between tests. The
 * one exception is the substitution list, which is shared state: the test that fills it empties it
 * again.
 */
#include "geometry/TextHelpers.h"

#include <gtest/gtest.h>

namespace draftwell {
namespace {

TEST(NumberParseTest, LongestLeadingNumberOrDefault) {
  struct Case {
    const char* text;
    double expected;
  };
  // Only the leading number counts. "1,5" stops at the comma, giving 1, and "1e" keeps 1 because
  // its exponent has no digits. "0x" reads its zero. Anything with no number, or one that is not
  // finite such as "nan", "inf" and "1e999", gives the default 7.
  const Case cases[] = {{"12.5abc", 12.5}, {"abc", 7},  {"1,5", 1},    {"  -3.25", -3.25},
                        {"+4", 4},         {".5", 0.5}, {"1e3", 1000}, {"1e", 1},
                        {"", 7},           {"-", 7},    {"nan", 7},    {"inf", 7},
                        {"1e999", 7},      {"0x", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseFloatDef(c.text, 7), c.expected) << c.text;
}

TEST(NumberParseTest, IntegersAndHandles) {
  // Unlike ParseFloatDef, the whole text must be an integer apart from surrounding blanks.
  // Trailing junk or a value past 32 bits gives the default.
  EXPECT_EQ(ParseIntDef("  70 ", -9), 70);
  EXPECT_EQ(ParseIntDef("-5", -9), -5);
  EXPECT_EQ(ParseIntDef("+5", -9), 5);
  EXPECT_EQ(ParseIntDef("5x", -9), -9);
  EXPECT_EQ(ParseIntDef("99999999999", -9), -9);
  EXPECT_EQ(HexToIntDef("1F", -1), 31);
  EXPECT_EQ(HexToIntDef(" 2a ", -1), 42);
  // Eight hex digits keep their bits as a signed 32-bit value, so FFFFFFFF is -1. A ninth digit
  // gives the default.
  EXPECT_EQ(HexToIntDef("FFFFFFFF", 0), -1);
  EXPECT_EQ(HexToIntDef("123456789", -1), -1);
  EXPECT_EQ(HexToIntDef("G1", -1), -1);
  EXPECT_EQ(HexToIntDef("", -1), -1);
}

TEST(TextLineTest, AllThreeLineEnds) {
  const std::string text = "a\r\nb\rc\nd";
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  EXPECT_EQ(ReadTextLine(cursor, end), "a");
  EXPECT_EQ(ReadTextLine(cursor, end), "b");
  EXPECT_EQ(ReadTextLine(cursor, end), "c");
  EXPECT_EQ(ReadTextLine(cursor, end), "d");
  EXPECT_EQ(cursor, end);
  // At the end it returns an empty line and leaves the cursor where it is.
  EXPECT_EQ(ReadTextLine(cursor, end), "");
  EXPECT_EQ(cursor, end);
}

TEST(TextSearchTest, FindBytesAndIndexOfText) {
  const std::string text = "HEADER$ACADVER";
  const char* b = text.data();
  EXPECT_EQ(FindBytes(b, "$ACAD", b + text.size()), b + 6);
  // An empty needle finds nothing, and a match must end before the end bound: "VER" would end at
  // 14, past 12.
  EXPECT_EQ(FindBytes(b, "", b + text.size()), nullptr);
  EXPECT_EQ(FindBytes(b, "VER", b + 12), nullptr);
  constexpr std::string_view table[] = {"TABLES", "BLOCKS", "ENTITIES"};
  EXPECT_EQ(IndexOfText("BLOCKS", table, 2), 1);
  // The match is case-sensitive, and a miss returns 3.
  EXPECT_EQ(IndexOfText("blocks", table, 2), 3);
}

TEST(ReplaceTest, CaseInsensitiveAndNeverRescansInsertedText) {
  std::string s = "aXbxc";
  // "x" also matches "X". The "xx" put in is not searched again, so the text grows once instead of
  // forever.
  ReplaceAllText(s, "x", "xx");
  EXPECT_EQ(s, "axxbxxc");
  ReplaceAllText(s, "XX", "");
  EXPECT_EQ(s, "abc");
  std::string t = "%%u1%%U2%%u3";
  // The matches alternate between the two replacements, and "%%U" also counts as a match.
  ReplaceToggle(t, "%%u", "<", ">");
  EXPECT_EQ(t, "<1>2<3");
}

TEST(ControlCodeTest, ExpandsCodesAndSubstitutions) {
  EXPECT_EQ(ExpandControlCodes("%%u%%UA%%u"), std::string("\x01\x02"
                                                          "A\x01"));
  EXPECT_EQ(ExpandControlCodes("45%%D %%p1 %%c5"),
            "45\xB0 \xB1"
            "1 \\U+22055");
  EXPECT_EQ(ExpandControlCodes("%%o%%o"), "\x03\x04");
  EXPECT_EQ(ExpandControlCodes("n"), "\\U+2205");
  EXPECT_EQ(ExpandControlCodes("nn"), "nn");

  // The substitution list is shared, and it matches regardless of case. It is cleared afterwards
  // so other tests never see the entry.
  TextSubstitutions().push_back({"&name", "Draftwell"});
  EXPECT_EQ(ExpandControlCodes("by &NAME"), "by Draftwell");
  TextSubstitutions().clear();
}

TEST(ColorBytesTest, SwapToRGBGivesRedInTheLowestByte) {
  // The three upper bytes are reversed into the lower three, and the lowest byte is dropped:
  // 0x11223300 gives 0x00332211.
  EXPECT_EQ(SwapToRGB(0x112233u << 8), 0x00332211u);
  EXPECT_EQ(SwapToRGB(0xFF0000FFu), 0x000000FFu);
}

TEST(FileTest, NetworkNamesAreNeverProbed) {
  EXPECT_FALSE(FileExistsLocal("//server/share/a.dxf"));
  EXPECT_FALSE(FileExistsLocal("\\\\server\\a.dxf"));
  // This relies on the source path still existing where the test runs.
  EXPECT_TRUE(FileExistsLocal(__FILE__));
  EXPECT_FALSE(FileExistsLocal(""));
}

}  // namespace
}  // namespace draftwell
