/*
 * Works out which tiles of a pattern fill, and which part of a clip's area, need drawing.
 * TkqSVGPattern::Loaded sends the four corners of the fill's box through the inverse of
 * PatternMatrix into pattern space. It then counts the tile columns and rows that span them,
 * capped at kMaxTiles. TileMatrix places one of those tiles: it shifts by the tile origin and then
 * applies PatternMatrix through MultiplyMatrix3. TkqSVGClip reuses the pattern fields as a single
 * unit tile and narrows its box to where the placed block overlaps the clip area. Both Assign
 * methods chain to their base so copies carry every tile field.
 */
#include "svg/SVGEntities.h"

#include <algorithm>
#include <cmath>

#include "model/DXFConv.h"

namespace draftwell {

namespace {

// A 2-D affine map as the model's matrix.
TMatrix3 Affine(double a, double b, double c, double d, double e, double f) {
  TMatrix3 m = IdentityMatrix3();
  m.XAxis = {a, b, 0};
  m.YAxis = {c, d, 0};
  m.Offset = {e, f, 0};
  return m;
}

}  // namespace

TMatrix3 TkqSVGPattern::TileMatrix(int column, int row) const {
  // The tile's origin in pattern space is the tile rectangle's corner plus whole steps of its
  // size; for example, column 2 with TileX 5 and TileWidth 10 starts at u = 25.
  const TMatrix3 move = Affine(1, 0, 0, 1, TileX + column * TileWidth, TileY + row * TileHeight);
  return MultiplyMatrix3(move, PatternMatrix);
}

void TkqSVGPattern::Loaded(TkqDXFConverter* converter) {
  TkqCADCurvePolygon::Loaded(converter);
  // Cleared first, so every early return below leaves zero columns and rows, and nothing is drawn.
  Columns = Rows = 0;
  TilesCut = false;
  // Written as !(x > 1e-9) so that a NaN tile size also fails the test.
  if (IsBadBox3(Box) || !(TileWidth > 1e-9) || !(TileHeight > 1e-9)) return;
  // The fill's box in pattern space: its corners through the inverse placement.
  const TMatrix3& m = PatternMatrix;
  // Determinant of PatternMatrix's 2×2 linear part; the inverse below needs it to be nonzero.
  const double det = m.XAxis.X * m.YAxis.Y - m.XAxis.Y * m.YAxis.X;
  if (!(std::fabs(det) > 1e-300)) return;
  double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
  for (double x : {Box.TopLeft.X, Box.BottomRight.X})
    for (double y : {Box.TopLeft.Y, Box.BottomRight.Y}) {
      const double dx = x - m.Offset.X, dy = y - m.Offset.Y;
      // Cramer's rule for the inverse of the linear part. For example, with a uniform scale of 2
      // and an offset of (10, 0), the drawing point (14, 0) gives dx = 4, det = 4 and u = 4·2/4 =
      // 2.
      const double u = (dx * m.YAxis.Y - dy * m.YAxis.X) / det;
      const double v = (dy * m.XAxis.X - dx * m.XAxis.Y) / det;
      minU = std::min(minU, u);
      maxU = std::max(maxU, u);
      minV = std::min(minV, v);
      maxV = std::max(maxV, v);
    }
  // Tile indices span the pattern-space box. For example, with TileX 0, TileWidth 10, minU 5 and
  // maxU 25, c0 is 0 and c1 is 3, so 4 columns are counted.
  const double c0 = std::floor((minU - TileX) / TileWidth),
               c1 = std::ceil((maxU - TileX) / TileWidth);
  const double r0 = std::floor((minV - TileY) / TileHeight),
               r1 = std::ceil((maxV - TileY) / TileHeight);
  if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(r0) || !std::isfinite(r1)) return;
  // One tile more each way: a tile reaches a whole step past its origin.
  double columns = c1 - c0 + 1, rows = r1 - r0 + 1;
  // With kMaxTiles 10000 the side is 100. For 500 columns × 50 rows the count becomes min(500,
  // max(100, 10000/50)) = 200 columns and 50 rows. For 500 × 500 it becomes 100 × 100.
  if (columns * rows > static_cast<double>(kMaxTiles)) {
    TilesCut = true;
    // Keep the tiles nearest the fill's first corner, as square a block as fits.
    const double side = std::floor(std::sqrt(static_cast<double>(kMaxTiles)));
    columns = std::min(columns, std::max(side, std::floor(kMaxTiles / std::min(rows, side))));
    rows = std::min(rows, std::floor(kMaxTiles / columns));
  }
  // Keeps the start indices well inside int range before the casts; if they are outside it,
  // Columns and Rows stay 0.
  if (std::fabs(c0) > 1e9 || std::fabs(r0) > 1e9) return;
  FirstColumn = static_cast<int>(c0);
  FirstRow = static_cast<int>(r0);
  Columns = static_cast<int>(columns);
  Rows = static_cast<int>(rows);
}

void TkqSVGPattern::Assign(const TkqDXFEntity& source) {
  TkqCADCurvePolygon::Assign(source);
  if (const auto* p = dynamic_cast<const TkqSVGPattern*>(&source)) {
    Block = p->Block;
    PatternMatrix = p->PatternMatrix;
    TileX = p->TileX;
    TileY = p->TileY;
    TileWidth = p->TileWidth;
    TileHeight = p->TileHeight;
    FirstColumn = p->FirstColumn;
    FirstRow = p->FirstRow;
    Columns = p->Columns;
    Rows = p->Rows;
    TilesCut = p->TilesCut;
  }
}

void TkqSVGClip::Loaded(TkqDXFConverter* converter) {
  // A clip draws its block once: a unit tile at (0, 0), so TileMatrix(0, 0) reduces to the
  // PatternMatrix placement alone.
  TkqCADCurvePolygon::Loaded(converter);
  FirstColumn = FirstRow = 0;
  Columns = Rows = 1;
  TileX = TileY = 0;
  TileWidth = TileHeight = 1;
  TilesCut = false;
  // With no block, or no usable box of its own, the base class's box is kept as it is.
  if (!Block || IsBadBox3(Box)) return;
  TBox3 content = Block->GetBox();
  if (IsBadBox3(content)) {
    Box = EmptyBox3();
    return;
  }
  // The block's box is carried into drawing coordinates so that it can be compared with the clip
  // area.
  TransformBox3(content, PatternMatrix);
  const TBox3 area = Box;
  Box = EmptyBox3();
  const double minX = std::max(area.TopLeft.X, content.TopLeft.X);
  const double maxX = std::min(area.BottomRight.X, content.BottomRight.X);
  // In these boxes TopLeft.Y holds the larger Y and BottomRight.Y the smaller one, so the
  // intersection takes the larger bottom and the smaller top.
  const double minY = std::max(area.BottomRight.Y, content.BottomRight.Y);
  const double maxY = std::min(area.TopLeft.Y, content.TopLeft.Y);
  // When the two boxes do not overlap, Box stays empty.
  if (minX > maxX || minY > maxY) return;
  ExpandBox3(Box, {minX, minY, 0});
  ExpandBox3(Box, {maxX, maxY, 0});
}

void TkqSVGClip::Assign(const TkqDXFEntity& source) {
  // The pattern's Assign copies the pattern and tile fields first; only a TkqSVGClip source adds
  // its per-area loop counts and fill rules.
  TkqSVGPattern::Assign(source);
  if (const auto* c = dynamic_cast<const TkqSVGClip*>(&source)) {
    ShapeLoops = c->ShapeLoops;
    ShapeEvenOdd = c->ShapeEvenOdd;
  }
}

}  // namespace draftwell
