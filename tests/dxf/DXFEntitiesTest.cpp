// Entities drawn through blocks they build for themselves: multileaders from their context
// data, multilines with the style the file's objects give later, feature control frames,
// meshes, helices, proxy graphics, underlay frames and shapes from shape files; and the
// corpus drawings that hold them no longer count them unused.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fonts/FontTestSupport.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/MLeader.h"
#include "model/MLine.h"
#include "model/MText.h"
#include "model/Mesh.h"
#include "model/ProxyGraphics.h"
#include "model/Shape.h"
#include "model/Text.h"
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

TEST(DXFEntitiesTest, MultileaderTakesWhatItLeavesOutFromItsStyle) {
  // Leader type, colour, arrow size and dogleg length are left to the style, which
  // follows among the objects; the second multileader gives its own leader type.
  const std::string mleader =
      "0\nMULTILEADER\n8\n0\n100\nAcDbMLeader\n300\nCONTEXT_DATA{\n40\n1.0\n41\n2.5\n290\n0\n"
      "296\n0\n302\nLEADER{\n10\n20\n20\n10\n30\n0\n11\n1\n21\n0\n31\n0\n271\n0\n"
      "304\nLEADER_LINE{\n10\n0\n20\n0\n30\n0\n10\n5\n20\n8\n30\n0\n91\n0\n305\n}\n303\n}\n"
      "301\n}\n340\n7F\n";
  TkqConverterRef conv = test::LoadDxfText(
      "0\nSECTION\n2\nENTITIES\n" + mleader + mleader +
      "170\n1\n0\nENDSEC\n"
      "0\nSECTION\n2\nOBJECTS\n0\nMLEADERSTYLE\n5\n7E\n173\n1\n44\n9\n0\nMLEADERSTYLE\n5\n7F\n"
      "173\n2\n91\n-1023410175\n44\n3.5\n43\n5\n0\nENDSEC\n0\nEOF\n");
  std::vector<bool> splines;
  for (int i = 0; i < conv->EntityCount(); ++i) {
    auto* m = dynamic_cast<TkqDXFMLeader*>(conv->Entity(i));
    if (!m) continue;
    const std::vector<TkqDXFLeader*> leaders = ChildrenOf<TkqDXFLeader>(*m);
    ASSERT_EQ(leaders.size(), 1u);
    const TkqDXFLeader& leader = *leaders[0];
    splines.push_back(leader.SplinePath);
    EXPECT_NEAR(leader.ArrowSizeValue, 3.5, 1e-6);
    EXPECT_EQ(leader.GetColor(), ACIToColor(1));
    // The landing: the dogleg's length along its direction from the last leader point.
    ASSERT_FALSE(leader.Vertices.empty());
    EXPECT_NEAR(leader.Vertices.back().X, 25, 1e-9);
    if (leader.SplinePath) {
      // Away from the arrow along the first segment, into the landing along the dogleg.
      EXPECT_NEAR(leader.StartTangent.X, 0.53, 0.01);
      EXPECT_NEAR(leader.EndTangent.X, 1, 1e-9);
    }
  }
  EXPECT_EQ(splines, (std::vector<bool>{true, false}));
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

std::string Le32(uint32_t v) {
  char out[9];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                v >> 24);
  return out;
}

std::string LeDoubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    out += Le32(static_cast<uint32_t>(bits)) + Le32(static_cast<uint32_t>(bits >> 32));
  }
  return out;
}

// One proxy graphics command: its size, its type and its data.
std::string ProxyCommand(uint32_t type, const std::string& hexData) {
  return Le32(8 + static_cast<uint32_t>(hexData.size() / 2)) + Le32(type) + hexData;
}

// The graphics stream of the commands, as group 310 chunks after its size (group 92).
std::string ProxyGraphicsGroups(const std::string& hexCommands, int commands,
                                int declaredSize = -1) {
  const uint32_t size = 8 + static_cast<uint32_t>(hexCommands.size() / 2);
  return "92\n" + std::to_string(declaredSize >= 0 ? declaredSize : size) + "\n310\n" + Le32(size) +
         Le32(static_cast<uint32_t>(commands)) + hexCommands + "\n";
}

// Proxy graphics as group 310 chunks: a stream of the given commands after its header.
std::string ProxyDxf(const std::string& hexCommands, int commands, int declaredSize = -1) {
  return test::EntitiesDxf("0\nACAD_PROXY_ENTITY\n8\n0\n100\nAcDbProxyEntity\n90\n498\n" +
                           ProxyGraphicsGroups(hexCommands, commands, declaredSize) +
                           "93\n32\n310\nFFFFFFFF\n");
}

TEST(DXFEntitiesTest, ProxyGraphicsAreDrawnAndEveryLengthIsChecked) {
  // Colour 1, then a polyline of two points (0,0,0)-(1,0,0): 8 + 4 + 48 bytes.
  const std::string color = "0C0000000E00000001000000";
  const std::string polyline = std::string("3C0000000600000002000000") + std::string(96, '0');
  // A construction line: endless, not drawn.
  const std::string unknownXLine = "380000000C000000" + std::string(96, '0');
  struct Case {
    const char* name;
    std::string text;
    size_t polylines;
    int64_t damaged, notDrawn;
  };
  const Case cases[] = {
      {"drawn", ProxyDxf(color + polyline, 2), 1, 0, 0},
      {"a construction line is counted", ProxyDxf(polyline + unknownXLine, 2), 1, 0, 1},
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
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::NotDrawn,
                                 "proxy graphics: construction line"),
              c.notDrawn);
    EXPECT_EQ(conv->Report.Count(TkqLoadReport::TkqReportKind::Unsupported, "ACAD_PROXY_ENTITY"),
              0);
  }
}

TEST(DXFEntitiesTest, ProxyShellsMeshesTextsPolylinesAndTransforms) {
  const std::string square = LeDoubles({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  // Shell: four vertices, one face of four (five list entries), no traits.
  const std::string shell = ProxyCommand(9, Le32(4) + square + Le32(5) + Le32(4) + Le32(0) +
                                                Le32(1) + Le32(2) + Le32(3) + Le32(0) + Le32(0));
  // Mesh of two rows and two columns: two row lines and two column lines.
  const std::string mesh = ProxyCommand(8, Le32(2) + Le32(2) + square + Le32(0) + Le32(0));
  // Moved by (10, 20, 0) around the polyline, and back.
  const std::string push =
      ProxyCommand(29, LeDoubles({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 0, 0, 0, 0, 1}));
  const std::string line = ProxyCommand(6, Le32(2) + LeDoubles({0, 0, 0, 1, 0, 0}));
  const std::string pop = ProxyCommand(31, "");
  // A Unicode text "Aé" (UTF-16, padded to four bytes), 2.5 high, along Y.
  const std::string text =
      ProxyCommand(36, LeDoubles({5, 5, 0, 0, 0, 1, 0, 1, 0, 2.5, 1, 0}) + "4100E90000000000");
  // A light-weight polyline from a drawing of release 2013: two points and their bulges
  // in the DWG bit coding after its byte count.
  const std::string lwpolyline =
      "3C000000210000002D0000004410240B6188C7C24C074503FDA647FD61930503D86231F0D32BD040EC05B7369E"
      "D6EFD000160D295BD07DA3FB000000";
  TkqConverterRef conv =
      test::LoadDxfText(ProxyDxf(shell + mesh + push + line + pop + line + text + lwpolyline, 8));
  ASSERT_EQ(conv->EntityCount(), 1);
  auto* proxy = dynamic_cast<TkqDXFProxy*>(conv->Entity(0));
  ASSERT_NE(proxy, nullptr);
  const std::vector<TkqDXFPolyline*> polylines = ChildrenOf<TkqDXFPolyline>(*proxy);
  ASSERT_EQ(polylines.size(), 1u + 4u + 2u + 1u);
  EXPECT_EQ(polylines[0]->Vertices.size(), 4u);
  EXPECT_TRUE(polylines[0]->Flags & 1);
  EXPECT_NEAR(polylines[5]->Vertices[0].Point.X, 10, 1e-9);
  EXPECT_NEAR(polylines[5]->Vertices[1].Point.Y, 20, 1e-9);
  EXPECT_NEAR(polylines[6]->Vertices[1].Point.X, 1, 1e-9);
  EXPECT_NEAR(polylines[6]->Vertices[1].Point.Y, 0, 1e-9);
  // The polyline's ends, and an arc between them.
  const auto& lw = polylines[7]->Vertices;
  ASSERT_GT(lw.size(), 2u);
  EXPECT_NEAR(lw.front().Point.X, 17414.31, 0.01);
  EXPECT_NEAR(lw.back().Point.X, 16559.31, 0.01);
  const std::vector<TkqDXFText*> texts = ChildrenOf<TkqDXFText>(*proxy);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "A\\U+00E9");
  EXPECT_NEAR(texts[0]->Rotation, 90, 1e-4);
  EXPECT_NEAR(texts[0]->Height, 2.5, 1e-9);
  EXPECT_TRUE(conv->Report.Entries().empty()) << conv->Report.Summary();
}

TEST(DXFEntitiesTest, EntitiesOfUnknownClassesAreDrawnFromTheirProxyGraphics) {
  using Kind = TkqLoadReport::TkqReportKind;
  const std::string line = ProxyCommand(6, Le32(2) + LeDoubles({0, 0, 0, 1, 0, 0}));
  // Graphics in the AcDbEntity part; group 92 of the class's own part is its own data.
  TkqConverterRef conv = test::LoadDxfText(test::EntitiesDxf(
      "0\nACME_WIDGET\n5\n2F\n100\nAcDbEntity\n8\n0\n" + ProxyGraphicsGroups(line, 1) +
      "100\nAcmeWidget\n92\n7\n310\n00FF\n"
      "0\nACME_WIDGET\n100\nAcDbEntity\n8\n0\n100\nAcmeWidget\n92\n16\n310\n0000\n"));
  ASSERT_EQ(conv->EntityCount(), 1);
  auto* proxy = dynamic_cast<TkqDXFProxy*>(conv->Entity(0));
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->GetEntityName(), "ACME_WIDGET");
  EXPECT_EQ(ChildrenOf<TkqDXFPolyline>(*proxy).size(), 1u);
  EXPECT_EQ(conv->Report.Count(Kind::NotDrawn, "ACME_WIDGET (drawn from its proxy graphics)"), 1);
  EXPECT_EQ(conv->Report.Count(Kind::Unsupported, "ACME_WIDGET"), 1);
  EXPECT_EQ(conv->Report.Count(Kind::Repaired, "proxy graphics damaged"), 0);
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

// A drawing beside a shape file "ticks.shx" (TICK: two units east; BOX: the unit square),
// with styles naming the shape files and the given entities.
TkqConverterRef LoadShapeDrawing(const std::string& styles, const std::string& entities) {
  const std::filesystem::path folder = std::filesystem::path(test::ScratchPath("shapes")) / "";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "ticks.shx", std::ios::binary);
    out << test::ShapeFontBytes({{1, "TICK", {0x20, 0}}, {2, "BOX", {0x10, 0x14, 0x18, 0x1C, 0}}});
  }
  TkqConverterRef conv = MakeConverter();
  conv->SourceFolder = folder.string();
  LoadDXF(*conv, "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n" + styles + "0\nENDTAB\n0\nENDSEC\n" +
                     test::EntitiesDxf(entities));
  return conv;
}

std::string ShapeStyle(const std::string& file) {
  return "0\nSTYLE\n2\n\n70\n1\n3\n" + file + "\n";
}

TEST(DXFEntitiesTest, ShapesAreDrawnFromTheShapeFileOfTheirStyle) {
  struct Case {
    const char* name;
    std::string entity;
    std::vector<TPoint3> points;  // the first stroke's points
  };
  const Case cases[] = {
      {"size and rotation",
       "0\nSHAPE\n8\n0\n10\n10\n20\n5\n30\n0\n40\n3\n50\n90\n2\ntick\n",
       {{10, 5, 0}, {10, 11, 0}}},
      // Width factor 2 and oblique 45 degrees: the square becomes a slanted parallelogram.
      {"width factor and oblique",
       "0\nSHAPE\n8\n0\n40\n2\n41\n2\n51\n45\n2\nBOX\n",
       {{0, 0, 0}, {4, 0, 0}, {6, 2, 0}, {2, 2, 0}, {0, 0, 0}}},
      // Seen from below, the object's X axis points west.
      {"extrusion",
       "0\nSHAPE\n8\n0\n10\n10\n20\n5\n30\n0\n40\n1\n2\nTICK\n210\n0\n220\n0\n230\n-1\n",
       {{-10, 5, 0}, {-12, 5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A text style and a missing shape file come first: the name is looked for in each.
    TkqConverterRef conv = LoadShapeDrawing(
        "0\nSTYLE\n2\nSTANDARD\n70\n0\n3\nticks.shx\n" + ShapeStyle("ticks.shx"), c.entity);
    ASSERT_EQ(conv->EntityCount(), 1);
    auto* shape = dynamic_cast<TkqDXFShape*>(conv->Entity(0));
    ASSERT_NE(shape, nullptr);
    const std::vector<TkqDXFPolyline*> strokes = ChildrenOf<TkqDXFPolyline>(*shape);
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(strokes[0]->Vertices.size(), c.points.size());
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(strokes[0]->Vertices[i].Point.X, c.points[i].X, 1e-9) << i;
      EXPECT_NEAR(strokes[0]->Vertices[i].Point.Y, c.points[i].Y, 1e-9) << i;
    }
    EXPECT_TRUE(conv->Report.Entries().empty()) << conv->Report.Summary();
  }
}

TEST(DXFEntitiesTest, ShapesWithoutTheirFileOrNameAreNamedInTheReport) {
  using Kind = TkqLoadReport::TkqReportKind;
  const std::string two = "0\nSHAPE\n8\n0\n2\nTICK\n0\nSHAPE\n8\n0\n2\nNOPE\n";
  // The file is not there: the file is named, once for both shapes.
  TkqConverterRef missing = LoadShapeDrawing(ShapeStyle("gone.shx"), two);
  EXPECT_EQ(missing->Report.Count(Kind::NotDrawn, "shape file not found: gone.shx"), 2);
  EXPECT_EQ(missing->Report.Entries().size(), 1u) << missing->Report.Summary();
  // The file is there and lacks the name; a text font never stands in for a shape file.
  TkqConverterRef unknown = LoadShapeDrawing(ShapeStyle("ticks"), two);
  EXPECT_EQ(unknown->Report.Count(Kind::NotDrawn, "SHAPE not in its shape file: NOPE"), 1);
  EXPECT_EQ(unknown->Report.Entries().size(), 1u) << unknown->Report.Summary();
  TkqConverterRef none = LoadShapeDrawing("", two);
  EXPECT_EQ(none->Report.Count(Kind::NotDrawn, "SHAPE not in its shape file: TICK"), 1);
  for (int i = 0; i < none->EntityCount(); ++i) {
    if (auto* shape = dynamic_cast<TkqDXFShape*>(none->Entity(i))) {
      EXPECT_TRUE(ChildrenOf<TkqDXFPolyline>(*shape).empty());
    }
  }
}

TEST(DXFEntitiesTest, CorpusDrawingsNoLongerCountTheseEntitiesUnused) {
  const std::vector<std::filesystem::path> files = test::CorpusFiles("dxf", ".dxf");
  if (files.empty()) GTEST_SKIP() << "corpus not available";
  const char* const names[] = {
      "MULTILEADER", "MLINE",       "TOLERANCE",         "MESH", "HELIX", "3DLINE", "PDFUNDERLAY",
      "DWFUNDERLAY", "DGNUNDERLAY", "ACAD_PROXY_ENTITY", "SHAPE"};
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
