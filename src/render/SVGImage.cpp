#include "render/SVGImage.h"

#include <sstream>

#include "platform/Canvas.h"
#include "platform/PictureFormats.h"
#include "render/DrawProcs.h"
#include "svg/SVG.h"
#include "svg/SVGEntities.h"

namespace draftwell {

namespace {

// A pattern fill: the canvas clipped to the fill's loops (even-odd), and the tile block
// drawn once per tile that meets them, each through the drawing walk.
void DrawPattern(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& pattern = static_cast<TkqSVGPattern&>(entity);
  if (!pattern.Block || pattern.Columns < 1 || pattern.Rows < 1 || pattern.Block->InUse) return;
  TkqDXFImage& image = call.Image;
  TCanvas& canvas = *image.Canvas();
  std::vector<TDevicePoint> all;
  std::vector<int32_t> counts;
  for (const auto& loop : pattern.Loops) {
    const std::vector<TDevicePoint>& pts = ToDevicePoints(call, loop);
    if (pts.size() < 3) continue;
    all.insert(all.end(), pts.begin(), pts.end());
    counts.push_back(static_cast<int32_t>(pts.size()));
  }
  if (counts.empty()) return;
  TCanvasStateGuard guard(canvas);
  canvas.CombineClipRegion(canvas.PolygonRegion(all, counts, TFillRule::Alternate), TRegionOp::And);
  TkqDXFConverter& converter = image.Converter();
  TkqDrawState& state = image.DrawState();
  const TkqDrawState saved = state;
  const bool savedRotation = image.Fit.HasRotation;
  pattern.Block->InUse = true;
  for (int row = 0; row < pattern.Rows; ++row)
    for (int column = 0; column < pattern.Columns; ++column) {
      state.Matrix = MultiplyMatrix3(
          pattern.TileMatrix(pattern.FirstColumn + column, pattern.FirstRow + row), saved.Matrix);
      state.ResetCache();
      image.Fit.HasRotation = HasRotation(state.Matrix);
      pattern.Block->Iterate(
          converter, [](void* u, TkqDXFEntity& e) { static_cast<TkqDXFImage*>(u)->DrawEntity(e); },
          &image);
    }
  pattern.Block->InUse = false;
  state = saved;
  image.Fit.HasRotation = savedRotation;
}

const TkqDrawProc kPatternProc{nullptr, &DrawPattern};

}  // namespace

void TkqSVGImage::AttachDrawProc(TkqDXFEntity& entity) {
  if (dynamic_cast<TkqSVGPattern*>(&entity))
    entity.SetDrawProc(&kPatternProc);
  else
    TkqDXFImage::AttachDrawProc(entity);
}

void TkqSVGImage::ReadSource(std::string bytes) {
  TkqDXFConverter& converter = Converter();
  converter.SetSource(std::move(bytes));
  ProgressText = "Performing file analysing";
  const TsvgReadOptions options = SvgReadOptions();
  TsvgReader reader(converter, options);
  reader.Read();
  ViewportBox = reader.ViewportBox;
  SetDrawingBox(options.Strict ? ViewportBox : EmptyBox3());
}

void TkqSVGImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  if (format != kClipboardFormat || data.empty()) throw EInvalidGraphic("Invalid SVG data");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

void RegisterSVGImage(TPictureFormats& formats) {
  auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TkqSVGImage>()); };
  formats.Register("svg", "SVG image", "TkqSVGImage", make);
  formats.Register("svgz", "SVG image", "TkqSVGImage", make);
  formats.RegisterClipboardFormat(TkqSVGImage::kClipboardFormat, "TkqSVGImage", make);
}

}  // namespace draftwell
