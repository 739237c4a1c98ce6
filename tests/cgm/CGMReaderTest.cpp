// The CGM reader on tiny metafiles written by the test: element framing, descriptors and
// precisions, colours, the primitives and their attributes, and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CgmTestFile.h"
#include "cgm/CGM.h"
#include "cgm/CGMEntities.h"
#include "model/Curves.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {
namespace {

using test::CgmParams;
using test::CgmWriter;
using TkqReportKind = TkqLoadReport::TkqReportKind;

// Keeps a read's converter and its reader together, so tests can check both the entities and the
// state the reader ended in. Converter is declared first and so is destroyed last, after the
// Reader that was built on it.
struct Loaded {
  TkqConverterRef Converter = MakeConverter();
  std::unique_ptr<TcgmReader> Reader;
  // Raw pointers into the converter's ENTITIES section, in its order; they are valid only while
  // this Loaded lives.
  std::vector<TkqDXFEntity*> Entities() const {
    std::vector<TkqDXFEntity*> out;
    for (const auto& e : Converter->EntitiesSection()->Children) out.push_back(e.get());
    return out;
  }
  // Filters Entities by dynamic type and keeps their order; subclasses match too, so
  // All<TkqDXFPolyline> also returns arcs, as the long-form test shows.
  template <class T>
  std::vector<T*> All() const {
    std::vector<T*> out;
    for (TkqDXFEntity* e : Entities())
      if (auto* t = dynamic_cast<T*>(e)) out.push_back(t);
    return out;
  }
};

// The source is set before the reader is made on the converter, and Read consumes the whole file;
// reader errors such as ECgmError reach the test.
Loaded Read(const std::string& bytes) {
  Loaded l;
  l.Converter->SetSource(bytes);
  l.Reader = std::make_unique<TcgmReader>(*l.Converter);
  l.Reader->Read();
  return l;
}

// Each name is followed by a space, hence the trailing space in the expected strings; comparing
// the whole string also checks the order of the entities.
std::string ClassNames(const Loaded& l) {
  std::string names;
  for (TkqDXFEntity* e : l.Entities()) names += std::string(e->ClassName()) + " ";
  return names;
}

TEST(CGMReaderTest, EncodingIsBinaryOnlyAfterABeginMetafileHeader) {
  struct Case {
    std::string bytes;
    bool binary;
  };
  // Only the first pair is binary; the second and fourth cases each change one of its two bytes,
  // and clear text starting with BEGMF is never binary.
  const Case cases[] = {{std::string("\0\x21", 2), true},
                        {std::string("\0\x20", 2), false},
                        {"BEGMF 'x';", false},
                        {std::string("\x01\x21", 2), false}};
  for (const Case& c : cases) EXPECT_EQ(IsBinaryCGM(c.bytes), c.binary);
}

// The fill comes first among the entities, under its outline. The fill takes the fill colour, and
// the outline takes the edge colour and the width from element (5, 28); colours are kept with red
// in the low byte, so red reads 0x0000FF and blue 0xFF0000.
TEST(CGMReaderTest, FilledPolygonLiesUnderItsOutlineWithEdgeAttributes) {
  const std::string file = CgmWriter()
                               .Picture()
                               .Element(5, 22, CgmParams().S16(1))               // solid
                               .Element(5, 23, CgmParams().U8(255).U8(0).U8(0))  // red fill
                               .Element(5, 29, CgmParams().U8(0).U8(0).U8(255))  // blue edge
                               .Element(5, 28, CgmParams().U8(3))
                               .Element(4, 7, CgmParams().Points({0, 0, 100, 0, 50, 80}))
                               .End()
                               .Bytes();
  const Loaded l = Read(file);
  ASSERT_EQ(ClassNames(l), "TkqCGMFill TkqDXFPolyline ");
  const auto* fill = l.All<TkqCGMFill>()[0];
  EXPECT_EQ(fill->PenColor, 0x0000FFu);
  ASSERT_EQ(fill->Loops.size(), 1u);
  const auto* outline = l.All<TkqDXFPolyline>()[0];
  EXPECT_TRUE(outline->IsClosed());
  EXPECT_EQ(outline->PenColor, 0xFF0000u);
  EXPECT_FLOAT_EQ(outline->LineWeight, 3);
}

// Element (1, 1) makes this a version 3 metafile; no fill colour is ever set, yet the polygon (4,
// 7) still yields a TkqCGMFill before its outline.
TEST(CGMReaderTest, Version3FillsPolygonsWithoutFillColourAndTurnsFillingOffAfter) {
  const std::string file = CgmWriter()
                               .Element(1, 1, CgmParams().S16(3))
                               .Picture()
                               .Element(5, 22, CgmParams().S16(1))
                               .Element(4, 7, CgmParams().Points({0, 0, 100, 0, 50, 80}))
                               .Element(4, 1, CgmParams().Points({0, 0, 100, 0, 100, 50, 0, 0}))
                               .End()
                               .Bytes();
  const Loaded l = Read(file);
  // The closed polyline is not filled: FillOn went off after the polygon.
  EXPECT_EQ(ClassNames(l), "TkqCGMFill TkqDXFPolyline TkqDXFPolyline ");
  EXPECT_FALSE(l.Reader->FillOn);
}

// Mapped in order: (4, 18) gives an ellipse, (4, 26) a spline, (4, 15) an arc, and (4, 19) with
// its closing S16 gives a fill followed by the ellipse and the polyline that closes it.
TEST(CGMReaderTest, OpenArcsAndCurvesAreNotFilled) {
  CgmWriter w;
  w.Picture()
      .Element(5, 22, CgmParams().S16(1))
      .Element(5, 23, CgmParams().U8(0).U8(255).U8(0))
      .Element(4, 18, CgmParams().Points({0, 0, 100, 0, 0, 50, 1, 0, 0, 1}))  // elliptical arc
      .Element(4, 26, CgmParams().S16(1).Points({0, 0, 10, 20, 30, 20, 40, 0}))
      .Element(4, 15, CgmParams().Points({0, 0, 1, 0, 0, 1, 10}))  // centre arc
      .Element(4, 19, CgmParams().Points({0, 0, 100, 0, 0, 50, 1, 0, 0, 1}).S16(1))
      .End();
  const Loaded l = Read(w.Bytes());
  // Only the closed elliptical arc (ellipse and chord) is an area.
  EXPECT_EQ(ClassNames(l),
            "TkqDXFEllipse TkqDXFSpline TkqDXFArc TkqCGMFill TkqDXFEllipse TkqDXFPolyline ");
}

TEST(CGMReaderTest, LineTypesAndWidthsBecomeLineTypesAndWeights) {
  struct Case {
    int lineType;
    const char* expected;  // line type name, or empty for none
  };
  const Case cases[] = {{1, ""}, {2, "CGMType2"}, {3, "CGMType3"}, {9, "CGMType5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineType);
    const Loaded l = Read(CgmWriter()
                              .Picture()
                              .Element(5, 2, CgmParams().S16(c.lineType))
                              .Element(4, 1, CgmParams().Points({0, 0, 100, 0}))
                              .End()
                              .Bytes());
    const auto lines = l.All<TkqDXFPolyline>();
    ASSERT_EQ(lines.size(), 1u);
    // Type 1 leaves a solid line; each other type must map to the very pattern the converter holds
    // under the expected name, compared by pointer, and that pattern must not be solid.
    if (*c.expected) {
      EXPECT_EQ(lines[0]->Pattern, l.Converter->LineTypePattern(c.expected));
      EXPECT_FALSE(lines[0]->Pattern->IsSolid());
    } else {
      EXPECT_TRUE(!lines[0]->Pattern || lines[0]->Pattern->IsSolid());
    }
  }
  // Widths above 16000 carry a coded weight; the ones between 512 and 16000 are plain
  // widths (the code would make them negative).
  const std::pair<double, float> widths[] = {{20000, 2000},  {1000, 1000}, {600, 600},
                                             {16000, 16000}, {16001, 0},   {-3, 0}};
  for (const auto& [w, weight] : widths) EXPECT_FLOAT_EQ(CGMLineWeight(w), weight) << w;
}

// The S16 after the point is the final flag: 0 leaves the text open, so APPEND TEXT (4, 6) adds to
// it and, with 1, closes it; the text keeps the first element's position (10, 20).
TEST(CGMReaderTest, TextAndAppendTextMakeOneText) {
  const Loaded l = Read(CgmWriter()
                            .Picture()
                            .Element(4, 4, CgmParams().Points({10, 20}).S16(0).Str("Hello "))
                            .Element(4, 6, CgmParams().S16(1).Str("abc"))
                            .End()
                            .Bytes());
  const auto texts = l.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "Hello abc");
  EXPECT_DOUBLE_EQ(texts[0]->Point.X, 10);
}

TEST(CGMReaderTest, AppendedTextStopsAtItsCap) {
  CgmWriter w;
  w.Picture().Element(4, 4, CgmParams().Points({0, 0}).S16(0).Str("x"));
  const std::string chunk(250, 'y');
  // Writes kMaxTextLength / 250 + 10 chunks of 250 characters, so the text overruns the cap by at
  // least ten chunks before the final "z" arrives.
  for (size_t n = 0; n < TcgmReader::kMaxTextLength / 250 + 10; ++n)
    w.Element(4, 6, CgmParams().S16(0).Str(chunk), true);
  w.Element(4, 6, CgmParams().S16(1).Str("z")).End();
  const Loaded l = Read(w.Bytes());
  const auto texts = l.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  // The text is cut to exactly the cap and a warning is reported; the load itself does not fail.
  EXPECT_EQ(texts[0]->Text.size(), TcgmReader::kMaxTextLength);
  EXPECT_FALSE(l.Converter->Report.Warnings().empty());
}

TEST(CGMReaderTest, FontIndexIsClampedToTheStyles) {
  // The font list (1, 13) adds two styles after the one the converter starts with. TEXT FONT INDEX
  // 7 lies past all three, so the reader clamps it to the last index, 2, and the text takes that
  // style.
  const Loaded l = Read(CgmWriter()
                            .Element(1, 13, CgmParams().Str("TimesNewRoman").Str("Courier"))
                            .Picture()
                            .Element(5, 10, CgmParams().S16(7))
                            .Element(4, 4, CgmParams().Points({0, 0}).S16(1).Str("t"))
                            .End()
                            .Bytes());
  const auto texts = l.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(l.Converter->Styles()->Count(), 3);  // Arial, then the two of the list
  EXPECT_EQ(l.Reader->TextFontIndex, 2);
  EXPECT_EQ(texts[0]->Style, l.Converter->Styles()->Child(2));
}

TEST(CGMReaderTest, FontNamesBecomeDisplayNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"TimesNewRoman", "Times New Roman (TrueType)"},
      {"Helvetica-Bold", "Helvetica Bold (TrueType)"},
      {"Arial", "Arial (TrueType)"},
      {"FuturaBT7", "Futura 7 BT (TrueType)"},
  };
  // Names are split before capitals and at hyphens, and each gets the TrueType suffix; in the last
  // case the number and the BT move behind the family name, number first.
  for (const auto& [name, display] : cases) EXPECT_EQ(CGMFontDisplayName(name), display);
}

TEST(CGMReaderTest, PolygonSetFlagsEndLoops) {
  // Vertices with edge flags: 3 closes visibly, 2 invisibly; both start a new loop.
  for (int flag : {2, 3}) {
    SCOPED_TRACE(flag);
    // The first three points form an outer triangle whose third point carries the flag, and the
    // last three form an inner triangle closed by 3. Either flag gives two outline polylines but
    // only one fill holding both loops, so the inner loop lies within the same area.
    const Loaded l = Read(CgmWriter()
                              .Picture()
                              .Element(5, 22, CgmParams().S16(1))
                              .Element(5, 23, CgmParams().U8(0).U8(255).U8(0))
                              .Element(4, 8,
                                       CgmParams()
                                           .Points({0, 0})
                                           .S16(1)
                                           .Points({100, 0})
                                           .S16(1)
                                           .Points({100, 100})
                                           .S16(flag)
                                           .Points({20, 20})
                                           .S16(1)
                                           .Points({50, 20})
                                           .S16(1)
                                           .Points({50, 50})
                                           .S16(3))
                              .End()
                              .Bytes());
    EXPECT_EQ(l.All<TkqDXFPolyline>().size(), 2u);
    ASSERT_EQ(l.All<TkqCGMFill>().size(), 1u);
    EXPECT_EQ(l.All<TkqCGMFill>()[0]->Loops.size(), 2u);
  }
}

TEST(CGMReaderTest, LongFormElementIsReadWholeAcrossPartitions) {
  // 10000 points: 40000 bytes in partitions of 32704 and 7296.
  CgmParams points;
  // Point i has x = i % 1000 and y = i / 10, so the last point, i = 9999, has x 999, as checked
  // below.
  for (int i = 0; i < 10000; ++i) points.Points({i % 1000, i / 10});
  // The circle after the partitioned polyline only comes out if the reader is still in step once
  // that element ends.
  const Loaded l = Read(CgmWriter()
                            .Picture()
                            .Element(4, 1, points, true, 32704)
                            .Element(4, 12, CgmParams().Points({5, 5, 3}))
                            .End()
                            .Bytes());
  const auto lines = l.All<TkqDXFPolyline>();
  ASSERT_EQ(lines.size(), 2u);  // the polyline and the circle after it
  EXPECT_EQ(lines[0]->Vertices.size(), 10000u);
  EXPECT_EQ(lines[0]->Vertices.back().Point.X, 999);
  EXPECT_NE(dynamic_cast<TkqDXFArc*>(lines[1]), nullptr);
}

TEST(CGMReaderTest, OnlyTheFirstPictureIsRead) {
  // Element (0, 5) ends the first picture. The second picture's line is not read; instead one
  // Unsupported report names the later picture, and clear text behaves the same.
  const Loaded l = Read(CgmWriter()
                            .Picture()
                            .Element(4, 1, CgmParams().Points({0, 0, 1, 1}))
                            .Element(0, 5)
                            .Picture()
                            .Element(4, 1, CgmParams().Points({0, 0, 2, 2}))
                            .End()
                            .Bytes());
  EXPECT_EQ(l.Entities().size(), 1u);
  EXPECT_EQ(l.Converter->Report.Count(TkqReportKind::Unsupported, "later picture"), 1);
  const Loaded text = Read(
      "BEGMF 'x'; BEGPIC 'a'; BEGPICBODY; LINE (0,0) (1,1); ENDPIC;\n"
      "BEGPIC 'b'; BEGPICBODY; LINE (0,0) (2,2); ENDPIC; ENDMF;");
  EXPECT_EQ(text.Entities().size(), 1u);
  EXPECT_EQ(text.Converter->Report.Count(TkqReportKind::Unsupported, "later picture"), 1);
}

TEST(CGMReaderTest, DefaultsReplacementContentCountsAsIfOutside) {
  // Each header word packs class, element id and parameter length as CGM's short form does, and
  // the last U8(0) of each element pads an odd length to an even count.
  CgmParams defaults;
  // COLOUR TABLE (start 0, black, red) and LINE WIDTH 5, written as elements inside.
  defaults.S16(5 << 12 | 34 << 5 | 7).U8(0).Raw(std::string("\0\0\0\xff\0\0", 6)).U8(0);
  defaults.S16(5 << 12 | 3 << 5 | 1).U8(5).U8(0);
  // LINE COLOUR index 1 then picks red from the table set in the defaults, and the width of 5
  // applies, just as if both elements stood outside the replacement.
  const Loaded l = Read(CgmWriter()
                            .Element(1, 12, defaults)
                            .Picture()
                            .Element(5, 4, CgmParams().U8(1))
                            .Element(4, 1, CgmParams().Points({0, 0, 1, 1}))
                            .End()
                            .Bytes());
  const auto lines = l.All<TkqDXFPolyline>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->PenColor, 0x0000FFu);
  EXPECT_FLOAT_EQ(lines[0]->LineWeight, 5);
}

// Descriptions (1, 2) carrying the first two producer marks switch the reader to 32-bit real
// coordinates scaled by 1/16384; the bare standard name does not, and the WebCGM profile only sets
// ProfileId.
TEST(CGMReaderTest, ProducerDescriptionsSwitchTheCoordinates) {
  struct Case {
    const char* description;
    bool vdc32;
    const char* profile;
  };
  const Case cases[] = {{"MIL-D-28003/ug180", true, ""},
                        {"made by isodraw 5", true, ""},
                        {"MIL-D-28003 only", false, ""},
                        {"\"ProfileId:WebCGM\" \"ProfileEd:1.0\"", false, "WEBCGM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Loaded l =
        Read(CgmWriter().Element(1, 2, CgmParams().Raw(c.description)).Picture().End().Bytes());
    EXPECT_EQ(l.Reader->Vdc32, c.vdc32);
    EXPECT_EQ(l.Reader->VdcReal, c.vdc32);
    EXPECT_EQ(l.Reader->BaseScale, c.vdc32 ? 1.0 / 16384 : 1.0);
    EXPECT_EQ(l.Reader->ProfileId, c.profile);
  }
}

TEST(CGMReaderTest, RealVdcDecodesFloatsAndFixedPointStaysInteger) {
  // VDC TYPE real with VDC REAL PRECISION (0, 9, 23): IEEE single floats.
  const Loaded floats = Read(CgmWriter()
                                 .Element(1, 3, CgmParams().S16(1))
                                 .Element(3, 2, CgmParams().S16(0).S16(9).S16(23))
                                 .Picture()
                                 .Element(4, 1, CgmParams().F32(1.5f).F32(-2.25f).F32(3).F32(4))
                                 .End()
                                 .Bytes());
  auto lines = floats.All<TkqDXFPolyline>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0]->Vertices[0].Point.X, 1.5);
  EXPECT_DOUBLE_EQ(lines[0]->Vertices[0].Point.Y, -2.25);
  // (1, 16, 16) with 32-bit VDC: not real.
  const Loaded fixed = Read(CgmWriter()
                                .Element(3, 1, CgmParams().S16(32))
                                .Element(3, 2, CgmParams().S16(1).S16(16).S16(16))
                                .Picture()
                                .End()
                                .Bytes());
  // Here VDC INTEGER PRECISION (3, 1) is 32 and the real precision has the fixed form, but the VDC
  // type is never set to real, so coordinates stay 32-bit integers.
  EXPECT_TRUE(fixed.Reader->Vdc32);
  EXPECT_FALSE(fixed.Reader->VdcReal);
}

// The table is written from index 0 with nine bytes, which makes three entries. Index 5 lies
// outside it and follows the background as clByBlock; index 2 is the last entry, its three bytes
// stored in reverse order with red lowest.
TEST(CGMReaderTest, ColourIndexesOutsideTheTableFollowTheBackground) {
  const Loaded l =
      Read(CgmWriter()
               .Element(5, 34, CgmParams().U8(0).Raw("\x10\x20\x30\x40\x50\x60\x70\x80\x90"))
               .Picture()
               .Element(5, 4, CgmParams().U8(5))
               .Element(4, 1, CgmParams().Points({0, 0, 1, 1}))
               .Element(5, 4, CgmParams().U8(2))
               .Element(4, 1, CgmParams().Points({0, 0, 1, 1}))
               .End()
               .Bytes());
  const auto lines = l.All<TkqDXFPolyline>();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->PenColor, clByBlock);
  EXPECT_EQ(lines[1]->PenColor, 0x908070u);
}

TEST(CGMReaderTest, WideColoursFollowTheColourValueExtent) {
  // Components of 0 to 1000: 1000 is full, 500 half; without an extent the low byte.
  CgmParams table;
  // The table starts at index 1: entry 1 is (1000, 1000, 1000), and entry 2 is red 500, green 0,
  // blue 1000. With the extent from (1, 10), 500 of 1000 becomes 0x80, so entry 2 reads 0xFF0080
  // with red in the low byte. Without the extent each component keeps its low byte: 1000 is 0x3E8,
  // giving 0xE8, and 500 is 0x1F4, giving 0xF4, hence 0xE800F4.
  table.S16(1).S16(1000).S16(1000).S16(1000).S16(500).S16(0).S16(1000);
  for (bool extent : {true, false}) {
    SCOPED_TRACE(extent);
    CgmWriter w;
    if (extent) w.Element(1, 10, CgmParams().S16(0).S16(0).S16(0).S16(1000).S16(1000).S16(1000));
    w.Element(5, 34, table).Picture();
    for (int index : {1, 2})
      w.Element(5, 4, CgmParams().U8(index)).Element(4, 1, CgmParams().Points({0, 0, 1, 1}));
    const Loaded l = Read(w.End().Bytes());
    const auto lines = l.All<TkqDXFPolyline>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->PenColor, extent ? 0xFFFFFFu : 0xE8E8E8u);
    EXPECT_EQ(lines[1]->PenColor, extent ? 0xFF0080u : 0xE800F4u);
  }
}

TEST(CGMReaderTest, CellArraysAreMirroredByTheirCornersAndCapped) {
  // 2 x 1 packed cells, P right of Q: the first cell lands in the right pixel.
  const Loaded l = Read(CgmWriter()
                            .Picture()
                            .Element(4, 9,
                                     CgmParams()
                                         .Points({100, 0, 0, 50, 100, 50})
                                         .S16(2)
                                         .S16(1)
                                         .U32(0x80001)
                                         .U8(255)
                                         .U8(0)
                                         .U8(0)
                                         .U8(0)
                                         .U8(0)
                                         .U8(255))
                            .End()
                            .Bytes());
  const auto cells = l.All<TkqCGMCellArray>();
  ASSERT_EQ(cells.size(), 1u);
  const TkqBitmapImage& picture = *cells[0]->Cells;
  ASSERT_EQ(picture.Width(), 2);
  ASSERT_EQ(picture.Height(), 1);
  EXPECT_EQ(picture.PixelColor(1, 0), 0xFF0000FFu);  // red, as 0xAABBGGRR
  EXPECT_EQ(picture.PixelColor(0, 0), 0xFFFF0000u);
  // Sizes beyond the data, beyond the cell cap or not positive are skipped with a warning.
  for (auto [nx, ny] : {std::pair{40000, 40000}, std::pair{3, 300}, std::pair{0, 5}}) {
    // Each case must yield no cell array and exactly one Dropped report, and the load goes on.
    const Loaded big = Read(CgmWriter()
                                .Picture()
                                .Element(4, 9,
                                         CgmParams()
                                             .Points({0, 0, 10, 10, 0, 10})
                                             .S16(nx)
                                             .S16(ny)
                                             .U32(0x80000)
                                             .S16(1)
                                             .U8(1)
                                             .U8(2)
                                             .U8(3)
                                             .U8(0))
                                .End()
                                .Bytes());
    EXPECT_TRUE(big.All<TkqCGMCellArray>().empty());
    EXPECT_EQ(big.Converter->Report.Count(TkqReportKind::Dropped, "CELL ARRAY"), 1);
  }
}

TEST(CGMReaderTest, RunLengthCellsWithZeroCountsEnd) {
  // Runs of zero cells would never fill the row: the data ends and the load goes on.
  CgmParams p;
  p.Points({0, 0, 10, 10, 0, 10}).S16(2).S16(2).U32(0x80000);
  for (int i = 0; i < 8; ++i) p.S16(0).U8(1).U8(2).U8(3);
  // The test passes as long as the cell array is still made from what was read; the report summary
  // explains a failure.
  const Loaded l = Read(CgmWriter().Picture().Element(4, 9, p).End().Bytes());
  EXPECT_EQ(l.All<TkqCGMCellArray>().size(), 1u) << l.Converter->Report.Summary();
}

TEST(CGMReaderTest, HostileBinaryInputReadsInsideTheFile) {
  // Every prefix of this file, from the empty string to the whole, is read below, and none may
  // throw.
  const std::string good = CgmWriter()
                               .Picture()
                               .Element(4, 1, CgmParams().Points({0, 0, 100, 100}))
                               .Element(4, 4, CgmParams().Points({1, 1}).S16(1).Str("abc"))
                               .End()
                               .Bytes();
  // Every prefix: the elements cut off read as zeros, nothing beyond the bytes.
  for (size_t n = 0; n <= good.size(); ++n) Read(good.substr(0, n));
  // A long-form element whose partitions claim more than the file holds.
  std::string cut = CgmWriter().Picture().Bytes();
  cut += std::string("\x40\x3F\xFF\xFF\x01\x02", 6);
  // Read must return even though the partition claims more data than follows.
  EXPECT_NO_THROW(Read(cut));
  // Precisions far beyond 32 bits are no shift counts.
  const Loaded wide = Read(CgmWriter()
                               .Element(3, 1, CgmParams().S16(32))
                               .Element(1, 3, CgmParams().S16(1))
                               .Element(3, 2, CgmParams().S16(1).S16(3000).S16(-7))
                               .Picture()
                               .Element(4, 1, CgmParams().U32(0xFFFFFFFF).U32(7).U32(1).U32(2))
                               .End()
                               .Bytes());
  EXPECT_LE(wide.Reader->VdcExpBits, 32);
  EXPECT_GE(wide.Reader->VdcFracBits, 0);
}

TEST(CGMReaderTest, ClearTextCommentsKeywordsAndNumbers) {
  // The first % opens a comment that runs to the next %, so the LINE inside it is never read.
  // Keywords match in any case and allow spaces inside the brackets; the LINE after ENDPIC is not
  // read either, which leaves two polylines.
  const Loaded l = Read(
      "BEGMF 'x'; % a comment; LINE (9,9) (8,8); %\n"
      "BEGPIC 'p'; BEGPICBODY;\n"
      "LINE (0,0) (10,0) (10,10);\n"
      "line (1.5, 2.5) ( 3 , 4 );\n"
      "DISJTLINE (0,0) (1,1) (2,2) (3,3) (4,4);\n"
      "ENDPIC; LINE (7,7) (6,6);");
  EXPECT_EQ(l.All<TkqDXFPolyline>().size(), 2u);
  EXPECT_EQ(l.All<TkqDXFLine>().size(), 2u);  // the last, unpaired point is dropped
  // The lower-case LINE is the second polyline; its spaced-out second point still reads Y 4.
  EXPECT_DOUBLE_EQ(l.All<TkqDXFPolyline>()[1]->Vertices[1].Point.Y, 4);
  // A comment without its closing "%" ends at the end of the file.
  const Loaded open = Read("BEGMF 'x'; LINE (0,0) (1,1); % LINE (2,2) (3,3);");
  EXPECT_EQ(open.All<TkqDXFPolyline>().size(), 1u);
  // A strict number that is not one stops the load with a message.
  EXPECT_THROW(Read("BEGMF 'x'; MFVERSION one;"), ECgmError);
}

TEST(CGMReaderTest, ClearTextColoursTextsAndMarkers) {
  // COLRTABLE fills index 1 with red and index 2 with blue, so the line in colour 2 reads 0xFF0000
  // and the text in colour 1 reads 0x0000FF, red in the low byte; notfinal and final join "Hel"
  // and "lo". The rectangle's fill takes the direct green given by FILLCOLR.
  const Loaded l = Read(
      "BEGMF 'x'; COLRTABLE 1 255 0 0 0 0 255;\n"
      "LINECOLR 2; LINE (0,0) (1,1);\n"
      "TEXTCOLR 1; TEXT (5,5) notfinal 'Hel'; APNDTEXT final 'lo';\n"
      "MARKERTYPE 5; MARKERSIZE 2; MARKER (0,0) (10,10);\n"
      "FILLCOLR 0 255 0; INTSTYLE solid; RECT (0,0) (4,4);\n"
      "ENDMF;");
  ASSERT_EQ(l.All<TkqDXFPolyline>().size(), 2u);
  EXPECT_EQ(l.All<TkqDXFPolyline>()[0]->PenColor, 0xFF0000u);
  const auto texts = l.All<TkqDXFText>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "Hello");
  EXPECT_EQ(texts[0]->Color, 0x0000FFu);
  EXPECT_EQ(l.All<TkqDXFSolid>().size(), 4u);  // two squares per cross marker
  ASSERT_EQ(l.All<TkqCGMFill>().size(), 1u);
  EXPECT_EQ(l.All<TkqCGMFill>()[0]->PenColor, 0x00FF00u);
}

TEST(CGMReaderTest, ClearTextKeywordTableIsSortedWithoutDuplicates) {
  const std::vector<std::string_view> names = CGMClearTextKeywords();
  // Comparing each neighbouring pair with >= finds any that are equal or out of order, so finding
  // none means the names strictly increase.
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(),
                                 [](std::string_view a, std::string_view b) { return a >= b; }) ==
              names.end());
}

TEST(CGMReaderTest, ArcsRunCounterClockwiseAndCloseAsChordOrPie) {
  // Through (10,0), (0,10), (-10,0): the upper half circle; the other way round the same.
  for (const char* points : {"(10,0) (0,10) (-10,0)", "(-10,0) (0,10) (10,0)"}) {
    SCOPED_TRACE(points);
    // Both point orders give a radius of 10 and angles of 0 and 180 with start below end, so the
    // arc is kept counter-clockwise either way.
    const Loaded l = Read(std::string("ARC3PT ") + points + ";");
    const auto arcs = l.All<TkqDXFArc>();
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0]->Radius, 10, 1e-9);
    EXPECT_NEAR(std::min(arcs[0]->StartAngle, arcs[0]->EndAngle), 0, 1e-9);
    EXPECT_NEAR(std::max(arcs[0]->StartAngle, arcs[0]->EndAngle), 180, 1e-9);
    EXPECT_LT(arcs[0]->StartAngle, arcs[0]->EndAngle);
  }
  // A pie closes the arc with one polyline of three vertices through the centre; a chord closes it
  // with one of two vertices joining the ends.
  const Loaded pie = Read("ARCCTRCLOSE (0,0) (1,0) (0,1) 10 pie;");
  const auto closing = pie.All<TkqDXFPolyline>();
  ASSERT_EQ(closing.size(), 2u);  // the arc and its pie lines
  EXPECT_EQ(closing[1]->Vertices.size(), 3u);
  const Loaded chord = Read("ARCCTRCLOSE (0,0) (1,0) (0,1) 10 chord;");
  EXPECT_EQ(chord.All<TkqDXFPolyline>()[1]->Vertices.size(), 2u);
}

TEST(CGMReaderTest, PolyBezierSkipsItsContinuityIndexAtTheIndexPrecision) {
  for (int precision : {8, 16}) {
    SCOPED_TRACE(precision);
    // INDEX PRECISION (1, 6) is 8 or 16, and the continuity indicator 2 is written at that width;
    // read at the wrong width, every point after it would shift.
    CgmParams curve;
    if (precision == 8)
      curve.U8(2);
    else
      curve.S16(2);
    curve.Points({0, 0, 10, 20, 30, 20, 40, 0, 50, -20, 70, -20, 80, 0});
    const Loaded l = Read(CgmWriter()
                              .Element(1, 6, CgmParams().S16(precision))
                              .Picture()
                              .Element(4, 26, curve)
                              .End()
                              .Bytes());
    const auto splines = l.All<TkqDXFSpline>();
    ASSERT_EQ(splines.size(), 1u);
    // Two cubic spans sharing (40, 0).
    ASSERT_EQ(splines[0]->ControlPoints.size(), 8u);
    // The seven points make two spans of four, and each span keeps its own four points, so (40, 0)
    // appears at indices 3 and 4 and the point with x 80 is the eighth.
    EXPECT_EQ(splines[0]->ControlPoints[1].Y, 20);
    EXPECT_EQ(splines[0]->ControlPoints[4].X, 40);
    EXPECT_EQ(splines[0]->ControlPoints[7].X, 80);
  }
}

TEST(CGMReaderTest, EllipticalArcsRunFromTheFirstDiameterTowardsTheSecond) {
  // The same quarter arc, from the first axis end to the second, written with the
  // diameters counter-clockwise and clockwise: both draw the quarter, not the rest.
  for (const char* element : {"ELLIPARC (0,0) (100,0) (0,50) (1,0) (0,1);",
                              "ELLIPARC (0,0) (0,50) (100,0) (0,1) (1,0);"}) {
    SCOPED_TRACE(element);
    const Loaded l = Read(element);
    const auto arcs = l.All<TkqDXFEllipse>();
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0]->StartAngle, 0, 1e-9);
    EXPECT_NEAR(arcs[0]->EndAngle, 90, 1e-9);
  }
}

TEST(CGMReaderTest, UnknownGraphicalElementsAreCounted) {
  // Elements (4, 24) and (4, 10) are not drawn; each is counted once as Unsupported under its
  // standard name, and the load continues.
  const Loaded l = Read(CgmWriter()
                            .Picture()
                            .Element(4, 24, CgmParams().S16(3).S16(0))
                            .Element(4, 10, CgmParams().S16(1).S16(1).Points({1, 1}))
                            .End()
                            .Bytes());
  EXPECT_EQ(l.Converter->Report.Count(TkqReportKind::Unsupported, "NON-UNIFORM B-SPLINE"), 1);
  EXPECT_EQ(l.Converter->Report.Count(TkqReportKind::Unsupported, "GENERALIZED DRAWING PRIMITIVE"),
            1);
}

// Binary markers take their type, size (a distance in absolute mode) and colour from their
// own attributes, not from the line's.
TEST(CGMReaderTest, BinaryMarkersFollowTheMarkerAttributes) {
  // Size 3 in absolute mode becomes a radius of 3. The two points under the circle type give two
  // circles, the second centred on (10, 10), while the plus type gives one solid for its single
  // point. No POLYMARKER is reported as unsupported.
  const Loaded l = Read(CgmWriter()
                            .Element(2, 3, CgmParams().S16(0))  // marker size absolute
                            .Picture()
                            .Element(5, 4, CgmParams().U8(0).U8(0).U8(255))  // line colour
                            .Element(5, 6, CgmParams().S16(4))               // circle
                            .Element(5, 7, CgmParams().S16(3))
                            .Element(5, 8, CgmParams().U8(255).U8(0).U8(0))
                            .Element(4, 3, CgmParams().Points({1, 1, 10, 10}))
                            .Element(5, 6, CgmParams().S16(2))  // plus: one square
                            .Element(4, 3, CgmParams().Points({20, 20}))
                            .End()
                            .Bytes());
  const auto circles = l.All<TkqDXFCircle>();
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[1]->Point1, (TPoint3{10, 10, 0}));
  EXPECT_DOUBLE_EQ(circles[0]->Radius, 3);
  EXPECT_EQ(circles[0]->PenColor, 0x0000FFu);  // red as the model keeps colours
  EXPECT_EQ(l.All<TkqDXFSolid>().size(), 1u);
  EXPECT_EQ(l.Converter->Report.Count(TkqReportKind::Unsupported, "POLYMARKER"), 0);
}

}  // namespace
}  // namespace draftwell
