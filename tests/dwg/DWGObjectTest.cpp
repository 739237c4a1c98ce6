// The object readers on small hand-made release-2000 files: what each puts into the model,
// and how damaged handles, counts and lengths are kept inside the object.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DwgTestFile.h"
#include "dwg/DWG.h"
#include "dwg/DWGAcis.h"
#include "dwg/DWGConverter.h"
#include "model/Blocks.h"
#include "model/Image.h"
#include "model/MLeader.h"
#include "model/MLine.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "render/DWGImage.h"

namespace draftwell {
namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;
using test::TBitWriter;
using test::TDwgTestFile;
using test::TTestObject;

struct TLoaded {
  TkqConverterRef ref = MakeDWGConverter();
  TkqDWGConverter& c() const { return static_cast<TkqDWGConverter&>(*ref); }
  const std::vector<std::unique_ptr<TkqDXFEntity>>& Entities() const {
    return ref->EntitiesSection()->Children;
  }
};

TLoaded Load(const TDwgTestFile& f) {
  TLoaded loaded;
  loaded.c().SetSource(f.Build());
  TdwgReader reader(loaded.c());
  reader.Read();
  return loaded;
}

// A file with layer "0" (handle 0x10) and the given objects after it.
TDwgTestFile WithLayer(std::vector<TTestObject> objects) {
  TDwgTestFile f;
  f.Objects = {{51, 0x10}};
  for (auto& o : objects) f.Objects.push_back(std::move(o));
  return f;
}

TTestObject Object(int type, uint32_t handle, std::function<void(TBitWriter&)> data,
                   std::function<void(TBitWriter&)> handles) {
  TTestObject o(type, handle);
  o.Data = std::move(data);
  o.Handles = std::move(handles);
  return o;
}

// A 2-D vertex at (3, 4, z) owned by `owner`.
TTestObject Vertex2D(uint32_t handle, uint32_t owner, double z) {
  return Object(
      10, handle,
      [z](TBitWriter& w) {
        test::WriteEntityHead(w, 0);
        w.RC(0);
        w.Point3(3, 4, z);
        w.BD(0);  // start width; the end width follows
        w.BD(0);
        w.BD(0.5);  // bulge
        w.BD(0);
      },
      [owner](TBitWriter& w) { test::WriteEntityHandles(w, 0x10, 0, owner); });
}

// A closed 2-D polyline at elevation 5 owning the vertices from `first` to `last`.
TTestObject Polyline2D(uint32_t handle, uint32_t first, uint32_t last) {
  return Object(
      15, handle,
      [](TBitWriter& w) {
        test::WriteEntityHead(w);
        w.BS(1);  // closed
        w.BS(0);
        w.BD(0);
        w.BD(0);
        w.B(1);   // no thickness
        w.BD(5);  // elevation
        w.B(1);   // extrusion along Z
      },
      [first, last](TBitWriter& w) {
        test::WriteEntityHandles(w, 0x10);
        w.H(4, first);
        w.H(4, last);
      });
}

TEST(DWGObjectTest, PlanarPolylineVerticesAtZeroTakeItsElevation) {
  TDwgTestFile f =
      WithLayer({Polyline2D(0x20, 0x21, 0x22), Vertex2D(0x21, 0x20, 0), Vertex2D(0x22, 0x20, 2)});
  TLoaded loaded = Load(f);
  ASSERT_EQ(loaded.Entities().size(), 1u);
  const auto& poly = dynamic_cast<const TkqDXFPolyline&>(*loaded.Entities()[0]);
  EXPECT_TRUE(poly.IsClosed());
  ASSERT_EQ(poly.Vertices.size(), 2u);
  EXPECT_EQ(poly.Vertices[0].Point, (TPoint3{3, 4, 5}));
  EXPECT_EQ(poly.Vertices[1].Point, (TPoint3{3, 4, 2}));
  EXPECT_EQ(poly.Vertices[0].Bulge, 0.5);
  EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Dropped), 0);
}

TEST(DWGObjectTest, NothingGoesIntoAVertexCopiedIntoItsPolyline) {
  // The first vertex loads its polyline, which takes a copy of it and then its own
  // vertices, one of which names the first vertex as its owner.
  TDwgTestFile f = WithLayer({Vertex2D(0x20, 0x21, 0), Polyline2D(0x21, 0x22, 0x23),
                              Vertex2D(0x22, 0x20, 0), Vertex2D(0x23, 0x21, 0)});
  TLoaded loaded = Load(f);
  ASSERT_EQ(loaded.Entities().size(), 1u);
  const auto& poly = dynamic_cast<const TkqDXFPolyline&>(*loaded.Entities()[0]);
  EXPECT_EQ(poly.Vertices.size(), 2u);
  EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Dropped, "VERTEX"), 1);
}

TEST(DWGObjectTest, InsertScalesByTheirDataFlags) {
  struct Case {
    const char* name;
    int type;  // 7 INSERT, 8 MINSERT
    std::function<void(TBitWriter&)> scale;
    TPoint3 expected;
  };
  const Case cases[] = {
      {"flags 3: unit scale", 7, [](TBitWriter& w) { w.BB(3); }, {1, 1, 1}},
      {"flags 2: X for all",
       7,
       [](TBitWriter& w) {
         w.BB(2);
         w.RD(2.5);
       },
       {2.5, 2.5, 2.5}},
      {"flags 1: X is 1",
       7,
       [](TBitWriter& w) {
         w.BB(1);
         w.DD(4, 1);
         w.DD(1, 1);
       },
       {1, 4, 1}},
      {"flags 0: Y and Z default to X",
       7,
       [](TBitWriter& w) {
         w.BB(0);
         w.RD(2);
         w.DD(3, 2);
         w.DD(2, 2);
       },
       {2, 3, 2}},
      {"MINSERT", 8, [](TBitWriter& w) { w.BB(3); }, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDwgTestFile f = WithLayer({Object(
        c.type, 0x20,
        [&c](TBitWriter& w) {
          test::WriteEntityHead(w);
          w.Point3(7, 8, 0);
          c.scale(w);
          w.BD(1.5707963267948966);  // rotation
          w.Point3(0, 0, 1);
          w.B(0);  // no attributes
          if (c.type == 8) {
            w.BS(3);
            w.BS(2);
            w.BD(10);
            w.BD(10);
          }
        },
        [](TBitWriter& w) {
          test::WriteEntityHandles(w, 0x10);
          w.H(5, 0x40);  // a block the file lacks
        })});
    TLoaded loaded = Load(f);
    ASSERT_EQ(loaded.Entities().size(), 1u);
    const auto& insert = dynamic_cast<const TkqDXFInsert&>(*loaded.Entities()[0]);
    EXPECT_EQ(insert.Point, (TPoint3{7, 8, 0}));
    EXPECT_EQ(insert.Scale, c.expected);
    EXPECT_FLOAT_EQ(insert.Angle, 90);
    EXPECT_EQ(insert.Block, nullptr);
    // A MINSERT of 3 columns and 2 rows, 10 apart.
    EXPECT_EQ(insert.Columns, c.type == 8 ? 3 : 1);
    EXPECT_EQ(insert.Rows, c.type == 8 ? 2 : 1);
    EXPECT_EQ(insert.ColumnSpacing, c.type == 8 ? 10 : 0);
  }
}

TEST(DWGObjectTest, LayerFlagsColourAndMeasurement) {
  // Release 2000: flags 2 is off; the layer keeps its colour and is hidden.
  TDwgTestFile f;
  f.Measurement = 1;
  f.Objects = {Object(
      51, 0x10,
      [](TBitWriter& w) {
        w.BL(0);
        w.TV("WALLS");
        w.B(0);
        w.BS(0);
        w.B(0);
        w.BS(2 | 4 | 8 | 16 | (13 << 5));  // off, frozen in new, locked, plotted, 0.60 mm
        w.BS(3);
      },
      [](TBitWriter& w) {
        w.H(4, 0x2);
        w.H(3, 0);
        w.H(5, 0);
        w.H(5, 0);
        w.H(5, 0);
      })};
  TkqDWGImage image;
  std::istringstream in(f.Build());
  image.LoadFromStream(in);
  TkqDXFLayer* layer = image.Converter().FindLayer("WALLS");
  ASSERT_NE(layer, nullptr);
  EXPECT_FALSE(layer->On);
  EXPECT_EQ(layer->PenColor, ACIToColor(3));
  EXPECT_EQ(layer->Flags, 2 | 4);
  EXPECT_TRUE(layer->Plottable);
  EXPECT_FLOAT_EQ(layer->LineWeight, 0.6f);
  EXPECT_TRUE(image.IsMetric());

  TDwgTestFile imperial = f;
  imperial.Measurement = 0;
  TkqDWGImage other;
  std::istringstream in2(imperial.Build());
  other.LoadFromStream(in2);
  EXPECT_FALSE(other.IsMetric());
}

// A line whose handles name its neighbours in the drawing order.
TTestObject LinkedLine(uint32_t handle, uint32_t next, int reactors = 0) {
  return Object(
      19, handle,
      [reactors](TBitWriter& w) {
        test::WriteEntityHead(w, 2, reactors, true);
        test::WriteLineData(w, 0, 0, 1, 1);
      },
      [next, reactors](TBitWriter& w) {
        // Reactors whose codes are not 3: only their count ends them.
        for (int i = 0; i < reactors && i < 4; ++i) w.H(4, 0x50 + static_cast<uint32_t>(i));
        w.H(3, 0);
        w.H(4, 0);  // previous
        w.H(4, next);
        w.H(5, 0x10);
      });
}

TEST(DWGObjectTest, DrawingOrderChainsEndAtMissingOrRevisitedEntities) {
  // 0x20 -> 0x22 -> 0x77 (not in the map); 0x21 -> 0x20 (loaded already); 0x23 -> itself.
  TDwgTestFile f = WithLayer({LinkedLine(0x20, 0x22), LinkedLine(0x21, 0x20),
                              LinkedLine(0x22, 0x77), LinkedLine(0x23, 0x23)});
  TLoaded loaded = Load(f);
  std::vector<int32_t> order;
  for (const auto& e : loaded.Entities()) order.push_back(e->GetHandle());
  EXPECT_EQ(order, (std::vector<int32_t>{0x20, 0x22, 0x21, 0x23}));
  for (const auto& e : loaded.Entities()) EXPECT_EQ(e->GetLayer(), loaded.ref->FindLayer("0"));
}

TEST(DWGObjectTest, ReactorsAreAsManyAsCountedAndNoMoreThanTheObjectHolds) {
  TLoaded two = Load(WithLayer({LinkedLine(0x20, 0x21, 2)}));
  ASSERT_EQ(two.Entities().size(), 1u);
  EXPECT_EQ(two.Entities()[0]->GetLayer(), two.ref->FindLayer("0"));

  // A count far beyond the object's bytes: the line is dropped, nothing is read for it.
  TLoaded many = Load(WithLayer({LinkedLine(0x20, 0x21, 1 << 24)}));
  EXPECT_TRUE(many.Entities().empty());
  EXPECT_EQ(many.c().Report.Count(TkqReportKind::Dropped, "LINE"), 1);
}

TEST(DWGObjectTest, OleFrameDataOutsideTheFrameAreSkipped) {
  struct Case {
    const char* name;
    int32_t length;
    int present;  // bytes of data in the object
  };
  const Case cases[] = {
      {"shorter than its head", 40, 40},
      {"longer than the object", 0x7FFFFFF0, 16},
      {"whole", 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDwgTestFile f = WithLayer({Object(
        74, 0x20,
        [&c](TBitWriter& w) {
          test::WriteEntityHead(w);
          w.BS(1);  // flags
          w.BS(2);  // mode
          w.BL(c.length);
          for (int i = 0; i < c.present; ++i) w.RC(0x41);
          w.RC(0);
        },
        [](TBitWriter& w) { test::WriteEntityHandles(w, 0x10); })});
    TLoaded loaded = Load(f);
    // The frame is kept (drawn alone); the report says why it has no picture.
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Dropped), 0);
    EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Unsupported, "OLE2FRAME"), 0);
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Unsupported), 1);
  }
}

TEST(DWGObjectTest, AcisEndMarkerIsFoundAcrossChunks) {
  const std::string marker(AcisEndMarker());
  const std::string data = std::string(10, 'x') + marker + "after";
  // Cut into two chunks at every place, the marker included.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string tail;
    const std::string_view first(data.data(), cut);
    const std::string_view second(data.data() + cut, data.size() - cut);
    size_t end = FindAcisEnd(tail, first);
    size_t at = cut;  // offset of the chunk in which the marker ended
    if (end == std::string_view::npos)
      end = FindAcisEnd(tail, second);
    else
      at = 0;
    ASSERT_NE(end, std::string_view::npos);
    EXPECT_EQ(at + end, 10 + marker.size());
    EXPECT_LT(tail.size(), marker.size());
  }
  std::string tail;
  EXPECT_EQ(FindAcisEnd(tail, marker.substr(0, 5)), std::string_view::npos);
  EXPECT_EQ(FindAcisEnd(tail, "no marker here"), std::string_view::npos);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

TEST(DWGObjectTest, OwnedRangesInsideOwnedRangesStayShallow) {
  // Every block header owns the ones after it: read as written, each range would open
  // the next inside it, as deep as there are blocks.
  constexpr uint32_t kBlocks = 60000;
  constexpr uint32_t kFirst = 0x100;
  TDwgTestFile f;
  f.Objects.reserve(kBlocks);
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const uint32_t handle = kFirst + i;
    f.Objects.push_back(Object(
        49, handle,
        [](TBitWriter& w) {
          w.BL(0);
          w.TV("B");
          w.B(0);
          w.BS(0);
          w.B(0);
          for (int k = 0; k < 5; ++k) w.B(0);
          w.Point3(0, 0, 0);
          w.TV("");
        },
        [handle](TBitWriter& w) {
          w.H(4, 1);
          w.H(3, 0);
          w.H(5, 0);
          w.H(3, 0);  // the BLOCK entity
          w.H(4, handle + 1);
          w.H(4, kFirst + kBlocks - 1);
        }));
  }
  TLoaded loaded = Load(f);
  EXPECT_EQ(loaded.ref->BlocksSection()->Count(), static_cast<int>(kBlocks));
}

// An image and its definition, as custom classes: the entity keeps its placement, clip
// boundary and adjustments, and finds its definition by handle.
// A multileader of one leader with one line, pointing at a text, as release 2000 writes
// it; `damage` breaks one part of it.
enum class MLeaderDamage { None, LeaderCount, PointCount, OneBitMore };

TTestObject MLeader(uint32_t handle, MLeaderDamage damage, uint32_t arrow = 0x33) {
  return Object(
      500, handle,
      [damage](TBitWriter& w) {
        test::WriteEntityHead(w);
        w.BL(damage == MLeaderDamage::LeaderCount ? 0x7FFFFFFF : 1);
        w.B(1);  // valid
        w.B(1);  // last point given
        w.Point3(10, 5, 0);
        w.Point3(1, 0, 0);  // dogleg
        w.BL(0);            // breaks
        w.BL(0);            // index
        w.BD(2.5);          // dogleg length
        w.BL(1);            // lines
        w.BL(damage == MLeaderDamage::PointCount ? 0x7FFFFFFF : 2);
        w.Point3(0, 0, 0);
        w.Point3(4, 5, 0);
        w.BL(0);  // breaks
        w.BL(0);  // line index
        w.BD(1);  // scale
        w.Point3(12, 5, 0);
        w.BD(0.25);  // text height
        w.BD(0.5);   // arrow size
        w.BD(0.1);   // landing gap
        for (int i = 0; i < 4; ++i) w.BS(1);
        w.B(1);  // a text
        w.TV("note");
        w.Point3(0, 0, 1);
        w.Point3(12.5, 5.5, 0);
        w.Point3(1, 0, 0);
        w.BD(0);  // rotation
        w.BD(3);  // width
        w.BD(0);
        w.BD(1);  // line spacing
        w.BS(1);
        w.BS(256);  // by layer
        w.BS(9);    // attachment
        w.BS(1);
        w.BS(256);
        w.BD(1.5);
        w.BL(0);
        for (int i = 0; i < 2; ++i) w.B(0);
        w.BS(0);
        w.B(0);
        w.BD(0);
        w.BD(0);
        w.B(0);
        w.BL(0);  // column sizes
        w.B(0);
        w.B(0);
        for (int i = 0; i < 3; ++i) w.Point3(0, 0, 0);
        w.B(0);
        // The entity's own part.
        w.BL(0);  // overrides
        w.BS(1);  // straight lines
        w.BS(1);  // red
        w.BL(-2);
        w.B(1);
        w.B(1);  // dogleg
        w.BD(2.5);
        w.BD(0.5);
        w.BS(2);  // text content
        for (int i = 0; i < 4; ++i) w.BS(1);
        w.BS(256);
        w.B(1);  // frame
        w.BS(0);
        w.Point3(1, 1, 1);
        w.BD(0);
        w.BS(0);
        w.B(0);
        w.BL(0);  // arrowheads by index
        w.BL(0);  // block labels
        w.B(0);
        w.BS(0);
        w.BS(0);
        w.BD(1);
        if (damage == MLeaderDamage::OneBitMore) w.B(0);
      },
      [arrow](TBitWriter& w) {
        test::WriteEntityHandles(w, 0x10);
        w.H(5, 0x30);   // the text's style
        w.H(5, 0x31);   // the multileader's style
        w.H(5, 0x32);   // line type
        w.H(5, arrow);  // arrowhead
        w.H(5, 0x30);   // text style of the entity
        w.H(5, 0);      // block of the entity
      });
}

TEST(DWGObjectTest, MultileadersReadWholeOrAreDroppedAndCounted) {
  struct Case {
    const char* name;
    MLeaderDamage damage;
  };
  const Case cases[] = {
      {"whole", MLeaderDamage::None},
      {"more leaders than the object holds", MLeaderDamage::LeaderCount},
      {"more points than the object holds", MLeaderDamage::PointCount},
      {"data that run on past the layout", MLeaderDamage::OneBitMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDwgTestFile f = WithLayer({MLeader(0x20, c.damage), {19, 0x21}});
    f.Classes = {{500, "MULTILEADER"}};
    const TLoaded loaded = Load(f);
    const bool whole = c.damage == MLeaderDamage::None;
    EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Dropped, "MULTILEADER"), whole ? 0 : 1);
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Unsupported), 0);
    // The line after it loads either way.
    ASSERT_EQ(loaded.Entities().size(), whole ? 2u : 1u);
    if (!whole) continue;
    const auto* m = dynamic_cast<const TkqDXFMLeader*>(loaded.Entities()[0].get());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Leaders.size(), 1u);
    EXPECT_EQ(m->Leaders[0].LastPoint.X, 10);
    EXPECT_EQ(m->Leaders[0].DoglegLength, 2.5);
    ASSERT_EQ(m->Leaders[0].Lines.size(), 1u);
    EXPECT_EQ(m->Leaders[0].Lines[0].Vertices.size(), 2u);
    EXPECT_EQ(m->Leaders[0].Lines[0].Vertices[1].Y, 5);
    EXPECT_TRUE(m->HasText);
    EXPECT_EQ(m->Text, "note");
    EXPECT_EQ(m->TextLocation.X, 12.5);
    EXPECT_EQ(m->TextWidth, 3);
    EXPECT_EQ(m->TextAttachment, 9);
    EXPECT_EQ(m->TextColor, static_cast<int32_t>(0xC0000000u));
    EXPECT_EQ(m->LeaderColor, static_cast<int32_t>(0xC3000001u));
    EXPECT_EQ(m->ArrowSize, 0.5);
    EXPECT_EQ(m->LandingGap, 0.1);
    EXPECT_TRUE(m->TextFrame);
    EXPECT_EQ(m->TextStyleHandle, 0x30);
    EXPECT_EQ(m->LeaderLineTypeHandle, 0x32);
    EXPECT_EQ(m->ArrowHandle, 0x33);
    EXPECT_EQ(m->LeaderLineWeight, -2);
  }
}

// A multiline (0x0F) drawn before its style (0x13) and the line-type table (0x11, its
// control 0x12) are read, then a line (0x21).
TDwgTestFile MLineFile(int32_t vertices) {
  return WithLayer({
      Object(
          47, 0x0F,
          [vertices](TBitWriter& w) {
            test::WriteEntityHead(w);
            w.BD(1);  // scale
            w.RC(0);  // justification
            w.Point3(0, 0, 0);
            w.Point3(0, 0, 1);
            w.BS(3);  // closed
            w.RC(2);  // elements
            w.BS(vertices);
            for (int v = 0; v < 2; ++v) {
              w.Point3(v * 10, 0, 0);
              w.Point3(1, 0, 0);
              w.Point3(0, 1, 0);
              for (int e = 0; e < 2; ++e) {
                w.BS(1);
                w.BD(e == 0 ? 0.5 : -0.5);
                w.BS(0);  // fill parameters
              }
            }
          },
          [](TBitWriter& w) {
            test::WriteEntityHandles(w, 0x10);
            w.H(5, 0x13);
          }),
      Object(
          57, 0x11,
          [](TBitWriter& w) {
            w.BL(0);  // reactors
            w.TV("DASHED");
            w.B(0);
            w.BS(0);
            w.B(0);
            w.TV("");
            w.BD(1);
            w.RC('A');
            w.RC(1);  // one dash
            w.BD(0.5);
            w.BS(0);
            w.RD(0);
            w.RD(0);
            w.BD(1);
            w.BD(0);
            w.BS(0);
          },
          [](TBitWriter& w) { w.H(4, 0x12); }),
      Object(
          56, 0x12,
          [](TBitWriter& w) {
            w.BL(0);  // reactors
            w.BL(1);  // entries
          },
          [](TBitWriter& w) {
            w.H(4, 0);
            w.H(3, 0);
            w.H(2, 0x11);
          }),
      Object(
          73, 0x13,
          [](TBitWriter& w) {
            w.BL(0);  // reactors
            w.TV("TWO");
            w.TV("");
            w.BS(1 | 2 | 32 | 512);  // miters, fill, outer arcs at both ends
            w.BS(3);                 // fill colour
            w.BD(1.5707963267948966);
            w.BD(1.5707963267948966);
            w.RC(2);
            w.BD(0.5);
            w.BS(1);
            w.BS(0);  // the first line type of the table
            w.BD(-0.5);
            w.BS(256);
            w.BS(32767);  // by layer
          },
          [](TBitWriter& w) {
            w.H(4, 0);
            w.H(3, 0);
          }),
      {19, 0x21},
  });
}

// A multileader that names no arrowhead takes its style's, as a DXF multileader takes
// the style's arrowhead when it leaves its own out; what it names stays its own.
TEST(DWGObjectTest, AMultileaderTakesTheArrowheadOfItsStyleWhenItNamesNone) {
  for (const uint32_t arrow : {0u, 0x33u}) {
    SCOPED_TRACE(arrow);
    TDwgTestFile f = WithLayer({
        MLeader(0x20, MLeaderDamage::None, arrow),
        Object(
            501, 0x31,
            [](TBitWriter& w) {
              w.BL(0);  // reactors
              w.BS(2);  // the style's data, which the reader passes over
            },
            [](TBitWriter& w) {
              w.H(4, 0);
              w.H(3, 0);
              w.H(5, 0x32);  // line type
              w.H(5, 0x34);  // arrowhead
              w.H(5, 0x30);  // text style
              w.H(5, 0);     // block
            }),
    });
    f.Classes = {{500, "MULTILEADER"}, {501, "MLEADERSTYLE", 0x1F3}};
    const TLoaded loaded = Load(f);
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Dropped), 0);
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Unsupported), 0);
    ASSERT_EQ(loaded.Entities().size(), 1u);
    const auto* m = dynamic_cast<const TkqDXFMLeader*>(loaded.Entities()[0].get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ArrowHandle, arrow == 0 ? 0x34 : 0x33);
    EXPECT_EQ(m->BlockHandle, -1);
  }
}

// A mesh of one triangle (class 500) and a PDF underlay clipped by a rectangle (class 501),
// then a line.
TDwgTestFile MeshAndUnderlayFile() {
  TDwgTestFile f = WithLayer({
      Object(
          500, 0x20,
          [](TBitWriter& w) {
            test::WriteEntityHead(w);
            w.BS(2);  // version
            w.B(0);
            w.BL(0);  // subdivision level
            w.BL(3);
            w.Point3(0, 0, 0);
            w.Point3(1, 0, 0);
            w.Point3(0, 1, 0);
            w.BL(4);  // the face list: a count and three indexes
            for (int v : {3, 0, 1, 2}) w.BL(v);
            w.BL(0);  // edges
            w.BL(0);  // creases
          },
          [](TBitWriter& w) { test::WriteEntityHandles(w, 0x10); }),
      Object(
          501, 0x21,
          [](TBitWriter& w) {
            test::WriteEntityHead(w);
            w.Point3(0, 0, 1);
            w.Point3(5, 5, 0);
            w.BD(0);
            w.Point3(1, 1, 1);
            w.RC(3);  // clipped, shown
            w.RC(50);
            w.RC(0);
            w.BL(2);
            for (double v : {0.0, 0.0, 2.0, 1.0}) w.RD(v);
          },
          [](TBitWriter& w) {
            test::WriteEntityHandles(w, 0x10);
            w.H(5, 0);  // the definition
          }),
      {19, 0x22},
  });
  f.Classes = {{500, "MESH"}, {501, "PDFUNDERLAY"}};
  return f;
}

// Every bit of a multileader, of a multiline with its style and the line-type table, or of
// a mesh and an underlay, flipped in turn: each object is read whole or dropped and
// counted, never read past its end, and the line after them loads either way.
TEST(DWGObjectTest, AnyBitFlippedInTheNewKindsLeavesTheRestOfTheFile) {
  struct Case {
    const char* name;
    TDwgTestFile file;
    size_t first, last;  // the objects whose bits are flipped
    size_t entities;     // in the file unbroken
  };
  TDwgTestFile mleader = WithLayer({MLeader(0x20, MLeaderDamage::None), {19, 0x21}});
  mleader.Classes = {{500, "MULTILEADER"}};
  const Case cases[] = {
      {"multileader", mleader, 1, 1, 2},
      {"multiline, line type, table and style", MLineFile(2), 1, 4, 2},
      {"mesh and underlay", MeshAndUnderlayFile(), 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TLoaded unbroken = Load(c.file);
    EXPECT_EQ(unbroken.c().Report.Total(TkqReportKind::Dropped), 0);
    EXPECT_EQ(unbroken.c().Report.Total(TkqReportKind::Unsupported), 0);
    EXPECT_EQ(unbroken.Entities().size(), c.entities);
    const std::string whole = c.file.Build();
    const size_t begin = c.file.ObjectOffsets[c.first];
    const size_t end = c.file.ObjectOffsets[c.last + 1];
    for (size_t bit = begin * 8; bit < end * 8; ++bit) {
      std::string bytes = whole;
      bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (0x80 >> (bit % 8)));
      TLoaded loaded;
      loaded.c().SetSource(bytes);
      TdwgReader reader(loaded.c());
      reader.Read();
      bool line = false;
      for (const auto& e : loaded.Entities())
        line |= dynamic_cast<const TkqDXFLine*>(e.get()) != nullptr;
      ASSERT_TRUE(line) << "bit " << bit;
    }
  }
}

// A multiline drawn before its style and the line-type table are read: it loads them by
// handle and finds its elements' line type by its place in the table.
TEST(DWGObjectTest, MultilinesTakeTheirStyleWithFlagsColoursAndLineTypes) {
  for (const int32_t vertices : {2, 0x7FFF}) {
    SCOPED_TRACE(vertices);
    const TDwgTestFile f = MLineFile(vertices);
    const TLoaded loaded = Load(f);
    EXPECT_EQ(loaded.c().Report.Total(TkqReportKind::Unsupported), 0);
    if (vertices != 2) {
      // More vertices than the object holds: dropped and counted.
      EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Dropped, "MLINE"), 1);
      EXPECT_EQ(loaded.Entities().size(), 1u);
      continue;
    }
    ASSERT_EQ(loaded.Entities().size(), 2u);
    const auto* m = dynamic_cast<const TkqDXFMLine*>(loaded.Entities()[0].get());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Closed());
    EXPECT_EQ(m->StyleFlags, kMLineMiters | kMLineFill | kMLineStartRound | kMLineEndRound);
    EXPECT_EQ(m->FillColor, ACIToColor(3));
    ASSERT_EQ(m->Elements.size(), 2u);
    EXPECT_EQ(m->Elements[0].Offset, 0.5);
    EXPECT_EQ(m->Elements[0].Color, ACIToColor(1));
    EXPECT_EQ(m->Elements[0].LineTypeRule, TkqLineTypeRule::Own);
    const TkqDXFLineType* dashed = loaded.c().FindLineType("DASHED");
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(m->Elements[0].Pattern, &dashed->Pattern);
    EXPECT_EQ(m->Elements[1].LineTypeRule, TkqLineTypeRule::ByLayer);
    ASSERT_EQ(m->Vertices.size(), 2u);
    EXPECT_EQ(m->Vertices[1].Point.X, 10);
    ASSERT_EQ(m->Vertices[1].Params.size(), 2u);
    EXPECT_EQ(m->Vertices[1].Params[1], std::vector<double>{-0.5});
  }
}

TEST(DWGObjectTest, ImagesAndTheirDefinitionsBecomeModelObjects) {
  TDwgTestFile f = WithLayer({
      Object(
          500, 0x20,
          [](TBitWriter& w) {
            test::WriteEntityHead(w);
            w.BL(0);  // class version
            w.Point3(10, 10, 0);
            w.Point3(10, 0, 0);
            w.Point3(0, 10, 0);
            w.RD(4);
            w.RD(3);
            w.BS(7);  // shown, shown unaligned, clipped
            w.B(1);
            w.RC(60);  // brightness, contrast, fade
            w.RC(50);
            w.RC(20);
            w.BS(1);  // a rectangle: two corners
            for (double v : {-0.5, -0.5, 1.5, 2.5}) w.RD(v);
          },
          [](TBitWriter& w) {
            test::WriteEntityHandles(w, 0x10);
            w.H(5, 0x21);  // the definition
          }),
      Object(
          501, 0x21,
          [](TBitWriter& w) {
            w.BL(0);  // reactors
            w.BL(0);  // class version
            w.RD(4);
            w.RD(3);
            w.TV("C:\\pictures\\plan.png");
          },
          [](TBitWriter& w) {
            w.H(4, 0);  // owner
            w.H(3, 0);  // extension dictionary
          }),
  });
  f.Classes = {{500, "IMAGE"}, {501, "IMAGEDEF"}};
  const TLoaded loaded = Load(f);
  EXPECT_EQ(loaded.ref->Report.Count(TkqReportKind::Unsupported, "IMAGE"), 0);
  ASSERT_EQ(loaded.Entities().size(), 1u);
  const auto* image = dynamic_cast<const TkqDXFImageEnt*>(loaded.Entities()[0].get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Point4.X, 50);  // 10 + 4 pixels of 10
  EXPECT_EQ(image->Point4.Y, 40);
  EXPECT_TRUE(image->Clipping);
  EXPECT_EQ(image->ClipPoints.size(), 2u);
  EXPECT_EQ(image->Brightness, 60);
  EXPECT_EQ(image->Fade, 20);
  EXPECT_EQ(image->ImageDefHandle, 0x21);
  ASSERT_EQ(loaded.ref->Images.size(), 1u);
  const auto* def = dynamic_cast<const TkqDXFImageDef*>(loaded.ref->Images[0]);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->FileName, "C:\\pictures\\plan.png");
  EXPECT_EQ(def->GetHandle(), 0x21);
}

}  // namespace
}  // namespace draftwell
