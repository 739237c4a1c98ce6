#pragma once
// Underlays (PDFUNDERLAY, DWFUNDERLAY, DGNUNDERLAY): a page of another document placed
// under the drawing. Its content is not drawn: the clip boundary shows where it lies.

#include <string>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

class TkqDXFUnderlay : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFUnderlay"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFUnderlay>();
  }
  std::string GetEntityName() const override { return RecordName; }
  void Assign(const TkqDXFEntity& source) override;

  std::string RecordName = "PDFUNDERLAY";
  TPoint3 Insertion;
  TPoint3 UnderlayScale{1, 1, 1};
  double Rotation = 0;  // degrees
  TPoint3 Normal{0, 0, 1};
  uint8_t Flags = 2;  // 1 clipped, 2 shown
  /// In the underlay's own units: two opposite corners, or a polygon.
  std::vector<TPoint3> Boundary;

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

}  // namespace draftwell
