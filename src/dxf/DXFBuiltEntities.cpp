// The records of entities drawn through blocks they build: shapes (SHAPE), and those that
// keep lists the generic slots cannot hold: feature control frames (TOLERANCE), meshes (MESH, whose
// group 90 values are the face list after group 93 and the edge list after group 94) and helices
// (HELIX: a spline, followed by the helix's own axis and turns under "AcDbHelix", whose codes would
// read as more spline data), and underlays, whose clip boundary is a list of group 11 points; proxy
// entities, whose graphics come as group 310 chunks of hexadecimal digits after their size (92, or
// 160), followed by the application's own data in more 310 chunks after group 93.

#include <algorithm>
#include <cstdlib>

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/DXFConv.h"
#include "model/Mesh.h"
#include "model/ProxyGraphics.h"
#include "model/Shape.h"
#include "model/Tolerance.h"
#include "model/Underlay.h"

namespace draftwell {

using namespace dxf;

namespace dxf {

void CommitTolerance(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& tolerance = static_cast<TkqDXFTolerance&>(*r.Model);
  CommitBuiltLineType(r, converter, tolerance);
  tolerance.Text = std::string(r.Text(1));
  tolerance.StyleName = std::string(TrimText(r.Text(3)));
  tolerance.Insertion = r.Point(10);
  tolerance.XDirection = r.Point(11);
}

void CommitShape(TdxfRecord& r, TkqDXFConverter& converter) {
  CommitCommon(r, converter);
  auto& shape = static_cast<TkqDXFShape&>(*r.Model);
  CommitBuiltLineType(r, converter, shape);
  shape.ShapeName = std::string(TrimText(r.Text(2)));
  shape.Insertion = r.Point(10);
  shape.Size = r.Real(40);
  shape.Rotation = r.Real(50);
  shape.WidthFactor = r.Real(41);
  shape.ObliqueAngle = r.Real(51);
  shape.Normal = r.Point(210);
}

}  // namespace dxf

void TdxfMeshRecord::Reset() {
  list_ = List::None;
  face_.clear();
  faceLeft_ = 0;
  listLeft_ = 0;
}

bool TdxfMeshRecord::StoreOwn(int code, std::string_view value) {
  if (!Model) return TdxfRecord::StoreOwn(code, value);
  auto& mesh = static_cast<TkqDXFMesh&>(*Model);
  switch (code) {
    case 10:
    case 20:
    case 30: {
      if (code == 10) mesh.Vertices.emplace_back();
      if (mesh.Vertices.empty()) return true;
      const double v = ReadReal(value);
      (code == 10   ? mesh.Vertices.back().X
       : code == 20 ? mesh.Vertices.back().Y
                    : mesh.Vertices.back().Z) = v;
      return true;
    }
    case 93:
      list_ = List::Faces;
      listLeft_ = std::max(0, IntOf(value));
      return true;
    case 94:
    case 95:
      list_ = List::Other;
      return true;
    case 90:
      if (list_ == List::Faces && listLeft_ > 0) {
        --listLeft_;
        const int32_t n = IntOf(value);
        if (faceLeft_ == 0) {
          // A face's count, then its vertex indexes.
          faceLeft_ = std::max(0, n);
          face_.clear();
        } else {
          face_.push_back(n);
          if (--faceLeft_ == 0) mesh.Faces.push_back(face_);
        }
      }
      return true;
    default:
      return code >= 90 && code < 100 ? true : TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfMeshRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  CommitBuiltLineType(*this, converter, static_cast<TkqDXFMesh&>(*Model));
}

void TdxfHelixRecord::Reset() {
  helix_ = false;
  controlPending_ = false;
  control_.clear();
  knots_.clear();
  weights_.clear();
}

bool TdxfHelixRecord::StoreOwn(int code, std::string_view value) {
  if (code == 100 && TrimText(value) == "AcDbHelix") helix_ = true;
  // The axis, radius and turns repeat what the spline draws.
  if (helix_) return code < 1000 && code != 100;
  switch (code) {
    case 10:
      if (controlPending_) control_.push_back(Slots.P[0]);
      controlPending_ = true;
      return false;
    case 40:
      knots_.push_back(Narrow(ReadReal(value)));
      return true;
    case 41:
      weights_.push_back(ReadReal(value));
      return true;
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfHelixRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  if (controlPending_) control_.push_back(Slots.P[0]);
  controlPending_ = false;
  CommitPolyline(*this, reader.Converter());
  auto& spline = static_cast<TkqDXFSpline&>(*Model);
  spline.ControlPoints = std::move(control_);
  spline.Knots = std::move(knots_);
  spline.Weights = std::move(weights_);
  spline.Degree = Slots.I(71);
}

void TdxfUnderlayRecord::Reset() {
  boundary_.clear();
  flags_ = 2;
}

bool TdxfUnderlayRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 11:
      boundary_.push_back({ReadReal(value), 0, 0});
      return true;
    case 21:
      if (!boundary_.empty()) boundary_.back().Y = ReadReal(value);
      return true;
    case 280:
      flags_ = static_cast<uint8_t>(IntOf(value));
      return true;
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfUnderlayRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& underlay = static_cast<TkqDXFUnderlay&>(*Model);
  CommitBuiltLineType(*this, converter, underlay);
  underlay.RecordName = std::string(Name);
  underlay.Insertion = Point(10);
  underlay.UnderlayScale = {Real(41), Real(42), Real(43)};
  underlay.Rotation = Real(50);
  underlay.Normal = Point(210);
  underlay.Flags = flags_;
  underlay.Boundary = std::move(boundary_);
  boundary_.clear();
}

void TdxfProxyRecord::Reset() {
  graphics_.clear();
  size_ = 0;
  collecting_ = false;
  damaged_ = false;
  inEntity_ = false;
}

bool TdxfProxyRecord::StoreOwn(int code, std::string_view value) {
  // Entities of other classes keep their graphics in their AcDbEntity part; what their
  // own parts hold under these codes is their own data.
  const bool proxy = Name == "ACAD_PROXY_ENTITY";
  if (!proxy) {
    if (code == 100) {
      inEntity_ = TrimText(value) == "AcDbEntity";
      if (!inEntity_) collecting_ = false;
      return false;
    }
    if ((code == 92 || code == 160 || code == 310) && !inEntity_)
      return TdxfRecord::StoreOwn(code, value);
  }
  switch (code) {
    case 92:
    case 160:
      size_ = std::max<int64_t>(0, std::strtoll(std::string(TrimText(value)).c_str(), nullptr, 10));
      collecting_ = true;
      return true;
    case 93:
      collecting_ = false;
      return true;
    case 310: {
      if (!collecting_) return true;
      const std::string_view hex = TrimText(value);
      for (size_t i = 0; i + 1 < hex.size() && static_cast<int64_t>(graphics_.size()) < size_;
           i += 2) {
        const auto digit = [](char c) {
          return c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                        : -1;
        };
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
          damaged_ = true;
          collecting_ = false;
          break;
        }
        graphics_.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      return true;
    }
    default:
      return code >= 90 && code < 100 ? true : TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfProxyRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& proxy = static_cast<TkqDXFProxy&>(*Model);
  CommitBuiltLineType(*this, converter, proxy);
  using Kind = TkqLoadReport::TkqReportKind;
  if (Name != "ACAD_PROXY_ENTITY") {
    // An entity of a class the reader does not know: drawn as a proxy when it carries
    // graphics, else counted as it always was.
    if (graphics_.empty()) {
      converter.Report.Add(Kind::Unsupported, Name, Line);
      converter.ForgetObject(Model.get());
      Model.reset();
      Reset();
      return;
    }
    proxy.RecordName = std::string(Name);
    converter.Report.Add(Kind::NotDrawn, proxy.RecordName + " (drawn from its proxy graphics)",
                         Line);
  }
  if (damaged_) converter.Report.Add(Kind::Repaired, "proxy graphics damaged", Line);
  if (graphics_.empty())
    converter.Report.Add(Kind::NotDrawn, "ACAD_PROXY_ENTITY without graphics", Line);
  proxy.Graphics = std::move(graphics_);
  graphics_.clear();
}

}  // namespace draftwell
