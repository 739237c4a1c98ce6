#include "model/ProxyGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/DXFConv.h"
#include "model/Text.h"

namespace draftwell {

void TkqDXFProxy::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  if (const auto* o = dynamic_cast<const TkqDXFProxy*>(&source)) {
    Graphics = o->Graphics;
    RecordName = o->RecordName;
  }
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
  /// A zero-ended UTF-16 text padded to four bytes, written with "\U+" escapes for what is
  /// not ASCII (the text load step turns them into characters).
  bool UnicodeText(std::string& text) {
    text.clear();
    for (;;) {
      uint16_t unit = 0;
      if (!Raw(&unit, 2)) return false;
      if (unit == 0) break;
      if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
        text.push_back(static_cast<char>(unit));
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\U+%04X", unit);
        text += escape;
      }
    }
    pos_ = (pos_ + 3) & ~size_t{3};
    return pos_ <= data_.size();
  }
  bool Skip(size_t n) {
    if (data_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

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

// The bit-coded values of a light-weight polyline as the DWG format writes them: each
// value starts with a two-bit code that says how many bits follow. Reads past the end
// fail.
class TBitData {
 public:
  explicit TBitData(std::span<const uint8_t> data) : data_(data) {}

  bool Ok() const { return ok_; }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit_ >= data_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = (v << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
      ++bit_;
    }
    return v;
  }
  // Little-endian bytes, each of eight bits.
  uint64_t Bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{Bits(8)} << (8 * i);
    return v;
  }
  double RawDouble() { return FromBits(Bytes(8)); }
  int32_t BitShort() {
    switch (Bits(2)) {
      case 0:
        return static_cast<int16_t>(Bytes(2));
      case 1:
        return static_cast<int32_t>(Bits(8));
      case 2:
        return 0;
      default:
        return 256;
    }
  }
  int64_t BitLong() {
    switch (Bits(2)) {
      case 0:
        return static_cast<int32_t>(Bytes(4));
      case 1:
        return Bits(8);
      case 2:
        return 0;
      default:
        ok_ = false;
        return 0;
    }
  }
  double BitDouble() {
    switch (Bits(2)) {
      case 0:
        return RawDouble();
      case 1:
        return 1.0;
      case 2:
        return 0.0;
      default:
        ok_ = false;
        return 0;
    }
  }
  // A double that repeats the default, or changes its low four or six bytes.
  double DefaultDouble(double fallback) {
    uint64_t v = 0;
    std::memcpy(&v, &fallback, 8);
    switch (Bits(2)) {
      case 0:
        return fallback;
      case 1:
        v = (v & ~uint64_t{0xFFFFFFFF}) | Bytes(4);
        return FromBits(v);
      case 2: {
        const uint64_t high = Bytes(2);
        const uint64_t low = Bytes(4);
        v = (v & 0xFFFF000000000000ull) | (high << 32) | low;
        return FromBits(v);
      }
      default:
        return RawDouble();
    }
  }

 private:
  static double FromBits(uint64_t v) {
    double d = 0;
    std::memcpy(&d, &v, 8);
    return d;
  }
  std::span<const uint8_t> data_;
  size_t bit_ = 0;
  bool ok_ = true;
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
    case 12:
      return "construction line";
    case 13:
      return "ray";
    case 27:
    case 28:
      return "clip boundary";
    default:
      return "command " + std::to_string(type);
  }
}

}  // namespace

namespace {

// Figures go into the block through the model transform in force (pushed and popped by
// the stream, each push applied before the ones outside it).
class TProxyFigures {
 public:
  explicit TProxyFigures(TkqBlockBuilder& b) : b_(b) {}

  TkqColor Color = clByBlock;

  void Push(const TMatrix3& m) {
    // Nesting deeper than any application writes is refused rather than grown.
    if (stack_.size() >= 64) return;
    stack_.push_back(stack_.empty() ? m : MultiplyMatrix3(m, stack_.back()));
  }
  void Pop() {
    if (!stack_.empty()) stack_.pop_back();
  }
  TPoint3 Map(const TPoint3& p) const {
    return stack_.empty() ? p : TransformPoint3(p, stack_.back());
  }
  TPoint3 MapVector(const TPoint3& v) const {
    if (stack_.empty()) return v;
    TMatrix3 m = stack_.back();
    m.Offset = {};
    return TransformPoint3(v, m);
  }
  void Polyline(std::vector<TPoint3> points, bool closed) {
    if (points.empty()) return;
    for (TPoint3& p : points) {
      p = Map(p);
      // A transform of huge numbers can carry a figure out of every range.
      if (!IsFinite3(p)) return;
    }
    b_.Polyline(points, closed, Color);
  }
  void Text(TPoint3 start, TPoint3 normal, TPoint3 direction, double height, double widthFactor,
            double oblique, const std::string& text, int generationFlags) {
    if (text.empty() || !(height > 0)) return;
    // The text's own axes through the transform: where it starts, which way it runs and
    // how tall it stands.
    const double nl = Length(normal);
    normal = nl > 1e-12 ? TPoint3{normal.X / nl, normal.Y / nl, normal.Z / nl} : TPoint3{0, 0, 1};
    TPoint3 up = CrossProduct3(normal, direction);
    const double ul = Length(up);
    if (ul > 1e-12) {
      up = {up.X / ul, up.Y / ul, up.Z / ul};
      height *= Length(MapVector(up));
    }
    start = Map(start);
    direction = MapVector(direction);
    normal = MapVector(normal);
    if (!(height > 0) || !std::isfinite(height) || !IsFinite3(start) || !IsFinite3(direction) ||
        !IsFinite3(normal))
      return;
    auto t = std::make_unique<TkqDXFText>();
    t->SetText(text);
    t->ApplyStyle(b_.Converter.FindStyle("STANDARD"));
    // The text's angle is measured in its own plane.
    WcsToOcs(direction, normal);
    t->Extrusion = normal;
    WcsToOcs(start, normal);
    t->Point = start;
    t->Height = height;
    t->WidthFactor = widthFactor > 0 && widthFactor < 100 ? static_cast<float>(widthFactor) : 1.f;
    t->ObliqueAngle = static_cast<float>(std::clamp(oblique * kRadToDeg, -85.0, 85.0));
    t->Rotation = static_cast<float>(std::atan2(direction.Y, direction.X) * kRadToDeg);
    t->GenerationFlags = static_cast<uint8_t>(generationFlags);
    b_.Emit(std::move(t), Color);
  }

 private:
  TkqBlockBuilder& b_;
  std::vector<TMatrix3> stack_;
};

// A shell: its vertices, then its faces as lists of vertex indexes, each drawn as the
// outline of its edges. Every count is bounded by the command's bytes before use.
bool DrawShell(TCommandData& d, TProxyFigures& f) {
  int32_t nv = 0;
  if (!d.Count(nv, 24)) return false;
  std::vector<TPoint3> vertices(static_cast<size_t>(nv));
  for (TPoint3& p : vertices)
    if (!d.Point(p)) return false;
  int32_t entries = 0;
  if (!d.Count(entries, 4)) return false;
  std::vector<TPoint3> face;
  for (int32_t read = 0; read < entries;) {
    int32_t n = 0;
    if (!d.Int(n)) return false;
    // A negative count is a hole of the face before: its edges are drawn alike.
    if (n == INT32_MIN) return false;
    n = n < 0 ? -n : n;
    if (n > entries - read - 1) return false;
    read += 1 + n;
    face.clear();
    for (int32_t i = 0; i < n; ++i) {
      int32_t index = 0;
      if (!d.Int(index) || index < 0 || index >= nv) return false;
      face.push_back(vertices[static_cast<size_t>(index)]);
    }
    if (face.size() >= 2) f.Polyline(face, face.size() > 2);
  }
  // Edge and face traits (visibility, colours) follow; every edge is drawn.
  return true;
}

bool DrawMesh(TCommandData& d, TProxyFigures& f) {
  int32_t rows = 0, columns = 0;
  if (!d.Int(rows) || !d.Int(columns) || rows < 0 || columns < 0) return false;
  const int64_t count = int64_t{rows} * columns;
  if (count > static_cast<int64_t>(d.Rest().size() / 24)) return false;
  std::vector<TPoint3> vertices(static_cast<size_t>(count));
  for (TPoint3& p : vertices)
    if (!d.Point(p)) return false;
  const auto at = [&](int32_t r, int32_t c) {
    return vertices[static_cast<size_t>(int64_t{r} * columns + c)];
  };
  std::vector<TPoint3> line;
  for (int32_t r = 0; r < rows; ++r) {
    line.clear();
    for (int32_t c = 0; c < columns; ++c) line.push_back(at(r, c));
    if (line.size() >= 2) f.Polyline(line, false);
  }
  for (int32_t c = 0; c < columns; ++c) {
    line.clear();
    for (int32_t r = 0; r < rows; ++r) line.push_back(at(r, c));
    if (line.size() >= 2) f.Polyline(line, false);
  }
  return true;
}

// A light-weight polyline: its byte count, then the polyline as DWG files keep it, in
// bit-coded values.
bool DrawLWPolyline(TCommandData& d, TProxyFigures& f) {
  int32_t bytes = 0;
  if (!d.Count(bytes, 1)) return false;
  TBitData bits(d.Rest().first(static_cast<size_t>(bytes)));
  const int32_t flags = bits.BitShort();
  if (flags & 4) bits.BitDouble();  // constant width: the pen draws the centre line
  const double elevation = flags & 8 ? bits.BitDouble() : 0;
  if (flags & 2) bits.BitDouble();  // thickness
  TPoint3 normal{0, 0, 1};
  if (flags & 1) normal = {bits.BitDouble(), bits.BitDouble(), bits.BitDouble()};
  const int64_t n = bits.BitLong();
  const int64_t nBulges = flags & 16 ? bits.BitLong() : 0;
  const int64_t nIds = flags & 1024 ? bits.BitLong() : 0;
  const int64_t nWidths = flags & 32 ? bits.BitLong() : 0;
  // Each point takes at least two bits a coordinate, each other value two bits.
  const int64_t room = static_cast<int64_t>(bytes) * 8;
  if (!bits.Ok() || n < 0 || nBulges < 0 || nIds < 0 || nWidths < 0 ||
      n * 4 + nBulges * 2 + nIds * 2 + nWidths * 4 > room)
    return false;
  std::vector<TPoint3> corners;
  for (int64_t i = 0; i < n; ++i) {
    TPoint3 p{0, 0, elevation};
    if (i == 0) {
      p.X = bits.RawDouble();
      p.Y = bits.RawDouble();
    } else {
      p.X = bits.DefaultDouble(corners.back().X);
      p.Y = bits.DefaultDouble(corners.back().Y);
    }
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
    corners.push_back(p);
  }
  std::vector<double> bulges;
  for (int64_t i = 0; i < nBulges; ++i) bulges.push_back(bits.BitDouble());
  if (!bits.Ok()) return false;
  // The outline with its arcs as chords, in the polyline's own plane.
  const bool closed = (flags & 512) != 0;
  std::vector<TPoint3> points;
  const size_t count = corners.size();
  for (size_t i = 0; i < count; ++i) {
    points.push_back(corners[i]);
    const bool last = i + 1 == count;
    if (last && !closed) break;
    const TPoint3& a = corners[i];
    const TPoint3& c = corners[last ? 0 : i + 1];
    const double bulge = i < bulges.size() && std::isfinite(bulges[i]) ? bulges[i] : 0;
    if (std::fabs(bulge) < 1e-9 || std::fabs(bulge) > 1e6) continue;
    const double chord = std::hypot(c.X - a.X, c.Y - a.Y);
    if (!(chord > 0)) continue;
    const double sweep = 4 * std::atan(bulge);
    const double radius = chord / (2 * std::sin(std::fabs(sweep) / 2));
    // The centre lies off the chord's middle, to the left for a counter-clockwise arc.
    const double m = radius * std::cos(std::fabs(sweep) / 2) * (bulge > 0 ? 1 : -1);
    const TPoint3 centre{(a.X + c.X) / 2 - (c.Y - a.Y) / chord * m,
                         (a.Y + c.Y) / 2 + (c.X - a.X) / chord * m, elevation};
    const double from = std::atan2(a.Y - centre.Y, a.X - centre.X);
    const int steps = std::clamp(static_cast<int>(std::fabs(sweep) / (2 * kPi) * 72) + 1, 2, 73);
    for (int k = 1; k < steps; ++k) {
      const double angle = from + sweep * k / steps;
      points.push_back(
          {centre.X + radius * std::cos(angle), centre.Y + radius * std::sin(angle), elevation});
    }
  }
  for (TPoint3& p : points) OcsToWcs(p, normal);
  if (points.size() >= 2) f.Polyline(points, closed);
  return true;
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
  TProxyFigures f(b);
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
      case 34:
      case 35:
        break;
      case 14: {
        int32_t index = 0;
        if (d.Int(index)) f.Color = ACIToColor(index);
        break;
      }
      case 22: {
        int32_t raw = 0;
        if (d.Int(raw)) f.Color = RawColor(raw, f.Color);
        break;
      }
      case 29: {
        // Sixteen numbers, row by row, the offset in the last column.
        double v[16];
        for (double& x : v) drawn = drawn && d.Double(x);
        if (!drawn) break;
        TMatrix3 m;
        m.XAxis = {v[0], v[4], v[8]};
        m.YAxis = {v[1], v[5], v[9]};
        m.ZAxis = {v[2], v[6], v[10]};
        m.Offset = {v[3], v[7], v[11]};
        f.Push(m);
        break;
      }
      case 30: {
        // The transform of a plane given by its normal.
        TPoint3 normal;
        drawn = d.Point(normal);
        if (drawn) f.Push(ExtrusionMatrix(normal, 0));
        break;
      }
      case 31:
        f.Pop();
        break;
      case 2: {
        TPoint3 centre, normal;
        double radius = 0;
        drawn = d.Point(centre) && d.Double(radius) && d.Point(normal);
        if (drawn) f.Polyline(ArcPoints(centre, radius, normal, {}, 2 * kPi), true);
        break;
      }
      case 3:
      case 5: {
        TPoint3 p[3], centre, normal;
        double radius = 0;
        drawn = d.Point(p[0]) && d.Point(p[1]) && d.Point(p[2]);
        if (!drawn) break;
        if (!CircleThrough(p[0], p[1], p[2], centre, radius, normal)) {
          f.Polyline({p[0], p[1], p[2]}, false);
          break;
        }
        if (type == 3) {
          f.Polyline(ArcPoints(centre, radius, normal, Sub(p[0], centre), 2 * kPi), true);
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
        f.Polyline(ArcPoints(centre, radius, n, u0, sweep), false);
        break;
      }
      case 4: {
        TPoint3 centre, normal, start;
        double radius = 0, sweep = 0;
        drawn = d.Point(centre) && d.Double(radius) && d.Point(normal) && d.Point(start) &&
                d.Double(sweep);
        if (drawn) f.Polyline(ArcPoints(centre, radius, normal, start, sweep), false);
        break;
      }
      case 6:
      case 7:
      case 32: {
        int32_t n = 0;
        drawn = d.Count(n, 24);
        std::vector<TPoint3> points(static_cast<size_t>(drawn ? n : 0));
        for (TPoint3& p : points) drawn = drawn && d.Point(p);
        if (drawn && !points.empty()) f.Polyline(points, type == 7);
        break;
      }
      case 8:
        drawn = DrawMesh(d, f);
        break;
      case 9:
        drawn = DrawShell(d, f);
        break;
      case 33:
        drawn = DrawLWPolyline(d, f);
        break;
      case 10:
      case 11:
      case 36:
      case 38: {
        TPoint3 start, normal, direction;
        double height = 0, widthFactor = 1, oblique = 0;
        std::string text;
        int32_t backward = 0, upsideDown = 0;
        const bool unicode = type == 36 || type == 38;
        drawn = d.Point(start) && d.Point(normal) && d.Point(direction);
        if (type == 10 || type == 36) {
          drawn = drawn && d.Double(height) && d.Double(widthFactor) && d.Double(oblique) &&
                  (unicode ? d.UnicodeText(text) : d.Text(text));
        } else {
          // Then its length and raw flag, tracking, and the mirroring flags.
          int32_t length = 0, raw = 0;
          double tracking = 0;
          drawn = drawn && (unicode ? d.UnicodeText(text) : d.Text(text)) && d.Int(length) &&
                  d.Int(raw) && d.Double(height) && d.Double(widthFactor) && d.Double(oblique);
          if (drawn && d.Double(tracking) && d.Int(backward)) d.Int(upsideDown);
        }
        if (drawn)
          f.Text(start, normal, direction, height, widthFactor, oblique, text,
                 (backward ? 2 : 0) | (upsideDown ? 4 : 0));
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
