// The library's public face: drawings opened through the picture registry, as the programs
// open them, and drawn by the same render job as `draftwell render`.

#include <QCoreApplication>
#include <exception>
#include <memory>
#include <mutex>

#include "api/RenderJob.h"
#include "draftwell/draftwell.h"
#include "dwg/DWGConverter.h"
#include "formats/AllFormats.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"
#include "model/Layout.h"
#include "platform/Picture.h"
#include "platform/PictureFormats.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell {

namespace {

// A program that has no QGuiApplication of its own gets one for the rest of the process:
// fonts and images need it, and it cannot be made and dropped around each call. It is
// never destroyed (Qt's own statics may be gone by the time static destructors run); the
// pointer is kept where leak checkers see it.
TQtGuiScope* volatile gRuntimeGui = nullptr;

void EnsureRuntime() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QCoreApplication::instance()) gRuntimeGui = new TQtGuiScope();
    RegisterAllFormats();
  });
}

TRenderRequest RequestOf(const RenderOptions& options) {
  TRenderRequest r;
  r.Width = options.Width;
  r.Height = options.Height;
  r.Layout = options.Layout;
  r.Background = options.Background & 0xFFFFFF;
  r.DrawMode = options.Mode == ColorMode::Monochrome ? 1 : options.Mode == ColorMode::Gray ? 2 : 0;
  r.LineWeights = options.LineWeights;
  return r;
}

}  // namespace

const char* LibraryVersion() {
  return DRAFTWELL_VERSION;
}

struct Drawing::Impl {
  std::string Path;
  TPicture Picture;

  TGraphic& Graphic() { return *Picture.Graphic(); }
  TkqDXFImage* AsDrawing() { return dynamic_cast<TkqDXFImage*>(Picture.Graphic()); }

  // The drawing set up as the options ask, checked before anything is drawn.
  TGraphic& Prepared(const RenderOptions& options) {
    if (TkqDXFImage* drawing = AsDrawing()) {
      try {
        ApplyRenderRequest(*drawing, RequestOf(options));
      } catch (const ELayoutNotFound& e) {
        throw Error(Path + ": " + e.what());
      }
    }
    return Graphic();
  }
};

Drawing::Drawing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Drawing::Drawing(Drawing&&) noexcept = default;
Drawing& Drawing::operator=(Drawing&&) noexcept = default;
Drawing::~Drawing() = default;

Drawing Drawing::Open(const std::string& path) {
  EnsureRuntime();
  auto impl = std::make_unique<Impl>();
  impl->Path = path;
  try {
    impl->Picture.LoadFromFile(path);
  } catch (const std::exception& e) {
    throw Error(path + ": " + e.what());
  }
  if (!impl->Picture.Graphic() || impl->Graphic().Empty())
    throw Error(path + ": the picture is empty");
  return Drawing(std::move(impl));
}

std::string Drawing::Format() const {
  return UpperCase(FileExtension(impl_->Path));
}

std::string Drawing::Version() const {
  TkqDXFImage* drawing = impl_->AsDrawing();
  if (!drawing) return {};
  const TkqDXFConverter& c = drawing->Converter();
  std::string version(TrimText(c.HeaderValue("$ACADVER", 1)));
  if (version.empty())
    if (const auto* dwg = dynamic_cast<const TkqDWGConverter*>(&c))
      version = dwg->Structure.Version;
  return version;
}

bool Drawing::IsDrawing() const {
  return impl_->AsDrawing() != nullptr;
}

std::vector<LayoutInfo> Drawing::Layouts() const {
  std::vector<LayoutInfo> out;
  TkqDXFImage* drawing = impl_->AsDrawing();
  if (!drawing) return out;
  TkqDXFConverter& c = drawing->Converter();
  for (int i = 0; i < c.LayoutCount(); ++i) {
    const TkqDXFLayout* l = c.Layout(i);
    LayoutInfo info;
    info.Name = l->Name;
    const TBox3& b = l->Box;
    if (!IsBadBox3(b)) {
      info.HasExtents = true;
      info.MinX = b.TopLeft.X;
      info.MinY = b.BottomRight.Y;
      info.MaxX = b.BottomRight.X;
      info.MaxY = b.TopLeft.Y;
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::map<std::string, int> Drawing::EntityCounts() const {
  std::map<std::string, int> counts;
  TkqDXFImage* drawing = impl_->AsDrawing();
  if (!drawing) return counts;
  if (const TkqDXFGroup* entities = drawing->Converter().EntitiesSection())
    for (const auto& child : entities->Children) ++counts[child->ClassName()];
  return counts;
}

std::vector<std::string> Drawing::Warnings() const {
  TkqDXFImage* drawing = impl_->AsDrawing();
  if (!drawing) return {};
  return drawing->Converter().Report.Warnings();
}

Image Drawing::Render(const RenderOptions& options) const {
  TGraphic& graphic = impl_->Prepared(options);
  QImage picture;
  try {
    picture = RenderImage(graphic, RequestOf(options));
  } catch (const std::exception& e) {
    throw Error(impl_->Path + ": " + e.what());
  }
  Image image;
  image.Width = picture.width();
  image.Height = picture.height();
  image.Pixels.resize(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height));
  for (int y = 0; y < image.Height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
    std::copy(row, row + image.Width,
              image.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.Width);
  }
  return image;
}

void Drawing::RenderToFile(const std::string& path, const RenderOptions& options) const {
  TGraphic& graphic = impl_->Prepared(options);
  try {
    draftwell::RenderToFile(graphic, RequestOf(options), path);
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

}  // namespace draftwell
