// The geometry of a dimension whose file stores no block for it, generated from its
// definition points and its dimension style (with the dimension's own overrides): extension
// lines, the dimension line or arc, arrowheads (built in, or a block of the drawing that
// the style names) and the text. Everything is worked out in the dimension's object
// coordinate system and kept in a block the dimension owns.

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/DimFormat.h"
#include "model/DimStyle.h"
#include "model/Dimensions.h"
#include "model/MText.h"
#include "model/Text.h"

namespace draftwell {

namespace {

constexpr double kTiny = 1e-9;

TPoint3 Add(const TPoint3& a, const TPoint3& b) {
  return {a.X + b.X, a.Y + b.Y, 0};
}
TPoint3 Sub(const TPoint3& a, const TPoint3& b) {
  return {a.X - b.X, a.Y - b.Y, 0};
}
TPoint3 Mul(const TPoint3& a, double k) {
  return {a.X * k, a.Y * k, 0};
}
double Dot(const TPoint3& a, const TPoint3& b) {
  return a.X * b.X + a.Y * b.Y;
}
double Len(const TPoint3& a) {
  return std::hypot(a.X, a.Y);
}
TPoint3 Dir(double radians) {
  return {std::cos(radians), std::sin(radians), 0};
}
double AngleOf(const TPoint3& v) {
  return std::atan2(v.Y, v.X);
}
TPoint3 Unit(const TPoint3& v, const TPoint3& fallback) {
  const double l = Len(v);
  return l > kTiny ? Mul(v, 1 / l) : fallback;
}
TPoint3 Perp(const TPoint3& v) {
  return {-v.Y, v.X, 0};
}

// A text angle (radians) that reads from left to right or from bottom to top.
double Readable(double a) {
  a = std::remainder(a, 2 * kPi);
  if (a > kPi / 2 + 1e-9) a -= kPi;
  if (a <= -kPi / 2 + 1e-9) a += kPi;
  return a;
}

// Arrowheads built in, by name without the leading "_" and in upper case; in units of the
// arrow size, the tip at the origin and the head pointing along +X.
enum class ArrowShape {
  ClosedFilled,
  Closed,
  ClosedBlank,
  Open,
  Open30,
  Open90,
  Oblique,
  ArchTick,
  Dot,
  DotSmall,
  DotBlank,
  Origin,
  Small,
  BoxFilled,
  BoxBlank,
  DatumFilled,
  DatumBlank,
  None
};

struct ArrowName {
  std::string_view name;
  ArrowShape shape;
};

// Sorted by name.
constexpr ArrowName kArrowNames[] = {
    {"", ArrowShape::ClosedFilled},
    {"ARCHTICK", ArrowShape::ArchTick},
    {"BOXBLANK", ArrowShape::BoxBlank},
    {"BOXFILLED", ArrowShape::BoxFilled},
    {"CLOSED", ArrowShape::Closed},
    {"CLOSEDBLANK", ArrowShape::ClosedBlank},
    {"CLOSEDFILLED", ArrowShape::ClosedFilled},
    {"DATUMBLANK", ArrowShape::DatumBlank},
    {"DATUMFILLED", ArrowShape::DatumFilled},
    {"DOT", ArrowShape::Dot},
    {"DOTBLANK", ArrowShape::DotBlank},
    {"DOTSMALL", ArrowShape::DotSmall},
    {"NONE", ArrowShape::None},
    {"OBLIQUE", ArrowShape::Oblique},
    {"OPEN", ArrowShape::Open},
    {"OPEN30", ArrowShape::Open30},
    {"OPEN90", ArrowShape::Open90},
    {"ORIGIN", ArrowShape::Origin},
    {"ORIGIN2", ArrowShape::Origin},
    {"SMALL", ArrowShape::Small},
};

// One arrowhead: a shape built in, or a block of the drawing.
struct ArrowKind {
  ArrowShape shape = ArrowShape::ClosedFilled;
  TkqDXFBlock* block = nullptr;
};

class TDimBuilder {
 public:
  TDimBuilder(TkqDXFConverter& converter, TkqDXFBlock& block, const TkqDimVars& style,
              const TkqDXFDimension& dim)
      : conv_(converter), block_(block), st_(style), dim_(dim) {
    const double k = style.DimScale > 0 ? style.DimScale : 1;
    asz_ = std::fabs(style.ArrowSize) * k;
    exo_ = style.ExtensionOffset * k;
    exe_ = style.ExtensionBeyond * k;
    gap_ = std::fabs(style.TextGap) * k;
    txt_ = std::fabs(style.TextHeight) * k;
    tsz_ = std::fabs(style.TickSize) * k;
    dle_ = style.LineExtension * k;
    cen_ = std::fabs(style.CenterMark) * k;
    if (!(txt_ > 0)) txt_ = 0.18 * k;
    lineColor_ = ACIToColor(style.LineColor);
    extColor_ = ACIToColor(style.ExtColor);
    textColor_ = ACIToColor(style.TextColor);
    textStyle_ = TextStyle();
    const bool separate = style.SeparateArrows != 0;
    arrow1_ = ArrowFor(separate ? style.Block1 : style.Block,
                       separate ? style.Block1Handle : style.BlockHandle);
    arrow2_ = ArrowFor(separate ? style.Block2 : style.Block,
                       separate ? style.Block2Handle : style.BlockHandle);
  }

  void Linear(bool aligned);
  void Angular(bool threePoint, bool measureArc);
  void Diameter();
  void Radius();
  void Ordinate();

 private:
  TkqDXFStyle* TextStyle() {
    if (st_.TextStyleHandle >= 0)
      if (const TkqDXFTable* styles = conv_.Styles())
        for (const auto& child : styles->Children)
          if (child->GetHandle() == st_.TextStyleHandle)
            if (auto* s = dynamic_cast<TkqDXFStyle*>(child.get())) return s;
    return conv_.FindStyle(st_.TextStyleName);
  }

  ArrowKind ArrowFor(const std::string& name, int32_t handle) {
    std::string wanted = handle >= 0 ? conv_.BlockRecordName(handle) : std::string(TrimText(name));
    ArrowKind kind;
    if (!wanted.empty())
      if (TkqDXFBlock* b = conv_.FindBlock(wanted); b && !b->Children.empty()) {
        kind.block = b;
        return kind;
      }
    std::string upper = UpperCase(wanted);
    if (!upper.empty() && upper[0] == '_') upper.erase(0, 1);
    const auto* end = std::end(kArrowNames);
    const auto* at =
        std::lower_bound(std::begin(kArrowNames), end, upper,
                         [](const ArrowName& a, const std::string& n) { return a.name < n; });
    if (at != end && at->name == upper) kind.shape = at->shape;
    return kind;
  }

  TkqDXFEntity& Emit(std::unique_ptr<TkqDXFEntity> entity, TkqColor color) {
    entity->SetColor(color);
    if (conv_.OnCreateEntity) conv_.OnCreateEntity(*entity);
    conv_.LoadEntity(*entity);
    TkqDXFEntity& raw = *entity;
    block_.AddEntity(entity);
    return raw;
  }

  void Line(const TPoint3& a, const TPoint3& b, TkqColor color) {
    if (Len(Sub(a, b)) < kTiny) return;
    auto line = std::make_unique<TkqDXFLine>();
    line->Point1 = a;
    line->Point2 = b;
    Emit(std::move(line), color);
  }

  // Lines through the points in turn.
  void Outline(std::initializer_list<TPoint3> points, TkqColor color) {
    const TPoint3* last = nullptr;
    for (const TPoint3& p : points) {
      if (last) Line(*last, p, color);
      last = &p;
    }
  }

  void Solid(const TPoint3& a, const TPoint3& b, const TPoint3& c, const TPoint3& d,
             TkqColor color) {
    auto solid = std::make_unique<TkqDXFSolid>();
    solid->Point1 = a;
    solid->Point2 = b;
    solid->Point3 = c;
    solid->Point4 = d;
    Emit(std::move(solid), color);
  }

  void Arc(const TPoint3& centre, double radius, double from, double to, TkqColor color) {
    if (!(radius > kTiny) || to - from < kTiny) return;
    auto arc = std::make_unique<TkqDXFArc>();
    arc->Point1 = centre;
    arc->Radius = radius;
    arc->StartAngle = from * kRadToDeg;
    arc->EndAngle = to * kRadToDeg;
    Emit(std::move(arc), color);
  }

  void Circle(const TPoint3& centre, double radius, TkqColor color) {
    auto circle = std::make_unique<TkqDXFCircle>();
    circle->Point1 = centre;
    circle->Radius = radius;
    Emit(std::move(circle), color);
  }

  // A filled disc: a closed polyline of two half circles as wide as the radius.
  void Disc(const TPoint3& centre, double radius, TkqColor color) {
    auto disc = std::make_unique<TkqDXFPolyline>();
    disc->Flags = 1;
    for (double side : {-0.5, 0.5}) {
      TkqDXFVertex v;
      v.Point = Add(centre, {side * radius, 0, 0});
      v.Bulge = 1;
      v.StartWidth = v.EndWidth = static_cast<float>(radius);
      disc->Vertices.push_back(v);
    }
    Emit(std::move(disc), color);
  }

  // An arrowhead with its tip at `tip`, pointing along the angle `a` (radians).
  void Arrow(const TPoint3& tip, double a, const ArrowKind& kind) {
    const TkqColor c = lineColor_;
    if (tsz_ > 0) {
      // Oblique strokes replace the arrows.
      const TPoint3 d = Mul(Dir(a + kPi / 4), tsz_ / 2);
      Line(Sub(tip, d), Add(tip, d), c);
      return;
    }
    if (kind.block) {
      auto ref = std::make_unique<TkqDXFInsert>();
      ref->Block = kind.block;
      ref->Point = tip;
      ref->Angle = static_cast<float>(a * kRadToDeg);
      ref->Scale = {asz_, asz_, asz_};
      Emit(std::move(ref), clByBlock);
      return;
    }
    const TPoint3 u = Dir(a);
    const TPoint3 v = Perp(u);
    const auto at = [&](double x, double y) {
      return Add(tip, Add(Mul(u, x * asz_), Mul(v, y * asz_)));
    };
    const double w = 1.0 / 6;
    switch (kind.shape) {
      case ArrowShape::ClosedFilled:
        Solid(at(-1, w), at(0, 0), at(-1, -w), at(-1, -w), c);
        break;
      case ArrowShape::Closed:
      case ArrowShape::ClosedBlank:
        Outline({at(-1, w), at(0, 0), at(-1, -w), at(-1, w)}, c);
        break;
      case ArrowShape::Open:
      case ArrowShape::Open30:
      case ArrowShape::Open90: {
        const double y = kind.shape == ArrowShape::Open     ? w
                         : kind.shape == ArrowShape::Open30 ? std::tan(kPi / 12)
                                                            : 0.5;
        const double x = kind.shape == ArrowShape::Open90 ? -0.5 : -1;
        Outline({at(x, y), at(0, 0), at(x, -y)}, c);
        break;
      }
      case ArrowShape::Oblique:
        Line(at(-0.5, -0.5), at(0.5, 0.5), c);
        break;
      case ArrowShape::ArchTick: {
        const double t = 0.05;
        Solid(at(-0.5 + t, -0.5 - t), at(-0.5 - t, -0.5 + t), at(0.5 + t, 0.5 - t),
              at(0.5 - t, 0.5 + t), c);
        break;
      }
      case ArrowShape::Dot:
        Disc(tip, 0.5 * asz_, c);
        break;
      case ArrowShape::DotSmall:
        Disc(tip, 0.125 * asz_, c);
        break;
      case ArrowShape::DotBlank:
      case ArrowShape::Origin:
        Circle(tip, 0.5 * asz_, c);
        break;
      case ArrowShape::Small:
        Circle(tip, 0.25 * asz_, c);
        break;
      case ArrowShape::BoxFilled:
        Solid(at(-0.5, 0.5), at(0.5, 0.5), at(-0.5, -0.5), at(0.5, -0.5), c);
        break;
      case ArrowShape::BoxBlank:
        Outline({at(-0.5, 0.5), at(0.5, 0.5), at(0.5, -0.5), at(-0.5, -0.5), at(-0.5, 0.5)}, c);
        break;
      case ArrowShape::DatumFilled:
        Solid(at(0, 0.5), at(0, -0.5), at(-0.866, 0), at(-0.866, 0), c);
        break;
      case ArrowShape::DatumBlank:
        Outline({at(0, 0.5), at(0, -0.5), at(-0.866, 0), at(0, 0.5)}, c);
        break;
      case ArrowShape::None:
        break;
    }
  }

  // The text laid out at the origin: its width is known before it is placed.
  TkqDXFMText* MakeText(std::string text) {
    if (text.empty()) return nullptr;
    auto mt = std::make_unique<TkqDXFMText>();
    mt->Text = std::move(text);
    mt->Height = txt_;
    mt->Attachment = 5;  // middle centre: placed by its centre
    mt->Style = textStyle_;
    auto* raw = static_cast<TkqDXFMText*>(&Emit(std::move(mt), textColor_));
    const TBox3 box = raw->GetBox();
    textWidth_ = IsBadBox3(box) ? 0 : box.BottomRight.X - box.TopLeft.X;
    return raw;
  }

  // Moves the laid-out text to its centre and angle (radians) without laying it out again.
  void PlaceText(TkqDXFMText* text, const TPoint3& centre, double angle) {
    if (!text) return;
    text->Point = centre;
    text->Angle = static_cast<float>(angle * kRadToDeg);
    text->TkqDXFInsert::Loaded(&conv_);
  }

  // Half the extent of the text (width w, height th, angle ta) along the direction `a`.
  double HalfExtent(double ta, double a) const {
    return std::fabs(textWidth_ / 2 * std::cos(ta - a)) + std::fabs(txt_ / 2 * std::sin(ta - a));
  }

  // Draws a line from `a` to `b`, left open where the text (centre, angle) lies on it.
  void BrokenLine(const TPoint3& a, const TPoint3& b, const TkqDXFMText* text,
                  const TPoint3& centre, double ta, TkqColor color) {
    const TPoint3 u = Unit(Sub(b, a), {1, 0, 0});
    const double length = Len(Sub(b, a));
    if (text) {
      const double along = Dot(Sub(centre, a), u);
      const double off = std::fabs(Dot(Sub(centre, a), Perp(u)));
      const double half = HalfExtent(ta, AngleOf(u)) + gap_;
      const double across = HalfExtent(ta, AngleOf(u) + kPi / 2);
      if (off < across + gap_ / 2 && along + half > 0 && along - half < length) {
        Line(a, Add(a, Mul(u, std::max(0.0, along - half))), color);
        Line(Add(a, Mul(u, std::min(length, along + half))), b, color);
        return;
      }
    }
    Line(a, b, color);
  }

  TkqDXFConverter& conv_;
  TkqDXFBlock& block_;
  const TkqDimVars& st_;
  const TkqDXFDimension& dim_;
  double asz_, exo_, exe_, gap_, txt_, tsz_, dle_, cen_;
  TkqColor lineColor_, extColor_, textColor_;
  TkqDXFStyle* textStyle_ = nullptr;
  ArrowKind arrow1_, arrow2_;
  double textWidth_ = 0;

  // The definition points in the dimension's object coordinate system.
 public:
  TPoint3 d10, d11, d13, d14, d15, d16;
};

void TDimBuilder::Linear(bool aligned) {
  const TPoint3 e1 = d13, e2 = d14;
  const double angle = aligned ? (Len(Sub(e2, e1)) > kTiny ? AngleOf(Sub(e2, e1)) : 0)
                               : dim_.LinearAngle / kRadToDeg;
  const TPoint3 u = Dir(angle);
  const TPoint3 n = Perp(u);
  const TPoint3 f1 = Add(e1, Mul(n, Dot(Sub(d10, e1), n)));
  const TPoint3 f2 = Add(e2, Mul(n, Dot(Sub(d10, e2), n)));
  // Extension lines, from just off the definition point to just past the dimension line.
  const auto extension = [&](const TPoint3& e, const TPoint3& f) {
    const TPoint3 d = Unit(Sub(f, e), n);
    Line(Add(e, Mul(d, exo_)), Add(f, Mul(d, exe_)), extColor_);
  };
  if (!st_.SuppressExt1) extension(e1, f1);
  if (!st_.SuppressExt2) extension(e2, f2);

  const double measurement = std::fabs(Dot(Sub(e2, e1), u));
  TkqDXFMText* text = MakeText(DimensionText(st_, measurement, false, "", dim_.UserText));
  const double length = Len(Sub(f2, f1));
  const TPoint3 out = Unit(Sub(f2, f1), u);  // from the first extension line to the second
  const double lineAngle = Readable(AngleOf(out));
  const bool ticks = tsz_ > 0;
  const bool arrowsInside = ticks || length >= 2 * asz_ + kTiny;
  const double textRoom = st_.TextAbove ? textWidth_ + 2 * gap_ : 2 * asz_ + textWidth_ + 2 * gap_;
  const bool textInside = dim_.HasUserText()
                              ? Dot(Sub(d11, f1), out) > 0 && Dot(Sub(d11, f1), out) < length
                              : st_.TextInside != 0 || length >= textRoom;
  double ta = (textInside ? st_.TextInsideHorizontal : st_.TextOutsideHorizontal) ? 0 : lineAngle;
  // Above the line only when the text runs along it.
  const bool above = st_.TextAbove != 0 && std::fabs(std::remainder(ta - lineAngle, kPi)) < 1e-6;
  const TPoint3 up = Perp(Dir(ta));
  TPoint3 centre;
  if (dim_.HasUserText()) {
    centre = d11;
  } else if (st_.Justify == 3 || st_.Justify == 4) {
    // Over an extension line: along it, from the dimension line towards the measured
    // point, on the side away from the measured stretch.
    const bool first = st_.Justify == 3;
    const TPoint3 foot = first ? f1 : f2, origin = first ? e1 : e2;
    const TPoint3 along = Unit(Sub(foot, origin), n);
    ta = Readable(AngleOf(along));
    const TPoint3 away = Mul(out, first ? -1 : 1);
    centre = Add(Sub(foot, Mul(along, gap_ + HalfExtent(ta, AngleOf(along)))),
                 Mul(away, gap_ + txt_ / 2));
  } else if (textInside) {
    centre = Mul(Add(f1, f2), 0.5);
    // Beside an extension line: clear of its arrow.
    if (st_.Justify == 1 || st_.Justify == 2) {
      const double fromLine = asz_ + gap_ + HalfExtent(ta, AngleOf(out));
      centre = st_.Justify == 1 ? Add(f1, Mul(out, fromLine)) : Sub(f2, Mul(out, fromLine));
    }
    if (above) centre = Add(centre, Mul(up, gap_ + txt_ / 2));
  } else {
    const double beyond = (arrowsInside ? 0 : 2 * asz_) + gap_ + HalfExtent(ta, AngleOf(out));
    centre = Add(f2, Mul(out, beyond));
    if (above) centre = Add(centre, Mul(up, gap_ + txt_ / 2));
  }
  PlaceText(text, centre, ta);

  // The dimension line: between the extension lines (past them by DIMDLE with ticks),
  // reaching out to a text placed beyond them.
  const TPoint3 a = ticks ? Sub(f1, Mul(out, dle_)) : f1;
  const TPoint3 b = ticks ? Add(f2, Mul(out, dle_)) : f2;
  if (arrowsInside || st_.TextOutsideLine) {
    const TPoint3 mid = Mul(Add(f1, f2), 0.5);
    if (!st_.SuppressDim1) BrokenLine(a, st_.SuppressDim2 ? mid : b, text, centre, ta, lineColor_);
    if (st_.SuppressDim1 && !st_.SuppressDim2) BrokenLine(mid, b, text, centre, ta, lineColor_);
  }
  if (!arrowsInside) {
    Line(Sub(f1, Mul(out, 2 * asz_)), f1, lineColor_);
    Line(f2, Add(f2, Mul(out, 2 * asz_)), lineColor_);
  }
  if (text && st_.Justify < 3) {
    const double along = Dot(Sub(centre, f1), out);
    const double half = HalfExtent(ta, AngleOf(out));
    const double reach = above ? half : -half - gap_;
    if (along > length) Line(f2, Add(f1, Mul(out, std::max(length, along + reach))), lineColor_);
    if (along < 0) Line(f1, Add(f1, Mul(out, std::min(0.0, along - reach))), lineColor_);
  }
  const double flip = arrowsInside ? 0 : kPi;
  if (!st_.SuppressDim1) Arrow(f1, AngleOf(out) + kPi + flip, arrow1_);
  if (!st_.SuppressDim2) Arrow(f2, AngleOf(out) + flip, arrow2_);
}

void TDimBuilder::Angular(bool threePoint, bool measureArc) {
  TPoint3 centre;
  double r = 0, from = 0, sweep = 0;
  // Each side: its direction from the centre and how far along it the measured object
  // reaches (the extension line starts there).
  double nearA = 0, nearB = 0;
  if (threePoint) {
    centre = d15;
    const double a1 = AngleOf(Sub(d13, centre)), a2 = AngleOf(Sub(d14, centre));
    const double at = AngleOf(Sub(d10, centre));
    const auto ccw = [](double a, double b) {
      return std::fmod(std::fmod(b - a, 2 * kPi) + 2 * kPi, 2 * kPi);
    };
    from = a1;
    sweep = ccw(a1, a2);
    nearA = Len(Sub(d13, centre));
    nearB = Len(Sub(d14, centre));
    if (ccw(a1, at) > sweep) {
      from = a2;
      sweep = 2 * kPi - sweep;
      std::swap(nearA, nearB);
    }
    r = Len(Sub(d10, centre));
  } else {
    // Two lines: 13-14 and 15-10; the arc through 16 picks one of the four angles.
    const TPoint3 p = d13, pd = Sub(d14, d13), q = d15, qd = Sub(d10, d15);
    const double cross = pd.X * qd.Y - pd.Y * qd.X;
    if (std::fabs(cross) < kTiny) return;
    const double t = ((q.X - p.X) * qd.Y - (q.Y - p.Y) * qd.X) / cross;
    centre = Add(p, Mul(pd, t));
    const double at = AngleOf(Sub(d16, centre));
    r = Len(Sub(d16, centre));
    const double a1 = AngleOf(pd), a2 = AngleOf(qd);
    double rays[4] = {a1, a2, a1 + kPi, a2 + kPi};
    for (double& ray : rays) ray = std::fmod(std::fmod(ray, 2 * kPi) + 2 * kPi, 2 * kPi);
    std::sort(std::begin(rays), std::end(rays));
    const double pos = std::fmod(std::fmod(at, 2 * kPi) + 2 * kPi, 2 * kPi);
    int i = 3;
    for (int j = 0; j < 4; ++j)
      if (rays[j] <= pos) i = j;
    from = rays[i];
    const double to = i == 3 ? rays[0] + 2 * kPi : rays[i + 1];
    sweep = to - from;
    // How far each line reaches along its ray.
    const auto reach = [&](double ray) {
      const TPoint3 d = Dir(ray);
      const bool first = std::fabs(std::remainder(ray - a1, kPi)) < 1e-9;
      const TPoint3 s = first ? d13 : d15, e = first ? d14 : d10;
      return std::max(Dot(Sub(s, centre), d), Dot(Sub(e, centre), d));
    };
    nearA = reach(from);
    nearB = reach(from + sweep);
  }
  if (!(r > kTiny) || !(sweep > kTiny)) return;
  // Extension lines out to the arc (or in to it, when the arc lies inside the lines).
  const auto extension = [&](double ray, double near) {
    const TPoint3 d = Dir(ray);
    if (r > near + exo_)
      Line(Add(centre, Mul(d, near + exo_)), Add(centre, Mul(d, r + exe_)), extColor_);
    else if (r < near - exo_)
      Line(Add(centre, Mul(d, near - exo_)), Add(centre, Mul(d, std::max(0.0, r - exe_))),
           extColor_);
  };
  if (!st_.SuppressExt1) extension(from, nearA);
  if (!st_.SuppressExt2) extension(from + sweep, nearB);

  // An arc length is that of the measured arc (through 13), marked with the arc symbol
  // before it unless the style says none.
  const char* arcSymbol = st_.ArcSymbol == 2 ? "" : "\\U+2312";
  TkqDXFMText* text =
      measureArc ? MakeText(DimensionText(st_, nearA * sweep, false, arcSymbol, dim_.UserText))
                 : MakeText(DimensionText(st_, sweep, true, "", dim_.UserText));
  const double mid = from + sweep / 2;
  const double arcLength = r * sweep;
  const bool arrowsInside = tsz_ > 0 || arcLength >= 2 * asz_;
  const bool textInside = st_.TextInside != 0 || arcLength >= 2 * asz_ + textWidth_ + 2 * gap_;
  const double ta = (textInside ? st_.TextInsideHorizontal : st_.TextOutsideHorizontal)
                        ? 0
                        : Readable(mid + kPi / 2);
  const bool above = st_.TextAbove != 0 && ta != 0;
  TPoint3 centreOfText = Add(centre, Mul(Dir(mid), r + (above ? gap_ + txt_ / 2 : 0)));
  if (!textInside && !dim_.HasUserText())
    centreOfText = Add(centre, Mul(Dir(mid), r + 2 * gap_ + txt_ + HalfExtent(ta, mid)));
  if (dim_.HasUserText()) centreOfText = d11;
  PlaceText(text, centreOfText, ta);
  // The arc, left open around a text that sits on it.
  const double onArc = std::fabs(Len(Sub(centreOfText, centre)) - r);
  const double textAt =
      std::fmod(std::fmod(AngleOf(Sub(centreOfText, centre)) - from, 2 * kPi) + 2 * kPi, 2 * kPi);
  if (text && onArc < txt_ / 2 && textAt < sweep) {
    const double half = (textWidth_ / 2 + gap_) / r;
    Arc(centre, r, from, from + std::max(0.0, textAt - half), lineColor_);
    Arc(centre, r, from + std::min(sweep, textAt + half), from + sweep, lineColor_);
  } else {
    Arc(centre, r, from, from + sweep, lineColor_);
  }
  const double flip = arrowsInside ? 0 : kPi;
  if (!st_.SuppressDim1) Arrow(Add(centre, Mul(Dir(from), r)), from - kPi / 2 + flip, arrow1_);
  if (!st_.SuppressDim2)
    Arrow(Add(centre, Mul(Dir(from + sweep), r)), from + sweep + kPi / 2 + flip, arrow2_);
}

void TDimBuilder::Diameter() {
  // 15 is the point the text side passes through, 10 the opposite one.
  const TPoint3 p = d10, q = d15;
  const double diameter = Len(Sub(p, q));
  if (!(diameter > kTiny)) return;
  const TPoint3 centre = Mul(Add(p, q), 0.5);
  const TPoint3 toQ = Unit(Sub(q, p), {-1, 0, 0});
  TkqDXFMText* text = MakeText(DimensionText(st_, diameter, false, "%%c", dim_.UserText));
  // Outside the circle, beyond 15, unless the style keeps texts inside.
  TPoint3 at = centre;
  if (dim_.HasUserText())
    at = d11;
  else if (st_.TextInside == 0)
    at = Add(q, Mul(toQ, 2 * asz_ + gap_ + textWidth_ / 2));
  const bool inside = Len(Sub(at, centre)) <= diameter / 2;
  const TPoint3 dir = inside ? toQ : Unit(Sub(at, centre), toQ);
  const double ta =
      (inside ? st_.TextInsideHorizontal : st_.TextOutsideHorizontal) ? 0 : Readable(AngleOf(dir));
  PlaceText(text, at, ta);
  const TPoint3 near = Add(centre, Mul(dir, diameter / 2));
  const TPoint3 far = Sub(centre, Mul(dir, diameter / 2));
  if (inside) {
    BrokenLine(far, near, text, at, ta, lineColor_);
    Arrow(near, AngleOf(dir), arrow1_);
    Arrow(far, AngleOf(dir) + kPi, arrow2_);
    return;
  }
  // From the text through the circle: the arrow at the text's side points in, the other
  // one out.
  Line(far, Sub(at, Mul(dir, HalfExtent(ta, AngleOf(dir)) + gap_)), lineColor_);
  Arrow(near, AngleOf(dir) + kPi, arrow1_);
  Arrow(far, AngleOf(dir) + kPi, arrow2_);
}

void TDimBuilder::Radius() {
  const TPoint3 centre = d10, p = d15;
  const double radius = Len(Sub(p, centre));
  if (!(radius > kTiny)) return;
  const TPoint3 out = Unit(Sub(p, centre), {1, 0, 0});
  TkqDXFMText* text = MakeText(DimensionText(st_, radius, false, "R", dim_.UserText));
  // Outside the arc unless the style keeps texts inside.
  TPoint3 at = Add(centre, Mul(out, radius / 2));
  if (dim_.HasUserText())
    at = d11;
  else if (st_.TextInside == 0)
    at = Add(p, Mul(out, 2 * asz_ + gap_ + textWidth_ / 2));
  const bool inside = Len(Sub(at, centre)) <= radius;
  const double ta =
      (inside ? st_.TextInsideHorizontal : st_.TextOutsideHorizontal) ? 0 : Readable(AngleOf(out));
  PlaceText(text, at, ta);
  if (inside) {
    BrokenLine(centre, p, text, at, ta, lineColor_);
    Arrow(p, AngleOf(out), arrow1_);
    return;
  }
  // Text outside: the arrow points in at the arc from the text's side, and the centre
  // is marked.
  const TPoint3 dir = Unit(Sub(at, centre), out);
  const TPoint3 onArc = Add(centre, Mul(dir, radius));
  Line(centre, Sub(at, Mul(dir, HalfExtent(ta, AngleOf(dir)) + gap_)), lineColor_);
  Arrow(onArc, AngleOf(dir) + kPi, arrow1_);
  if (cen_ > 0) {
    Line(Sub(centre, {cen_, 0, 0}), Add(centre, {cen_, 0, 0}), lineColor_);
    Line(Sub(centre, {0, cen_, 0}), Add(centre, {0, cen_, 0}), lineColor_);
  }
}

void TDimBuilder::Ordinate() {
  const bool xType = (dim_.DimType & 64) != 0;
  const TPoint3 origin = d10, feature = d13, end = d14;
  const TPoint3 axis = xType ? TPoint3{0, 1, 0} : TPoint3{1, 0, 0};
  const double s = Dot(Sub(end, feature), axis) < 0 ? -1 : 1;
  const TPoint3 along = Mul(axis, s);
  const double measurement = std::fabs(xType ? feature.X - origin.X : feature.Y - origin.Y);
  const TPoint3 start = Add(feature, Mul(along, exo_));
  const double side = Dot(Sub(end, feature), Perp(axis));
  if (std::fabs(side) < kTiny) {
    Line(start, end, extColor_);
  } else {
    // A jog brings the leader across to its end.
    const TPoint3 jogEnd = Sub(end, Mul(along, asz_));
    const TPoint3 jogStart = Sub(jogEnd, Add(Mul(Perp(axis), side), Mul(along, asz_)));
    Line(start, jogStart, extColor_);
    Line(jogStart, jogEnd, extColor_);
    Line(jogEnd, end, extColor_);
  }
  TkqDXFMText* text = MakeText(DimensionText(st_, measurement, false, "", dim_.UserText));
  const double ta = xType ? kPi / 2 : 0;
  const TPoint3 at = dim_.HasUserText() ? d11 : Add(end, Mul(along, gap_ + textWidth_ / 2));
  PlaceText(text, at, ta);
}

}  // namespace

void TkqDXFDimension::Generate(TkqDXFConverter& converter) {
  generated_ = std::make_unique<TkqDXFBlock>();
  TkqDXFBlock& block = *generated_;
  block.Name = "kqDim" + std::to_string(converter.DimBlockCounter++);
  block.LayoutIndex = LayoutIndex;
  // The style with the dimension's own overrides (a style the drawing lacks has the
  // header's dimension variables).
  TkqDimVars style = converter.FindDimStyle(StyleName)->Vars;
  for (const TkqDimVarValue& o : Overrides) style.SetVar(o.Code, o.Value);

  TDimBuilder b(converter, block, style, *this);
  const auto ocs = [&](TPoint3 p) {
    if (IsExtruded(Extrusion)) WcsToOcs(p, Extrusion);
    p.Z = 0;
    return p;
  };
  // Groups 10, 13, 14 and 15 are world points; 11 and 16 lie in the object system.
  b.d10 = ocs(DefPoint);
  b.d13 = ocs(ExtPoint1);
  b.d14 = ocs(ExtPoint2);
  b.d15 = ocs(ExtPoint3);
  b.d11 = {TextMidPoint.X, TextMidPoint.Y, 0};
  b.d16 = {ArcPoint.X, ArcPoint.Y, 0};
  // Whatever its type bits say, an arc length is measured along its arc.
  switch (ArcLength ? TkqDimensionKind::Angular3Point : Kind()) {
    case TkqDimensionKind::Rotated:
      b.Linear(false);
      break;
    case TkqDimensionKind::Aligned:
      b.Linear(true);
      break;
    case TkqDimensionKind::Angular:
      b.Angular(false, false);
      break;
    case TkqDimensionKind::Angular3Point:
      b.Angular(true, ArcLength);
      break;
    case TkqDimensionKind::Diameter:
      b.Diameter();
      break;
    case TkqDimensionKind::Radius:
      b.Radius();
      break;
    case TkqDimensionKind::Ordinate:
      b.Ordinate();
      break;
  }
  block.Loaded(&converter);
  block.PendingIndex = -1;
  block.Complete = true;
}

void TkqDXFDimension::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  // Generated once, while the drawing is being read, and only for a dimension whose file
  // names no block: a named block may still arrive further on.
  if (!Block && !generated_ && PendingBlockName.empty() && Converter &&
      Converter->Progress.Loading) {
    Generate(*Converter);
    // The block's coordinates are those of the dimension's plane.
    Point = {};
    Scale = {1, 1, 1};
    Angle = 0;
  }
  if (!Block && generated_) Block = generated_.get();
  // A dimension naming a block the file never defines draws nothing: said once, when the
  // read is over and the block can no longer arrive.
  if (!Block && !generated_ && !PendingBlockName.empty() && Converter &&
      !Converter->Progress.Loading && !missingReported_) {
    missingReported_ = true;
    Converter->Outermost().Report.Add(TkqLoadReport::TkqReportKind::NotDrawn,
                                      "DIMENSION whose block is missing");
  }
  TkqDXFInsert::Loaded(converter);
}

}  // namespace draftwell
