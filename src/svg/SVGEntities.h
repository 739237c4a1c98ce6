#pragma once
// The SVG drawing's own entity classes: the reference that places a group, symbol or
// used element, and an area filled with a pattern. A pattern's tile is a block; the SVG
// image's procedure clips the canvas to the area and draws the block once per tile that
// meets it.

#include <memory>
#include <vector>

#include "geometry/Geometry.h"
#include "model/Blocks.h"
#include "model/Hatch.h"

namespace draftwell {

/// A group, symbol or used element placed by reference: its block holds the content in
/// the element's own user space (Y down), the reference the transform to its container.
class TkqSVGInsert : public TkqDXFInsert {
 public:
  const char* ClassName() const override { return "TkqSVGInsert"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqSVGInsert>(); }
};

class TkqSVGPattern : public TkqCADCurvePolygon {
 public:
  /// Tiles one fill may draw; a larger count is cut to this with a warning.
  static constexpr int64_t kMaxTiles = 10000;

  const char* ClassName() const override { return "TkqSVGPattern"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqSVGPattern>();
  }
  /// Computes the loops and the range of tiles that meet their box.
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  /// The placement of tile (column, row): the tile's own coordinates to the drawing's.
  TMatrix3 TileMatrix(int column, int row) const;

  TkqDXFBlock* Block = nullptr;  // not owned: in the blocks section
  /// Pattern space to drawing coordinates, and the tile rectangle in pattern space.
  TMatrix3 PatternMatrix;
  double TileX = 0, TileY = 0, TileWidth = 0, TileHeight = 0;
  /// Tiles that meet the fill's box: columns and rows from (FirstColumn, FirstRow).
  int FirstColumn = 0, FirstRow = 0, Columns = 0, Rows = 0;
  /// Set when the tiles were more than kMaxTiles.
  bool TilesCut = false;
};

/// Content seen through a clip: the block, placed by PatternMatrix, drawn once inside the
/// union of the clip's areas. Loops come in runs, one run per area (ShapeLoops loops
/// each), each area filled by its own rule (even-odd, or non-zero winding).
class TkqSVGClip : public TkqSVGPattern {
 public:
  const char* ClassName() const override { return "TkqSVGClip"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqSVGClip>(); }
  /// One tile at the placement; the box is the clip's, cut to the placed block's.
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  std::vector<int> ShapeLoops;
  std::vector<bool> ShapeEvenOdd;
};

}  // namespace draftwell
