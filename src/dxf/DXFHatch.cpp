// The HATCH record. Its groups come in runs whose meaning depends on the run they are in:
// the boundary paths (a group 92 starts each, a group 72 each edge of an edge path), the
// pattern lines (a group 53 starts each) and the gradient. A group that arrives before
// the path, edge or pattern line it would belong to is ignored.

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/Colors.h"
#include "model/DXFConv.h"
#include "model/Hatch.h"

namespace draftwell {

using namespace dxf;

void TdxfHatchRecord::Reset() {
  part_ = Part::Head;
  solid_ = false;
  gradientColors_ = 0;
  oneColor_ = false;
  tint_ = 0;
}

bool TdxfHatchRecord::StoreOwn(int code, std::string_view value) {
  if (!Model) return TdxfRecord::StoreOwn(code, value);
  auto& hatch = static_cast<TkqCADHatch&>(*Model);
  switch (code) {
    case 91:
      part_ = Part::Paths;
      return true;
    case 75:
      if (part_ == Part::Paths) part_ = Part::Pattern;
      return false;
    case 98:
      part_ = Part::Seeds;
      return true;
    case 450:
      part_ = Part::Gradient;
      hatch.Gradient = IntOf(TrimText(value)) != 0;
      return true;
    case 440: {  // transparency: 0x02000000 with the opacity in the low byte
      const int32_t v = IntOf(TrimText(value));
      if ((v & 0x02000000) != 0) hatch.Transparency = static_cast<uint8_t>(255 - (v & 0xFF));
      return true;
    }
    default:
      break;
  }
  if (code >= 1000) return TdxfRecord::StoreOwn(code, value);
  const auto real = [&] { return ReadReal(value); };
  switch (part_) {
    case Part::Head:
      return TdxfRecord::StoreOwn(code, value);
    case Part::Paths: {
      if (code == 92) {
        hatch.Boundaries.emplace_back();
        hatch.Boundaries.back().Flags = IntOf(TrimText(value));
        if (hatch.Boundaries.back().Flags & 2) {
          Tkq2DCurve poly;
          poly.Type = Tkq2DCurve::Polyline;
          poly.Closed = false;
          hatch.Boundaries.back().Edges.push_back(poly);
        }
        return true;
      }
      if (hatch.Boundaries.empty()) return true;
      Tkq2DBoundaryList& path = hatch.Boundaries.back();
      if (path.Flags & 2) {
        Tkq2DCurve& poly = path.Edges.front();
        switch (code) {
          case 73:
            poly.Closed = IntOf(TrimText(value)) != 0;
            break;
          case 10:
            poly.Vertices.push_back({real(), 0, 0});
            break;
          case 20:
            if (!poly.Vertices.empty()) poly.Vertices.back().Y = real();
            break;
          case 42:
            if (!poly.Vertices.empty()) poly.Vertices.back().Z = real();
            break;
          default:
            break;
        }
        return true;
      }
      if (code == 72) {
        Tkq2DCurve edge;
        const int32_t type = IntOf(TrimText(value));
        // An unknown kind keeps its groups away from the edge before it.
        edge.Type = type >= 1 && type <= 4 ? static_cast<uint8_t>(type) : 255;
        path.Edges.push_back(edge);
        return true;
      }
      if (path.Edges.empty()) return true;
      Tkq2DCurve& e = path.Edges.back();
      const bool spline = e.Type == Tkq2DCurve::Spline;
      switch (code) {
        case 10:
          if (spline)
            e.Vertices.push_back({real(), 0, 0});
          else
            e.P1.X = real();
          break;
        case 20:
          if (!spline)
            e.P1.Y = real();
          else if (!e.Vertices.empty())
            e.Vertices.back().Y = real();
          break;
        case 11:
          if (!spline) e.P2.X = real();
          break;
        case 21:
          if (!spline) e.P2.Y = real();
          break;
        case 40:
          if (spline)
            e.Knots.push_back(real());
          else
            e.Radius = real();
          break;
        case 50:
          e.StartAngle = real();
          break;
        case 51:
          e.EndAngle = real();
          break;
        case 73:
          if (!spline) e.CounterClockwise = IntOf(TrimText(value)) != 0;
          break;
        default:
          break;
      }
      return true;
    }
    case Part::Pattern: {
      if (code == 53) {
        hatch.PatternLines.emplace_back();
        hatch.PatternLines.back().Angle = real();
        return true;
      }
      if (code < 43 || code > 49 || code == 47) return TdxfRecord::StoreOwn(code, value);
      if (hatch.PatternLines.empty()) return true;
      TkqHatchPatternLine& line = hatch.PatternLines.back();
      if (code == 43) line.Base.X = real();
      if (code == 44) line.Base.Y = real();
      if (code == 45) line.Offset.X = real();
      if (code == 46) line.Offset.Y = real();
      if (code == 49) line.Dashes.push_back(real());
      return true;
    }
    case Part::Seeds:
      return code == 10 || code == 20 || TdxfRecord::StoreOwn(code, value);
    case Part::Gradient:
      switch (code) {
        case 470:
          hatch.GradientName = std::string(TrimText(value));
          return true;
        case 460:
          hatch.GradientAngle = real() * kRadToDeg;
          return true;
        case 461:
          hatch.GradientShift = real();
          return true;
        case 452:
          oneColor_ = IntOf(TrimText(value)) != 0;
          return true;
        case 462:
          tint_ = real();
          return true;
        case 421: {
          const TkqColor c = TrueColorToColor(static_cast<uint32_t>(IntOf(TrimText(value))));
          if (gradientColors_ == 0) gradientFirst_ = c;
          if (gradientColors_ == 1) hatch.SecondColor = c;
          ++gradientColors_;
          return true;
        }
        default:
          return code >= 450 && code <= 470 ? true : TdxfRecord::StoreOwn(code, value);
      }
  }
  return TdxfRecord::StoreOwn(code, value);
}

void TdxfHatchRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  auto& hatch = static_cast<TkqCADHatch&>(*Model);
  CommitCommon(*this, reader.Converter());
  // The gradient's first colour, when there is one, takes the place of the entity's.
  if (hatch.Gradient && gradientColors_ > 0) hatch.PenColor = gradientFirst_;
  // A one-colour gradient runs from its colour to a shade or tint of it; a second true
  // colour the file may still write does not count.
  if (hatch.Gradient && oneColor_ && gradientColors_ > 0)
    hatch.SecondColor = GradientTintColor(gradientFirst_, tint_);
  hatch.PatternName = std::string(TrimText(Text(2)));
  hatch.Solid = (Int(70) & 1) != 0;
  hatch.IslandStyle = Int(75);
  hatch.Elevation = Point(10);
  hatch.Extrusion = Point(210);
  hatch.PatternLineCount = HasInt(78) ? Int(78) : -1;
  if (hatch.Solid) hatch.PatternLines.clear();
}

}  // namespace draftwell
