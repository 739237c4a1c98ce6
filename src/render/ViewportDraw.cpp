#include "render/ViewportDraw.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "model/Layout.h"
#include "model/SimpleEntities.h"
#include "model/Xref.h"
#include "platform/Canvas.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"
#include "render/SharedView.h"

namespace draftwell {

namespace {

void DrawViewport(void* owner, TkqDXFEntity& entity) {
  auto& call = *static_cast<TkqDrawCall*>(owner);
  auto& viewport = static_cast<TkqDXFViewport&>(entity);
  TkqDXFImage& image = call.Image;
  TCanvas* canvas = image.Canvas();
  if (!canvas) return;
  image.PushViewportCanvas(viewport, canvas->Save());

  // A boundary entity (a polyline, or a curve, which keeps its outline as one) clips a
  // non-rectangular viewport; it is drawn by itself as an entity of the sheet.
  std::vector<TDevicePoint> ring;
  if (auto* boundary = dynamic_cast<TkqDXFPolyline*>(viewport.ClipBoundary())) {
    const TPointList& outline = boundary->OutlinePoints();
    if (outline.size() > 2)
      for (const TPoint3& p : outline)
        if (IsFinite3(p)) ring.push_back(image.ToDevice(p));
    if (ring.size() < 3) ring.clear();
  }
  if (ring.empty()) {
    const TBox3& b = viewport.PaperBox;
    ring = {image.ToDevice({b.TopLeft.X, b.TopLeft.Y, 0}),
            image.ToDevice({b.BottomRight.X, b.TopLeft.Y, 0}),
            image.ToDevice({b.BottomRight.X, b.BottomRight.Y, 0}),
            image.ToDevice({b.TopLeft.X, b.BottomRight.Y, 0})};
    if (image.IsEntityVisible(viewport)) {
      SetPen(call, viewport);
      std::vector<TDevicePoint> frame = ring;
      frame.push_back(ring.front());
      canvas->Polyline(frame);
    }
  }
  const int32_t count = static_cast<int32_t>(ring.size());
  canvas->CombineClipRegion(canvas->PolygonRegion(ring, {&count, 1}, TFillRule::Alternate),
                            TRegionOp::And);
}

class TImageXrefLoader final : public TkqXrefLoader {
 public:
  TkqConverterRef Load(const std::filesystem::path& file, TkqDXFConverter& host) override {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<TkqDXFImage> image;
    if (extension == ".dwg")
      image = std::make_unique<TkqDWGImage>();
    else
      image = std::make_unique<TkqDXFImage>();
    TkqDXFConverter& drawing = image->Converter();
    // Nested references find the chain of drawings being loaded through the parent.
    drawing.ParentConverter = &host;
    // A reference is drawn whole, also while the open dialog previews its host.
    const bool preview = PreviewMode();
    PreviewMode() = false;
    struct TRestore {
      bool value;
      ~TRestore() { PreviewMode() = value; }
    } restore{preview};
    image->LoadFromFile(file.string());
    drawing.AddRef();
    TkqConverterRef ref = TkqConverterRef::Adopt(&drawing);
    // The image goes now; nothing may call back into it.
    drawing.OnCreateEntity = nullptr;
    drawing.OnBeginRead = nullptr;
    drawing.OnEndRead = nullptr;
    drawing.OnProgress = nullptr;
    return ref;
  }
};

}  // namespace

const TkqDrawProc kViewportDrawProc{nullptr, &DrawViewport};

TkqXrefLoader& ImageXrefLoader() {
  static TImageXrefLoader loader;
  return loader;
}

}  // namespace draftwell
