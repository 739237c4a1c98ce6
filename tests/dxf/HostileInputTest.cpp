// Hostile and broken input: files built to crash, hang, exhaust or fool the reader. Each
// case is small enough to read and large enough that quadratic work would show as a
// count of operations (never as time): look-ups, dash elements and generated points.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "TestSupport.h"
#include "dxf/DXF.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using TkqReportKind = TkqLoadReport::TkqReportKind;

// Builds the string by appending piece times times, reserving the full size first so that the
// million-copy inputs grow once; for example, Repeat("%%d", 3) gives "%%d%%d%%d".
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Wraps items in one TABLES section holding one table; items must already be complete code/value
// lines, each ending in a newline.
std::string TablesDxf(const std::string& tableName, const std::string& items) {
  return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\n" + tableName + "\n" + items +
         "0\nENDTAB\n0\nENDSEC\n";
}

// The fixed seed 7 makes every run produce the same bytes, so the refusal texts below hold from
// run to run; each byte is the low byte of one 32-bit draw.
std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// A block fan-out: B0 holds `wide` references to B1, ..., down to a LINE.
std::string FanOut(int wide, int deep) {
  // The deepest block comes first and holds the only LINE; each shallower block Bd then holds wide
  // INSERTs of Bd+1 at x = 0, 1, 2, and so on. FanOut(30, 4) thus reaches 30^4 = 810000 lines from
  // the one top-level INSERT, far more than the walk bound set below.
  std::string blocks = "0\nSECTION\n2\nBLOCKS\n";
  blocks += "0\nBLOCK\n2\nB" + std::to_string(deep) + "\n0\nLINE\n11\n1\n21\n1\n0\nENDBLK\n";
  for (int d = deep - 1; d >= 0; --d) {
    blocks += "0\nBLOCK\n2\nB" + std::to_string(d) + "\n";
    for (int i = 0; i < wide; ++i)
      blocks += "0\nINSERT\n2\nB" + std::to_string(d + 1) + "\n10\n" + std::to_string(i) + "\n";
    blocks += "0\nENDBLK\n";
  }
  return blocks + "0\nENDSEC\n" + EntitiesDxf("0\nINSERT\n2\nB0\n");
}

// Counts every entity that Iterate hands to the callback, passing the counter through the void*
// context; DrawFlags is switched on before the walk starts.
int64_t Visits(TkqDXFConverter& c) {
  int64_t visits = 0;
  c.Walk.DrawFlags = true;
  c.Iterate(
      0, [](void* n, TkqDXFEntity&) { ++*static_cast<int64_t*>(n); }, &visits);
  return visits;
}

// bytes is a generator, so each large input is built only when its case runs; check may be null
// and runs only when the file loads.
struct HostileCase {
  const char* name;
  std::function<std::string()> bytes;
  // Empty: the file loads; else a text the refusal must contain.
  std::string refusal;
  std::function<void(TkqDXFConverter&)> check;
};

const HostileCase kCases[] = {
    {"coordinates of 1e308 are read as 0 and reported",
     [] {
       // Six coordinates and the radius are out of range, giving seven repairs; the centre 2,2 is
       // an ordinary value.
       return EntitiesDxf(Dxf({{0, "LINE"},
                               {10, "-1e308"},
                               {20, "-1e308"},
                               {30, "-1e308"},
                               {11, "1e308"},
                               {21, "1e308"},
                               {31, "1e308"},
                               {0, "CIRCLE"},
                               {10, "2"},
                               {20, "2"},
                               {40, "1e308"}}));
     },
     "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.Report.Count(TkqReportKind::Repaired, "number out of range"), 7);
       c.UpdateExtents();
       // Extents are computed after loading, so the repaired zeros must keep the layout box
       // finite.
       EXPECT_TRUE(IsBoxInRange(c.Layout(0)->Box));
     }},
    {"line weight beyond the defined codes is the default",
     [] {
       // The LINE has no start point, so only its end point 1,1 is given.
       return EntitiesDxf(Dxf({{0, "LINE"}, {370, "2147483647"}, {11, "1"}, {21, "1"}}));
     },
     "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.Report.Count(TkqReportKind::Repaired, "line weight out of range"), 1);
       c.UpdateExtents();
       const TBox3 box = c.Layout(0)->Box;
       // The box runs from the start point at X 0 to the end point at X 1; the out-of-range weight
       // does not change it.
       EXPECT_EQ(box.TopLeft.X, 0);
       EXPECT_EQ(box.BottomRight.X, 1);
     }},
    {"twenty thousand line types named by entities that miss them",
     [] {
       // Each line type has two dash elements, and no name among these 20000 line types is used by
       // any line.
       std::string items;
       for (int i = 0; i < 20000; ++i)
         items += Dxf({{0, "LTYPE"}, {2, "LT" + std::to_string(i)}, {49, "1"}, {49, "-1"}});
       std::string lines;
       for (int i = 0; i < 20000; ++i)
         lines += Dxf({{0, "LINE"}, {6, "MISSING" + std::to_string(i)}, {11, "1"}});
       return TablesDxf("LTYPE", items) + EntitiesDxf(lines);
     },
     "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.EntityCount(), 20000);
       // The bound is linear in the 40000 names; searching the table once per line would take
       // about 20000 × 20000 = 4e8 comparisons.
       EXPECT_LE(c.LookupWork(), 3 * 40000);
     }},
    {"fifty thousand texts naming missing styles",
     [] {
       std::string texts;
       for (int i = 0; i < 50000; ++i)
         texts += Dxf({{0, "TEXT"}, {7, "S" + std::to_string(i)}, {1, "A"}});
       return EntitiesDxf(texts);
     },
     "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.EntityCount(), 50000);
       // Each missing style name is added to the styles once, which gives exactly one style per
       // text.
       EXPECT_EQ(c.Styles()->Count(), 50000);
       EXPECT_LE(c.LookupWork(), 3 * 100000);
     }},
    {"a text of a million degree codes",
     [] { return EntitiesDxf("0\nTEXT\n1\n" + Repeat("%%d", 1000000) + "\n"); }, "",
     [](TkqDXFConverter& c) {
       const auto* text = dynamic_cast<TkqDXFText*>(c.Entity(0));
       ASSERT_NE(text, nullptr);
       // Each three-character %%d becomes the one byte 0xB0, so 3000000 input characters give
       // 1000000 bytes.
       EXPECT_EQ(text->Text, std::string(1000000, '\xB0'));
     }},
    {"a line type of a million elements used by thousands of lines",
     [] {
       // 500000 pairs of group 49 make one million pattern elements, shared by 5000 lines.
       return TablesDxf("LTYPE", "0\nLTYPE\n2\nLONG\n" + Repeat("49\n1\n49\n-1\n", 500000)) +
              EntitiesDxf(Repeat(Dxf({{0, "LINE"}, {6, "LONG"}, {11, "100"}}), 5000));
     },
     "",
     [](TkqDXFConverter& c) {
       auto* type = c.FindLineType("LONG");
       ASSERT_NE(type, nullptr);
       // Too long to dash: every line is drawn solid without stepping through it.
       EXPECT_EQ(type->Pattern.ElementsWalked, 0);
       // The last of the 5000 lines is checked to hold only its two end points.
       const auto* line = dynamic_cast<TkqDXFLine*>(c.Entity(4999));
       ASSERT_NE(line, nullptr);
       EXPECT_EQ(line->Points.size(), 2u);
     }},
    {"a spline of a hundred thousand fit points",
     [] {
       std::string points;
       // The fit points have x = i and y = i % 7, so no two of them are equal.
       for (int i = 0; i < 100000; ++i)
         points += Dxf({{11, std::to_string(i)}, {21, std::to_string(i % 7)}});
       return EntitiesDxf("0\nSPLINE\n" + points);
     },
     "",
     [](TkqDXFConverter& c) {
       const auto* spline = dynamic_cast<TkqDXFSpline*>(c.Entity(0));
       ASSERT_NE(spline, nullptr);
       // Every fit point is kept, and at most kMaxCurvePoints are added on top of them.
       EXPECT_GE(spline->Points.size(), 100000u);
       EXPECT_LE(spline->Points.size(), 100000u + kMaxCurvePoints);
     }},
    {"a block fan-out stops at the walk bound and says so", [] { return FanOut(30, 4); }, "",
     [](TkqDXFConverter& c) {
       // The bound is set after loading and before the walk; the walk may overshoot it by at most
       // 100 visits, and it must give exactly one warning.
       c.Settings.WalkVisitLimit = 5000;
       EXPECT_LE(Visits(c), 5000 + 100);
       ASSERT_EQ(c.Report.Warnings().size(), 1u);
       EXPECT_NE(c.Report.Warnings()[0].find("picture is incomplete"), std::string::npos);
     }},
    {"a file cut inside an entity",
     [] { return "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1.5\n20\n2"; }, "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.EntityCount(), 1);
       ASSERT_EQ(c.Report.Warnings().size(), 1u);
       EXPECT_EQ(c.Report.Warnings()[0], "file ends inside LINE at line 10");
     }},
    {"a file cut after a record's name",
     [] { return "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1.5\n0\nCIRCLE\n"; }, "",
     [](TkqDXFConverter& c) {
       ASSERT_EQ(c.Report.Warnings().size(), 1u);
       EXPECT_EQ(c.Report.Warnings()[0], "file ends inside CIRCLE at line 10");
     }},
    {"a whole file says nothing",
     [] {
       // A LINE with no groups loads on defaults and adds nothing to the report.
       return EntitiesDxf(Dxf({{0, "LINE"}}));
     },
     "", [](TkqDXFConverter& c) { EXPECT_TRUE(c.Report.Empty()); }},
    {"entities the reader cannot use are counted",
     [] {
       return EntitiesDxf(
           Dxf({{0, "ACME_PART"}, {0, "LINE"}, {0, "ACME_PART"}, {0, "ACME_WIDGET"}}));
     },
     "",
     [](TkqDXFConverter& c) {
       // Unknown records are counted by name rather than reported once each, while the LINE
       // between them loads.
       EXPECT_EQ(c.Report.Count(TkqReportKind::Unsupported, "ACME_PART"), 2);
       EXPECT_EQ(c.Report.Count(TkqReportKind::Unsupported, "ACME_WIDGET"), 1);
       EXPECT_EQ(c.Report.Entries()[0].First, 6);
     }},
    {"empty file", [] { return std::string(); }, "not a DXF file: the file is empty", nullptr},
    {"blank lines only", [] { return std::string("\n \r\n\n"); }, "not a DXF file", nullptr},
    {"random bytes", [] { return RandomBytes(4096); }, "not a DXF file: line 1", nullptr},
    {"a PNG picture", [] { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); },
     "not a DXF file: line 1", nullptr},
    {"plain text", [] { return std::string("Dear reader,\nthis is a letter.\n"); },
     "not a DXF file: line 1 should hold a group code, not \"Dear reader,\"", nullptr},
    {"a text dump of another program",
     [] { return std::string("EXTENTS,1\n0.000000,8.000000\nLIMITS,1\n"); }, "not a DXF file",
     nullptr},
    {"one long line without an end", [] { return std::string(1 << 20, 'x'); }, "not a DXF file",
     nullptr},
    {"garbage after a valid header",
     [] {
       // The header takes ten lines, and the random bytes begin right after ENDSEC; only the fixed
       // start of the message is compared, since the rest depends on those bytes.
       return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n" + RandomBytes(100000);
     },
     "DXF read error on line 12: ", nullptr},
    {"a damaged code before a known record is read as 0",
     [] { return EntitiesDxf("0\nLINE\n 0x\nPOINT\n10\n3\n"); }, "",
     [](TkqDXFConverter& c) {
       EXPECT_EQ(c.EntityCount(), 2);
       EXPECT_EQ(c.Report.Count(TkqReportKind::Repaired, "group code that is not a number"), 1);
     }},
    {"control bytes in a damaged code are shown, not cut off at a NUL",
     [] { return EntitiesDxf("0\nLINE\n" + std::string("64\0S\x01", 5) + "\n5\n"); },
     "line 7 should hold a group code, not \"64?S?\"", nullptr},
    {"a damaged code elsewhere is an error naming its line",
     [] { return EntitiesDxf("0\nLINE\n1O\n5\n"); }, "line 7 should hold a group code, not \"1O\"",
     nullptr},
};

TEST(HostileInputTest, FilesThatCrashedHungOrFooledTheReader) {
  for (const HostileCase& k : kCases) {
    SCOPED_TRACE(k.name);
    // Each case gets a new converter, so that reports and counts do not carry over from one case
    // to the next.
    TkqConverterRef c = MakeConverter();
    std::string error;
    // Only EdxfError is caught and turned into text; any other exception fails the whole test.
    try {
      LoadDXF(*c, k.bytes());
    } catch (const EdxfError& e) {
      error = e.what();
    }
    // The Loading flag must be cleared even when the load threw.
    EXPECT_FALSE(c->Progress.Loading);
    // A refusal is matched by containment, and such a case never runs its check.
    if (!k.refusal.empty()) {
      EXPECT_NE(error.find(k.refusal), std::string::npos) << error;
      continue;
    }
    // This ASSERT returns from the test, so an unexpected refusal also stops every case after it.
    ASSERT_EQ(error, "");
    if (k.check) k.check(*c);
  }
}

TEST(HostileInputTest, ElevationsThatAreNotNumbersStillSort) {
  // Without a sort table entities are ordered by the middle of their box in Z; infinite
  // and undefined middles once made the sort read before its array and loop for ever.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinities, NaNs, extreme values and duplicates are mixed together, so the sort must stay
  // stable and ordered despite values that do not compare.
  const double elevations[] = {inf, 0, -inf, nan, 3, 1e308, -1e308, inf, nan, 0};
  TkqConverterRef c = MakeConverter();
  for (size_t i = 0; i < std::size(elevations); ++i) {
    auto line = std::make_unique<TkqDXFLine>();
    // Each handle is the entity's index, so the sorted order can be read back as file positions.
    line->Handle = static_cast<int32_t>(i);
    line->Point1 = {0, 0, elevations[i]};
    line->Point2 = {1, 1, elevations[i]};
    line->Loaded(c.get());
    c->EntitiesSection()->Children.push_back(std::move(line));
  }
  c->SortEntities();
  ASSERT_EQ(c->EntityCount(), static_cast<int>(std::size(elevations)));
  std::vector<int32_t> order;
  for (int i = 0; i < c->EntityCount(); ++i) order.push_back(c->Entity(i)->GetHandle());
  // -inf first, then -1e308, the zeros with the undefined ones in file order, 3, 1e308,
  // and the infinities last, each group in file order.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 6, 1, 3, 8, 9, 4, 5, 0, 7}));
}

}  // namespace
}  // namespace draftwell
