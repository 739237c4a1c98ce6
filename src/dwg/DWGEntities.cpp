// The drawn entities of DWG files whose model classes exist: texts and attributes,
// block references, vertices and polylines of every kind, light-weight polylines,
// circles, arcs, ellipses, splines, lines, points, solids, 3-D faces, viewports, shapes,
// feature control frames, multilines, meshes and underlays. Each sets the members the DXF
// reader sets for the same record.

#include <cmath>

#include "dwg/DWGConverter.h"
#include "dwg/DWGObjects.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/Layout.h"
#include "model/MLine.h"
#include "model/Mesh.h"
#include "model/Shape.h"
#include "model/SimpleEntities.h"
#include "model/Text.h"
#include "model/Tolerance.h"
#include "model/Underlay.h"

namespace draftwell {

namespace {

template <typename M>
class TdwgEntityOf : public TdwgEntity {
 public:
  TdwgEntityOf() { Model = std::make_unique<M>(); }

 protected:
  M& model() { return static_cast<M&>(*Model); }
};

float Float(double v) {
  return std::fabs(v) <= 3.4e38 ? static_cast<float>(v) : 0.f;
}

// Texts ------------------------------------------------------------------------------------

// TEXT, and the text part of ATTRIB and ATTDEF. Release 2000 leaves out the values that
// have their defaults, as its data flags say.
template <typename M>
class TdwgTextOf : public TdwgEntityOf<M> {
 protected:
  using TdwgObject::Release;

  void ReadEntityData(TBitReader& bits) override {
    if (Release >= TdwgRelease::R2000) {
      const int flags = bits.RC();
      const double elevation = (flags & 0x01) ? 0 : bits.RD();
      point_ = bits.Read2RD();
      point_.Z = elevation;
      if (!(flags & 0x02)) {
        point2_.X = bits.DD(point_.X);
        point2_.Y = bits.DD(point_.Y);
        point2_.Z = elevation;
        hasPoint2_ = true;
      }
      extrusion_ = bits.BE();
      bits.BT();  // thickness
      oblique_ = (flags & 0x04) ? 0 : bits.RD();
      rotation_ = (flags & 0x08) ? 0 : bits.RD();
      height_ = bits.RD();
      width_ = (flags & 0x10) ? 1 : bits.RD();
      text_ = DwgText(bits);
      generation_ = (flags & 0x20) ? 0 : bits.BS();
      hAlign_ = (flags & 0x40) ? 0 : bits.BS();
      vAlign_ = (flags & 0x80) ? 0 : bits.BS();
    } else {
      const double elevation = bits.BD();
      point_ = bits.Read2RD();
      point_.Z = elevation;
      point2_ = bits.Read2RD();
      point2_.Z = elevation;
      hasPoint2_ = true;
      extrusion_ = bits.Read3BD();
      bits.BD();  // thickness
      oblique_ = bits.BD();
      rotation_ = bits.BD();
      height_ = bits.BD();
      width_ = bits.BD();
      text_ = DwgText(bits);
      generation_ = bits.BS();
      hAlign_ = bits.BS();
      vAlign_ = bits.BS();
    }
    ReadAttributeData(bits);
  }

  virtual void ReadAttributeData(TBitReader&) {}

  void ReadEntityHandles(TBitReader& bits) override { styleHandle_ = this->H(bits).Handle; }

  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    M& text = this->model();
    // In the order of the DXF reader: the text, its style, then the values read.
    text.SetText(text_);
    auto* style = reader.GetObjectAs<TkqDXFStyle>(styleHandle_);
    text.ApplyStyle(style ? style : reader.Converter().FindStyle(""));
    text.Point = point_;
    // A DXF file names the second alignment point only for aligned texts.
    if (hasPoint2_ && (hAlign_ != 0 || vAlign_ != 0)) text.Point2 = point2_;
    text.Extrusion = extrusion_;
    text.Height = height_;
    text.WidthFactor = Float(width_);
    text.Rotation = Float(rotation_ * kDwgRadToDeg);
    text.ObliqueAngle = Float(oblique_ * kDwgRadToDeg);
    text.GenerationFlags = static_cast<uint8_t>(generation_);
    text.HAlign = static_cast<uint8_t>(hAlign_);
    text.VAlign = static_cast<uint8_t>(vAlign_);
  }

  TPoint3 point_;
  TPoint3 point2_;
  bool hasPoint2_ = false;
  TPoint3 extrusion_{0, 0, 1};
  double oblique_ = 0, rotation_ = 0, height_ = 0, width_ = 1;
  std::string text_;
  int generation_ = 0, hAlign_ = 0, vAlign_ = 0;
  uint32_t styleHandle_ = 0;
};

using TdwgText = TdwgTextOf<TkqDXFText>;

// ATTRIB and ATTDEF: a text with a tag and flags; a definition also has its prompt.
template <typename M, bool kWithPrompt>
class TdwgAttributeOf : public TdwgTextOf<M> {
 protected:
  void ReadAttributeData(TBitReader& bits) override {
    this->model().Tag = DwgText(bits);
    bits.BS();  // field length
    this->model().AttrFlags = bits.RC();
    if (kWithPrompt) DwgText(bits);
  }
};

using TdwgAttrib = TdwgAttributeOf<TkqDXFAttrib, false>;
using TdwgAttdef = TdwgAttributeOf<TkqDXFAttdef, true>;

// Block references -------------------------------------------------------------------------

// INSERT, and MINSERT: an array of references in columns and rows.
class TdwgInsert : public TdwgEntityOf<TkqDXFInsert> {
 public:
  explicit TdwgInsert(bool multiple) : multiple_(multiple) {}

 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFInsert& insert = model();
    insert.Point = bits.Read3BD();
    if (Release >= TdwgRelease::R2000) {
      switch (bits.BB()) {
        case 3:
          insert.Scale = {1, 1, 1};
          break;
        case 2:
          insert.Scale.X = bits.RD();
          insert.Scale.Y = insert.Scale.Z = insert.Scale.X;
          break;
        case 1:
          insert.Scale.X = 1;
          insert.Scale.Y = bits.DD(1);
          insert.Scale.Z = bits.DD(1);
          break;
        default:
          insert.Scale.X = bits.RD();
          insert.Scale.Y = bits.DD(insert.Scale.X);
          insert.Scale.Z = bits.DD(insert.Scale.X);
          break;
      }
    } else {
      insert.Scale = bits.Read3BD();
    }
    insert.Angle = Float(bits.BD() * kDwgRadToDeg);
    insert.Extrusion = bits.Read3BD();
    hasAttributes_ = bits.B() != 0;
    if (Release >= TdwgRelease::R2004 && hasAttributes_) owned_ = OwnedCount(bits);
    if (multiple_) {
      insert.Columns = bits.BS();
      insert.Rows = bits.BS();
      insert.ColumnSpacing = bits.BD();
      insert.RowSpacing = bits.BD();
    }
  }

  void ReadEntityHandles(TBitReader& bits) override {
    blockHandle_ = H(bits).Handle;
    if (hasAttributes_ && Release < TdwgRelease::R2004) {
      FirstOwned = H(bits).Handle;
      LastOwned = H(bits).Handle;
    }
    if (hasAttributes_ && Release >= TdwgRelease::R2004) ReadOwnedHandles(bits, owned_);
  }

  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    TkqDXFInsert& insert = model();
    insert.DeferredConverter = &reader.Converter();
    insert.Block = reader.GetObjectAs<TkqDXFBlock>(blockHandle_);
  }

 private:
  bool multiple_;
  bool hasAttributes_ = false;
  int32_t owned_ = 0;
  uint32_t blockHandle_ = 0;
};

// Vertices and polylines --------------------------------------------------------------------

// VERTEX of 3-D polylines and meshes (flags and point), of 2-D polylines (with widths
// and bulge), and the face records of polyface meshes (four vertex numbers).
class TdwgVertex : public TdwgEntityOf<TkqDXFVertex> {
 public:
  enum class Kind { Plain, Planar, Face };
  explicit TdwgVertex(Kind kind) : kind_(kind) {}

 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFVertex& v = model();
    if (kind_ == Kind::Face) {
      v.Flags = 128;
      for (int k = 0; k < 4; ++k) v.SetFaceIndex(k, bits.BS());
      return;
    }
    v.Flags = bits.RC();
    v.Point = bits.Read3BD();
    if (kind_ != Kind::Planar) return;
    const double start = bits.BD();
    // A negative start width stands for both widths.
    v.StartWidth = Float(std::fabs(start));
    v.EndWidth = start < 0 ? v.StartWidth : Float(bits.BD());
    v.Bulge = bits.BD();
    bits.BD();  // tangent direction
  }

 private:
  Kind kind_;
};

// The polyline model of DWG files: 2-D vertices are stored without the polyline's
// elevation, which a vertex at Z 0 takes when the polyline receives it. Drawn as the DXF
// polyline it is.
class TkqDWGPolyline : public TkqDXFPolyline {
 public:
  TkqDXFEntity* AddEntity(std::unique_ptr<TkqDXFEntity>& entity) override {
    TkqDXFEntity* added = TkqDXFPolyline::AddEntity(entity);
    if (added && Vertices.back().Point.Z == 0) Vertices.back().Point.Z = Point1.Z;
    return added;
  }
};

// POLYLINE of every kind: 2-D, 3-D, polygon mesh and polyface mesh; the vertices follow
// as the entities it owns.
class TdwgPolyline : public TdwgEntityOf<TkqDWGPolyline> {
 public:
  enum class Kind { Planar, Spatial, Mesh, Faces };
  explicit TdwgPolyline(Kind kind) : kind_(kind) {}

 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDWGPolyline& poly = model();
    switch (kind_) {
      case Kind::Planar: {
        poly.Flags = bits.BS();
        bits.BS();  // curve type
        poly.DefaultStartWidth = Float(bits.BD());
        poly.DefaultEndWidth = Float(bits.BD());
        poly.Thickness = Float(bits.BT());
        // The elevation is the Z of the polyline's point, as in DXF group 30.
        poly.Point1 = {0, 0, bits.BD()};
        poly.Extrusion = bits.BE();
        break;
      }
      case Kind::Spatial: {
        const int spline = bits.RC();
        const int closed = bits.RC();
        // DXF group 70 of a 3-D polyline: 8, 1 closed, 4 with spline-fit vertices.
        poly.Flags = 8 | (closed & 1) | (spline != 0 ? 4 : 0);
        break;
      }
      case Kind::Mesh: {
        poly.Flags = bits.BS() | 16;
        bits.BS();  // curve type
        const int m = bits.BS();
        const int n = bits.BS();
        const int mDensity = bits.BS();
        const int nDensity = bits.BS();
        poly.MeshM = mDensity != 0 ? mDensity : m;
        poly.MeshN = nDensity != 0 ? nDensity : n;
        break;
      }
      case Kind::Faces:
        poly.Flags = 64;
        poly.MeshM = bits.BS();  // vertices
        poly.MeshN = bits.BS();  // faces
        break;
    }
    if (Release >= TdwgRelease::R2004) owned_ = OwnedCount(bits);
  }

  void ReadEntityHandles(TBitReader& bits) override {
    if (Release < TdwgRelease::R2004) {
      FirstOwned = H(bits).Handle;
      LastOwned = H(bits).Handle;
    } else {
      ReadOwnedHandles(bits, owned_);
    }
  }

 private:
  Kind kind_;
  int32_t owned_ = 0;
};

// LWPOLYLINE: vertices, bulges and widths in one object.
class TdwgLWPline : public TdwgEntityOf<TkqDXFLWPolyline> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFLWPolyline& poly = model();
    const int flags = bits.BS();
    // DXF group 70: 1 closed, 128 line type continued over the vertices.
    poly.Flags = ((flags & 0x200) ? 1 : 0) | ((flags & 0x100) ? 128 : 0);
    if (flags & 4) poly.GlobalWidth = Float(bits.BD());
    const double elevation = (flags & 8) ? bits.BD() : 0;
    if (flags & 2) poly.Thickness = Float(bits.BD());
    if (flags & 1) poly.Extrusion = bits.Read3BD();
    const int32_t points = bits.BL();
    const int32_t bulges = (flags & 0x10) ? bits.BL() : 0;
    const int32_t widths = (flags & 0x20) ? bits.BL() : 0;
    // A point takes two bits at least, a bulge two, a width four.
    if (points < 0 || bulges < 0 || widths < 0 ||
        !bits.FitsCount(static_cast<uint64_t>(points) * 2 + static_cast<uint64_t>(bulges) * 2 +
                            static_cast<uint64_t>(widths) * 4,
                        1))
      return;
    poly.Vertices.resize(static_cast<size_t>(points));
    TPoint3 previous;
    for (int32_t i = 0; i < points; ++i) {
      TPoint3 p;
      if (i == 0 || Release < TdwgRelease::R2000) {
        p = bits.Read2RD();
      } else {
        p.X = bits.DD(previous.X);
        p.Y = bits.DD(previous.Y);
      }
      previous = p;
      poly.Vertices[static_cast<size_t>(i)].Point = {p.X, p.Y, elevation};
    }
    for (int32_t i = 0; i < bulges; ++i) {
      const double bulge = bits.BD();
      if (i < points) poly.Vertices[static_cast<size_t>(i)].Bulge = bulge;
    }
    for (int32_t i = 0; i < widths; ++i) {
      const float start = Float(bits.BD());
      const float end = Float(bits.BD());
      if (i < points) {
        poly.Vertices[static_cast<size_t>(i)].StartWidth = start;
        poly.Vertices[static_cast<size_t>(i)].EndWidth = end;
      }
    }
  }
};

// Curves --------------------------------------------------------------------------------------

// CIRCLE and ARC: centre, radius, thickness, extrusion, and for arcs the angles.
template <typename M>
class TdwgCircleOf : public TdwgEntityOf<M> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    M& circle = this->model();
    circle.Point1 = bits.Read3BD();
    circle.Radius = bits.BD();
    circle.Thickness = Float(bits.BT());
    circle.Extrusion = bits.BE();
    if constexpr (std::is_base_of_v<TkqDXFArc, M>) {
      circle.StartAngle = bits.BD() * kDwgRadToDeg;
      circle.EndAngle = bits.BD() * kDwgRadToDeg;
    }
  }
};

using TdwgCircle = TdwgCircleOf<TkqDXFCircle>;
using TdwgArc = TdwgCircleOf<TkqDXFArc>;

// ELLIPSE: centre, major axis and ratio; the parameters are angles in the model.
class TdwgEllipse : public TdwgEntityOf<TkqDXFEllipse> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFEllipse& e = model();
    e.Point1 = bits.Read3BD();
    e.MajorAxis = bits.Read3BD();
    e.Extrusion = bits.Read3BD();
    e.Ratio = bits.BD();
    e.Radius = e.Ratio;  // the DXF reader keeps group 40 in both
    e.StartAngle = bits.BD() * kDwgRadToDeg;
    e.EndAngle = bits.BD() * kDwgRadToDeg;
  }
};

// SPLINE: fit data, or control points with knots and weights.
class TdwgSpline : public TdwgEntityOf<TkqDXFSpline> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFSpline& s = model();
    const int32_t scenario = bits.BL();
    s.Degree = bits.BL();
    int32_t fitCount = 0, knotCount = 0, controlCount = 0;
    bool weighted = false;
    if (scenario & 2) {
      bits.BD();  // fit tolerance
      s.StartTangent = bits.Read3BD();
      s.EndTangent = bits.Read3BD();
      fitCount = bits.BL();
    }
    if (scenario & 1) {
      const int rational = bits.B();
      const int closed = bits.B();
      const int periodic = bits.B();
      // DXF group 70: 1 closed, 2 periodic, 4 rational.
      s.Flags = closed | periodic << 1 | rational << 2;
      bits.BD();  // knot tolerance
      bits.BD();  // control tolerance
      knotCount = bits.BL();
      controlCount = bits.BL();
      weighted = bits.B() != 0;
    }
    // A knot takes two bits at least, a point six, a weight two.
    const auto need = static_cast<uint64_t>(std::max(knotCount, 0)) * 2 +
                      static_cast<uint64_t>(std::max(controlCount, 0)) * (weighted ? 8 : 6) +
                      static_cast<uint64_t>(std::max(fitCount, 0)) * 6;
    if (knotCount < 0 || controlCount < 0 || fitCount < 0 || !bits.FitsCount(need, 1)) return;
    s.Knots.reserve(static_cast<size_t>(knotCount));
    for (int32_t i = 0; i < knotCount; ++i) s.Knots.push_back(Float(bits.BD()));
    s.ControlPoints.reserve(static_cast<size_t>(controlCount));
    for (int32_t i = 0; i < controlCount; ++i) {
      s.ControlPoints.push_back(bits.Read3BD());
      if (weighted) s.Weights.push_back(bits.BD());
    }
    s.FitPoints.reserve(static_cast<size_t>(fitCount));
    for (int32_t i = 0; i < fitCount; ++i) s.FitPoints.push_back(bits.Read3BD());
  }
};

// Lines, points, solids and faces ------------------------------------------------------------

class TdwgLine : public TdwgEntityOf<TkqDXFLine> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFLine& line = model();
    if (Release >= TdwgRelease::R2000) {
      const bool zIsZero = bits.B() != 0;
      line.Point1.X = bits.RD();
      line.Point2.X = bits.DD(line.Point1.X);
      line.Point1.Y = bits.RD();
      line.Point2.Y = bits.DD(line.Point1.Y);
      if (!zIsZero) {
        line.Point1.Z = bits.RD();
        line.Point2.Z = bits.DD(line.Point1.Z);
      }
    } else {
      line.Point1 = bits.Read3BD();
      line.Point2 = bits.Read3BD();
    }
    line.Thickness = Float(bits.BT());
    line.Extrusion = bits.BE();
  }
};

// XLINE and RAY: a point and a direction, endless both ways or one way.
template <typename M>
class TdwgEndlessLineOf : public TdwgEntityOf<M> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    M& line = this->model();
    line.Point1 = bits.Read3BD();
    line.Point2 = bits.Read3BD();
  }
};

class TdwgPoint : public TdwgEntityOf<TkqDXFPoint> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFPoint& point = model();
    point.Point1 = bits.Read3BD();
    point.Thickness = Float(bits.BT());
    point.Extrusion = bits.BE();
    bits.BD();  // angle of the X axis
  }
};

// SHAPE: where and how large, then the shape's number in the shape file of its style
// (the style is its handle).
class TdwgShape : public TdwgEntityOf<TkqDXFShape> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFShape& shape = model();
    shape.Insertion = bits.Read3BD();
    shape.Size = bits.BD();
    shape.Rotation = bits.BD() * kDwgRadToDeg;
    shape.WidthFactor = bits.BD();
    shape.ObliqueAngle = bits.BD() * kDwgRadToDeg;
    bits.BD();  // thickness
    shape.ShapeNumber = bits.BS();
    shape.Normal = bits.BE();
  }
  void ReadEntityHandles(TBitReader& bits) override { styleHandle_ = H(bits).Handle; }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    model().ShapeStyle = reader.GetObjectAs<TkqDXFStyle>(styleHandle_);
  }

 private:
  uint32_t styleHandle_ = 0;
};

// TOLERANCE: a feature control frame. Releases 13 and 14 keep the text height and gap
// in front (the dimension style gives them as in DXF files); its dimension style is a
// handle, and the style's values are those of the drawing's header.
class TdwgTolerance : public TdwgEntityOf<TkqDXFTolerance> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFTolerance& tolerance = model();
    if (Release < TdwgRelease::R2000) {
      bits.BS();
      bits.BD();  // text height
      bits.BD();  // gap
    }
    tolerance.Insertion = bits.Read3BD();
    tolerance.XDirection = bits.Read3BD();
    // The extrusion, written in full in every release (frames are drawn in the plane of
    // their direction).
    bits.Read3BD();
    // Rows end in line breaks here, in "^J" in DXF files, as the frame's layout reads them.
    const std::string text = DwgText(bits);
    tolerance.Text.clear();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        tolerance.Text += "^J";
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        tolerance.Text += text[i];
      }
    }
  }
};

// MLINE: the vertices, each with its segment's direction, its miter and, per element of
// the style, where the element runs (parameters along the miter and the segment) and
// where the fill runs; the style is an MLINESTYLE object, which the line copies. Scale
// and justification are already in the parameters, as in DXF files.
class TdwgMLine : public TdwgEntityOf<TkqDXFMLine> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFMLine& mline = model();
    bits.BD();       // scale
    bits.RC();       // justification
    bits.Read3BD();  // base point
    bits.Read3BD();  // extrusion
    mline.Flags = bits.BS();
    const int elements = bits.RC();
    const int32_t count = bits.BS();
    // A vertex takes three points of six bits at least, and two counts of two bits per
    // element.
    if (count < 0 ||
        !bits.FitsCount(static_cast<uint64_t>(count), 18 + 4 * static_cast<uint64_t>(elements)))
      return;
    mline.Vertices.resize(static_cast<size_t>(count));
    for (TkqMLineVertex& v : mline.Vertices) {
      v.Point = bits.Read3BD();
      v.Direction = bits.Read3BD();
      v.Miter = bits.Read3BD();
      v.Params.resize(static_cast<size_t>(elements));
      for (std::vector<double>& params : v.Params) {
        const int32_t n = bits.BS();
        if (n < 0 || !bits.FitsCount(static_cast<uint64_t>(n), 2)) return;
        params.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) params.push_back(bits.BD());
        const int32_t fill = bits.BS();
        if (fill < 0 || !bits.FitsCount(static_cast<uint64_t>(fill), 2)) return;
        for (int32_t i = 0; i < fill; ++i) bits.BD();
      }
    }
  }
  void ReadEntityHandles(TBitReader& bits) override { styleHandle_ = H(bits).Handle; }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    reader.GetObject(styleHandle_);
    const auto found = reader.MLineStyles.find(styleHandle_);
    if (found == reader.MLineStyles.end()) return;
    const TdwgMLineStyle& style = found->second;
    TkqDXFMLine& mline = model();
    mline.StyleFlags = style.Flags;
    mline.FillColor = DwgColor(style.FillColorIndex, style.FillTrueColor);
    mline.Elements.clear();
    for (const TdwgMLineStyle::Element& e : style.Elements) {
      TkqMLineElement& element = mline.Elements.emplace_back();
      element.Offset = e.Offset;
      element.Color = DwgColor(e.ColorIndex, e.TrueColor);
      if (e.LineTypeIndex == 32767) {
        element.LineTypeRule = TkqLineTypeRule::ByLayer;
      } else if (e.LineTypeIndex == 32766) {
        element.LineTypeRule = TkqLineTypeRule::ByBlock;
      } else {
        // As a DXF file names it: a line type the table lacks draws continuous.
        const auto* type = reader.GetObjectAs<TkqDXFLineType>(reader.LineTypeAt(e.LineTypeIndex));
        element.LineTypeRule = TkqLineTypeRule::Own;
        element.Pattern = type ? &type->Pattern : &ContinuousPattern();
      }
    }
  }

 private:
  uint32_t styleHandle_ = 0;
};

// MESH at subdivision level 0: the vertices, the faces as one list of a count and that
// many vertex indexes each, the edges and their creases (not drawn).
class TdwgMesh : public TdwgEntityOf<TkqDXFMesh> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFMesh& mesh = model();
    bits.BS();  // version
    bits.B();   // blend creases
    bits.BL();  // subdivision level
    const int32_t vertices = bits.BL();
    if (vertices < 0 || !bits.FitsCount(static_cast<uint64_t>(vertices), 6)) return;
    mesh.Vertices.reserve(static_cast<size_t>(vertices));
    for (int32_t i = 0; i < vertices; ++i) mesh.Vertices.push_back(bits.Read3BD());
    const int32_t size = bits.BL();
    if (size < 0 || !bits.FitsCount(static_cast<uint64_t>(size), 2)) return;
    for (int32_t left = size; left > 0;) {
      const int32_t n = bits.BL();
      --left;
      if (n < 0 || n > left) {
        bits.Fail();
        return;
      }
      std::vector<int32_t>& face = mesh.Faces.emplace_back();
      face.reserve(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) face.push_back(bits.BL());
      left -= n;
    }
    const int32_t edges = bits.BL();
    if (edges < 0 || !bits.FitsCount(static_cast<uint64_t>(edges), 4)) return;
    for (int32_t i = 0; i < edges; ++i) {
      bits.BL();
      bits.BL();
    }
    const int32_t creases = bits.BL();
    if (creases < 0 || !bits.FitsCount(static_cast<uint64_t>(creases), 2)) return;
    for (int32_t i = 0; i < creases; ++i) bits.BD();
  }
};

// PDFUNDERLAY, DWFUNDERLAY and DGNUNDERLAY: where the page lies and its clip boundary;
// the page itself is not drawn.
class TdwgUnderlay : public TdwgEntityOf<TkqDXFUnderlay> {
 public:
  explicit TdwgUnderlay(const char* name) { model().RecordName = name; }

 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFUnderlay& underlay = model();
    underlay.Normal = bits.Read3BD();
    underlay.Insertion = bits.Read3BD();
    underlay.Rotation = bits.BD() * kDwgRadToDeg;
    underlay.UnderlayScale = bits.Read3BD();
    underlay.Flags = bits.RC();
    bits.RC();  // contrast
    bits.RC();  // fade
    const int32_t count = bits.BL();
    // A point takes two raw doubles.
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 128)) return;
    underlay.Boundary.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) underlay.Boundary.push_back(bits.Read2RD());
  }
};

// SOLID and TRACE: four corners at the elevation.
class TdwgSolid : public TdwgEntityOf<TkqDXFSolid> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFSolid& solid = model();
    solid.Thickness = Float(bits.BT());
    const double elevation = bits.BD();
    for (TPoint3* corner : {&solid.Point1, &solid.Point2, &solid.Point3, &solid.Point4}) {
      *corner = bits.Read2RD();
      corner->Z = elevation;
    }
    solid.Extrusion = bits.BE();
  }
};

class Tdwg3DFace : public TdwgEntityOf<TkqDXF3dFace> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXF3dFace& face = model();
    TPoint3* corners[] = {&face.Point1, &face.Point2, &face.Point3, &face.Point4};
    if (Release >= TdwgRelease::R2000) {
      const bool noFlags = bits.B() != 0;
      const bool zIsZero = bits.B() != 0;
      face.Point1.X = bits.RD();
      face.Point1.Y = bits.RD();
      face.Point1.Z = zIsZero ? 0 : bits.RD();
      // Each corner defaults to the one before it.
      for (int i = 1; i < 4; ++i) {
        const TPoint3 previous = *corners[i - 1];
        corners[i]->X = bits.DD(previous.X);
        corners[i]->Y = bits.DD(previous.Y);
        corners[i]->Z = bits.DD(previous.Z);
      }
      face.EdgeFlags = noFlags ? 0 : bits.BS();
    } else {
      for (TPoint3* corner : corners) *corner = bits.Read3BD();
      face.EdgeFlags = bits.BS();
    }
  }
};

// Viewports --------------------------------------------------------------------------------

// VIEWPORT: a window of paper space onto model space. Releases 13 and 14 keep the view
// in the entity's extended data.
class TdwgViewport : public TdwgEntityOf<TkqDXFViewport> {
 protected:
  void ReadEntityData(TBitReader& bits) override {
    TkqDXFViewport& vp = model();
    vp.Center = bits.Read3BD();
    vp.Width = Float(bits.BD());
    vp.Height = Float(bits.BD());
    if (Release < TdwgRelease::R2000) return;
    vp.ViewTarget = bits.Read3BD();
    vp.ViewDirection = bits.Read3BD();
    vp.Twist = Float(bits.BD() * kDwgRadToDeg);
    vp.ViewHeight = Float(bits.BD());
    bits.BD();  // lens length
    bits.BD();  // front clip
    bits.BD();  // back clip
    bits.BD();  // snap angle
    const TPoint3 centre = bits.Read2RD();
    vp.ViewCenter = {centre.X, centre.Y};
    for (int i = 0; i < 3; ++i) bits.Read2RD();  // snap base, snap and grid spacing
    bits.BS();                                   // circle zoom
    frozenCount_ = bits.BL();
    vp.StatusFlags = bits.BL();
  }

  void ReadEntityHandles(TBitReader& bits) override {
    if (Release < TdwgRelease::R2000) {
      H(bits);  // the viewport entity header
      return;
    }
    if (frozenCount_ < 0 || !bits.FitsCount(static_cast<uint64_t>(frozenCount_), 8)) return;
    for (int32_t i = 0; i < frozenCount_; ++i)
      model().FrozenLayers.push_back(static_cast<int32_t>(H(bits).Handle));
    // The entity that bounds a non-rectangular viewport; 0 when there is none.
    const auto boundary = static_cast<int32_t>(H(bits).Handle);
    if (boundary != 0) model().ClipBoundaryHandle = boundary;
  }

  void ReadExtendedData(TBitReader& bits, uint64_t endBit) override {
    // The view of releases 13 and 14, as the DXF reader takes it from the same data:
    // target and direction as the first two points, then twist, view height and the
    // view centre as reals; frozen layers by handle.
    TkqDXFViewport& vp = model();
    int points = 0, reals = 0;
    ReadEedItems(bits, endBit, [&](const TdwgEedItem& item) {
      if (item.Code == 3) {
        vp.FrozenLayers.push_back(static_cast<int32_t>(item.Handle));
      } else if (item.Code == 10) {
        if (points == 0) vp.ViewTarget = item.Point;
        if (points == 1) vp.ViewDirection = item.Point;
        ++points;
      } else if (item.Code == 40) {
        switch (reals++) {
          case 0:
            vp.Twist = Float(item.Real * kDwgRadToDeg);
            break;
          case 1:
            vp.ViewHeight = Float(item.Real);
            break;
          case 2:
            vp.ViewCenter.X = item.Real;
            break;
          case 3:
            vp.ViewCenter.Y = item.Real;
            break;
          default:
            break;
        }
      }
    });
  }

 private:
  int32_t frozenCount_ = 0;
};

}  // namespace

std::unique_ptr<TdwgObject> MakeDwgEntityReader(int type) {
  using V = TdwgVertex::Kind;
  using P = TdwgPolyline::Kind;
  switch (type) {
    case 47:
      return std::make_unique<TdwgMLine>();
    case kDwgMeshType:
      return std::make_unique<TdwgMesh>();
    case kDwgPdfUnderlayType:
      return std::make_unique<TdwgUnderlay>("PDFUNDERLAY");
    case kDwgDwfUnderlayType:
      return std::make_unique<TdwgUnderlay>("DWFUNDERLAY");
    case kDwgDgnUnderlayType:
      return std::make_unique<TdwgUnderlay>("DGNUNDERLAY");
    case 1:
      return std::make_unique<TdwgText>();
    case 2:
      return std::make_unique<TdwgAttrib>();
    case 3:
      return std::make_unique<TdwgAttdef>();
    case 7:
      return std::make_unique<TdwgInsert>(false);
    case 8:
      return std::make_unique<TdwgInsert>(true);
    case 10:
      return std::make_unique<TdwgVertex>(V::Planar);
    case 11:
    case 12:
    case 13:
      return std::make_unique<TdwgVertex>(V::Plain);
    case 14:
      return std::make_unique<TdwgVertex>(V::Face);
    case 15:
      return std::make_unique<TdwgPolyline>(P::Planar);
    case 16:
      return std::make_unique<TdwgPolyline>(P::Spatial);
    case 17:
      return std::make_unique<TdwgArc>();
    case 18:
      return std::make_unique<TdwgCircle>();
    case 19:
      return std::make_unique<TdwgLine>();
    case 27:
      return std::make_unique<TdwgPoint>();
    case 40:
      return std::make_unique<TdwgEndlessLineOf<TkqDXFRay>>();
    case 41:
      return std::make_unique<TdwgEndlessLineOf<TkqDXFXLine>>();
    case 28:
      return std::make_unique<Tdwg3DFace>();
    case 29:
      return std::make_unique<TdwgPolyline>(P::Faces);
    case 30:
      return std::make_unique<TdwgPolyline>(P::Mesh);
    case 31:
    case 32:
      return std::make_unique<TdwgSolid>();
    case 33:
      return std::make_unique<TdwgShape>();
    case 34:
      return std::make_unique<TdwgViewport>();
    case 46:
      return std::make_unique<TdwgTolerance>();
    case 35:
      return std::make_unique<TdwgEllipse>();
    case 36:
      return std::make_unique<TdwgSpline>();
    case 77:
      return std::make_unique<TdwgLWPline>();
    default:
      return nullptr;
  }
}

}  // namespace draftwell
