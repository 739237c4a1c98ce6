/*
 * Reads SVG documents into the drawing converter and draws them with the drawing image's pipeline.
 * Pattern entities get their own procedure, which clips the canvas and draws the tile block once
 * per tile. ReadSource hands the bytes to the converter and runs the SVG reader, and frames the
 * drawing with the viewport only in strict mode. RegisterSVGImage gives both extensions and the
 * clipboard format the same factory.
 */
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
// drawn once per tile that meets them, each through the drawing walk. A clip is a
// pattern of one tile.
void DrawPattern(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& pattern = static_cast<TkqSVGPattern&>(entity);
  // The InUse flag is set while the block's tiles draw, so a pattern reached again during its own
  // iteration draws nothing.
  if (!pattern.Block || pattern.Columns < 1 || pattern.Rows < 1 || pattern.Block->InUse) return;
  TkqDXFImage& image = call.Image;
  TCanvas& canvas = *image.Canvas();
  // A pattern's loops make one even-odd area; a clip's come in runs, one area each, and
  // the areas are joined.
  const auto* clip = dynamic_cast<const TkqSVGClip*>(&pattern);
  // By default there is one run holding every loop, filled even-odd. A clip replaces both lists
  // with its per-shape counts and rules, and runs past the shorter list are skipped.
  std::vector<int> runs{static_cast<int>(pattern.Loops.size())};
  std::vector<bool> evenOdd{true};
  if (clip) {
    runs = clip->ShapeLoops;
    evenOdd = clip->ShapeEvenOdd;
  }
  TRegion area;
  bool any = false;
  size_t next = 0;
  for (size_t run = 0; run < runs.size() && run < evenOdd.size(); ++run) {
    std::vector<TDevicePoint> all;
    std::vector<int32_t> counts;
    for (int k = 0; k < runs[run] && next < pattern.Loops.size(); ++k, ++next) {
      const std::vector<TDevicePoint>& pts = ToDevicePoints(call, pattern.Loops[next]);
      // Loops of fewer than three device points enclose nothing and are dropped; a run with none
      // left adds no area.
      if (pts.size() < 3) continue;
      all.insert(all.end(), pts.begin(), pts.end());
      counts.push_back(static_cast<int32_t>(pts.size()));
    }
    if (counts.empty()) continue;
    const TRegion shape =
        canvas.PolygonRegion(all, counts, evenOdd[run] ? TFillRule::Alternate : TFillRule::Winding);
    area = any ? area.Combined(shape, TRegionOp::Or) : shape;
    any = true;
  }
  if (!any) return;
  TCanvasStateGuard guard(canvas);
  canvas.CombineClipRegion(area, TRegionOp::And);
  TkqDXFConverter& converter = image.Converter();
  TkqDrawState& state = image.DrawState();
  // The matrix and the fit's rotation flag are saved so each tile's matrix is built on the
  // caller's, for example TileMatrix(FirstColumn + 1, FirstRow) times saved.Matrix. Both are
  // restored after the last tile.
  const TkqDrawState saved = state;
  const bool savedRotation = image.Fit.HasRotation;
  pattern.Block->InUse = true;
  for (int row = 0; row < pattern.Rows; ++row)
    for (int column = 0; column < pattern.Columns; ++column) {
      state.Matrix = MultiplyMatrix3(
          pattern.TileMatrix(pattern.FirstColumn + column, pattern.FirstRow + row), saved.Matrix);
      // The cached factors were computed for the previous matrix, so they are reset before the
      // tile draws.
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
