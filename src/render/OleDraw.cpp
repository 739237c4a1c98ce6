#include "render/OleDraw.h"

#include <algorithm>

#include "model/Ole.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/emf/Dib.h"
#include "platform/emf/MetafilePlayer.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

// The window colour of the platform this design comes from: what an OLE object's
// container paints under it.
constexpr TColor kWindowColor = 0xFFFFFF;

void DrawOle(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& frame = static_cast<TkqDXFOle2Frame&>(entity);
  TCanvas& canvas = *call.Image.Canvas();
  const TPoint3 a = frame.Point, b = frame.LowerRight;
  const TPoint3 corners[4] = {a, {b.X, a.Y, a.Z}, b, {a.X, b.Y, b.Z}};
  // Every corner is kept, also when the frame is smaller than a pixel.
  const bool pairs = call.PairsMode;
  call.PairsMode = true;
  const std::vector<TDevicePoint> pts = ToDevicePoints(call, corners);
  call.PairsMode = pairs;
  if (pts.size() != 4) return;
  TRect rect{pts[0].X, pts[0].Y, pts[0].X, pts[0].Y};
  for (const TDevicePoint& p : pts) {
    rect.Left = std::min(rect.Left, p.X);
    rect.Top = std::min(rect.Top, p.Y);
    rect.Right = std::max(rect.Right, p.X);
    rect.Bottom = std::max(rect.Bottom, p.Y);
  }
  SetPen(call, frame);
  if (rect.IsEmpty()) {
    canvas.Polyline(pts);
    return;
  }
  {
    TCanvasStateGuard guard(canvas);
    canvas.SetBrush({TBrushStyle::Solid, kWindowColor, 255});
    canvas.FillRect(rect);
  }
  const TkqOlePresentation& picture = frame.Presentation;
  switch (picture.Kind) {
    case TkqOlePictureKind::Wmf:
    case TkqOlePictureKind::Emf:
      PlayMetafile(canvas, picture.Data, rect);
      return;
    case TkqOlePictureKind::Dib:
    case TkqOlePictureKind::Bmp: {
      const std::optional<TkqBitmapImage> dib = picture.Kind == TkqOlePictureKind::Dib
                                                    ? DecodePackedDib(picture.Data)
                                                    : DecodeBmpFile(picture.Data);
      if (!dib) break;
      canvas.StretchImage(PixelViewOf(*dib), {0, 0, dib->Width(), dib->Height()}, rect);
      return;
    }
    case TkqOlePictureKind::None:
      break;
  }
  // Nothing to show inside: the frame says where the object is.
  std::vector<TDevicePoint> ring = pts;
  ring.push_back(ring.front());
  canvas.Polyline(ring);
}

}  // namespace

const TkqDrawProc kOleDrawProc{nullptr, &DrawOle};

}  // namespace draftwell
