#pragma once
// TcgmReader: reads a Computer Graphics Metafile, binary or clear-text encoding, into a
// converter. The first picture of the file becomes the entities of model space: lines,
// polylines, arcs, ellipses, splines, texts, filled areas and cell arrays. The reader is
// tolerant: unknown elements are skipped (graphical ones are counted in the load
// report), truncated data reads as zeros, and every element is read inside its own
// bytes. Only a malformed number in a clear-text file stops the load with ECgmError.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Bitmap.h"
#include "geometry/Errors.h"
#include "model/DXFConv.h"

namespace draftwell {

class TkqDXFArc;
class TkqDXFEllipse;
class TkqDXFLayer;
class TkqDXFPolyline;
class TkqDXFSpline;
class TkqDXFText;

/// A clear-text metafile holds a number where one is required but not a number; the
/// message names the token and its byte offset.
class ECgmError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// Whether the bytes start like a binary metafile (a BEGIN METAFILE header); anything
/// else is read as clear text.
bool IsBinaryCGM(std::string_view bytes);

/// Empties the converter and gives it what a metafile fills: the sections "TABLES",
/// "BLOCKS", "ENTITIES", the tables "LTYPE", "LAYERS", "STYLE", "DIMSTYLE" and the text
/// style 0 ("Arial", arial.ttf).
void CreateCGMSections(TkqDXFConverter& converter);

/// Line and edge attributes of the metafile (markers share the line record).
struct TcgmAttributes {
  TkqColor Color = 0;
  uint16_t LineType = 0;
  int16_t Visible = 1;
  double Width = 0;
};

/// The primitive being converted: it picks the attribute record and the fill rule.
enum class TcgmKind : uint8_t {
  None,
  Arc3Pt,
  Circle,
  CentreArc,
  ClosedCentreArc,
  Ellipse,
  EllipticalArc,
  ClosedEllipticalArc,
  Polygon,
  Polyline,
  Rectangle,
  Text,
  PolyBezier,
  DisjointPolyline,
  Marker,
};

class TcgmReader {
 public:
  /// Larger cell arrays are skipped with a warning: 64 M cells are 256 MB of pixels.
  static constexpr int64_t kMaxCells = int64_t{64} * 1024 * 1024;
  /// Bytes an APPEND TEXT chain may add to one text.
  static constexpr size_t kMaxTextLength = 65536;

  /// Reads `converter.Source()`; the converter must have been given the file's bytes.
  explicit TcgmReader(TkqDXFConverter& converter);
  ~TcgmReader();
  TcgmReader(const TcgmReader&) = delete;
  TcgmReader& operator=(const TcgmReader&) = delete;

  /// Reads the first picture. Throws ECgmError for a malformed clear-text number; what
  /// was read before stays in the converter.
  void Read();

  // Reader state, public for the element handlers of both encodings.
  bool Binary = true;
  int Version = 0;
  bool Vdc32 = false;
  bool VdcReal = false;
  int VdcIntPrecision = -1;
  int VdcExpBits = 16;
  int VdcFracBits = 0;
  int VdcType = 0;
  int IndexPrecision = 16;  // bits
  double BaseScale = 1;
  double ScaleX = 1, ScaleY = 1, ScaleZ = 1;
  bool MetricScaling = false;
  std::string ProfileId;
  std::vector<TkqColor> ColorTable;
  bool HasColorTable = false;
  /// Minimum and maximum of 16-bit colour components (red, green, blue each); all zero
  /// when the file gave none.
  int ColourExtent[6] = {};
  bool CellIndexByte = false;  // a two-entry table: cell colour indexes are one byte
  bool ColorIndexed = false;
  TkqColor BackgroundColor = 0;
  TcgmAttributes LineAttributes;
  TcgmAttributes EdgeAttributes;
  /// Marker type, size (drawing units) and colour: kept apart from the line record so
  /// that a marker size never becomes the width of the lines that follow.
  TcgmAttributes MarkerAttributes;
  TkqColor FillColor = 0;
  bool FillOn = false;
  bool FillColorSet = false;
  int InteriorStyle = 1;
  TkqColor TextColor = 0;
  int TextFontIndex = 0;
  double CharHeight = 0;
  double CharExpansion = 1;
  double CharOrientation[4] = {0, 1, 1, 0};  // x up, y up, x base, y base
  int TextAlignH = 0;
  int TextAlignV = 0;
  std::unique_ptr<TkqDXFText> PendingText;
  TcgmKind PrimitiveKind = TcgmKind::None;
  double LineTypeScale = 10000;
  TkqDXFLayer* DefaultLayer = nullptr;  // not owned
  bool LineWidthScaled = false;
  bool EdgeWidthScaled = false;
  bool ScaleModeSeen = false;
  std::string MetafileName;
  std::string ApplicationStructure;

  // Shared by both encodings.
  TkqDXFConverter& Converter() { return converter_; }
  /// A colour of the file as a model colour: 0 and 1 (black, nearly black) become
  /// by-block, so that they follow the background.
  static TkqColor Usable(TkqColor c) { return c <= 1 ? clByBlock : c; }
  TkqColor IndexedColor(int64_t index) const;
  /// Emits the entities of one primitive: fill first, then outlines with attributes.
  void EmitList(std::vector<std::unique_ptr<TkqDXFEntity>> list);
  void Emit(std::unique_ptr<TkqDXFEntity> entity);
  /// One line per pair of points (an unpaired last point is dropped).
  void EmitDisjointLines(const std::vector<TPoint3>& points);
  /// Closed loops of a polygon set: a vertex whose close flag is set ends its loop.
  void EmitPolygonSet(const std::vector<TPoint3>& points, const std::vector<bool>& closes);
  /// The closed rectangle with opposite corners a and b.
  void EmitRectangle(const TPoint3& a, const TPoint3& b);
  /// Markers at the points, shaped by the marker type and sized by the marker size of
  /// MarkerAttributes, filled in the marker colour.
  void EmitMarkers(const std::vector<TPoint3>& points);
  /// The closing polyline of an arc or elliptical arc (loaded first): chord or pie.
  std::unique_ptr<TkqDXFEntity> CloseArc(TkqDXFEntity& arc, bool pie);
  /// Emits an arc or elliptical arc, with its closing polyline when closed.
  void EmitArc(std::unique_ptr<TkqDXFArc> arc, bool closed, bool pie);
  void CreateLineTypes();
  void AddFont(std::string name);
  /// Gives a text the style of TextFontIndex (clamped), height and colour.
  void StyleText(TkqDXFText& text);
  void EmitPendingText();
  /// The text of a non-final TEXT gets what APPEND TEXT adds, up to kMaxTextLength.
  void AppendText(std::string_view more, bool final);
  void AddCellArray(const TPoint3& p, const TPoint3& q, TkqBitmapImage cells);
  /// A cell array of nx x ny cells fits the caps and `dataBytes` bytes of cell data
  /// with at least `bytesPerRow` bytes per row; else warns and returns false.
  bool CellArrayFits(int64_t nx, int64_t ny, int64_t dataBytes, int64_t bytesPerRow,
                     int64_t position);
  void Unsupported(std::string_view name, int64_t position);
  void Progress(size_t position);
  bool Stopped() const { return converter_.StopRequested(); }

 private:
  void ReadBinary();
  void ReadClearText();
  bool FillRule(const std::vector<std::unique_ptr<TkqDXFEntity>>& list) const;
  void ApplyAttributes(TkqDXFEntity& entity, const TcgmAttributes& a);
  void AddToEntities(std::unique_ptr<TkqDXFEntity> entity);

  TkqDXFConverter& converter_;
  size_t progressStep_ = 1;
  size_t lastProgress_ = 0;
};

// Geometry shared by both encodings (degrees, counter-clockwise from the X axis).
/// Direction of a vector in [0, 360); 90 or 270 for a vertical one.
double DirectionDeg(double dx, double dy);
/// Centre, major axis and ratio of the ellipse through conjugate diameter ends d1, d2.
struct TcgmEllipse {
  TPoint3 Centre;
  TPoint3 MajorAxis;
  double Ratio = 1;
  double R1 = 0, R2 = 0;
  /// The second diameter end lies clockwise of the first: arcs of this ellipse run
  /// clockwise from their start vector to their end vector.
  bool Clockwise = false;
};
TcgmEllipse EllipseFrom(const TPoint3& c, const TPoint3& d1, const TPoint3& d2);
/// The whole ellipse as a model entity.
std::unique_ptr<TkqDXFEllipse> CGMEllipse(const TcgmEllipse& e);
/// The eccentric angle (degrees) of a direction vector on the ellipse.
double EllipseParameter(const TcgmEllipse& e, double vx, double vy);
/// Start and end parameters of the elliptical arc between two direction vectors, in the
/// counter-clockwise order the model draws.
void SetEllipseArc(TkqDXFEllipse& ellipse, const TcgmEllipse& e, const TPoint3& start,
                   const TPoint3& end);
/// The display name of a metafile font name ("TimesNewRoman-Bold" gives
/// "Times New Roman Bold (TrueType)").
std::string CGMFontDisplayName(std::string_view name);
/// A polyline through the points, closed or open.
std::unique_ptr<TkqDXFPolyline> CGMPolyline(const std::vector<TPoint3>& points, bool closed);
/// The counter-clockwise arc from a through b to c; null when the points are on a line.
std::unique_ptr<TkqDXFArc> CGMArcThrough(const TPoint3& a, const TPoint3& b, const TPoint3& c);
/// Cubic Bezier segments P0..P3, P3..P6, ... (each segment's end starts the next) as one
/// spline of independent Bezier spans.
std::unique_ptr<TkqDXFSpline> CGMBezierSpline(const std::vector<TPoint3>& points);
/// The clear-text keywords the reader knows, in table order (upper case).
std::vector<std::string_view> CGMClearTextKeywords();
/// Line weight of a width: widths above 16000 are coded, round(w (w - 16000) / 40000).
float CGMLineWeight(double width);

}  // namespace draftwell
