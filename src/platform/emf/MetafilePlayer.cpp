/*
 * Replays WMF, placeable WMF and EMF records onto a TCanvas. PlayMetafile detects the kind, clips
 * the canvas to the destination inside a state guard and drives one TPlayer, which walks the
 * records and passes each one to WmfRecord or EmfRecord. These decode little-endian fields and
 * update either TDcState (mapping, pen, brush, font, colours, current position) or a handle table
 * of logical objects, then call drawing helpers that map logical coordinates to device pixels.
 * Records that are unknown or cannot be read are counted in Stats and skipped; a broken record
 * length stops playback as damaged.
 */
#include "platform/emf/MetafilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/ByteOrder.h"
#include "platform/Bitmap.h"
#include "platform/CanvasGeometry.h"
#include "platform/emf/Dib.h"

namespace draftwell {

namespace {

constexpr auto U16 = ReadLE16;
constexpr auto S16 = ReadLES16;
constexpr auto U32 = ReadLE32;
constexpr auto S32 = ReadLES32;
// Reinterprets the 32-bit little-endian pattern as a float. memcpy does this without aliasing the
// integer as a float.
float F32(std::string_view b, size_t at) {
  const uint32_t v = U32(b, at);
  float f;
  static_assert(sizeof f == sizeof v);
  std::memcpy(&f, &v, sizeof f);
  return f;
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;

// The upper half of Windows-1252; the lower half and Latin-1 map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Stops at the first NUL. Bytes 0x80 to 0x9F go through the table; every other byte becomes the
// code point of the same value.
std::u16string AnsiText(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == 0) break;
    out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

// Copies face names byte for byte up to the first NUL, without the code-page mapping that AnsiText
// applies.
std::string AnsiFace(std::string_view bytes) {
  std::string face;
  for (const char c : bytes) {
    if (c == 0) break;
    face.push_back(c);
  }
  return face;
}

// The records' logical objects, kept in logical units until they are selected.
struct TLogPen {
  uint32_t Style = 0;  // PS_SOLID
  // Width is in logical units. ApplyPen converts it with the X scale, except for Cosmetic pens,
  // which always draw at the thinnest width.
  double Width = 0;
  TColor Color = 0;
  bool Cosmetic = false;
};
// Pattern is a shared pointer, so the object table, the DC state and every saved state that select
// the brush share one bitmap.
struct TLogBrush {
  uint32_t Style = 0;  // BS_SOLID
  TColor Color = 0xFFFFFF;
  uint32_t Hatch = 0;
  std::shared_ptr<const TkqBitmapImage> Pattern;
};
// Height is logical. A negative value, like the default, keeps its sign through ApplyFont.
struct TLogFont {
  double Height = -12;
  double Width = 0;
  int32_t Escapement = 0;
  int32_t Orientation = 0;
  int32_t Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  uint8_t Charset = 1;
  std::string Face = "Arial";
};
// One slot of the handle table. Only the member that matches Kind is used, and Empty marks the
// slot free for the next WMF create record.
struct TObject {
  enum class TKind : uint8_t { Empty, Pen, Brush, Font, Other } Kind = TKind::Empty;
  TLogPen Pen;
  TLogBrush Brush;
  TLogFont Font;
};

struct TXform {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  // A point goes through this transform first, then through o. Example: a translation by (5,0)
  // followed by a scale of 2 moves (1,0) to (12,0); the combined M11 = 2 and Dx = 10 give the same
  // result.
  TXform Then(const TXform& o) const {  // this first, then o
    return {M11 * o.M11 + M12 * o.M21,      M11 * o.M12 + M12 * o.M22,
            M21 * o.M11 + M22 * o.M21,      M21 * o.M12 + M22 * o.M22,
            Dx * o.M11 + Dy * o.M21 + o.Dx, Dx * o.M12 + Dy * o.M22 + o.Dy};
  }
};

// Everything a save record has to restore; SaveDc copies it whole. Extents of 1 and map mode 1
// make one page unit equal one device unit until records change them.
struct TDcState {
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  uint32_t MapMode = 1;  // MM_TEXT
  bool WindowSet = false;
  TXform World;
  TLogPen Pen;
  TLogBrush Brush;
  TLogFont Font;
  TColor TextColor = 0;
  TColor BkColor = 0xFFFFFF;
  uint32_t BkMode = 2;  // OPAQUE
  uint32_t TextAlign = 0;
  TFillRule FillRule = TFillRule::Alternate;
  TRop2 Rop2 = TRop2::Copy;
  double CurX = 0, CurY = 0;
  bool Clockwise = false;
};

// Replays records of either kind: the state, the objects and the drawing they share.
class TPlayer {
 public:
  // dest is already normalized and not empty. emf selects the frame-based mapping in Map.
  TPlayer(TCanvas& canvas, const TRect& dest, bool emf) : canvas_(canvas), dest_(dest), emf_(emf) {}

  // The record count, the skipped record types and the damaged flag, handed back to the caller
  // once playback ends.
  TMetafileStats Stats;

  void PlayWmf(std::string_view bytes);
  void PlayEmf(std::string_view bytes);

 private:
  // Coordinates ------------------------------------------------------------------------
  TPointF Map(double x, double y) const {
    // The world transform is applied first. For WMF the window is stretched straight onto dest:
    // with window origin 0, extent 1000 and a 500-pixel-wide dest at Left 100, x 200 maps to 100 +
    // 200 * 500 / 1000 = 200.
    const TXform& w = dc_.World;
    const double wx = x * w.M11 + y * w.M21 + w.Dx, wy = x * w.M12 + y * w.M22 + w.Dy;
    double dx, dy;
    if (!emf_) {
      // A Windows metafile's window fills the rectangle.
      dx = dest_.Left + (wx - dc_.WinOrgX) * static_cast<double>(dest_.Width()) / dc_.WinExtX;
      dy = dest_.Top + (wy - dc_.WinOrgY) * static_cast<double>(dest_.Height()) / dc_.WinExtY;
      return {dx, dy};
    }
    // For EMF the page is first mapped to reference-device pixels, and the frame's part of that
    // device is then stretched onto dest.
    PageToDevice(wx, wy, dx, dy);
    return {dest_.Left + (dx - frameLeft_) * static_cast<double>(dest_.Width()) / frameWidth_,
            dest_.Top + (dy - frameTop_) * static_cast<double>(dest_.Height()) / frameHeight_};
  }
  void PageToDevice(double x, double y, double& dx, double& dy) const {
    // The fixed map modes set millimetres per logical unit, negated on Y because those modes count
    // Y upwards; the header's pixels per millimetre then turn this into reference pixels. Modes 7
    // and 8 use the ratio of viewport to window extent. Any other mode keeps one unit per pixel.
    double sx = 1, sy = 1;
    switch (dc_.MapMode) {
      case 2:
        sx = 0.1, sy = -0.1;
        break;  // MM_LOMETRIC
      case 3:
        sx = 0.01, sy = -0.01;
        break;  // MM_HIMETRIC
      case 4:
        sx = 0.254, sy = -0.254;
        break;  // MM_LOENGLISH
      case 5:
        sx = 0.0254, sy = -0.0254;
        break;  // MM_HIENGLISH
      case 6:
        sx = 25.4 / 1440, sy = -25.4 / 1440;
        break;  // MM_TWIPS
      case 7:
      case 8:
        sx = dc_.VpExtX / dc_.WinExtX;
        sy = dc_.VpExtY / dc_.WinExtY;
        if (dc_.MapMode == 7) {  // isotropic: the smaller scale on both axes
          // Example: a 200x100 viewport over a 100x100 window gives 2 and 1, so both axes use 1
          // and circles stay round.
          const double s = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(s, sx);
          sy = std::copysign(s, sy);
        }
        break;
      default:
        break;
    }
    if (dc_.MapMode >= 2 && dc_.MapMode <= 6) {
      sx *= pixelsPerMmX_;
      sy *= pixelsPerMmY_;
    }
    // The window origin is subtracted before scaling and the viewport origin added after, so
    // changing an origin needs no new scale.
    dx = (x - dc_.WinOrgX) * sx + dc_.VpOrgX;
    dy = (y - dc_.WinOrgY) * sy + dc_.VpOrgY;
  }
  TDevicePoint Dev(double x, double y) const {
    const TPointF p = Map(x, y);
    // ClampToDevice keeps every mapped coordinate, however far out, within the device integer
    // range.
    return {ClampToDevice(p.X), ClampToDevice(p.Y)};
  }
  // Pixels per logical unit along X and Y.
  double ScaleX() const {
    // Measured as the length of a mapped unit vector, so a rotation still yields the full scale
    // and a flipped axis still gives a positive one.
    const TPointF a = Map(0, 0), b = Map(1, 0);
    return std::hypot(b.X - a.X, b.Y - a.Y);
  }
  double ScaleY() const {
    const TPointF a = Map(0, 0), b = Map(0, 1);
    return std::hypot(b.X - a.X, b.Y - a.Y);
  }
  TRect DevRect(double l, double t, double r, double b) const {
    const TDevicePoint p = Dev(l, t), q = Dev(r, b);
    // Normalized because a flipped axis can map left to the right of right.
    return NormalizeRect({p.X, p.Y, q.X, q.Y});
  }

  // State into the canvas ---------------------------------------------------------------
  void ApplyPen() {
    TPen pen;
    // Only the low 24 bits of the colour are kept, so any top-byte flags never reach the canvas.
    pen.Color = dc_.Pen.Color & 0xFFFFFF;
    const uint32_t style = dc_.Pen.Style & 0xF;
    // Style 5 hides the outline, styles 1 to 4 all become dotted, and every other value, unknown
    // ones included, draws solid.
    pen.Style = style == 5                   ? TPenStyle::Clear
                : (style >= 1 && style <= 4) ? TPenStyle::Dot
                                             : TPenStyle::Solid;
    const double w = dc_.Pen.Cosmetic ? 0 : dc_.Pen.Width * ScaleX();
    // Widths below 1.5 pixels become 0, the thinnest line. Wider ones are capped at 10000 and
    // rounded: 10 logical units at 0.3 pixels per unit gives 3.
    pen.Width = w < 1.5 ? 0 : static_cast<int32_t>(std::min(w, 1e4) + 0.5);
    canvas_.SetPen(pen);
    canvas_.SetRop2(dc_.Rop2);
  }
  void ApplyFont() {
    TFont f;
    // An empty face name falls back to Arial.
    f.Face = dc_.Font.Face.empty() ? std::string("Arial") : dc_.Font.Face;
    const double h = dc_.Font.Height * ScaleY();
    // A damaged font size must not ask the canvas for glyphs of a million pixels.
    f.Height = static_cast<int32_t>(std::clamp(std::round(h), -kMaxFontPixels, kMaxFontPixels));
    // A nonzero height that rounds to zero becomes 1 pixel with the same sign, so a tiny font
    // never ends up with height zero.
    if (f.Height == 0 && dc_.Font.Height != 0) f.Height = dc_.Font.Height < 0 ? -1 : 1;
    f.Width = static_cast<int32_t>(
        std::clamp(std::round(std::fabs(dc_.Font.Width * ScaleX())), 0.0, kMaxFontPixels));
    f.Escapement = dc_.Font.Escapement;
    f.Orientation = dc_.Font.Orientation;
    f.Weight = dc_.Font.Weight;
    // Weights of 600 and above count as bold; Weight is passed on as well.
    f.Style = (dc_.Font.Weight >= 600 ? uint32_t{kFontBold} : 0u) |
              (dc_.Font.Italic ? uint32_t{kFontItalic} : 0u) |
              (dc_.Font.Underline ? uint32_t{kFontUnderline} : 0u) |
              (dc_.Font.StrikeOut ? uint32_t{kFontStrikeOut} : 0u);
    f.Charset = dc_.Font.Charset;
    canvas_.SetFont(f);
  }

  // Drawing ------------------------------------------------------------------------------
  void Stroke(const std::vector<TDevicePoint>& pts) {
    // Inside a path nothing is drawn: the points become an open figure for a later fill or stroke
    // record.
    if (inPath_) {
      AddFigure(pts, false);
      return;
    }
    if (pts.size() < 2) return;
    ApplyPen();
    canvas_.Polyline(pts);
  }
  void Fill(const std::vector<TDevicePoint>& pts, const std::vector<int32_t>& counts,
            bool outline = true) {
    // Inside a path, each ring in counts becomes a closed figure. The counts always add up to
    // pts.size(), because every caller either checks this or builds the counts from the points.
    if (inPath_) {
      size_t at = 0;
      for (const int32_t n : counts) {
        AddFigure({pts.begin() + static_cast<ptrdiff_t>(at),
                   pts.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(n))},
                  true);
        at += static_cast<size_t>(n);
      }
      return;
    }
    if (pts.size() < 2) return;
    ApplyPen();
    // Path fills pass outline false, which replaces the pen applied above with an invisible one,
    // so only a stroke record draws the edge.
    if (!outline) canvas_.SetPen({0, 0, TPenStyle::Clear});
    const TLogBrush& b = dc_.Brush;
    // Hatched brushes (style 2), and pattern styles 3, 5 and 6 that carry a decoded bitmap, are
    // drawn by FillPattern first. The polygon itself is then filled with a clear brush, so only
    // its outline goes on top. Style 1 is hollow.
    const bool patterned =
        (b.Style == 2 || ((b.Style == 3 || b.Style == 5 || b.Style == 6) && b.Pattern));
    if (b.Style == 1 || patterned) {
      canvas_.SetBrush({TBrushStyle::Clear, 0, 255});
      if (patterned) FillPattern(pts, counts);
    } else {
      canvas_.SetBrush({TBrushStyle::Solid, b.Color & 0xFFFFFF, 255});
    }
    canvas_.PolyPolygon(pts, counts, dc_.FillRule);
  }
  // Hatched and bitmap brushes: the canvas fills only solid, so the pattern is drawn
  // clipped to the shape, in device pixels as the original device tiles it.
  void FillPattern(const std::vector<TDevicePoint>& pts, const std::vector<int32_t>& counts) {
    // The canvas scan-converts the shape under the current fill rule. The pattern then covers only
    // the part of the region's bounding box that lies on the canvas.
    const TRegion region = canvas_.PolygonRegion(pts, counts, dc_.FillRule);
    if (region.IsEmpty()) return;
    const TRect box = IntersectRect(region.BoundingBox(), canvas_.Bounds());
    if (box.IsEmpty()) return;
    TCanvasStateGuard guard(canvas_);
    // Narrowing the clip to the shape lets the lines and tiles below cover the whole box.
    canvas_.CombineClipRegion(region, TRegionOp::And);
    const TLogBrush& b = dc_.Brush;
    if (b.Style == 2) {
      // With background mode 2, the gaps between hatch lines are filled with the background colour
      // first.
      if (dc_.BkMode == 2) {
        canvas_.SetBrush({TBrushStyle::Solid, dc_.BkColor & 0xFFFFFF, 255});
        canvas_.FillRect(box);
      }
      canvas_.SetPen({b.Color & 0xFFFFFF, 0, TPenStyle::Solid});
      // Hatch 4 draws both horizontal and vertical lines and hatch 5 both diagonals. An unknown
      // value draws no lines, leaving only the background.
      const bool horizontal = b.Hatch == 0 || b.Hatch == 4;
      const bool vertical = b.Hatch == 1 || b.Hatch == 4;
      const bool down = b.Hatch == 2 || b.Hatch == 5, up = b.Hatch == 3 || b.Hatch == 5;
      constexpr int32_t kStep = 8;
      // Skips the lines when the box holds more than a million 8-pixel cells.
      if (box.Width() / kStep * box.Height() / kStep > 1'000'000) return;
      // Lines fall on multiples of 8 in device space, so the hatches of neighbouring shapes line
      // up. With a positive Top the first line can lie above the box, where the clip hides it;
      // with Top = -11 it starts at -8.
      for (int32_t y = box.Top - box.Top % kStep; horizontal && y < box.Bottom; y += kStep) {
        const TDevicePoint seg[2] = {{box.Left, y}, {box.Right, y}};
        canvas_.Polyline(seg);
      }
      for (int32_t x = box.Left - box.Left % kStep; vertical && x < box.Right; x += kStep) {
        const TDevicePoint seg[2] = {{x, box.Top}, {x, box.Bottom}};
        canvas_.Polyline(seg);
      }
      // The lines run at 45 degrees. Sweeping the offset from -(width + height) covers every
      // position where a line can touch the box, and int64 keeps the sums from overflowing before
      // the casts.
      const int64_t span = box.Width() + box.Height();
      for (int64_t k = -span; (down || up) && k < span; k += kStep) {
        if (down) {
          const TDevicePoint seg[2] = {
              {static_cast<int32_t>(box.Left + k), box.Top},
              {static_cast<int32_t>(box.Left + k + box.Height()), box.Bottom}};
          canvas_.Polyline(seg);
        }
        if (up) {
          const TDevicePoint seg[2] = {
              {static_cast<int32_t>(box.Left + k), box.Bottom},
              {static_cast<int32_t>(box.Left + k + box.Height()), box.Top}};
          canvas_.Polyline(seg);
        }
      }
      return;
    }
    // Pattern is always set here, because Fill only calls FillPattern for a style other than 2
    // when a bitmap exists.
    const TkqBitmapImage& tile = *b.Pattern;
    // Estimates the tile count with a margin of two tiles per axis; above 4096, the box is filled
    // with the pattern's mean colour instead. Example: a 1000x800 box of 8x8 tiles gives 127 * 102
    // = 12954, so it is filled flat.
    const int64_t tiles = (box.Width() / tile.Width() + 2) * (box.Height() / tile.Height() + 2);
    if (tiles > 4096) {
      canvas_.SetBrush({TBrushStyle::Solid, AverageColor(tile), 255});
      canvas_.FillRect(box);
      return;
    }
    const TRect source{0, 0, tile.Width(), tile.Height()};
    // Tile origins snap to multiples of the tile size, so neighbouring fills continue the same
    // pattern. 64-bit counters avoid overflow near the device limits.
    for (int64_t y = box.Top - box.Top % tile.Height(); y < box.Bottom; y += tile.Height())
      for (int64_t x = box.Left - box.Left % tile.Width(); x < box.Right; x += tile.Width())
        canvas_.StretchImage(
            PixelViewOf(tile), source,
            {static_cast<int32_t>(x), static_cast<int32_t>(y),
             static_cast<int32_t>(x + tile.Width()), static_cast<int32_t>(y + tile.Height())});
  }
  void Polygon(const std::vector<TDevicePoint>& pts) {
    // One ring made of all the points.
    Fill(pts, {static_cast<int32_t>(pts.size())});
  }
  void RectangleShape(double l, double t, double r, double b) {
    // Only two opposite corners are mapped, and the four corners are rebuilt from them in device
    // space, so the shape stays axis-aligned under any world transform.
    const TDevicePoint p = Dev(l, t), q = Dev(r, b);
    Polygon({{p.X, p.Y}, {q.X, p.Y}, {q.X, q.Y}, {p.X, q.Y}});
  }
  void EllipseShape(double l, double t, double r, double b) {
    const TRect box = DevRect(l, t, r, b);
    // Inside a path the ellipse is added as a closed figure even when its box is empty.
    if (inPath_) {
      std::vector<TDevicePoint> pts;
      for (const TPointF& p : EllipsePoints(box))
        pts.push_back({ClampToDevice(p.X), ClampToDevice(p.Y)});
      AddFigure(pts, true);
      return;
    }
    if (box.IsEmpty()) return;
    std::vector<TDevicePoint> pts;
    for (const TPointF& p : EllipsePoints(box))
      pts.push_back({ClampToDevice(p.X), ClampToDevice(p.Y)});
    Polygon(pts);
  }
  // Arc, chord (closed by its chord) and pie (closed through the centre).
  void ArcShape(int kind, double l, double t, double r, double b, double x1, double y1, double x2,
                double y2) {
    const TRect box = DevRect(l, t, r, b);
    if (box.IsEmpty()) return;
    // Clockwise arcs are built by swapping the end points going into ArcPoints and reversing the
    // points that come out.
    TDevicePoint s = Dev(x1, y1), e = Dev(x2, y2);
    if (dc_.Clockwise) std::swap(s, e);
    std::vector<TDevicePoint> pts;
    for (const TPointF& p : ArcPoints(box, s, e))
      pts.push_back({ClampToDevice(p.X), ClampToDevice(p.Y)});
    if (dc_.Clockwise) std::reverse(pts.begin(), pts.end());
    // Kind 0 (arc) is only stroked. Kind 1 (chord) is closed by the polygon's edge back to the
    // start. Kind 2 (pie) adds the box centre, computed with 64-bit sums so Left + Right cannot
    // overflow.
    if (kind == 0) {
      Stroke(pts);
      return;
    }
    if (kind == 2)
      pts.push_back({static_cast<int32_t>((static_cast<int64_t>(box.Left) + box.Right) / 2),
                     static_cast<int32_t>((static_cast<int64_t>(box.Top) + box.Bottom) / 2)});
    Polygon(pts);
  }
  void Text(double x, double y, std::u16string_view text, std::vector<double> dx, uint32_t options,
            std::optional<TRect> rect) {
    ApplyFont();
    canvas_.SetTextColor(dc_.TextColor & 0xFFFFFF);
    const uint32_t a = dc_.TextAlign;
    TTextAlign align;
    // When both alignment bits 2 and 4 are set the text is centred; bit 2 alone means right,
    // otherwise left. In the same way, 24 selects baseline, bit 8 bottom, otherwise top.
    align.Horz = (a & 6) == 6 ? TTextHAlign::Center
                 : (a & 2)    ? TTextHAlign::Right
                              : TTextHAlign::Left;
    align.Vert = (a & 24) == 24 ? TTextVAlign::Baseline
                 : (a & 8)      ? TTextVAlign::Bottom
                                : TTextVAlign::Top;
    canvas_.SetTextAlign(align);
    if (a & 1) x = dc_.CurX, y = dc_.CurY;  // TA_UPDATECP
    TCanvasStateGuard guard(canvas_);
    if (rect && (options & 2)) {  // ETO_OPAQUE
      canvas_.SetBrush({TBrushStyle::Solid, dc_.BkColor & 0xFFFFFF, 255});
      canvas_.FillRect(*rect);
    }
    if (rect && (options & 4)) canvas_.IntersectClipRect(*rect);  // ETO_CLIPPED
    if (text.empty()) return;
    canvas_.SetBrush(dc_.BkMode == 2 ? TBrush{TBrushStyle::Solid, dc_.BkColor & 0xFFFFFF, 255}
                                     : TBrush{TBrushStyle::Clear, 0, 255});
    std::vector<int32_t> advances;
    // Advances are used only when there is one for each character; otherwise the list stays empty
    // and the canvas spaces the text itself.
    if (dx.size() == text.size()) {
      // Rounded where they add up, so long runs do not drift.
      const double s = ScaleX();
      double sum = 0;
      int32_t placed = 0;
      for (const double d : dx) {
        sum += d * s;
        // Example: three advances of 3.4 pixels give running sums 3.4, 6.8 and 10.2, placed at 3,
        // 7 and 10, so the steps are 3, 4, 3 instead of 3, 3, 3.
        const auto at = static_cast<int32_t>(std::clamp(std::round(sum), -1e7, 1e7));
        advances.push_back(at - placed);
        placed = at;
      }
    }
    canvas_.TextOut(Dev(x, y), text, advances);
  }
  void Image(const std::optional<TkqBitmapImage>& dib, double x, double y, double w, double h,
             int64_t sx, int64_t sy, int64_t sw, int64_t sh, uint32_t rop, uint32_t type) {
    // A bitmap that could not be decoded is counted under its record type, and nothing is drawn.
    if (!dib) {
      Skip(type);
      return;
    }
    // Source rows of a bottom-up bitmap count from its foot; the decoded rows run down.
    sw = std::clamp<int64_t>(sw, 0, dib->Width());
    sh = std::clamp<int64_t>(sh, 0, dib->Height());
    // Example: in a 100-row bitmap, sy 10 and sh 20 start at decoded row 100 - 10 - 20 = 70 and
    // cover rows 70 to 90.
    const int64_t top = std::clamp<int64_t>(dib->Height() - sy - sh, 0, dib->Height());
    const TRect source{static_cast<int32_t>(std::clamp<int64_t>(sx, 0, dib->Width())),
                       static_cast<int32_t>(top),
                       static_cast<int32_t>(std::clamp<int64_t>(sx + sw, 0, dib->Width())),
                       static_cast<int32_t>(std::clamp<int64_t>(top + sh, 0, dib->Height()))};
    // The raster operation is passed to the canvas unchanged.
    canvas_.StretchImage(PixelViewOf(*dib), source, DevRect(x, y, x + w, y + h), rop);
  }
  // A block transfer without a source: the brush, black or white into the rectangle.
  void PatBlt(double x, double y, double w, double h, uint32_t rop) {
    const TRect r = DevRect(x, y, x + w, y + h);
    TCanvasStateGuard guard(canvas_);
    // Three operations are matched by value: one fills black, one fills white, one inverts the
    // rectangle. Any other operation paints the selected brush only when its style is solid (0)
    // and otherwise draws nothing.
    if (rop == 0x00000042)
      canvas_.SetBrush({TBrushStyle::Solid, 0, 255});
    else if (rop == 0x00FF0062)
      canvas_.SetBrush({TBrushStyle::Solid, 0xFFFFFF, 255});
    else if (rop == 0x00550009) {
      canvas_.InvertRect(r);
      return;
    } else if (dc_.Brush.Style == 0)
      canvas_.SetBrush({TBrushStyle::Solid, dc_.Brush.Color & 0xFFFFFF, 255});
    else
      return;
    canvas_.FillRect(r);
  }

  // Paths (EMF) ---------------------------------------------------------------------------
  void AddFigure(std::vector<TDevicePoint> pts, bool closed) {
    // Figures beyond kMaxPathFigures are dropped, which bounds memory for a damaged path.
    if (pts.empty()) return;
    if (path_.size() >= kMaxPathFigures) return;
    path_.push_back({std::move(pts), closed});
  }
  void PathPoint(TDevicePoint p, bool move) {
    // A move, an empty path or a closed last figure starts a new one-point figure. Otherwise the
    // point extends the last figure, up to kMaxPathPoints.
    if (move || path_.empty() || path_.back().Closed) {
      if (path_.size() < kMaxPathFigures) path_.push_back({{p}, false});
      return;
    }
    if (path_.back().Points.size() < kMaxPathPoints) path_.back().Points.push_back(p);
  }
  void FlushPath(bool fill, bool stroke) {
    std::vector<TDevicePoint> pts;
    std::vector<int32_t> counts;
    std::vector<TPathFigure> figures;
    for (const TPathFigure& f : path_) {
      // Figures with fewer than two points cannot be drawn and are left out of both the fill and
      // the stroke.
      if (f.Points.size() < 2) continue;
      pts.insert(pts.end(), f.Points.begin(), f.Points.end());
      counts.push_back(static_cast<int32_t>(f.Points.size()));
      figures.push_back(f);
    }
    // The path is used up even when nothing is drawn.
    path_.clear();
    if (pts.empty()) return;
    // The fill comes before the stroke, so the outline is drawn on top of it.
    if (fill) Fill(pts, counts, false);
    if (stroke) {
      ApplyPen();
      canvas_.StrokePath(figures);
    }
  }
  void Bezier(TDevicePoint from, std::span<const TDevicePoint> pts,
              std::vector<TDevicePoint>& out) {
    // Each group of three points is one cubic segment starting from the previous end point: c1 and
    // c2 shape the curve and p3 ends it. Points left over after the last full group are not used.
    TDevicePoint p0 = from;
    for (size_t i = 0; i + 2 < pts.size(); i += 3) {
      const TDevicePoint c1 = pts[i], c2 = pts[i + 1], p3 = pts[i + 2];
      constexpr int kSteps = 16;
      // Each segment is cut into 16 straight pieces. Its start point is not pushed, so callers add
      // it first. At t = 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8.
      for (int k = 1; k <= kSteps; ++k) {
        const double t = static_cast<double>(k) / kSteps, u = 1 - t;
        const double x =
            u * u * u * p0.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p3.X;
        const double y =
            u * u * u * p0.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p3.Y;
        out.push_back({ClampToDevice(x), ClampToDevice(y)});
      }
      p0 = p3;
    }
  }

  void SaveDc() {
    // Saves beyond kMaxSaves are not recorded. Each save stores the DC state together with a
    // canvas token, so a restore rewinds both.
    if (saved_.size() >= kMaxSaves) return;
    saved_.push_back({dc_, canvas_.Save()});
  }
  void RestoreDc(int32_t relative) {
    // Negative: that many saves back; positive: the save with that number (1 the first).
    int64_t target = relative < 0 ? static_cast<int64_t>(saved_.size()) + relative
                                  : static_cast<int64_t>(relative) - 1;
    // Example: with three saves, -1 targets index 2 and 2 targets index 1. Restoring drops that
    // save and every later one. A target outside the stack is ignored.
    if (target < 0 || target >= static_cast<int64_t>(saved_.size())) return;
    dc_ = saved_[static_cast<size_t>(target)].first;
    canvas_.Restore(saved_[static_cast<size_t>(target)].second);
    saved_.resize(static_cast<size_t>(target));
  }
  // Counts each skipped record by its type or function number.
  void Skip(uint32_t type) { ++Stats.Skipped[type]; }

  // Selecting copies the object's values into the DC state, so deleting or replacing the slot
  // later does not change what is selected.
  void Select(const TObject& o) {
    switch (o.Kind) {
      case TObject::TKind::Pen:
        dc_.Pen = o.Pen;
        break;
      case TObject::TKind::Brush:
        dc_.Brush = o.Brush;
        break;
      case TObject::TKind::Font:
        dc_.Font = o.Font;
        break;
      default:
        break;
    }
  }
  bool SelectStock(uint32_t index) {
    // EMF stock objects: the index with its top bit set.
    const uint32_t n = index & 0x7FFFFFFF;
    constexpr uint8_t kGreys[] = {255, 192, 128, 64, 0};
    // Stock indices 0 to 4 are solid brushes from white to black, 5 is the hollow brush, 6 and 7
    // are cosmetic white and black pens, 8 is the invisible pen, and 10 to 17 except 15 are fonts.
    // Any other index returns false.
    if (n <= 4) {
      dc_.Brush = {0, RGBColor(kGreys[n], kGreys[n], kGreys[n]), 0, nullptr};
    } else if (n == 5) {
      dc_.Brush = {1, 0, 0, nullptr};
    } else if (n == 6 || n == 7) {
      dc_.Pen = {0, 0, n == 6 ? TColor{0xFFFFFF} : TColor{0}, true};
    } else if (n == 8) {
      dc_.Pen = {5, 0, 0, true};
    } else if (n >= 10 && n <= 17 && n != 15) {
      dc_.Font = TLogFont{};
      dc_.Font.Face = (n == 10 || n == 11 || n == 16) ? "Courier New" : "Arial";
      // Stock fonts are 16 device pixels high, so the logical height is 16 divided by the current
      // Y scale. ApplyFont multiplies by the same scale again. The 1e-9 floor prevents a division
      // by zero.
      dc_.Font.Height = 16 / std::max(ScaleY(), 1e-9);
    } else {
      return false;
    }
    return true;
  }

  void WmfRecord(uint16_t fn, std::string_view p, std::vector<TObject>& objects);
  void EmfRecord(uint32_t type, std::string_view r, std::vector<TObject>& objects);

  // These caps on save depth, font pixels and path size stop a damaged metafile from growing
  // memory without limit or asking for huge glyphs.
  static constexpr size_t kMaxSaves = 4096;
  static constexpr double kMaxFontPixels = 10000;
  static constexpr size_t kMaxPathFigures = 1 << 16;
  static constexpr size_t kMaxPathPoints = 1 << 22;

  TCanvas& canvas_;
  TRect dest_;
  bool emf_;
  TDcState dc_;
  // Each entry pairs the DC state with the canvas token saved at the same moment.
  std::vector<std::pair<TDcState, TCanvasSaveToken>> saved_;
  // EMF: the frame in reference-device pixels, and that device's resolution.
  double frameLeft_ = 0, frameTop_ = 0, frameWidth_ = 1, frameHeight_ = 1;
  // Stays at 96 dpi unless the EMF header gives the reference device's size.
  double pixelsPerMmX_ = 96 / 25.4, pixelsPerMmY_ = 96 / 25.4;
  // True between the begin-path and end-path records; while it is set, the drawing helpers add
  // figures to path_ instead of painting.
  bool inPath_ = false;
  std::vector<TPathFigure> path_;
};

// WMF -------------------------------------------------------------------------------------

void TPlayer::PlayWmf(std::string_view bytes) {
  size_t at = 0;
  if (bytes.size() >= 22 && U32(bytes, 0) == kPlaceableKey) {
    // The placeable header's box is the window until the records set one.
    const int16_t l = S16(bytes, 6), t = S16(bytes, 8), r = S16(bytes, 10), b = S16(bytes, 12);
    // A box with zero width or height would give a zero window extent, so it is ignored and the
    // window later falls back to the size of dest.
    if (r != l && b != t) {
      dc_.WinOrgX = l, dc_.WinOrgY = t, dc_.WinExtX = r - l, dc_.WinExtY = b - t;
      dc_.WindowSet = true;
    }
    at = 22;
  }
  // The standard 18-byte header follows any placeable header.
  if (bytes.size() < at + 18) {
    Stats.Damaged = true;
    return;
  }
  const std::string_view header = bytes.substr(at);
  // The header's size in 16-bit words must be 9. Its object count sizes the handle table for the
  // whole playback.
  const uint16_t headerWords = U16(header, 2);
  const uint16_t objectCount = U16(header, 10);
  if (headerWords != 9) {
    Stats.Damaged = true;
    return;
  }
  if (!dc_.WindowSet) {
    // Without a window the records are pixels of the rectangle, unless they set one.
    dc_.WinExtX = static_cast<double>(std::max<int64_t>(dest_.Width(), 1));
    dc_.WinExtY = static_cast<double>(std::max<int64_t>(dest_.Height(), 1));
  }
  std::vector<TObject> objects(objectCount);
  at += 18;
  // Each record starts with its size in 16-bit words and a function number. A size under 3 words,
  // or one that runs past the end, marks the file damaged and stops playback. Example: a 5-word
  // record is 10 bytes, 4 of them parameters after the 6-byte prefix.
  while (at + 6 <= bytes.size()) {
    const uint64_t words = U32(bytes, at);
    const uint16_t fn = U16(bytes, at + 4);
    if (words < 3 || words * 2 > bytes.size() - at) {
      Stats.Damaged = true;
      return;
    }
    ++Stats.Records;
    // The end record is counted but never dispatched.
    if (fn == 0) return;  // META_EOF
    WmfRecord(fn, bytes.substr(at + 6, static_cast<size_t>(words * 2 - 6)), objects);
    at += static_cast<size_t>(words * 2);
  }
}

void TPlayer::WmfRecord(uint16_t fn, std::string_view p, std::vector<TObject>& objects) {
  const size_t n = p.size();
  // When the parameters are shorter than the field about to be read, need counts the record as
  // skipped, so no read goes past p.
  auto need = [&](size_t bytes) {
    if (n >= bytes) return true;
    Skip(fn);
    return false;
  };
  // Reads 16-bit x,y pairs from offset at, cut to the pairs actually present. An offset past the
  // end yields no points.
  auto points = [&](size_t at, size_t count) {
    std::vector<TDevicePoint> pts;
    count = std::min(count, (n - std::min(n, at)) / 4);
    pts.reserve(count);
    for (size_t i = 0; i < count; ++i)
      pts.push_back(Dev(S16(p, at + 4 * i), S16(p, at + 4 * i + 2)));
    return pts;
  };
  // A new object takes the lowest free slot. Select and delete records refer to objects by slot
  // position. Once every declared slot is in use, the record is skipped.
  auto create = [&](TObject o) {
    for (TObject& slot : objects)
      if (slot.Kind == TObject::TKind::Empty) {
        slot = std::move(o);
        return;
      }
    Skip(fn);  // the table is full: the metafile names more objects than it declared
  };
  // Colours keep only the low 24 bits.
  auto colour = [&](size_t at) { return static_cast<TColor>(U32(p, at) & 0xFFFFFF); };
  switch (fn) {
    case 0x0201:
      if (need(4)) dc_.BkColor = colour(0);
      break;
    case 0x0102:
      if (need(2)) dc_.BkMode = U16(p, 0);
      break;
    case 0x0103:
      if (need(2)) dc_.MapMode = U16(p, 0);
      break;
    case 0x0104:
      if (need(2))
        dc_.Rop2 = U16(p, 0) == 10   ? TRop2::NotXor
                   : U16(p, 0) == 6  ? TRop2::Not
                   : U16(p, 0) == 11 ? TRop2::Nop
                                     : TRop2::Copy;
      break;
    case 0x0106:
      if (need(2)) dc_.FillRule = U16(p, 0) == 2 ? TFillRule::Winding : TFillRule::Alternate;
      break;
    case 0x0107:
      break;  // stretch mode: the canvas resamples as it does
    case 0x0209:
      if (need(4)) dc_.TextColor = colour(0);
      break;
    case 0x012E:
      if (need(2)) dc_.TextAlign = U16(p, 0);
      break;
    case 0x020B:
      // WMF parameters are stored last to first, Y before X, which is why these reads start from
      // the end of the fields.
      if (need(4)) dc_.WinOrgY = S16(p, 0), dc_.WinOrgX = S16(p, 2);
      break;
    case 0x020C:
      // A zero extent on either axis is ignored so Map never divides by zero. A valid extent marks
      // the window as set.
      if (need(4) && S16(p, 0) != 0 && S16(p, 2) != 0) {
        dc_.WinExtY = S16(p, 0), dc_.WinExtX = S16(p, 2);
        dc_.WindowSet = true;
      }
      break;
    case 0x020F:
      if (need(4)) dc_.WinOrgY += S16(p, 0), dc_.WinOrgX += S16(p, 2);
      break;
    case 0x0410:
      if (need(8) && S16(p, 0) != 0 && S16(p, 4) != 0) {
        // Scales each extent by a numerator over a denominator: an extent of 1000 scaled by 1/2
        // becomes 500. A result of zero is ignored.
        const double y = dc_.WinExtY * S16(p, 2) / S16(p, 0),
                     x = dc_.WinExtX * S16(p, 6) / S16(p, 4);
        if (x != 0 && y != 0) dc_.WinExtX = x, dc_.WinExtY = y;
      }
      break;
    // The viewport is the rectangle the metafile is played into.
    case 0x020D:
    case 0x020E:
    case 0x0211:
    case 0x0412:
      break;
    // These function numbers are accepted without drawing and are not counted as skipped.
    case 0x0231:
    case 0x0149:
    case 0x0234:
    case 0x0035:
    case 0x0037:
    case 0x0139:
    case 0x0436:
      break;
    case 0x0214:
      if (need(4)) dc_.CurY = S16(p, 0), dc_.CurX = S16(p, 2);
      break;
    case 0x0213:
      if (need(4)) {
        const double y = S16(p, 0), x = S16(p, 2);
        // Draws a line from the current position to the given point, which then becomes the
        // current position.
        Stroke({Dev(dc_.CurX, dc_.CurY), Dev(x, y)});
        dc_.CurX = x, dc_.CurY = y;
      }
      break;
    case 0x0325:  // polyline
    case 0x0324:  // polygon
      if (need(2)) {
        // The first word is the point count; the points are cut to what the record holds.
        const auto pts = points(2, U16(p, 0));
        if (fn == 0x0325)
          Stroke(pts);
        else
          Polygon(pts);
      }
      break;
    case 0x0538:  // poly-polygon
      if (need(2)) {
        const size_t polys = U16(p, 0);
        // The count table must fit and the points must cover every count; otherwise the whole
        // record is skipped rather than partly drawn.
        if (!need(2 + 2 * polys)) break;
        std::vector<int32_t> counts;
        size_t total = 0;
        for (size_t i = 0; i < polys; ++i) {
          counts.push_back(U16(p, 2 + 2 * i));
          total += static_cast<size_t>(counts.back());
        }
        const auto pts = points(2 + 2 * polys, total);
        if (pts.size() < total) {
          Skip(fn);
          break;
        }
        Fill(pts, counts);
      }
      break;
    case 0x041B:  // rectangle
      // Stored as bottom, right, top, left from the start, so reading from offset 6 down gives
      // left, top, right, bottom.
      if (need(8)) RectangleShape(S16(p, 6), S16(p, 4), S16(p, 2), S16(p, 0));
      break;
    case 0x061C:  // rounded rectangle: drawn square-cornered
      if (need(12)) RectangleShape(S16(p, 10), S16(p, 8), S16(p, 6), S16(p, 4));
      break;
    case 0x0418:
      if (need(8)) EllipseShape(S16(p, 6), S16(p, 4), S16(p, 2), S16(p, 0));
      break;
    case 0x0817:
    case 0x0830:
    case 0x081A:  // arc, chord, pie
      if (need(16))
        ArcShape(fn == 0x0817   ? 0
                 : fn == 0x0830 ? 1
                                : 2,
                 S16(p, 14), S16(p, 12), S16(p, 10), S16(p, 8), S16(p, 6), S16(p, 4), S16(p, 2),
                 S16(p, 0));
      break;
    case 0x041F:
      if (need(8)) canvas_.SetPixel(Dev(S16(p, 6), S16(p, 4)), colour(0));
      break;
    case 0x0521:  // text out
      if (need(2)) {
        // The string is padded to an even length and followed by Y, then X: with 5 characters,
        // padded is 6, Y sits at 8 and X at 10.
        const size_t count = U16(p, 0), padded = (count + 1) & ~size_t{1};
        if (!need(2 + padded + 4)) break;
        Text(S16(p, 4 + padded), S16(p, 2 + padded), AnsiText(p.substr(2, count)), {}, 0,
             std::nullopt);
      }
      break;
    case 0x0A32:  // extended text out
      if (need(8)) {
        const double y = S16(p, 0), x = S16(p, 2);
        const size_t count = U16(p, 4);
        const uint16_t options = U16(p, 6);
        size_t at = 8;
        std::optional<TRect> rect;
        // When option bit 2 or 4 is set, a rectangle follows the fixed fields and the string
        // starts at 16 instead of 8.
        if (options & 6) {
          if (!need(16)) break;
          rect = DevRect(S16(p, 8), S16(p, 10), S16(p, 12), S16(p, 14));
          at = 16;
        }
        const size_t padded = (count + 1) & ~size_t{1};
        if (!need(at + padded)) break;
        std::vector<double> dx;
        // Per-character advances follow the padded string when the record is long enough. If the
        // text comes out shorter, for instance cut at a NUL, the counts differ and all advances
        // are dropped.
        if (n >= at + padded + 2 * count)
          for (size_t i = 0; i < count; ++i) dx.push_back(S16(p, at + padded + 2 * i));
        std::u16string text = AnsiText(p.substr(at, count));
        if (dx.size() != text.size()) dx.clear();
        Text(x, y, text, dx, options, rect);
      }
      break;
    case 0x001E:
      SaveDc();
      break;
    case 0x0127:
      if (need(2)) RestoreDc(S16(p, 0));
      break;
    case 0x0416:
      if (need(8)) canvas_.IntersectClipRect(DevRect(S16(p, 6), S16(p, 4), S16(p, 2), S16(p, 0)));
      break;
    // Removes the rectangle from the clip by subtracting it as a region.
    case 0x0415:
      if (need(8))
        canvas_.CombineClipRegion(TRegion(DevRect(S16(p, 6), S16(p, 4), S16(p, 2), S16(p, 0))),
                                  TRegionOp::Diff);
      break;
    case 0x012D:
      if (need(2)) {
        const uint16_t index = U16(p, 0);
        // An index past the table is skipped. An empty slot changes nothing, because Select
        // ignores kinds other than pen, brush and font.
        if (index < objects.size())
          Select(objects[index]);
        else
          Skip(fn);
      }
      break;
    case 0x01F0:
      if (need(2)) {
        const uint16_t index = U16(p, 0);
        if (index < objects.size())
          objects[index] = {};
        else
          Skip(fn);
      }
      break;
    case 0x02FA:  // pen
      if (need(10)) {
        TObject o;
        o.Kind = TObject::TKind::Pen;
        // Style, width and the colour at offset 6. WMF pens are never cosmetic here, so their
        // width scales with the mapping.
        o.Pen = {U16(p, 0), static_cast<double>(S16(p, 2)), colour(6), false};
        create(std::move(o));
      }
      break;
    case 0x02FC:  // brush
      if (need(8)) {
        TObject o;
        o.Kind = TObject::TKind::Brush;
        o.Brush = {U16(p, 0), colour(2), U16(p, 6), nullptr};
        // A pattern brush made this way has no pattern here: its colour fills.
        if (o.Brush.Style > 2 && o.Brush.Style != 1) o.Brush.Style = 0;
        create(std::move(o));
      }
      break;
    case 0x0142:  // brush of a bitmap pattern
      if (need(4)) {
        TObject o;
        o.Kind = TObject::TKind::Brush;
        o.Brush.Style = 5;
        // The packed DIB follows a 4-byte prefix. A decoded pattern also gets its mean colour. If
        // decoding fails, the brush becomes solid mid-grey and the record counts as skipped, but
        // the slot is still filled so later handle numbers stay in step.
        if (auto dib = DecodePackedDib(p.substr(4))) {
          o.Brush.Color = AverageColor(*dib);
          o.Brush.Pattern = std::make_shared<const TkqBitmapImage>(std::move(*dib));
        } else {
          o.Brush.Style = 0;
          o.Brush.Color = 0x808080;
          Skip(fn);
        }
        create(std::move(o));
      }
      break;
    case 0x02FB:  // font
      if (need(18)) {
        TObject o;
        o.Kind = TObject::TKind::Font;
        o.Font.Height = S16(p, 0);
        o.Font.Width = S16(p, 2);
        o.Font.Escapement = S16(p, 4);
        o.Font.Orientation = S16(p, 6);
        o.Font.Weight = S16(p, 8);
        o.Font.Italic = p[10] != 0;
        o.Font.Underline = p[11] != 0;
        o.Font.StrikeOut = p[12] != 0;
        o.Font.Charset = static_cast<uint8_t>(p[13]);
        // The face name takes at most 32 bytes from offset 18, cut at its NUL.
        o.Font.Face = AnsiFace(p.substr(18, 32));
        create(std::move(o));
      }
      break;
    case 0x00F7:
    case 0x01F9:
    case 0x06FF: {  // palette, old pattern brush, region
      TObject o;
      // These take a slot so handle numbers stay in step, although nothing reads them. The old
      // pattern brush is also counted as skipped.
      o.Kind = TObject::TKind::Other;
      create(std::move(o));
      if (fn == 0x01F9) Skip(fn);
      break;
    }
    case 0x061D:  // pattern block transfer
      // Parameters from the front: the 32-bit operation, then height, width, y and x.
      if (need(12)) PatBlt(S16(p, 10), S16(p, 8), S16(p, 6), S16(p, 4), U32(p, 0));
      break;
    case 0x0F43:  // stretch DIB
      if (need(22)) {
        // The packed DIB follows 22 bytes of operation, source and destination fields, all read
        // back to front.
        const auto dib = DecodePackedDib(p.substr(22));
        Image(dib, S16(p, 20), S16(p, 18), S16(p, 16), S16(p, 14), S16(p, 12), S16(p, 10),
              S16(p, 8), S16(p, 6), U32(p, 0), fn);
      }
      break;
    case 0x0B41:  // DIB stretch block transfer (without a bitmap: a pattern fill)
      // A record of exactly 20 bytes has no bitmap, so it is played as a pattern fill.
      if (n == 20) {
        PatBlt(S16(p, 18), S16(p, 16), S16(p, 14), S16(p, 12), U32(p, 0));
      } else if (need(20)) {
        const auto dib = DecodePackedDib(p.substr(20));
        Image(dib, S16(p, 18), S16(p, 16), S16(p, 14), S16(p, 12), S16(p, 10), S16(p, 8), S16(p, 6),
              S16(p, 4), U32(p, 0), fn);
      }
      break;
    case 0x0940:  // DIB block transfer
      if (n == 18) {
        PatBlt(S16(p, 16), S16(p, 14), S16(p, 12), S16(p, 10), U32(p, 0));
      } else if (need(16)) {
        const auto dib = DecodePackedDib(p.substr(16));
        const int16_t w = S16(p, 10), h = S16(p, 8);
        // With no stretching, the source size equals the destination size.
        Image(dib, S16(p, 14), S16(p, 12), w, h, S16(p, 6), S16(p, 4), w, h, U32(p, 0), fn);
      }
      break;
    case 0x0D33:  // set DIB bits to device
      if (need(18)) {
        const auto dib = DecodePackedDib(p.substr(18));
        const int16_t w = S16(p, 12), h = S16(p, 10);
        // The operation is fixed here instead of being read from the record.
        Image(dib, S16(p, 16), S16(p, 14), w, h, S16(p, 8), S16(p, 6), w, h, 0x00CC0020, fn);
      }
      break;
    case 0x0626:
      break;  // escapes carry printer data and comments
    default:
      // Unknown function numbers are counted in Stats.Skipped, and playback goes on.
      Skip(fn);
      break;
  }
}

// EMF -------------------------------------------------------------------------------------

void TPlayer::PlayEmf(std::string_view bytes) {
  // 88 bytes covers every header field read below.
  if (bytes.size() < 88) {
    Stats.Damaged = true;
    return;
  }
  // The frame (hundredths of a millimetre) on the reference device fills the rectangle.
  const double devW = S32(bytes, 72), devH = S32(bytes, 76);
  const double mmW = S32(bytes, 80), mmH = S32(bytes, 84);
  // The reference device's pixels per millimetre come from its size in pixels and in millimetres;
  // non-positive values keep the 96-dpi default. Example: 1920 pixels over 508 mm gives about 3.78
  // per mm.
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0)
    pixelsPerMmX_ = devW / mmW, pixelsPerMmY_ = devH / mmH;
  const double fl = S32(bytes, 24), ft = S32(bytes, 28), fr = S32(bytes, 32), fb = S32(bytes, 36);
  // Dividing by 100 and multiplying by pixels per millimetre gives reference pixels: a frame from
  // 0 to 21000 at 3.78 per mm is about 794 pixels wide.
  if (fr > fl && fb > ft) {
    frameLeft_ = fl / 100 * pixelsPerMmX_;
    frameTop_ = ft / 100 * pixelsPerMmY_;
    frameWidth_ = (fr - fl) / 100 * pixelsPerMmX_;
    frameHeight_ = (fb - ft) / 100 * pixelsPerMmY_;
  } else {
    // Without a valid frame, the header's inclusive bounds in device pixels are used, hence the
    // +1, with a floor of 1 to avoid dividing by zero.
    const double bl = S32(bytes, 8), bt = S32(bytes, 12), br = S32(bytes, 16), bb = S32(bytes, 20);
    frameLeft_ = bl, frameTop_ = bt;
    frameWidth_ = std::max(1.0, br - bl + 1), frameHeight_ = std::max(1.0, bb - bt + 1);
  }
  // The header's handle count sizes the object table.
  const uint16_t handles = U16(bytes, 56);
  std::vector<TObject> objects(handles);
  size_t at = 0;
  // The header is the first record. It is walked like any other and does nothing in EmfRecord.
  while (at + 8 <= bytes.size()) {
    const uint32_t type = U32(bytes, at);
    const uint64_t size = U32(bytes, at + 4);
    // A record size must be at least 8, a multiple of 4 and within the bytes left; otherwise
    // playback stops as damaged.
    if (size < 8 || size % 4 != 0 || size > bytes.size() - at) {
      Stats.Damaged = true;
      return;
    }
    ++Stats.Records;
    if (type == 14) return;  // EMR_EOF
    // Each record is passed whole, type and size included, so the offsets in EmfRecord count from
    // the start of the record.
    EmfRecord(type, bytes.substr(at, static_cast<size_t>(size)), objects);
    at += static_cast<size_t>(size);
  }
}

void TPlayer::EmfRecord(uint32_t type, std::string_view r, std::vector<TObject>& objects) {
  const size_t n = r.size();
  auto need = [&](size_t bytes) {
    if (n >= bytes) return true;
    Skip(type);
    return false;
  };
  // Points of 32-bit (wide) or 16-bit coordinates from `at`, at most what the record holds.
  auto points = [&](size_t at, uint64_t count, bool wide) {
    std::vector<TDevicePoint> pts;
    const size_t step = wide ? 8 : 4;
    // The count is capped by what fits after at: 40 bytes at step 8 allow at most 5 points.
    count = std::min<uint64_t>(count, (n - std::min(n, at)) / step);
    pts.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
      const size_t a = at + step * i;
      pts.push_back(wide ? Dev(S32(r, a), S32(r, a + 4)) : Dev(S16(r, a), S16(r, a + 2)));
    }
    return pts;
  };
  // Gives the slot for a handle. A handle past the table counts the record as skipped and gives
  // null.
  auto object = [&](uint32_t index) -> TObject* {
    if (index < objects.size()) return &objects[index];
    Skip(type);
    return nullptr;
  };
  auto dibOf = [&](size_t offBmi, size_t cbBmi, size_t offBits,
                   size_t cbBits) -> std::optional<TkqBitmapImage> {
    // The header part must be present, and both header and bits must lie inside the record. A
    // cbBits of zero passes, and DecodeDib then decides.
    if (cbBmi == 0 || offBmi > n || cbBmi > n - offBmi || offBits > n || cbBits > n - offBits)
      return std::nullopt;
    return DecodeDib(r.substr(offBmi, cbBmi), r.substr(offBits, cbBits));
  };
  auto colour = [&](size_t at) { return static_cast<TColor>(U32(r, at) & 0xFFFFFF); };
  switch (type) {
    case 1:
    case 70:
    case 16:
    case 21:
    case 23:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 58:
    case 98:
    case 99:
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 111:
    case 112:
    case 115:
    case 120:
    case 121:
    case 13:
    case 28:
      break;  // header, comments, palettes, colour management, mapper flags: nothing to draw
    case 9:
      // Zero extents are ignored so PageToDevice never divides by zero.
      if (need(16) && S32(r, 8) != 0 && S32(r, 12) != 0)
        dc_.WinExtX = S32(r, 8), dc_.WinExtY = S32(r, 12);
      break;
    case 10:
      if (need(16)) dc_.WinOrgX = S32(r, 8), dc_.WinOrgY = S32(r, 12);
      break;
    case 11:
      if (need(16) && S32(r, 8) != 0 && S32(r, 12) != 0)
        dc_.VpExtX = S32(r, 8), dc_.VpExtY = S32(r, 12);
      break;
    case 12:
      if (need(16)) dc_.VpOrgX = S32(r, 8), dc_.VpOrgY = S32(r, 12);
      break;
    case 31:
    case 32:  // scale viewport or window extents
      if (need(24) && S32(r, 12) != 0 && S32(r, 20) != 0) {
        // One case serves both records; the references pick either the viewport or the window
        // extents.
        double& ex = type == 31 ? dc_.VpExtX : dc_.WinExtX;
        double& ey = type == 31 ? dc_.VpExtY : dc_.WinExtY;
        const double x = ex * S32(r, 8) / S32(r, 12), y = ey * S32(r, 16) / S32(r, 20);
        if (x != 0 && y != 0) ex = x, ey = y;
      }
      break;
    case 17:
      if (need(12)) dc_.MapMode = U32(r, 8);
      break;
    case 18:
      if (need(12)) dc_.BkMode = U32(r, 8);
      break;
    case 19:
      if (need(12)) dc_.FillRule = U32(r, 8) == 2 ? TFillRule::Winding : TFillRule::Alternate;
      break;
    case 20:
      if (need(12))
        dc_.Rop2 = U32(r, 8) == 10   ? TRop2::NotXor
                   : U32(r, 8) == 6  ? TRop2::Not
                   : U32(r, 8) == 11 ? TRop2::Nop
                                     : TRop2::Copy;
      break;
    case 22:
      if (need(12)) dc_.TextAlign = U32(r, 8);
      break;
    case 24:
      if (need(12)) dc_.TextColor = colour(8);
      break;
    case 25:
      if (need(12)) dc_.BkColor = colour(8);
      break;
    case 57:
      if (need(12)) dc_.Clockwise = U32(r, 8) == 2;
      break;
    case 35:
    case 36:
      if (need(32)) {
        // The matrix is six 32-bit floats. A non-finite entry skips the record, so a NaN cannot
        // spread into every later coordinate.
        TXform x{F32(r, 8), F32(r, 12), F32(r, 16), F32(r, 20), F32(r, 24), F32(r, 28)};
        if (!std::isfinite(x.M11) || !std::isfinite(x.M12) || !std::isfinite(x.M21) ||
            !std::isfinite(x.M22) || !std::isfinite(x.Dx) || !std::isfinite(x.Dy)) {
          Skip(type);
          break;
        }
        // A set record always replaces the matrix. A modify record reads its mode: 1 resets to
        // identity, 2 applies the new matrix before the current one, 3 after it, and 4 replaces
        // it.
        const uint32_t mode = type == 35 ? 4 : (n >= 36 ? U32(r, 32) : 0);
        if (mode == 1)
          dc_.World = {};
        else if (mode == 2)
          dc_.World = x.Then(dc_.World);
        else if (mode == 3)
          dc_.World = dc_.World.Then(x);
        else if (mode == 4)
          dc_.World = x;
        else
          Skip(type);
      }
      break;
    case 27:
      if (need(16)) {
        dc_.CurX = S32(r, 8), dc_.CurY = S32(r, 12);
        // Inside a path, a move starts a new figure at the point.
        if (inPath_) PathPoint(Dev(dc_.CurX, dc_.CurY), true);
      }
      break;
    case 54:
      if (need(16)) {
        const double x = S32(r, 8), y = S32(r, 12);
        // Inside a path the line extends the current figure; outside one it is stroked from the
        // current position.
        if (inPath_)
          PathPoint(Dev(x, y), false);
        else
          Stroke({Dev(dc_.CurX, dc_.CurY), Dev(x, y)});
        dc_.CurX = x, dc_.CurY = y;
      }
      break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:  // 32-bit points
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: {  // 16-bit points
      if (!need(28)) break;
      // Types below 85 read 32-bit points and the others 16-bit points. Subtracting 83 maps the
      // 16-bit types onto the same kind numbers.
      const bool wide = type < 85;
      const uint32_t kind =
          wide ? type : type - 83;  // 2 bezier, 3 polygon, 4 polyline, 5 bezier to, 6 polyline to
      auto pts = points(28, U32(r, 24), wide);
      if (pts.empty()) break;
      const TDevicePoint cur = Dev(dc_.CurX, dc_.CurY);
      std::vector<TDevicePoint> line;
      if (kind == 2) {
        // A plain Bezier starts at its first point and treats the rest as control and end points.
        // The "to" forms start at the current position, which is placed at the front of the line.
        line.push_back(pts[0]);
        Bezier(pts[0], std::span(pts).subspan(1), line);
      } else if (kind == 5) {
        line.push_back(cur);
        Bezier(cur, pts, line);
      } else if (kind == 6) {
        line.push_back(cur);
        line.insert(line.end(), pts.begin(), pts.end());
      } else {
        line = std::move(pts);
      }
      if (kind == 5 || kind == 6) {
        // The last point given becomes the current position.
        const size_t last = (wide ? 28 + 8 * (U32(r, 24) - 1) : 28 + 4 * (U32(r, 24) - 1));
        if (last + (wide ? 8 : 4) <= n) {
          dc_.CurX = wide ? S32(r, last) : S16(r, last);
          dc_.CurY = wide ? S32(r, last + 4) : S16(r, last + 2);
        }
        // Inside a path the "to" forms add their points to the figure, leaving out line[0], the
        // current position.
        if (inPath_) {
          for (size_t i = 1; i < line.size(); ++i) PathPoint(line[i], false);
          break;
        }
      }
      // Outside a path, every kind except polygon is stroked. Inside one, Stroke and Polygon add
      // open and closed figures instead.
      if (kind == 3)
        Polygon(line);
      else
        Stroke(line);
      break;
    }
    case 7:
    case 8:
    case 90:
    case 91: {  // poly-polyline, poly-polygon
      if (!need(32)) break;
      const bool wide = type < 90;
      const uint64_t polys = U32(r, 24), total = U32(r, 28);
      // The count table must fit after the 32 fixed bytes, or the record is skipped.
      if (polys > (n - 32) / 4) {
        Skip(type);
        break;
      }
      std::vector<int32_t> counts;
      uint64_t sum = 0;
      for (size_t i = 0; i < polys; ++i) {
        // Each count is capped at 2^30 so the int32 counts cannot overflow and the 64-bit sum
        // stays small.
        counts.push_back(static_cast<int32_t>(std::min<uint32_t>(U32(r, 32 + 4 * i), 1u << 30)));
        sum += static_cast<uint64_t>(counts.back());
      }
      // Points are read up to the smaller of the summed counts and the record's total. If fewer
      // points arrive than the counts need, the whole record is skipped.
      const auto pts = points(32 + 4 * static_cast<size_t>(polys), std::min(sum, total), wide);
      if (pts.size() < sum) {
        Skip(type);
        break;
      }
      if (type == 8 || type == 91) {
        Fill(pts, counts);
      } else {
        size_t at = 0;
        for (const int32_t c : counts) {
          Stroke({pts.begin() + static_cast<ptrdiff_t>(at),
                  pts.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(c))});
          at += static_cast<size_t>(c);
        }
      }
      break;
    }
    case 43:
      // Left, top, right and bottom from offset 8. The rounded-rectangle record below ignores its
      // corner size and draws square corners.
      if (need(24)) RectangleShape(S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20));
      break;
    case 44:
      if (need(32)) RectangleShape(S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20));
      break;
    case 42:
      if (need(24)) EllipseShape(S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20));
      break;
    case 45:
    case 46:
    case 47:
    case 55:
      // Type 46 draws a chord and 47 a pie; 45 and 55 are stroked as arcs.
      if (need(40))
        ArcShape(type == 46   ? 1
                 : type == 47 ? 2
                              : 0,
                 S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20), S32(r, 24), S32(r, 28), S32(r, 32),
                 S32(r, 36));
      break;
    case 15:
      if (need(20)) canvas_.SetPixel(Dev(S32(r, 8), S32(r, 12)), colour(16));
      break;
    case 33:
      SaveDc();
      break;
    case 34:
      if (need(12)) RestoreDc(S32(r, 8));
      break;
    case 30:
      if (need(24))
        canvas_.IntersectClipRect(DevRect(S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20)));
      break;
    case 29:
      if (need(24))
        canvas_.CombineClipRegion(TRegion(DevRect(S32(r, 8), S32(r, 12), S32(r, 16), S32(r, 20))),
                                  TRegionOp::Diff);
      break;
    case 75:  // select a clip region (rectangles in reference-device pixels)
      if (need(16)) {
        // cb is the size of the region data. If it is too small or runs past the record, mode 5
        // resets the clip and any other mode skips the record.
        const uint32_t cb = U32(r, 8), mode = U32(r, 12);
        if (cb < 32 || cb > n - 16) {
          if (mode == 5)
            canvas_.ResetClip();
          else
            Skip(type);
          break;
        }
        // The rectangle count from the region header is capped by what the data holds. Rectangles
        // follow the 32-byte region header.
        const uint64_t count = std::min<uint64_t>(U32(r, 16 + 8), (cb - 32) / 16);
        TRegion region;
        for (size_t i = 0; i < count; ++i) {
          const size_t a = 16 + 32 + 16 * i;
          // Region rectangles are in reference-device pixels, so only the frame-to-dest step of
          // Map applies; the world transform and map mode do not.
          auto map = [&](double x, double y) {
            return TDevicePoint{
                ClampToDevice(dest_.Left +
                              (x - frameLeft_) * static_cast<double>(dest_.Width()) / frameWidth_),
                ClampToDevice(dest_.Top + (y - frameTop_) * static_cast<double>(dest_.Height()) /
                                              frameHeight_)};
          };
          const TDevicePoint a0 = map(S32(r, a), S32(r, a + 4)),
                             a1 = map(S32(r, a + 8), S32(r, a + 12));
          // The rectangles are joined by union into one region.
          region.Combine(TRegion(NormalizeRect({a0.X, a0.Y, a1.X, a1.Y})), TRegionOp::Or);
        }
        // The mode is cast straight to TRegionOp, whose values 1 to 5 are numbered to match; any
        // other mode is ignored.
        if (mode >= 1 && mode <= 5) canvas_.CombineClipRegion(region, static_cast<TRegionOp>(mode));
      }
      break;
    case 37:
      if (need(12)) {
        const uint32_t index = U32(r, 8);
        // A set top bit names a stock object; any other value indexes the handle table.
        if (index & 0x80000000u) {
          if (!SelectStock(index)) Skip(type);
        } else if (TObject* o = object(index)) {
          Select(*o);
        }
      }
      break;
    case 40:
      // Deleting puts the slot back to Empty.
      if (need(12))
        if (TObject* o = object(U32(r, 8))) *o = {};
      break;
    case 38:  // pen
      if (need(28))
        if (TObject* o = object(U32(r, 8))) {
          o->Kind = TObject::TKind::Pen;
          // Style at offset 12, width at 16, colour at 24. These pens are never cosmetic.
          o->Pen = {U32(r, 12), static_cast<double>(S32(r, 16)), colour(24), false};
        }
      break;
    case 95:  // extended pen
      if (need(48))
        if (TObject* o = object(U32(r, 8))) {
          o->Kind = TObject::TKind::Pen;
          // A pen is cosmetic only when its type bits are all zero.
          const uint32_t style = U32(r, 28);
          // Geometric pens (type bits 0x10000) have a width in logical units.
          o->Pen = {style, static_cast<double>(U32(r, 32)), colour(40), (style & 0xF0000) == 0};
        }
      break;
    case 39:
      if (need(24))
        if (TObject* o = object(U32(r, 8))) {
          o->Kind = TObject::TKind::Brush;
          o->Brush = {U32(r, 12), colour(16), U32(r, 20), nullptr};
          // Styles above 2 need a pattern this record cannot supply, so they fill solid with the
          // colour.
          if (o->Brush.Style > 2) o->Brush.Style = 0;
        }
      break;
    case 93:
    case 94:  // monochrome and DIB pattern brushes
      if (need(32))
        if (TObject* o = object(U32(r, 8))) {
          o->Kind = TObject::TKind::Brush;
          // Starts as a mid-grey pattern brush. A decoded bitmap supplies the pattern and its mean
          // colour; otherwise the brush becomes solid grey and the record counts as skipped.
          o->Brush = {5, 0x808080, 0, nullptr};
          if (auto dib = dibOf(U32(r, 16), U32(r, 20), U32(r, 24), U32(r, 28))) {
            o->Brush.Color = AverageColor(*dib);
            o->Brush.Pattern = std::make_shared<const TkqBitmapImage>(std::move(*dib));
          } else {
            o->Brush.Style = 0;
            Skip(type);
          }
        }
      break;
    case 82:  // font
      if (need(104))
        if (TObject* o = object(U32(r, 8))) {
          o->Kind = TObject::TKind::Font;
          TLogFont& f = o->Font;
          f.Height = S32(r, 12);
          f.Width = S32(r, 16);
          f.Escapement = S32(r, 20);
          f.Orientation = S32(r, 24);
          f.Weight = S32(r, 28);
          f.Italic = r[32] != 0;
          f.Underline = r[33] != 0;
          f.StrikeOut = r[34] != 0;
          f.Charset = static_cast<uint8_t>(r[35]);
          f.Face.clear();
          // Up to 32 UTF-16 units of face name from offset 40, each turned into UTF-8 on its own.
          // Example: 0xE9 becomes the bytes 0xC3 0xA9.
          for (size_t i = 0; i < 32; ++i) {
            const char16_t c = U16(r, 40 + 2 * i);
            if (c == 0) break;
            // The face is looked up by name: a UTF-8 name finds what fontconfig knows.
            if (c < 0x80) {
              f.Face.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
              f.Face.push_back(static_cast<char>(0xC0 | (c >> 6)));
              f.Face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
              f.Face.push_back(static_cast<char>(0xE0 | (c >> 12)));
              f.Face.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
              f.Face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
          }
        }
      break;
    case 83:
    case 84:  // text out, ANSI or UTF-16
      if (need(76)) {
        const double x = S32(r, 36), y = S32(r, 40);
        // Fields of the embedded text record: reference point, character count, string offset,
        // options and advances offset, all counted from the start of the record.
        const uint64_t count = U32(r, 44), offString = U32(r, 48), offDx = U32(r, 72);
        const uint32_t options = U32(r, 52);
        // UTF-16 text takes two bytes per character. The string must lie inside the record, or the
        // record is skipped.
        const uint64_t bytes = type == 84 ? count * 2 : count;
        if (offString > n || bytes > n - offString) {
          Skip(type);
          break;
        }
        std::u16string text;
        if (type == 84)
          for (size_t i = 0; i < count; ++i) text.push_back(U16(r, offString + 2 * i));
        else
          text = AnsiText(r.substr(offString, count));
        std::vector<double> dx;
        // Advances are used only when the offset and all count entries fit; the division keeps the
        // check itself from overflowing.
        if (offDx > 0 && offDx <= n && count <= (n - offDx) / 4)
          for (size_t i = 0; i < count; ++i) dx.push_back(S32(r, offDx + 4 * i));
        if (dx.size() != text.size()) dx.clear();
        std::optional<TRect> rect;
        // When option bit 2 or 4 is set, the rectangle is read and mapped like any other
        // coordinates.
        if (options & 6) rect = DevRect(S32(r, 56), S32(r, 60), S32(r, 64), S32(r, 68));
        Text(x, y, text, dx, options, rect);
      }
      break;
    case 76:
    case 77:  // bit block transfers
      if (need(100)) {
        const double x = S32(r, 24), y = S32(r, 28), w = S32(r, 32), h = S32(r, 36);
        const uint32_t rop = U32(r, 40);
        const uint32_t cbBmi = U32(r, 88);
        // With no bitmap header, the record is played as a pattern block transfer.
        if (cbBmi == 0) {
          PatBlt(x, y, w, h, rop);
          break;
        }
        const auto dib = dibOf(U32(r, 84), cbBmi, U32(r, 92), U32(r, 96));
        // Only the stretch form carries its own source size; the plain form copies at the
        // destination size.
        const int64_t sw = type == 77 && n >= 108 ? S32(r, 100) : static_cast<int64_t>(w);
        const int64_t sh = type == 77 && n >= 108 ? S32(r, 104) : static_cast<int64_t>(h);
        // Source rows here count from the bitmap's top.
        const int64_t sy = dib ? dib->Height() - S32(r, 48) - sh : 0;
        // Example: in a 100-row bitmap, a top-based y of 10 with height 20 becomes 100 - 10 - 20 =
        // 70 from the foot, and Image turns that back into top row 10.
        Image(dib, x, y, w, h, S32(r, 44), sy, sw, sh, rop, type);
      }
      break;
    case 81:  // stretch DIB bits
      if (need(80)) {
        const auto dib = dibOf(U32(r, 48), U32(r, 52), U32(r, 56), U32(r, 60));
        Image(dib, S32(r, 24), S32(r, 28), S32(r, 72), S32(r, 76), S32(r, 32), S32(r, 36),
              S32(r, 40), S32(r, 44), U32(r, 68), type);
      }
      break;
    case 80:  // DIB bits to the device, unscaled
      if (need(76)) {
        const auto dib = dibOf(U32(r, 48), U32(r, 52), U32(r, 56), U32(r, 60));
        Image(dib, S32(r, 24), S32(r, 28), S32(r, 40), S32(r, 44), S32(r, 32), S32(r, 36),
              S32(r, 40), S32(r, 44), 0x00CC0020, type);
      }
      break;
    case 59:
      // Begin-path throws away any earlier figures.
      inPath_ = true;
      path_.clear();
      break;
    case 60:
      // End-path keeps the figures for a following fill, stroke or clip record.
      inPath_ = false;
      break;
    case 61:
      // Marks the last figure closed, so the next point starts a new figure.
      if (!path_.empty()) path_.back().Closed = true;
      break;
    case 68:
      inPath_ = false;
      // Drops the figures and leaves path mode.
      path_.clear();
      break;
    case 62:
      FlushPath(true, false);
      break;
    case 63:
      FlushPath(true, true);
      break;
    case 64:
      FlushPath(false, true);
      break;
    case 65:
      break;  // flattening: paths are flat here already
    case 67:
      if (need(12)) {
        std::vector<TDevicePoint> pts;
        std::vector<int32_t> counts;
        // Every figure, single points included, goes into the clip polygon; FlushPath drops
        // figures of fewer than two points.
        for (const TPathFigure& f : path_) {
          pts.insert(pts.end(), f.Points.begin(), f.Points.end());
          counts.push_back(static_cast<int32_t>(f.Points.size()));
        }
        path_.clear();
        const uint32_t mode = U32(r, 8);
        // Modes 1 to 5 match TRegionOp. The path is used up even when the mode is ignored.
        if (mode >= 1 && mode <= 5)
          canvas_.CombineClipRegion(canvas_.PolygonRegion(pts, counts, dc_.FillRule),
                                    static_cast<TRegionOp>(mode));
      }
      break;
    default:
      // Unknown record types are counted and skipped.
      Skip(type);
      break;
  }
}

}  // namespace

// Checks for EMF first (record type 1 with the signature at offset 40), then placeable WMF (the
// key, then a 9-word header at 24), then plain WMF (type 1 or 2 with a 9-word header). The
// placeable test needs 40 bytes: 22 of placeable header plus the 18-byte standard one.
TMetafileKind DetectMetafile(std::string_view b) {
  if (b.size() >= 88 && U32(b, 0) == 1 && U32(b, 40) == kEmfSignature) return TMetafileKind::Emf;
  if (b.size() >= 40 && U32(b, 0) == kPlaceableKey && U16(b, 24) == 9)
    return TMetafileKind::PlaceableWmf;
  if (b.size() >= 18 && (U16(b, 0) == 1 || U16(b, 0) == 2) && U16(b, 2) == 9)
    return TMetafileKind::Wmf;
  return TMetafileKind::None;
}

TMetafileSize MetafileSize(std::string_view b) {
  switch (DetectMetafile(b)) {
    // The EMF size is the frame's width and height, already in hundredths of a millimetre.
    case TMetafileKind::Emf:
      return {static_cast<double>(S32(b, 32)) - S32(b, 24),
              static_cast<double>(S32(b, 36)) - S32(b, 28)};
    case TMetafileKind::PlaceableWmf: {
      // The placeable box is in units per inch read from offset 14, or 1440 when that is zero; one
      // inch of units becomes 2540.
      const double inch = U16(b, 14) == 0 ? 1440 : U16(b, 14);
      return {std::fabs(S16(b, 10) - S16(b, 6)) / inch * 2540,
              std::fabs(S16(b, 12) - S16(b, 8)) / inch * 2540};
    }
    case TMetafileKind::Wmf: {
      // The first window extent its records set, taken as pixels at 96 dpi.
      size_t at = 18;
      while (at + 6 <= b.size()) {
        const uint64_t words = U32(b, at);
        if (words < 3 || words * 2 > b.size() - at) break;
        // Extent parameters come Y first, so X is read at +8. Example: an X extent of 960 gives
        // 960 * 2540 / 96 = 25400.
        if (U16(b, at + 4) == 0x020C && words >= 5)
          return {std::fabs(S16(b, at + 8)) * 2540 / 96.0, std::fabs(S16(b, at + 6)) * 2540 / 96.0};
        // Stops at the end record or at a record with a bad size, and then reports zero size.
        if (U16(b, at + 4) == 0) break;
        at += static_cast<size_t>(words * 2);
      }
      return {};
    }
    default:
      return {};
  }
}

TMetafileStats PlayMetafile(TCanvas& canvas, std::string_view bytes, const TRect& dest) {
  const TMetafileKind kind = DetectMetafile(bytes);
  // Normalized first, so a destination with swapped corners still plays. An empty destination
  // draws nothing and is not reported as damaged.
  const TRect rect = NormalizeRect(dest);
  if (kind == TMetafileKind::None || rect.IsEmpty()) {
    TMetafileStats stats;
    stats.Damaged = kind == TMetafileKind::None;
    return stats;
  }
  TCanvasStateGuard guard(canvas);
  // What a metafile draws stays inside its rectangle, as on the original device.
  canvas.IntersectClipRect(rect);
  canvas.SetPen({0, 0, TPenStyle::Solid});
  canvas.SetBrush({TBrushStyle::Solid, 0xFFFFFF, 255});
  TPlayer player(canvas, rect, kind == TMetafileKind::Emf);
  if (kind == TMetafileKind::Emf)
    player.PlayEmf(bytes);
  else
    player.PlayWmf(bytes);
  return player.Stats;
}

}  // namespace draftwell
