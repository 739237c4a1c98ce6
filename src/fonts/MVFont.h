#pragma once
// TmvFont and TmvExtFont: the font descriptions texts carry, with the style bits of the
// drawing model (bold, italic, underline, strike-out, condensed, turned up or down) and,
// for TmvExtFont, explicit width, weight, escapement and orientation. CanvasFont gives the
// logical font, field for field what the canvas's font state takes (TFont of the
// platform layer, which the drawing code copies it into).

#include <cstdint>
#include <string>
#include <string_view>

namespace draftwell {

/// Style bits of TmvFont; fmUpward and fmDownward exclude each other.
enum TmvFontStyle : uint8_t {
  fmBold = 1,
  fmItalic = 2,
  fmUnderline = 4,
  fmStrikeOut = 8,
  fmCondensed = 16,
  fmUpward = 32,
  fmDownward = 64,
};
using TmvFontStyles = uint8_t;

/// A logical font. Height in pixels with the GDI sign rule (negative: em height); Width
/// the average character width (0 natural); Escapement and Orientation in tenths of a
/// degree; Style the bold, italic, underline and strike-out bits of TmvFontStyle.
struct TmvLogFont {
  std::string Face = "Arial";
  uint32_t Style = 0;
  int32_t Height = -12;
  int32_t Width = 0;
  int32_t Escapement = 0;
  int32_t Orientation = 0;
  int32_t Weight = 0;
  uint8_t Charset = 1;
  friend bool operator==(const TmvLogFont&, const TmvLogFont&) = default;
};

class TmvFont {
 public:
  virtual ~TmvFont() = default;

  TmvFontStyles Style() const { return style_; }
  /// Sets the style bits. Setting fmUpward and fmDownward together keeps the one that was
  /// not set before; when neither was set, both are cleared.
  void SetStyle(TmvFontStyles style);

  virtual void SetName(std::string_view name) { name_ = std::string(name); }
  virtual std::string Name() const { return name_; }

  /// The logical font: height, width (the average character width with fmCondensed,
  /// else 0), escapement and orientation (900 tenths of a degree with fmUpward, 2700 with
  /// fmDownward), weight 400 or 700, the italic, underline and strike-out bits, the
  /// character set and the face name.
  virtual TmvLogFont CanvasFont() const;

  /// Height in pixels with the GDI sign rule (negative: em height).
  int32_t Height = -12;
  uint32_t Color = 0;   // 0x00BBGGRR
  uint8_t Charset = 1;  // GDI's DEFAULT_CHARSET
  int PixelsPerInch = 96;

 protected:
  TmvFontStyles style_ = 0;
  std::string name_ = "Arial";
};

class TmvExtFont : public TmvFont {
 public:
  /// Face names are cut to kMaxFaceName characters.
  static constexpr size_t kMaxFaceName = 22;
  void SetName(std::string_view name) override;
  /// The name up to its first zero character.
  std::string Name() const override;

  /// Non-zero values override what TmvFont computes (a non-zero Width also switches the
  /// fmCondensed computation off); negative escapement and orientation are brought into
  /// range by adding 3600. Tenths of a degree for the last two.
  TmvLogFont CanvasFont() const override;

  int16_t Width = 0;
  int16_t Weight = 0;
  int16_t Escapement = 0;
  int16_t Orientation = 0;
};

/// Fonts are the same platform font when their logical fonts are equal (the four values
/// of TmvExtFont included) and their colours too.
bool SameFont(const TmvFont& a, const TmvFont& b);

/// The average character width of a face at a height in pixels: |height| × W × 2 / (3 ×
/// H) rounded, W and H being the summed average widths and heights of the installed
/// fonts of the face (fontconfig's best match when none has that family); 0 when there
/// is none.
int AverageCharWidth(std::string_view faceName, int32_t height);

}  // namespace draftwell
