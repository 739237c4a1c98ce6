// Multi-line texts, dimensions and leaders, and the objects whose model classes are still to
// come: hatches, raster images and their definitions, OLE frames and ACIS bodies. Each is read
// whole into its reader (so that a damaged one is found and its successor in the drawing
// order is known) and, while the model has no class for it, counted in the load report as
// unsupported with its offset. The values kept are those the model classes will take.

#include <cmath>
#include <vector>

#include "dwg/DWGAcis.h"
#include "dwg/DWGConverter.h"
#include "dwg/DWGObjects.h"
#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/Dimensions.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/MText.h"
#include "model/Ole.h"
#include "model/Text.h"
#include "model/Wipeout.h"

namespace draftwell {

namespace {

// MTEXT ----------------------------------------------------------------------------------

// Fills the multi-line text the DXF reader makes for the same record.
class TdwgMText : public TdwgEntity {
 public:
  TdwgMText() { Model = std::make_unique<TkqDXFMText>(); }

  TPoint3 Insertion;
  TPoint3 Extrusion{0, 0, 1};
  TPoint3 XDirection{1, 0, 0};
  double RefWidth = 0;
  double Height = 0;
  int Attachment = 1;
  /// The text with tabs as "^I" and line feeds as "^J", as DXF files write them.
  std::string Text;
  double LineSpacingFactor = 1;
  int LineSpacing = 1;  // 1 at least, 2 exactly
  uint32_t StyleHandle = 0;
  uint8_t Background = 0;
  double BackgroundScale = 1.5;
  TkqColor BackgroundColor = clBackground;

 protected:
  void ReadEntityData(TBitReader& bits) override {
    Insertion = bits.Read3BD();
    Extrusion = bits.Read3BD();
    XDirection = bits.Read3BD();
    RefWidth = bits.BD();
    Height = bits.BD();
    Attachment = bits.BS();
    bits.BS();  // drawing direction
    bits.BD();  // extents height
    bits.BD();  // extents width
    std::string raw = bits.TV();
    if (!raw.empty() && raw.back() == '\0') raw.pop_back();
    Text.reserve(raw.size());
    for (char c : raw) {
      if (c == '\t')
        Text += "^I";
      else if (c == '\n')
        Text += "^J";
      else
        Text += c;
    }
    if (Release >= TdwgRelease::R2000) {
      LineSpacing = bits.BS();
      LineSpacingFactor = bits.BD();
      bits.B();
    }
    if (Release >= TdwgRelease::R2004) {
      Background = static_cast<uint8_t>(bits.BL() & (kMTextFill | kMTextFillWindow));
      if (Background & kMTextFill) {
        BackgroundScale = bits.BD();
        uint32_t trueColor = 0;
        const int32_t index = bits.CMC(&trueColor);
        BackgroundColor = DwgColor(index, trueColor);
        if (BackgroundColor == clByLayer || BackgroundColor == clByBlock)
          BackgroundColor = clBackground;
        bits.BL();  // transparency of the fill: drawn opaque
      }
    }
  }
  void ReadEntityHandles(TBitReader& bits) override { StyleHandle = H(bits).Handle; }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& mtext = static_cast<TkqDXFMText&>(*Model);
    mtext.Text = Text;
    auto* style = reader.GetObjectAs<TkqDXFStyle>(StyleHandle);
    mtext.Style = style ? style : reader.Converter().FindStyle("");
    mtext.Point = Insertion;
    mtext.Extrusion = Extrusion;
    mtext.XDirection = XDirection;
    mtext.Height = Height;
    mtext.RefWidth = std::fabs(RefWidth) <= 3.4e38 ? static_cast<float>(RefWidth) : 0.f;
    mtext.Attachment = static_cast<uint8_t>(Attachment >= 1 && Attachment <= 9 ? Attachment : 1);
    mtext.LineSpacingFactor =
        std::fabs(LineSpacingFactor) <= 3.4e38 ? static_cast<float>(LineSpacingFactor) : 1.f;
    mtext.LineSpacing = LineSpacing;
    mtext.Background = Background;
    if (std::isfinite(BackgroundScale)) mtext.BackgroundScale = BackgroundScale;
    mtext.BackgroundColor = BackgroundColor;
  }
};

// Dimensions -------------------------------------------------------------------------------

// DIMENSION of the seven kinds (types 20 to 26): the common part, the points of the kind,
// and the anonymous block that draws it. Fills the dimension the DXF reader makes.
class TdwgDimension : public TdwgEntity {
 public:
  explicit TdwgDimension(int type) : Type(type) { Model = std::make_unique<TkqDXFDimension>(); }

  int Type;
  TPoint3 Extrusion{0, 0, 1};
  TPoint3 TextMidpoint;
  int Flags = 0;
  std::string UserText;
  TPoint3 InsertionScale{1, 1, 1};
  double InsertionRotation = 0;  // degrees
  TPoint3 InsertionPoint;        // of the block
  TPoint3 DefinitionPoint;       // DXF group 10
  TPoint3 Points[4];             // DXF groups 13, 14, 15 and 16
  uint32_t BlockHandle = 0;
  double Rotation = 0;  // degrees, of a linear dimension's line
  bool ArcLeader = false;
  TPoint3 Leader1, Leader2;  // of an arc length

 protected:
  void ReadEntityData(TBitReader& bits) override {
    Extrusion = bits.Read3BD();
    TextMidpoint = bits.Read2RD();
    TextMidpoint.Z = bits.BD();  // elevation
    Flags = bits.RC();
    UserText = DwgText(bits);
    bits.BD();  // text rotation
    bits.BD();  // horizontal direction
    InsertionScale = bits.Read3BD();
    InsertionRotation = bits.BD() * kDwgRadToDeg;
    if (Release >= TdwgRelease::R2000) {
      bits.BS();  // attachment
      bits.BS();  // line spacing style
      bits.BD();  // line spacing factor
      bits.BD();  // actual measurement
    }
    InsertionPoint = bits.Read2RD();
    switch (Type) {
      case 20:  // ordinate
        DefinitionPoint = bits.Read3BD();
        Points[0] = bits.Read3BD();
        Points[1] = bits.Read3BD();
        Flags |= bits.RC();
        break;
      case 21:  // linear
      case 22:  // aligned
        Points[0] = bits.Read3BD();
        Points[1] = bits.Read3BD();
        DefinitionPoint = bits.Read3BD();
        bits.BD();  // extension line rotation (oblique)
        if (Type == 21) Rotation = bits.BD() * kDwgRadToDeg;
        break;
      case 23:  // angular, three points
        DefinitionPoint = bits.Read3BD();
        Points[0] = bits.Read3BD();
        Points[1] = bits.Read3BD();
        Points[2] = bits.Read3BD();
        break;
      case 24:  // angular, two lines
        Points[3] = bits.Read2RD();
        Points[0] = bits.Read3BD();
        Points[1] = bits.Read3BD();
        Points[2] = bits.Read3BD();
        DefinitionPoint = bits.Read3BD();
        break;
      case kDwgArcDimensionType:
        DefinitionPoint = bits.Read3BD();
        Points[0] = bits.Read3BD();
        Points[1] = bits.Read3BD();
        Points[2] = bits.Read3BD();  // centre
        bits.B();                    // partial arc
        bits.BD();                   // start and end parameters
        bits.BD();
        ArcLeader = bits.B() != 0;
        Leader1 = bits.Read3BD();
        Leader2 = bits.Read3BD();
        break;
      case 26:  // diameter: the far point (DXF 15) comes first
        Points[2] = bits.Read3BD();
        DefinitionPoint = bits.Read3BD();
        bits.BD();  // leader length
        break;
      default:  // radius
        DefinitionPoint = bits.Read3BD();
        Points[2] = bits.Read3BD();
        bits.BD();  // leader length
        break;
    }
  }
  void ReadEntityHandles(TBitReader& bits) override {
    H(bits);  // dimension style
    BlockHandle = H(bits).Handle;
  }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& dim = static_cast<TkqDXFDimension&>(*Model);
    // The object types in the order of the DXF kinds: rotated, aligned, angular,
    // diameter, radius, three-point angular, ordinate.
    static constexpr uint8_t kKindOfType[] = {6, 0, 1, 5, 2, 4, 3};
    // An arc length is stored as the three-point angular dimension DXF files call it.
    const bool arc = Type == kDwgArcDimensionType;
    dim.DimType = arc ? 5 : kKindOfType[(Type - 20) % 7];
    dim.ArcLength = arc;
    dim.ArcLeader = ArcLeader;
    dim.Leader1 = Leader1;
    dim.Leader2 = Leader2;
    // Bit 0 of the flags: the text is at its default place.
    if ((Flags & 1) == 0) dim.DimType |= kDimUserText;
    dim.Extrusion = Extrusion;
    dim.TextMidPoint = TextMidpoint;
    dim.DefPoint = DefinitionPoint;
    dim.ExtPoint1 = Points[0];
    dim.ExtPoint2 = Points[1];
    dim.ExtPoint3 = Points[2];
    dim.ArcPoint = Points[3];
    dim.LinearAngle = Rotation;
    dim.Point = InsertionPoint;
    dim.UserText = UserText;
    dim.DeferredConverter = &reader.Converter();
    // Without its block the load step generates one from the definition points.
    dim.Block = reader.GetObjectAs<TkqDXFBlock>(BlockHandle);
  }
};

// LEADER ------------------------------------------------------------------------------------

// Fills the leader the DXF reader makes for the same record.
class TdwgLeader : public TdwgEntity {
 public:
  TdwgLeader() { Model = std::make_unique<TkqDXFLeader>(); }

  bool SplinePath = false;
  std::vector<TPoint3> Points;
  TPoint3 Extrusion{0, 0, 1};
  double ArrowRotation = 0;  // degrees, from the X direction
  bool HookLine = false;
  double ArrowSize = 0;
  double DimScale = 0;
  uint32_t ArrowBlock = 0;
  bool HasArrow = true;

 protected:
  void ReadEntityData(TBitReader& bits) override {
    bits.B();
    bits.BS();  // annotation type
    SplinePath = bits.BS() == 1;
    const int32_t count = bits.BL();
    // A point takes six bits at least.
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 6)) return;
    Points.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) Points.push_back(bits.Read3BD());
    bits.Read3BD();  // end point projection
    Extrusion = bits.Read3BD();
    const TPoint3 x = bits.Read3BD();
    ArrowRotation = std::atan2(x.Y, x.X) * kDwgRadToDeg;
    bits.Read3BD();  // offset to the block insertion
    if (Release >= TdwgRelease::R14) bits.Read3BD();
    if (Release < TdwgRelease::R2000) bits.BD();  // dimension gap
    bits.BD();                                    // box height
    bits.BD();                                    // box width
    HookLine = bits.B() != 0;
    HasArrow = bits.B() != 0;
    if (Release < TdwgRelease::R2000) {
      bits.BS();
      const double size = bits.BD();
      if (ArrowSize == 0) ArrowSize = size;
      bits.B();
      bits.B();
      bits.BS();
    }
    bits.BS();
    bits.B();
    bits.B();
  }

  void ReadExtendedData(TBitReader& bits, uint64_t endBit) override {
    // The dimension overrides of the leader: 70 names the variable, the 40 after it
    // gives its value; a 5 item names the arrow block.
    int variable = 0;
    ReadEedItems(bits, endBit, [this, &variable](const TdwgEedItem& item) {
      if (item.Code == 5) ArrowBlock = item.Handle;
      if (item.Code == 70) variable = item.Integer;
      if (item.Code == 40 && variable == 40) DimScale = item.Real;
      if (item.Code == 40 && variable == 41) ArrowSize = item.Real;
    });
  }

  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& leader = static_cast<TkqDXFLeader&>(*Model);
    leader.Vertices = Points;
    leader.SplinePath = SplinePath;
    leader.HasArrow = HasArrow;
    leader.Extrusion = Extrusion;
    auto size = [](double v) { return v > 0 && v <= 3.4e38 ? static_cast<float>(v) : 0.f; };
    // Not overridden: the header's values, which a DWG file keeps outside the text header.
    const TdwgHeaderValues& header = reader.Converter().Structure.Header;
    leader.ArrowSizeValue = size(ArrowSize > 0 ? ArrowSize : header.DimAsz);
    leader.DimScale = size(DimScale > 0 ? DimScale : header.DimScale);
    if (auto* block = reader.GetObjectAs<TkqDXFBlock>(ArrowBlock))
      leader.ArrowInsert->Block = block;
  }
};

// HATCH ---------------------------------------------------------------------------------------

struct TdwgHatchEdge {
  int Type = 0;    // 1 line, 2 circular arc, 3 elliptic arc, 4 spline; 0 polyline vertex
  TPoint3 P1, P2;  // line ends, or centre and major-axis end
  double Radius = 0, Ratio = 0, StartAngle = 0, EndAngle = 0;  // angles in degrees
  bool CounterClockwise = true;
  double Bulge = 0;
  int Degree = 0;
  std::vector<double> Knots;
  std::vector<TPoint3> ControlPoints;  // Z: the weight of rational splines
};

struct TdwgHatchPath {
  int32_t Flags = 0;
  bool Polyline = false;
  std::vector<TdwgHatchEdge> Edges;
};

struct TdwgHatchLine {
  double Angle = 0;  // degrees
  TPoint3 Base, Offset;
  std::vector<double> Dashes;
};

// Fills the hatch the DXF reader makes for the same record.
class TdwgHatch : public TdwgEntity {
 public:
  TdwgHatch() { Model = std::make_unique<TkqCADHatch>(); }

  double Elevation = 0;
  TPoint3 Extrusion{0, 0, 1};
  std::string PatternName;
  bool Solid = false;
  std::vector<TdwgHatchPath> Paths;
  int Style = 0;
  std::vector<TdwgHatchLine> Lines;
  bool Gradient = false;
  std::string GradientName;
  double GradientAngle = 0;  // degrees
  double GradientShift = 0;
  bool OneColor = false;
  double Tint = 0;
  std::vector<TkqColor> GradientColors;

 protected:
  void ReadEntityData(TBitReader& bits) override {
    if (Release >= TdwgRelease::R2004 && !ReadGradient(bits)) return;
    Elevation = bits.BD();
    Extrusion = bits.Read3BD();
    PatternName = DwgText(bits);
    Solid = bits.B() != 0;
    bits.B();  // associative
    const int32_t paths = bits.BL();
    // A path takes its flags and a count: four bits at least.
    if (paths < 0 || !bits.FitsCount(static_cast<uint64_t>(paths), 4)) return;
    bool pixelSize = false;
    for (int32_t i = 0; i < paths && !bits.Failed(); ++i) {
      TdwgHatchPath path;
      path.Flags = bits.BL();
      if (path.Flags & 4) pixelSize = true;
      path.Polyline = (path.Flags & 2) != 0;
      if (path.Polyline)
        ReadPolylinePath(bits, path);
      else
        ReadEdgePath(bits, path);
      const int32_t sources = bits.BL();  // boundary objects, in the handles
      if (sources > 0) sourceHandles_ += sources;
      Paths.push_back(std::move(path));
    }
    Style = bits.BS();
    bits.BS();  // pattern type
    if (!Solid) {
      bits.BD();  // angle
      bits.BD();  // scale or spacing
      bits.B();   // double
      const int lines = bits.BS();
      // A line takes five values and a count: twelve bits at least.
      if (lines < 0 || !bits.FitsCount(static_cast<uint64_t>(lines), 12)) return;
      for (int i = 0; i < lines && !bits.Failed(); ++i) {
        TdwgHatchLine line;
        line.Angle = bits.BD() * kDwgRadToDeg;
        line.Base = bits.Read2BD();
        line.Offset = bits.Read2BD();
        const int dashes = bits.BS();
        if (dashes < 0 || !bits.FitsCount(static_cast<uint64_t>(dashes), 2)) return;
        for (int k = 0; k < dashes; ++k) line.Dashes.push_back(bits.BD());
        Lines.push_back(std::move(line));
      }
    }
    if (pixelSize) bits.BD();
    const int32_t seeds = bits.BL();
    if (seeds < 0 || !bits.FitsCount(static_cast<uint64_t>(seeds), 128)) return;
    bits.Skip(uint64_t{128} * static_cast<uint64_t>(seeds));
  }

  void ReadEntityHandles(TBitReader& bits) override {
    if (!bits.FitsCount(sourceHandles_, 8)) return;
    for (uint64_t i = 0; i < sourceHandles_; ++i) H(bits);
  }

  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& hatch = static_cast<TkqCADHatch&>(*Model);
    hatch.Elevation = {0, 0, Elevation};
    hatch.Extrusion = Extrusion;
    hatch.PatternName = PatternName;
    hatch.Solid = Solid;
    hatch.IslandStyle = Style;
    if (Gradient) {
      hatch.Gradient = true;
      hatch.GradientName = GradientName;
      hatch.GradientAngle = GradientAngle;
      hatch.GradientShift = GradientShift;
      if (!GradientColors.empty()) hatch.PenColor = GradientColors.front();
      if (OneColor && !GradientColors.empty())
        hatch.SecondColor = GradientTintColor(GradientColors.front(), Tint);
      else if (GradientColors.size() >= 2)
        hatch.SecondColor = GradientColors[1];
    }
    for (const TdwgHatchPath& path : Paths) {
      Tkq2DBoundaryList& list = hatch.Boundaries.emplace_back();
      list.Flags = path.Flags;
      if (path.Polyline) {
        Tkq2DCurve& poly = list.Edges.emplace_back();
        poly.Type = Tkq2DCurve::Polyline;
        for (const TdwgHatchEdge& v : path.Edges)
          poly.Vertices.push_back({v.P1.X, v.P1.Y, v.Bulge});
        continue;
      }
      for (const TdwgHatchEdge& e : path.Edges) {
        Tkq2DCurve& edge = list.Edges.emplace_back();
        edge.Type = static_cast<uint8_t>(e.Type);
        edge.P1 = e.P1;
        edge.P2 = e.P2;
        edge.Radius = e.Type == Tkq2DCurve::Ellipse ? e.Ratio : e.Radius;
        edge.StartAngle = e.StartAngle;
        edge.EndAngle = e.EndAngle;
        edge.CounterClockwise = e.CounterClockwise;
        edge.Knots = e.Knots;
        for (const TPoint3& p : e.ControlPoints) edge.Vertices.push_back({p.X, p.Y, 0});
      }
    }
    if (!Solid)
      for (const TdwgHatchLine& line : Lines)
        hatch.PatternLines.push_back({line.Angle, line.Base, line.Offset, line.Dashes});
  }

 private:
  // Release 2004: the gradient; false when its data do not hold together.
  bool ReadGradient(TBitReader& bits) {
    const int32_t isGradient = bits.BL();
    Gradient = isGradient != 0;
    bits.BL();
    GradientAngle = bits.BD() * kDwgRadToDeg;
    GradientShift = bits.BD();
    const int32_t singleColor = bits.BL();
    OneColor = singleColor != 0;
    Tint = bits.BD();
    const int32_t colors = bits.BL();
    if (!isGradient && colors != 0 && !singleColor) return false;
    if (colors < 0 || !bits.FitsCount(static_cast<uint64_t>(colors), 48)) return false;
    for (int32_t i = 0; i < colors; ++i) {
      bits.BD();  // the colour's place in the blend
      uint32_t value = 0;
      const int32_t index = bits.CMC(&value);
      GradientColors.push_back(DwgColor(index, value));
    }
    GradientName = DwgText(bits);
    return true;
  }

  static void ReadPolylinePath(TBitReader& bits, TdwgHatchPath& path) {
    const bool bulges = bits.B() != 0;
    bits.B();  // closed
    const int32_t count = bits.BL();
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 128)) return;
    for (int32_t k = 0; k < count; ++k) {
      TdwgHatchEdge e;
      e.P1 = bits.Read2RD();
      if (bulges) e.Bulge = bits.BD();
      path.Edges.push_back(e);
    }
  }

  static void ReadEdgePath(TBitReader& bits, TdwgHatchPath& path) {
    const int32_t count = bits.BL();
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 8)) return;
    for (int32_t k = 0; k < count && !bits.Failed(); ++k) {
      TdwgHatchEdge e;
      e.Type = bits.RC();
      switch (e.Type) {
        case 1:
          e.P1 = bits.Read2RD();
          e.P2 = bits.Read2RD();
          break;
        case 2:
          e.P1 = bits.Read2RD();
          e.Radius = bits.BD();
          e.StartAngle = bits.BD() * kDwgRadToDeg;
          e.EndAngle = bits.BD() * kDwgRadToDeg;
          e.CounterClockwise = bits.B() != 0;
          break;
        case 3:
          e.P1 = bits.Read2RD();
          e.P2 = bits.Read2RD();
          e.Ratio = bits.BD();
          e.StartAngle = bits.BD() * kDwgRadToDeg;
          e.EndAngle = bits.BD() * kDwgRadToDeg;
          e.CounterClockwise = bits.B() != 0;
          break;
        case 4: {
          e.Degree = bits.BL();
          const bool rational = bits.B() != 0;
          bits.B();  // periodic
          const int32_t knots = bits.BL();
          const int32_t controls = bits.BL();
          if (knots < 0 || controls < 0 ||
              !bits.FitsCount(
                  static_cast<uint64_t>(knots) * 2 + static_cast<uint64_t>(controls) * 128, 1))
            return;
          for (int32_t i = 0; i < knots; ++i) e.Knots.push_back(bits.BD());
          for (int32_t i = 0; i < controls; ++i) {
            TPoint3 p = bits.Read2RD();
            p.Z = rational ? bits.BD() : 1;
            e.ControlPoints.push_back(p);
          }
          break;
        }
        default:
          // No edge of this kind exists: what follows cannot be read.
          bits.Fail();
          return;
      }
      path.Edges.push_back(std::move(e));
    }
  }

  uint64_t sourceHandles_ = 0;
};

// Raster images -------------------------------------------------------------------------------

class TdwgImageEnt : public TdwgEntity {
 public:
  TdwgImageEnt() { Model = std::make_unique<TkqDXFImageEnt>(); }

  TPoint3 Insertion, UVector, VVector;
  TPoint3 Size;  // pixels
  int DisplayFlags = 0;
  bool Clipping = false;
  int Brightness = 50, Contrast = 50, Fade = 0;
  int ClipType = 1;
  std::vector<TPoint3> Clip;
  uint32_t DefinitionHandle = 0;

 protected:
  void ReadEntityData(TBitReader& bits) override {
    bits.BL();  // class version
    Insertion = bits.Read3BD();
    UVector = bits.Read3BD();
    VVector = bits.Read3BD();
    Size = bits.Read2RD();
    DisplayFlags = bits.BS();
    Clipping = bits.B() != 0;
    Brightness = std::min<int>(bits.RC(), 100);
    Contrast = std::min<int>(bits.RC(), 100);
    Fade = std::min<int>(bits.RC(), 100);
    ClipType = bits.BS();
    int32_t count = 2;
    if (ClipType != 1) count = bits.BL();
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 128)) return;
    for (int32_t i = 0; i < count; ++i) Clip.push_back(bits.Read2RD());
  }
  void ReadEntityHandles(TBitReader& bits) override { DefinitionHandle = H(bits).Handle; }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& image = static_cast<TkqDXFImageEnt&>(*Model);
    CopyPlacement(image);
    image.DisplayFlags = DisplayFlags;
    image.Brightness = Brightness;
    image.Contrast = Contrast;
    image.Fade = Fade;
    image.ImageDefHandle = static_cast<int32_t>(DefinitionHandle);
  }

  // The corners and the clip boundary, which images and wipeouts share.
  template <class T>
  void CopyPlacement(T& m) const {
    m.Insertion = Insertion;
    m.UVector = UVector;
    m.VVector = VVector;
    m.Size = Size;
    m.Clipping = Clipping;
    m.ClipType = ClipType;
    m.ClipPoints = Clip;
  }
};

// A wipeout is stored as an image without a definition: its clip boundary is the mask.
class TdwgWipeout : public TdwgImageEnt {
 public:
  TdwgWipeout() { Model = std::make_unique<TkqDXFWipeout>(); }

 protected:
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    CopyPlacement(static_cast<TkqDXFWipeout&>(*Model));
  }
};

class TdwgImageDef : public TdwgObject {
 public:
  TdwgImageDef() { Model = std::make_unique<TkqDXFImageDef>(); }

  TPoint3 Size;  // pixels
  std::string FileName;

  void ReadData(TBitReader& bits) override {
    ReadObjectHead(bits);
    bits.BL();  // class version
    Size = bits.Read2RD();
    FileName = DwgText(bits);
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
  }
  void ResolveReferences(TdwgReader&) override {
    auto& def = static_cast<TkqDXFImageDef&>(*Model);
    def.FileName = FileName;
    def.Size = Size;
  }
  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }
  // Definitions live in the objects dictionary, which the model does not keep: the
  // drawing holds them, and the images find them by handle.
  bool KeptWithoutOwner() const override { return true; }
};

// OLE frames ---------------------------------------------------------------------------------

class TdwgOLE2Frame : public TdwgEntity {
 public:
  TdwgOLE2Frame() { Model = std::make_unique<TkqDXFOle2Frame>(); }

  int Flags = 0;
  TPoint3 UpperLeft, LowerRight;
  int ObjectType = 0;
  std::string Data;  // the embedded object after the frame's 128-byte head

 protected:
  void ReadEntityData(TBitReader& bits) override {
    // The head of the data: 2 bytes, four corners as raw points, 22 bytes, the object's
    // type, 7 bytes; 128 bytes in all.
    constexpr uint32_t kHead = 128;
    Flags = bits.BS();
    if (Release >= TdwgRelease::R2000) bits.BS();  // mode
    const auto length = static_cast<uint32_t>(bits.BL());
    // Data shorter than their head, or longer than the object, are no frame's data.
    if (length < kHead || length > bits.BitsLeft() / 8) return;
    bits.Skip(16);
    TPoint3 corners[4];
    for (TPoint3& c : corners) c = bits.Read3RD();
    UpperLeft = corners[0];
    LowerRight = corners[2];
    bits.Skip(176);
    ObjectType = bits.RC();
    bits.Skip(56);
    Data.resize(length - kHead);
    bits.ReadBytes(reinterpret_cast<uint8_t*>(Data.data()), Data.size());
    if (Release >= TdwgRelease::R2000) bits.RC();
  }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& frame = static_cast<TkqDXFOle2Frame&>(*Model);
    frame.Point = UpperLeft;
    frame.LowerRight = LowerRight;
    frame.ObjectType = static_cast<uint8_t>(ObjectType);
    frame.Data = std::move(Data);
  }
};

// ACIS bodies --------------------------------------------------------------------------------

// ACAD_TABLE: a block reference in front (insertion point, scale, rotation, extrusion,
// attributes) and the cells after it; the table draws through its block, so the cells are
// passed over: the handles are read from where the object says they begin.
class TdwgAcadTable : public TdwgEntity {
 public:
  TdwgAcadTable() { Model = std::make_unique<TkqDXFAcadTable>(); }

 protected:
  void ReadEntityData(TBitReader& bits) override {
    static_cast<TkqDXFAcadTable&>(*Model).InsertionPoint = bits.Read3BD();
  }
  void ReadEntityHandles(TBitReader& bits) override { blockHandle_ = H(bits).Handle; }
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    if (const auto* block = reader.GetObjectAs<TkqDXFBlock>(blockHandle_))
      static_cast<TkqDXFAcadTable&>(*Model).BlockName = block->Name;
  }

 private:
  uint32_t blockHandle_ = 0;
};

// REGION (37), 3DSOLID (38) and BODY (39): the body's SAT text goes to the model, which
// draws its edges.
class TdwgAcisBody : public TdwgEntity {
 public:
  explicit TdwgAcisBody(int type) {
    if (type == 37)
      Model = std::make_unique<TkqDXFRegion>();
    else if (type == 38)
      Model = std::make_unique<TkqDXF3dSolid>();
    else
      Model = std::make_unique<TkqDXFBody>();
  }

  TdwgAcisData Acis;

 protected:
  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    auto& body = static_cast<TkqDXFACISEntity&>(*Model);
    ResolveLineType(reader, body.Pen->LineTypeRule, body.Pen->Pattern);
    body.Pen->LineWeight = static_cast<float>(LineWeight / 100.0);
    body.Data.clear();
    if (!Acis.Empty) body.AddPlainText(Acis.Text);
  }

  void ReadEntityData(TBitReader& bits) override {
    // The data end where the handles begin: the body's blocks never reach past them.
    TBitReader data = bits;
    data.Limit(HandleStart);
    Acis = ReadAcisData(data);
    if (data.Failed())
      bits.Fail();
    else
      bits.Seek(data.Position());
  }
};

}  // namespace

std::unique_ptr<TdwgObject> MakeDwgPendingReader(int type) {
  switch (type) {
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case kDwgArcDimensionType:
      return std::make_unique<TdwgDimension>(type);
    case 37:
    case 38:
    case 39:
      return std::make_unique<TdwgAcisBody>(type);
    case kDwgAcadTableType:
      return std::make_unique<TdwgAcadTable>();
    case 44:
      return std::make_unique<TdwgMText>();
    case 45:
      return std::make_unique<TdwgLeader>();
    case 54:
      return std::make_unique<TdwgImageEnt>();
    case 55:
      return std::make_unique<TdwgImageDef>();
    case 74:
      return std::make_unique<TdwgOLE2Frame>();
    case 78:
      return std::make_unique<TdwgHatch>();
    case kDwgWipeoutType:
      return std::make_unique<TdwgWipeout>();
    default:
      return nullptr;
  }
}

}  // namespace draftwell
