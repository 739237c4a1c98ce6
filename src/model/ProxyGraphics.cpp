#include "model/ProxyGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "model/DXFConv.h"
#include "model/Text.h"

namespace draftwell {

void TkqDXFProxy::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  if (const auto* o = dynamic_cast<const TkqDXFProxy*>(&source)) Graphics = o->Graphics;
}

void TkqDXFProxy::Build(TkqBlockBuilder& builder) {
  DecodeProxyGraphics(Graphics, builder);
}

namespace {

// Reads little-endian values from one command's data; a read past its end fails and
// leaves the value alone.
class TCommandData {
 public:
  explicit TCommandData(std::span<const uint8_t> data) : data_(data) {}

  bool Int(int32_t& v) { return Raw(&v, 4); }
  bool Double(double& v) { return Raw(&v, 8) && std::isfinite(v) && std::fabs(v) < 1e300; }
  bool Point(TPoint3& p) { return Double(p.X) && Double(p.Y) && Double(p.Z); }
  /// A count of items of `itemSize` bytes each that the rest of the data can hold.
  bool Count(int32_t& n, size_t itemSize) {
    return Int(n) && n >= 0 && static_cast<size_t>(n) <= (data_.size() - pos_) / itemSize;
  }
  /// A zero-ended text padded to four bytes.
  bool Text(std::string& text) {
    const size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != 0) ++pos_;
    if (pos_ >= data_.size()) return false;
    text.assign(reinterpret_cast<const char*>(data_.data() + start), pos_ - start);
    pos_ = (pos_ + 4) & ~size_t{3};
    return pos_ <= data_.size();
  }

 private:
  bool Raw(void* out, size_t n) {
    if (data_.size() - pos_ < n) return false;
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

TPoint3 Sub(const TPoint3& a, const TPoint3& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

double Length(const TPoint3& v) {
  return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}

// Points of an arc around `normal` from the start vector (its length is not used) through
// `sweep` radians.
std::vector<TPoint3> ArcPoints(const TPoint3& centre, double radius, TPoint3 normal, TPoint3 start,
                               double sweep) {
  const double nl = Length(normal);
  normal = nl > 1e-12 ? TPoint3{normal.X / nl, normal.Y / nl, normal.Z / nl} : TPoint3{0, 0, 1};
  // The start direction within the plane; without one, the plane's own X axis (as the
  // arbitrary axis rule picks it).
  const double along = start.X * normal.X + start.Y * normal.Y + start.Z * normal.Z;
  start = {start.X - normal.X * along, start.Y - normal.Y * along, start.Z - normal.Z * along};
  if (!(Length(start) > 1e-12))
    start = std::fabs(normal.X) < 1.0 / 64 && std::fabs(normal.Y) < 1.0 / 64
                ? CrossProduct3({0, 1, 0}, normal)
                : CrossProduct3({0, 0, 1}, normal);
  const double l = Length(start);
  const TPoint3 u{start.X / l, start.Y / l, start.Z / l};
  const TPoint3 v = CrossProduct3(normal, u);
  const int steps = std::clamp(static_cast<int>(std::fabs(sweep) / (2 * kPi) * 72) + 1, 2, 73);
  std::vector<TPoint3> points;
  for (int i = 0; i <= steps; ++i) {
    const double a = sweep * i / steps;
    const double c = std::cos(a) * radius, s = std::sin(a) * radius;
    points.push_back(
        {centre.X + u.X * c + v.X * s, centre.Y + u.Y * c + v.Y * s, centre.Z + u.Z * c + v.Z * s});
  }
  return points;
}

// The circle through three points (empty when they lie on one line).
bool CircleThrough(const TPoint3& a, const TPoint3& b, const TPoint3& c, TPoint3& centre,
                   double& radius, TPoint3& normal) {
  const TPoint3 ab = Sub(b, a), ac = Sub(c, a);
  normal = CrossProduct3(ab, ac);
  const double n2 = normal.X * normal.X + normal.Y * normal.Y + normal.Z * normal.Z;
  if (!(n2 > 1e-24)) return false;
  const double ab2 = ab.X * ab.X + ab.Y * ab.Y + ab.Z * ab.Z;
  const double ac2 = ac.X * ac.X + ac.Y * ac.Y + ac.Z * ac.Z;
  const TPoint3 t1 = CrossProduct3(normal, ab), t2 = CrossProduct3(ac, normal);
  const TPoint3 offset{(t2.X * ab2 + t1.X * ac2) / (2 * n2), (t2.Y * ab2 + t1.Y * ac2) / (2 * n2),
                       (t2.Z * ab2 + t1.Z * ac2) / (2 * n2)};
  centre = {a.X + offset.X, a.Y + offset.Y, a.Z + offset.Z};
  radius = Length(offset);
  return true;
}

double AngleAround(const TPoint3& centre, const TPoint3& u, const TPoint3& v, const TPoint3& p) {
  const TPoint3 d = Sub(p, centre);
  return std::atan2(d.X * v.X + d.Y * v.Y + d.Z * v.Z, d.X * u.X + d.Y * u.Y + d.Z * u.Z);
}

std::string CommandName(int32_t type) {
  switch (type) {
    case 8:
      return "mesh";
    case 9:
      return "shell";
    case 12:
      return "construction line";
    case 13:
      return "ray";
    case 27:
    case 28:
      return "clip boundary";
    case 29:
    case 30:
      return "transformation";
    case 33:
      return "light-weight polyline";
    case 36:
    case 38:
      return "Unicode text";
    default:
      return "command " + std::to_string(type);
  }
}

}  // namespace

void DecodeProxyGraphics(std::span<const uint8_t> data, TkqBlockBuilder& b) {
  TkqLoadReport& report = b.Converter.Outermost().Report;
  TCommandData header(data);
  int32_t size = 0, count = 0;
  if (!header.Int(size) || !header.Int(count) || size < 8 || count < 0) {
    if (!data.empty()) report.Add(TkqLoadReport::TkqReportKind::Repaired, "proxy graphics damaged");
    return;
  }
  // The stream ends where its header says, or where the data does.
  data = data.first(std::min(data.size(), static_cast<size_t>(size)));
  TkqColor color = clByBlock;
  size_t at = 8;
  for (int32_t i = 0; i < count && at < data.size(); ++i) {
    TCommandData head(data.subspan(at));
    int32_t length = 0, type = 0;
    if (!head.Int(length) || !head.Int(type) || length < 8 ||
        static_cast<size_t>(length) > data.size() - at) {
      report.Add(TkqLoadReport::TkqReportKind::Repaired, "proxy graphics damaged");
      return;
    }
    TCommandData d(data.subspan(at + 8, static_cast<size_t>(length) - 8));
    at += static_cast<size_t>(length);
    bool drawn = true;
    switch (type) {
      case 1:   // the extents: nothing to draw
      case 16:  // layer, line type, selection marker, fill, line weight, line-type scale,
      case 18:  // thickness, plot style, material and mapper: the entity's own are used
      case 19:
      case 20:
      case 23:
      case 24:
      case 25:
      case 26:
      case 31:
      case 34:
      case 35:
        break;
      case 14: {
        int32_t index = 0;
        if (d.Int(index)) color = ACIToColor(index);
        break;
      }
      case 22: {
        int32_t raw = 0;
        if (d.Int(raw)) color = RawColor(raw, color);
        break;
      }
      case 2: {
        TPoint3 centre, normal;
        double radius = 0;
        drawn = d.Point(centre) && d.Double(radius) && d.Point(normal);
        if (drawn) b.Polyline(ArcPoints(centre, radius, normal, {}, 2 * kPi), true, color);
        break;
      }
      case 3:
      case 5: {
        TPoint3 p[3], centre, normal;
        double radius = 0;
        drawn = d.Point(p[0]) && d.Point(p[1]) && d.Point(p[2]);
        if (!drawn) break;
        if (!CircleThrough(p[0], p[1], p[2], centre, radius, normal)) {
          b.Polyline(std::span<const TPoint3>(p, 3), false, color);
          break;
        }
        if (type == 3) {
          b.Polyline(ArcPoints(centre, radius, normal, Sub(p[0], centre), 2 * kPi), true, color);
          break;
        }
        // From the first point through the second to the third, counterclockwise around
        // the normal of the three.
        const double nl = Length(normal);
        const TPoint3 n{normal.X / nl, normal.Y / nl, normal.Z / nl};
        const TPoint3 u0 = Sub(p[0], centre);
        const TPoint3 u{u0.X / radius, u0.Y / radius, u0.Z / radius};
        double sweep = AngleAround(centre, u, CrossProduct3(n, u), p[2]);
        if (sweep <= 0) sweep += 2 * kPi;
        b.Polyline(ArcPoints(centre, radius, n, u0, sweep), false, color);
        break;
      }
      case 4: {
        TPoint3 centre, normal, start;
        double radius = 0, sweep = 0;
        drawn = d.Point(centre) && d.Double(radius) && d.Point(normal) && d.Point(start) &&
                d.Double(sweep);
        if (drawn) b.Polyline(ArcPoints(centre, radius, normal, start, sweep), false, color);
        break;
      }
      case 6:
      case 7:
      case 32: {
        int32_t n = 0;
        drawn = d.Count(n, 24);
        std::vector<TPoint3> points(static_cast<size_t>(drawn ? n : 0));
        for (TPoint3& p : points) drawn = drawn && d.Point(p);
        if (drawn && !points.empty()) b.Polyline(points, type == 7, color);
        break;
      }
      case 10:
      case 11: {
        TPoint3 start, normal, direction;
        double height = 0, widthFactor = 1, oblique = 0;
        std::string text;
        drawn = d.Point(start) && d.Point(normal) && d.Point(direction);
        if (type == 10) {
          drawn = drawn && d.Double(height) && d.Double(widthFactor) && d.Double(oblique) &&
                  d.Text(text);
        } else {
          int32_t length = 0, raw = 0;
          drawn = drawn && d.Text(text) && d.Int(length) && d.Int(raw) && d.Double(height) &&
                  d.Double(widthFactor) && d.Double(oblique);
        }
        if (!drawn || text.empty() || !(height > 0)) break;
        auto t = std::make_unique<TkqDXFText>();
        t->SetText(text);
        t->ApplyStyle(b.Converter.FindStyle("STANDARD"));
        t->Point = start;
        t->Height = height;
        t->WidthFactor =
            widthFactor > 0 && widthFactor < 100 ? static_cast<float>(widthFactor) : 1.f;
        t->ObliqueAngle = static_cast<float>(std::clamp(oblique * kRadToDeg, -85.0, 85.0));
        t->Rotation = static_cast<float>(std::atan2(direction.Y, direction.X) * kRadToDeg);
        b.Emit(std::move(t), color);
        break;
      }
      default:
        drawn = false;
        report.Add(TkqLoadReport::TkqReportKind::NotDrawn,
                   std::string("proxy graphics: ") + CommandName(type));
        continue;
    }
    if (!drawn) report.Add(TkqLoadReport::TkqReportKind::Repaired, "proxy graphics damaged");
  }
}

}  // namespace draftwell
