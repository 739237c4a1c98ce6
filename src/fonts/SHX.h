#pragma once
// AutoCAD compiled shape fonts (SHX): shape fonts, big fonts for East-Asian character
// sets and Unicode fonts. A font is read once, its shapes are interpreted on first use
// and their point lists kept. Coordinates are font units (shape units), Y up.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace draftwell {

/// One point of a shape or of a text: the pen moves from the previous point to this one,
/// drawing when PenDown is 1; Bulge is the bulge of that move (0 straight, positive
/// counter-clockwise; tan of a quarter of the arc's angle). A polyline starts at each
/// pen-up point.
struct TkqSHXPoint {
  double X = 0;
  double Y = 0;
  double Bulge = 0;
  uint8_t PenDown = 0;
  friend bool operator==(const TkqSHXPoint&, const TkqSHXPoint&) = default;
};
using TkqSHXPoints = std::vector<TkqSHXPoint>;

/// The interpreted form of one shape, for horizontal or vertical text.
struct TkqSHXShapeForm {
  bool Done = false;    // interpreted
  bool Failed = false;  // a sub-shape could not be drawn, or the shape was too costly
  TkqSHXPoints Points;
  double EndX = 0;  // pen position after the shape
  double EndY = 0;
  double Scale = 1;  // scale in force at the end of the shape
  double BoxMinX = 0, BoxMaxX = 0, BoxMinY = 0, BoxMaxY = 0;  // drawn segments; 0 if none
};

/// One shape of the index.
struct TkqSHXRecord {
  uint16_t Number = 0;
  uint16_t ByteCount = 0;
  std::string Name;         // the text up to the first zero byte, at most 129 characters
  uint32_t FileOffset = 0;  // where the definition lies in the file
  uint16_t NameLength = 0;  // bytes of the name part including its zero byte
  TkqSHXShapeForm Horizontal;
  TkqSHXShapeForm Vertical;
};

enum class TkqSHXFontType : uint8_t { Shapes = 0, BigFont = 1, Unicode = 2 };

/// Limits that keep hostile font files from costing without bound.
inline constexpr int kMaxSHXSubShapeDepth = 16;   // nesting of code 7
inline constexpr int kSHXPositionStackDepth = 4;  // codes 5 and 6
inline constexpr int kMaxSHXBigFontRanges = 64;
/// Commands one shape may execute, its sub-shapes included.
inline constexpr int64_t kMaxSHXShapeSteps = 200'000;
/// Largest font file read.
inline constexpr int64_t kMaxSHXFileBytes = int64_t{64} << 20;

class TkqSHXFont {
 public:
  /// A font of the file; nothing is read until Load.
  explicit TkqSHXFont(std::string fileName = {});

  /// Reads the file named by FileName. False (with LoadError set) when it is missing,
  /// carries another signature or its index is refused. Never throws.
  bool Load();
  /// Reads a font from bytes in memory (tests, fuzzing); as Load.
  bool LoadFromBytes(std::string bytes);

  /// Index into Shapes of the shape with the number, -1 when none (number 0 is never a
  /// glyph). Shape fonts know numbers 1 to 255 only.
  int FindShape(uint16_t number) const;
  /// The shape interpreted for horizontal or vertical text, computed on first use; null
  /// when the index is out of range or the shape failed.
  const TkqSHXShapeForm* Shape(int index, bool vertical);

  bool IsExtendedBigFont() const { return Extended; }
  /// Whether the byte lies in one of the big font's escape ranges (low bytes compared).
  bool IsEscapeByte(uint8_t byte) const;

  int Above = 0;
  int Below = 0;
  std::string FileName;
  uint16_t ShapeCount = 0;
  TkqSHXFontType FontType = TkqSHXFontType::Shapes;
  bool Loaded = false;
  uint8_t Modes = 0;  // 0 horizontal only, 2 horizontal and vertical
  uint8_t Encoding = 0;
  uint8_t EmbedType = 0;
  std::string FontName;  // from the font-information record
  std::vector<TkqSHXRecord> Shapes;
  /// Big-font escape ranges (start, end), at most kMaxSHXBigFontRanges.
  std::vector<std::array<uint16_t, 2>> Ranges;
  /// Extended big font: its cell height and width (read, not used for layout).
  bool Extended = false;
  uint8_t CellHeight = 0;
  uint8_t CellWidth = 0;
  /// Shape fonts: index into Shapes for numbers 1 to 255, 255 = none.
  std::array<uint8_t, 256> ShapeByNumber{};
  /// Why the last Load failed.
  std::string LoadError;

 private:
  friend class TkqSHXInterpreter;
  bool Parse();
  bool ParseShapes();
  bool ParseBigFont();
  bool ParseUnicode();
  bool Refuse(std::string reason);
  /// The shape bytes after the name part; empty when the definition is out of the file.
  std::span<const uint8_t> ShapeBytes(const TkqSHXRecord& record) const;
  void ReadFontInfo(const TkqSHXRecord& info);

  std::string bytes_;
  int64_t stepBudget_ = 0;  // commands the whole font may still execute
};

/// The glyph polylines of a text and its measures, in font units.
struct TkqSHXTextResult {
  TkqSHXPoints Points;
  double Advance = 0;  // pen X after the last character
  double Above = 0;
  double Below = 0;  // negative: -Below of the font
  bool UsedBigFont = false;
  /// Empties the result and keeps the points' storage for the next text.
  void Clear() {
    Points.clear();
    Advance = Above = Below = 0;
    UsedBigFont = false;
  }
};

/// Shapes a text with a primary font and an optional big font. The UTF-16 text is used when it is
/// not empty, else the bytes. With `withPoints` false only the advance and the heights are
/// computed.
void ShapeSHXText(TkqSHXFont& primary, TkqSHXFont* bigFont, std::string_view text,
                  std::u16string_view wideText, bool vertical, TkqSHXTextResult& result,
                  bool withPoints = true);

/// The points as polylines in font units: a new polyline at every pen-up point, arcs
/// (bulges) drawn as `arcSteps` chords by the rotation the text drawing uses. Polylines of
/// fewer than two points are dropped.
struct TkqSHXPolylinePoint {
  double X = 0;
  double Y = 0;
};
std::vector<std::vector<TkqSHXPolylinePoint>> SHXPolylines(const TkqSHXPoints& points,
                                                           int arcSteps = 47);

}  // namespace draftwell
