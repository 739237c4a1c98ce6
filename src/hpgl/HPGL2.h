#pragma once
// TkqHPGLReader: interprets an HP-GL or HP-GL/2 plot file (also one inside a PCL or PJL
// print job) into a drawing model in plotter units (40 per millimetre): polylines of the
// pens, arcs, circles, filled and hatched polygons, rectangles, wedges, labels and one
// layout per page ("Page01", "Page02", ...). TkqHPGLConverter is the converter of such
// drawings, with the seventeen HP-GL line types in its LTYPE table.
//
// Malformed commands never stop the plot: a command that fails is abandoned and the
// reader goes on at the next command; what it cannot draw is counted in the load report.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/PCL.h"
#include "model/DXFConv.h"
#include "model/SimpleEntities.h"

namespace draftwell {

class TkqDXFLayout;
class TkqDXFLineType;
class TkqFlatHatch;
class TkqFlatPoly;
class TkqHPGLReader;

/// The pens' default colour: drawn in the drawing's default colour.
inline constexpr TkqColor kHPGLDefaultPenColor = clForeground;
/// Plotter units per millimetre.
inline constexpr double kPlotterUnitsPerMm = 40;

/// The pattern fractions of HP-GL line type n (-8 ... 8), each a dash or gap as a
/// fraction of the 400-unit pattern length: even positions dash, odd positions gap.
std::vector<double> HPGLLineTypeFractions(int lineType);
/// Name of the line type table item of HP-GL line type n.
std::string HPGLLineTypeName(int lineType);

/// Whether bytes look like an HP-GL plot, a PCL job with one, or a PJL job: used by the
/// command line to name the format.
bool LooksLikeHPGL(std::string_view bytes);

/// A file that begins with 0xFF is UTF-16 text (little-endian): returns the commands as
/// one byte per code unit (units above 0x7F become '?'), so that an offset in the result
/// is half the file's; `texts` gets, for each label in order, its UTF-16 text, so that
/// labels keep the characters one byte cannot hold.
std::string HPGLFromUTF16(std::string_view bytes, std::vector<std::u16string>* texts);

/// The outline of a plot: packed float coordinates in plotter units, one polyline. The
/// points are made at load and at draw from the packed copy, which is all it keeps.
class TkqHPGLPolyline : public TkqDXFPolyline {
 public:
  const char* ClassName() const override { return "TkqHPGLPolyline"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqHPGLPolyline>();
  }
  void Assign(const TkqDXFEntity& source) override;
  void GeneratePoints() override;
  int Count() const override { return 0; }
  TkqDXFEntity* Child(int) const override { return nullptr; }

  void AddPoint(double x, double y) {
    Coords.push_back(static_cast<float>(x));
    Coords.push_back(static_cast<float>(y));
  }
  size_t PointCount() const { return Coords.size() / 2; }
  std::vector<float> Coords;  // x0, y0, x1, y1, ...
};

class TkqHPGLConverter : public TkqDXFConverter {
 public:
  /// Also ends the running reader's interpretation at once.
  void StopLoading() override;
  TkqHPGLReader* Reader = nullptr;  // not owned: set while a reader runs
};

/// Empties the converter and gives it what a plot fills: the sections "TABLES",
/// "BLOCKS", "ENTITIES", the tables "LTYPE", "LAYERS", "STYLE", "DIMSTYLE", the
/// seventeen line types and the text style "STANDARD" (Arial.ttf).
void CreateHPGLSections(TkqDXFConverter& converter);

/// One pen: colour and width in millimetres.
struct TkqHPGLPen {
  TkqColor Color = kHPGLDefaultPenColor;
  float Width = 0.35f;
};

class TkqHPGLReader : private TpclReader::THost {
 public:
  /// Numbers one command keeps; the rest of a longer list is skipped (plotting commands
  /// stream theirs in chunks of this size instead).
  static constexpr size_t kMaxParameters = 4096;
  /// Pen widths (mm) and character sizes (plotter units) beyond these are clamped.
  static constexpr double kMaxPenWidth = 100;
  static constexpr double kMaxCharHeight = 1e6;
  /// Points one arc, circle or wedge is made of at most.
  static constexpr int kMaxCurvePoints = 3600;
  /// Bytes one label holds at most; the rest is counted and dropped.
  static constexpr size_t kMaxLabel = 65536;
  /// Pixels of a user fill pattern's side at most.
  static constexpr int kMaxPatternSide = 255;
  /// Pattern strokes one fill may make before it is filled in its average colour.
  static constexpr double kMaxPatternStrokes = 200000;
  /// Bits a PE number may hold: shifts stay below 32.
  static constexpr int kMaxPEBits = 31;

  /// Reads `converter.Source()` (the converter must have been given the bytes). The
  /// converter keeps the original bytes; a UTF-16 file is read from a converted copy.
  TkqHPGLReader(TkqDXFConverter& converter, bool plotSizeOption = false);
  ~TkqHPGLReader() override;
  TkqHPGLReader(const TkqHPGLReader&) = delete;
  TkqHPGLReader& operator=(const TkqHPGLReader&) = delete;

  /// Interprets the whole plot.
  void Run();
  /// Ends the interpretation at the next character.
  void Stop() { pos_ = data_.size(); }

  // Results.
  double PaperWidth = 8128;
  double PaperLength = 10160;
  std::string Title;
  int PageCount = 0;
  bool ErrorFlag = false;
  /// Resolution in dots per inch (PJL) and plotter units per dot.
  double Resolution = 300;
  double UnitsPerDot = 1016.0 / 300;

  /// Progress: position and size in bytes.
  std::function<void(size_t position, size_t size)> OnProgress;

  // State, public for the tests.
  std::array<TkqHPGLPen, 257> Pens{};
  int Pen = 1;
  TPoint3 Position;
  double ScaleX = 1, ScaleY = 1;
  bool Scaling = false;
  double CharHeight = 162.28;
  double WidthFactor = 1;
  double Direction = 0;
  int Rotation = 0;
  double Shading = 1;
  int FillType = 1;
  double HatchSpacing = 0, HatchAngle = 0;

 private:
  struct TRing {
    std::vector<TPoint3> Points;
    bool Drawn = false;  // has a pen-down segment
  };

  // Characters and parameters.
  int Peek() const { return pos_ < data_.size() ? static_cast<uint8_t>(data_[pos_]) : 0; }
  int Next() { return pos_ < data_.size() ? static_cast<uint8_t>(data_[pos_++]) : 0; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  /// Reads up to `max` numbers; true when the list goes on past them.
  bool ReadParameters(bool scaled, size_t max = kMaxParameters);
  bool ReadNumber(double& value);
  void SkipSeparators();
  void SkipRest();
  void Command(char a, char b);
  void Escape();
  void PJLLine();

  // State changes.
  void Reset();
  void ResetPens();
  void UpdateScale();
  TPoint3 TransformPoint(bool relative, const TPoint3& p);
  TPoint3 ToPlotter(const TPoint3& user) const;
  TPoint3 FromPlotter(const TPoint3& plotter) const;
  TkqDXFLineType* LineType() const { return lineType_; }

  // Commands.
  void Plot(bool penDown, int relative);  // relative: -1 keep, 0 absolute, 1 relative
  void PolylineEncoded();
  void Arc(bool relative);
  void ArcThree(bool relative);
  void Circle();
  void Rectangle(bool relative, bool filled);
  void Wedge(bool filled);
  void PolygonMode();
  void FillPolygon(bool edge);
  void Label();
  void Bezier(bool relative);
  void Scale();
  void InputP1P2(bool relative);
  void FillTypeCommand();
  void PenColour();
  void CharPlot();
  void InputWindow();
  void RasterFillDefinition();

  // Entities.
  /// Whether a plotter point lies inside the clip window (always, without one).
  bool Inside(const TPoint3& p) const;
  /// A polyline, cut to the clip window; EmitLine adds it as it is.
  void AddLine(const std::vector<TPoint3>& points, bool closed);
  void EmitLine(const std::vector<TPoint3>& points, bool closed);
  /// The loops filled with the user pattern of FT 11: one hatch per pen of the pattern,
  /// each pattern row a family of dashed lines; a pattern too fine for the fill's size
  /// fills in its average colour instead.
  void AddPatternFill(const std::vector<std::vector<TPoint3>>& loops, bool nonZero);
  /// A filled polygon of the loops, filled even-odd unless `nonZero`.
  void AddFill(const std::vector<std::vector<TPoint3>>& loops, bool nonZero = false);
  void AddText(const std::string& text, std::u16string_view wide, const TPoint3& at);
  /// Solid polylines and solid fills go into packed containers (see AddFlatLine).
  void AddFlatLine(std::span<const TPoint3> points, bool closed);
  void AddFlatFill(const std::vector<std::vector<TPoint3>>& loops);
  /// The current pen's colour; a fill's attenuated by the shading level.
  TkqColor PenColor(bool filled) const;
  /// The entity as added, or null when the section refused it.
  TkqDXFEntity* AddPlotEntity(std::unique_ptr<TkqDXFEntity> entity, bool filled);
  /// The entity's source text reaches to the current command's end.
  void ExtendSource(TkqDXFEntity& entity) const;
  void StartPage();
  void Unsupported(std::string_view name) override;
  void Repaired(std::string_view name) override;
  void Progress() override;

  // What the PCL raster reader asks of the plot.
  int NextByte() override { return Next(); }
  int PeekByte() const override { return Peek(); }
  void StepBack() override {
    if (pos_ > 0) --pos_;
  }
  size_t BytesLeft() const override { return data_.size() - std::min(pos_, data_.size()); }
  void CursorMoved(double x, double y) override;
  double PlotterUnitsPerDot() const override { return UnitsPerDot; }
  void SetDotsPerInch(double dotsPerInch) override;
  double DotsPerInch() const override { return Resolution; }
  int PlotRotation() const override { return Rotation; }
  void SimpleColours() override;
  void PlacePicture(std::shared_ptr<const TkqBitmapImage> picture, double x, double y,
                    double pixelX, double pixelY) override;

  TkqDXFConverter& converter_;
  TpclReader pcl_{*this};
  std::string converted_;  // UTF-16 file as bytes
  std::vector<std::u16string> wideTexts_;
  size_t wideText_ = 0;
  std::string_view data_;
  size_t pos_ = 0;
  size_t commandStart_ = 0;
  size_t lastProgress_ = 0;
  std::vector<double> params_;
  bool plotSizeOption_ = false;

  char terminator_ = 3;
  bool penDown_ = false;
  bool relative_ = false;
  bool polygonMode_ = false;
  std::vector<TRing> polygon_;
  TPoint3 savedPosition_;
  double p1x_ = 0, p1y_ = 0, p2x_ = 8128, p2y_ = 10160;
  double winX0_ = 0, winY0_ = 0, winX1_ = 0, winY1_ = 0;
  int scaleType_ = 0;
  bool scalePending_ = false;
  bool newPage_ = true;
  TkqDXFLayout* layout_ = nullptr;
  TkqDXFLineType* lineType_ = nullptr;
  TkqDXFLineType* lineTypes_[17] = {};
  TPoint3 labelStart_;
  bool lastWasText_ = false;
  int labelOrigin_ = 1;
  bool widthUnitsRelative_ = false;
  bool fillEvenOdd_ = true;
  // Packed containers still taking geometry: polylines one per colour and line weight
  // until a fill or a page ends them all (a fill covers what was drawn before it), fills
  // while nothing else comes between.
  std::vector<TkqFlatPoly*> openPolys_;
  TkqFlatHatch* openHatch_ = nullptr;
  // User fill patterns (RF 1 to 8): pen numbers by row from the top; FT 11 picks one.
  struct TFillPattern {
    int Width = 0, Height = 0;
    std::vector<uint16_t> Pens;
  };
  std::array<TFillPattern, 8> patterns_;
  int patternIndex_ = 0;
  bool patternOwnPens_ = true;
  // The clip window (IW) in plotter units, fixed where it was set.
  bool clip_ = false;
  double clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
};

}  // namespace draftwell
