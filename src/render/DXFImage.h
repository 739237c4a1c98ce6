#pragma once
// TkqDXFImage: the picture of a loaded drawing. It loads itself from a stream or file
// through its reader, measures the drawing, selects a layout, and draws itself into any
// rectangle of any canvas by walking the layout with the device matrix. Images of the
// other drawing formats derive from it and reuse the whole draw pipeline.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/DXFConv.h"
#include "platform/Canvas.h"
#include "platform/Graphic.h"

namespace draftwell {

class TFileBytes;

class TkqDXFInsert;
class TkqDXFLayout;
class TPictureFormats;

/// Kinds of snap records: end point or vertex, centre, insertion point.
enum class TSnapKind : uint8_t { EndPoint = 2, Centre = 4, Insertion = 5 };

/// One recorded snap point: the entity, its kind and the point in the drawing's own
/// coordinates (also for entities inside block references).
struct TSnapRecord {
  uint8_t Used = 1;
  TkqDXFEntity* Entity = nullptr;  // not owned
  TSnapKind Kind = TSnapKind::EndPoint;
  TPoint3 Point;
};

class TkqDXFImage : public TGraphic {
 public:
  /// Clipboard format name of drawings.
  static constexpr const char* kClipboardFormat = "Korvane DXF Image";

  TkqDXFImage();
  ~TkqDXFImage() override;

  // Graphic interface.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int32_t Width() const override;
  int32_t Height() const override;
  bool Empty() const override;
  /// Reads a text DXF; throws EdxfError with the reader's message.
  /// After a failed load the partial model and its source stay together: what was read
  /// before the error can still be drawn, and every entity's source range stays valid.
  /// Only a file that could not be read at all (missing, a folder, too large) leaves
  /// the image empty.
  void LoadFromStream(std::istream& stream) override;
  /// As LoadFromStream; relative references of the drawing resolve against the file's
  /// folder (the process's current directory is left alone).
  void LoadFromFile(const std::string& fileName) override;
  /// Writes the kept source bytes unchanged.
  void SaveToStream(std::ostream& stream) const override;
  std::string ClipboardFormat() const override { return kClipboardFormat; }
  /// Throws EInvalidGraphic "Invalid DXF data" for any other format or no data.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  std::string SaveToClipboardFormat() const override;

  /// Shares the other image's drawing and copies its view settings.
  void Assign(const TkqDXFImage& source);

  // Virtual operations of drawing images.
  virtual TkqConverterRef CreateConverter();
  /// The current layout's box; Mode 1 exchanges X with Z, Mode 2 Y with Z.
  virtual TBox3 GetViewBox(int mode);
  virtual double GetLineWeightScale() { return 1; }
  virtual bool IsMetric();
  /// Gives the entity the drawing procedure of its class (none for classes not drawn).
  virtual void AttachDrawProc(TkqDXFEntity& entity);
  virtual void SetupMatrix();
  virtual void SetMeasurement(int value) { Measurement = value; }
  virtual TkqColor GetEntityColor(const TkqDXFEntity& entity, const TkqDXFInsert* chain);
  virtual void StopLoading();

  // Loading.
  void FinishLoading();
  void TakeView(const TkqDXFConverter& converter);

  // Size and extents.
  double AbsWidth() const { return Fit.MaxX - Fit.MinX; }
  double AbsHeight() const { return Fit.MaxY - Fit.MinY; }
  void UpdateNaturalSize();
  /// Fits the box (with borders) as the extents that drawing maps to the target.
  void SetExtents(const TBox3& box, bool transform);
  void SetCurrentLayout(TkqDXFLayout* layout);
  TkqDXFLayout* CurrentLayout() const { return currentLayout_; }
  void SetupScale(int32_t width, int32_t height);
  /// World to device: the device matrix, rounded, out-of-range values clamped with their
  /// sign kept.
  TDevicePoint ToDevice(const TPoint3& p) const;
  /// The drawing point shown at a fraction of the picture (FY from the edge where the
  /// smallest Y shows).
  TPoint3 PointFromFraction(double fx, double fy);

  // Views.
  void RotateView(int axis, double angleDeg);
  void SetView(int preset);

  // Options (each signals a change when it changes something).
  void SetBackgroundColor(TColor c);
  void SetDefaultColor(TColor c);
  void SetDrawMode(int mode);
  void SetShowLineWeight(bool on);
  void SetWithoutBorder(bool on);
  void SetNativeArcs(bool on);
  void SetStretch(bool on);
  void SetDrawRasterImages(bool on);
  void SetDrawingBox(const TBox3& box);

  // Snapping.
  void CollectSnapPoints(int mode);
  /// The record of the cell (1-based column X, row Y of the visible client area), or null.
  const TSnapRecord* SnapPointAt(TDevicePoint cell) const;

  /// The drawing walk's per-entity step (the callback of the layout walk).
  void DrawEntity(TkqDXFEntity& entity);
  bool IsEntityVisible(const TkqDXFEntity& entity);
  void DrawAxes();
  /// Clips the canvas to the current paper layout's limits (nothing when it has none).
  void ClipToPaper(TCanvas& canvas);
  /// Keeps the canvas state a viewport saved before clipping to itself; the converter's
  /// OnInsertLeave gives it back when that viewport's walk ends.
  void PushViewportCanvas(const TkqDXFEntity& viewport, TCanvasSaveToken token);
  /// Whether a reference culled by the clip is still walked for its snap points.
  bool SnapsBeyondClip(const TkqDXFEntity& entity, const TRect& rect) const;

  TkqDXFConverter& Converter() const { return *converter_; }
  TkqDrawState& DrawState() { return drawState_; }
  TCanvas* Canvas() const { return canvas_; }

  /// The image that is loading (the main window stops it through this); null otherwise.
  static TkqDXFImage* Loading();

  // Fields the drawing procedures and the viewer read and set, grouped by who sets them.

  /// How the drawing is drawn: set by the viewer or the command line, kept across loads.
  struct TkqDrawOptions {
    TColor BackgroundColor = 0xFFFFFF;
    TColor DefaultColor = 0;
    int DrawMode = 0;  // 0 all colours, 1 black and white, 2 grey
    double BorderSize = 0.125;
    uint8_t BorderType = 1;
    bool Show3DAxes = false;
    bool FillBackground = true;
    bool IsShowLineWeight = true;
    bool IsWithoutBorder = false;
    int32_t DefaultPenWidth = 0;
    bool Stretch = true;
    bool NativeArcs = false;
    bool DrawRasterImages = true;
    bool UseLineWeightAsWidth = false;
    /// Outlines the load dropped (TkqDXFPolyline::OutlinePoints) are kept once drawn, for
    /// the next repaint; a drawing drawn once (a batch render) drops them again after
    /// each entity so that it never holds them all.
    bool KeepOutlines = true;
  } Options;

  /// The fit of the drawing into the target and the device mapping of the running draw;
  /// computed from the extents and the target rectangle.
  struct TkqFitState {
    TBox3 Extents = UnitBox3();
    TBox3 ExtentsBox = EmptyBox3();
    TBox3 DrawingBox = EmptyBox3();
    TPoint3 Center;
    float ViewTwist = 0;
    TPoint3 ViewDirection{0, 0, 1};
    double MaxX = 1, MinX = 0, MaxY = 1, MinY = 0, MaxZ = 0, MinZ = 0;
    double ScaleX = 1, ScaleY = 1, ScaleZ = 1;
    double OffsetX = 0, OffsetY = 0;
    double PixelsPerUnit = 1;
    double MillimetresPerPixel = 0.26;
    double PendingRotation = 0;
    bool HasRotation = false;
    /// The device matrix of the last SetupScale (before block references).
    TMatrix3 DeviceMatrix;
  } Fit;

  /// Collection of snap points instead of (or while) drawing.
  struct TkqSnapState {
    TSnapKind SnapKind = TSnapKind::EndPoint;
    int SnapMode = 0;
    TkqDXFEntity* SnapEntity = nullptr;
    bool CollectOnly = false;
  } Snap;

  uint8_t Charset = 1;
  int Measurement = -1;
  std::string ProgressText;
  /// Device points of the procedure being run, reused from call to call.
  std::vector<TDevicePoint> Scratch;

  /// Fired when the current layout changes.
  std::function<void(TkqDXFImage&)> OnLayoutChange;

 protected:
  /// Percent < 0: from the converter's read position.
  void ReportProgress(TProgressStage stage, int percent = -1);
  /// Reads the bytes with the image's reader; DWG, HPGL, CGM and SVG images replace it.
  virtual void ReadSource(std::string bytes);

  /// Points the converter's creation, read and progress events at this image (images
  /// that replace the converter call it again).
  void AttachConverterEvents();

  TkqConverterRef converter_;

 private:
  /// The file being read in place, told how far the reader got; only during the load.
  std::shared_ptr<TFileBytes> loadingFile_;
  void RecordSnapPoints(TkqDXFEntity& entity);
  void RecordSnapPoint(const TPoint3& p, TSnapKind kind);
  TMatrix3 LayoutViewMatrix() const;

  TkqDXFLayout* currentLayout_ = nullptr;  // not owned: one of the converter's layouts
  TCanvas* canvas_ = nullptr;              // not owned: the target of the running Draw
  TkqDrawState drawState_;
  std::vector<std::pair<const TkqDXFEntity*, TCanvasSaveToken>> viewportCanvas_;
  uint32_t lastProgressUnit_ = 0;
  std::unordered_map<int64_t, TSnapRecord> snapGrid_;  // by row * columns + column
  int32_t snapColumns_ = 0, snapRows_ = 0;
};

/// Registers the drawing image under "dxf" and its clipboard format.
void RegisterDXFImage(TPictureFormats& formats);

}  // namespace draftwell
