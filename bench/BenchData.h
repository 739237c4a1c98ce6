/*
 * Builds a complete DXF text in memory from a TDxfMix of entity counts. MakeDxf writes a HEADER, a
 * TABLES section with a DASHED line type and sixteen layers, the blocks Part, Mid and Top, and
 * then the ENTITIES section, one kind after another in a fixed order. Every group goes through
 * TDxfWriter, which appends right-aligned codes with CR LF line ends and hands out increasing hex
 * handles. Coord draws every coordinate from a single fixed seed, so the same mix yields the same
 * bytes on every call.
 */
#pragma once
// Deterministic DXF drawings for the benchmarks: a realistic mix of records written
// the way CAD programs write them (right-aligned codes, CR LF, handles, layers).

#include <cstdint>
#include <cstdio>
#include <string>

namespace draftwell::bench {

// Counts of each entity kind to write; a count of zero leaves that kind out entirely, because its
// loop in MakeDxf runs zero times.
struct TDxfMix {
  int lines = 0;
  int lwpolylines = 0;  // 6 vertices, one bulge
  int polylines = 0;    // 2-D POLYLINE with 5 VERTEX records
  int circles = 0;
  int arcs = 0;
  int ellipses = 0;
  int splines = 0;  // 7 control points, degree 3
  int texts = 0;
  int inserts = 0;        // of a block that holds 4 lines and a circle
  int nestedInserts = 0;  // of "Top": 2 x "Mid", each 3 x "Part" and a line
  bool dashed = false;    // entities use a dashed line type
};

class TDxfWriter {
 public:
  // Accumulates the whole file; MakeDxf moves it out when it returns.
  std::string Text;
  void Pair(int code, const char* value) {
    char buf[32];
    // The width of three right-aligns the code, so 0 becomes "  0" and 100 stays "100".
    std::snprintf(buf, sizeof buf, "%3d\r\n", code);
    Text += buf;
    Text += value;
    Text += "\r\n";
  }
  void Pair(int code, double value) {
    char buf[40];
    // Ten significant digits with trailing zeros dropped, so 1.0 is written as "1" and 0.5 as
    // "0.5".
    std::snprintf(buf, sizeof buf, "%.10g", value);
    Pair(code, buf);
  }
  void Pair(int code, int value) { Pair(code, std::to_string(value).c_str()); }
  void Handle() {
    char buf[20];
    // The pre-increment makes the first handle 0x101, written as "101"; each Common call uses one
    // handle.
    std::snprintf(buf, sizeof buf, "%X", ++handle_);
    Pair(5, buf);
  }
  void Common(const char* name, int layer) {
    Pair(0, name);
    Handle();
    Pair(100, "AcDbEntity");
    // Folds the running layer number onto the sixteen layers of the LAYER table; for example, 17
    // gives "Layer1".
    const std::string l = "Layer" + std::to_string(layer % 16);
    Pair(8, l.c_str());
  }

 private:
  uint32_t handle_ = 0x100;
};

// A pseudo-random but repeatable coordinate in [0, 1000).
inline double Coord(uint32_t& state) {
  // A linear congruential step; unsigned arithmetic wraps it modulo 2^32.
  state = state * 1664525u + 1013904223u;
  // Drops the low 8 bits, keeps the remainder modulo 1,000,000 and divides by 1000, giving three
  // decimals from 0 to 999.999.
  return (state >> 8) % 1000000 / 1000.0;
}

/// About 100,000 mixed entities in the proportions of a building plan.
inline TDxfMix MixedEntities() {
  // The counts add up to exactly 100,000.
  TDxfMix mix;
  mix.lines = 38000;
  mix.lwpolylines = 14000;
  mix.circles = 10000;
  mix.arcs = 10000;
  mix.texts = 8000;
  mix.inserts = 13000;
  mix.polylines = 7000;
  return mix;
}

inline std::string MakeDxf(const TDxfMix& mix) {
  TDxfWriter w;
  // A single seed feeds every entity loop, so changing the count of one kind shifts the
  // coordinates of every kind written after it.
  uint32_t seed = 12345;
  w.Pair(0, "SECTION");
  w.Pair(2, "HEADER");
  w.Pair(9, "$ACADVER");
  w.Pair(1, "AC1015");
  w.Pair(9, "$LTSCALE");
  w.Pair(40, 1.0);
  w.Pair(0, "ENDSEC");
  w.Pair(0, "SECTION");
  w.Pair(2, "TABLES");
  w.Pair(0, "TABLE");
  w.Pair(2, "LTYPE");
  w.Pair(0, "LTYPE");
  w.Pair(2, "DASHED");
  // Two dash elements, a 10-unit dash and a 5-unit gap, whose absolute lengths sum to the total
  // length of 15.
  w.Pair(73, 2);
  w.Pair(40, 15.0);
  w.Pair(49, 10.0);
  w.Pair(49, -5.0);
  w.Pair(0, "ENDTAB");
  w.Pair(0, "TABLE");
  w.Pair(2, "LAYER");
  for (int i = 0; i < 16; ++i) {
    w.Pair(0, "LAYER");
    w.Pair(2, ("Layer" + std::to_string(i)).c_str());
    w.Pair(70, 0);
    // Colours cycle through 1 to 7.
    w.Pair(62, 1 + i % 7);
    w.Pair(6, "CONTINUOUS");
  }
  w.Pair(0, "ENDTAB");
  w.Pair(0, "ENDSEC");
  w.Pair(0, "SECTION");
  w.Pair(2, "BLOCKS");
  w.Pair(0, "BLOCK");
  w.Pair(8, "0");
  w.Pair(2, "Part");
  w.Pair(70, 0);
  w.Pair(10, 0.0);
  w.Pair(20, 0.0);
  w.Pair(30, 0.0);
  // Four lines in Part, each from (i, 0) to (i + 1, 2), followed by one circle.
  for (int i = 0; i < 4; ++i) {
    w.Common("LINE", 0);
    w.Pair(10, i * 1.0);
    w.Pair(20, 0.0);
    w.Pair(11, i + 1.0);
    w.Pair(21, 2.0);
  }
  w.Common("CIRCLE", 0);
  w.Pair(10, 1.0);
  w.Pair(20, 1.0);
  w.Pair(40, 0.5);
  w.Pair(0, "ENDBLK");
  // Three levels: Top holds two Mid, Mid holds three Part and a line.
  const char* levels[2][2] = {{"Mid", "Part"}, {"Top", "Mid"}};
  // Mid is written before Top, so each block is defined before the block that references it.
  for (const auto& level : levels) {
    w.Pair(0, "BLOCK");
    w.Pair(8, "0");
    w.Pair(2, level[0]);
    w.Pair(70, 0);
    w.Pair(10, 0.0);
    w.Pair(20, 0.0);
    w.Pair(30, 0.0);
    // The choice rests on the child name's first letter: 'P' (Part) gives three copies in Mid, and
    // any other name gives two copies of Mid in Top. The copies sit at x = 0, 5, 10 and are
    // rotated 0, 30 and 60 degrees.
    const int copies = level[1][0] == 'P' ? 3 : 2;
    for (int i = 0; i < copies; ++i) {
      w.Common("INSERT", 0);
      w.Pair(2, level[1]);
      w.Pair(10, i * 5.0);
      w.Pair(20, 0.0);
      w.Pair(50, i * 30.0);
    }
    w.Common("LINE", 0);
    w.Pair(10, 0.0);
    w.Pair(20, 0.0);
    w.Pair(11, 10.0);
    w.Pair(21, 0.0);
    w.Pair(0, "ENDBLK");
  }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "SECTION");
  w.Pair(2, "ENTITIES");
  // One counter runs across all kinds; because it is pre-incremented, the first entity goes on
  // Layer1.
  int layer = 0;
  // Writes group 6 only when the mix is dashed; the TEXT and INSERT loops never call it.
  auto lineType = [&w, &mix] {
    if (mix.dashed) w.Pair(6, "DASHED");
  };
  for (int i = 0; i < mix.lines; ++i) {
    w.Common("LINE", ++layer);
    lineType();
    w.Pair(100, "AcDbLine");
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(30, 0.0);
    w.Pair(11, Coord(seed));
    w.Pair(21, Coord(seed));
    w.Pair(31, 0.0);
  }
  for (int i = 0; i < mix.lwpolylines; ++i) {
    w.Common("LWPOLYLINE", ++layer);
    lineType();
    w.Pair(100, "AcDbPolyline");
    w.Pair(90, 6);
    // Even i gives an open polyline and odd i a closed one.
    w.Pair(70, i % 2);
    const double x = Coord(seed), y = Coord(seed);
    for (int k = 0; k < 6; ++k) {
      w.Pair(10, x + k * 3.0);
      w.Pair(20, y + (k % 2) * 2.0);
      // The bulge follows the third vertex.
      if (k == 2) w.Pair(42, 0.5);
    }
  }
  for (int i = 0; i < mix.polylines; ++i) {
    w.Common("POLYLINE", ++layer);
    lineType();
    w.Pair(100, "AcDb2dPolyline");
    // 66 = 1 announces the VERTEX records that follow, which SEQEND closes.
    w.Pair(66, 1);
    w.Pair(10, 0.0);
    w.Pair(20, 0.0);
    w.Pair(30, 0.0);
    const double x = Coord(seed), y = Coord(seed);
    for (int k = 0; k < 5; ++k) {
      // Vertices and SEQEND reuse the polyline's layer without advancing the counter.
      w.Common("VERTEX", layer);
      w.Pair(100, "AcDbVertex");
      w.Pair(10, x + k * 2.0);
      w.Pair(20, y + (k % 3));
      w.Pair(30, 0.0);
    }
    w.Common("SEQEND", layer);
  }
  for (int i = 0; i < mix.circles; ++i) {
    w.Common("CIRCLE", ++layer);
    lineType();
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    // Radii fall between 1 and just under 11.
    w.Pair(40, 1 + Coord(seed) / 100);
  }
  for (int i = 0; i < mix.arcs; ++i) {
    w.Common("ARC", ++layer);
    lineType();
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(40, 1 + Coord(seed) / 100);
    // Multiplying by 0.36 maps the range [0, 1000) onto [0, 360) degrees.
    w.Pair(50, Coord(seed) * 0.36);
    w.Pair(51, Coord(seed) * 0.36);
  }
  for (int i = 0; i < mix.ellipses; ++i) {
    w.Common("ELLIPSE", ++layer);
    lineType();
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    // The major axis, relative to the centre, is (3, 1), with an axis ratio of 0.4; the parameters
    // run from 0 to 4.0.
    w.Pair(11, 3.0);
    w.Pair(21, 1.0);
    w.Pair(40, 0.4);
    w.Pair(41, 0.0);
    w.Pair(42, 4.0);
  }
  for (int i = 0; i < mix.splines; ++i) {
    w.Common("SPLINE", ++layer);
    lineType();
    // Planar flag, degree 3, and 11 knots: 7 control points plus a degree of 3 plus one. The knot
    // vector is clamped, with four zeros and four fours.
    w.Pair(70, 8);
    w.Pair(71, 3);
    w.Pair(72, 11);
    w.Pair(73, 7);
    for (double k : {0., 0., 0., 0., 1., 2., 3., 4., 4., 4., 4.}) w.Pair(40, k);
    const double x = Coord(seed), y = Coord(seed);
    for (int k = 0; k < 7; ++k) {
      w.Pair(10, x + k);
      w.Pair(20, y + (k % 2) * 3.0);
      w.Pair(30, 0.0);
    }
  }
  for (int i = 0; i < mix.texts; ++i) {
    w.Common("TEXT", ++layer);
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(40, 2.5);
    w.Pair(1, "Room 101 - North wing");
  }
  for (int i = 0; i < mix.inserts; ++i) {
    w.Common("INSERT", ++layer);
    w.Pair(2, "Part");
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    w.Pair(50, Coord(seed) * 0.36);
  }
  for (int i = 0; i < mix.nestedInserts; ++i) {
    w.Common("INSERT", ++layer);
    w.Pair(2, "Top");
    w.Pair(10, Coord(seed));
    w.Pair(20, Coord(seed));
    // References to Top are scaled by half in both x and y.
    w.Pair(41, 0.5);
    w.Pair(42, 0.5);
  }
  w.Pair(0, "ENDSEC");
  w.Pair(0, "EOF");
  return std::move(w.Text);
}

}  // namespace draftwell::bench
