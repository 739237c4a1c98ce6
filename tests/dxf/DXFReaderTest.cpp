#include "dxf/DXF.h"

#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

TEST(DXFDispatchTest, RecordNamesAreSortedAndUnique) {
  const std::vector<std::string_view> names = DxfRecordNames();
  EXPECT_EQ(names.size(), 55u);
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
}

TEST(DXFTokenizerTest, LineEndsBlankLinesAndAlignedCodes) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1.5\n0\nENDSEC\n0\nEOF\n"},
      {"CRLF",
       "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n10\r\n1.5\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n"},
      {"CR", "0\rSECTION\r2\rENTITIES\r0\rLINE\r10\r1.5\r0\rENDSEC\r0\rEOF\r"},
      {"right-aligned codes",
       "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1.5\n  0\nENDSEC\n  0\nEOF"},
      {"blank lines before codes",
       "0\nSECTION\n\n\n2\nENTITIES\n0\nLINE\n\n10\n1.5\n0\nENDSEC\n0\nEOF\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = LoadDxfText(c.text);
    ASSERT_EQ(conv->EntityCount(), 1);
    const auto* line = dynamic_cast<TkqDXFLine*>(conv->Entity(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Point1.X, 1.5);
  }
}

TEST(DXFTokenizerTest, BlankValueIsAnEmptyValueNotSkipped) {
  // The layer name is empty: group 10 must still be read as a code, not as the value.
  TkqConverterRef conv = LoadDxfText(EntitiesDxf("0\nLINE\n8\n\n10\n7\n"));
  const auto* line = dynamic_cast<TkqDXFLine*>(conv->Entity(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Point1.X, 7);
}

TEST(DXFTokenizerTest, NonNumericCodeStartsARecordNamedByTheNextLine) {
  TkqConverterRef conv = LoadDxfText(EntitiesDxf("0\nLINE\nxx\nPOINT\n10\n3\n"));
  ASSERT_EQ(conv->EntityCount(), 2);
  EXPECT_NE(dynamic_cast<TkqDXFPoint*>(conv->Entity(1)), nullptr);
}

TEST(DXFReaderTest, RecordNamesAreMatchedExactly) {
  TkqConverterRef conv = LoadDxfText(EntitiesDxf(Dxf({{0, "line"}, {10, "1"}, {0, "LINE"}})));
  EXPECT_EQ(conv->EntityCount(), 1);
}

TEST(DXFReaderTest, SecondNameOfASectionDoesNotRenameIt) {
  TkqConverterRef conv = LoadDxfText(Dxf(
      {{0, "SECTION"}, {2, "ENTITIES"}, {2, "BLOCKS"}, {0, "LINE"}, {0, "ENDSEC"}, {0, "EOF"}}));
  EXPECT_EQ(conv->EntityCount(), 1);
  EXPECT_EQ(conv->EntitiesSection()->Name, "ENTITIES");
}

TEST(DXFReaderTest, PolylineVerticesNeedGroup66) {
  const std::string vertices = Dxf({{0, "VERTEX"},
                                    {10, "0"},
                                    {0, "VERTEX"},
                                    {10, "5"},
                                    {0, "VERTEX"},
                                    {10, "9"},
                                    {0, "SEQEND"}});
  TkqConverterRef with = LoadDxfText(EntitiesDxf(Dxf({{0, "POLYLINE"}, {66, "1"}}) + vertices));
  ASSERT_EQ(with->EntityCount(), 1);
  auto* poly = dynamic_cast<TkqDXFPolyline*>(with->Entity(0));
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->Vertices.size(), 3u);
  EXPECT_EQ(poly->OutlinePoints().size(), 3u);

  // Without group 66 the vertices are members of the section and the SEQEND is refused.
  TkqConverterRef without = LoadDxfText(EntitiesDxf(Dxf({{0, "POLYLINE"}}) + vertices));
  EXPECT_EQ(without->EntityCount(), 4);
  EXPECT_EQ(dynamic_cast<TkqDXFPolyline*>(without->Entity(0))->Vertices.size(), 0u);
}

TEST(DXFReaderTest, TruncatedFileKeepsWhatWasComplete) {
  const std::string full = EntitiesDxf(Dxf({{0, "LINE"},
                                            {10, "1"},
                                            {0, "POLYLINE"},
                                            {66, "1"},
                                            {0, "VERTEX"},
                                            {10, "2"},
                                            {0, "VERTEX"},
                                            {10, "3"},
                                            {0, "SEQEND"},
                                            {0, "LINE"},
                                            {10, "4"}}));
  const size_t cut = full.find("SEQEND");
  // Cut inside the polyline's vertices: the line and the polyline with the vertices
  // read so far stay; every open level is closed.
  TkqConverterRef conv = LoadDxfText(full.substr(0, cut - 3));
  ASSERT_EQ(conv->EntityCount(), 2);
  EXPECT_EQ(dynamic_cast<TkqDXFPolyline*>(conv->Entity(1))->Vertices.size(), 2u);
  EXPECT_FALSE(conv->Progress.Loading);
}

TEST(DXFReaderTest, DamagedInputEndsInAConsistentConverter) {
  std::mt19937 random(42);
  std::string noise(20000, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  std::string digits;
  for (int i = 0; i < 5000; ++i) digits += std::to_string(random() % 100) + "\n";
  struct Case {
    std::string input;
    bool isDxf;  // false: refused as "not a DXF file"
  };
  const Case cases[] = {{"", false},
                        {"\n\n\n", false},
                        {noise, false},
                        {"0", true},
                        {"0\nSECTION", true},
                        {digits, true},
                        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnan\n20\n1e999\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    TkqConverterRef conv = MakeConverter();
    bool refused = false;
    try {
      LoadDXF(*conv, c.input);
    } catch (const EdxfError& e) {
      refused = std::string(e.what()).rfind("not a DXF file: ", 0) == 0;
      EXPECT_TRUE(refused) << e.what();
    }
    EXPECT_EQ(refused, !c.isDxf);
    EXPECT_FALSE(conv->Progress.Loading);
    conv->UpdateExtents();
    for (int i = 0; i < conv->EntityCount(); ++i) {
      const TBox3 box = conv->Entity(i)->GetBox();
      if (!IsBadBox3(box)) {
        EXPECT_TRUE(IsFinite3(box.TopLeft) && IsFinite3(box.BottomRight));
      }
    }
  }
}

TEST(DXFReaderTest, DeepNestingIsBoundedNotRecursedWithoutEnd) {
  // Twenty thousand references each announcing attributes (66), then as many SEQENDs as
  // there are levels below the nesting bound: records at the bound have no children (the
  // references past it are siblings there), so those SEQENDs close every level and the
  // line after them is the section's. Read without a bound, the line would land in the
  // twenty-thousandth reference's attributes and be lost.
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < 20000; ++i) text += "0\nINSERT\n66\n1\n2\nB\n";
  for (int i = 1; i < TdxfReader::kMaxRecordNesting; ++i) text += "0\nSEQEND\n";
  text += "0\nLINE\n10\n7\n0\nENDSEC\n0\nEOF\n";
  TkqConverterRef conv = LoadDxfText(text);
  EXPECT_FALSE(conv->Progress.Loading);
  ASSERT_EQ(conv->EntityCount(), 2);
  EXPECT_STREQ(conv->Entity(0)->ClassName(), "TkqDXFInsert");
  EXPECT_STREQ(conv->Entity(1)->ClassName(), "TkqDXFLine");
}

TEST(DXFReaderTest, MisplacedStructureRecordsDoNotShiftTheFile) {
  // The LAYER table lost its ENDTAB, the BLOCK_RECORD table its TABLE: the sections
  // after them must still be found where they are.
  TkqConverterRef conv = LoadDxfText(
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + Dxf({{0, "LAYER"}, {2, "A"}}) +
      "0\nTABLE\n2\nSTYLE\n" + Dxf({{0, "STYLE"}, {2, "S"}}) + "0\nENDTAB\n" +
      Dxf({{0, "BLOCK_RECORD"}, {2, "*Model_Space"}}) + "0\nENDTAB\n0\nENDSEC\n" +
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nLINE\n0\nBLOCK\n2\nC\n0\nENDBLK\n0\nENDSEC\n" +
      EntitiesDxf(Dxf({{0, "LINE"}, {8, "A"}, {0, "SEQEND"}, {0, "LINE"}})));
  EXPECT_EQ(conv->EntitiesSection()->Name, "ENTITIES");
  EXPECT_EQ(conv->EntityCount(), 2);
  EXPECT_EQ(conv->Layers()->Name, "LAYER");
  EXPECT_EQ(conv->Styles()->Name, "STYLE");
  EXPECT_NE(conv->FindBlock("B"), nullptr);
  EXPECT_NE(conv->FindBlock("C"), nullptr);
  EXPECT_EQ(conv->FindLayer("a"), conv->Entity(0)->GetLayer());
}

TEST(DXFReaderTest, ErrorNamesTheLineAndValueAndKeepsWhatWasRead) {
  TkqConverterRef conv = MakeConverter();
  const std::string text = EntitiesDxf(Dxf({{0, "LINE"}, {10, "1"}, {0, "POINT"}, {10, "2"}}));
  conv->OnCreateEntity = [](TkqDXFEntity& e) {
    if (dynamic_cast<TkqDXFPoint*>(&e)) throw EDraftwellError("cannot make a point");
  };
  try {
    LoadDXF(*conv, text);
    FAIL() << "no error";
  } catch (const EdxfError& e) {
    // The POINT name is the value on line 10 of the file.
    EXPECT_STREQ(e.what(), "DXF read error on line 10: POINT\ncannot make a point");
  }
  EXPECT_EQ(conv->EntityCount(), 1);
  EXPECT_FALSE(conv->Progress.Loading);
}

TEST(DXFReaderTest, ErrorsThatAreNotTheFilesPassUnchanged) {
  // Out of memory or a fault of ours is not a file error: it keeps its type and message.
  TkqConverterRef conv = MakeConverter();
  conv->OnCreateEntity = [](TkqDXFEntity& e) {
    if (dynamic_cast<TkqDXFPoint*>(&e)) throw std::bad_alloc();
  };
  EXPECT_THROW(LoadDXF(*conv, EntitiesDxf(Dxf({{0, "POINT"}}))), std::bad_alloc);
  EXPECT_FALSE(conv->Progress.Loading);
}

TEST(DXFReaderTest, StopRequestEndsTheReadAndKeepsWhatWasRead) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += Dxf({{0, "LINE"}, {10, std::to_string(i)}});
  TkqConverterRef conv = MakeConverter();
  int records = 0;
  conv->OnProgress = [&records](TkqDXFConverter& c) {
    if (++records == 10) c.StopLoading();
  };
  LoadDXF(*conv, EntitiesDxf(body));
  EXPECT_GT(conv->EntityCount(), 0);
  EXPECT_LT(conv->EntityCount(), 100);
  EXPECT_FALSE(conv->Progress.Loading);
}

TEST(DXFReaderTest, SectionsAndTablesFillTheirSlots) {
  TkqConverterRef conv = LoadDxfText(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n" +
      Dxf({{0, "LTYPE"}, {2, "DASHED"}, {46, "2"}, {49, "0.5"}, {49, "-0.25"}}) +
      "0\nENDTAB\n0\nTABLE\n2\nLAYER\n" + Dxf({{0, "LAYER"}, {2, "A"}, {6, "DASHED"}, {70, "1"}}) +
      "0\nENDTAB\n0\nTABLE\n2\nVPORT\n" +
      Dxf({{0, "VPORT"},
           {2, "TOP"},  // a named view before the active one takes nothing from it
           {16, "0"},
           {36, "-1"},
           {0, "VPORT"},
           {2, "*Active"},
           {16, "1"},
           {26, "1"},
           {36, "1"},
           {51, "30"},
           {72, "1000"},
           {0, "VPORT"},
           {2, "*ACTIVE"},
           {16, "0"},
           {26, "0"},
           {36, "1"}}) +
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n"
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(conv->TablesSection()->Name, "TABLES");
  EXPECT_EQ(conv->BlocksSection()->Name, "BLOCKS");
  EXPECT_EQ(conv->EntitiesSection()->Name, "ENTITIES");
  ASSERT_NE(conv->LineTypes(), nullptr);
  ASSERT_NE(conv->Layers(), nullptr);
  EXPECT_EQ(conv->Layers()->Name, "LAYER");
  EXPECT_EQ(conv->RootSection()->Count(), 5);
  EXPECT_EQ(conv->HeaderValue("$ACADVER", 1), "AC1015");
  const TkqLines* dashed = conv->LineTypePattern("dashed");
  ASSERT_NE(dashed, nullptr);
  EXPECT_EQ(dashed->Count(), 2);
  EXPECT_EQ(conv->FindLayer("A")->Pattern, dashed);
  EXPECT_TRUE(conv->FindLayer("A")->IsFrozen());
  // Only the first active view record counts.
  EXPECT_EQ(conv->ViewDirection, (TPoint3{1, 1, 1}));
  EXPECT_FLOAT_EQ(conv->ViewTwist, 30);
  EXPECT_EQ(conv->CircleZoomPercent, 1000);
  EXPECT_TRUE(conv->Is3DView);
}

TEST(DXFReaderTest, EntitiesReadBeforeTheTablesKeepTheirLayers) {
  // An entity section first: its layer is made in a table of its own, which must stay
  // alive when the file's TABLES section replaces the default one.
  TkqConverterRef conv =
      LoadDxfText("0\nSECTION\n2\nENTITIES\n" + Dxf({{0, "LINE"}, {8, "Early"}, {11, "1"}}) +
                  "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" +
                  Dxf({{0, "LAYER"}, {2, "Late"}}) + "0\nENDTAB\n0\nENDSEC\n0\nEOF\n");
  ASSERT_EQ(conv->EntityCount(), 1);
  EXPECT_EQ(conv->Entity(0)->GetLayer()->Name, "Early");
  EXPECT_EQ(conv->Layers()->Name, "LAYER");
  conv->UpdateExtents();
  EXPECT_FALSE(IsBadBox3(conv->Layout(0)->Box));
}

TEST(DXFReaderTest, EntityNamesComeFromTheSourceText) {
  TkqConverterRef conv = LoadDxfText(EntitiesDxf("  0\nLINE\n10\n1\n"));
  ASSERT_EQ(conv->EntityCount(), 1);
  EXPECT_EQ(conv->Entity(0)->GetEntityName(), "LINE");
  TkqDXFLine unread;  // made by a binary reader: no source text
  EXPECT_EQ(unread.GetEntityName(), "LINE");
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

TEST(DXFReaderTest, AConverterReleasedDuringItsLoadIsFreedWhenTheLoadEnds) {
  struct Counted : TkqDXFConverter {
    bool* freed = nullptr;
    ~Counted() override { *freed = true; }
  };
  bool freed = false;
  auto* converter = new Counted;  // one reference, held by this test until the handler drops it
  converter->freed = &freed;
  int records = 0;
  converter->OnProgress = [&records](TkqDXFConverter& c) {
    if (++records == 3) c.Release();
  };
  std::string body;
  for (int i = 0; i < 50; ++i) body += test::Dxf({{0, "LINE"}, {10, std::to_string(i)}});
  LoadDXF(*converter, test::EntitiesDxf(body));
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// Repeated sections and tables add to what was read; the first keeps its place.
TEST(DXFReaderTest, RepeatedSectionsAndTablesAddUp) {
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n62\n1\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nB\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nB\n62\n5\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nX\n0\nENDBLK\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nCIRCLE\n40\n1\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nY\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n";
  TkqConverterRef c = test::LoadDxfText(text);
  ASSERT_EQ(c->EntityCount(), 3);
  EXPECT_STREQ(c->Entity(2)->ClassName(), "TkqDXFCircle");
  EXPECT_NE(c->FindBlock("X"), nullptr);
  EXPECT_NE(c->FindBlock("Y"), nullptr);
  // The second LAYER table's layer B is the one the first line named before it came.
  EXPECT_EQ(c->FindLayer("A")->PenColor, ACIToColor(1));
  EXPECT_EQ(c->FindLayer("B")->PenColor, ACIToColor(5));
  c->UpdateExtents();
  EXPECT_FALSE(IsBadBox3(c->Layout(0)->Box));

  // A table made for a lookup before the file's own (the header's current layer) gives
  // way to it: one layer "0", not two.
  TkqConverterRef h = test::LoadDxfText(
      "0\nSECTION\n2\nHEADER\n9\n$CLAYER\n8\n0\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n62\n3\n0\nENDTAB\n"
      "0\nENDSEC\n0\nEOF\n");
  ASSERT_EQ(h->Layers()->Children.size(), 1u);
  EXPECT_EQ(h->FindLayer("0")->PenColor, ACIToColor(3));
}

}  // namespace
}  // namespace draftwell
