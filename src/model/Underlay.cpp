#include "model/Underlay.h"

#include <cmath>

#include "model/DXFConv.h"

namespace draftwell {

void TkqDXFUnderlay::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  if (const auto* o = dynamic_cast<const TkqDXFUnderlay*>(&source)) {
    RecordName = o->RecordName;
    Insertion = o->Insertion;
    UnderlayScale = o->UnderlayScale;
    Rotation = o->Rotation;
    Normal = o->Normal;
    Flags = o->Flags;
    Boundary = o->Boundary;
  }
}

void TkqDXFUnderlay::Build(TkqBlockBuilder& b) {
  // What the underlay shows is another document's page: said once per kind of underlay.
  std::string kind = RecordName.substr(0, 3);
  b.Converter.Outermost().Report.Add(TkqLoadReport::TkqReportKind::NotDrawn,
                                     kind + " underlay (frame only)");
  if (!(Flags & 2) || Boundary.size() < 2) return;
  std::vector<TPoint3> corners = Boundary;
  if (corners.size() == 2) {
    const TPoint3 a = corners[0], c = corners[1];
    corners = {a, {c.X, a.Y, 0}, c, {a.X, c.Y, 0}};
  }
  const double r = Rotation / kRadToDeg;
  const double cs = std::cos(r), sn = std::sin(r);
  for (TPoint3& p : corners) {
    const double x = p.X * UnderlayScale.X, y = p.Y * UnderlayScale.Y;
    p = {Insertion.X + x * cs - y * sn, Insertion.Y + x * sn + y * cs, Insertion.Z};
    // The insertion point and the boundary lie in the plane of the normal.
    if (IsExtruded(Normal)) OcsToWcs(p, Normal);
  }
  b.Polyline(corners, true, clByBlock);
}

}  // namespace draftwell
