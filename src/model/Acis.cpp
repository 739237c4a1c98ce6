#include "model/Acis.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/DXFConv.h"

namespace draftwell {

namespace {

constexpr char kStoredKey = 0x5F;

// A damaged body: the wireframe made so far is thrown away.
class EAcisData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x7F' || c == '\0';
}

double Dot(const TPoint3& a, const TPoint3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

TPoint3 Sub(const TPoint3& a, const TPoint3& b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

// The records of a SAT text, each a list of tokens from its name on, and the walk of the
// body's topology down to its edges.
class TSatBody {
 public:
  explicit TSatBody(const std::string& text) {
    std::vector<std::string_view> tokens;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      if (IsSeparator(*p)) {
        ++p;
        continue;
      }
      if (*p == '#') {
        EndRecord(tokens);
        ++p;
        continue;
      }
      const char* start = p;
      while (p < end && !IsSeparator(*p) && *p != '#') ++p;
      tokens.emplace_back(start, static_cast<size_t>(p - start));
    }
    // What follows the last record ("End-of-ACIS-data") is no record.
  }

  /// Every edge once, as the walk from the first lump meets them.
  template <typename EdgeFn>
  void WalkEdges(EdgeFn&& onEdge) {
    int lump = -1;
    for (size_t i = 0; i < records_.size(); ++i)
      if (Name(static_cast<int>(i)) == "lump") {
        lump = static_cast<int>(i);
        break;
      }
    if (lump < 0) return;
    // Newer releases put a history number and a pattern reference after the attribute.
    const auto& l = records_[static_cast<size_t>(lump)];
    newer_ = l.size() > 2 && !l[2].starts_with('$');
    std::vector<char> edgeSeen(records_.size(), 0);
    Chain(lump, "lump", 0, [&](int lumpIndex) {
      Chain(Ref(lumpIndex, 1), "shell", 0, [&](int shell) {
        Chain(Ref(shell, 2), "face", 0, [&](int face) {
          Chain(Ref(face, 1), "loop", 0, [&](int loop) {
            Chain(Ref(loop, 1), "coedge", 0, [&](int coedge) {
              const int edge = Ref(coedge, 3);
              if (edge < 0) return;
              Expect(edge, "edge");
              if (edgeSeen[static_cast<size_t>(edge)]) return;
              edgeSeen[static_cast<size_t>(edge)] = 1;
              onEdge(edge);
            });
          });
        });
      });
    });
  }

  // Edge data ---------------------------------------------------------------------------

  int Count() const { return static_cast<int>(records_.size()); }
  std::string_view Name(int record) const { return Record(record).front(); }
  bool Reversed(int record) const {
    for (std::string_view t : Record(record))
      if (t == "reversed")
        return true;
      else if (t == "forward")
        return false;
    return false;
  }
  /// The point of a vertex, following vertices that stand for others to a point.
  TPoint3 VertexPoint(int vertex) const {
    int at = vertex;
    for (int steps = 0; steps <= Count(); ++steps) {
      const std::string_view name = Name(at);
      if (name == "point") return Vector(at, 0);
      if (!name.ends_with("vertex")) throw EAcisData("a vertex that leads to no point");
      const std::vector<int> refs = Refs(at);
      if (refs.empty() || refs.back() < 0) throw EAcisData("a vertex without a point");
      at = refs.back();
    }
    throw EAcisData("a loop of vertex references");
  }
  /// The i-th reference after the common head of a record (-1 for none).
  int Ref(int record, size_t i) const {
    const std::vector<int> refs = Refs(record);
    return i < refs.size() ? refs[i] : -1;
  }
  /// Three numbers from data position i (0 is the first value after the common head).
  TPoint3 Vector(int record, size_t i) const {
    return {Number(record, i), Number(record, i + 1), Number(record, i + 2)};
  }
  double Number(int record, size_t i) const {
    const auto& r = Record(record);
    const size_t at = DataStart() + i;
    if (at >= r.size()) throw EAcisData(std::string(r.front()) + " record too short");
    return ParseNumber(r[at]);
  }
  const std::vector<std::string_view>& Record(int record) const {
    if (record < 0 || record >= Count()) throw EAcisData("a reference out of range");
    return records_[static_cast<size_t>(record)];
  }
  size_t DataStart() const { return newer_ ? 4 : 2; }
  bool Looped() const { return looped_; }

  static double ParseNumber(std::string_view token) {
    const double v = ParseFloatDef(token, NAN);
    if (!std::isfinite(v)) throw EAcisData("a value that is not a number");
    return v;
  }

 private:
  void EndRecord(std::vector<std::string_view>& tokens) {
    // The name stands before the first reference (the attribute); what comes before it
    // is the head of the text or a record number.
    size_t name = 0;
    while (name < tokens.size() && !tokens[name].starts_with('$')) ++name;
    if (name == 0 || name == tokens.size()) {
      records_.push_back({std::string_view("?")});
    } else {
      records_.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(name - 1), tokens.end());
    }
    tokens.clear();
  }

  // References after the common head (the attribute, and for newer releases the history
  // number and the pattern).
  std::vector<int> Refs(int record) const {
    const auto& r = Record(record);
    std::vector<int> out;
    for (size_t i = DataStart(); i < r.size(); ++i) {
      if (!r[i].starts_with('$')) continue;
      const int32_t v = ParseIntDef(r[i].substr(1), INT32_MIN);
      if (v == INT32_MIN || v < -1) throw EAcisData("a reference that is not a number");
      if (v >= Count()) throw EAcisData("a reference out of range");
      out.push_back(v);
    }
    return out;
  }

  void Expect(int record, std::string_view kind) const {
    if (!Name(record).ends_with(kind)) throw EAcisData("a reference to the wrong kind of record");
  }

  // Follows a list linked by the reference `next` (the first after the head). A list
  // that comes back to where it started ends there (coedges of a loop always do); one
  // that runs into itself elsewhere is a damaged list and stops.
  template <typename Fn>
  void Chain(int first, std::string_view kind, size_t next, Fn&& fn) {
    // Each list marks its members with a number of its own: a record belongs to lists of
    // one kind only, so the marks of an enclosing list are never overwritten.
    if (marks_.empty()) marks_.assign(records_.size(), 0);
    const uint32_t mark = ++lists_;
    for (int at = first; at >= 0; at = Ref(at, next)) {
      Expect(at, kind);
      uint32_t& m = marks_[static_cast<size_t>(at)];
      if (m == mark) {
        if (at != first) looped_ = true;
        return;
      }
      m = mark;
      fn(at);
    }
  }

  std::vector<std::vector<std::string_view>> records_;
  std::vector<uint32_t> marks_;
  uint32_t lists_ = 0;
  bool newer_ = false;
  bool looped_ = false;
};

// Curves -----------------------------------------------------------------------------------

// The parameter (degrees) of a point of an ellipse, measured from its major axis in the
// ellipse's plane.
double EllipseParam(const TPoint3& p, const TPoint3& centre, const TPoint3& normal,
                    const TPoint3& major, double ratio) {
  const double length = std::sqrt(Dot(major, major));
  const TPoint3 u = {major.X / length, major.Y / length, major.Z / length};
  const TPoint3 v = CrossProduct3(normal, u);
  const TPoint3 d = Sub(p, centre);
  return std::atan2(Dot(d, v) / ratio, Dot(d, u)) * 180 / M_PI;
}

std::unique_ptr<TkqDXFEntity> MakeEllipse(const TSatBody& sat, int edge, int curve,
                                          const TPoint3& a, const TPoint3& b, bool closed) {
  const TPoint3 centre = sat.Vector(curve, 0);
  TPoint3 normal = Normalize3(sat.Vector(curve, 3));
  const TPoint3 major = sat.Vector(curve, 6);
  double ratio = sat.Number(curve, 9);
  if (!IsFinite3(normal) || Dot(major, major) <= 1e-24 || !(ratio > 0)) return nullptr;
  if (ratio > 1) ratio = 1;
  auto e = std::make_unique<TkqDXFEllipse>();
  e->Point1 = centre;
  e->Extrusion = normal;
  e->MajorAxis = major;
  e->Ratio = ratio;
  double start = EllipseParam(a, centre, normal, major, ratio);
  double end = closed ? start + 360 : EllipseParam(b, centre, normal, major, ratio);
  // The curve runs counter-clockwise about its normal; an edge reversed against its curve
  // covers the part from its end to its start.
  if (!closed && sat.Reversed(edge)) std::swap(start, end);
  if (end <= start) end += 360;
  e->StartAngle = start;
  e->EndAngle = end;
  return e;
}

// An interpolated curve: the B-spline that approximates it ("nubs", or "nurbs" with a
// weight after every control point) inside its braces, whatever form names it.
std::unique_ptr<TkqDXFEntity> MakeSpline(const TSatBody& sat, int curve) {
  const auto& r = sat.Record(curve);
  size_t at = sat.DataStart();
  while (at < r.size() && r[at] != "{") ++at;
  while (at < r.size() && r[at] != "nubs" && r[at] != "nurbs") {
    if (r[at] == "}" || r[at] == "nullbs") return nullptr;
    ++at;
  }
  if (at >= r.size()) return nullptr;
  const bool rational = r[at] == "nurbs";
  auto next = [&]() -> double {
    if (++at >= r.size()) throw EAcisData("spline data too short");
    return TSatBody::ParseNumber(r[at]);
  };
  const double degree = next();
  if (degree < 1 || degree > TkqDXFSpline::kMaxDegree || degree != std::floor(degree))
    throw EAcisData("a spline of no valid degree");
  ++at;  // open, closed or periodic (a number in binary data)
  if (at >= r.size()) throw EAcisData("spline data too short");
  const double knotCount = next();
  // Every knot takes two tokens, every control point at least three.
  if (knotCount < 2 || knotCount > static_cast<double>(r.size()))
    throw EAcisData("a spline with a bad knot count");
  std::vector<float> knots;
  for (int i = 0; i < static_cast<int>(knotCount); ++i) {
    const double value = next();
    const double mult = next();
    if (mult < 1 || mult > degree + 1 || mult != std::floor(mult))
      throw EAcisData("a spline knot with a bad multiplicity");
    // The end knots are stored one time fewer than the curve uses them.
    const int times = static_cast<int>(mult) + (i == 0 || i == knotCount - 1 ? 1 : 0);
    if (knots.size() + static_cast<size_t>(times) > r.size())
      throw EAcisData("spline data too short");
    knots.insert(knots.end(), static_cast<size_t>(times), static_cast<float>(value));
  }
  const auto d = static_cast<size_t>(degree);
  if (knots.size() < 2 * d + 2) throw EAcisData("a spline with too few knots");
  const size_t controls = knots.size() - d - 1;
  auto s = std::make_unique<TkqDXFSpline>();
  s->Degree = static_cast<int>(degree);
  s->Knots = std::move(knots);
  for (size_t i = 0; i < controls; ++i) {
    const double x = next(), y = next(), z = next();
    s->ControlPoints.push_back({x, y, z});
    if (rational) s->Weights.push_back(next());
  }
  if (s->ControlPoints.size() < 2) return nullptr;
  return s;
}

std::unique_ptr<TkqDXFEntity> MakeEdge(const TSatBody& sat, int edge) {
  const int v1 = sat.Ref(edge, 0), v2 = sat.Ref(edge, 1), curve = sat.Ref(edge, 3);
  if (v1 < 0 || curve < 0) return nullptr;
  const TPoint3 a = sat.VertexPoint(v1);
  const TPoint3 b = v2 >= 0 ? sat.VertexPoint(v2) : a;
  const std::string_view name = sat.Name(curve);
  if (name.ends_with("straight-curve")) {
    auto line = std::make_unique<TkqDXFLine>();
    line->Point1 = a;
    line->Point2 = b;
    return line;
  }
  if (name.ends_with("ellipse-curve")) return MakeEllipse(sat, edge, curve, a, b, v2 == v1);
  if (name.ends_with("intcurve-curve")) return MakeSpline(sat, curve);
  return nullptr;
}

}  // namespace

// Stored form --------------------------------------------------------------------------------

std::string DecodeAcisData(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    if (c == '|') {
      out += "#\n";
      continue;
    }
    // Line breaks and NUL of the plain text carry nothing.
    if (c == 'R' || c == 'U' || c == '_') continue;
    out += static_cast<char>(c ^ kStoredKey);
  }
  return out;
}

// The entity ---------------------------------------------------------------------------------

TkqDXFACISEntity::TkqDXFACISEntity() : Pen(std::make_unique<TkqDXFPenLine>()) {}

TkqDXFACISEntity::~TkqDXFACISEntity() = default;

void TkqDXFACISEntity::SetLineType(TkqDXFLineType* lineType) {
  Pen->SetLineType(lineType);
  Pen->LineTypeRule = TkqLineTypeRule::Own;
}

void TkqDXFACISEntity::AddPlainText(std::string_view text) {
  Data.reserve(Data.size() + text.size());
  // Line breaks become blanks: the stored form has no line breaks of its own.
  for (char c : text) Data += static_cast<char>((c == '\n' || c == '\r' ? ' ' : c) ^ kStoredKey);
}

void TkqDXFACISEntity::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  Iterate(context, callback, userData);
}

void TkqDXFACISEntity::Assign(const TkqDXFEntity& source) {
  TkqDXFGroup::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFACISEntity*>(&source)) {
    Rational = s->Rational;
    Pen->Assign(*s->Pen);
    Data = s->Data;
  }
}

void TkqDXFACISEntity::Loaded(TkqDXFConverter* converter) {
  ClearChildren();
  Box = EmptyBox3();
  if (converter) Converter = converter;
  if (Handle == -1) {
    Handle = Pen->Handle;
    LayoutIndex = Pen->LayoutIndex;
  }
  if (!Layer) Layer = Pen->Layer;
  if (!Layer && converter) Layer = converter->FindLayer("0");
  if (Data.empty()) {
    TkqDXFGroup::Loaded(converter);
    return;
  }
  const std::string text = DecodeAcisData(Data);
  try {
    TSatBody sat(text);
    sat.WalkEdges([&](int edge) {
      std::unique_ptr<TkqDXFEntity> made = MakeEdge(sat, edge);
      if (!made) return;
      auto& e = static_cast<TkqDXFPenLine&>(*made);
      e.PenColor = Pen->PenColor;
      e.LineTypeScale = Pen->LineTypeScale;
      e.Pattern = Pen->Pattern;
      e.LineTypeRule = Pen->LineTypeRule;
      e.LineWeight = Pen->LineWeight;
      e.Layer = Layer;
      e.Handle = Handle;
      e.LayoutIndex = LayoutIndex;
      e.Visible = Visible;
      if (converter && converter->OnCreateEntity) converter->OnCreateEntity(e);
      if (converter)
        converter->LoadEntity(e);
      else
        e.Loaded(nullptr);
      Children.push_back(std::move(made));
    });
    if (sat.Looped() && converter)
      converter->Report.Add(TkqLoadReport::TkqReportKind::Repaired,
                            "ACIS data with a list of references that loops");
  } catch (const EAcisData& error) {
    ClearChildren();
    if (converter)
      converter->Report.Add(TkqLoadReport::TkqReportKind::Dropped,
                            std::string("ACIS data with ") + error.what());
  }
  TkqDXFGroup::Loaded(converter);
}

// Binary data ----------------------------------------------------------------------------

namespace {

template <typename T>
bool Take(std::string_view& data, T& value) {
  if (data.size() < sizeof(T)) return false;
  std::memcpy(&value, data.data(), sizeof(T));  // little-endian, as the format is
  data.remove_prefix(sizeof(T));
  return true;
}

// Seventeen digits give the same double back: with fewer, edges of a body far from the
// origin would no longer meet.
void Number(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
  out += ' ';
}

void Integer(std::string& out, long long v) {
  out += std::to_string(v);
  out += ' ';
}

}  // namespace

namespace {
// Both heads are as long: ACIS's own, and that of Autodesk's shape manager (release 2013
// files), whose "4" says its integers take four bytes as ACIS's do.
constexpr std::string_view kAcisSignature = "ACIS BinaryFile";
constexpr std::string_view kAsmSignature = "ASM BinaryFile4";
static_assert(kAcisSignature.size() == kAsmSignature.size());
}  // namespace

bool IsAcisBinary(std::string_view data) {
  return data.starts_with(kAcisSignature) || data.starts_with(kAsmSignature);
}

std::string AcisBinaryToText(std::string_view sab) {
  std::string out;
  // The head of a SAB file: its signature and four numbers (version, records, bodies,
  // flags) without tags; the tagged strings and numbers of the head follow.
  if (IsAcisBinary(sab)) {
    sab.remove_prefix(kAcisSignature.size());
    for (int i = 0; i < 4; ++i) {
      int32_t v;
      if (!Take(sab, v)) return out;
      Integer(out, v);
    }
    out += '\n';
  }
  while (!sab.empty()) {
    const auto tag = static_cast<unsigned char>(sab.front());
    sab.remove_prefix(1);
    switch (tag) {
      case 0x04: {
        int32_t v;
        if (!Take(sab, v)) return out;
        Integer(out, v);
        break;
      }
      case 0x06: {
        double v;
        if (!Take(sab, v)) return out;
        Number(out, v);
        break;
      }
      case 0x07:  // counted strings: the length, then the text
      case 0x08:
      case 0x09:
      case 0x12: {
        uint32_t n = 0;
        if (tag == 0x07) {
          uint8_t b;
          if (!Take(sab, b)) return out;
          n = b;
        } else if (tag == 0x08) {
          uint16_t s;
          if (!Take(sab, s)) return out;
          n = s;
        } else if (!Take(sab, n)) {
          return out;
        }
        if (n > sab.size()) return out;
        Integer(out, n);
        // A blank inside the string would split it into tokens of their own.
        for (char c : sab.substr(0, n)) out += IsSeparator(c) || c == '#' ? '_' : c;
        out += ' ';
        sab.remove_prefix(n);
        break;
      }
      case 0x0A:
        out += "reversed ";
        break;
      case 0x0B:
        out += "forward ";
        break;
      case 0x0C: {
        int32_t v;
        if (!Take(sab, v)) return out;
        out += '$';
        Integer(out, v);
        break;
      }
      case 0x0D:  // an entity's name; a sub-identifier is joined to what follows by "-"
      case 0x0E: {
        uint8_t n;
        if (!Take(sab, n) || n > sab.size()) return out;
        out.append(sab.data(), n);
        out += tag == 0x0E ? '-' : ' ';
        sab.remove_prefix(n);
        break;
      }
      case 0x0F:
        out += "{ ";
        break;
      case 0x10:
        out += "} ";
        break;
      case 0x11:
        out += "#\n";
        break;
      case 0x13:  // positions and vectors
      case 0x14:
      case 0x16: {
        double v[3];
        for (double& d : v)
          if (!Take(sab, d)) return out;
        for (double d : v) Number(out, d);
        break;
      }
      case 0x15: {  // an enumeration, by number
        int32_t v;
        if (!Take(sab, v)) return out;
        Integer(out, v);
        break;
      }
      default:
        return out;
    }
  }
  return out;
}

}  // namespace draftwell
