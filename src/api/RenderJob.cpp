#include "api/RenderJob.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "model/DXFConv.h"
#include "model/Layout.h"
#include "platform/Canvas.h"
#include "platform/Graphic.h"
#include "platform/PictureFormats.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtPageSurface.h"
#include "render/DXFImage.h"

namespace draftwell {

namespace {

constexpr TOutputFormat kOutputFormats[] = {{"bmp", TOutputKind::Raster, "bmp"},
                                            {"jpeg", TOutputKind::Raster, "jpeg"},
                                            {"jpg", TOutputKind::Raster, "jpeg"},
                                            {"pdf", TOutputKind::Pdf, nullptr},
                                            {"png", TOutputKind::Raster, "png"}};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int32_t Side(double v) {
  return static_cast<int32_t>(std::clamp(std::round(v), 1.0, static_cast<double>(kMaxOutputSide)));
}

// The picture fitted into the area with its aspect kept, centred.
TRect FittedRect(const TRect& area, int32_t w, int32_t h) {
  const double scale =
      std::min(static_cast<double>(area.Width()) / w, static_cast<double>(area.Height()) / h);
  const auto dw = static_cast<int32_t>(std::max(1.0, std::round(w * scale)));
  const auto dh = static_cast<int32_t>(std::max(1.0, std::round(h * scale)));
  const int32_t left = area.Left + static_cast<int32_t>((area.Width() - dw) / 2);
  const int32_t top = area.Top + static_cast<int32_t>((area.Height() - dh) / 2);
  return {left, top, left + dw, top + dh};
}

void DrawFitted(TCanvas& canvas, TGraphic& graphic, TColor background) {
  canvas.SetBrush({TBrushStyle::Solid, background, 255});
  canvas.FillRect(canvas.Bounds());
  TCanvasStateGuard saved(canvas);
  if (dynamic_cast<TkqDXFImage*>(&graphic)) {
    // A drawing keeps its aspect itself and fills the whole output with its background.
    graphic.Draw(canvas, canvas.Bounds());
    return;
  }
  graphic.Draw(canvas, FittedRect(canvas.Bounds(), graphic.Width(), graphic.Height()));
}

// The layout the request names (a name, or an index), else the one the drawing's header
// selects, as the viewer opens it.
TkqDXFLayout* ChooseLayout(TkqDXFImage& drawing, const std::string& wanted) {
  TkqDXFConverter& c = drawing.Converter();
  if (wanted.empty()) return c.Layout(c.TileLayout());
  int index = -1;
  const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
  if (ec == std::errc() && end == wanted.data() + wanted.size()) {
    if (TkqDXFLayout* l = c.Layout(index)) return l;
  }
  for (int i = 0; i < c.LayoutCount(); ++i)
    if (Lower(c.Layout(i)->Name) == Lower(wanted)) return c.Layout(i);
  std::string names;
  for (int i = 0; i < c.LayoutCount(); ++i) names += (i ? ", " : "") + c.Layout(i)->Name;
  throw ELayoutNotFound("no layout '" + wanted + "' in the drawing (it has: " + names + ")");
}

}  // namespace

const TOutputFormat* FindOutputFormat(std::string_view extension) {
  const auto* found = std::ranges::find(kOutputFormats, extension, &TOutputFormat::Extension);
  return found == std::end(kOutputFormats) ? nullptr : found;
}

void ApplyRenderRequest(TkqDXFImage& drawing, const TRenderRequest& request) {
  drawing.SetCurrentLayout(ChooseLayout(drawing, request.Layout));
  drawing.SetBackgroundColor(request.Background);
  // The foreground colour goes with the background: black on white, white on black.
  drawing.SetDefaultColor(request.Background == 0x000000 ? 0xFFFFFF : 0x000000);
  drawing.SetDrawMode(request.DrawMode);
  drawing.SetShowLineWeight(request.LineWeights);
  drawing.SetWithoutBorder(!request.Border);
  drawing.SetStretch(false);
  // Drawn once: outlines made again for the draw need not stay.
  drawing.Options.KeepOutlines = false;
}

TSize RenderSize(TGraphic& graphic, const TRenderRequest& request) {
  int width = request.Width, height = request.Height;
  auto* drawing = dynamic_cast<TkqDXFImage*>(&graphic);
  const int32_t w = std::max(1, graphic.Width()), h = std::max(1, graphic.Height());
  if (request.Thumbnail > 0) {
    const double aw = drawing ? std::max(drawing->AbsWidth(), 1e-9) : w;
    const double ah = drawing ? std::max(drawing->AbsHeight(), 1e-9) : h;
    const bool wide = !(std::isfinite(aw) && std::isfinite(ah)) || aw >= ah;
    (wide ? width : height) = request.Thumbnail;
  }
  if (!drawing) {
    // Pictures: as asked, the missing side from the aspect, or the natural size.
    if (width > 0 && height > 0) return {width, height};
    if (width > 0) return {width, Side(static_cast<double>(width) * h / w)};
    if (height > 0) return {Side(static_cast<double>(height) * w / h), height};
    const double shrink = std::min(1.0, static_cast<double>(kMaxOutputSide) / std::max(w, h));
    return {Side(w * shrink), Side(h * shrink)};
  }
  if (width > 0 && height > 0) return {width, height};
  // Extents that are not finite have no aspect to keep: the default square.
  if (!(std::isfinite(drawing->AbsWidth()) && std::isfinite(drawing->AbsHeight()))) {
    if (width == 0 && height == 0) return {kDefaultDrawingSide, kDefaultDrawingSide};
    const int side = width > 0 ? width : height;
    return {side, side};
  }
  const double aw = std::max(drawing->AbsWidth(), 1e-9), ah = std::max(drawing->AbsHeight(), 1e-9);
  if (width == 0 && height == 0) {
    const double k = kDefaultDrawingSide / std::max(aw, ah);
    return {std::max(1, static_cast<int>(std::lround(aw * k))),
            std::max(1, static_cast<int>(std::lround(ah * k)))};
  }
  const double aspect = aw / ah;
  if (width > 0) return {width, Side(width / aspect)};
  return {Side(height * aspect), height};
}

QImage RenderImage(TGraphic& graphic, const TRenderRequest& request) {
  const TSize size = RenderSize(graphic, request);
  QImage image(size.Width, size.Height, QImage::Format_RGB32);
  if (image.isNull())
    throw ERenderFailed("cannot allocate a " + std::to_string(size.Width) + " x " +
                        std::to_string(size.Height) + " image");
  TQtCanvas canvas(image);
  DrawFitted(canvas, graphic, request.Background);
  return image;
}

void RenderToFile(TGraphic& graphic, const TRenderRequest& request, const std::string& path) {
  const TOutputFormat* format = FindOutputFormat(Lower(FileExtension(path)));
  if (!format)
    throw ERenderFailed("cannot write '" + path +
                        "': the output kind comes from its extension, one of .png, .bmp, "
                        ".jpg, .pdf");
  if (format->Kind == TOutputKind::Pdf) {
    const TSize size = RenderSize(graphic, request);
    // One device pixel per point, since page sizes are kept in whole points: the page is
    // exactly the output size.
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size.Width, size.Height), QPageSize::Point,
                                               QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    TQtPageSurface surface(writer);
    DrawFitted(surface.Canvas(), graphic, request.Background);
    surface.End();
    return;
  }
  const QImage image = RenderImage(graphic, request);
  // PNG at a light compression level: a large picture is written several times faster
  // for a file a little bigger; other formats keep their writers' defaults.
  const int quality = std::string_view(format->QtFormat) == "png" ? 85 : -1;
  if (!image.save(QString::fromStdString(path), format->QtFormat, quality))
    throw ERenderFailed("cannot write '" + path + "'");
}

}  // namespace draftwell
