// Raster images are drawn in one of two ways. A picture that lands on the device as an
// upright rectangle, unclipped and unadjusted, is stretched there in one call, so
// printers and PDF files get the full resolution. Any other (turned, mirrored, sheared,
// clipped, with brightness, contrast or fade) is resampled at device resolution into a
// translucent bitmap over its device bounds, cut to the canvas's clip, and drawn 1:1; the
// clip boundary is scanned row by row in the picture's pixel space.

#include "render/ImageDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "model/DXFConv.h"
#include "model/Image.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "render/DXFImage.h"
#include "render/DrawProcs.h"

namespace draftwell {

namespace {

TkqRasterDecoder*& DecoderSlot() {
  static TkqRasterDecoder* decoder = nullptr;
  return decoder;
}

// Resampled pictures larger than this are drawn at a coarser step and stretched.
constexpr int64_t kMaxResamplePixels = int64_t{4} << 20;

struct TVec {
  double X = 0, Y = 0;
};

// The picture's pixel space on the device: pixel (x, y) lies at Origin + x A + y B.
struct TPixelMapping {
  TVec Origin, A, B;
  double Det = 0;
  TVec ToPixel(double dx, double dy) const {
    const double rx = dx - Origin.X, ry = dy - Origin.Y;
    return {(rx * B.Y - ry * B.X) / Det, (A.X * ry - A.Y * rx) / Det};
  }
  TVec ToDevice(double px, double py) const {
    return {Origin.X + px * A.X + py * B.X, Origin.Y + px * A.Y + py * B.Y};
  }
};

TVec Device(TkqDrawCall& call, const TPoint3& p) {
  const TPoint3 d = TransformPoint3(p, call.Image.DrawState().Matrix);
  return {d.X, d.Y};
}

// The boundary in the picture's pixel space (corners at whole pixels): the clip boundary
// when the image is clipped, else the picture's rectangle.
std::vector<TVec> PixelBoundary(const TkqDXFImageEnt& image) {
  const double w = image.Size.X, h = image.Size.Y;
  std::vector<TVec> out;
  const bool clipped =
      image.Clipping && (image.DisplayFlags & kImageUseClip) && image.ClipPoints.size() >= 2;
  if (!clipped) return {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const auto& c = image.ClipPoints;
  if (image.ClipType == 1 || c.size() == 2) {
    const double l = std::min(c[0].X, c[1].X) + 0.5, r = std::max(c[0].X, c[1].X) + 0.5;
    const double t = std::min(c[0].Y, c[1].Y) + 0.5, b = std::max(c[0].Y, c[1].Y) + 0.5;
    return {{l, t}, {r, t}, {r, b}, {l, b}};
  }
  for (const TPoint3& p : c) out.push_back({p.X + 0.5, p.Y + 0.5});
  return out;
}

uint8_t Clamp255(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

struct TAdjust {
  bool Any = false;
  bool Invert = false;
  double Contrast = 1, Brightness = 0, Fade = 0;
  std::array<double, 3> Background{};  // r, g, b
  uint32_t Apply(uint32_t c) const {
    if (!Any) return c;
    double rgb[3] = {double(c & 0xFF), double((c >> 8) & 0xFF), double((c >> 16) & 0xFF)};
    uint32_t out = c & 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
      double v = Invert ? 255 - rgb[i] : rgb[i];
      v = (v - 128) * Contrast + 128 + Brightness;
      v += (Background[i] - v) * Fade;
      out |= static_cast<uint32_t>(Clamp255(v)) << (8 * i);
    }
    return out;
  }
};

// The background of a bitonal picture: its lighter colour, as scanned drawings are dark
// lines on light paper whichever index a writer gave the paper.
int64_t BitonalBackground(const TkqBitmapImage& picture) {
  const std::vector<uint32_t>& palette = picture.Palette();
  const auto light = [&palette](size_t i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;  // beyond the palette: black
    return 299 * (c & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * ((c >> 16) & 0xFF);
  };
  return light(1) > light(0) ? 1 : 0;
}

// Resamples the picture through the boundary into a translucent bitmap over the device
// bounds and draws it. Outside the boundary, and where the picture has the `clear` index
// (-1: none), the pixels stay transparent (or take the background colour on canvases
// without alpha).
void DrawResampled(TCanvas& canvas, const TkqBitmapImage& picture, const TPixelMapping& map,
                   const std::vector<TVec>& boundary, const TAdjust& adjust, TColor background,
                   int64_t clear) {
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (const TVec& p : boundary) {
    const TVec d = map.ToDevice(p.X, p.Y);
    l = std::min(l, d.X), r = std::max(r, d.X), t = std::min(t, d.Y), b = std::max(b, d.Y);
  }
  const TRect clip = canvas.ClipBox();
  const auto left = static_cast<int32_t>(std::max<double>(std::floor(l), clip.Left));
  const auto top = static_cast<int32_t>(std::max<double>(std::floor(t), clip.Top));
  const auto right = static_cast<int32_t>(std::min<double>(std::ceil(r), clip.Right));
  const auto bottom = static_cast<int32_t>(std::min<double>(std::ceil(b), clip.Bottom));
  if (right <= left || bottom <= top) return;
  const int64_t area = (int64_t{right} - left) * (int64_t{bottom} - top);
  const int64_t step = std::max<int64_t>(
      1, static_cast<int64_t>(std::ceil(std::sqrt(double(area) / kMaxResamplePixels))));
  const int64_t bw = (int64_t{right} - left + step - 1) / step;
  const int64_t bh = (int64_t{bottom} - top + step - 1) / step;
  const bool alpha = canvas.Capabilities().Alpha;
  const uint32_t outside = alpha ? 0 : (0xFF000000u | (background & 0xFFFFFF));  // 0xAABBGGRR
  std::vector<uint8_t> pixels(static_cast<size_t>(bw * bh * 4), 0);
  std::vector<double> crossings;
  const int32_t w = picture.Width(), h = picture.Height();
  for (int64_t row = 0; row < bh; ++row) {
    const double dy = top + (double(row) + 0.5) * double(step);
    // The row in pixel space: p(x) = p0 + x dp, x the device column.
    const TVec p0 = map.ToPixel(0, dy);
    const TVec p1 = map.ToPixel(1, dy);
    const TVec dp{p1.X - p0.X, p1.Y - p0.Y};
    crossings.clear();
    for (size_t i = 0; i < boundary.size(); ++i) {
      const TVec& a = boundary[i];
      const TVec& c = boundary[(i + 1) % boundary.size()];
      const double fa = dp.X * (a.Y - p0.Y) - dp.Y * (a.X - p0.X);
      const double fc = dp.X * (c.Y - p0.Y) - dp.Y * (c.X - p0.X);
      if ((fa > 0) == (fc > 0)) continue;
      const double k = fa / (fa - fc);
      const TVec q{a.X + (c.X - a.X) * k, a.Y + (c.Y - a.Y) * k};
      crossings.push_back(((q.X - p0.X) * dp.X + (q.Y - p0.Y) * dp.Y) /
                          (dp.X * dp.X + dp.Y * dp.Y));
    }
    std::sort(crossings.begin(), crossings.end());
    uint8_t* out = pixels.data() + row * bw * 4;
    size_t next = 0;
    bool inside = false;
    for (int64_t col = 0; col < bw; ++col) {
      const double dx = left + (double(col) + 0.5) * double(step);
      while (next < crossings.size() && crossings[next] <= dx) inside = !inside, ++next;
      uint32_t c = outside;
      if (inside) {
        const TVec p{p0.X + dp.X * dx, p0.Y + dp.Y * dx};
        const auto px = static_cast<int64_t>(std::floor(p.X));
        const auto py = static_cast<int64_t>(std::floor(p.Y));
        const auto x = static_cast<int32_t>(px), y = static_cast<int32_t>(py);
        if (px >= 0 && py >= 0 && px < w && py < h &&
            (clear < 0 || picture.PixelValue(x, y) != static_cast<uint32_t>(clear)))
          c = adjust.Apply(picture.PixelColor(x, y));
      }
      out[col * 4 + 0] = static_cast<uint8_t>((c >> 16) & 0xFF);
      out[col * 4 + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
      out[col * 4 + 2] = static_cast<uint8_t>(c & 0xFF);
      out[col * 4 + 3] = static_cast<uint8_t>(c >> 24);
    }
  }
  TPixelView view;
  view.Data = pixels.data();
  view.Width = static_cast<int32_t>(bw);
  view.Height = static_cast<int32_t>(bh);
  view.Stride = bw * 4;
  view.Format = TPixelFormat::Bgra32;
  canvas.StretchImage(view, TRect{0, 0, view.Width, view.Height},
                      TRect{left, top, static_cast<int32_t>(left + bw * step),
                            static_cast<int32_t>(top + bh * step)});
}

void DrawFrame(TkqDrawCall& call, const TPixelMapping& map, const std::vector<TVec>& boundary) {
  std::vector<TDevicePoint> pts;
  for (const TVec& p : boundary) {
    const TVec d = map.ToDevice(p.X, p.Y);
    pts.push_back({static_cast<int32_t>(std::lround(std::clamp(d.X, -1e9, 1e9))),
                   static_cast<int32_t>(std::lround(std::clamp(d.Y, -1e9, 1e9)))});
  }
  if (pts.empty()) return;
  pts.push_back(pts.front());
  call.Image.Canvas()->Polyline(pts);
}

void DrawImageEnt(void* owner, TkqDXFEntity& entity) {
  TkqDrawCall& call = *static_cast<TkqDrawCall*>(owner);
  auto& image = static_cast<TkqDXFImageEnt&>(entity);
  SetPen(call, image);
  TCanvas& canvas = *call.Image.Canvas();
  TkqDXFConverter& converter = call.Image.Converter();
  image.ResolvePicture(converter);

  TPixelMapping map;
  map.Origin = Device(call, image.PixelToWorld(0, 0));
  const TVec ax = Device(call, image.PixelToWorld(1, 0));
  const TVec by = Device(call, image.PixelToWorld(0, 1));
  map.A = {ax.X - map.Origin.X, ax.Y - map.Origin.Y};
  map.B = {by.X - map.Origin.X, by.Y - map.Origin.Y};
  map.Det = map.A.X * map.B.Y - map.A.Y * map.B.X;
  const std::vector<TVec> boundary = PixelBoundary(image);
  const bool finite = std::isfinite(map.Det) && std::fabs(map.Det) > 1e-12 &&
                      std::isfinite(map.Origin.X) && std::isfinite(map.Origin.Y);

  const auto& options = call.Image.Options;
  const bool aligned = finite && std::fabs(map.A.Y) < 1e-9 && std::fabs(map.B.X) < 1e-9 &&
                       map.A.X > 0 && map.B.Y > 0;
  const bool show = finite && options.DrawRasterImages && (image.DisplayFlags & kImageShow) &&
                    image.HasPicture() && (aligned || (image.DisplayFlags & kImageShowUnaligned));
  if (show) {
    const TkqBitmapImage& picture = *image.Picture;
    // The picture's own pixel grid may differ from the size the entity was saved with:
    // the picture fills the entity's rectangle all the same.
    TPixelMapping pictureMap = map;
    const double fx = image.Size.X / picture.Width(), fy = image.Size.Y / picture.Height();
    pictureMap.A = {map.A.X * fx, map.A.Y * fx};
    pictureMap.B = {map.B.X * fy, map.B.Y * fy};
    pictureMap.Det = map.Det * fx * fy;
    std::vector<TVec> pictureBoundary;
    for (const TVec& p : boundary) pictureBoundary.push_back({p.X / fx, p.Y / fy});

    TAdjust adjust;
    const TColor bg = options.BackgroundColor;
    // One-bit pictures are black on white: inverted on a black background they stay seen.
    adjust.Invert = image.Monochrome && (bg & 0xFFFFFF) == 0;
    adjust.Contrast = image.Contrast / 50.0;
    adjust.Brightness = (image.Brightness - 50) * 2.55;
    adjust.Fade = image.Fade / 100.0;
    adjust.Background = {double(bg & 0xFF), double((bg >> 8) & 0xFF), double((bg >> 16) & 0xFF)};
    adjust.Any = adjust.Invert || image.Contrast != 50 || image.Brightness != 50 || image.Fade != 0;
    const bool clipped = boundary.size() != 4 || image.Clipping;
    // A bitonal picture shown transparent leaves its background undrawn.
    const int64_t clear = picture.IsMonochrome() && (image.DisplayFlags & kImageTransparent)
                              ? BitonalBackground(picture)
                              : -1;
    if (aligned && !clipped && !adjust.Any && clear < 0) {
      const TVec end = map.ToDevice(image.Size.X, image.Size.Y);
      const TRect dest{static_cast<int32_t>(std::lround(std::clamp(map.Origin.X, -1e9, 1e9))),
                       static_cast<int32_t>(std::lround(std::clamp(map.Origin.Y, -1e9, 1e9))),
                       static_cast<int32_t>(std::lround(std::clamp(end.X, -1e9, 1e9))),
                       static_cast<int32_t>(std::lround(std::clamp(end.Y, -1e9, 1e9)))};
      if (!dest.IsEmpty())
        canvas.StretchImage(PixelViewOf(picture), TRect{0, 0, picture.Width(), picture.Height()},
                            dest);
    } else {
      DrawResampled(canvas, picture, pictureMap, pictureBoundary, adjust, bg, clear);
    }
  }
  // Without its picture an image shows where it lies; with it, as the drawing's image
  // frame setting says (shown unless the raster variables hide it).
  if (!finite) return;
  if (!show || converter.Header.ImageFrame != 0) DrawFrame(call, map, boundary);
}

}  // namespace

const TkqDrawProc kImageDrawProc{nullptr, &DrawImageEnt};

TkqRasterDecoder* ImageRasterDecoder() {
  return DecoderSlot();
}

void SetImageRasterDecoder(TkqRasterDecoder* decoder) {
  DecoderSlot() = decoder;
}

}  // namespace draftwell
