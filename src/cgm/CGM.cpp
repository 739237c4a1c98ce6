/*
 * Converts metafile elements into drawing-model entities. The free geometry helpers turn metafile
 * points into arcs, ellipses, polylines and Bezier splines. Each decoder sets the reader's public
 * state, sets PrimitiveKind, then calls an Emit method. EmitList applies the line, edge or marker
 * attributes chosen by that kind, puts a fill area under closed outlines when FillRule holds, adds
 * the outlines to the entities section and resets the kind to None. Read prepares the sections,
 * hands the bytes to the binary or clear-text decoder and finally emits any text still waiting for
 * APPEND TEXT.
 */
#include "cgm/CGM.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "cgm/CGMEntities.h"
#include "fonts/ConverterFonts.h"
#include "fonts/TableFonts.h"
#include "fonts/TextFontServices.h"
#include "model/Curves.h"
#include "model/DrawingSections.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

// The dashed line types of line and edge types 2 to 5 (dash, dot, dash-dot,
// dash-dot-dot) in pattern units: dashes positive, gaps negative.
struct DashRow {
  // ApplyAttributes finds these by "CGMType" plus the line type number, so a name must keep that
  // form to be found.
  const char* Name;
  // Each element is multiplied by LineTypeScale when CreateLineTypes builds the pattern.
  std::initializer_list<double> Elements;
};
const DashRow kDashes[] = {
    {"CGMType2", {0.04, -0.004}},
    {"CGMType3", {0.008, -0.002}},
    {"CGMType4", {0.04, -0.004, 0.004, -0.004}},
    {"CGMType5", {0.04, -0.004, 0.004, -0.004, 0.004, -0.004}},
};

// Anything that is not a polyline counts as closed. A polyline is closed by its flag, or when its
// first and last vertices have exactly equal X and Y (Z is ignored, with no tolerance). An empty
// open polyline is not closed.
bool IsClosedPolyline(const TkqDXFEntity& e) {
  const auto* poly = dynamic_cast<const TkqDXFPolyline*>(&e);
  if (!poly || poly->IsClosed()) return true;
  if (poly->Vertices.empty()) return false;
  const TPoint3& a = poly->Vertices.front().Point;
  const TPoint3& b = poly->Vertices.back().Point;
  return a.X == b.X && a.Y == b.Y;
}

}  // namespace

// Needs at least two bytes: a zero first byte and a second byte above 32. A clear-text file, which
// starts with a printable character, fails the first test.
bool IsBinaryCGM(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == 0 && static_cast<unsigned char>(bytes[1]) > 32;
}

void CreateCGMSections(TkqDXFConverter& converter) {
  // The sections and tables come first so that AddTextStyle finds the style table.
  CreateDrawingSections(converter);
  AddTextStyle(converter, "Arial", "arial.ttf");
}

// Geometry ---------------------------------------------------------------------------------

double DirectionDeg(double dx, double dy) {
  // Near-vertical vectors skip atan2 and get exactly 90 or 270, and a zero vector gives 90. The
  // atan2 range (-180, 180] is shifted into [0, 360), and a sum that rounds to 360 is folded to 0.
  // Example: (-1, -1) gives -135, then 225.
  if (std::fabs(dx) < 1e-6) return dy >= 0 ? 90 : 270;
  double a = std::atan2(dy, dx) * 180 / std::numbers::pi;
  if (a < 0) a += 360;
  return a >= 360 ? 0 : a;
}

// R1 and R2 are the distances of the two diameter ends from the centre, and the end with the
// longer one becomes the major axis. For example c (0,0), d1 (2,0), d2 (0,1) give R1 2, R2 1,
// major axis (2,0) and ratio 0.5. The cross product 2*1 - 0*0 = 2 is positive, so Clockwise is
// false. When both radii are zero the ratio falls back to 1.
TcgmEllipse EllipseFrom(const TPoint3& c, const TPoint3& d1, const TPoint3& d2) {
  TcgmEllipse e;
  e.Centre = c;
  e.R1 = std::hypot(d1.X - c.X, d1.Y - c.Y);
  e.R2 = std::hypot(d2.X - c.X, d2.Y - c.Y);
  const bool firstLonger = e.R1 > e.R2;
  const TPoint3& major = firstLonger ? d1 : d2;
  e.MajorAxis = {major.X - c.X, major.Y - c.Y, 0};
  const double longer = std::max(e.R1, e.R2);
  e.Ratio = longer > 0 ? std::min(e.R1, e.R2) / longer : 1;
  e.Clockwise = (d1.X - c.X) * (d2.Y - c.Y) - (d1.Y - c.Y) * (d2.X - c.X) < 0;
  return e;
}

// Only centre, axis and ratio are copied. The caller sets the angles: 0 to 360 for a whole
// ellipse, or SetEllipseArc for an arc.
std::unique_ptr<TkqDXFEllipse> CGMEllipse(const TcgmEllipse& e) {
  auto ellipse = std::make_unique<TkqDXFEllipse>();
  ellipse->Point1 = e.Centre;
  ellipse->MajorAxis = e.MajorAxis;
  ellipse->Ratio = e.Ratio;
  return ellipse;
}

void SetEllipseArc(TkqDXFEllipse& ellipse, const TcgmEllipse& e, const TPoint3& start,
                   const TPoint3& end) {
  // start and end are direction vectors from the centre, passed unchanged to EllipseParameter.
  ellipse.StartAngle = EllipseParameter(e, start.X, start.Y);
  ellipse.EndAngle = EllipseParameter(e, end.X, end.Y);
  // The model always draws counter-clockwise, so for a clockwise ellipse the span from end to
  // start is the same arc.
  if (e.Clockwise) std::swap(ellipse.StartAngle, ellipse.EndAngle);
}

double EllipseParameter(const TcgmEllipse& e, double vx, double vy) {
  // u is the vector's component along the major axis and v its component across it. Dividing v by
  // the ratio stretches the ellipse into a circle, whose direction is the eccentric angle. The
  // shared 100/length factor does not change the angle.
  const double length = std::hypot(e.MajorAxis.X, e.MajorAxis.Y);
  // A zero axis or a non-positive ratio gives 90 instead of dividing by zero.
  if (length <= 1e-10 || e.Ratio <= 0) return 90;
  const double cosA = e.MajorAxis.X / length;
  const double sinA = e.MajorAxis.Y / length;
  const double u = (vx * cosA + vy * sinA) * 100 / length;
  const double v = (vy * cosA - vx * sinA) * 100 / (length * e.Ratio);
  // Example: major axis (2,0), ratio 0.5, vector (0,1): u = 0, v = 1*100/(2*0.5) = 100, so the
  // result is 90.
  return DirectionDeg(u, v);
}

std::string CGMFontDisplayName(std::string_view name) {
  // Only letters and digits survive, so hyphens, spaces and punctuation vanish before the words
  // are split again.
  std::string kept;
  for (char ch : name)
    if (std::isalnum(static_cast<unsigned char>(ch))) kept += ch;
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    const auto ch = static_cast<unsigned char>(kept[i]);
    const auto prev = i > 0 ? static_cast<unsigned char>(kept[i - 1]) : 0;
    // A space goes before the first digit of each digit run. For example "Helvetica55Roman"
    // becomes "Helvetica 55 Roman", and then "Helvetica 55 Roman (TrueType)".
    const bool digitRun = std::isdigit(ch) && i > 0 && !std::isdigit(prev);
    // A capital starts a word unless it follows a capital (an acronym such as "BT"), is
    // the first letter, or is the last character.
    const bool capitalRun = std::isupper(ch) && i > 0 && !std::isupper(prev) && i + 1 < kept.size();
    if (digitRun || capitalRun) out += ' ';
    out += static_cast<char>(ch);
  }
  out += " (TrueType)";
  // A free-standing " BT " word is taken out and put back just before the suffix, so it always
  // ends the name.
  if (const size_t at = out.find(" BT "); at != std::string::npos) {
    out.erase(at, 3);
    out.insert(out.find(" (TrueType)"), " BT");
  }
  // A free-standing " PS " word is dropped together with its leading space.
  if (const size_t at = out.find(" PS "); at != std::string::npos) out.erase(at, 3);
  return out;
}

float CGMLineWeight(double width) {
  // Non-finite, zero and negative widths all give weight 0.
  if (!std::isfinite(width) || width <= 0) return 0;
  // Widths above 16000 carry a coded weight (20000 gives 2000); between 512 and 16000 the
  // code would be negative, so those are plain widths like the smaller ones.
  if (width > 16000) width = std::round(width * (width - 16000) / 40000);
  return static_cast<float>(std::min(width, 1e6));
}

// Vertices keep the order of the points. Closing only sets flag bit 1; no duplicate first vertex
// is appended. No points give an empty polyline.
std::unique_ptr<TkqDXFPolyline> CGMPolyline(const std::vector<TPoint3>& points, bool closed) {
  auto poly = std::make_unique<TkqDXFPolyline>();
  poly->Vertices.reserve(points.size());
  for (const TPoint3& pt : points) {
    TkqDXFVertex v;
    v.Point = pt;
    poly->Vertices.push_back(v);
  }
  if (closed) poly->Flags |= 1;
  return poly;
}

std::unique_ptr<TkqDXFArc> CGMArcThrough(const TPoint3& a, const TPoint3& b, const TPoint3& c) {
  // d is twice the signed determinant of the three points: positive when a, b, c turn
  // counter-clockwise, and zero when they are collinear.
  const double d = 2 * (a.X * (b.Y - c.Y) + b.X * (c.Y - a.Y) + c.X * (a.Y - b.Y));
  // The negated test also treats a NaN determinant as degenerate.
  if (!(std::fabs(d) > 1e-12)) return nullptr;
  const double a2 = a.X * a.X + a.Y * a.Y;
  const double b2 = b.X * b.X + b.Y * b.Y;
  const double c2 = c.X * c.X + c.Y * c.Y;
  // Circumcentre formula. Example: a (1,0), b (0,1), c (-1,0) give d 4, centre (0,0), radius 1,
  // start 0 and end 180. d is positive, so no swap is made.
  const TPoint3 centre{(a2 * (b.Y - c.Y) + b2 * (c.Y - a.Y) + c2 * (a.Y - b.Y)) / d,
                       (a2 * (c.X - b.X) + b2 * (a.X - c.X) + c2 * (b.X - a.X)) / d, 0};
  auto arc = std::make_unique<TkqDXFArc>();
  arc->Point1 = centre;
  arc->Radius = std::hypot(a.X - centre.X, a.Y - centre.Y);
  arc->StartAngle = DirectionDeg(a.X - centre.X, a.Y - centre.Y);
  arc->EndAngle = DirectionDeg(c.X - centre.X, c.Y - centre.Y);
  // Arcs of the model run counter-clockwise: a clockwise arc is the one from c to a.
  if (d < 0) std::swap(arc->StartAngle, arc->EndAngle);
  return arc;
}

// The points are P0..P3, then P3..P6 and so on. After each fourth stored vertex that point is
// stored again, so it also starts the next span. For example, seven points give P0 P1 P2 P3 P3 P4
// P5 P6 P6, which is two spans; the trailing lone P6 is ignored. Each span gets its own clamped
// knot run 0,0,0,0,1,1,1,1. Fewer than four points give a spline with no spans.
std::unique_ptr<TkqDXFSpline> CGMBezierSpline(const std::vector<TPoint3>& points) {
  auto spline = std::make_unique<TkqDXFSpline>();
  std::vector<TPoint3> vertices;
  vertices.reserve(points.size() + points.size() / 3 + 1);
  for (const TPoint3& pt : points) {
    vertices.push_back(pt);
    if (vertices.size() % 4 == 0) vertices.push_back(pt);
  }
  for (size_t i = 0; i + 3 < vertices.size(); i += 4) {
    for (float k : {0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) spline->Knots.push_back(k);
    for (size_t j = 0; j < 4; ++j) spline->ControlPoints.push_back(vertices[i + j]);
  }
  spline->Degree = 3;
  return spline;
}

// Reader ------------------------------------------------------------------------------------

TcgmReader::TcgmReader(TkqDXFConverter& converter) : converter_(converter) {}

TcgmReader::~TcgmReader() = default;

void TcgmReader::Read() {
  // A converter without text font services gets the shared default before any style is made.
  if (!converter_.Settings.TextFonts) converter_.Settings.TextFonts = &FontTextServices();
  CreateCGMSections(converter_);
  converter_.BeginLoading();
  converter_.Report.Clear();
  converter_.Report.PositionsAreLines = false;
  converter_.Header.HeaderEnd = 0;
  // The object lives until Read returns, so its destructor runs on every exit: the empty-file
  // return and a thrown ECgmError included.
  const TkqSectionsLoadedAtEnd finish(converter_);
  const std::string_view bytes = converter_.Source();
  // Aims at about 30 progress reports over the file: 3000 bytes give a step of 100. The minimum of
  // 1 covers files under 30 bytes.
  progressStep_ = std::max<size_t>(bytes.size() / 30, 1);
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  // An empty source still triggers OnBeginRead, but not OnEndRead.
  if (bytes.empty()) return;
  Binary = IsBinaryCGM(bytes);
  if (Binary)
    ReadBinary();
  else
    ReadClearText();
  // A text whose APPEND TEXT chain never got its final part is still emitted.
  EmitPendingText();
  if (converter_.OnEndRead) converter_.OnEndRead(converter_);
}

void TcgmReader::Progress(size_t position) {
  // A report is made only after the position has moved a full step past the last report. Example
  // with step 100: positions 1 to 99 are silent, 100 reports, and the next report is at 200 or
  // later.
  if (position < lastProgress_ + progressStep_) return;
  lastProgress_ = position;
  converter_.Progress.ReadPosition = static_cast<int64_t>(position);
  if (converter_.OnProgress) converter_.OnProgress(converter_);
}

void TcgmReader::Unsupported(std::string_view name, int64_t position) {
  converter_.Report.Add(TkqReportKind::Unsupported, name, position);
}

TkqColor TcgmReader::IndexedColor(int64_t index) const {
  // Negative or out-of-range indexes give by-block. In-range entries also pass through Usable, so
  // entries 0 and 1 become by-block too.
  if (index < 0 || static_cast<size_t>(index) >= ColorTable.size()) return clByBlock;
  return Usable(ColorTable[static_cast<size_t>(index)]);
}

void TcgmReader::CreateLineTypes() {
  // For binary files after version 2 the pattern scale follows the X scale. A zero X scale is
  // first reset to 1, all three axes together, so the division never divides by zero. Example:
  // ScaleX 4133 gives 2.5 / 4133. Other files keep the LineTypeScale already set.
  if (Binary && Version > 2) {
    if (ScaleX == 0) ScaleX = ScaleY = ScaleZ = 1;
    LineTypeScale = 2.5 / ScaleX;
  }
  TkqDXFTable* table = converter_.LineTypes();
  if (!table) return;
  for (const DashRow& row : kDashes) {
    // Line types already in the table are kept as they are, never replaced.
    if (converter_.FindLineType(row.Name)) continue;
    auto lineType = std::make_unique<TkqDXFLineType>();
    lineType->Name = row.Name;
    lineType->Converter = &converter_;
    for (double e : row.Elements) lineType->Pattern.Add(e * LineTypeScale);
    // The raw pointer is taken first so the line type can still be loaded once `owned` has been
    // handed to the table.
    TkqDXFLineType* raw = lineType.get();
    std::unique_ptr<TkqDXFEntity> owned = std::move(lineType);
    if (table->AddEntity(owned)) converter_.LoadEntity(*raw);
  }
}

void TcgmReader::AddFont(std::string name) {
  TkqDXFTable* styles = converter_.Styles();
  if (!styles) return;
  // A file font without a name is named after its position in the style table, so it stays
  // distinct.
  if (name.empty()) name = "ClearStyle" + std::to_string(styles->Count());
  auto style = std::make_unique<TkqDXFStyle>();
  const std::string display = CGMFontDisplayName(name);
  // The font file is looked up through the display name. When no file is known, Arial.ttf is used.
  std::string file = TableFontsOf(converter_).FileOfDisplayName(display);
  style->FontFile = file.empty() ? "Arial.ttf" : file;
  style->FaceName = TkqTableFonts::FaceNameOfDisplayName(display);
  style->Name = std::move(name);
  style->Converter = &converter_;
  TkqDXFStyle* raw = style.get();
  std::unique_ptr<TkqDXFEntity> owned = std::move(style);
  if (styles->AddEntity(owned)) converter_.LoadEntity(*raw);
}

void TcgmReader::StyleText(TkqDXFText& text) {
  TkqDXFTable* styles = converter_.Styles();
  const int count = styles ? styles->Count() : 0;
  // TextFontIndex picks a style by its position in the table. It is clamped to [0, count - 1], or
  // 0 when there are no styles, and the clamped value is stored back.
  TextFontIndex = std::clamp(TextFontIndex, 0, std::max(count - 1, 0));
  if (count > 0) text.ApplyStyle(dynamic_cast<TkqDXFStyle*>(styles->Child(TextFontIndex)));
  text.Height = CharHeight;
  text.Color = TextColor;
  // The base vector gives the direction of the text's baseline.
  const double bx = CharOrientation[2], by = CharOrientation[3];
  // The baseline direction comes from the base vector. For example base (0,1) gives 90. A zero or
  // non-finite base vector gives rotation 0.
  text.Rotation = std::isfinite(bx) && std::isfinite(by) && (bx != 0 || by != 0)
                      ? static_cast<float>(DirectionDeg(bx, by))
                      : 0.f;
}

void TcgmReader::EmitPendingText() {
  if (!PendingText) return;
  // The kind must be Text so that EmitList uses the edge record and no fill applies. A previous
  // primitive may have left another kind.
  PrimitiveKind = TcgmKind::Text;
  // Moving out empties PendingText, so a second call emits nothing.
  Emit(std::move(PendingText));
}

void TcgmReader::AppendText(std::string_view more, bool final) {
  if (!PendingText) return;
  // room is what is left below the cap. For example, a text of 65530 bytes with 10 more gives room
  // 6: four bytes are dropped and a warning is given.
  const size_t room = kMaxTextLength - std::min(kMaxTextLength, PendingText->Text.size());
  if (more.size() > room)
    converter_.Report.Warn("CGM: text longer than " + std::to_string(kMaxTextLength) +
                           " bytes cut");
  PendingText->SetText(PendingText->Text + std::string(more.substr(0, room)));
  if (final) EmitPendingText();
}

bool TcgmReader::CellArrayFits(int64_t nx, int64_t ny, int64_t dataBytes, int64_t bytesPerRow,
                               int64_t position) {
  // The product nx * ny is computed only after both sides are shown to be at most 49151, so it
  // cannot overflow. Example: 10000 x 10000 cells are 1e8, above the 67108864 limit, so the array
  // is dropped.
  const bool fits = nx >= 1 && ny >= 1 && nx <= 49151 && ny <= 49151 && nx * ny <= kMaxCells &&
                    ny * bytesPerRow <= dataBytes;
  if (!fits) {
    converter_.Report.Add(TkqReportKind::Dropped, "CELL ARRAY", position);
    converter_.Report.Warn("CGM: cell array of " + std::to_string(nx) + " x " + std::to_string(ny) +
                           " cells skipped: larger than its data or the 64 M cell limit");
  }
  return fits;
}

void TcgmReader::AddCellArray(const TPoint3& p, const TPoint3& q, TkqBitmapImage cells) {
  // A cell array goes straight to AddToEntities, not through EmitList, so it gets no attributes,
  // layer or fill.
  auto image = std::make_unique<TkqCGMCellArray>();
  image->Corner1 = p;
  image->Corner2 = q;
  image->Cells = std::make_shared<const TkqBitmapImage>(std::move(cells));
  image->Converter = &converter_;
  AddToEntities(std::move(image));
}

void TcgmReader::AddToEntities(std::unique_ptr<TkqDXFEntity> entity) {
  TkqDXFEntity* raw = entity.get();
  // The converter is set before the OnCreateEntity callback, so the callback sees it. An entity
  // that the section refuses is not loaded.
  raw->SetConverter(&converter_);
  if (converter_.OnCreateEntity) converter_.OnCreateEntity(*raw);
  if (!converter_.EntitiesSection()->AddEntity(entity)) return;
  converter_.LoadEntity(*raw);
}

bool TcgmReader::FillRule(const std::vector<std::unique_ptr<TkqDXFEntity>>& list) const {
  // Only the first entity and the kind decide; an empty list never fills.
  if (list.empty()) return false;
  // Open arcs and curves are lines, never areas (the closed forms come as two entities).
  if (PrimitiveKind == TcgmKind::CentreArc || PrimitiveKind == TcgmKind::EllipticalArc ||
      PrimitiveKind == TcgmKind::PolyBezier ||
      (PrimitiveKind == TcgmKind::Arc3Pt && list.size() == 1))
    return false;
  if (PrimitiveKind == TcgmKind::Polyline && !IsClosedPolyline(*list.front())) return false;
  // Before version 3 a polyline never fills, and fill needs FillOn and an interior style other
  // than 0 or 4. In version 3 a polygon fills without FillOn, but only with interior style 1.
  if (Version != 3)
    return FillOn && PrimitiveKind != TcgmKind::Polyline && InteriorStyle != 0 &&
           InteriorStyle != 4;
  return (FillOn || PrimitiveKind == TcgmKind::Polygon) && InteriorStyle == 1;
}

void TcgmReader::ApplyAttributes(TkqDXFEntity& entity, const TcgmAttributes& a) {
  entity.SetColor(a.Color);
  // Only pen-line entities carry a weight.
  if (auto* pen = dynamic_cast<TkqDXFPenLine*>(&entity)) pen->LineWeight = CGMLineWeight(a.Width);
  entity.SetVisible(a.Visible != 0);
  // Types 0 and 1 keep the entity's own line type. Types 2 to 5 use the dashed types made by
  // CreateLineTypes. A type that is not found also leaves the line type unchanged.
  if (a.LineType > 1) {
    if (TkqDXFLineType* lt = converter_.FindLineType("CGMType" + std::to_string(a.LineType)))
      entity.SetLineType(lt);
  }
}

void TcgmReader::Emit(std::unique_ptr<TkqDXFEntity> entity) {
  std::vector<std::unique_ptr<TkqDXFEntity>> list;
  list.push_back(std::move(entity));
  EmitList(std::move(list));
}

// The caller must set PrimitiveKind first, as the binary DisjointPolyline handler does.
void TcgmReader::EmitDisjointLines(const std::vector<TPoint3>& points) {
  std::vector<std::unique_ptr<TkqDXFEntity>> list;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    auto line = std::make_unique<TkqDXFLine>();
    line->Point1 = points[i];
    line->Point2 = points[i + 1];
    list.push_back(std::move(line));
  }
  EmitList(std::move(list));
}

void TcgmReader::EmitPolygonSet(const std::vector<TPoint3>& points,
                                const std::vector<bool>& closes) {
  PrimitiveKind = TcgmKind::Polygon;
  std::vector<std::unique_ptr<TkqDXFEntity>> list;
  std::vector<TPoint3> loop;
  for (size_t i = 0; i < points.size(); ++i) {
    loop.push_back(points[i]);
    // A closes list shorter than points counts the missing flags as not closing. Points after the
    // last close flag still form a final closed loop. Example: flags 0,0,3,0,0 give the loops p0
    // p1 p2 and p3 p4.
    if (i < closes.size() && closes[i]) {
      list.push_back(CGMPolyline(loop, true));
      loop.clear();
    }
  }
  if (!loop.empty()) list.push_back(CGMPolyline(loop, true));
  EmitList(std::move(list));
}

void TcgmReader::EmitMarkers(const std::vector<TPoint3>& points) {
  PrimitiveKind = TcgmKind::Marker;
  // FillColor and FillOn stay changed after the markers are emitted; later primitives see these
  // values.
  FillColorSet = true;
  FillColor = MarkerAttributes.Color;
  int type = MarkerAttributes.LineType;
  // Type 1 is drawn as a type 4 circle without a set fill colour.
  if (type == 1) {
    FillColorSet = false;
    type = 4;
  }
  const double s = MarkerAttributes.Width;
  std::vector<std::unique_ptr<TkqDXFEntity>> list;
  // The half-diagonal is s times the square root of 2, so each square has side 2s. Example: s 1
  // and rotation 0 give corners (1,1), (-1,1), (-1,-1), (1,-1).
  auto square = [&](const TPoint3& at, double rotation) {
    auto solid = std::make_unique<TkqDXFSolid>();
    const double d = s * std::sqrt(2.0);
    TPoint3 corner[4];
    for (int k = 0; k < 4; ++k) {
      const double a = (rotation + 45 + 90 * k) * std::acos(-1.0) / 180;
      corner[k] = {at.X + d * std::cos(a), at.Y + d * std::sin(a), 0};
    }
    // Solids store their third and fourth corners crosswise.
    solid->Point1 = corner[0];
    solid->Point2 = corner[1];
    solid->Point3 = corner[3];
    solid->Point4 = corner[2];
    list.push_back(std::move(solid));
  };
  for (const TPoint3& at : points) {
    // Type 2 is one square, type 3 three squares at 30-degree steps, type 5 two squares at 45
    // degrees, and type 4 a circle of radius s. Types 0 and 6 draw nothing.
    switch (type) {
      case 4: {
        auto circle = std::make_unique<TkqDXFCircle>();
        circle->Point1 = at;
        circle->Radius = s;
        list.push_back(std::move(circle));
        break;
      }
      case 2:
        square(at, 0);
        break;
      case 3:
        for (double rotation : {0.0, 30.0, 60.0}) square(at, rotation);
        break;
      case 5:
        for (double rotation : {0.0, 45.0}) square(at, rotation);
        break;
      default:
        break;
    }
  }
  // FillOn is set before EmitList, because FillRule reads it.
  FillOn = FillColorSet;
  EmitList(std::move(list));
}

void TcgmReader::EmitRectangle(const TPoint3& a, const TPoint3& b) {
  PrimitiveKind = TcgmKind::Rectangle;
  // The corners are taken in turn around the rectangle, so the outline never crosses itself,
  // whichever corners a and b are.
  Emit(CGMPolyline({a, {b.X, a.Y, 0}, b, {a.X, b.Y, 0}}, true));
}

void TcgmReader::EmitList(std::vector<std::unique_ptr<TkqDXFEntity>> list) {
  // The fill decision is made before any entity is touched, from the kind and the first entity.
  const bool fill = FillRule(list);
  bool line = false;
  switch (PrimitiveKind) {
    case TcgmKind::Arc3Pt:
    case TcgmKind::CentreArc:
    case TcgmKind::EllipticalArc:
    case TcgmKind::Polyline:
    case TcgmKind::DisjointPolyline:
      line = true;
      break;
    default:
      break;
  }
  // Arcs, polylines and disjoint lines take the line record; polygons, rectangles, circles,
  // ellipses, closed arcs, Beziers and text take the edge record.
  TcgmAttributes attributes = line ? LineAttributes : EdgeAttributes;
  if (PrimitiveKind == TcgmKind::Marker) {
    // The marker's size is its shape's size, not a pen width; its type is its shape.
    attributes = MarkerAttributes;
    attributes.Width = 0;
    attributes.LineType = 1;
  }
  for (auto& e : list) {
    // Texts keep the colour StyleText gave them.
    if (!dynamic_cast<TkqDXFText*>(e.get())) ApplyAttributes(*e, attributes);
    e->SetLayer(DefaultLayer);
    e->SetConverter(&converter_);
    if (converter_.OnCreateEntity) converter_.OnCreateEntity(*e);
    // Each outline is loaded before the fill is built, because the fill reads their OutlinePoints.
    converter_.LoadEntity(*e);
  }
  if (fill) {
    // Made from the outlines' generated points, and entered first so that it lies under
    // them.
    auto area = std::make_unique<TkqCGMFill>();
    area->PenColor = FillColor;
    area->Layer = DefaultLayer;
    // A closed arc is one area: the curve and its chord or pie lines in one loop.
    const bool oneLoop = list.size() == 2 && (PrimitiveKind == TcgmKind::ClosedCentreArc ||
                                              PrimitiveKind == TcgmKind::ClosedEllipticalArc ||
                                              PrimitiveKind == TcgmKind::Arc3Pt);
    for (auto& e : list) {
      auto* poly = dynamic_cast<TkqDXFPolyline*>(e.get());
      if (!poly) continue;
      const TPointList& points = poly->OutlinePoints();
      // For a closed arc the arc and its chord or pie polyline become one ring. The closing
      // polyline's points are appended to the arc's loop, instead of starting a second loop.
      if (oneLoop && !area->Loops.empty())
        area->Loops.back().insert(area->Loops.back().end(), points.begin(), points.end());
      else
        area->Loops.push_back(points);
    }
    if (InteriorStyle == 2 || InteriorStyle == 3)
      Unsupported(InteriorStyle == 2 ? "pattern fill (drawn solid)" : "hatch fill (drawn solid)",
                  converter_.Progress.ReadPosition);
    // Entities that are not polylines add no loops. When no loop is made, no fill area is added.
    if (!area->Loops.empty()) AddToEntities(std::move(area));
    // A set fill colour lasts for one filled primitive only. In version 3 files, fill itself is
    // switched off after one use as well.
    FillColorSet = false;
    if (Version == 3) FillOn = false;
  }
  // The outlines enter after the fill area, so they are drawn over it.
  for (auto& e : list) converter_.EntitiesSection()->AddEntity(e);
  // The kind is reset, so each primitive must set its own before emitting.
  PrimitiveKind = TcgmKind::None;
}

void TcgmReader::EmitArc(std::unique_ptr<TkqDXFArc> arc, bool closed, bool pie) {
  std::vector<std::unique_ptr<TkqDXFEntity>> list;
  // The closing polyline is built while the arc is still held here, before the arc is moved into
  // the list.
  std::unique_ptr<TkqDXFEntity> closing = closed ? CloseArc(*arc, pie) : nullptr;
  list.push_back(std::move(arc));
  if (closing) list.push_back(std::move(closing));
  EmitList(std::move(list));
}

std::unique_ptr<TkqDXFEntity> TcgmReader::CloseArc(TkqDXFEntity& arc, bool pie) {
  // The arc is loaded first so that its outline points exist to be read.
  converter_.LoadEntity(arc);
  auto closing = std::make_unique<TkqDXFPolyline>();
  auto* curve = dynamic_cast<TkqDXFPolyline*>(&arc);
  const auto* circle = dynamic_cast<const TkqDXFCircle*>(&arc);
  // An entity that is not a polyline, or that has no outline points, gets an empty closing
  // polyline.
  if (!curve || curve->OutlinePoints().empty()) return closing;
  TkqDXFVertex v;
  v.Point = curve->Points.front();
  closing->Vertices.push_back(v);
  // Only circle-based arcs go through the centre. For other curves a pie request still gives a
  // chord. Example for a pie: start point, centre, end point.
  if (pie && circle) {
    v.Point = circle->Point1;
    closing->Vertices.push_back(v);
  }
  v.Point = curve->Points.back();
  closing->Vertices.push_back(v);
  return closing;
}

}  // namespace draftwell
