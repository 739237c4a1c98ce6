/*
 * Extends the drawing image for CGM metafiles. ReadSource feeds the bytes to the CGM reader
 * through the inherited converter. AttachDrawProc runs for each entity as the reader creates it:
 * fills and cell arrays get the procedures defined here, and every other entity gets the drawing
 * image's own. Both procedures receive the TkqDrawCall as their owner pointer and draw through the
 * image's canvas and device transform. Clipboard data goes through the ordinary stream load, and
 * RegisterCGMImage ties the extension and the clipboard format to one factory.
 */
#include "render/CGMImage.h"

#include <algorithm>
#include <sstream>

#include "cgm/CGM.h"
#include "cgm/CGMEntities.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/PictureFormats.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// A filled area: every loop in one even-odd fill, so inner loops are holes.
void DrawFill(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& fill = static_cast<TkqCGMFill&>(entity);
  SetPen(call, fill);
  TCanvas& canvas = *call.Image.Canvas();
  // The outline pen is set to width 0, and its colour becomes the solid brush the area is filled
  // with.
  TPen pen = canvas.Pen();
  pen.Width = 0;
  canvas.SetPen(pen);
  std::vector<TDevicePoint> all;
  std::vector<int32_t> counts;
  for (const TPointList& loop : fill.Loops) {
    const std::vector<TDevicePoint>& pts = ToDevicePoints(call, loop);
    // Loops of fewer than three points enclose no area and are dropped; counts keeps each kept
    // loop's length so PolyPolygon can split all back into its loops.
    if (pts.size() < 3) continue;
    all.insert(all.end(), pts.begin(), pts.end());
    counts.push_back(static_cast<int32_t>(pts.size()));
  }
  // With no loop left nothing is drawn and the brush is left as it was.
  if (counts.empty()) return;
  canvas.SetBrush({TBrushStyle::Solid, pen.Color, 255});
  canvas.PolyPolygon(all, counts, TFillRule::Alternate);
  // The brush goes back to clear so later entities' outlines are not filled.
  canvas.SetBrush({TBrushStyle::Clear, 0, 255});
}

// A cell array: its cells stretched over the device rectangle of its corners.
void DrawCellArray(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& cells = static_cast<TkqCGMCellArray&>(entity);
  // A missing or empty cell bitmap, or a bad box below, draws nothing.
  if (!cells.Cells || cells.Cells->Empty()) return;
  const TkqBitmapImage& picture = *cells.Cells;
  const TBox3 box = cells.GetBox();
  if (IsBadBox3(box)) return;
  const TDevicePoint a = call.Image.ToDevice(box.TopLeft);
  const TDevicePoint b = call.Image.ToDevice(box.BottomRight);
  // Corners may map in either order, as when Y is flipped, so min and max build the rectangle and
  // +1 makes the far edges exclusive; corners mapped to (10,40) and (50,5) give {10,5,51,41}.
  const TRect dest{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1,
                   std::max(a.Y, b.Y) + 1};
  // Cells are areas of one colour: stretched without smoothing.
  TCanvas& canvas = *call.Image.Canvas();
  // The previous stretch mode is put back afterwards, since Draw sets Halftone for every other
  // image.
  const TStretchMode mode = canvas.StretchMode();
  canvas.SetStretchMode(TStretchMode::ColorOnColor);
  canvas.StretchImage(PixelViewOf(picture), {0, 0, picture.Width(), picture.Height()}, dest);
  canvas.SetStretchMode(mode);
}

const TkqDrawProc kFillProc{nullptr, &DrawFill};
const TkqDrawProc kCellArrayProc{nullptr, &DrawCellArray};

}  // namespace

void TkqCGMImage::AttachDrawProc(TkqDXFEntity& entity) {
  // Chosen by dynamic type; any other entity gets the base's procedure lookup.
  if (dynamic_cast<TkqCGMFill*>(&entity))
    entity.SetDrawProc(&kFillProc);
  else if (dynamic_cast<TkqCGMCellArray*>(&entity))
    entity.SetDrawProc(&kCellArrayProc);
  else
    TkqDXFImage::AttachDrawProc(entity);
}

void TkqCGMImage::ReadSource(std::string bytes) {
  TkqDXFConverter& converter = Converter();
  converter.SetSource(std::move(bytes));
  ProgressText = "Load file...";
  TcgmReader reader(converter);
  reader.Read();
}

void TkqCGMImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  // Empty data is refused here so it never reaches the reader.
  if (format != kClipboardFormat || data.empty()) throw EInvalidGraphic("Invalid CGM data");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

void RegisterCGMImage(TPictureFormats& formats) {
  auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TkqCGMImage>()); };
  formats.Register("cgm", "CGM image", "TkqCGMImage", make);
  formats.RegisterClipboardFormat(TkqCGMImage::kClipboardFormat, "TkqCGMImage", make);
}

}  // namespace draftwell
