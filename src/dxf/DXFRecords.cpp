#include "dxf/DXFRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dxf/DXF.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

template <typename T>
std::unique_ptr<TkqDXFEntity> Make() {
  return std::make_unique<T>();
}

// Sorted by name (byte order); a test checks the order.
constexpr TdxfRecordKind kRecordKinds[] = {
    {"3DFACE", TdxfKind::Face, &Make<TkqDXF3dFace>},
    {"3DSOLID", TdxfKind::Generic, nullptr},
    {"ACAD_TABLE", TdxfKind::Generic, nullptr},
    {"ARC", TdxfKind::Arc, &Make<TkqDXFArc>},
    {"ATTDEF", TdxfKind::Attdef, &Make<TkqDXFAttdef>},
    {"ATTRIB", TdxfKind::Attrib, &Make<TkqDXFAttrib>},
    {"BLOCK", TdxfKind::Block, &Make<TkqDXFBlock>},
    {"BLOCK_RECORD", TdxfKind::BlockRecord, &Make<TkqDXFBlockRecord>},
    {"BODY", TdxfKind::Generic, nullptr},
    {"CIRCLE", TdxfKind::Circle, &Make<TkqDXFCircle>},
    {"DIMASSOC", TdxfKind::Generic, nullptr},
    {"DIMENSION", TdxfKind::Generic, nullptr},
    {"DIMSTYLE", TdxfKind::DimStyle, &Make<TkqDXFEntity>},
    {"ELLIPSE", TdxfKind::Ellipse, &Make<TkqDXFEllipse>},
    {"ENDBLK", TdxfKind::EndMarker, nullptr},
    {"ENDSEC", TdxfKind::EndMarker, nullptr},
    {"ENDTAB", TdxfKind::EndMarker, nullptr},
    {"EOF", TdxfKind::EndMarker, nullptr},
    {"HATCH", TdxfKind::Generic, nullptr},
    {"IMAGE", TdxfKind::Generic, nullptr},
    {"IMAGEDEF", TdxfKind::Generic, nullptr},
    {"INSERT", TdxfKind::Insert, &Make<TkqDXFInsert>},
    {"LAYER", TdxfKind::Layer, &Make<TkqDXFLayer>},
    {"LAYOUT", TdxfKind::Layout, &Make<TkqDXFLayout>},
    {"LEADER", TdxfKind::Generic, nullptr},
    {"LINE", TdxfKind::Line, &Make<TkqDXFLine>},
    {"LTYPE", TdxfKind::LineType, &Make<TkqDXFLineType>},
    {"LWPOLYLINE", TdxfKind::LWPolyline, &Make<TkqDXFLWPolyline>},
    {"MTEXT", TdxfKind::Generic, nullptr},
    {"OLE2FRAME", TdxfKind::Generic, nullptr},
    {"POINT", TdxfKind::Point, &Make<TkqDXFPoint>},
    {"POLYLINE", TdxfKind::Polyline, &Make<TkqDXFPolyline>},
    {"REGION", TdxfKind::Generic, nullptr},
    {"SECTION", TdxfKind::Section, &Make<TkqDXFSection>},
    {"SEQEND", TdxfKind::EndMarker, nullptr},
    {"SOLID", TdxfKind::Solid, &Make<TkqDXFSolid>},
    {"SORTENTSTABLE", TdxfKind::SortEntsTable, &Make<TkqDXFSortEntsTable>},
    {"SPLINE", TdxfKind::Spline, &Make<TkqDXFSpline>},
    {"STYLE", TdxfKind::Style, &Make<TkqDXFStyle>},
    {"TABLE", TdxfKind::Section, &Make<TkqDXFTable>},
    {"TEXT", TdxfKind::Text, &Make<TkqDXFText>},
    {"VERTEX", TdxfKind::Vertex, &Make<TkqDXFVertex>},
    {"VIEWPORT", TdxfKind::Viewport, &Make<TkqDXFViewport>},
    {"VPORT", TdxfKind::Vport, &Make<TkqDXFVport>},
};

constexpr TdxfRecordKind kGenericKind{"", TdxfKind::Generic, nullptr};

constexpr std::string_view kSlotNames[8] = {"TABLES", "BLOCKS", "ENTITIES", "LTYPE",
                                            "LAYER",  "STYLE",  "DIMSTYLE", "BLOCK_RECORD"};

// Defaults of the generic slots; kinds change a few of them.
TdxfSlots DefaultSlots() {
  TdxfSlots s;
  s.Real[48 - 40] = 1;
  s.Int[62 - 60] = 256;
  return s;
}
const TdxfSlots kDefaultSlots = DefaultSlots();

double Real(std::string_view v) {
  return ParseFloatDef(v, 0);
}
// Values kept as 32-bit floats: beyond their range they would turn into infinities.
float Narrow(double v) {
  return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.f;
}
int32_t Int(std::string_view v) {
  return ParseIntDef(v, 0);
}
int32_t Handle(std::string_view v) {
  return HexToIntDef(v, -1);
}
std::string Trimmed(std::string_view v) {
  return std::string(TrimText(v));
}

}  // namespace

const TdxfRecordKind* RecordKinds(size_t& count) {
  count = std::size(kRecordKinds);
  return kRecordKinds;
}

const TdxfRecordKind& FindRecordKind(std::string_view name) {
  const auto* end = std::end(kRecordKinds);
  const auto* it =
      std::lower_bound(std::begin(kRecordKinds), end, name,
                       [](const TdxfRecordKind& k, std::string_view n) { return k.Name < n; });
  return (it != end && it->Name == name) ? *it : kGenericKind;
}

void TdxfRecord::Start(const TdxfRecordKind& kind, TdxfReader& reader) {
  reader_ = &reader;
  Kind = kind.Kind;
  Name = kind.Name;
  Line = reader.Line();
  Slots = kDefaultSlots;
  Model.reset();
  SourceStart = SourceEnd = nullptr;
  HasChildren = false;
  nameSeen_ = faceIndexSeen_ = lwVertexPending_ = sortHandleSeen_ = xdataAcad_ = false;
  splineControlPending_ = splineFitPending_ = false;
  xdataPointValues_ = xdataRealValues_ = 0;
  styleFace_ = layerLineType_ = layoutName_ = ownerHandle_ = {};
  layerFlags_ = 0;
  layerPlottable_ = true;
  layoutBlockRecord_ = -1;
  viewportStatus_ = 0;
  frozenLayers_.clear();
  frozenLayerNames_.clear();
  handles5_.clear();
  handles331_.clear();
  points10_.clear();
  points11_.clear();
  knots_.clear();
  weights_.clear();
  switch (Kind) {
    case TdxfKind::Section:
    case TdxfKind::Block:
      HasChildren = true;
      break;
    case TdxfKind::Style:
      Slots.Text[2] = "STANDARD";
      Slots.Text[3] = "txt";
      Slots.Real[41 - 40] = 1;
      Slots.Real[42 - 40] = 2.5;
      break;
    case TdxfKind::Vport:
      Slots.P[6] = {0, 0, 1};
      break;
    case TdxfKind::Layout:
      Slots.Int[67 - 60] = -1;
      break;
    case TdxfKind::Circle:
    case TdxfKind::Arc:
      Slots.Real[51 - 40] = 360;
      break;
    case TdxfKind::Ellipse:
      Slots.Real[42 - 40] = 2 * kPi;
      break;
    case TdxfKind::Insert:
      Slots.Real[41 - 40] = Slots.Real[42 - 40] = Slots.Real[43 - 40] = 1;
      break;
    case TdxfKind::Text:
    case TdxfKind::Attdef:
    case TdxfKind::Attrib:
      Slots.P[1] = {kNoAlignmentPoint, kNoAlignmentPoint, kNoAlignmentPoint};
      Slots.Real[41 - 40] = 1;
      break;
    case TdxfKind::Viewport:
      Slots.Int[68 - 60] = 1;
      Slots.Int[69 - 60] = 1;
      Slots.P[6] = {0, 0, 1};
      break;
    default:
      break;
  }
  if (kind.MakeModel) {
    Model = kind.MakeModel();
    reader.Announce(*Model);
  }
}

double TdxfRecord::ReadReal(std::string_view value) {
  const double v = Real(TrimText(value));
  // Beyond this no coordinate, size or factor of a drawing makes sense, and boxes of
  // such values overflow (the width of -1e308..1e308 is infinite). Read as 0, like a
  // number that does not parse.
  if (std::fabs(v) <= kMaxDrawingValue) return v;
  reader_->Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "number out of range",
                                  reader_->Line());
  return 0;
}

int32_t TdxfRecord::ReadLineWeight(std::string_view value) {
  // Hundredths of a millimetre up to 2.11 mm, or -1 by layer, -2 by block, -3 default.
  const int32_t v = Int(value);
  if (v >= -3 && v <= 211) return v;
  reader_->Converter().Report.Add(TkqLoadReport::TkqReportKind::Repaired,
                                  "line weight out of range", reader_->Line());
  return -3;
}

void TdxfRecord::StoreGeneric(int code, std::string_view value) {
  if (code >= 1 && code <= 9) {
    Slots.Text[code] = value;
  } else if (code >= 10 && code <= 37) {
    const int slot = code % 10;
    const double v = ReadReal(value);
    if (code < 20)
      Slots.P[slot].X = v;
    else if (code < 30)
      Slots.P[slot].Y = v;
    else
      Slots.P[slot].Z = v;
  } else if (code == 38) {
    Slots.Elevation = ReadReal(value);
  } else if (code == 39) {
    Slots.Thickness = ReadReal(value);
  } else if (code >= 40 && code <= 59) {
    Slots.Real[code - 40] = ReadReal(value);
  } else if (code >= 60 && code <= 79) {
    Slots.Int[code - 60] = Int(value);
  } else if (code == 210) {
    Slots.Extrusion.X = ReadReal(value);
  } else if (code == 220) {
    Slots.Extrusion.Y = ReadReal(value);
  } else if (code == 230) {
    Slots.Extrusion.Z = ReadReal(value);
  } else if (code == 370) {
    Slots.LineWeight = ReadLineWeight(value);
  }
}

void TdxfRecord::FlushLWVertex() {
  if (!lwVertexPending_ || !Model) return;
  TkqDXFVertex vertex;
  vertex.Point = {Slots.P[0].X, Slots.P[0].Y, Slots.Elevation};
  vertex.StartWidth = Narrow(Slots.Real[0]);
  vertex.EndWidth = Narrow(Slots.Real[1]);
  vertex.Bulge = Slots.Real[2];
  static_cast<TkqDXFPolyline&>(*Model).Vertices.push_back(vertex);
  Slots.Real[0] = Slots.Real[1] = Slots.Real[2] = 0;
  lwVertexPending_ = false;
}

void TdxfRecord::Store(int code, std::string_view value) {
  switch (Kind) {
    case TdxfKind::Section:
      if (code == 2) {
        if (nameSeen_) return;
        nameSeen_ = true;
      }
      break;
    case TdxfKind::LineType:
      // Group 46 scales a shape or text that an element carries, not the dashes.
      if (code == 49 && Model) {
        static_cast<TkqDXFLineType&>(*Model).Pattern.Add(ReadReal(value));
      }
      break;
    case TdxfKind::Layer:
      if (code == 6) layerLineType_ = value;
      if (code == 70) layerFlags_ = Int(value);
      if (code == 290) layerPlottable_ = Int(value) != 0;
      break;
    case TdxfKind::Style:
      if (code == 1000) styleFace_ = TrimText(value);
      break;
    case TdxfKind::Layout:
      if (code == 1) layoutName_ = value;
      if (code == 330) layoutBlockRecord_ = Handle(value);
      break;
    case TdxfKind::Block:
      if (code == 330) ownerHandle_ = value;
      break;
    case TdxfKind::Vertex:
      if (code >= 71 && code <= 74) faceIndexSeen_ = true;
      break;
    case TdxfKind::LWPolyline:
      if (code == 10) {
        FlushLWVertex();
        lwVertexPending_ = true;
      } else if (code == 90 && Model) {
        // A vertex takes at least two pairs of a few bytes: never reserve past the file.
        const auto count = static_cast<size_t>(std::max(0, Int(value)));
        const size_t left = static_cast<size_t>(reader_->Converter().SourceEnd() - value.data());
        static_cast<TkqDXFPolyline&>(*Model).Vertices.reserve(std::min(count, left / 12));
      }
      break;
    case TdxfKind::Viewport:
      switch (code) {
        case 90:
          viewportStatus_ = Int(value);
          break;
        case 341:
          frozenLayers_.push_back(Handle(value));
          break;
        case 1001:
          xdataAcad_ = TrimText(value) == "ACAD";
          break;
        case 1003:
          if (xdataAcad_) frozenLayerNames_.push_back(value);
          break;
        case 1010:
        case 1020:
        case 1030:
          if (xdataAcad_) {
            const int axis = code / 10 - 101;
            const double v = ReadReal(value);
            const int n = xdataPointValues_++;
            TPoint3& p = n < 3 ? Slots.P[7] : Slots.P[6];
            if (n < 6) (axis == 0 ? p.X : axis == 1 ? p.Y : p.Z) = v;
          }
          break;
        case 1040:
          if (xdataAcad_) {
            const double v = ReadReal(value);
            switch (xdataRealValues_++) {
              case 0:
                Slots.Real[51 - 40] = v;
                break;
              case 1:
                Slots.Real[45 - 40] = v;
                break;
              case 2:
                Slots.P[2].X = v;
                break;
              case 3:
                Slots.P[2].Y = v;
                break;
              default:
                break;
            }
          }
          break;
        default:
          break;
      }
      break;
    case TdxfKind::Spline:
      // Each group 10 (11) closes the control (fit) point collected so far.
      if (code == 10) {
        if (splineControlPending_) points10_.push_back(Slots.P[0]);
        splineControlPending_ = true;
      } else if (code == 11) {
        if (splineFitPending_) points11_.push_back(Slots.P[1]);
        splineFitPending_ = true;
      } else if (code == 40) {
        knots_.push_back(Narrow(ReadReal(value)));
      } else if (code == 41) {
        weights_.push_back(ReadReal(value));
      }
      break;
    case TdxfKind::SortEntsTable:
      if (code == 5) {
        if (!sortHandleSeen_ && handles331_.empty()) {
          sortHandleSeen_ = true;
          break;  // the table's own handle: stored below
        }
        handles5_.push_back(Handle(value));
        return;
      }
      if (code == 331) {
        handles331_.push_back(Handle(value));
        return;
      }
      break;
    default:
      break;
  }
  StoreGeneric(code, value);
}

void TdxfRecord::CommonCommit(TkqDXFConverter& converter) {
  TkqDXFEntity& m = *Model;
  m.SetHandle(Handle(Slots.Text[5]));
  if (!Slots.Text[8].empty()) {
    TkqDXFLayer* layer = converter.FindLayer(Slots.Text[8]);
    m.SetLayer(layer);
    layer->Used = true;
  }
  m.SetLineTypeScale(Slots.Real[48 - 40]);
  m.SetVisible(Slots.I(60) == 0);
  m.SetColor(ACIToColor(Slots.I(62)));
  m.SetLayoutIndex(Slots.I(67) != 0 ? 1 : 0);
  if (m.ExpectsChildren()) HasChildren = true;
  m.SetSourceStart(SourceStart);
  m.SetSourceEnd(SourceEnd);
}

void TdxfRecord::PenLineCommit(TkqDXFConverter& converter) {
  CommonCommit(converter);
  auto& line = static_cast<TkqDXFPenLine&>(*Model);
  if (!Slots.Text[6].empty()) line.SetLineType(converter.FindLineType(Slots.Text[6]));
  line.Point1 = Slots.P[0];
  line.Extrusion = Slots.Extrusion;
  line.Thickness = Narrow(Slots.Thickness);
  line.LineWeight = Narrow(Slots.LineWeight / 100.0);
}

void TdxfRecord::PolylineCommit(TkqDXFConverter& converter) {
  PenLineCommit(converter);
  auto& poly = static_cast<TkqDXFPolyline&>(*Model);
  poly.DefaultStartWidth = Narrow(Slots.G(40));
  poly.DefaultEndWidth = Narrow(Slots.G(41));
  poly.GlobalWidth = Narrow(Slots.G(43));
  poly.Flags = Slots.I(70);
  poly.MeshM = Slots.I(73) != 0 ? Slots.I(73) : Slots.I(71);
  poly.MeshN = Slots.I(74) != 0 ? Slots.I(74) : Slots.I(72);
}

void TdxfRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  const TdxfSlots& s = Slots;
  switch (Kind) {
    case TdxfKind::Section: {
      CommonCommit(converter);
      const std::string name = UpperCase(s.Text[2]);
      if (auto* section = dynamic_cast<TkqDXFSection*>(Model.get()))
        section->Name = name;
      else
        static_cast<TkqDXFTable&>(*Model).Name = name;
      const int index = IndexOfText(name, kSlotNames, 7);
      if (index <= 7) converter.SetSection(index, Model.get());
      break;
    }
    case TdxfKind::LineType:
      CommonCommit(converter);
      static_cast<TkqDXFLineType&>(*Model).Name = std::string(s.Text[2]);
      break;
    case TdxfKind::Layer: {
      CommonCommit(converter);
      auto& layer = static_cast<TkqDXFLayer&>(*Model);
      layer.Name = std::string(s.Text[2]);
      layer.Flags = static_cast<uint8_t>(layerFlags_);
      layer.Plottable = layerPlottable_;
      if (!layerLineType_.empty()) layer.Pattern = converter.LineTypePattern(layerLineType_);
      break;
    }
    case TdxfKind::BlockRecord:
      CommonCommit(converter);
      static_cast<TkqDXFBlockRecord&>(*Model).Name = std::string(s.Text[2]);
      break;
    case TdxfKind::Style: {
      CommonCommit(converter);
      auto& style = static_cast<TkqDXFStyle&>(*Model);
      style.Name = std::string(s.Text[2]);
      style.FixedHeight = Narrow(s.G(40));
      style.WidthFactor = Narrow(s.G(41));
      style.LastHeight = Narrow(s.G(42));
      style.ObliqueAngle = Narrow(s.G(50));
      style.Flags = static_cast<uint8_t>(s.I(70));
      style.GenerationFlags = static_cast<uint8_t>(s.I(71));
      style.FontFile = Trimmed(s.Text[3]);
      if (style.FontFile.empty()) style.FontFile = DefaultSHXFontName();
      style.BigFontFile = Trimmed(s.Text[4]);
      style.FaceName = std::string(styleFace_);
      break;
    }
    case TdxfKind::Vport:
      // The first "*ACTIVE" entry gives the view; every entry is kept without properties.
      if (UpperCase(s.Text[2]) == "*ACTIVE" && !converter.ActiveViewTaken) {
        converter.ViewDirection = s.P[6];
        converter.ViewTwist = Narrow(s.G(51));
        converter.CircleZoomPercent = s.I(72);
      }
      break;
    case TdxfKind::Layout: {
      CommonCommit(converter);
      auto& layout = static_cast<TkqDXFLayout&>(*Model);
      if (!layoutName_.empty()) layout.Name = std::string(layoutName_);
      layout.BlockRecordHandle = layoutBlockRecord_;
      layout.Reserved = s.I(72);
      layout.LayoutIndex = s.I(67);
      break;
    }
    case TdxfKind::Block: {
      CommonCommit(converter);
      auto& block = static_cast<TkqDXFBlock&>(*Model);
      block.Name = Trimmed(s.Text[2]);
      block.XrefPath = Trimmed(s.Text[1]);
      block.BasePoint = s.P[0];
      block.Flags = static_cast<uint8_t>(s.I(70));
      block.OwnerHandle = UpperCase(ownerHandle_);
      break;
    }
    case TdxfKind::Line:
    case TdxfKind::Point:
      PenLineCommit(converter);
      static_cast<TkqDXFLine&>(*Model).Point2 = s.P[1];
      break;
    case TdxfKind::Solid:
    case TdxfKind::Face: {
      PenLineCommit(converter);
      auto& solid = static_cast<TkqDXFSolid&>(*Model);
      solid.Point2 = s.P[1];
      solid.Point3 = s.P[2];
      solid.Point4 = s.P[3];
      if (Kind == TdxfKind::Face) static_cast<TkqDXF3dFace&>(*Model).EdgeFlags = s.I(70);
      break;
    }
    case TdxfKind::Vertex: {
      CommonCommit(converter);
      auto& v = static_cast<TkqDXFVertex&>(*Model);
      v.Point = s.P[0];
      v.StartWidth = Narrow(s.G(40));
      v.EndWidth = Narrow(s.G(41));
      v.Bulge = s.G(42);
      v.Flags = static_cast<uint8_t>(s.I(70));
      if (faceIndexSeen_)
        for (int k = 0; k < 4; ++k) v.SetFaceIndex(k, s.I(71 + k));
      break;
    }
    case TdxfKind::Polyline:
      PolylineCommit(converter);
      break;
    case TdxfKind::LWPolyline:
      FlushLWVertex();
      PolylineCommit(converter);
      break;
    case TdxfKind::Circle:
    case TdxfKind::Arc:
    case TdxfKind::Ellipse: {
      if (Kind == TdxfKind::Ellipse) {
        Slots.Real[50 - 40] = RadToDeg(s.G(41));
        Slots.Real[51 - 40] = RadToDeg(s.G(42));
      }
      PolylineCommit(converter);
      auto& circle = static_cast<TkqDXFCircle&>(*Model);
      circle.Radius = s.G(40);
      if (Kind != TdxfKind::Circle) {
        auto& arc = static_cast<TkqDXFArc&>(*Model);
        arc.StartAngle = s.G(50);
        arc.EndAngle = s.G(51);
      }
      if (Kind == TdxfKind::Ellipse) {
        auto& ellipse = static_cast<TkqDXFEllipse&>(*Model);
        ellipse.MajorAxis = s.P[1];
        ellipse.Ratio = s.G(40);
      }
      break;
    }
    case TdxfKind::Spline: {
      if (splineControlPending_) points10_.push_back(s.P[0]);
      if (splineFitPending_) points11_.push_back(s.P[1]);
      splineControlPending_ = splineFitPending_ = false;
      PolylineCommit(converter);
      auto& spline = static_cast<TkqDXFSpline&>(*Model);
      spline.ControlPoints = std::move(points10_);
      spline.FitPoints = std::move(points11_);
      spline.Knots = knots_;
      spline.StartTangent = s.P[2];
      spline.EndTangent = s.P[3];
      // Degree and weights are kept so that quadratic and rational splines (circles and
      // ellipses saved as NURBS) are evaluated as the file describes them.
      spline.Degree = s.I(71);
      spline.Weights = std::move(weights_);
      break;
    }
    case TdxfKind::Insert: {
      CommonCommit(converter);
      auto& insert = static_cast<TkqDXFInsert&>(*Model);
      insert.Point = s.P[0];
      insert.Extrusion = s.Extrusion;
      insert.Scale = {s.G(41), s.G(42), s.G(43)};
      insert.Angle = Narrow(s.G(50));
      insert.DeferredConverter = &converter;
      insert.Block = insert.FindBlock(converter, std::string(s.Text[2]));
      break;
    }
    case TdxfKind::Text:
    case TdxfKind::Attdef:
    case TdxfKind::Attrib: {
      if (Kind != TdxfKind::Text) Slots.Int[73 - 60] = Slots.Int[74 - 60];
      CommonCommit(converter);
      auto& text = static_cast<TkqDXFText&>(*Model);
      text.SetText(std::string(s.Text[1]));
      text.ApplyStyle(converter.FindStyle(s.Text[7]));
      text.Point = s.P[0];
      text.Point2 = s.P[1];
      text.Extrusion = s.Extrusion;
      text.Height = s.G(40);
      text.WidthFactor = Narrow(s.G(41));
      text.Rotation = Narrow(s.G(50));
      text.ObliqueAngle = Narrow(s.G(51));
      text.GenerationFlags = static_cast<uint8_t>(s.I(71));
      text.HAlign = static_cast<uint8_t>(s.I(72));
      text.VAlign = static_cast<uint8_t>(s.I(73));
      text.SetLineWeight(s.LineWeight);
      if (Kind != TdxfKind::Text) {
        auto& attdef = static_cast<TkqDXFAttdef&>(*Model);
        attdef.Tag = std::string(s.Text[2]);
        attdef.AttrFlags = static_cast<uint8_t>(s.I(70));
      }
      break;
    }
    case TdxfKind::Viewport: {
      CommonCommit(converter);
      auto& vp = static_cast<TkqDXFViewport&>(*Model);
      vp.StatusFlags = viewportStatus_;
      vp.FrozenLayers = frozenLayers_;
      for (std::string_view name : frozenLayerNames_)
        vp.FrozenLayers.push_back(converter.FindLayer(name)->Handle);
      vp.Center = s.P[0];
      vp.ViewCenter = {s.P[2].X, s.P[2].Y};
      vp.ViewDirection = s.P[6];
      vp.ViewTarget = s.P[7];
      vp.Width = Narrow(s.G(40));
      vp.Height = Narrow(s.G(41));
      vp.ViewHeight = Narrow(s.G(45));
      vp.Twist = Narrow(s.G(51));
      vp.Status = s.I(68);
      vp.ID = s.I(69);
      break;
    }
    case TdxfKind::SortEntsTable: {
      auto& table = static_cast<TkqDXFSortEntsTable&>(*Model);
      table.SetHandle(Handle(s.Text[5]));
      table.SortHandles = handles5_;
      table.EntityHandles = handles331_;
      break;
    }
    case TdxfKind::DimStyle:
      CommonCommit(converter);
      break;
    default:
      break;
  }
}

}  // namespace draftwell
