#include "model/Acis.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "model/AcadTable.h"
#include "model/Curves.h"
#include "model/DXFConv.h"

namespace draftwell {
namespace {

using test::Dxf;
using test::EntitiesDxf;
using test::LoadDxfText;

using TReport = TkqLoadReport::TkqReportKind;

// SAT text of release 4 records (the head of the text, then one record a line).
std::string Sat(const std::vector<std::string>& records, const char* version = "400") {
  std::string text = std::string(version) + " 0 1 0\n4 test\n1 1e-06 1e-10\n";
  for (const std::string& r : records) text += r + " #\n";
  return text;
}

// A body whose one face is bounded by the coedges given (records 5 on), with the edges,
// vertices, points and curves after them. Records 0-4: body, lump, shell, face, loop.
std::vector<std::string> OneFace(std::vector<std::string> rest) {
  std::vector<std::string> r = {"body $-1 $1 $-1 $-1", "lump $-1 $-1 $2 $0",
                                "shell $-1 $-1 $-1 $3 $-1 $1",
                                "face $-1 $-1 $4 $2 $-1 $-1 forward single", "loop $-1 $-1 $5 $3"};
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

// A unit square in the plane z = 2: coedges 5-8, edges 9-12, vertices 13-16, points
// 17-20, one straight curve 21 for all edges.
std::vector<std::string> Square() {
  return OneFace({
      "coedge $-1 $6 $8 $-1 $9 forward $4 $-1",
      "coedge $-1 $7 $5 $-1 $10 forward $4 $-1",
      "coedge $-1 $8 $6 $-1 $11 reversed $4 $-1",
      "coedge $-1 $5 $7 $-1 $12 forward $4 $-1",
      "edge $-1 $13 $14 $5 $21 forward",
      "edge $-1 $14 $15 $6 $21 forward",
      "edge $-1 $16 $15 $7 $21 forward",
      "edge $-1 $16 $13 $8 $21 forward",
      "vertex $-1 $9 $17",
      "vertex $-1 $10 $18",
      "vertex $-1 $11 $19",
      "vertex $-1 $12 $20",
      "point $-1 0 0 2",
      "point $-1 1 0 2",
      "point $-1 1 1 2",
      "point $-1 0 1 2",
      "straight-curve $-1 0 0 2 1 0 0",
  });
}

struct TLoaded {
  TkqConverterRef conv = LoadDxfText(EntitiesDxf(""));
  TkqDXF3dSolid body;
  explicit TLoaded(const std::string& sat) {
    body.AddPlainText(sat);
    body.Loaded(&*conv);
  }
  template <typename T>
  int CountOf() const {
    int n = 0;
    for (const auto& c : body.Children) n += dynamic_cast<T*>(c.get()) != nullptr;
    return n;
  }
};

double Distance(const TPoint3& a, const TPoint3& b) {
  return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) +
                   (a.Z - b.Z) * (a.Z - b.Z));
}

TEST(AcisBodyTest, StraightEdgesGiveOnlyLinesOncePerEdge) {
  TLoaded l(Sat(Square()));
  ASSERT_EQ(l.body.Children.size(), 4u);
  EXPECT_EQ(l.CountOf<TkqDXFLine>(), 4);
  // A reversed coedge goes along its edge backwards: the edge is the same line.
  auto& third = static_cast<TkqDXFLine&>(*l.body.Children[2]);
  EXPECT_EQ(Distance(third.Point1, {0, 1, 2}), 0);
  EXPECT_EQ(Distance(third.Point2, {1, 1, 2}), 0);
  const TBox3 box = l.body.GetBox();
  EXPECT_DOUBLE_EQ(box.TopLeft.X, 0);
  EXPECT_DOUBLE_EQ(box.BottomRight.X, 1);
  EXPECT_DOUBLE_EQ(box.TopLeft.Z, 2);
  EXPECT_TRUE(l.conv->Report.Empty());
}

TEST(AcisBodyTest, NewerRecordLayoutGivesTheSameEdges) {
  // Release 7 records carry a history number and a pattern reference after the
  // attribute; edges carry their parameters after each vertex.
  std::vector<std::string> records = Square();
  for (std::string& r : records) r.insert(r.find(' ', r.find(' ') + 1), " -1 $-1");
  records[9] = "edge $-1 -1 $-1 $13 0 $14 1 $5 $21 forward";
  records[10] = "edge $-1 -1 $-1 $14 0 $15 1 $6 $21 forward";
  records[11] = "edge $-1 -1 $-1 $16 0 $15 1 $7 $21 forward";
  records[12] = "edge $-1 -1 $-1 $16 0 $13 1 $8 $21 forward";
  TLoaded l(Sat(records, "700"));
  ASSERT_EQ(l.CountOf<TkqDXFLine>(), 4) << records[17];
  auto& first = static_cast<TkqDXFLine&>(*l.body.Children[0]);
  EXPECT_EQ(Distance(first.Point2, {1, 0, 2}), 0);
}

TEST(AcisBodyTest, EllipseEdgeInATiltedPlaneRunsBetweenItsVertices) {
  // A circle of radius 2 about (1, 1, 1) in the plane with normal (0, -1, 1)/sqrt(2): an
  // arc from the end of the major axis a quarter turn about the normal.
  const double s = std::sqrt(0.5);
  const TPoint3 centre{1, 1, 1}, a{3, 1, 1}, b{1, 1 + 2 * s, 1 + 2 * s};
  auto pt = [](const TPoint3& p) {
    return "point $-1 " + std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
           std::to_string(p.Z);
  };
  for (const char* sense : {"forward", "reversed"}) {
    SCOPED_TRACE(sense);
    TLoaded l(Sat(OneFace({
        "coedge $-1 $5 $5 $-1 $6 forward $4 $-1",
        std::string("edge $-1 $7 $8 $5 $11 ") + sense,
        "vertex $-1 $6 $9",
        "vertex $-1 $6 $10",
        pt(a),
        pt(b),
        "ellipse-curve $-1 1 1 1 0 -0.7071067811865476 0.7071067811865476 2 0 0 1",
    })));
    ASSERT_EQ(l.CountOf<TkqDXFEllipse>(), 1);
    auto& e = static_cast<TkqDXFEllipse&>(*l.body.Children[0]);
    // Forward: a quarter; reversed against the curve: the other three quarters.
    EXPECT_NEAR(e.EndAngle - e.StartAngle, sense[0] == 'f' ? 90 : 270, 1e-9);
    const TPointList& points = e.OutlinePoints();
    ASSERT_GE(points.size(), 2u);
    const TPoint3 first = points.front(), last = points.back();
    const TPoint3 from = sense[0] == 'f' ? a : b, to = sense[0] == 'f' ? b : a;
    EXPECT_LT(Distance(first, from), 1e-6);
    EXPECT_LT(Distance(last, to), 1e-6);
    for (const TPoint3& p : points) {
      EXPECT_NEAR(Distance(p, centre), 2, 1e-6);
      EXPECT_NEAR(-(p.Y - 1) * s + (p.Z - 1) * s, 0, 1e-6);  // in the plane
    }
  }
}

TEST(AcisBodyTest, IntcurveEdgeGivesItsSpline) {
  // A cubic with four control points: the end knots are stored with multiplicity 3.
  TLoaded l(Sat(OneFace({
      "coedge $-1 $5 $5 $-1 $6 forward $4 $-1",
      "edge $-1 $7 $8 $5 $11 forward",
      "vertex $-1 $6 $9",
      "vertex $-1 $6 $10",
      "point $-1 0 0 0",
      "point $-1 3 0 0",
      "intcurve-curve $-1 forward { exactcur nubs 3 open 2 0 3 1 3 "
      "0 0 0 1 2 0 2 2 0 3 0 0 0 }",
  })));
  ASSERT_EQ(l.CountOf<TkqDXFSpline>(), 1);
  auto& s = static_cast<TkqDXFSpline&>(*l.body.Children[0]);
  EXPECT_EQ(s.Degree, 3);
  EXPECT_EQ(s.ControlPoints.size(), 4u);
  EXPECT_EQ(s.Knots.size(), 8u);
  const TPointList& points = s.OutlinePoints();
  ASSERT_GE(points.size(), 2u);
  EXPECT_LT(Distance(points.front(), {0, 0, 0}), 1e-6);
  EXPECT_LT(Distance(points.back(), {3, 0, 0}), 1e-6);
}

TEST(AcisBodyTest, DamagedReferencesNeverHangOrCrash) {
  struct Case {
    const char* what;
    int from;  // record of the square to replace
    const char* record;
    size_t lines;  // edges kept
    const char* report;
  };
  const Case cases[] = {
      // The coedges come back to the second one, not to the first: the list stops.
      {"coedge loop", 8, "coedge $-1 $6 $7 $-1 $12 forward $4 $-1", 4,
       "ACIS data with a list of references that loops"},
      // A face list that leads back to itself.
      {"face loop", 3, "face $-1 $3 $4 $2 $-1 $-1 forward single", 4, ""},
      // A vertex whose point is a vertex leading back to it.
      {"vertex loop", 13, "vertex $-1 $9 $14", 0, "ACIS data with a loop of vertex references"},
      {"reference out of range", 10, "edge $-1 $14 $915 $6 $21 forward", 0,
       "ACIS data with a reference out of range"},
      {"reference to the wrong record", 4, "loop $-1 $-1 $17 $3", 0,
       "ACIS data with a reference to the wrong kind of record"},
      {"record too short", 21, "straight-curve $-1", 4, ""},
      {"not a number", 17, "point $-1 0 x 2", 0, "ACIS data with a value that is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records = Square();
    records[static_cast<size_t>(c.from)] = c.record;
    // A vertex that loops: point its partner back at it.
    if (std::string(c.what) == "vertex loop") records[14] = "vertex $-1 $10 $13";
    TLoaded l(Sat(records));
    EXPECT_EQ(l.body.Children.size(), c.lines);
    if (*c.report) {
      EXPECT_GE(l.conv->Report.Count(TReport::Repaired, c.report) +
                    l.conv->Report.Count(TReport::Dropped, c.report),
                1);
    }
  }
}

TEST(AcisBodyTest, EncodedDxfDataDrawsWithTheEntitysPen) {
  // The stored form: every byte xor-ed with 0x5F, "|" ending a record.
  std::string pairs =
      "0\n3DSOLID\n5\n2A\n8\nEDGES\n62\n1\n6\nDASHED\n370\n50\n100\nAcDbEntity\n"
      "100\nAcDbModelerGeometry\n70\n1\n";
  std::string text = Sat(Square());
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line;
    for (char c : text.substr(start, end - start))
      line += c == '#' ? '|' : c == ' ' ? ' ' : static_cast<char>(c ^ 0x5F);
    pairs += "1\n" + line + "\n";
  }
  TkqConverterRef conv = LoadDxfText(EntitiesDxf(pairs));
  TkqDXF3dSolid* body = nullptr;
  for (int i = 0; i < conv->EntityCount(); ++i)
    if (auto* b = dynamic_cast<TkqDXF3dSolid*>(conv->Entity(i))) body = b;
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->Children.size(), 4u);
  auto& line = static_cast<TkqDXFLine&>(*body->Children[0]);
  EXPECT_EQ(line.GetColor(), body->GetColor());
  EXPECT_NE(line.GetColor(), clByLayer);
  EXPECT_EQ(line.GetHandle(), 0x2A);
  ASSERT_NE(line.GetLayer(), nullptr);
  EXPECT_EQ(line.GetLayer()->Name, "EDGES");
  EXPECT_FLOAT_EQ(line.LineWeight, 0.5f);
  EXPECT_EQ(line.LineTypeRule, TkqLineTypeRule::Own);
  EXPECT_EQ(conv->Report.Count(TReport::Unsupported, "3DSOLID"), 0);
}

TEST(AcisBodyTest, BinaryDataWithItsHeadReadsAsText) {
  // "ACIS BinaryFile", four numbers, then tagged head values and one record.
  std::string sab = "ACIS BinaryFile";
  auto i32 = [&sab](int32_t v) { sab.append(reinterpret_cast<const char*>(&v), 4); };
  for (int v : {700, 1, 1, 0}) i32(v);
  sab += std::string("\x07\x04test", 6);
  sab += std::string("\x0D\x05point", 7);
  sab += '\x0C';
  i32(-1);
  sab += '\x13';
  // Far from the origin a coordinate keeps every digit: edges must still meet.
  for (double d : {4252.21533203125, 2.5, -3.0}) sab.append(reinterpret_cast<const char*>(&d), 8);
  sab += '\x11';
  const std::string text = AcisBinaryToText(sab);
  EXPECT_NE(text.find("700 1 1 0"), std::string::npos) << text;
  EXPECT_NE(text.find("point $-1 4252.21533203125 2.5 -3 #"), std::string::npos) << text;
}

// SAT text as the binary form writes it, with the head of release 2013 files: references,
// "forward"/"reversed", names (a dash joins a sub-name to its name), numbers, record ends.
std::string ToSab(const std::string& sat) {
  std::string sab = "ASM BinaryFile4";
  const auto raw = [&sab](const auto& v) {
    sab.append(reinterpret_cast<const char*>(&v), sizeof v);
  };
  for (int32_t v : {22300, 0, 1, 0}) raw(v);
  std::istringstream in(sat.substr(sat.find("\n1 1e-06 1e-10\n") + 16));
  for (std::string t; in >> t;) {
    if (t == "#") {
      sab += '\x11';
    } else if (t[0] == '$') {
      sab += '\x0C';
      raw(static_cast<int32_t>(std::stoi(t.substr(1))));
    } else if (t == "forward" || t == "reversed") {
      sab += t == "forward" ? '\x0B' : '\x0A';
    } else if (std::isalpha(static_cast<unsigned char>(t[0]))) {
      for (size_t dash; (dash = t.find('-')) != std::string::npos; t.erase(0, dash + 1))
        sab += '\x0E' + std::string(1, static_cast<char>(dash)) + t.substr(0, dash);
      sab += '\x0D' + std::string(1, static_cast<char>(t.size())) + t;
    } else {
      sab += '\x06';
      raw(std::stod(t));
    }
  }
  return sab;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

TEST(AcisBodyTest, DataOfTheAcdsDataSectionJoinTheirBodiesByHandle) {
  const auto solid = [](const char* handle) {
    return Dxf({{0, "3DSOLID"},
                {5, handle},
                {100, "AcDbEntity"},
                {8, "0"},
                {100, "AcDbModelerGeometry"},
                {290, "1"},
                {100, "AcDb3dSolid"}});
  };
  const std::string hex = Hex(ToSab(Sat(Square())));
  // A record: the body's handle after "AcDbDs::ID", the data's size and chunks after
  // "ASM_Data".
  const auto record = [&](const char* handle, size_t size, const std::string& data) {
    std::string r = Dxf({{0, "ACDSRECORD"},
                         {90, "1"},
                         {2, "AcDbDs::ID"},
                         {280, "10"},
                         {320, handle},
                         {2, "ASM_Data"},
                         {280, "15"},
                         {94, std::to_string(size)}});
    for (size_t at = 0; at < data.size(); at += 254) r += "310\n" + data.substr(at, 254) + "\n";
    return r;
  };
  struct TCase {
    const char* name;
    std::string records;
    int edges;           // of body 2A
    const char* report;  // what the load report counts once
  } cases[] = {
      {"joined", record("2A", hex.size() / 2, hex), 4, nullptr},
      {"size too large", record("2A", hex.size(), hex), 4,
       "ACDSDATA record whose data differ from its size"},
      {"other body", record("99", hex.size() / 2, hex), 0,
       "ACDSDATA record for a body the drawing does not hold"},
      {"not hexadecimal", record("2A", hex.size() / 2, "4?" + hex), 0,
       "ACDSDATA record whose data are not hexadecimal"},
      {"no section", "", 0, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "0\nSECTION\n2\nENTITIES\n" + solid("2A") + solid("2B") + "0\nENDSEC\n";
    if (!c.records.empty())
      text += "0\nSECTION\n2\nACDSDATA\n70\n2\n71\n6\n" + c.records + "0\nENDSEC\n";
    TkqConverterRef conv = LoadDxfText(text + "0\nEOF\n");
    std::vector<TkqDXF3dSolid*> bodies(2);
    for (int i = 0; i < conv->EntityCount(); ++i)
      if (auto* b = dynamic_cast<TkqDXF3dSolid*>(conv->Entity(i)))
        bodies[b->GetHandle() == 0x2B] = b;
    ASSERT_TRUE(bodies[0] && bodies[1]);
    EXPECT_EQ(static_cast<int>(bodies[0]->Children.size()), c.edges);
    EXPECT_TRUE(bodies[1]->Children.empty());
    if (c.edges) {
      const TBox3 box = bodies[0]->GetBox();
      EXPECT_DOUBLE_EQ(box.BottomRight.X, 1);
      EXPECT_DOUBLE_EQ(box.TopLeft.Z, 2);
    }
    const char* missing = "3DSOLID whose ACIS data the ACDSDATA section lacks";
    EXPECT_EQ(conv->Report.Count(TReport::Unsupported, missing), c.edges ? 1 : 2);
    if (c.report) {
      EXPECT_EQ(conv->Report.Count(TReport::Unsupported, c.report) +
                    conv->Report.Count(TReport::Repaired, c.report),
                1);
    }
  }
}

// The same drawing saved by releases 2000 (data in the bodies), 2013 and 2018 (data in
// the ACDSDATA section): every body gives the same edges.
TEST(AcisBodyTest, ReleaseTwinsDrawTheSameEdges) {
  const std::filesystem::path dir = test::CorpusDir() / "dxf/libredwg";
  if (!std::filesystem::exists(dir / "example_2000.dxf")) GTEST_SKIP() << "no corpus at " << dir;
  const auto edges = [&dir](const char* name) {
    TkqConverterRef conv = LoadDxfText(test::ReadFile(dir / name));
    std::map<int32_t, size_t> out;
    for (int i = 0; i < conv->EntityCount(); ++i)
      if (auto* b = dynamic_cast<TkqDXFACISEntity*>(conv->Entity(i)))
        out[b->GetHandle()] = b->Children.size();
    return out;
  };
  const auto older = edges("example_2000.dxf");
  ASSERT_EQ(older.size(), 3u);
  for (const auto& [handle, count] : older) EXPECT_GT(count, 0u) << handle;
  EXPECT_EQ(edges("example_2013.dxf"), older);
  EXPECT_EQ(edges("example_2018.dxf"), older);
}

TEST(AcadTableTest, DrawsThroughItsBlockOrIsCounted) {
  const std::string blocks = Dxf({{0, "SECTION"},
                                  {2, "BLOCKS"},
                                  {0, "BLOCK"},
                                  {2, "*T1"},
                                  {70, "1"},
                                  {10, "0"},
                                  {20, "0"},
                                  {0, "LINE"},
                                  {10, "0"},
                                  {20, "0"},
                                  {11, "4"},
                                  {21, "1"},
                                  {0, "ENDBLK"},
                                  {0, "ENDSEC"}});
  for (const char* name : {"*T1", "*T2"}) {
    SCOPED_TRACE(name);
    // The cells repeat group 2 and 10: the first values name the block and the place.
    TkqConverterRef conv = LoadDxfText(blocks + EntitiesDxf(Dxf({{0, "ACAD_TABLE"},
                                                                 {8, "0"},
                                                                 {100, "AcDbBlockReference"},
                                                                 {2, name},
                                                                 {10, "10"},
                                                                 {20, "20"},
                                                                 {30, "0"},
                                                                 {100, "AcDbTable"},
                                                                 {2, "OTHER"},
                                                                 {10, "99"},
                                                                 {20, "99"}})));
    TkqDXFAcadTable* table = nullptr;
    for (int i = 0; i < conv->EntityCount(); ++i)
      if (auto* t = dynamic_cast<TkqDXFAcadTable*>(conv->Entity(i))) table = t;
    ASSERT_NE(table, nullptr);
    const bool found = std::string(name) == "*T1";
    EXPECT_EQ(table->Insert != nullptr, found);
    EXPECT_EQ(conv->Report.Count(TReport::Dropped, "ACAD_TABLE whose block is missing"),
              found ? 0 : 1);
    if (!found) continue;
    const TBox3 box = table->GetBox();
    EXPECT_DOUBLE_EQ(box.TopLeft.X, 10);
    EXPECT_DOUBLE_EQ(box.BottomRight.X, 14);
    EXPECT_DOUBLE_EQ(box.TopLeft.Y, 21);
  }
}

}  // namespace
}  // namespace draftwell
