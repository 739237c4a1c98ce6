#pragma once
// A wipeout: a polygon filled in the background colour, so that it hides what is drawn
// before it. Its outline is given as an image's clip boundary: pixel coordinates over an
// image placed by its insertion point and the vectors of one pixel along U and V.

#include <cstdint>
#include <memory>
#include <vector>

#include "model/Hatch.h"

namespace draftwell {

class TkqDXFWipeout : public TkqCADCurvePolygon {
 public:
  const char* ClassName() const override { return "TkqDXFWipeout"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFWipeout>();
  }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  TPoint3 Insertion;
  TPoint3 UVector{1, 0, 0};
  TPoint3 VVector{0, 1, 0};
  TPoint3 Size{1, 1, 0};  // pixels along U (X) and V (Y)
  /// Off: the whole image rectangle is the boundary.
  bool Clipping = true;
  /// 1 rectangle (two opposite corners), 2 polygon.
  int32_t ClipType = 1;
  /// Pixel coordinates, from the top left pixel's centre with Y down.
  std::vector<TPoint3> ClipPoints;
};

/// The frame setting of wipeouts (0 hidden, 1 shown and plotted, 2 shown, not plotted):
/// the drawing's wipeout variables object, else its header variable, else shown.
int WipeoutFrame(TkqDXFConverter& converter);

}  // namespace draftwell
