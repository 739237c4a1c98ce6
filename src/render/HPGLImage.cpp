/*
 * Provides an HP-GL/2 picture built on the drawing image. Loading goes through the base class with
 * three extra steps: another loading image is asked to stop, the SHX setting is off for the load,
 * and the page size is computed afterwards. ReadSource hands the bytes to the converter, runs the
 * HP-GL reader, and keeps the paper size it reports. Polylines whose points all coincide are drawn
 * as dots. Other polylines and all other entities keep the drawing image's procedures.
 */
#include "render/HPGLImage.h"

#include <cmath>
#include <sstream>

#include "fonts/FontSettings.h"
#include "hpgl/HPGL2.h"
#include "platform/Canvas.h"
#include "platform/PictureFormats.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// A pen put down and lifted in one place leaves a dot of its width: plotters dot whole
// pictures that way. The polyline procedure draws the rest.
void DrawPlotPolyline(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& poly = static_cast<TkqHPGLPolyline&>(entity);
  const std::vector<float>& c = poly.Coords;
  // A polyline is onePlace when it has at least one pair and every pair equals the first. A
  // trailing odd value is ignored.
  bool onePlace = c.size() >= 2;
  for (size_t i = 2; onePlace && i + 1 < c.size(); i += 2)
    onePlace = c[i] == c[0] && c[i + 1] == c[1];
  if (!onePlace) {
    if (const TkqDrawProc* proc = DrawProcFor(entity)) proc->Proc(owner, entity);
    return;
  }
  SetPen(call, poly);
  TCanvas& canvas = *call.Image.Canvas();
  const TDevicePoint d = call.Image.ToDevice({c[0], c[1], 0});
  const int32_t w = canvas.Pen().Width;
  // Pens of width 0 or 1 leave a single pixel.
  if (w <= 1) {
    canvas.SetPixel(d, canvas.Pen().Color);
    return;
  }
  // The brush is saved so that later entities are not filled in the pen colour.
  const TBrush saved = canvas.Brush();
  canvas.SetBrush({TBrushStyle::Solid, canvas.Pen().Color, 255});
  const int32_t r = w / 2;
  // For example, w 5 gives r 2, and the box spans d.X - 2 to d.X + 3.
  canvas.Ellipse({d.X - r, d.Y - r, d.X - r + w, d.Y - r + w});
  canvas.SetBrush(saved);
}

const TkqDrawProc kPlotPolylineProc{nullptr, &DrawPlotPolyline};

}  // namespace

void TkqHPGLImage::AttachDrawProc(TkqDXFEntity& entity) {
  if (dynamic_cast<TkqHPGLPolyline*>(&entity))
    entity.SetDrawProc(&kPlotPolylineProc);
  else
    TkqDXFImage::AttachDrawProc(entity);
}

TkqHPGLImage::TkqHPGLImage() {
  converter_ = CreateConverter();
  AttachConverterEvents();
}

TkqConverterRef TkqHPGLImage::CreateConverter() {
  return TkqConverterRef::Adopt(new TkqHPGLConverter());
}

void TkqHPGLImage::StopOtherLoad() {
  // Only a stop request: the other load is still on the stack below this one, and
  // whatever it holds must stay alive until it has unwound.
  TkqDXFImage* other = Loading();
  if (other && other != this) other->StopLoading();
}

void TkqHPGLImage::LoadFromStream(std::istream& stream) {
  StopOtherLoad();
  TSHXFontsOff shxOff;
  TkqDXFImage::LoadFromStream(stream);
  // This runs after the base load, because it needs the view box and the PaperX and PaperY values
  // that ReadSource set.
  ComputePageSize();
}

void TkqHPGLImage::LoadFromFile(const std::string& fileName) {
  StopOtherLoad();
  TSHXFontsOff shxOff;
  TkqDXFImage::LoadFromFile(fileName);
  ComputePageSize();
}

void TkqHPGLImage::ReadSource(std::string bytes) {
  TkqDXFConverter& converter = Converter();
  converter.SetSource(std::move(bytes));
  ProgressText = "Load file...";
  TkqHPGLReader reader(converter, PlotSizeOption);
  reader.Run();
  PaperX = reader.PaperWidth;
  PaperY = reader.PaperLength;
}

void TkqHPGLImage::ComputePageSize() {
  // With no layouts, or a bad box, the width and height are 0.
  const TBox3 box = Converter().LayoutCount() > 0 ? GetViewBox(0) : EmptyBox3();
  const bool hasBox = !IsBadBox3(box);
  const double w = hasBox ? box.BottomRight.X - box.TopLeft.X : 0;
  const double h = hasBox ? box.TopLeft.Y - box.BottomRight.Y : 0;
  // Plotter units (40 per millimetre) to hundredths of a millimetre.
  auto fromImage = [](double units) { return static_cast<int32_t>(std::lround(units * 100 / 40)); };
  if (PlotSizeOption) {
    // Zero, or the member default, falls back to the image extent. For example, PaperX 16256 gives
    // 16256 / 1016 * 2540 = 40640. fabs keeps a negative size usable.
    PageWidth = PaperX != 0 && PaperX != 8128
                    ? static_cast<int32_t>(std::lround(std::fabs(PaperX / 1016 * 2540)))
                    : fromImage(w);
    PageLength = PaperY != 0 && PaperY != 10160
                     ? static_cast<int32_t>(std::lround(std::fabs(PaperY / 1016 * 2540)))
                     : fromImage(h);
  } else {
    PageWidth = fromImage(w);
    PageLength = fromImage(h);
  }
  // With a border the page shrinks to 80 percent, so 21000 becomes 16800.
  if (!Options.IsWithoutBorder) {
    PageWidth = static_cast<int32_t>(std::lround(PageWidth * 0.8));
    PageLength = static_cast<int32_t>(std::lround(PageLength * 0.8));
  }
}

void TkqHPGLImage::Assign(const TkqHPGLImage& source) {
  TkqDXFImage::Assign(source);
  PlotSizeOption = source.PlotSizeOption;
  PaperX = source.PaperX;
  PaperY = source.PaperY;
  PageWidth = source.PageWidth;
  PageLength = source.PageLength;
}

void TkqHPGLImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  if (format != kClipboardFormat || data.empty()) throw EInvalidGraphic("Invalid HPGL data");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

void RegisterHPGLImage(TPictureFormats& formats) {
  // The same factory serves every extension and the clipboard format.
  auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TkqHPGLImage>()); };
  for (std::string_view extension : TkqHPGLImage::kExtensions)
    formats.Register(extension, "HPGL/2 image", "TkqHPGLImage", make);
  formats.RegisterClipboardFormat(TkqHPGLImage::kClipboardFormat, "TkqHPGLImage", make);
}

}  // namespace draftwell
