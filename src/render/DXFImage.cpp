/*
 * Implements the picture of a drawing: a converter reads the source and holds the entities, and
 * this image turns them into device drawing. Loading runs ReadSource while this image is marked as
 * the one loading. TakeView then copies the view, and FinishLoading picks the layout, whose
 * extents SetExtents and UpdateNaturalSize turn into a pixel size. Draw fits scale and device
 * matrix to the rectangle, points the converter's walk at this image's draw state and hooks, and
 * iterates the current layout. DrawEntity handles visibility, culling and pen colour. Option
 * setters and view rotations only change state and call Changed, so the next Draw picks them up.
 */
#include "render/DXFImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <typeinfo>

#include "dxf/DXF.h"
#include "fonts/TextFontServices.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "platform/FileBytes.h"
#include "platform/Memory.h"
#include "platform/MessagePump.h"
#include "platform/PictureFormats.h"
#include "render/DrawProcs.h"
#include "render/ImageDraw.h"
#include "render/SharedView.h"
#include "render/ViewportDraw.h"

namespace draftwell {

namespace {

// A function-local static holds the image currently loading, process-wide; Loading() exposes it to
// code that runs during a read.
TkqDXFImage*& LoadingImage() {
  static TkqDXFImage* image = nullptr;
  return image;
}

// Sets a process-wide image reference for a scope, restoring the previous one.
class TImageScope {
 public:
  // Restored on destruction, so a nested or throwing load puts the outer image back.
  TImageScope(TkqDXFImage*& slot, TkqDXFImage* image) : slot_(slot), saved_(slot) { slot = image; }
  ~TImageScope() { slot_ = saved_; }
  TImageScope(const TImageScope&) = delete;
  TImageScope& operator=(const TImageScope&) = delete;

 private:
  TkqDXFImage*& slot_;
  TkqDXFImage* saved_;
};

// Compares only the 3 by 3 linear part with the identity, within 1e-6 per element; the offset is
// ignored.
bool IsIdentityLinear(const TMatrix3& m) {
  const double a[9] = {m.XAxis.X, m.XAxis.Y, m.XAxis.Z, m.YAxis.X, m.YAxis.Y,
                       m.YAxis.Z, m.ZAxis.X, m.ZAxis.Y, m.ZAxis.Z};
  const double b[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  return true;
}

std::string ReadAll(std::istream& stream) {
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

TkqDXFImage* TkqDXFImage::Loading() {
  return LoadingImage();
}

TkqDXFImage::TkqDXFImage() {
  // Called qualified, so a subclass that needs another converter replaces it in its own
  // constructor and attaches the events again.
  converter_ = TkqDXFImage::CreateConverter();
  AttachConverterEvents();
}

TkqDXFImage::~TkqDXFImage() {
  // Clears the global slot and the converter's pointer to this image's draw state, since Assign
  // can leave the converter shared with other images that outlive this one.
  if (LoadingImage() == this) LoadingImage() = nullptr;
  if (converter_ && converter_->Walk.DrawState == &drawState_) converter_->Walk.DrawState = nullptr;
}

TkqConverterRef TkqDXFImage::CreateConverter() {
  return MakeConverter();
}

void TkqDXFImage::AttachConverterEvents() {
  TkqDXFConverter& c = *converter_;
  c.Settings.DrawProcsAttached = true;
  c.Settings.TextFonts = &FontTextServices();
  c.Settings.XrefLoader = &ImageXrefLoader();
  c.Settings.RasterDecoder = ImageRasterDecoder();
  // Each entity the reader creates gets its draw procedure at once through the virtual
  // AttachDrawProc, so subclasses choose procedures per entity type.
  c.OnCreateEntity = [this](TkqDXFEntity& e) { AttachDrawProc(e); };
  c.OnBeginRead = [this](TkqDXFConverter&) { ReportProgress(TProgressStage::Starting); };
  c.OnEndRead = [this](TkqDXFConverter&) {
    ProgressText = "Load entities...";
    ReportProgress(TProgressStage::Ending);
  };
  c.OnProgress = [this](TkqDXFConverter&) { ReportProgress(TProgressStage::Running); };
}

void TkqDXFImage::AttachDrawProc(TkqDXFEntity& entity) {
  entity.SetDrawProc(DrawProcFor(entity));
}

TkqColor TkqDXFImage::GetEntityColor(const TkqDXFEntity& entity, const TkqDXFInsert* chain) {
  return converter_->ResolveColor(entity, chain);
}

void TkqDXFImage::StopLoading() {
  converter_->StopLoading();
}

bool TkqDXFImage::IsMetric() {
  // Below zero means not yet known: the first call reads $MEASUREMENT (group 70), counts any
  // nonzero number as metric and a missing or unreadable value as 0, and caches the result.
  if (Measurement < 0)
    Measurement =
        ParseIntDef(TrimText(converter_->HeaderValue("$MEASUREMENT", 70)), 0) != 0 ? 1 : 0;
  return Measurement != 0;
}

void TkqDXFImage::ReportProgress(TProgressStage stage, int percent) {
  // Running reports are thinned to one per 256 ms so the message loop is pumped often
  // enough for "Break loading" but the load is not slowed.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // Clearing the low eight bits groups milliseconds into 256 ms units: 1000 and 1023 both give
  // 768, while 1024 gives 1024.
  const auto unit = static_cast<uint32_t>(ms) & ~0xFFu;
  // The mapped file hears how far the reader has got on every Running report, before the thinning
  // below.
  if (loadingFile_ && stage == TProgressStage::Running)
    loadingFile_->Passed(static_cast<size_t>(std::max<int64_t>(converter_->Position(), 0)));
  if (stage == TProgressStage::Running && unit == lastProgressUnit_) return;
  lastProgressUnit_ = unit;
  AdviseLargePages();
  ProcessMessages();
  if (percent < 0) {
    const int64_t total = converter_->Total();
    // With no percent given it is the converter's position over its total, held to 0..100.
    percent = static_cast<int>(std::clamp<int64_t>(converter_->Position() * 100 / total, 0, 100));
  }
  Progress(stage, percent, ProgressText);
}

// Loading --------------------------------------------------------------------------------

void TkqDXFImage::ReadSource(std::string bytes) {
  converter_->SetSource(std::move(bytes));
  TdxfReader reader(*converter_);
  reader.Read();
}

void TkqDXFImage::LoadFromStream(std::istream& stream) {
  TImageScope loading(LoadingImage(), this);
  ProgressText = "Load file...";
  // Cleared so FinishLoading cannot match a layout of the previous drawing and falls back to the
  // first layout.
  currentLayout_ = nullptr;
  ReadSource(ReadAll(stream));
  TakeView(*converter_);
  FinishLoading();
}

void TkqDXFImage::LoadFromFile(const std::string& fileName) {
  std::error_code ec;
  // A failing absolute or weakly_canonical leaves the folder or path empty instead of throwing.
  const auto folder = std::filesystem::absolute(fileName, ec).parent_path();
  converter_->SourceFolder = ec ? std::string() : folder.string();
  const auto canonical = std::filesystem::weakly_canonical(fileName, ec);
  converter_->SourcePath = ec ? std::string() : canonical.string();
  // Only the DXF reader works on the file's bytes in place; the other formats' readers
  // take them as a string of their own.
  const bool inPlace = typeid(*this) == typeid(TkqDXFImage);
  std::string bytes;
  std::shared_ptr<TFileBytes> mapped;
  {
    // This first scope covers only bringing the file into memory; the loading mark is set again
    // below for parsing.
    TImageScope loading(LoadingImage(), this);
    ProgressText = "Load file...";
    // The read itself is a stage of the load: a large file takes seconds from a slow
    // disk, and the window must repaint and honour "Break loading" meanwhile.
    converter_->BeginLoading();
    TReadFileOptions options;
    // Each progress call returns false once a stop has been requested.
    options.OnProgress = [this](int64_t done, int64_t total) {
      ReportProgress(
          TProgressStage::Running,
          total > 0 ? static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 0);
      return !converter_->StopRequested();
    };
    try {
      if (inPlace)
        mapped = MapWholeFile(fileName, options);
      else
        bytes = ReadWholeFile(fileName, options);
    } catch (...) {
      // EndLoading balances BeginLoading before the error goes on.
      converter_->EndLoading();
      throw;
    }
    // Stopped before the file was in memory: nothing was read, so the drawing is empty
    // (a part of the file is not kept as if it were the file).
    if (converter_->StopRequested()) {
      bytes.clear();
      mapped.reset();
      converter_->Clear();
      converter_->SetSource({});
      converter_->EndLoading();
      currentLayout_ = nullptr;
      FinishLoading();
      return;
    }
  }
  ProgressText = "Load file...";
  TImageScope loading(LoadingImage(), this);
  currentLayout_ = nullptr;
  if (mapped) {
    converter_->SetSource(mapped->View(), mapped);
    loadingFile_ = mapped;
    // loadingFile_ lets ReportProgress tell the mapping how far parsing has reached; the guard
    // drops it when the read ends, thrown or not, while the converter keeps its own reference
    // through SetSource.
    struct TEndOfRead {
      std::shared_ptr<TFileBytes>& file;
      ~TEndOfRead() { file.reset(); }
    } endOfRead{loadingFile_};
    TdxfReader reader(*converter_);
    reader.Read();
  } else {
    ReadSource(std::move(bytes));
  }
  TakeView(*converter_);
  FinishLoading();
}

void TkqDXFImage::TakeView(const TkqDXFConverter& converter) {
  Fit.ViewDirection = converter.ViewDirection;
  Fit.ViewTwist = converter.ViewTwist;
}

void TkqDXFImage::FinishLoading() {
  Charset = converter_->IsOEM() ? 255 : 1;
  converter_->UpdateExtents();
  TkqDXFLayout* layout = nullptr;
  // The previous layout is kept only if it is still one of the converter's layouts; otherwise, as
  // after every load, layout 0 is shown.
  for (int i = 0; i < converter_->LayoutCount(); ++i)
    if (converter_->Layout(i) == currentLayout_) layout = currentLayout_;
  SetCurrentLayout(layout ? layout : converter_->Layout(0));
}

void TkqDXFImage::SaveToStream(std::ostream& stream) const {
  // Writes the source bytes as read, so saving reproduces the loaded file rather than re-encoding
  // the entities.
  const std::string_view source = converter_->Source();
  stream.write(source.data(), static_cast<std::streamsize>(source.size()));
}

void TkqDXFImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  if (format != kClipboardFormat || data.empty()) throw EInvalidGraphic("Invalid DXF data");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

std::string TkqDXFImage::SaveToClipboardFormat() const {
  return std::string(converter_->Source());
}

void TkqDXFImage::Assign(const TkqDXFImage& source) {
  if (&source == this) return;
  // Shares the source's converter, and so its entities, instead of copying them; this image's draw
  // state is first detached from the old converter, then only extents, charset, layout and some
  // options are copied.
  if (converter_ && converter_->Walk.DrawState == &drawState_) converter_->Walk.DrawState = nullptr;
  converter_ = source.converter_;
  Fit.MaxX = source.Fit.MaxX;
  Fit.MinX = source.Fit.MinX;
  Fit.MaxY = source.Fit.MaxY;
  Fit.MinY = source.Fit.MinY;
  Fit.MaxZ = source.Fit.MaxZ;
  Fit.MinZ = source.Fit.MinZ;
  Fit.Center = source.Fit.Center;
  Charset = source.Charset;
  currentLayout_ = source.currentLayout_;
  Options.DrawMode = source.Options.DrawMode;
  Options.NativeArcs = source.Options.NativeArcs;
  Options.DefaultColor = source.Options.DefaultColor;
  Options.BackgroundColor = source.Options.BackgroundColor;
  SetDrawingBox(source.Fit.DrawingBox);
  UpdateNaturalSize();
  Changed();
}

// Size and extents -----------------------------------------------------------------------

bool TkqDXFImage::Empty() const {
  // Empty only with no converter, or with neither source bytes nor entities; entities present
  // without a source still count.
  return !converter_ || (converter_->Source().empty() && converter_->EntityCount() == 0);
}

int32_t TkqDXFImage::Width() const {
  // +0.5 before rounding pushes sizes up: 12.3 units at 10 pixels per unit gives round(123.5) =
  // 124, and the result is never below 1.
  const double w = std::round(AbsWidth() * Fit.PixelsPerUnit + 0.5);
  return static_cast<int32_t>(std::clamp(w, 1.0, 2147483647.0));
}

int32_t TkqDXFImage::Height() const {
  const double h = std::round(AbsHeight() * Fit.PixelsPerUnit + 0.5);
  return static_cast<int32_t>(std::clamp(h, 1.0, 2147483647.0));
}

void TkqDXFImage::UpdateNaturalSize() {
  // Argument order is min X, max Y, min Z, then max X, min Y, max Z, matching the box's top-left
  // and bottom-right corners.
  Fit.Extents = MakeBox3(Fit.MinX, Fit.MaxY, Fit.MinZ, Fit.MaxX, Fit.MinY, Fit.MaxZ);
  double w = Fit.MaxX - Fit.MinX, h = Fit.MaxY - Fit.MinY;
  // A zero side becomes 1e-20 so the divisions below stay finite.
  if (w == 0) w = 1e-20;
  if (h == 0) h = 1e-20;
  const double a = std::max(w, h), b = std::min(w, h);
  // A drawing whose longer side is under 10 units gets 10 pixels per unit. Otherwise the shorter
  // side is scaled to PreviewSize(), at least 1 pixel per unit, then capped so the longer side
  // stays within 32767 pixels. For 1000 by 200 units and a preview size of 400: 400/200 = 2 and
  // 32767/1000 ≈ 32.8, so 2.
  if (a < 10) {
    Fit.PixelsPerUnit = 10;
  } else {
    Fit.PixelsPerUnit = std::max(PreviewSize() / b, 1.0);
    Fit.PixelsPerUnit = std::min(Fit.PixelsPerUnit, 32767 / a);
  }
  // NaN, infinity or a nonpositive scale from bad extents falls back to 1.
  if (!std::isfinite(Fit.PixelsPerUnit) || Fit.PixelsPerUnit <= 0) Fit.PixelsPerUnit = 1;
}

TMatrix3 TkqDXFImage::LayoutViewMatrix() const {
  if (!currentLayout_) return IdentityMatrix3();
  TMatrix3 m = currentLayout_->ViewMatrix;
  // Model space without a sheet block sees the drawing through the active view.
  if (currentLayout_->LayoutIndex == 0 && !currentLayout_->Block)
    m = MultiplyMatrix3(converter_->ViewMatrix, m);
  return m;
}

void TkqDXFImage::SetExtents(const TBox3& box, bool transform) {
  auto reset = [this] {
    const TBox3 u = UnitBox3();
    Fit.MinX = u.TopLeft.X;
    Fit.MaxX = u.BottomRight.X;
    Fit.MinY = u.BottomRight.Y;
    Fit.MaxY = u.TopLeft.Y;
    Fit.MinZ = Fit.MaxZ = 0;
    Fit.Center = {0.5, 0.5, 0};
    UpdateNaturalSize();
    Changed();
  };
  // A bad box is kept as ExtentsBox, but the unit box is shown so the size stays defined.
  if (IsBadBox3(box)) {
    Fit.ExtentsBox = box;
    reset();
    return;
  }
  // A valid DrawingBox overrides the given box; the centre is taken before the view transform, in
  // drawing coordinates.
  TBox3 b = IsBadBox3(Fit.DrawingBox) ? box : Fit.DrawingBox;
  Fit.Center = {(b.TopLeft.X + b.BottomRight.X) / 2, (b.TopLeft.Y + b.BottomRight.Y) / 2,
                (b.TopLeft.Z + b.BottomRight.Z) / 2};
  if (transform) TransformBox3(b, LayoutViewMatrix());
  Fit.ExtentsBox = b;
  double mx = 0, my = 0;
  // BorderType 0 adds |BorderSize| units on each side; any other type adds that fraction of the
  // box's width and height, so a 200 by 100 box with 0.05 gets 10 and 5. A margin that is not
  // positive, NaN included, becomes 1.
  if (!Options.IsWithoutBorder) {
    if (Options.BorderType == 0) {
      mx = my = std::fabs(Options.BorderSize);
    } else {
      mx = Options.BorderSize * (b.BottomRight.X - b.TopLeft.X);
      my = Options.BorderSize * (b.TopLeft.Y - b.BottomRight.Y);
    }
    if (!(mx > 0)) mx = 1;
    if (!(my > 0)) my = 1;
  }
  // The view transform may itself produce a bad box, which falls back to the unit box.
  if (IsBadBox3(b)) {
    reset();
    return;
  }
  Fit.MaxX = b.BottomRight.X + mx;
  Fit.MinX = b.TopLeft.X - mx;
  Fit.MaxY = b.TopLeft.Y + my;
  Fit.MinY = b.BottomRight.Y - my;
  Fit.MaxZ = b.BottomRight.Z;
  Fit.MinZ = b.TopLeft.Z;
  UpdateNaturalSize();
  Changed();
}

void TkqDXFImage::SetCurrentLayout(TkqDXFLayout* layout) {
  currentLayout_ = layout;
  if (layout) {
    // A negative layout index is walked as index 0.
    converter_->Walk.CurrentLayoutIndex = layout->LayoutIndex < 0 ? 0 : layout->LayoutIndex;
    // Only the model layout shows its entities through the active view's direction.
    SetExtents(layout->Box, !IsBadBox3(layout->Box));
  } else {
    SetExtents(EmptyBox3(), false);
  }
  if (OnLayoutChange) OnLayoutChange(*this);
}

TBox3 TkqDXFImage::GetViewBox(int mode) {
  TBox3 b = currentLayout_ ? currentLayout_->GetBox() : EmptyBox3();
  // Mode 1 looks along X, so X and Z trade places and the box's X span becomes the drawing's Z
  // span.
  if (mode == 1) {
    std::swap(b.TopLeft.X, b.TopLeft.Z);
    std::swap(b.BottomRight.X, b.BottomRight.Z);
  } else if (mode == 2) {
    // Minimum with minimum, maximum with maximum: Y's minimum is BottomRight.Y.
    std::swap(b.BottomRight.Y, b.TopLeft.Z);
    std::swap(b.TopLeft.Y, b.BottomRight.Z);
  }
  return b;
}

void TkqDXFImage::SetupScale(int32_t width, int32_t height) {
  double ew = Fit.Extents.BottomRight.X - Fit.Extents.TopLeft.X;
  double eh = Fit.Extents.TopLeft.Y - Fit.Extents.BottomRight.Y;
  // A zero target side counts as 1 pixel, and a zero extent side takes the target's size, giving
  // that axis a scale of 1.
  const double w = width == 0 ? 1 : width, h = height == 0 ? 1 : height;
  if (ew == 0) ew = w;
  if (eh == 0) eh = h;
  double sx = w / ew, sy = h / eh;
  // Without Stretch both axes take the scale of smaller magnitude, keeping proportions: 800 by 600
  // pixels over 400 by 100 units gives 2 and 6, and both become 2.
  if (!Options.Stretch) sx = sy = (std::fabs(sx) < std::fabs(sy) ? sx : sy);
  Fit.ScaleX = sx;
  Fit.ScaleY = sy;
  Fit.ScaleZ = std::fabs(sx) < std::fabs(sy) ? sx : sy;
  SetupMatrix();
  // The extents' centre lands on the centre of the rectangle.
  const TPoint3 c = TransformPoint3(Fit.Center, Fit.DeviceMatrix);
  // width / 2 is integer division before conversion, so 801 pixels centres at 400.
  Fit.OffsetX = static_cast<double>(width / 2) - c.X;
  Fit.OffsetY = static_cast<double>(height / 2) - c.Y;
}

void TkqDXFImage::SetupMatrix() {
  TMatrix3 m = LayoutViewMatrix();
  const TPoint3 c = TransformPoint3(Fit.Center, m);
  // The centre, carried through the view, is moved to the origin before scaling, so scaling
  // happens about it; SetupScale then shifts it to the rectangle's middle.
  TMatrix3 move;
  move.Offset = Negate3(c);
  m = MultiplyMatrix3(m, move);
  m = MultiplyMatrix3(m, ScaleOffsetMatrix3({Fit.ScaleX, Fit.ScaleY, Fit.ScaleZ}, {0, 0, 0}));
  // With YAxisUp set in the settings, Y is negated after scaling.
  if (converter_->Settings.YAxisUp)
    m = MultiplyMatrix3(m, ScaleOffsetMatrix3({1, -1, 1}, {0, 0, 0}));
  Fit.DeviceMatrix = m;
}

TDevicePoint TkqDXFImage::ToDevice(const TPoint3& p) const {
  const TPoint3 d = TransformPoint3(p, drawState_.Matrix);
  // Uses the draw state's matrix, which changes inside inserts, rather than Fit.DeviceMatrix;
  // coordinates are then held in device range by ClampToDevice.
  return {ClampToDevice(d.X), ClampToDevice(d.Y)};
}

TPoint3 TkqDXFImage::PointFromFraction(double fx, double fy) {
  const TMatrix3 view = LayoutViewMatrix();
  // An identity linear part is a plan view, answered directly from the box fractions.
  const bool plan = IsIdentityLinear(view);
  // Views along Y or X see the plane Y = 0 or X = 0.
  int mode = 0;
  if (!plan) {
    // If view Z takes all of world Y the view looks along Y (mode 2), if all of world X, along X
    // (mode 1); the X test runs second and wins should both hold.
    if (std::fabs(std::fabs(view.YAxis.Z) - 1) < 1e-6) mode = 2;
    if (std::fabs(std::fabs(view.XAxis.Z) - 1) < 1e-6) mode = 1;
  }
  const TBox3 b = GetViewBox(mode);
  if (IsBadBox3(b)) return {};
  // Undoes the border so a fraction of the bordered picture becomes a fraction of the drawing. c
  // is BorderSize for type 1 and BorderSize / (size - 2 * BorderSize) for type 0, and (2c + 1)f -
  // c follows. With c = 0.1, f = 0 gives -0.1, f = 0.5 gives 0.5 and f = 1 gives 1.1. Other types
  // give no value.
  auto unborder = [this](double f, double extentSize) -> std::optional<double> {
    if (Options.IsWithoutBorder) return f;
    double c = Options.BorderSize;
    if (Options.BorderType == 0) {
      const double den = extentSize - 2 * Options.BorderSize;
      if (den == 0) return std::nullopt;
      c = Options.BorderSize / den;
    } else if (Options.BorderType != 1) {
      return std::nullopt;
    }
    return (2 * c + 1) * f - c;
  };
  const auto x = unborder(fx, AbsWidth());
  const auto y = unborder(fy, AbsHeight());
  // Any failed step yields the default point.
  if (!x || !y) return {};
  const double width = b.BottomRight.X - b.TopLeft.X, height = b.TopLeft.Y - b.BottomRight.Y;
  if (plan || IsBadBox3(Fit.ExtentsBox))
    return {b.TopLeft.X + *x * width, b.BottomRight.Y + *y * height, 0};
  // A rotated view: the point of the view plane at the fraction, carried back through the
  // inverse of the view's linear part onto the plane Z = 0 (or Y = 0, X = 0).
  const TBox3& e = Fit.ExtentsBox;
  const double vx = e.TopLeft.X + *x * (e.BottomRight.X - e.TopLeft.X);
  const double vy = e.BottomRight.Y + *y * (e.TopLeft.Y - e.BottomRight.Y);
  const TPoint3 ax{view.XAxis.X, view.YAxis.X, view.ZAxis.X};  // world X of view X
  const TPoint3 ay{view.XAxis.Y, view.YAxis.Y, view.ZAxis.Y};
  // Solve view(P) = (vx, vy, *) with P on the chosen plane: two unknowns.
  const int fixed = mode == 2 ? 1 : mode == 1 ? 0 : 2;
  const int u = fixed == 0 ? 1 : 0, v = fixed == 2 ? 1 : 2;
  auto comp = [](const TPoint3& p, int i) { return i == 0 ? p.X : i == 1 ? p.Y : p.Z; };
  const double a11 = comp(ax, u), a12 = comp(ax, v), a21 = comp(ay, u), a22 = comp(ay, v);
  const double det = a11 * a22 - a12 * a21;
  // A near-zero determinant means the plane is seen edge-on and has no single point at that
  // fraction.
  if (std::fabs(det) < 1e-12) return {};
  const double bx = vx - view.Offset.X, by = vy - view.Offset.Y;
  const double pu = (bx * a22 - by * a12) / det, pv = (a11 * by - a21 * bx) / det;
  TPoint3 p;
  (u == 0 ? p.X : u == 1 ? p.Y : p.Z) = pu;
  (v == 0 ? p.X : v == 1 ? p.Y : p.Z) = pv;
  return p;
}

// Views ---------------------------------------------------------------------------------

void TkqDXFImage::RotateView(int axis, double angleDeg) {
  // No layout, an axis outside 0..2 or an angle beyond the int range does nothing.
  if (!currentLayout_ || std::fabs(angleDeg) > 2147483647 || axis < 0 || axis > 2) return;
  // Without YAxisUp, rotations about Y and Z are negated.
  if (!converter_->Settings.YAxisUp && axis != 0) angleDeg = -angleDeg;
  // Any tilt out of the plan, or a Z turn that is not a multiple of 90°, switches raster image
  // drawing off; Z turns also gather in PendingRotation, which the next Draw adds to the layout's
  // AccumulatedRotation.
  if (axis != 2 && angleDeg != 0) Options.DrawRasterImages = false;
  if (axis == 2) {
    if (std::fmod(angleDeg, 90) != 0) Options.DrawRasterImages = false;
    Fit.PendingRotation += angleDeg;
  }
  const double a = DegToRad(angleDeg);
  double s = std::sin(a);
  const double c = std::cos(a);
  // i and j are the axes the rotation turns: Y and Z about X, X and Z about Y, X and Y about Z,
  // with the sine's sign flipped for Y. A 90° Z turn gives r[0][1] = 1 and r[1][0] = -1.
  const int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
  if (axis == 1) s = -s;
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  r[i][i] = r[j][j] = c;
  r[i][j] = s;
  r[j][i] = -s;
  const TMatrix3 rot{
      {r[0][0], r[0][1], r[0][2]}, {r[1][0], r[1][1], r[1][2]}, {r[2][0], r[2][1], r[2][2]}, {}};
  // Composed onto the layout's existing view, so successive calls stack.
  currentLayout_->ViewMatrix = MultiplyMatrix3(currentLayout_->ViewMatrix, rot);
  Changed();
}

void TkqDXFImage::SetView(int preset) {
  // Every preset first resets the converter to a plan view without twist and the layout's view to
  // identity, then applies its rotations.
  converter_->ViewDirection = {0, 0, 1};
  converter_->ViewTwist = 0;
  converter_->UpdateExtents();
  if (!currentLayout_) return;
  currentLayout_->ViewMatrix = IdentityMatrix3();
  constexpr double kIsometricTilt = -54.735610317245346;
  switch (preset) {
    case 0:
      // Preset 0 cancels the layout's gathered Z rotation; the next Draw adds this to
      // AccumulatedRotation, bringing it back to 0.
      Fit.PendingRotation = -currentLayout_->AccumulatedRotation;
      break;
    case 1:
      RotateView(0, 180);
      break;
    case 2:
      RotateView(1, 90), RotateView(2, 90);
      break;
    case 3:
      RotateView(1, -90), RotateView(2, -90);
      break;
    case 4:
      RotateView(0, -90);
      break;
    case 5:
      RotateView(0, 90), RotateView(2, 180);
      break;
    case 6:
      RotateView(2, 45), RotateView(0, kIsometricTilt);
      break;
    case 7:
      RotateView(2, -45), RotateView(0, kIsometricTilt);
      break;
    case 8:
      RotateView(2, 135), RotateView(0, kIsometricTilt);
      break;
    case 9:
      RotateView(2, -135), RotateView(0, kIsometricTilt);
      break;
    default:
      break;
  }
  Changed();
}

// Options ---------------------------------------------------------------------------------

void TkqDXFImage::SetBackgroundColor(TColor c) {
  // Each setter returns early when the value is unchanged, so Changed fires only on a real change.
  if (c == Options.BackgroundColor) return;
  Options.BackgroundColor = c;
  Changed();
}
void TkqDXFImage::SetDefaultColor(TColor c) {
  if (c == Options.DefaultColor) return;
  Options.DefaultColor = c;
  Changed();
}
void TkqDXFImage::SetDrawMode(int mode) {
  if (mode == Options.DrawMode) return;
  Options.DrawMode = mode;
  Changed();
}
void TkqDXFImage::SetShowLineWeight(bool on) {
  if (on == Options.IsShowLineWeight) return;
  Options.IsShowLineWeight = on;
  Changed();
}
void TkqDXFImage::SetWithoutBorder(bool on) {
  if (on == Options.IsWithoutBorder) return;
  Options.IsWithoutBorder = on;
  // The border enters the extents, so they are recomputed from the layout's box.
  if (currentLayout_) SetExtents(currentLayout_->Box, true);
  Changed();
}
void TkqDXFImage::SetNativeArcs(bool on) {
  if (on == Options.NativeArcs) return;
  Options.NativeArcs = on;
  Changed();
}
void TkqDXFImage::SetStretch(bool on) {
  if (on == Options.Stretch) return;
  Options.Stretch = on;
  Changed();
}
void TkqDXFImage::SetDrawRasterImages(bool on) {
  if (on == Options.DrawRasterImages) return;
  Options.DrawRasterImages = on;
  Changed();
}
void TkqDXFImage::SetDrawingBox(const TBox3& box) {
  Fit.DrawingBox = box;
  // SetExtents prefers a valid DrawingBox over the layout box, so setting one refits at once.
  SetExtents(currentLayout_ ? currentLayout_->Box : EmptyBox3(), currentLayout_ != nullptr);
}

// Drawing ---------------------------------------------------------------------------------

void TkqDXFImage::Draw(TCanvas& canvas, const TRect& rect) {
  snapGrid_.clear();
  // canvas_ is set only for the length of Draw; the guard clears it even when drawing throws.
  canvas_ = &canvas;
  struct CanvasReset {
    TCanvas*& c;
    ~CanvasReset() { c = nullptr; }
  } canvasReset{canvas_};
  const auto width = static_cast<int32_t>(std::clamp<int64_t>(rect.Width(), 0, INT32_MAX));
  const auto height = static_cast<int32_t>(std::clamp<int64_t>(rect.Height(), 0, INT32_MAX));
  SetupScale(width, height);
  // SetupScale centred on a rectangle at the origin; the rectangle's corner then shifts both the
  // offsets and the matrix.
  Fit.OffsetX += rect.Left;
  Fit.OffsetY += rect.Top;
  Fit.DeviceMatrix.Offset.X += Fit.OffsetX;
  Fit.DeviceMatrix.Offset.Y += Fit.OffsetY;
  Fit.HasRotation = draftwell::HasRotation(Fit.DeviceMatrix);
  Fit.MillimetresPerPixel = canvas.MillimetresPerPixel();
  // A canvas reporting no resolution is taken as 96 dpi: 25.4 / 96 ≈ 0.265 mm per pixel.
  if (!(Fit.MillimetresPerPixel > 0)) Fit.MillimetresPerPixel = 25.4 / 96;

  TCanvasStateGuard saved(canvas);
  // The pending Z rotation joins the layout's accumulated rotation when Draw ends, including early
  // returns and throws.
  struct RotationCommit {
    TkqDXFImage& image;
    ~RotationCommit() {
      if (image.currentLayout_)
        image.currentLayout_->AccumulatedRotation += image.Fit.PendingRotation;
      image.Fit.PendingRotation = 0;
    }
  } rotationCommit{*this};
  if (Options.FillBackground) {
    canvas.SetBrush({TBrushStyle::Solid, Options.BackgroundColor, 255});
    canvas.FillRect(rect);
  }
  // The background is filled even for an empty drawing.
  if (Empty()) return;
  ClipToPaper(canvas);
  canvas.SetRop2(TRop2::Copy);
  canvas.SetPen({0, 0, TPenStyle::Solid});
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
  canvas.SetStretchMode(TStretchMode::Halftone);

  TkqDXFConverter& conv = *converter_;
  conv.Walk.DrawFlags = false;
  conv.Walk.DrawState = &drawState_;
  // Each insert entered re-tests whether its matrix rotates, which decides how EnumPoints measures
  // entities inside it.
  conv.OnInsertEnter = [this](TkqDXFEntity&) {
    Fit.HasRotation = draftwell::HasRotation(drawState_.Matrix);
  };
  conv.OnInsertLeave = [this](TkqDXFEntity& e) {
    // Only an insert that a viewport procedure pushed, found at the top of the stack, gets its
    // saved canvas state restored.
    if (viewportCanvas_.empty() || viewportCanvas_.back().first != &e) return;
    if (canvas_) canvas_->Restore(viewportCanvas_.back().second);
    viewportCanvas_.pop_back();
  };
  struct ConverterReset {
    TkqDXFConverter& c;
    TkqDrawState* state;
    std::vector<std::pair<const TkqDXFEntity*, TCanvasSaveToken>>& viewports;
    // Hooks and the draw-state pointer are removed when Draw ends, since they refer to this image
    // and the converter may be shared.
    ~ConverterReset() {
      c.OnInsertEnter = nullptr;
      c.OnInsertLeave = nullptr;
      viewports.clear();
      if (c.Walk.DrawState == state) c.Walk.DrawState = nullptr;
    }
  } converterReset{conv, &drawState_, viewportCanvas_};

  // A DrawingBox clips to the device bounds of its eight projected corners, grown by one pixel.
  if (!IsBadBox3(Fit.DrawingBox)) {
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    TBox3 corners = Fit.DrawingBox;
    drawState_.Matrix = Fit.DeviceMatrix;
    for (double x : {corners.TopLeft.X, corners.BottomRight.X})
      for (double y : {corners.TopLeft.Y, corners.BottomRight.Y})
        for (double z : {corners.TopLeft.Z, corners.BottomRight.Z}) {
          const TDevicePoint d = ToDevice({x, y, z});
          r.Left = std::min(r.Left, d.X);
          r.Top = std::min(r.Top, d.Y);
          r.Right = std::max(r.Right, d.X);
          r.Bottom = std::max(r.Bottom, d.Y);
        }
    canvas.IntersectClipRect(InflateRect(TRect{r.Left, r.Top, r.Right, r.Bottom}, 1, 1));
  }

  // Each draw starts the state at the device matrix, outside any insert, with by-layer colour.
  drawState_.Matrix = Fit.DeviceMatrix;
  drawState_.Insert = nullptr;
  drawState_.Color = clByLayer;
  drawState_.ResetCache();
  conv.Iterate(
      conv.Walk.CurrentLayoutIndex,
      [](void* image, TkqDXFEntity& e) { static_cast<TkqDXFImage*>(image)->DrawEntity(e); }, this);
  if (Options.Show3DAxes) DrawAxes();
}

void TkqDXFImage::ClipToPaper(TCanvas& canvas) {
  // A paper layout shows nothing beyond its paper: its limits, in device points, with
  // the corners on the outline's edges moved out by a pixel so the edge itself shows.
  if (!currentLayout_ || currentLayout_->Kind != 2 || IsBadBox3(currentLayout_->Limits)) return;
  const TBox3& l = currentLayout_->Limits;
  drawState_.Matrix = Fit.DeviceMatrix;
  TDevicePoint corners[4] = {
      ToDevice({l.TopLeft.X, l.TopLeft.Y, 0}), ToDevice({l.BottomRight.X, l.TopLeft.Y, 0}),
      ToDevice({l.BottomRight.X, l.BottomRight.Y, 0}), ToDevice({l.TopLeft.X, l.BottomRight.Y, 0})};
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const TDevicePoint& c : corners) {
    left = std::min(left, c.X);
    top = std::min(top, c.Y);
    right = std::max(right, c.X);
    bottom = std::max(bottom, c.Y);
  }
  // Corners on the outline move out one pixel: left 10 and right 90 become 9 and 91.
  for (TDevicePoint& c : corners) {
    if (c.X == left) --c.X;
    if (c.X == right) ++c.X;
    if (c.Y == top) --c.Y;
    if (c.Y == bottom) ++c.Y;
  }
  // The polygon region is built within the canvas bounds grown by 2 pixels and ANDed with the
  // current clip.
  canvas.CombineClipRegion(
      TRegion::FromPolygon(corners, TFillRule::Alternate, InflateRect(canvas.Bounds(), 2, 2)),
      TRegionOp::And);
}

bool TkqDXFImage::IsEntityVisible(const TkqDXFEntity& entity) {
  const TkqDXFLayer* layer = converter_->ResolveLayer(entity, drawState_.Insert);
  if (!entity.GetVisible()) return false;
  const uint32_t flags = entity.ClassFlags();
  const bool reference = (flags & kIsInsert) != 0;
  // A layer that is off hides its entities but not references, whose contents are judged on their
  // own layers; a frozen layer, or one frozen in the viewport, hides everything.
  if (layer && !(layer->On || reference)) return false;
  if (layer && (layer->IsFrozen() || layer->FrozenInViewport)) return false;
  return true;
}

void TkqDXFImage::PushViewportCanvas(const TkqDXFEntity& viewport, TCanvasSaveToken token) {
  viewportCanvas_.emplace_back(&viewport, token);
}

namespace {

void SetEntityPenColor(TkqDXFImage& image, TCanvas& canvas, const TkqDXFEntity& entity) {
  TkqColor color = image.GetEntityColor(entity, image.DrawState().Insert);
  // Background-coloured entities, and masks in draw mode 1, take the background colour; foreground
  // colour, or anything else in mode 1, takes the default colour. Only the low 24 bits reach the
  // pen.
  if (color == clBackground || (entity.Is(kIsMask) && image.Options.DrawMode == 1))
    color = image.Options.BackgroundColor;
  else if (color == clForeground || image.Options.DrawMode == 1)
    color = image.Options.DefaultColor;
  TPen pen = canvas.Pen();
  pen.Color = color & 0xFFFFFF;
  canvas.SetPen(pen);
}

}  // namespace

void TkqDXFImage::DrawEntity(TkqDXFEntity& entity) {
  TCanvas* canvas = canvas_;
  // A viewport is handed on whether it is seen or not and is never culled: its procedure
  // sets the clip its walk of model space draws in, and draws the frame only when seen.
  if (entity.Is(kIsViewport)) {
    // Viewports are skipped entirely without a canvas or when snapping only collects.
    if (!canvas || Snap.CollectOnly) return;
    TkqDrawCall call{*this};
    SetEntityPenColor(*this, *canvas, entity);
    entity.Draw(&call);
    return;
  }
  if (!IsEntityVisible(entity)) return;
  // Snap points are recorded before culling, so entities outside the clip still snap.
  if (Snap.SnapMode != 0) {
    RecordSnapPoints(entity);
    if (Snap.CollectOnly) return;
  }
  if (!canvas) return;
  TkqDrawCall call{*this};
  // Attribute definitions (not attributes) are drawn without the culling test, and so
  // are endless lines, which cross any view they are seen in.
  const bool isAttdef =
      entity.Is(kIsAttdef) && entity.ClassName() == std::string_view("TkqDXFAttdef");
  if (!isAttdef && !entity.Is(kIsUnbounded)) {
    // Starts inverted; if no finite point is enumerated it stays so, and a non-insert returns
    // below.
    call.EntityRect = {32767, 32767, -32767, -32767};
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    struct Acc {
      TkqDrawCall* call;
      int64_t *l, *t, *r, *b;
    } acc{&call, &left, &top, &right, &bottom};
    // Each enumerated point is mapped to device space; the first eight are kept in ExactPoints
    // while PointCount counts them all.
    call.ExactCount = entity.EnumPoints(
        Fit.HasRotation,
        [](void* u, const TPoint3& p) {
          auto* a = static_cast<Acc*>(u);
          if (!IsFinite3(p)) return;
          const TDevicePoint d = a->call->Image.ToDevice(p);
          *a->l = std::min<int64_t>(*a->l, d.X);
          *a->t = std::min<int64_t>(*a->t, d.Y);
          *a->r = std::max<int64_t>(*a->r, d.X);
          *a->b = std::max<int64_t>(*a->b, d.Y);
          if (a->call->PointCount < 8) a->call->ExactPoints[a->call->PointCount] = d;
          ++a->call->PointCount;
        },
        &acc);
    if (left != INT64_MAX) {
      auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, -kMaxDeviceCoord, kMaxDeviceCoord));
      };
      // +1 makes the far edges exclusive: points from (5,7) to (20,30) give {5,7,21,31}. Half the
      // line weight in pixels is then added on each side, so 0.5 mm at scale 1 and 0.265 mm per
      // pixel grows it by ceil(0.94) = 1.
      call.EntityRect = {clamp(left), clamp(top), clamp(right + 1), clamp(bottom + 1)};
      const double lw = converter_->ResolveLineWeight(entity, drawState_.Insert);
      const double grow = std::ceil(GetLineWeightScale() * lw * 0.5 / Fit.MillimetresPerPixel);
      const auto g = static_cast<int32_t>(std::clamp(grow, 0.0, 1e6));
      call.EntityRect = InflateRect(call.EntityRect, g, g);
      // Culls only on canvases that report clip culling, and never a reference that must still be
      // expanded for snapping.
      if (canvas->Capabilities().CullsByClip && !canvas->RectVisible(call.EntityRect) &&
          !SnapsBeyondClip(entity, call.EntityRect))
        return;
    } else if (!entity.Is(kIsInsert)) {
      // Nothing measurable: nothing to draw.
      return;
    }
  }
  // Inside an insert, a line whose linetype is not its own resolves its pattern through the
  // reference; call.Pattern is set only when that differs from the line's stored pattern.
  if (drawState_.Insert && entity.Is(kIsPenLine)) {
    const auto& line = static_cast<const TkqDXFPenLine&>(entity);
    if (line.LineTypeRule != TkqLineTypeRule::Own) {
      const TkqLines* pattern = converter_->ResolvePattern(line, drawState_.Insert);
      if (pattern != line.Pattern) call.Pattern = pattern;
    }
  }
  SetEntityPenColor(*this, *canvas, entity);
  entity.Draw(&call);
}

bool TkqDXFImage::SnapsBeyondClip(const TkqDXFEntity& entity, const TRect& rect) const {
  // While snapping, a reference outside the clip but inside the visible area is still
  // expanded, so the snap points of its contents are there when the cursor reaches them.
  if (Snap.SnapMode == 0 || !entity.Is(kIsInsert)) return false;
  const TVisibleArea& area = VisibleArea();
  if (!area.Known()) return false;
  // Strict comparisons: rectangles that only touch do not count as overlapping.
  return rect.Left < area.Right && area.Left < rect.Right && rect.Top < area.Bottom &&
         area.Top < rect.Bottom;
}

void TkqDXFImage::DrawAxes() {
  if (!canvas_) return;
  TCanvas& canvas = *canvas_;
  // Axes are a quarter of the larger extent side long, so 400 by 100 units gives 100; a
  // nonpositive or NaN length becomes 1.
  double len = std::max(Fit.Extents.BottomRight.X - Fit.Extents.TopLeft.X,
                        Fit.Extents.TopLeft.Y - Fit.Extents.BottomRight.Y) /
               4;
  if (!(len > 0)) len = 1;
  const TDevicePoint c = ToDevice(Fit.Center);
  const struct {
    TPoint3 dir;
    TColor color;
    const char16_t* label;
  } axes[3] = {
      {{1, 0, 0}, 0x0000FF, u"X"}, {{0, 1, 0}, 0x00FF00, u"Y"}, {{0, 0, 1}, 0xFF0000, u"Z"}};
  TFont font = canvas.Font();
  font.Height = -8;  // about six points on a 96 dpi screen
  canvas.SetFont(font);
  for (const auto& a : axes) {
    canvas.SetPen({a.color, 2, TPenStyle::Solid});
    const TDevicePoint e = ToDevice(
        {Fit.Center.X + a.dir.X * len, Fit.Center.Y + a.dir.Y * len, Fit.Center.Z + a.dir.Z * len});
    const TDevicePoint line[2] = {c, e};
    canvas.Polyline(line);
    canvas.SetTextColor(a.color);
    canvas.SetBrush({TBrushStyle::Clear, 0, 255});
    canvas.TextOut(e, a.label);
  }
  canvas.SetPen({0xFFFF00, 1, TPenStyle::Solid});
  // A three-pixel ellipse marks the centre the axes start from.
  canvas.Ellipse({c.X - 1, c.Y - 1, c.X + 2, c.Y + 2});
}

void RegisterDXFImage(TPictureFormats& formats) {
  auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TkqDXFImage>()); };
  formats.Register("dxf", "AutoCAD DXF", "TkqDXFImage", make);
  formats.RegisterClipboardFormat(TkqDXFImage::kClipboardFormat, "TkqDXFImage", make);
}
}  // namespace draftwell
