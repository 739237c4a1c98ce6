#pragma once
// Multilines (MLINE): parallel lines along a path of vertices, as their style
// (MLINESTYLE) describes them: elements at offsets with their own colours and line types,
// caps at the start and the end (a line, arcs joining the outer or the inner elements),
// lines across the joints and a fill between the outer elements.

#include <cstdint>
#include <string>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

/// Style flags (MLINESTYLE group 70).
enum TkqMLineStyleFlag : uint32_t {
  kMLineFill = 1,
  kMLineMiters = 2,
  kMLineStartSquare = 16,
  kMLineStartInnerArcs = 32,
  kMLineStartRound = 64,
  kMLineEndSquare = 256,
  kMLineEndInnerArcs = 512,
  kMLineEndRound = 1024,
};

struct TkqMLineElement {
  double Offset = 0;
  TkqColor Color = clByLayer;
  TkqLineTypeRule LineTypeRule = TkqLineTypeRule::ByLayer;
  const TkqLines* Pattern = nullptr;  // not owned; for LineTypeRule Own
};

struct TkqMLineVertex {
  TPoint3 Point;
  TPoint3 Direction{1, 0, 0};  // of the segment that starts here
  TPoint3 Miter{0, 1, 0};      // along which the elements cross this vertex
  /// Per element: the distance along the miter, then where the element is broken along
  /// the segment (pairs of start and end distances).
  std::vector<std::vector<double>> Params;
};

class TkqDXFMLine : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFMLine"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFMLine>(); }
  std::string GetEntityName() const override { return "MLINE"; }
  void Assign(const TkqDXFEntity& source) override;

  bool Closed() const { return (Flags & 2) != 0; }

  int32_t Flags = 1;  // 2 closed, 4 no start caps, 8 no end caps
  std::vector<TkqMLineVertex> Vertices;
  // The style.
  uint32_t StyleFlags = 0;
  TkqColor FillColor = clByLayer;
  std::vector<TkqMLineElement> Elements;

 protected:
  void Build(TkqBlockBuilder& builder) override;

 private:
  void Cap(TkqBlockBuilder& b, const std::vector<std::vector<TPoint3>>& lines, bool start);
};

}  // namespace draftwell
