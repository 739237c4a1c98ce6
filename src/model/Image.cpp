/*
 * Loads raster images and places them in the drawing. A definition's Loaded adds it once to the
 * converter's Images list and decodes its file through the raster decoder in the converter's
 * settings. Missing files, a missing decoder and unreadable files are each recorded in the
 * outermost converter's report. An entity's Loaded builds the four solid corners from its
 * insertion point, pixel vectors and size before the solid's own loading runs. ResolvePicture
 * later shares the picture of the definition whose handle matches, at most once, while SetPicture
 * gives the entity a picture of its own.
 */
#include "model/Image.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "model/DXFConv.h"
#include "model/Xref.h"

namespace draftwell {

namespace {

TPoint3 Add(const TPoint3& a, const TPoint3& b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

TPoint3 Scale(const TPoint3& a, double f) {
  return {a.X * f, a.Y * f, a.Z * f};
}

}  // namespace

void TkqDXFImageDef::Loaded(TkqDXFConverter* converter) {
  // A null converter keeps the one stored by an earlier call; with neither, nothing is listed or
  // decoded.
  if (converter) Converter = converter;
  if (!Converter) return;
  auto& images = Converter->Images;
  // The search keeps a definition from being listed twice when Loaded runs again.
  if (std::find(images.begin(), images.end(), this) == images.end()) images.push_back(this);
  LoadPicture(*Converter);
}

void TkqDXFImageDef::LoadPicture(TkqDXFConverter& converter) {
  // Cleared first, so every early return below leaves the definition without a picture rather than
  // with an older one.
  Picture.reset();
  if (FileName.empty()) return;
  TkqLoadReport& report = converter.Outermost().Report;
  const std::string quoted = "image file \"" + FileName + "\"";
  const std::optional<std::filesystem::path> file =
      FindReferencedFile(FileName, std::filesystem::path(converter.SourceFolder));
  if (!file) {
    // The sentence is kept once, so a file placed many times is named once.
    report.Warn(quoted + " not found beside the drawing: its frame is drawn");
    return;
  }
  // Without an installed decoder the file is found but never read, and the picture stays null.
  if (!converter.Settings.RasterDecoder) {
    report.Add(TkqLoadReport::TkqReportKind::Unsupported, "image file (no raster decoder)");
    return;
  }
  try {
    Picture = converter.Settings.RasterDecoder->DecodeFile(*file);
  } catch (const std::exception& e) {
    report.Warn(quoted + " cannot be read: " + e.what());
    Picture.reset();
  }
}

void TkqDXFImageEnt::Loaded(TkqDXFConverter* converter) {
  Extrusion = {0, 0, 1};  // images are placed in world coordinates
  // Example: UVector (0.01, 0, 0) and Size.X 640 give u = (6.4, 0, 0), the whole bottom edge;
  // Point4 is Insertion + u + v, the corner opposite the insertion point.
  const TPoint3 u = Scale(UVector, Size.X);
  const TPoint3 v = Scale(VVector, Size.Y);
  Point1 = Insertion;
  Point2 = Add(Insertion, u);
  Point3 = Add(Insertion, v);
  Point4 = Add(Point2, v);
  TkqDXFSolid::Loaded(converter);
}

void TkqDXFImageEnt::Assign(const TkqDXFEntity& source) {
  TkqDXFSolid::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFImageEnt*>(&source)) {
    Insertion = s->Insertion;
    UVector = s->UVector;
    VVector = s->VVector;
    Size = s->Size;
    ImageDefHandle = s->ImageDefHandle;
    Rotation = s->Rotation;
    DisplayFlags = s->DisplayFlags;
    Clipping = s->Clipping;
    ClipType = s->ClipType;
    ClipPoints = s->ClipPoints;
    Brightness = s->Brightness;
    Contrast = s->Contrast;
    Fade = s->Fade;
    // The shared_ptr copy shares the same decoded pixels with the source.
    Picture = s->Picture;
    SharedPicture = s->SharedPicture;
    Monochrome = s->Monochrome;
    Resolved = s->Resolved;
  }
}

std::string TkqDXFImageEnt::GetEntityName() const {
  std::string name = TkqDXFSolid::GetEntityName();
  if (HasPicture())
    name += " " + std::to_string(Picture->Width()) + " x " + std::to_string(Picture->Height());
  return name;
}

void TkqDXFImageEnt::ResolvePicture(TkqDXFConverter& converter) {
  // Runs once per entity, and never replaces a picture the entity was given through SetPicture.
  if (Resolved || (Picture && !SharedPicture)) return;
  // Set before the search, so an entity whose definition is missing does not search again.
  Resolved = true;
  for (TkqDXFEntity* e : converter.Images) {
    auto* def = dynamic_cast<TkqDXFImageDef*>(e);
    if (!def || def->GetHandle() != ImageDefHandle) continue;
    // An empty picture counts as none: the frame is drawn.
    if (def->Picture && !def->Picture->Empty()) {
      Picture = def->Picture;
      SharedPicture = true;
      Monochrome = Picture->IsMonochrome();
    }
    // Only the first definition with a matching handle is considered, even when its picture is
    // empty.
    return;
  }
}

void TkqDXFImageEnt::SetPicture(std::shared_ptr<const TkqBitmapImage> picture) {
  Picture = std::move(picture);
  SharedPicture = false;
  Resolved = true;
  // A null picture leaves Monochrome false.
  Monochrome = Picture && Picture->IsMonochrome();
}

TPoint3 TkqDXFImageEnt::PixelToWorld(double x, double y) const {
  // y runs down from the top while VVector points up, hence Size.Y - y. Example: Size.Y 480 and y
  // 0 give Insertion + 480·V, the top left corner.
  return Add(Add(Insertion, Scale(UVector, x)), Scale(VVector, Size.Y - y));
}

std::vector<TPoint3> TkqDXFImageEnt::ClipPolygon() const {
  std::vector<TPoint3> out;
  // Fewer than two points give an empty polygon, which means unclipped.
  if (!Clipping || ClipPoints.size() < 2) return out;
  // Boundary points name pixel centres; the picture's corners lie half a pixel out.
  const auto world = [&](const TPoint3& p) { return PixelToWorld(p.X + 0.5, p.Y + 0.5); };
  // Two points are always read as opposite corners, whatever ClipType says, and are expanded to
  // four corners in the order a, (b.X, a.Y), b, (a.X, b.Y).
  if (ClipType == 1 || ClipPoints.size() == 2) {
    const TPoint3& a = ClipPoints[0];
    const TPoint3& b = ClipPoints[1];
    for (const TPoint3& p : {a, TPoint3{b.X, a.Y, 0}, b, TPoint3{a.X, b.Y, 0}})
      out.push_back(world(p));
    return out;
  }
  for (const TPoint3& p : ClipPoints) out.push_back(world(p));
  return out;
}

}  // namespace draftwell
