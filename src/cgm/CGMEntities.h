#pragma once
// The two shapes of a metafile the drawing model has no class for yet: an area filled
// in one colour (a polygon, a polygon set with holes, a closed curve) and a cell array
// (a raster of coloured cells). Both are drawn by the CGM image's procedures; the
// boundary-fill entities of hatches will take over the fills when the model has them.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/Bitmap.h"
#include "model/Entity.h"

namespace draftwell {

/// A filled area: one or more closed loops (drawing coordinates), filled with the
/// even-odd rule so that inner loops of a polygon set are holes. The colour is the fill
/// colour; the entity draws no outline of its own.
class TkqCGMFill : public TkqDXFPenEntity {
 public:
  const char* ClassName() const override { return "TkqCGMFill"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqCGMFill>(); }
  TBox3 GetBox() override { return Box; }
  /// Drops loops with fewer than three points and computes the box.
  void Loaded(TkqDXFConverter* converter) override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;

  std::vector<TPointList> Loops;
  TBox3 Box = EmptyBox3();
};

/// A cell array: its cells as the pixels of a 32-bit bitmap (the pixel store raster images
/// use), row 0 at the top (largest Y), stretched over the rectangle with corners Corner1
/// and Corner2 (drawing coordinates).
class TkqCGMCellArray : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqCGMCellArray"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqCGMCellArray>();
  }
  TBox3 GetBox() override;
  bool EnumPoints(bool all, TkqPointCallback callback, void* userData) override;
  /// Cells of nx x ny, all white until they are set. The caller checks the size against
  /// the caps first.
  static TkqBitmapImage BlankCells(int32_t nx, int32_t ny);
  /// Sets a cell to a model colour; the reserved values (an unusable colour) are black.
  static void SetCell(TkqBitmapImage& cells, int32_t x, int32_t y, TkqColor c);

  TPoint3 Corner1;
  TPoint3 Corner2;
  std::shared_ptr<const TkqBitmapImage> Cells;
};

}  // namespace draftwell
