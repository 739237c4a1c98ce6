#pragma once
// The canvas every draw procedure talks to: a device context with GDI semantics over any
// backend (QPainter targets, metafile writers, the recording canvas of the tests).
// Integer device coordinates, Y down; a pen of width 0 is one pixel wide; rectangles are
// half-open; save and restore work with tokens so nested content cannot unbalance them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceTypes.h"
#include "platform/Region.h"

namespace draftwell {

class TGraphic;

enum class TPenStyle { Solid, Dot, Clear };

/// Width in device pixels; 0 (and 1) is the cosmetic one-pixel pen. Wider pens have round
/// caps and joins. Dotted applies to one-pixel pens only; a wider dotted pen draws solid.
struct TPen {
  TColor Color = 0;
  int32_t Width = 0;
  TPenStyle Style = TPenStyle::Solid;
  friend bool operator==(const TPen&, const TPen&) = default;
};

enum class TBrushStyle { Clear, Solid };

/// Fill of polygons, ellipses, rectangles, regions and of the text background. Alpha is
/// honoured where the canvas reports Alpha; elsewhere the fill is opaque.
struct TBrush {
  TBrushStyle Style = TBrushStyle::Solid;
  TColor Color = 0xFFFFFF;
  uint8_t Alpha = 255;
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

/// Style bits of a font, as the platform font classes number them.
enum TFontStyleBits : uint32_t {
  kFontBold = 1,
  kFontItalic = 2,
  kFontUnderline = 4,
  kFontStrikeOut = 8,
};

/// A logical font. Height in pixels with the GDI sign rule: negative is the character (em)
/// height, positive the cell height (ascent plus descent), 0 a default of 12 pixels em.
/// Width is the average character width in pixels (0 = natural). Escapement turns the
/// baseline counter-clockwise on the screen, in tenths of a degree; Orientation is kept
/// for writers that store it, glyphs turn with the escapement. Weight 0 takes 400 or 700
/// from the bold bit. Charset is the GDI character-set byte, kept for writers.
struct TFont {
  std::string Face = "Arial";
  uint32_t Style = 0;
  int32_t Height = -12;
  int32_t Width = 0;
  int32_t Escapement = 0;
  int32_t Orientation = 0;
  int32_t Weight = 0;
  uint8_t Charset = 1;
  friend bool operator==(const TFont&, const TFont&) = default;
};

enum class TTextHAlign { Left, Center, Right };
enum class TTextVAlign { Top, Baseline, Bottom };

/// Where the text origin lies on the text: GDI's TA_LEFT/TA_CENTER/TA_RIGHT with
/// TA_TOP/TA_BASELINE/TA_BOTTOM.
struct TTextAlign {
  TTextHAlign Horz = TTextHAlign::Left;
  TTextVAlign Vert = TTextVAlign::Top;
  friend bool operator==(const TTextAlign&, const TTextAlign&) = default;
};

/// Metrics of the current font in pixels.
struct TTextMetrics {
  int32_t Height = 0;  // ascent + descent
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t AveCharWidth = 0;
};

/// How pen and brush pixels meet what is there (GDI's R2_COPYPEN, R2_NOTXORPEN, R2_NOT,
/// R2_NOP numbers). Without RasterOps the canvas draws NotXor and Not as Copy.
enum class TRop2 { Copy = 13, NotXor = 10, Not = 6, Nop = 11 };

/// Resampling of stretched images (GDI numbers); Halftone smooths, the others pick pixels.
enum class TStretchMode { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };

enum class TGradientDirection { Horizontal, Vertical };

/// One figure of a stroked path: its points and whether it is closed back to its start.
struct TPathFigure {
  std::vector<TDevicePoint> Points;
  bool Closed = false;
};

/// Layout of pixel rows handed to StretchImage. Rows run top-down, Stride bytes apart.
/// Indexed1 is most significant bit first, Indexed4 high nibble first; Rgb555 and Rgb565
/// are little-endian 16-bit words; Bgrx32 ignores its fourth byte; Bgra32 carries straight
/// (not premultiplied) alpha.
enum class TPixelFormat { Indexed1, Indexed4, Indexed8, Rgb555, Rgb565, Bgr24, Bgrx32, Bgra32 };

/// A view of pixels owned by the caller; valid for the duration of the call only. An index
/// beyond the palette draws black.
struct TPixelView {
  const uint8_t* Data = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Stride = 0;
  TPixelFormat Format = TPixelFormat::Bgrx32;
  std::span<const TColor> Palette;
};

/// Bytes one row of the view needs at least.
int64_t MinimumStride(TPixelFormat format, int32_t width);
/// True when the view names pixels that can be read: data, positive size, a stride that
/// holds a row.
bool IsValidPixelView(const TPixelView& view);

/// Ternary raster operations of StretchImage (GDI codes).
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kNotSrcCopy = 0x00330008;
inline constexpr uint32_t kDstInvert = 0x00550009;

/// What the target is. Asked, never guessed from the canvas class.
enum class TTargetKind { Screen, RasterImage, Printer, Pdf, Svg, Emf, Wmf, Recording };

/// What a canvas is and can do. PixelWidth/WidthMm is GDI's HORZRES/HORZSIZE pair.
struct TCanvasCapabilities {
  TTargetKind Kind = TTargetKind::Recording;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  double WidthMm = 0;
  double HeightMm = 0;
  double DpiX = 96;
  double DpiY = 96;
  /// Entities outside the clip may be skipped (false for metafiles, which are replayed
  /// onto other devices later).
  bool CullsByClip = true;
  /// ROP2 modes other than Copy, InvertRect and the ternary codes of StretchImage.
  bool RasterOps = false;
  /// Translucent brushes and images.
  bool Alpha = false;
  /// GradientFillRect natively (the others draw bands).
  bool Gradients = false;
  /// Linear and radial gradients with alpha (what GDI+ gave).
  bool AdvancedFills = false;
  /// Largest coordinate magnitude callers may pass; the canvas clips or clamps the rest.
  int32_t LargestSafeCoordinate = kMaxDeviceCoord;
};

/// Identifies one Save. Restoring to it drops every later save as well.
struct TCanvasSaveToken {
  uint64_t Id = 0;
  friend bool operator==(const TCanvasSaveToken&, const TCanvasSaveToken&) = default;
};

/// The abstract canvas. Public operations check their arguments and forward to the
/// backend's Do... functions; state (pens, brushes, fonts, clip, save stack) lives here so
/// every backend shares the same rules. Not thread-safe; never throws from drawing calls.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  const TCanvasCapabilities& Capabilities() const { return caps_; }
  /// The drawable surface: (0, 0, PixelWidth, PixelHeight).
  TRect Bounds() const { return {0, 0, caps_.PixelWidth, caps_.PixelHeight}; }
  /// Horizontal millimetres per pixel (HORZSIZE / HORZRES); 0 when unknown.
  double MillimetresPerPixel() const;

  // State.
  const TPen& Pen() const { return state_.Pen; }
  void SetPen(const TPen& pen);
  const TBrush& Brush() const { return state_.Brush; }
  void SetBrush(const TBrush& brush);
  const TFont& Font() const { return state_.Font; }
  void SetFont(const TFont& font);
  TColor TextColor() const { return state_.TextColor; }
  void SetTextColor(TColor color);
  TTextAlign TextAlign() const { return state_.TextAlign; }
  void SetTextAlign(TTextAlign align);
  TRop2 Rop2() const { return state_.Rop2; }
  void SetRop2(TRop2 rop);
  TStretchMode StretchMode() const { return state_.StretchMode; }
  void SetStretchMode(TStretchMode mode);

  /// Pushes the whole state (pens, brushes, font, colours, modes, clip).
  [[nodiscard]] TCanvasSaveToken Save();
  /// Returns to the state of that Save and drops it and every later one. A token that is
  /// no longer on the stack (already restored, or dropped by an outer restore) changes
  /// nothing and gives false, so content cannot restore state its caller saved twice.
  bool Restore(TCanvasSaveToken token);
  /// Number of saves on the stack.
  size_t SaveDepth() const { return saved_.size(); }

  // Clip. No clip means the whole surface.
  void SetClipRect(const TRect& rect);
  void SetClipRegion(const TRegion& region);
  void ResetClip();
  void IntersectClipRect(const TRect& rect);
  /// Clip = clip op region, taking the surface for "no clip" (GDI's ExtSelectClipRgn).
  void CombineClipRegion(const TRegion& region, TRegionOp op);
  /// The clip selected by the calls above; empty optional when there is none.
  const std::optional<TRegion>& ClipRegion() const { return state_.Clip; }
  /// True when a clip or a system clip restricts drawing to less than the surface.
  bool IsClipped() const { return state_.Clip.has_value() || systemClip_.has_value(); }
  /// The pixels drawing can reach: surface, system clip (e.g. an exposed area) and clip.
  const TRegion& VisibleRegion() const;
  /// The region of one or more polygon rings on this canvas: TRegion::FromPolyPolygon
  /// limited to the surface, which is all that clipping and filling here can reach.
  TRegion PolygonRegion(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                        TFillRule rule) const {
    return TRegion::FromPolyPolygon(points, counts, rule, Bounds());
  }
  /// Bounding box of VisibleRegion.
  TRect ClipBox() const;
  /// True when any pixel of the rectangle is in VisibleRegion.
  bool RectVisible(const TRect& rect) const;

  // Drawing. Pen lines and brush fills follow Rop2; FillRect, FillRegion, SetPixel, text
  // and images do not.
  void Polyline(std::span<const TDevicePoint> points);
  /// Consecutive polylines of counts[i] points each; counts beyond the points are cut.
  void PolyPolyline(std::span<const TDevicePoint> points, std::span<const int32_t> counts);
  /// Filled with the brush under the rule, outlined with the pen.
  void Polygon(std::span<const TDevicePoint> points, TFillRule rule);
  void PolyPolygon(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                   TFillRule rule);
  /// Strokes the figures with the pen; nothing is filled.
  void StrokePath(std::span<const TPathFigure> figures);
  void SetPixel(TDevicePoint point, TColor color);
  /// GDI arc: the ellipse inscribed in the box, counter-clockwise on the screen from the
  /// ray through Start to the ray through End (see ArcPoints).
  void Arc(const TRect& box, TDevicePoint start, TDevicePoint end);
  /// The ellipse inscribed in the box, filled with the brush and outlined with the pen.
  void Ellipse(const TRect& box);
  /// Fills with the brush, no outline; a clear brush fills nothing.
  void FillRect(const TRect& rect);
  /// Inverts the pixels (where RasterOps is supported).
  void InvertRect(const TRect& rect);
  void FillRegion(const TRegion& region);
  /// The two-vertex gradient rectangle: the rectangle spanned by P1 and P2, colour C1 at
  /// P1's side and C2 at P2's, running along X (Horizontal) or Y (Vertical).
  void GradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                        TGradientDirection direction);
  /// Fills the area with a gradient from C1 at From to C2 at To, repeating beyond them.
  void LinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1, TDevicePoint to,
                          TColorAlpha c2);
  /// Fills the ellipse inscribed in the box: CentreColour at Centre, SurroundColour on the
  /// ellipse.
  void RadialGradientEllipse(const TRect& box, TDevicePoint centre, TColorAlpha centreColour,
                             TColorAlpha surroundColour);
  /// Text in the font and text colour, placed by TextAlign, turned by the escapement; the
  /// background is filled with a solid brush. Advances, when given (one per UTF-16 unit),
  /// set the distance from each character to the next in pixels.
  void TextOut(TDevicePoint origin, std::u16string_view text,
               std::span<const int32_t> advances = {});
  /// Size of the unturned text in the current font.
  TSize TextExtent(std::u16string_view text);
  TTextMetrics GetTextMetrics();
  /// Stretches the source rectangle of the pixels into the destination rectangle with a
  /// ternary raster operation, resampled as StretchMode says.
  void StretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                    uint32_t rop = kSrcCopy);
  /// A nested graphic drawn into the rectangle; its state changes do not leak out.
  void DrawGraphic(TGraphic& graphic, const TRect& rect);

 protected:
  explicit TCanvas(const TCanvasCapabilities& caps) : caps_(caps) {}

  /// Parts of the state, as bits of StateChanged.
  enum StatePart : unsigned {
    kPenPart = 1,
    kBrushPart = 2,
    kFontPart = 4,
    kTextColorPart = 8,
    kTextAlignPart = 16,
    kRop2Part = 32,
    kStretchModePart = 64,
    kClipPart = 128,
    kAllParts = 255,
  };
  /// Called after any part of the state changed (by a setter or a Restore).
  virtual void StateChanged(unsigned parts) { (void)parts; }
  /// The area outside the canvas's control that drawing may reach, such as the exposed
  /// part of a widget; none means the whole surface.
  void SetSystemClip(std::optional<TRegion> region);
  TCanvasCapabilities& MutableCapabilities() { return caps_; }

  // Backend operations. Arguments are already checked: every polyline, polygon and path
  // figure has at least two points, counts add up to the points, rectangles are normalized
  // and non-empty, pixel views are valid. Images are never mirrored.
  virtual void DoPolyline(std::span<const TDevicePoint> points) = 0;
  virtual void DoPolyPolyline(std::span<const TDevicePoint> points,
                              std::span<const int32_t> counts);
  virtual void DoPolygon(std::span<const TDevicePoint> points, TFillRule rule) = 0;
  virtual void DoPolyPolygon(std::span<const TDevicePoint> points, std::span<const int32_t> counts,
                             TFillRule rule) = 0;
  virtual void DoStrokePath(std::span<const TPathFigure> figures);
  virtual void DoSetPixel(TDevicePoint point, TColor color) = 0;
  virtual void DoArc(const TRect& box, TDevicePoint start, TDevicePoint end);
  virtual void DoEllipse(const TRect& box);
  virtual void DoFillRect(const TRect& rect) = 0;
  virtual void DoInvertRect(const TRect& rect);
  virtual void DoFillRegion(const TRegion& region);
  virtual void DoGradientFillRect(TDevicePoint p1, TColor c1, TDevicePoint p2, TColor c2,
                                  TGradientDirection direction);
  virtual void DoLinearGradientRect(const TRect& area, TDevicePoint from, TColorAlpha c1,
                                    TDevicePoint to, TColorAlpha c2);
  virtual void DoRadialGradientEllipse(const TRect& box, TDevicePoint centre,
                                       TColorAlpha centreColour, TColorAlpha surroundColour);
  virtual void DoTextOut(TDevicePoint origin, std::u16string_view text,
                         std::span<const int32_t> advances) = 0;
  virtual TSize DoTextExtent(std::u16string_view text) = 0;
  virtual TTextMetrics DoGetTextMetrics() = 0;
  virtual void DoStretchImage(const TPixelView& pixels, const TRect& source, const TRect& dest,
                              uint32_t rop) = 0;
  virtual void DoDrawGraphic(TGraphic& graphic, const TRect& rect);

 private:
  struct State {
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TColor TextColor = 0;
    TTextAlign TextAlign;
    TRop2 Rop2 = TRop2::Copy;
    TStretchMode StretchMode = TStretchMode::BlackOnWhite;
    std::optional<TRegion> Clip;
  };
  struct SavedState {
    uint64_t Id;
    State Saved;
  };

  void ChangeClip(std::optional<TRegion> clip);

  TCanvasCapabilities caps_;
  State state_;
  std::vector<SavedState> saved_;
  uint64_t nextSaveId_ = 1;
  std::optional<TRegion> systemClip_;
  // VisibleRegion is asked once per entity while drawing; rebuilt only after clip changes.
  mutable std::optional<TRegion> visible_;
};

/// Saves the canvas state on construction and restores exactly that save at scope exit,
/// also when an exception passes.
class TCanvasStateGuard {
 public:
  explicit TCanvasStateGuard(TCanvas& canvas) : canvas_(canvas), token_(canvas.Save()) {}
  ~TCanvasStateGuard() { canvas_.Restore(token_); }
  TCanvasStateGuard(const TCanvasStateGuard&) = delete;
  TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

 private:
  TCanvas& canvas_;
  TCanvasSaveToken token_;
};

}  // namespace draftwell
