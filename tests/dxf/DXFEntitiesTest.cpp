// Entities drawn through blocks they build for themselves: multileaders from their context
// data, multilines with the style the file's objects give later, feature control frames,
// meshes, helices, proxy graphics and underlay frames; and the corpus drawings that hold
// them no longer count them unused.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/MLeader.h"
#include "model/MLine.h"
#include "model/MText.h"
#include "model/Mesh.h"
#include "model/ProxyGraphics.h"
#include "model/Tolerance.h"
#include "model/Underlay.h"

namespace draftwell {
namespace {

// The first entity of the class (the converter keeps entities in an order of its own).
template <typename T>
T* FirstOf(TkqConverterRef& conv) {
  for (int i = 0; i < conv->EntityCount(); ++i)
    if (auto* t = dynamic_cast<T*>(conv->Entity(i))) return t;
  return nullptr;
}

template <typename T>
std::vector<T*> ChildrenOf(const TkqDXFInsert& insert) {
  std::vector<T*> found;
  if (insert.Block)
    for (const auto& child : insert.Block->Children)
      if (auto* t = dynamic_cast<T*>(child.get())) found.push_back(t);
  return found;
}

// A multileader whose codes mean different things at each level of its context data: 10 is
// the landing in LEADER{, a vertex in LEADER_LINE{ and the block scale after the context.
const char* const kMLeader =
    "0\nMULTILEADER\n5\n2A\n8\n0\n100\nAcDbMLeader\n"
    "300\nCONTEXT_DATA{\n40\n1.0\n10\n20\n20\n10\n30\n0\n41\n2.5\n140\n2.0\n145\n0.5\n"
    "290\n1\n304\nNote\n340\n0\n12\n24\n22\n12\n32\n0\n13\n1\n23\n0\n33\n0\n171\n1\n90\n"
    "-1056964608\n296\n0\n"
    "302\nLEADER{\n290\n1\n291\n1\n10\n20\n20\n10\n30\n0\n11\n1\n21\n0\n31\n0\n40\n3.0\n"
    "304\nLEADER_LINE{\n10\n0\n20\n0\n30\n0\n91\n0\n305\n}\n"
    "304\nLEADER_LINE{\n10\n5\n20\n-8\n30\n0\n10\n12\n20\n-2\n30\n0\n91\n1\n92\n-1023410175\n"
    "305\n}\n271\n0\n303\n}\n301\n}\n"
    "340\n0\n170\n1\n91\n-1056964608\n171\n-2\n290\n1\n291\n1\n41\n3.0\n42\n2.0\n172\n2\n"
    "94\n1\n345\n1F\n10\n7\n20\n7\n30\n7\n";

TEST(DXFEntitiesTest, MultileaderReadsEachLevelOfItsContextData) {
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(kMLeader));
  ASSERT_EQ(conv->EntityCount(), 1);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "MULTILEADER"), 0);
  auto* ml = dynamic_cast<TkqDXFMLeader*>(conv->Entity(0));
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->Text, "Note");
  EXPECT_EQ(ml->TextLocation.X, 24);  // not the block scale after the context
  EXPECT_EQ(ml->TextHeight, 2.5);
  EXPECT_EQ(ml->ArrowSize, 2.0);
  ASSERT_EQ(ml->Leaders.size(), 1u);
  const TkqMLeaderBranch& leader = ml->Leaders[0];
  EXPECT_EQ(leader.LastPoint.X, 20);
  EXPECT_EQ(leader.DoglegLength, 3.0);
  ASSERT_EQ(leader.Lines.size(), 2u);
  EXPECT_EQ(leader.Lines[1].Vertices.size(), 2u);
  // The entity's arrowhead for line index 1 reaches the line that names none itself.
  EXPECT_EQ(leader.Lines[1].ArrowHandle, 0x1F);
  EXPECT_EQ(leader.Lines[0].ArrowHandle, -1);

  // Built: the text, and each line as a leader running on to the landing and the dogleg.
  EXPECT_EQ(ChildrenOf<TkqDXFMText>(*ml).size(), 1u);
  const std::vector<TkqDXFLeader*> lines = ChildrenOf<TkqDXFLeader>(*ml);
  ASSERT_EQ(lines.size(), 2u);
  const TPointList& path = lines[0]->Vertices;
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[1].X, 20);
  EXPECT_EQ(path[2].X, 23);  // the landing plus the dogleg along its vector
  EXPECT_EQ(lines[1]->Vertices.size(), 4u);
  EXPECT_EQ(lines[1]->GetColor(), ACIToColor(1));  // its own colour: index 1
  EXPECT_EQ(lines[0]->GetColor(), clByBlock);      // by block: the entity's
  EXPECT_FALSE(IsBadBox3(ml->GetBox()));
}

// Two multilines before the objects that hold their style: an open one of three segments
// and a closed square with a broken element.
std::string MLineDxf(const std::string& styleName, const std::string& objects) {
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  text += "0\nMLINE\n8\n0\n2\n" + styleName + "\n340\n8A\n40\n1\n70\n1\n71\n1\n72\n3\n73\n2\n";
  const double xs[] = {0, 10, 10};
  const double ys[] = {0, 0, 10};
  for (int i = 0; i < 3; ++i) {
    text += "11\n" + std::to_string(xs[i]) + "\n21\n" + std::to_string(ys[i]) + "\n31\n0\n";
    text += i < 2 ? (i == 0 ? "12\n1\n22\n0\n32\n0\n" : "12\n0\n22\n1\n32\n0\n")
                  : "12\n0\n22\n1\n32\n0\n";
    text += i == 0   ? "13\n0\n23\n1\n33\n0\n"
            : i == 1 ? "13\n-1\n23\n1\n33\n0\n"
                     : "13\n-1\n23\n0\n33\n0\n";
    text += "74\n2\n41\n0\n41\n0\n75\n0\n74\n2\n41\n-1\n41\n0\n75\n0\n";
  }
  text += "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n" + objects + "0\nENDSEC\n0\nEOF\n";
  return text;
}

TEST(DXFEntitiesTest, MultilineTakesItsStyleFromTheObjectsThatFollow) {
  const std::string style =
      "0\nMLINESTYLE\n5\n8A\n100\nAcDbMlineStyle\n2\nTWO\n70\n273\n62\n8\n51\n90\n52\n90\n"
      "71\n2\n49\n0\n62\n1\n6\nBYLAYER\n49\n-1\n62\n5\n6\nBYLAYER\n";
  struct Case {
    const char* name;
    std::string text;
    size_t solids, polylines, lines;
  };
  const Case cases[] = {
      // Fill (1), square caps at both ends (16, 256): two fill quads, two elements, two caps.
      {"style found", MLineDxf("TWO", style), 2, 2, 2},
      // No style: the elements alone, in the entity's colour.
      {"style missing", MLineDxf("NONE", ""), 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = test::LoadDxfText(c.text);
    ASSERT_EQ(conv->EntityCount(), 1);
    auto* mline = dynamic_cast<TkqDXFMLine*>(conv->Entity(0));
    ASSERT_NE(mline, nullptr);
    ASSERT_EQ(mline->Vertices.size(), 3u);
    EXPECT_EQ(mline->Vertices[1].Params.size(), 2u);
    EXPECT_EQ(ChildrenOf<TkqDXFSolid>(*mline).size() - ChildrenOf<TkqDXFMTextFill>(*mline).size(),
              c.solids);
    const std::vector<TkqDXFPolyline*> polylines = ChildrenOf<TkqDXFPolyline>(*mline);
    EXPECT_EQ(polylines.size(), c.polylines);
    EXPECT_EQ(ChildrenOf<TkqDXFLine>(*mline).size() - ChildrenOf<TkqDXFSolid>(*mline).size(),
              c.lines);
    if (c.solids) {
      ASSERT_EQ(polylines.size(), 2u);
      EXPECT_EQ(polylines[0]->GetColor(), ACIToColor(1));
      // The second element runs one unit outside: along the miters of the vertices.
      EXPECT_EQ(polylines[1]->Vertices[1].Point.X, 11);
      EXPECT_EQ(polylines[1]->Vertices[1].Point.Y, -1);
    }
  }
}

TEST(DXFEntitiesTest, MeshFacesHelixSplineAndOldLines) {
  const std::string body =
      // Four vertices, two faces (the second names a vertex the mesh lacks), then an edge
      // list whose group 90 values are not faces.
      "0\nMESH\n8\n0\n100\nAcDbSubDMesh\n71\n2\n72\n0\n91\n0\n92\n4\n"
      "10\n0\n20\n0\n30\n0\n10\n1\n20\n0\n30\n0\n10\n1\n20\n1\n30\n0\n10\n0\n20\n1\n30\n1\n"
      "93\n8\n90\n3\n90\n0\n90\n1\n90\n2\n90\n3\n90\n0\n90\n2\n90\n9\n"
      "94\n1\n90\n0\n90\n1\n95\n0\n"
      // A helix: two control points of its spline, then the helix's own axis and turns.
      "0\nHELIX\n8\n0\n100\nAcDbSpline\n70\n0\n71\n1\n72\n4\n73\n2\n40\n0\n40\n0\n40\n1\n40\n1\n"
      "10\n0\n20\n0\n30\n0\n10\n5\n20\n5\n30\n1\n100\nAcDbHelix\n90\n29\n91\n63\n"
      "10\n100\n20\n100\n30\n0\n11\n108\n21\n100\n31\n0\n12\n0\n22\n0\n32\n1\n40\n8\n41\n2\n"
      "42\n3\n290\n1\n280\n1\n"
      "0\n3DLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n4\n21\n3\n31\n0\n";
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(body));
  ASSERT_EQ(conv->EntityCount(), 3);
  auto* mesh = FirstOf<TkqDXFMesh>(conv);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Vertices.size(), 4u);
  ASSERT_EQ(mesh->Faces.size(), 2u);
  EXPECT_EQ(ChildrenOf<TkqDXFPolyline>(*mesh).size(), 1u);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Repaired,
                               "MESH face with a vertex it does not have"),
            1);
  auto* helix = FirstOf<TkqDXFSpline>(conv);
  ASSERT_NE(helix, nullptr);
  EXPECT_EQ(helix->ControlPoints.size(), 2u);
  EXPECT_EQ(helix->Knots.size(), 4u);
  EXPECT_TRUE(helix->Weights.empty());
  auto* line = FirstOf<TkqDXFLine>(conv);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Point2.X, 4);
  for (const char* name : {"MESH", "HELIX", "3DLINE"})
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, name), 0) << name;
}

TEST(DXFEntitiesTest, FeatureControlFrameFieldsRowsAndSymbols) {
  struct Case {
    const char* field;
    bool withFont;
    std::vector<std::pair<bool, std::string>> runs;
  };
  const Case cases[] = {
      {"{\\Fgdt;j}", false, {{true, "j"}}},
      {"{\\Fgdt;n}0.5{\\Fgdt;m}", false, {{true, "n"}, {false, "0.5"}, {true, "m"}}},
      {"{\\Fgdt;n}0.5{\\Fgdt;m}", true, {{false, "{\\Fgdt.shx;n}0.5{\\Fgdt.shx;m}"}}},
      // A letter the font has no symbol for stays text; so does everything else.
      {"{\\Fgdt;jz} A", false, {{true, "j"}, {false, "z A"}}},
      {"A1", false, {{false, "A1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::vector<std::pair<bool, std::string>> runs;
    for (const TkqGdtRun& run : GdtFieldRuns(c.field, c.withFont))
      runs.emplace_back(run.Symbol, run.Text);
    EXPECT_EQ(runs, c.runs);
  }
  // Two rows: three cells on the first, one on the second; empty fields draw no cell.
  TkqConverterRef conv = test::LoadDxfText(
      test::EntitiesDxf("0\nTOLERANCE\n8\n0\n100\nAcDbFcf\n3\nSTANDARD\n10\n0\n20\n0\n30\n0\n"
                        "1\n{\\Fgdt;j}%%vA%%v%%vB^J5\n"));
  ASSERT_EQ(conv->EntityCount(), 1);
  auto* frame = dynamic_cast<TkqDXFTolerance*>(conv->Entity(0));
  ASSERT_NE(frame, nullptr);
  size_t cells = 0;
  for (TkqDXFPolyline* p : ChildrenOf<TkqDXFPolyline>(*frame)) cells += p->IsClosed() ? 1 : 0;
  EXPECT_EQ(cells, 4u);
  EXPECT_EQ(ChildrenOf<TkqDXFMText>(*frame).size(), 3u);
}

// Proxy graphics as group 310 chunks: a stream of the given commands after its header.
std::string ProxyDxf(const std::string& hexCommands, int commands, int declaredSize = -1) {
  const auto le32 = [](uint32_t v) {
    char out[9];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                  v >> 24);
    return std::string(out);
  };
  const uint32_t size = 8 + static_cast<uint32_t>(hexCommands.size() / 2);
  const std::string hex = le32(size) + le32(static_cast<uint32_t>(commands)) + hexCommands;
  return test::EntitiesDxf("0\nACAD_PROXY_ENTITY\n8\n0\n100\nAcDbProxyEntity\n90\n498\n92\n" +
                           std::to_string(declaredSize >= 0 ? declaredSize : size) + "\n310\n" +
                           hex + "\n93\n32\n310\nFFFFFFFF\n");
}

TEST(DXFEntitiesTest, ProxyGraphicsAreDrawnAndEveryLengthIsChecked) {
  // Colour 1, then a polyline of two points (0,0,0)-(1,0,0): 8 + 4 + 48 bytes.
  const std::string color = "0C0000000E00000001000000";
  const std::string polyline = std::string("3C0000000600000002000000") + std::string(96, '0');
  const std::string unknownMesh =
      "100000000800000000000000"
      "00000000";
  struct Case {
    const char* name;
    std::string text;
    size_t polylines;
    int64_t damaged, notDrawn;
  };
  const Case cases[] = {
      {"drawn", ProxyDxf(color + polyline, 2), 1, 0, 0},
      {"a mesh is counted", ProxyDxf(polyline + unknownMesh, 2), 1, 0, 1},
      // The polyline says it holds a million points: more than its command's bytes.
      {"count beyond the command",
       ProxyDxf("3C00000006000000"
                "40420F00" +
                    std::string(96, '0'),
                1),
       0, 1, 0},
      // The command says it is longer than the stream.
      {"command beyond the stream", ProxyDxf("FFFF000006000000" + std::string(8, '0'), 1), 0, 1, 0},
      // The graphics end where the file's size says: the second command is cut off.
      {"size of the file", ProxyDxf(polyline + polyline, 2, 8 + 60 + 10), 1, 1, 0},
      // Application data after group 93 is not graphics.
      {"no graphics", test::EntitiesDxf("0\nACAD_PROXY_ENTITY\n8\n0\n93\n8\n310\n00FF\n"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = test::LoadDxfText(c.text);
    ASSERT_EQ(conv->EntityCount(), 1);
    auto* proxy = dynamic_cast<TkqDXFProxy*>(conv->Entity(0));
    ASSERT_NE(proxy, nullptr);
    const std::vector<TkqDXFPolyline*> polylines = ChildrenOf<TkqDXFPolyline>(*proxy);
    EXPECT_EQ(polylines.size(), c.polylines);
    if (!polylines.empty() && c.name == std::string("drawn")) {
      EXPECT_EQ(polylines[0]->GetColor(), ACIToColor(1));
    }
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Repaired, "proxy graphics damaged"),
              c.damaged);
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::NotDrawn, "proxy graphics: mesh"),
              c.notDrawn);
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "ACAD_PROXY_ENTITY"),
              0);
  }
}

TEST(DXFEntitiesTest, UnderlayDrawsItsClipBoundaryAndSaysItsContentIsNot) {
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(
      "0\nPDFUNDERLAY\n8\n0\n100\nAcDbUnderlayReference\n10\n10\n20\n0\n30\n0\n41\n2\n42\n2\n"
      "43\n1\n50\n90\n280\n3\n11\n0\n21\n0\n11\n4\n21\n1\n"
      "0\nDWFUNDERLAY\n8\n0\n280\n0\n11\n0\n21\n0\n11\n4\n21\n1\n"));
  ASSERT_EQ(conv->EntityCount(), 2);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::NotDrawn, "PDF underlay (frame only)"),
            1);
  EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::NotDrawn, "DWF underlay (frame only)"),
            1);
  for (int i = 0; i < 2; ++i) {
    auto* underlay = dynamic_cast<TkqDXFUnderlay*>(conv->Entity(i));
    ASSERT_NE(underlay, nullptr);
    const std::vector<TkqDXFPolyline*> frames = ChildrenOf<TkqDXFPolyline>(*underlay);
    // The DWF underlay is not shown (flag 2 off).
    if (underlay->RecordName == "DWFUNDERLAY") {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    ASSERT_EQ(frames.size(), 1u);
    // Two corners make a rectangle, scaled by 2 and turned by 90 degrees about (10, 0).
    ASSERT_EQ(frames[0]->Vertices.size(), 4u);
    EXPECT_NEAR(frames[0]->Vertices[2].Point.X, 8, 1e-9);
    EXPECT_NEAR(frames[0]->Vertices[2].Point.Y, 8, 1e-9);
  }
}

TEST(DXFEntitiesTest, CorpusDrawingsNoLongerCountTheseEntitiesUnused) {
  const std::vector<std::filesystem::path> files = test::CorpusFiles("dxf", ".dxf");
  if (files.empty()) GTEST_SKIP() << "corpus not available";
  const char* const names[] = {
      "MULTILEADER", "MLINE",       "TOLERANCE",   "MESH",        "HELIX",
      "3DLINE",      "PDFUNDERLAY", "DWFUNDERLAY", "DGNUNDERLAY", "ACAD_PROXY_ENTITY"};
  int checked = 0;
  for (const auto& path : files) {
    const std::string text = test::ReadFile(path);
    bool holds = false;
    for (const char* name : names)
      holds |= text.find(std::string("\n") + name + "\n") != std::string::npos ||
               text.find(std::string("\n") + name + "\r\n") != std::string::npos;
    if (!holds) continue;
    SCOPED_TRACE(path.string());
    ++checked;
    TkqConverterRef conv = test::LoadDxfText(text);
    for (const char* name : names)
      EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, name), 0) << name;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace draftwell
