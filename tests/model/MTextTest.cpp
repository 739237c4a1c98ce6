// Multi-line texts: the formatting codes read into runs (malformed ones included), and
// the layout of the runs: wrapping at the reference width, paragraph breaks, heights,
// stacked fractions and attachment points. Texts are measured with the installed faces
// (fonts-liberation2: "Arial" is Liberation Sans).

#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "model/MText.h"
#include "model/MTextRuns.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

// The runs in short: texts as they are, stacks as {upper sep lower}, breaks and tabs as
// <P>, <J>, <I>, paragraph settings as <p>.
std::string Describe(const std::vector<TkqMTextRun>& runs) {
  std::string out;
  for (const TkqMTextRun& r : runs) {
    switch (r.Kind) {
      case TkqMTextRunKind::Text:
        out += r.Text;
        break;
      case TkqMTextRunKind::Stack:
        out += "{" + r.Text + r.Separator + r.Lower + "}";
        break;
      case TkqMTextRunKind::Tab:
        out += "<I>";
        break;
      case TkqMTextRunKind::LineBreak:
        out += "<J>";
        break;
      case TkqMTextRunKind::Paragraph:
        out += "<P>";
        break;
      case TkqMTextRunKind::Column:
        out += "<N>";
        break;
      case TkqMTextRunKind::Settings:
        out += "<p>";
        break;
    }
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(MTextRunsTest, CodesAndMalformedCodes) {
  constexpr TkqColor kUnchecked = 0xFFFFFFFF;
  struct Case {
    std::string written;
    std::string runs;
    double height = 0;  // of the last run; 0: not checked
    float width = 0;    // width factor of the last run; 0: not checked
    TkqColor color = kUnchecked;
  };
  const Case cases[] = {
      {"a\\Pb^Jc^Id", "a<P>b<J>c<I>d"},
      {"\\\\\\{\\}x", "\\{}x"},
      {"a\\~b", std::string("a") + kMTextHardSpace + "b"},
      {"\\S1/2;\\S1^ 2;\\S3#4;", "{1/2}{1^2}{3#4}"},
      {"\\H2x;a", "a", 4},
      {"\\H0.5;a", "a", 0.5},
      {"{\\H3;a}b", "ab", 2},
      {"\\C1;a\\c255;b", "ab", 0, 0, 0x0000FF},
      {"{\\C1invidunt} x", "invidunt x", 0, 0, clByBlock},
      {"\\W0.8;a", "a", 0, 0.8f},
      {"\\fArial|b1|i0;x\\Fromans.shx;y", "xy"},
      {"\\pxi-3,l4t4;a", "<p>a"},
      {"a;b", "a;b"},
      {"\\Zq", "\\Zq"},
      // A closing brace without its opening one restores nothing.
      {"}a}b", "ab", 2},
      // An opening brace never closed: its format simply lasts.
      {"{\\C1;a", "a", 0, 0, 0x0000FF},
      // Relative heights repeated until they would overflow are held at a bound.
      {Repeat("\\H1e300x;", 12) + "a", "a", 2 * kMTextMaxScale},
      {Repeat("\\H1e-300x;", 12) + "a", "a", 2 * kMTextMinScale},
      // A stack without its ";" is text as written.
      {"\\S1/2", "\\S1/2"},
      // Escapes with too few digits stay as written (the fragment shows them as typed).
      {"\\U+12", "\\U+12"},
      {"\\M+1", "\\M+1"},
      // Factors of 0 or below are ignored.
      {"\\H0;a", "a", 2},
      {"\\H-3x;a", "a", 2},
      {"\\W0;a", "a", 0, 1},
      {"\\W-1;a", "a", 0, 1},
      {"\\Hx;\\W;a", "a", 2, 1},
      // Braces nested beyond the bound keep balance.
      {Repeat("{", 300) + "\\C1;a" + Repeat("}", 300) + "b", "ab", 0, 0, clByBlock},
  };
  TkqMTextFormat initial;
  initial.Height = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.substr(0, 60));
    const std::vector<TkqMTextRun> runs = ParseMTextRuns(c.written, initial);
    EXPECT_EQ(Describe(runs), c.runs);
    for (const TkqMTextRun& r : runs) {
      EXPECT_TRUE(r.Format.Height >= 2 * kMTextMinScale && r.Format.Height <= 2 * kMTextMaxScale);
      EXPECT_GT(r.Format.WidthFactor, 0);
    }
    ASSERT_FALSE(runs.empty());
    const TkqMTextFormat& last = runs.back().Format;
    if (c.height) {
      EXPECT_DOUBLE_EQ(last.Height, c.height);
    }
    if (c.width) {
      EXPECT_FLOAT_EQ(last.WidthFactor, c.width);
    }
    if (c.color != kUnchecked) {
      EXPECT_EQ(last.Color, c.color);
    }
  }
}

TEST(MTextRunsTest, FontsStylesAndParagraphSettings) {
  TkqMTextFormat initial;
  initial.Height = 1;
  const auto runs = ParseMTextRuns(
      "\\fTimes New Roman|b1|i1|c0|p18;a\\Fromans.shx;b\\Lc\\ld\\pxi-3,l4,qr,t4,8;", initial);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].Format.FontName, "Times New Roman");
  EXPECT_EQ(runs[0].Format.FontStyle, kTextBold | kTextItalic);
  EXPECT_EQ(runs[1].Format.SHXFontFile, "romans.shx");
  EXPECT_TRUE(runs[1].Format.FontName.empty());
  EXPECT_TRUE(runs[2].Format.Underline);
  EXPECT_FALSE(runs[3].Format.Underline);
  const TkqMTextParagraph& p = runs[4].Paragraph;
  EXPECT_DOUBLE_EQ(p.FirstIndent, -3);
  EXPECT_DOUBLE_EQ(p.LeftIndent, 4);
  EXPECT_EQ(p.Align, 3);
  EXPECT_EQ(p.Tabs, (std::vector<double>{4, 8}));
}

// A drawing with one MTEXT of the given groups (arial.ttf as the standard style).
TkqConverterRef LoadMText(std::initializer_list<std::pair<int, std::string>> groups) {
  const std::string styles = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" +
                             Dxf({{0, "STYLE"}, {2, "STANDARD"}, {3, "arial.ttf"}}) +
                             "0\nENDTAB\n0\nENDSEC\n";
  return LoadDxfText(styles + EntitiesDxf(Dxf({{0, "MTEXT"}}) + Dxf(groups)));
}

TkqDXFMText& MTextOf(TkqConverterRef& c) {
  auto* m = dynamic_cast<TkqDXFMText*>(c->Entity(0));
  EXPECT_NE(m, nullptr);
  return *m;
}

std::vector<TkqDXFText*> Fragments(TkqDXFMText& m) {
  std::vector<TkqDXFText*> out;
  for (const auto& child : m.Block->Children)
    if (auto* t = dynamic_cast<TkqDXFText*>(child.get())) out.push_back(t);
  return out;
}

int LinesIn(TkqDXFMText& m) {
  int n = 0;
  for (const auto& child : m.Block->Children) n += child->ClassName() == std::string("TkqDXFLine");
  return n;
}

TEST(MTextLayoutTest, WrapsAtTheReferenceWidth) {
  // Words of about 3.4 units at height 1 ("wwww" about 3), in lines of at most 10.
  TkqConverterRef conv =
      LoadMText({{10, "0"},
                 {20, "0"},
                 {40, "1"},
                 {41, "10"},
                 {1, "aaaa bbbb cccc dddd eeee ffffffffffffffffffffffffffffff gg"}});
  TkqDXFMText& m = MTextOf(conv);
  const auto fragments = Fragments(m);
  ASSERT_GE(fragments.size(), 3u);
  std::vector<std::string> lines;
  double lastY = 1;
  for (TkqDXFText* t : fragments) {
    EXPECT_LT(t->Point.Y, lastY);  // one fragment per line, each lower
    lastY = t->Point.Y;
    EXPECT_DOUBLE_EQ(t->Point.X, 0);
    lines.push_back(t->Text);
    // A line reaches past the width only when it is one word wider than it.
    if (t->Text.find(' ') != std::string::npos) {
      EXPECT_LE(t->Box.BottomRight.X, 10);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"aaaa bbbb", "cccc dddd", "eeee",
                                             "ffffffffffffffffffffffffffffff", "gg"}));
  // Lines of one height are 5/3 heights apart.
  EXPECT_NEAR(fragments[0]->Point.Y - fragments[1]->Point.Y, 5.0 / 3, 1e-9);
  EXPECT_TRUE(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "MTEXT") == 0);
}

TEST(MTextLayoutTest, AttachmentPointsPlaceTheBlock) {
  for (int attachment = 1; attachment <= 9; ++attachment) {
    SCOPED_TRACE(attachment);
    TkqConverterRef conv = LoadMText({{10, "100"},
                                      {20, "50"},
                                      {40, "1"},
                                      {41, "20"},
                                      {71, std::to_string(attachment)},
                                      {1, "first line\\Psecond"}});
    TkqDXFMText& m = MTextOf(conv);
    const TBox3& box = m.Box;
    const int column = (attachment - 1) % 3, row = (attachment - 1) / 3;
    // Top: the capitals of the first line reach the point; bottom: the last baseline
    // is on it; the middle halfway between.
    const double top = 50 + row * (1 + 5.0 / 3) / 2;
    EXPECT_NEAR(box.TopLeft.Y, top, 0.1);
    if (column == 0) {
      EXPECT_NEAR(box.TopLeft.X, 100, 0.2);
    }
    if (column == 2) {
      EXPECT_NEAR(box.BottomRight.X, 100, 0.3);
    }
    if (column == 1) {
      EXPECT_NEAR((box.TopLeft.X + box.BottomRight.X) / 2, 100, 0.3);
    }
  }
}

TEST(MTextLayoutTest, HeightsStacksAndDecorations) {
  TkqConverterRef conv =
      LoadMText({{40, "1"}, {1, "a{\\H2x;b}{\\H0.5;c}\\S1/2;\\S1^2;\\S1#2;\\Lu\\l"}});
  TkqDXFMText& m = MTextOf(conv);
  const auto f = Fragments(m);
  ASSERT_EQ(f.size(), 10u);
  EXPECT_DOUBLE_EQ(f[1]->Height, 2);
  EXPECT_DOUBLE_EQ(f[2]->Height, 0.5);
  // Every stacked part is smaller and the parts of "/" and "^" stand one above the other.
  for (size_t i = 3; i < 9; ++i) EXPECT_NEAR(f[i]->Height, 0.7, 1e-9);
  EXPECT_GT(f[3]->Point.Y, f[4]->Point.Y);
  EXPECT_GT(f[5]->Point.Y, f[6]->Point.Y);
  // "#" sets them side by side.
  EXPECT_GT(f[8]->Point.X, f[7]->Point.X);
  // Bars for "/" and "#", none for "^", and the underline.
  EXPECT_EQ(LinesIn(m), 3);
  // Every fragment of the line shares the baseline of the tallest.
  EXPECT_DOUBLE_EQ(f[0]->Point.Y, f[1]->Point.Y);
  EXPECT_DOUBLE_EQ(f[0]->Point.Y, -2);
}

TEST(MTextLayoutTest, ParagraphAlignmentIndentsAndTabs) {
  TkqConverterRef conv = LoadMText(
      {{40, "2"}, {41, "30"}, {1, "\\pxqr;right\\P\\pxqc;centre\\P\\pxql,i2,l1;in\\Pnext^Iat8"}});
  TkqDXFMText& m = MTextOf(conv);
  const auto f = Fragments(m);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_NEAR(f[0]->Box.BottomRight.X, 30, 0.3);
  EXPECT_NEAR((f[1]->Box.TopLeft.X + f[1]->Box.BottomRight.X) / 2, 15, 0.3);
  // Indents are in heights: the first line's on top of the left one.
  EXPECT_DOUBLE_EQ(f[2]->Point.X, 6);
  // The settings last into the next paragraph; the default stops are four heights apart.
  EXPECT_DOUBLE_EQ(f[3]->Point.X, 6);
  EXPECT_DOUBLE_EQ(f[4]->Point.X, 16);
}

// The columns of each fragment: its left edge over the column step.
std::vector<int> ColumnsOf(TkqDXFMText& m, double step) {
  std::vector<int> out;
  for (TkqDXFText* t : Fragments(m))
    out.push_back(static_cast<int>(std::lround(t->Point.X / step)));
  return out;
}

TEST(MTextLayoutTest, ColumnsInEachFormTheFilesUse) {
  // Twelve words of about 3 units in columns 8 wide: two words a line, lines 5/3 apart,
  // so three lines fill a column 5 tall.
  const std::string words = "aaaa bbbb cccc dddd eeee gggg hhhh kkkk nnnn oooo pppp qqqq";
  // Release 2018: the embedded object, whose groups 10, 11, 40 and 41 are its own and
  // must leave the entity's point, direction and height alone.
  const std::string embedded = Dxf({{101, "Embedded Object"},
                                    {70, "1"},
                                    {10, "1"},
                                    {20, "0"},
                                    {11, "7"},
                                    {21, "7"},
                                    {40, "10"},
                                    {41, "5"},
                                    {71, "2"},
                                    {72, "0"},
                                    {44, "8"},
                                    {45, "1"},
                                    {73, "1"},
                                    {74, "0"}});
  // Earlier releases: the same in the "ACAD" extended data, here with a height per column.
  const std::string xdata = Dxf({{1001, "ACAD"},
                                 {1000, "ACAD_MTEXT_COLUMN_INFO_BEGIN"},
                                 {1070, "75"},
                                 {1070, "2"},
                                 {1070, "79"},
                                 {1070, "0"},
                                 {1070, "76"},
                                 {1070, "2"},
                                 {1070, "48"},
                                 {1040, "10"},
                                 {1070, "49"},
                                 {1040, "1"},
                                 {1070, "50"},
                                 {1070, "2"},
                                 {1040, "2"},
                                 {1040, "20"},
                                 {1000, "ACAD_MTEXT_COLUMN_INFO_END"},
                                 {1000, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN"},
                                 {1070, "46"},
                                 {1040, "5"},
                                 {1000, "ACAD_MTEXT_DEFINED_HEIGHT_END"}});
  struct Case {
    const char* name;
    std::string text, extra;
    std::vector<int> columns;  // of the fragments, one a line
  } cases[] = {
      {"dynamic, auto height", words, embedded, {0, 0, 0, 1, 1, 1}},
      {"dynamic, a height per column", words, xdata, {0, 1, 1, 1, 1, 1}},
      {"static: breaks where the text says", "aaaa\\Nbbbb cccc\\Ndddd\\N", embedded, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string extra = c.extra;
    if (c.text.find("\\N") != std::string::npos) {
      const size_t type = extra.find("\n71\n2\n");
      extra.replace(type, 6, "\n71\n1\n");
    }
    const std::string styles = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" +
                               Dxf({{0, "STYLE"}, {2, "STANDARD"}, {3, "arial.ttf"}}) +
                               "0\nENDTAB\n0\nENDSEC\n";
    TkqConverterRef conv = LoadDxfText(
        styles +
        EntitiesDxf(Dxf({{0, "MTEXT"}, {10, "0"}, {20, "0"}, {40, "1"}, {41, "8"}, {1, c.text}}) +
                    extra));
    TkqDXFMText& m = MTextOf(conv);
    EXPECT_DOUBLE_EQ(m.Height, 1);
    EXPECT_DOUBLE_EQ(m.Point.X, 0);
    EXPECT_EQ(ColumnsOf(m, 9), c.columns);
    // Every column starts at the top.
    double firstTop = 1e9;
    for (TkqDXFText* t : Fragments(m)) firstTop = std::min(firstTop, -t->Point.Y);
    for (int col = 1; col <= c.columns.back(); ++col) {
      double top = 1e9;
      for (TkqDXFText* t : Fragments(m))
        if (std::lround(t->Point.X / 9) == col) top = std::min(top, -t->Point.Y);
      EXPECT_NEAR(top, firstTop, 1e-9) << col;
    }
  }
}

TEST(MTextLayoutTest, ColumnsOfOneTextContinuedByOthers) {
  // The first text names the second as its next column; the second gives the width of
  // all the columns as its own but wraps at the column width.
  const std::string styles = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" +
                             Dxf({{0, "STYLE"}, {2, "STANDARD"}, {3, "arial.ttf"}}) +
                             "0\nENDTAB\n0\nENDSEC\n";
  const std::string first = Dxf({{0, "MTEXT"},
                                 {5, "2D"},
                                 {40, "1"},
                                 {41, "10"},
                                 {1, "aaaa\\N"},
                                 {1001, "ACAD"},
                                 {1000, "ACAD_MTEXT_COLUMN_INFO_BEGIN"},
                                 {1070, "75"},
                                 {1070, "1"},
                                 {1070, "48"},
                                 {1040, "10"},
                                 {1000, "ACAD_MTEXT_COLUMN_INFO_END"},
                                 {1000, "ACAD_MTEXT_COLUMNS_BEGIN"},
                                 {1070, "47"},
                                 {1070, "2"},
                                 {1005, "2E"},
                                 {1000, "ACAD_MTEXT_COLUMNS_END"}});
  const std::string second =
      Dxf({{0, "MTEXT"}, {5, "2E"}, {10, "11"}, {40, "1"}, {41, "21"}, {1, "bbbb cccc dddd eeee"}});
  TkqConverterRef conv = LoadDxfText(styles + EntitiesDxf(first + second));
  auto* next = dynamic_cast<TkqDXFMText*>(conv->Entity(1));
  ASSERT_NE(next, nullptr);
  EXPECT_DOUBLE_EQ(next->RefWidth, 10);
  EXPECT_EQ(Fragments(*next).size(), 2u);  // two words a line
  // The break that ends the first text opens no column of its own.
  EXPECT_EQ(ColumnsOf(MTextOf(conv), 11), std::vector<int>{0});
}

TEST(MTextLayoutTest, BackgroundFillAndFrame) {
  TkqConverterRef conv =
      LoadMText({{40, "2"}, {41, "10"}, {90, "17"}, {63, "1"}, {45, "1.5"}, {1, "aaaa"}});
  TkqDXFMText& m = MTextOf(conv);
  ASSERT_FALSE(m.Block->Children.empty());
  // The fill comes first, so that the text is drawn over it; it reaches half a height
  // (scale 1.5, less one) beyond the text on each side.
  auto* fill = dynamic_cast<TkqDXFMTextFill*>(m.Block->Children.front().get());
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->GetColor(), ACIToColor(1));
  EXPECT_TRUE(fill->Is(kIsMask));
  EXPECT_DOUBLE_EQ(fill->Point1.X, -1);
  EXPECT_DOUBLE_EQ(fill->Point4.X, 11);
  EXPECT_DOUBLE_EQ(fill->Point4.Y, 1);
  EXPECT_EQ(LinesIn(m), 4);  // the frame
  // In the window colour, without a frame.
  TkqConverterRef window = LoadMText({{40, "2"}, {90, "2"}, {1, "aaaa"}});
  auto* behind = dynamic_cast<TkqDXFMTextFill*>(MTextOf(window).Block->Children.front().get());
  ASSERT_NE(behind, nullptr);
  EXPECT_EQ(behind->GetColor(), clBackground);
  EXPECT_EQ(LinesIn(MTextOf(window)), 0);
}

TEST(MTextLayoutTest, JustifiedParagraphsReachTheWidth) {
  TkqConverterRef conv =
      LoadMText({{40, "1"}, {41, "12"}, {1, "\\pxqj;aaaa bb cccc dd eeee ff gggg\\Plast line"}});
  TkqDXFMText& m = MTextOf(conv);
  double firstLineY = 0, right = 0, lastRight = 0;
  const auto f = Fragments(m);
  ASSERT_FALSE(f.empty());
  firstLineY = f.front()->Point.Y;
  for (TkqDXFText* t : f) {
    if (t->Point.Y == firstLineY) right = std::max(right, t->Box.BottomRight.X);
    if (t->Text.find("line") != std::string::npos) lastRight = t->Box.BottomRight.X;
  }
  // A wrapped line ends at the width; the paragraph's last line keeps its own length.
  EXPECT_NEAR(right, 12, 0.15);
  EXPECT_LT(lastRight, 10);
}

}  // namespace
}  // namespace draftwell
