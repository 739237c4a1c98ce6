#include "api/RenderJob.h"

#include <png.h>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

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

namespace {

// libpng's own error handler would print and abort; this one jumps back to the writer.
[[noreturn]] void PngFailed(png_structp png, png_const_charp) {
  std::longjmp(png_jmpbuf(png), 1);
}

// The rows of `image` into `file`; false when libpng fails. Only plain data lives in this
// frame, so the jump back from an error leaves nothing half-destroyed.
bool WritePngRows(png_structp png, png_infop info, FILE* file, const QImage& image,
                  png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
               static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // Rows are 0xffRRGGBB words: in memory B, G, R and an unused byte.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// Qt's PNG writer lets libpng try every row filter on every row, which took half the time
// of rendering a 10,000-entity drawing at 2000 x 2000. One cheap filter at the fastest
// deflate level writes the same pixels several times faster, in a file about as small
// (drawings are long runs of one colour). False when the image is not one this writes
// (the caller then takes Qt's writer); throws when the file cannot be written.
bool WriteFastPng(const QImage& image, const std::string& path) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (image.format() != QImage::Format_RGB32 || image.isNull()) return false;
  std::vector<png_bytep> rows(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image.constScanLine(y));
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw ERenderFailed("cannot write '" + path + "'");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool written = info != nullptr && WritePngRows(png, info, file, image, rows.data());
  png_destroy_write_struct(&png, &info);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // A half-written picture is removed; a device such as /dev/full is not a picture.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
    throw ERenderFailed("cannot write '" + path + "'");
  }
  return true;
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
  if (std::string_view(format->QtFormat) == "png" && WriteFastPng(image, path)) return;
  // PNG at a light compression level: a large picture is written several times faster
  // for a file a little bigger; other formats keep their writers' defaults.
  const int quality = std::string_view(format->QtFormat) == "png" ? 85 : -1;
  if (!image.save(QString::fromStdString(path), format->QtFormat, quality))
    throw ERenderFailed("cannot write '" + path + "'");
}

}  // namespace draftwell
