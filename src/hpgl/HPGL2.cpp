/*
 * Turns an HP-GL/2 plot, possibly wrapped in PCL escape sequences, PJL lines, a spooler header or
 * UTF-16, into entities of the converter's drawing. Run drives a byte loop: ESC goes to Escape,
 * '@' to PJLLine, and two letters form a mnemonic that Command dispatches to a handler, which
 * reads its numbers through ReadParameters and ReadNumber. The handlers share the reader's plot
 * state: the pen Position in unrotated plotter units, P1, P2 and the scaling window, the pens, the
 * fill and label settings, the IW clip window and, in polygon mode, the rings of polygon_. Output
 * goes through AddLine, AddFill and AddText and ends in AddPlotEntity. AddPlotEntity opens a page
 * layout when one is due, records the entity's byte range in the source and adds the entity to the
 * entities section. AddFlatLine and AddFlatFill gather consecutive strokes or fills into open
 * containers until something that cannot join closes them.
 */
#include "hpgl/HPGL2.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "model/Blocks.h"
#include "model/Curves.h"
#include "model/DrawingSections.h"
#include "model/Flat.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/Layout.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// Colours for pens 0 to 7. ResetPens starts those pens from them, and PC with fewer than four
// numbers picks one by its first number.
constexpr TkqColor kPalette[8] = {
    0xFFFFFF, kHPGLDefaultPenColor, 0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
// Coordinates beyond this are clamped as they are read: a float keeps them, a device
// mapping of them does not overflow, and no real plotter reaches them.
constexpr double kMaxCoordinate = 1e9;

// ASCII letters only, so a code-page byte never starts a mnemonic.
bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
int Upper(int c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}
// Packs the two letters of a mnemonic into one 16-bit key so Command can switch on it: Code('P',
// 'D') is 0x5044.
constexpr uint16_t Code(char a, char b) {
  return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
}
// std::clamp lets NaN through, because every comparison with it is false, so NaN is mapped to lo
// here before it can reach a coordinate.
double Clamp(double v, double lo, double hi) {
  return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// A PCL colour component or palette value read from a parameter: 0 ... 255.
uint8_t ColourByte(double v) {
  // Rounded before the cast: 127.5 gives 128, 300 gives 255 and -3 gives 0.
  return static_cast<uint8_t>(Clamp(std::round(v), 0, 255));
}

}  // namespace

// Dash and gap fractions for line types -8 to 8, stored at index lineType + 8. CreateHPGLSections
// reads even positions as dashes and odd ones as gaps. Any other type gives an empty list.
std::vector<double> HPGLLineTypeFractions(int lineType) {
  static const std::vector<double> kTable[17] = {
      {0.25, 0.1, 0, 0.1, 0.1, 0.1, 0, 0.1, 0.25},
      {0.35, 0.1, 0, 0.1, 0, 0.1, 0.35},
      {0.25, 0.1, 0.1, 0.1, 0.1, 0.1, 0.25},
      {0.35, 0.1, 0.1, 0.1, 0.35},
      {0.4, 0.1, 0, 0.1, 0.4},
      {0.35, 0.3, 0.35},
      {0.25, 0.5, 0.25},
      {0, 1, 0},
      {0, 1},
      {0, 1},
      {0.5, 0.5},
      {0.7, 0.3},
      {0.8, 0.1, 0, 0.1},
      {0.7, 0.1, 0.1, 0.1},
      {0.5, 0.1, 0.1, 0.1, 0.1, 0.1},
      {0.7, 0.1, 0, 0.1, 0, 0.1},
      {0.5, 0.1, 0, 0.1, 0.1, 0.1, 0, 0.1},
  };
  if (lineType < -8 || lineType > 8) return {};
  return kTable[lineType + 8];
}

// CreateHPGLSections names each type this way and Run finds it by the same name: -3 gives
// "HPGL-3".
std::string HPGLLineTypeName(int lineType) {
  return "HPGL" + std::to_string(lineType);
}

// A PCL or PJL start, the 0xFF first byte of UTF-16 input or a spooler header is enough. Otherwise
// the first byte after blanks and semicolons, and the byte after it, must both be ASCII letters:
// ";\r\nIN;" passes and "I" alone does not.
bool LooksLikeHPGL(std::string_view bytes) {
  if (bytes.starts_with("\x1b") || bytes.starts_with("@PJL") || bytes.starts_with("\xff"))
    return true;
  if (bytes.starts_with("##HDI START") || bytes.starts_with("BEGMF")) return true;
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' ||
                              bytes[i] == ';' || bytes[i] == '\t'))
    ++i;
  return i + 1 < bytes.size() && IsLetter(static_cast<uint8_t>(bytes[i])) &&
         IsLetter(static_cast<uint8_t>(bytes[i + 1]));
}

std::string HPGLFromUTF16(std::string_view bytes, std::vector<std::u16string>* texts) {
  // 0xFF 0xFE is the little-endian mark; a file that starts 0xFF without it is read as
  // little-endian too (the mark's first byte is all that announces it).
  std::u16string units;
  {
    // Converting UTF-16LE to itself checks each unit. iconv stops at the first invalid one, which
    // the loop copies through unchanged before going on. If the converter cannot be opened, the
    // result is empty and Run reads nothing.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-16LE");
    std::u16string out(bytes.size() / 2 + 1, u'\0');
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char* in = const_cast<char*>(bytes.data());
      // An odd trailing byte is left out. The output buffer holds one unit per input pair, plus
      // one spare.
      size_t inLeft = bytes.size() & ~size_t{1};
      char* outPtr = reinterpret_cast<char*>(out.data());
      size_t outLeft = out.size() * 2;
      // Invalid sequences (a lone surrogate) are passed over one unit at a time.
      while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (inLeft < 2 || outLeft < 2) break;
        std::memcpy(outPtr, in, 2);
        in += 2, inLeft -= 2, outPtr += 2, outLeft -= 2;
      }
      iconv_close(cd);
      // outLeft is the space that iconv and the copies left unused, so this trims out to the units
      // actually written.
      out.resize((out.size() * 2 - outLeft) / 2);
    } else {
      out.clear();
    }
    units = std::move(out);
  }
  // One byte per code unit, so that byte offsets of commands map back to the file (times
  // two); label texts are taken aside as UTF-16.
  std::string result(units.size(), '?');
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i] < 0x80) result[i] = static_cast<char>(units[i]);
  // The DT and LB scan works on the raw units without knowing the command context. Each DT sets
  // the terminator for the labels after it, and each LB takes the units up to that terminator or
  // to the end. Label pairs these texts with its LB commands by their order, through wideText_.
  if (texts) {
    texts->clear();
    // 3 is also the terminator that Reset starts with, so this scan and Label agree before any DT.
    char terminator = 3;
    for (size_t i = 0; i + 1 < units.size(); ++i) {
      const int a = Upper(units[i] < 0x80 ? units[i] : 0);
      const int b = Upper(units[i + 1] < 0x80 ? units[i + 1] : 0);
      if (a == 'D' && b == 'T' && i + 2 < units.size()) {
        terminator = static_cast<char>(units[i + 2] < 0x80 ? units[i + 2] : '?');
        i += 2;
      } else if (a == 'L' && b == 'B') {
        size_t j = i + 2;
        while (j < units.size() && units[j] != static_cast<char16_t>(terminator)) ++j;
        texts->emplace_back(units.substr(i + 2, j - (i + 2)));
        i = j;
      }
    }
  }
  return result;
}

// Polyline -----------------------------------------------------------------------------

void TkqHPGLPolyline::Assign(const TkqDXFEntity& source) {
  // The base part comes through TkqDXFPolyline::Assign either way; Coords is copied only from
  // another TkqHPGLPolyline.
  TkqDXFPolyline::Assign(source);
  if (const auto* o = dynamic_cast<const TkqHPGLPolyline*>(&source)) Coords = o->Coords;
}

// Coords holds X, Y pairs, and an odd last value is ignored. A closed polyline of at least three
// points repeats its first point at the end.
void TkqHPGLPolyline::GeneratePoints() {
  Points.clear();
  DashPoints.clear();
  const size_t n = Coords.size() / 2;
  Points.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) Points.push_back({Coords[2 * i], Coords[2 * i + 1], 0});
  if (IsClosed() && n > 2) Points.push_back(Points.front());
  // Dashes are made only while the converter's shared DashBudget is above zero, or when there is
  // no converter. Each polyline then subtracts the points it generated, so once the budget is
  // spent, later patterned polylines keep just their plain points.
  if (Pattern && !Pattern->IsSolid() && Points.size() > 1 &&
      (!Converter || Converter->Budgets.DashBudget > 0)) {
    Pattern->Curve(Points, DashPoints, false, DashCall());
    if (Converter) Converter->Budgets.DashBudget -= static_cast<int64_t>(DashPoints.size());
  }
}

// Converter ----------------------------------------------------------------------------

void TkqHPGLConverter::StopLoading() {
  // After the base stops the converter, the registered reader, if any, is told to stop too.
  TkqDXFConverter::StopLoading();
  if (Reader) Reader->Stop();
}

// Registers the 17 line types named by HPGLLineTypeName, each element scaled by 400. A {0.5, 0.5}
// table gives a dash of 200 followed by a gap of -200; an empty table gives a type with no
// elements.
void CreateHPGLSections(TkqDXFConverter& converter) {
  CreateDrawingSections(converter);
  converter.Header.ImageFrame = 0;  // a raster picture of a print job has no frame
  for (int n = -8; n <= 8; ++n) {
    auto lineType = std::make_unique<TkqDXFLineType>();
    lineType->Name = HPGLLineTypeName(n);
    lineType->Converter = &converter;
    const std::vector<double> fractions = HPGLLineTypeFractions(n);
    for (size_t i = 0; i < fractions.size(); ++i)
      lineType->Pattern.Add((i % 2 == 0 ? 1 : -1) * fractions[i] * 400);
    // raw keeps the type's address after owned is passed to AddEntity, and LoadEntity runs only
    // when AddEntity accepts the type.
    TkqDXFLineType* raw = lineType.get();
    std::unique_ptr<TkqDXFEntity> owned = std::move(lineType);
    if (converter.LineTypes()->AddEntity(owned)) converter.LoadEntity(*raw);
  }
  // AddText looks this style up by the name STANDARD.
  AddTextStyle(converter, "STANDARD", "Arial.ttf");
}

// Clip window --------------------------------------------------------------------------

namespace {

// The part of segment a-b inside the window [x0, x1] x [y0, y1] as parameters t0 <= t1
// along it (Liang and Barsky); false when none of it is inside.
bool ClipSegment(const TPoint3& a, const TPoint3& b, double x0, double y0, double x1, double y1,
                 double& t0, double& t1) {
  // Each pair p, q tests one window edge: p is the segment's rate towards that edge and q the
  // start point's distance inside it. Example: a = (-10, 5) and b = (10, 5) in a 0..10 square give
  // r = 0.5 at the left edge, so t0 = 0.5 and t1 = 1, and the kept part runs from (0, 5) to (10,
  // 5).
  t0 = 0;
  t1 = 1;
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - x0, x1 - a.X, a.Y - y0, y1 - a.Y};
  for (int i = 0; i < 4; ++i) {
    // The segment is parallel to this edge: it is wholly outside if its start is outside, and
    // otherwise this edge sets no limit.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

// Z is taken from a alone; b.Z never mixes in.
TPoint3 Lerp(const TPoint3& a, const TPoint3& b, double t) {
  return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z};
}

// Each loop cut to the window (Sutherland and Hodgman): a convex window keeps the winding
// of every point inside it, so either fill rule still fills the same area.
std::vector<std::vector<TPoint3>> ClipLoops(const std::vector<std::vector<TPoint3>>& loops,
                                            double x0, double y0, double x1, double y1) {
  // Each loop is cut by four passes, one per edge (x0, x1, y0, y1). A loop wholly outside ends up
  // empty, and AddFill then drops it. next is reused across passes and swapped with ring.
  std::vector<std::vector<TPoint3>> out;
  std::vector<TPoint3> next;
  for (const auto& loop : loops) {
    std::vector<TPoint3> ring = loop;
    for (int edge = 0; edge < 4 && !ring.empty(); ++edge) {
      const double limit = edge == 0 ? x0 : edge == 1 ? x1 : edge == 2 ? y0 : y1;
      auto in = [&](const TPoint3& p) {
        const double v = edge < 2 ? p.X : p.Y;
        return edge % 2 == 0 ? v >= limit : v <= limit;
      };
      // cross is reached only when a and b lie on different sides of the limit, so the divisor is
      // never zero.
      auto cross = [&](const TPoint3& a, const TPoint3& b) {
        return Lerp(a, b, edge < 2 ? (limit - a.X) / (b.X - a.X) : (limit - a.Y) / (b.Y - a.Y));
      };
      next.clear();
      for (size_t i = 0; i < ring.size(); ++i) {
        const TPoint3& a = ring[i];
        const TPoint3& b = ring[(i + 1) % ring.size()];
        if (in(a)) {
          next.push_back(a);
          if (!in(b)) next.push_back(cross(a, b));
        } else if (in(b)) {
          next.push_back(cross(a, b));
        }
      }
      ring.swap(next);
    }
    out.push_back(std::move(ring));
  }
  return out;
}

}  // namespace

// Reader -------------------------------------------------------------------------------

TkqHPGLReader::TkqHPGLReader(TkqDXFConverter& converter, bool plotSizeOption)
    : converter_(converter), plotSizeOption_(plotSizeOption) {
  // Registers with an HPGL converter so that StopLoading reaches this reader; any other converter
  // is used without the link.
  if (auto* c = dynamic_cast<TkqHPGLConverter*>(&converter_)) c->Reader = this;
  params_.reserve(64);
  Reset();
}

// Clears the link only while it still points at this reader, so a newer reader on the same
// converter keeps its own link.
TkqHPGLReader::~TkqHPGLReader() {
  if (auto* c = dynamic_cast<TkqHPGLConverter*>(&converter_); c && c->Reader == this)
    c->Reader = nullptr;
}

// Every pen returns to its defaults, pens 0 to 7 take the palette, and then pens 6 and 3 get their
// own values. Pen 1 becomes the selected pen.
void TkqHPGLReader::ResetPens() {
  for (auto& pen : Pens) pen = TkqHPGLPen{};
  for (int i = 0; i < 8; ++i) Pens[static_cast<size_t>(i)].Color = kPalette[i];
  Pens[6].Color = 0x800080;
  Pens[3].Color = 0x008000;
  Pen = 1;
}

// Returns to the plot's start state. Pages, the page count, RF patterns and the pattern choice,
// the PCL state, the resolution and the open containers are not touched, so IN or BP neither
// starts a page nor drops RF patterns.
void TkqHPGLReader::Reset() {
  terminator_ = 3;
  Title.clear();
  penDown_ = false;
  Rotation = 0;
  relative_ = false;
  Scaling = scalePending_ = false;
  polygonMode_ = false;
  polygon_.clear();
  // P2 and the scaling window below start from this paper size.
  PaperWidth = 8128;
  PaperLength = 10160;
  Position = {};
  ScaleX = ScaleY = 1;
  p1x_ = p1y_ = 0;
  p2x_ = PaperWidth;
  p2y_ = PaperLength;
  winX0_ = winY0_ = 0;
  winX1_ = PaperWidth;
  winY1_ = PaperLength;
  scaleType_ = 0;
  Shading = 1;
  FillType = 1;
  HatchSpacing = HatchAngle = 0;
  CharHeight = 162.28;
  WidthFactor = 1;
  Direction = 0;
  labelOrigin_ = 1;
  widthUnitsRelative_ = false;
  lineType_ = nullptr;
  clip_ = false;
  ResetPens();
}

// Reports carry commandStart_, an offset into data_; for UTF-16 input, that offset counts code
// units rather than source bytes.
void TkqHPGLReader::Unsupported(std::string_view name) {
  converter_.Report.Add(TkqLoadReport::TkqReportKind::Unsupported, name,
                        static_cast<int64_t>(commandStart_));
}

void TkqHPGLReader::Repaired(std::string_view name) {
  converter_.Report.Add(TkqLoadReport::TkqReportKind::Repaired, name,
                        static_cast<int64_t>(commandStart_));
}

// ReadPosition is updated on every call, in source bytes: offset 3000 in converted UTF-16 text
// reports 6000, capped at the source size. The callbacks fire only after 1024 more bytes, or once
// data_ is used up.
void TkqHPGLReader::Progress() {
  converter_.Progress.ReadPosition = static_cast<int64_t>(
      converted_.empty() ? pos_ : std::min(pos_ * 2, converter_.Source().size()));
  if (pos_ - lastProgress_ < 1024 && pos_ < data_.size()) return;
  lastProgress_ = pos_;
  if (OnProgress) OnProgress(pos_, data_.size());
  if (converter_.OnProgress) converter_.OnProgress(converter_);
}

// The sections and HPGL line types are created first so the cache below finds them by name.
// Layouts is cut to one entry, made if missing, and StartPage reuses it as the first page.
void TkqHPGLReader::Run() {
  CreateHPGLSections(converter_);
  converter_.BeginLoading();
  converter_.Report.Clear();
  converter_.Report.PositionsAreLines = false;
  converter_.Layouts.resize(std::min<size_t>(converter_.Layouts.size(), 1));
  if (converter_.Layouts.empty()) converter_.Layouts.push_back(TkqDXFLayout::ForIndex(0));
  layout_ = nullptr;
  // finish is a local object, so its destructor runs however Run is left, including through an
  // exception.
  const TkqSectionsLoadedAtEnd finish(converter_);
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  // lineTypes_ caches the 17 line types at index n + 8, so LT needs no name lookup.
  for (int n = -8; n <= 8; ++n) lineTypes_[n + 8] = converter_.FindLineType(HPGLLineTypeName(n));

  data_ = converter_.Source();
  // A first byte of 0xFF switches to converted text: converted_ owns it and data_ views it.
  // converted_ being non-empty is how offset mapping elsewhere knows to double.
  if (!data_.empty() && static_cast<uint8_t>(data_[0]) == 0xFF) {
    converted_ = HPGLFromUTF16(data_, &wideTexts_);
    data_ = converted_;
  }
  pos_ = 0;
  // Wrappers of plot spoolers: the plot starts after their header.
  auto after = [this](std::string_view start, std::string_view end) {
    if (!data_.starts_with(start)) return;
    const size_t at = data_.find(end);
    pos_ = at == std::string_view::npos ? data_.size() : at + end.size();
  };
  after("##HDI START", "##HDI END");
  after("BEGMF", "ENDMF");

  if (OnProgress) OnProgress(0, data_.size());
  // Each pass reads one unit of input: ESC starts an escape sequence, bytes inside an open PCL
  // raster are passed over, '@' starts a PJL line, other non-letters are ignored, and a letter
  // starts a two-letter mnemonic.
  while (!AtEnd() && !converter_.StopRequested()) {
    const size_t start = pos_;
    const int c = Next();
    if (c == 0x1B) {
      // commandStart_ is set first so that any report made by Escape or the PCL reader points at
      // the ESC.
      commandStart_ = start;
      Escape();
      Progress();
      continue;
    }
    if (pcl_.InRaster()) {
      // A row shorter than its count leaves the rest of the next one here: passed over
      // up to the next sequence.
      while (!AtEnd() && Peek() != 0x1B) ++pos_;
      commandStart_ = start;
      Repaired("PCL raster data outside a row (skipped)");
      continue;
    }
    if (c == '@') {
      PJLLine();
      continue;
    }
    // Other bytes are passed over; progress is still reported every 1024 bytes through a long run
    // of them.
    if (!IsLetter(c)) {
      if (pos_ - lastProgress_ >= 1024) Progress();
      continue;
    }
    while (Peek() == '\r' || Peek() == '\n') ++pos_;
    const int d = Peek();
    // The second byte is not consumed. It is examined again as a possible first letter, so in
    // "X;PD" the X is dropped and PD is still found.
    if (!IsLetter(d)) continue;
    ++pos_;
    commandStart_ = start;
    // Only the failing command is abandoned; ErrorFlag stays set after the loop ends.
    try {
      Command(static_cast<char>(Upper(c)), static_cast<char>(Upper(d)));
    } catch (const std::exception&) {
      // A command that fails is abandoned; the plot goes on with the next one.
      ErrorFlag = true;
      Repaired("command abandoned after an error");
    }
    Progress();
  }
  // Rows the PCL reader still holds when input ends are finished through EndRaster, with the same
  // per-command error handling.
  if (pcl_.RowsPending() && !converter_.StopRequested()) {
    try {
      pcl_.EndRaster();
    } catch (const std::exception&) {
      ErrorFlag = true;
      Repaired("command abandoned after an error");
    }
  }
  // An unended polygon is only reported; its rings are never filled.
  if (polygonMode_) Repaired("polygon mode not ended (PM 2 missing)");
  // The final position is the whole source, whatever part of it data_ covered.
  converter_.Progress.ReadPosition = static_cast<int64_t>(converter_.Source().size());
  if (OnProgress) OnProgress(data_.size(), data_.size());
}

// Characters and parameters ------------------------------------------------------------

void TkqHPGLReader::SkipSeparators() {
  while (!AtEnd()) {
    const int c = Peek();
    // Separators are blank, comma, CR, LF and tab; a ';' is left for the caller.
    if (c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '\t') {
      ++pos_;
    } else if (c == '"') {
      // Quoted strings (titles of BP, comments of CO) are not numbers; BP keeps them.
      const size_t end = data_.find('"', pos_ + 1);
      const size_t stop = end == std::string_view::npos ? data_.size() : end;
      // Quotes in any command's parameters feed Title, up to kMaxLabel bytes in all. An unclosed
      // quote runs to the end of data_.
      if (Title.size() < kMaxLabel)
        Title.append(data_.substr(pos_ + 1, std::min(stop - pos_ - 1, kMaxLabel - Title.size())));
      pos_ = std::min(stop + 1, data_.size());
    } else {
      break;
    }
  }
}

// Reads one number by hand, so the decimal point never depends on the locale, and CR or LF inside
// a number is skipped. It returns false at the ';', ESC, letter or byte of 0x80 and above that
// ends a list, and steps over any other stray character. There is no exponent: in "1E3" the E ends
// the number at 1.
bool TkqHPGLReader::ReadNumber(double& value) {
  for (;;) {
    SkipSeparators();
    const int c = Peek();
    if (AtEnd() || c == ';' || c == 0x1B || IsLetter(c) || c >= 0x80) return false;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') break;
    ++pos_;  // a stray character inside a list
  }
  bool negative = false;
  if (Peek() == '+' || Peek() == '-') negative = Next() == '-';
  double v = 0;
  bool any = false;
  auto skipBreaks = [this] {
    while (Peek() == '\r' || Peek() == '\n') ++pos_;
  };
  for (skipBreaks(); Peek() >= '0' && Peek() <= '9'; skipBreaks()) {
    v = v * 10 + (Next() - '0');
    any = true;
  }
  if (Peek() == '.') {
    ++pos_;
    double scale = 0.1;
    for (skipBreaks(); Peek() >= '0' && Peek() <= '9'; skipBreaks()) {
      v += (Next() - '0') * scale;
      scale *= 0.1;
      any = true;
    }
  }
  // A sign or point with no digits still counts as a number, read as 0: "-." gives 0.
  if (!any) v = 0;
  // Written as !(<=) so that infinity from a very long digit run is clamped too. The sign is
  // applied afterwards, so -2e9 becomes -1e9.
  if (!(std::fabs(v) <= kMaxCoordinate)) {
    v = kMaxCoordinate;
    Repaired("number out of range (clamped)");
  }
  value = negative ? -v : v;
  return true;
}

// Puts up to max numbers in params_. With scaled set and scaling on, even positions are multiplied
// by ScaleX and odd ones by ScaleY, so the list is read as X, Y pairs; offsets come later, in
// TransformPoint. It returns true only when max was reached and another number follows, left
// unread for the caller's next batch; otherwise a ';' after the list is consumed.
bool TkqHPGLReader::ReadParameters(bool scaled, size_t max) {
  params_.clear();
  double v = 0;
  while (params_.size() < max && ReadNumber(v)) {
    if (scaled && Scaling) v *= (params_.size() % 2 == 0) ? ScaleX : ScaleY;
    params_.push_back(v);
  }
  if (params_.size() >= max) {
    SkipSeparators();
    const int c = Peek();
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return true;
  }
  if (Peek() == ';') ++pos_;
  return false;
}

// Reports only when numbers were actually left over, so a plain "IN;" stays silent.
void TkqHPGLReader::SkipRest() {
  // Up to the next letter, ESC, ';' (consumed) or the end.
  double v = 0;
  size_t skipped = 0;
  while (ReadNumber(v)) ++skipped;
  if (Peek() == ';') ++pos_;
  if (skipped > 0) Repaired("parameters beyond what a command takes (skipped)");
}

// ESC % may return to HP-GL/2. ESC E ends here without resetting any plot state. ESC *, &, ( and )
// start parameterized PCL sequences. Anything else is passed over up to the next ESC, ';' or '@'.
void TkqHPGLReader::Escape() {
  const int c = Next();
  auto skipToSync = [this] {
    while (!AtEnd() && Peek() != 0x1B && Peek() != ';' && Peek() != '@') ++pos_;
  };
  if (c == '%') {
    while (!AtEnd()) {
      const int d = Next();
      // The first digit must be followed by B for reading to go on, as in ESC%1B; a sign before
      // the digit is stepped over.
      if (d >= '0' && d <= '9') {
        if (Next() == 'B') return;  // HP-GL/2 goes on
        break;
      }
      // A new sequence, a command end or a PJL line ends the scan unread, so the main loop sees
      // it.
      if (d == 0x1B || d == ';' || d == '@') {
        --pos_;
        return;
      }
    }
    skipToSync();
    return;
  }
  if (c == 'E') return;
  if (c == '*' || c == '&' || c == '(' || c == ')') {
    // A parameterized PCL sequence: value and letter pairs, lower-case letters go on.
    // Raster rows and font data carry bytes after their letter; they are passed over
    // and counted, never read as plot commands.
    const int group = Next();
    if (group == 0) return;
    // Groups that TpclReader::Handles accepts are read whole by the PCL reader.
    if (c == '*' && TpclReader::Handles(group)) return pcl_.Sequence(group);
    // Each pass reads one value and its letter. Example: ESC&l1o2A gives 1 with o (lower case, so
    // the sequence goes on) and then 2 with A, which ends it. At most 256 pairs are read.
    for (int guard = 0; guard < 256 && !AtEnd(); ++guard) {
      int64_t value = 0;
      while (!AtEnd() && !IsLetter(Peek())) {
        const int d = Next();
        if (d == 0x1B) {
          --pos_;
          return;
        }
        // Digits stop adding past 2^40, so a long run cannot overflow; signs and points are
        // ignored.
        if (d >= '0' && d <= '9' && value < (int64_t{1} << 40)) value = value * 10 + (d - '0');
      }
      const int letter = Next();
      // Any W, and V in an ESC*b sequence, is followed by value bytes of data: ESC(s64W passes
      // over 64 bytes, never more than remain.
      const bool data =
          (Upper(letter) == 'W') || (c == '*' && group == 'b' && Upper(letter) == 'V');
      if (data) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(value, static_cast<int64_t>(data_.size() - pos_)));
        pos_ += n;
        Unsupported("PCL data block");
      }
      if (letter < 'a' || letter > 'z') return;
    }
    return;
  }
  skipToSync();
}

// A PJL line ends at the next '@' or line break. Only the first of the three keys found in the
// line is applied, and all digits after its '=' are joined, up to about 1e12: "PAPERWIDTH = 5100"
// gives 5100, which is multiplied by 1.411 into PaperWidth.
void TkqHPGLReader::PJLLine() {
  const size_t start = pos_;
  while (!AtEnd() && Peek() != '@' && Peek() != '\r' && Peek() != '\n') ++pos_;
  const std::string_view line = data_.substr(start, pos_ - start);
  static constexpr std::string_view kKeys[] = {"PAPERWIDTH", "PAPERLENGTH", "RESOLUTION"};
  for (std::string_view key : kKeys) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos) continue;
    const size_t eq = line.find('=', at + key.size());
    // A key without '=' ends handling of the line; later keys are not looked for.
    if (eq == std::string_view::npos) return;
    double value = 0;
    bool any = false;
    for (char ch : line.substr(eq + 1))
      if (ch >= '0' && ch <= '9' && value < 1e12) {
        value = value * 10 + (ch - '0');
        any = true;
      }
    if (!any) return;
    if (key == "PAPERWIDTH") {
      PaperWidth = value * 1.411;
      // Orientation follows each paper change: a page longer than it is wide gives a rotation of
      // 90.
      Rotation = PaperLength > PaperWidth ? 90 : 0;
    } else if (key == "PAPERLENGTH") {
      PaperLength = value * 1.411;
      Rotation = PaperLength > PaperWidth ? 90 : 0;
    } else if (value > 0) {
      Resolution = value;
      UnitsPerDot = 1016.0 / value;
    }
    return;
  }
}

// PCL raster pictures -------------------------------------------------------------------

void TkqHPGLReader::CursorMoved(double x, double y) {
  // PCL counts Y down the page; the plot counts it up.
  Position = {Clamp(x, -kMaxCoordinate, kMaxCoordinate), Clamp(-y, -kMaxCoordinate, kMaxCoordinate),
              0};
}

// 300 gives 1016 / 300, about 3.39. AddPatternFill uses UnitsPerDot as its pixel size.
void TkqHPGLReader::SetDotsPerInch(double dotsPerInch) {
  Resolution = dotsPerInch;
  UnitsPerDot = 1016.0 / dotsPerInch;
}

// Pens 0 to 4 take the colours of a five-entry table; all other pens keep theirs.
void TkqHPGLReader::SimpleColours() {
  static constexpr TkqColor kSimple[5] = {kHPGLDefaultPenColor, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000};
  for (size_t i = 0; i < 5; ++i) Pens[i].Color = kSimple[i];
}

// PCL y counts down, so the bottom edge lies h * pixelY below -y. A cursor at y = 100 with 50 rows
// of pixelY 2 puts the corner at Y = -200 and the top edge at -100. The corner is rotated like any
// point and clamped, and each pixel spans pixelX by pixelY units.
void TkqHPGLReader::PlacePicture(std::shared_ptr<const TkqBitmapImage> picture, double x, double y,
                                 double pixelX, double pixelY) {
  const double w = picture->Width(), h = picture->Height();
  // The cursor is the picture's top left corner; the image entity starts at its bottom
  // left one.
  const TPoint3 corner = ToPlotter({x, -y - h * pixelY, 0});
  auto image = std::make_unique<TkqDXFImageEnt>();
  image->Insertion = {Clamp(corner.X, -kMaxCoordinate, kMaxCoordinate),
                      Clamp(corner.Y, -kMaxCoordinate, kMaxCoordinate), 0};
  image->UVector = {pixelX, 0, 0};
  image->VVector = {0, pixelY, 0};
  image->Size = {w, h, 0};
  image->SetPicture(std::move(picture));
  // Passed as filled, so AddPlotEntity colours it with the shaded pen colour.
  AddPlotEntity(std::move(image), true);
}

// Coordinates --------------------------------------------------------------------------

TPoint3 TkqHPGLReader::ToPlotter(const TPoint3& p) const {
  // Turns plotter units counter-clockwise by Rotation: at 90, (10, 0) becomes (0, 10). Any
  // Rotation other than 90, 180 or 270 leaves the point as it is.
  switch (Rotation) {
    case 90:
      return {-p.Y, p.X, p.Z};
    case 180:
      return {-p.X, -p.Y, p.Z};
    case 270:
      return {p.Y, -p.X, p.Z};
    default:
      return p;
  }
}

// Undoes ToPlotter: at 90, (0, 10) returns to (10, 0). AddText uses it to move the unrotated pen
// by an advance measured on paper.
TPoint3 TkqHPGLReader::FromPlotter(const TPoint3& p) const {
  switch (Rotation) {
    case 90:
      return {p.Y, -p.X, p.Z};
    case 180:
      return {-p.X, -p.Y, p.Z};
    case 270:
      return {-p.Y, p.X, p.Z};
    default:
      return p;
  }
}

// Position stays unrotated; only the returned point is turned by ToPlotter. A relative p is added
// as given, because ReadParameters has already applied the factors. An absolute p under scaling
// also gets the offset. Example: SC 0,100,0,100 over P1 (0, 0) and P2 (8128, 10160) gives factors
// 81.28 and 101.6, so user (50, 50) lands at (4064, 5080).
TPoint3 TkqHPGLReader::TransformPoint(bool relative, const TPoint3& p) {
  if (relative) {
    Position.X += p.X;
    Position.Y += p.Y;
  } else if (Scaling) {
    // The window's minimum lands on P1: user (x, y) times the factors plus this offset.
    Position.X = p.X + p1x_ - winX0_ * ScaleX;
    Position.Y = p.Y + p1y_ - winY0_ * ScaleY;
  } else {
    Position.X = p.X;
    Position.Y = p.Y;
  }
  Position.X = Clamp(Position.X, -kMaxCoordinate, kMaxCoordinate);
  Position.Y = Clamp(Position.Y, -kMaxCoordinate, kMaxCoordinate);
  TPoint3 r = ToPlotter(Position);
  // Z is 1 for a point reached with the pen up in polygon mode, and 0 otherwise.
  r.Z = polygonMode_ && !penDown_ ? 1 : 0;
  return r;
}

// Example of isotropic scaling: P1 (0, 0), P2 (1000, 500) and a window of 0..10 by 0..10 give
// factors 100 and 50, so s = 50 and padX = 250. The window's minimum moves to -5, and user x = 0
// lands at 0 * 50 + 0 - (-5 * 50) = 250, centring the 500-unit picture in 1000.
void TkqHPGLReader::UpdateScale() {
  const double wx = winX1_ - winX0_, wy = winY1_ - winY0_;
  if (scaleType_ == 2) {
    // Point-factor scaling: the window's maximum holds plotter units per user unit.
    ScaleX = winX1_;
    ScaleY = winY1_;
  } else {
    // A window of no width or height cannot be fitted: the last scaling stays.
    if (wx == 0 || wy == 0 || !std::isfinite(wx) || !std::isfinite(wy)) return;
    ScaleX = (p2x_ - p1x_) / wx;
    ScaleY = (p2y_ - p1y_) / wy;
    if (scaleType_ == 1) {
      // Isotropic: the smaller factor for both, the window centred in P1-P2.
      const double s = std::min(std::fabs(ScaleX), std::fabs(ScaleY));
      const double sx = std::copysign(s, ScaleX), sy = std::copysign(s, ScaleY);
      // Centring moves the window's minimum: keep P1 where the window's minimum lands.
      const double padX = ((p2x_ - p1x_) - sx * wx) / 2, padY = ((p2y_ - p1y_) - sy * wy) / 2;
      ScaleX = sx;
      ScaleY = sy;
      winX0_ -= padX / sx;
      winY0_ -= padY / sy;
      winX1_ = winX0_ + wx;
      winY1_ = winY0_ + wy;
    }
  }
  // Scaling turns on only after factors were set; a window that cannot be fitted leaves Scaling as
  // it was.
  Scaling = true;
  scalePending_ = false;
}

// Entities -----------------------------------------------------------------------------

void TkqHPGLReader::StartPage() {
  // The Add methods call this lazily, when PG has asked for a page or no page exists yet, so a PG
  // with nothing drawn after it makes no empty page.
  newPage_ = false;
  ++PageCount;
  char name[16];
  // %.2d pads to two digits: page 3 is "Page03" and page 12 is "Page12".
  std::snprintf(name, sizeof name, "Page%.2d", PageCount);
  // The first page reuses the layout that Run kept; each later page appends a layout of kind 2
  // without a block name.
  if (PageCount == 1) {
    layout_ = converter_.Layouts.front().get();
  } else {
    converter_.Layouts.push_back(std::make_unique<TkqDXFLayout>());
    layout_ = converter_.Layouts.back().get();
    layout_->Kind = 2;
    layout_->BlockName.clear();
  }
  layout_->Name = name;
  layout_->LayoutIndex = PageCount - 1;
  layout_->Converter = &converter_;
  // The previous page's containers are closed so nothing gathers across pages.
  openPolys_.clear();
  openHatch_ = nullptr;
}

// Strokes, and fills at full shading, use the pen colour. A Shading below 1 comes only from FT 10.
// For fills, the default pen then turns grey: Shading 0.25 gives 255 - 64 = 191 in each channel.
// Other colours move each channel towards 255: a channel of 0 at Shading 0.5 becomes 255 - 128 =
// 127.
TkqColor TkqHPGLReader::PenColor(bool filled) const {
  const TkqColor color = Pens[static_cast<size_t>(Pen)].Color;
  if (!filled || Shading >= 1) return color;
  if (color == kHPGLDefaultPenColor) {
    const TkqColor grey = static_cast<TkqColor>(255 - std::lround(255 * Shading));
    return grey | grey << 8 | grey << 16;
  }
  auto fade = [this](TkqColor c, int shift) {
    const double v = static_cast<double>((c >> shift) & 0xFF);
    return static_cast<TkqColor>(255 - std::lround((255 - v) * Shading)) << shift;
  };
  return fade(color, 0) | fade(color, 8) | fade(color, 16);
}

// Stretches an entity's source range to the current position, so a container that gathers several
// commands spans all of them. Offsets double for UTF-16 input.
void TkqHPGLReader::ExtendSource(TkqDXFEntity& entity) const {
  const size_t scale = converted_.empty() ? 1 : 2;
  const size_t size = converter_.Source().size();
  entity.SetSourceEnd(converter_.SourceBegin() + std::min(pos_ * scale, size));
}

// Input that is too long is split into open pieces of step + 1 points, where step is half of
// kMaxPoints, each piece starting where the last one ended. A closed line is first closed by
// repeating its first point.
void TkqHPGLReader::AddFlatLine(std::span<const TPoint3> points, bool closed) {
  if (newPage_ || !layout_) StartPage();
  const size_t stored = points.size() + (closed ? 1 : 0);
  if (stored >= TkqFlatPoly::kMaxPoints) {
    // Longer than one container holds: in pieces that share their end points.
    std::vector<TPoint3> all(points.begin(), points.end());
    if (closed) all.push_back(all.front());
    const size_t step = TkqFlatPoly::kMaxPoints / 2;
    for (size_t i = 0; i + 1 < all.size(); i += step)
      AddFlatLine(std::span(all).subspan(i, std::min(step + 1, all.size() - i)), false);
    return;
  }
  const TkqColor color = PenColor(false);
  const float weight = Pens[static_cast<size_t>(Pen)].Width;
  lastWasText_ = false;
  openHatch_ = nullptr;
  // Only the strokes of one pen gather: a stroke of another pen closes the container, so
  // every stroke is drawn over what the plot drew before it (a white pen drawn to mask
  // earlier strokes stays on top).
  if (!openPolys_.empty()) {
    TkqFlatPoly& flat = *openPolys_.back();
    // CanTake decides whether the points fit the open container with the same colour and weight.
    // If they do not, the container is closed and a new one started.
    if (flat.CanTake(points.size(), closed, color, weight)) {
      flat.Add(points, closed, color, weight, flat.Layer);
      ExtendSource(flat);
      return;
    }
    openPolys_.clear();
  }
  auto flat = std::make_unique<TkqFlatPoly>();
  flat->Add(points, closed, color, weight, nullptr);
  // AddPlotEntity returns null when the section refuses the entity, and nothing is then left open.
  auto* raw = static_cast<TkqFlatPoly*>(AddPlotEntity(std::move(flat), false));
  if (raw) openPolys_.push_back(raw);
}

// Consecutive solid fills that the open container can take gather into it. AddPlotEntity clears
// openHatch_ before it returns, so the assignment below makes the new container the open one.
void TkqHPGLReader::AddFlatFill(const std::vector<std::vector<TPoint3>>& loops) {
  if (newPage_ || !layout_) StartPage();
  const TkqColor color = PenColor(true);
  if (openHatch_ && openHatch_->CanTake(loops, color)) {
    openHatch_->Add(loops, color, openHatch_->Layer);
    ExtendSource(*openHatch_);
    lastWasText_ = false;
    return;
  }
  auto flat = std::make_unique<TkqFlatHatch>();
  flat->Add(loops, color, nullptr);
  openHatch_ = static_cast<TkqFlatHatch*>(AddPlotEntity(std::move(flat), true));
}

// Every entity passes through here. It starts a page when one is due, spans the source from
// commandStart_ to pos_ (doubled for UTF-16 and capped at the source size), and takes the page as
// its layout index and the pen's colour. It is loaded only after the entities section accepts it;
// null means it was refused.
TkqDXFEntity* TkqHPGLReader::AddPlotEntity(std::unique_ptr<TkqDXFEntity> entity, bool filled) {
  if (newPage_ || !layout_) StartPage();
  TkqDXFEntity* raw = entity.get();
  const char* base = converter_.SourceBegin();
  const size_t scale = converted_.empty() ? 1 : 2;
  const size_t size = converter_.Source().size();
  raw->SetSourceStart(base + std::min(commandStart_ * scale, size));
  raw->SetSourceEnd(base + std::min(pos_ * scale, size));
  raw->SetLayoutIndex(PageCount - 1);
  const TkqHPGLPen& pen = Pens[static_cast<size_t>(Pen)];
  raw->SetColor(PenColor(filled));
  // Nothing joins a container that would then lie under this entity. Only labels let
  // polylines of a pen go on gathering across them: a label seldom crosses a line, and
  // plots put one between almost every two strokes.
  openHatch_ = nullptr;
  if (!dynamic_cast<TkqFlatPoly*>(raw) && !dynamic_cast<TkqDXFText*>(raw)) openPolys_.clear();
  if (auto* line = dynamic_cast<TkqDXFPenLine*>(raw)) {
    line->LineWeight = pen.Width;
    // The LT line type applies to strokes only; fills never get it.
    if (lineType_ && !filled) {
      raw->SetLineType(lineType_);
      line->LineTypeRule = TkqLineTypeRule::Own;
    }
  } else if (auto* text = dynamic_cast<TkqDXFText*>(raw)) {
    text->LineWeight = pen.Width;
  }
  raw->SetConverter(&converter_);
  // OnCreateEntity sees the entity before it is added to the section.
  if (converter_.OnCreateEntity) converter_.OnCreateEntity(*raw);
  if (!converter_.EntitiesSection()->AddEntity(entity)) return nullptr;
  converter_.LoadEntity(*raw);
  // lastWasText_ tells Label whether a new label continues the previous label's line start.
  lastWasText_ = dynamic_cast<TkqDXFText*>(raw) != nullptr;
  return raw;
}

// Edges count as inside, and with no IW window every point is inside.
bool TkqHPGLReader::Inside(const TPoint3& p) const {
  return !clip_ || (p.X >= clipX0_ && p.X <= clipX1_ && p.Y >= clipY0_ && p.Y <= clipY1_);
}

// Fewer than two points draw nothing. When any point lies outside the IW window, each segment is
// cut by ClipSegment: a segment entering the window starts a new piece, one leaving it ends the
// piece, and one running inside extends it. A closed line is walked over its closing segment too,
// but its pieces come out open.
void TkqHPGLReader::AddLine(const std::vector<TPoint3>& points, bool closed) {
  if (points.size() < 2) return;
  if (clip_ &&
      !std::all_of(points.begin(), points.end(), [this](const TPoint3& p) { return Inside(p); })) {
    // The pieces inside the window, each its own polyline.
    std::vector<TPoint3> piece;
    const size_t n = points.size() + (closed ? 1 : 0);
    for (size_t i = 0; i + 1 < n; ++i) {
      const TPoint3& a = points[i];
      const TPoint3& b = points[(i + 1) % points.size()];
      double t0 = 0, t1 = 1;
      if (!ClipSegment(a, b, clipX0_, clipY0_, clipX1_, clipY1_, t0, t1)) {
        EmitLine(piece, false);
        piece.clear();
        continue;
      }
      if (t0 > 0 || piece.empty()) {
        EmitLine(piece, false);
        piece.assign(1, Lerp(a, b, t0));
      }
      piece.push_back(Lerp(a, b, t1));
      if (t1 < 1) {
        EmitLine(piece, false);
        piece.clear();
      }
    }
    EmitLine(piece, false);
    return;
  }
  EmitLine(points, closed);
}

// Without a line type, the points go into a flat container. With one, each line becomes its own
// TkqHPGLPolyline carrying the type, with flag bit 1 marking it closed.
void TkqHPGLReader::EmitLine(const std::vector<TPoint3>& points, bool closed) {
  // The pieces of a cut line are not cut again: a point on the window's edge may lie a
  // rounding outside it.
  if (points.size() < 2) return;
  if (!lineType_) return AddFlatLine(points, closed);
  auto poly = std::make_unique<TkqHPGLPolyline>();
  poly->Coords.reserve(points.size() * 2);
  for (const TPoint3& p : points) poly->AddPoint(p.X, p.Y);
  if (closed) poly->Flags |= 1;
  AddPlotEntity(std::move(poly), false);
}

// Loops are clipped first, and any loop left with fewer than three points is dropped. FT 11 with a
// defined pattern goes to AddPatternFill, a solid even-odd fill goes to a flat container, and FT 3
// or 4 or a non-zero fill becomes a TkqCADHatch.
void TkqHPGLReader::AddFill(const std::vector<std::vector<TPoint3>>& given, bool nonZero) {
  std::vector<std::vector<TPoint3>> loops =
      clip_ ? ClipLoops(given, clipX0_, clipY0_, clipX1_, clipY1_) : given;
  std::erase_if(loops, [](const std::vector<TPoint3>& loop) { return loop.size() < 3; });
  if (loops.empty()) return;
  if (FillType == 11 && patternIndex_ >= 1 &&
      patterns_[static_cast<size_t>(patternIndex_ - 1)].Width > 0)
    return AddPatternFill(loops, nonZero);
  const bool hatched = FillType == 3 || FillType == 4;
  if (!hatched && !nonZero) return AddFlatFill(loops);
  auto hatch = std::make_unique<TkqCADHatch>();
  if (hatched) {
    // Spacing 0 means one hundredth of the P1-P2 diagonal.
    double spacing = HatchSpacing;
    // Example: P1 (0, 0) and P2 (8128, 10160) have a diagonal of about 13011, which gives a
    // spacing of about 130. The spacing is never below 1.
    if (spacing <= 0) spacing = std::hypot(p2x_ - p1x_, p2y_ - p1y_) / 100;
    spacing = std::max(spacing, 1.0);
    for (int k = 0; k < (FillType == 4 ? 2 : 1); ++k) {
      TkqHatchPatternLine line;
      // Rotation is added so the hatch turns with the page. Offset steps each line one spacing
      // along its normal, and FT 4 adds a second family at 90.
      line.Angle = HatchAngle + 90.0 * k + Rotation;
      const double a = line.Angle * kDegToRad;
      line.Offset = {-std::sin(a) * spacing, std::cos(a) * spacing, 0};
      hatch->PatternLines.push_back(line);
    }
    hatch->PatternName = FillType == 4 ? "CROSSHATCH" : "HATCH";
  } else {
    hatch->Solid = true;
    hatch->PatternName = "SOLID";
  }
  hatch->NonZeroWinding = nonZero;
  hatch->AddPolygonLoops(loops);
  // Only a solid hatch is passed as filled, so shading changes its colour while hatch lines keep
  // the pen colour.
  AddPlotEntity(std::move(hatch), !hatched);
}

// Units beyond ASCII, and the backslash, become \U+XXXX escapes: U+00E9 gives "\U+00E9". Escaping
// the backslash too keeps a literal one from starting an escape.
void TkqHPGLReader::AddText(const std::string& text, std::u16string_view wide, const TPoint3& at) {
  auto entity = std::make_unique<TkqDXFText>();
  if (TkqDXFStyle* style = converter_.FindStyle("STANDARD")) entity->ApplyStyle(style);
  if (wide.empty()) {
    entity->SetText(text);
  } else {
    // A UTF-16 label keeps every character: those beyond ASCII go in as Unicode escapes,
    // which the text resolves to UTF-16 without any code page.
    std::string escaped;
    for (char16_t ch : wide) {
      if (ch < 0x80 && ch != '\\') {
        escaped.push_back(static_cast<char>(ch));
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(ch));
        escaped += buf;
      }
    }
    entity->SetText(std::move(escaped));
  }
  entity->Point = at;
  entity->Height = CharHeight;
  // A label is kept or left out whole, by where it starts.
  const bool kept = Inside(at);
  // A width factor of zero or less, as SI without numbers leaves it, is drawn as 1.
  entity->WidthFactor = static_cast<float>(WidthFactor > 0 ? WidthFactor : 1);
  entity->Rotation = static_cast<float>(std::fmod(Rotation + Direction, 360.0));
  const float widthFactor = entity->WidthFactor;
  TkqDXFEntity* raw = kept ? AddPlotEntity(std::move(entity), false) : nullptr;
  // A kept label that the section refused leaves the pen where it was; a label left out by the
  // window still moves the pen.
  if (kept && !raw) return;
  // The pen moves on past the text along its direction.
  const double a = (Rotation + Direction) * kDegToRad;
  double advance = 0;
  const TBox3 box = raw ? raw->GetBox() : EmptyBox3();
  // An unrotated label advances by its measured width. Otherwise the advance is estimated at 0.75
  // of the height per byte times the width factor, so 4 bytes at height 100 advance 300.
  if (!IsBadBox3(box) && Rotation == 0 && Direction == 0) {
    advance = box.BottomRight.X - at.X;
  } else {
    advance = static_cast<double>(text.size()) * CharHeight * widthFactor * 0.75;
  }
  if (!std::isfinite(advance) || advance < 0) advance = 0;
  // The advance is a vector on paper; FromPlotter takes it back into the unrotated frame that
  // Position uses.
  const TPoint3 moved = FromPlotter({std::cos(a) * advance, std::sin(a) * advance, 0});
  Position.X += moved.X;
  Position.Y += moved.Y;
}

// Commands -----------------------------------------------------------------------------

void TkqHPGLReader::Command(char a, char b) {
  // Each handler reads its own parameters. Commands that reach the default branch only have their
  // numbers skipped and a report made.
  switch (Code(a, b)) {
    case Code('I', 'N'):
    case Code('D', 'F'):
      // IN and DF skip their numbers before Reset, so any quoted text among them is cleared with
      // Title. BP resets first, so its quoted title survives SkipRest.
      SkipRest();
      Reset();
      return;
    case Code('B', 'P'): {
      Reset();
      SkipRest();
      return;
    }
    case Code('P', 'U'):
      // PU and PD set the pen and keep the absolute or relative mode; PA and PR keep the pen and
      // set the mode.
      return Plot(false, -1);
    case Code('P', 'D'):
      return Plot(true, -1);
    case Code('P', 'A'):
      return Plot(penDown_, 0);
    case Code('P', 'R'):
      return Plot(penDown_, 1);
    case Code('P', 'E'):
      return PolylineEncoded();
    case Code('S', 'P'): {
      ReadParameters(false, 1);
      const double n = params_.empty() ? 1 : params_[0];
      // Pens 0 to 256 are accepted, with a fraction cut (2.7 selects pen 2); any other number
      // selects pen 1.
      Pen = (n >= 0 && n <= 256) ? static_cast<int>(n) : 1;
      SkipRest();
      return;
    }
    case Code('P', 'W'): {
      ReadParameters(false, 2);
      SkipRest();
      if (params_.empty()) {
        // PW with no width sets the selected pen to 0.35.
        Pens[static_cast<size_t>(Pen)].Width = 0.35f;
        return;
      }
      double w = params_[0];
      // Relative units read the width as a percentage of the P1-P2 diagonal, converted through
      // kPlotterUnitsPerMm.
      if (widthUnitsRelative_)
        w = w / 100 * std::hypot(p2x_ - p1x_, p2y_ - p1y_) / kPlotterUnitsPerMm;
      if (!(w >= 0 && w <= kMaxPenWidth)) {
        w = Clamp(w, 0, kMaxPenWidth);
        Repaired("pen width out of range (clamped)");
      }
      // A second number chooses the pen; without one, the selected pen changes.
      const int n = params_.size() > 1 && params_[1] >= 0 && params_[1] <= 256
                        ? static_cast<int>(params_[1])
                        : Pen;
      Pens[static_cast<size_t>(n)].Width = static_cast<float>(w);
      return;
    }
    case Code('W', 'U'):
      ReadParameters(false, 1);
      SkipRest();
      // WU 1 selects relative widths; any other value, or none, selects absolute ones.
      widthUnitsRelative_ = !params_.empty() && params_[0] == 1;
      return;
    case Code('P', 'C'):
      return PenColour();
    case Code('N', 'P'):
    case Code('C', 'O'):
    case Code('C', 'R'):
      SkipRest();
      return;
    case Code('L', 'T'): {
      ReadParameters(false, 3);
      SkipRest();
      // No number, or one outside -8 to 8, means no line type, so lines go into flat containers.
      lineType_ = nullptr;
      if (!params_.empty() && params_[0] >= -8 && params_[0] <= 8)
        lineType_ = lineTypes_[static_cast<int>(params_[0]) + 8];
      return;
    }
    case Code('F', 'T'):
      return FillTypeCommand();
    case Code('S', 'C'):
      return Scale();
    case Code('I', 'P'):
      return InputP1P2(false);
    case Code('I', 'R'):
      return InputP1P2(true);
    case Code('I', 'W'):
      return InputWindow();
    case Code('R', 'F'):
      return RasterFillDefinition();
    case Code('R', 'O'): {
      ReadParameters(false, 1);
      SkipRest();
      // On portrait paper the angle adds to the current rotation, and otherwise it replaces it;
      // the sum is wrapped and cut down to a multiple of 90. RO 135 on a portrait page at 90 gives
      // 225, and then 180.
      const int angle = params_.empty() ? 0 : static_cast<int>(Clamp(params_[0], 0, 360));
      int r = PaperLength >= PaperWidth ? Rotation + angle : angle;
      r = ((r % 360) + 360) % 360;
      Rotation = r - r % 90;
      return;
    }
    case Code('P', 'S'): {
      ReadParameters(false, 2);
      SkipRest();
      // PS changes the paper only when the reader was built with the plot-size option.
      if (!plotSizeOption_ || params_.size() < 2) return;
      PaperWidth = Clamp(params_[0], 1, kMaxCoordinate);
      PaperLength = Clamp(params_[1], 1, kMaxCoordinate);
      Rotation = PaperLength > PaperWidth ? 90 : 0;
      return;
    }
    case Code('C', 'I'):
      return Circle();
    case Code('A', 'A'):
      return Arc(false);
    case Code('A', 'R'):
      return Arc(true);
    case Code('A', 'T'):
      return ArcThree(false);
    case Code('R', 'T'):
      return ArcThree(true);
    case Code('E', 'A'):
      return Rectangle(false, false);
    case Code('E', 'R'):
      return Rectangle(true, false);
    case Code('R', 'A'):
      return Rectangle(false, true);
    case Code('R', 'R'):
      return Rectangle(true, true);
    case Code('E', 'W'):
      return Wedge(false);
    case Code('W', 'G'):
      return Wedge(true);
    case Code('P', 'M'):
      return PolygonMode();
    case Code('E', 'P'):
      SkipRest();
      return FillPolygon(true);
    case Code('F', 'P'):
      return FillPolygon(false);
    case Code('B', 'Z'):
      return Bezier(false);
    case Code('B', 'R'):
      return Bezier(true);
    case Code('L', 'B'):
      return Label();
    case Code('D', 'T'): {
      // The terminator is the very next character.
      if (!AtEnd()) terminator_ = static_cast<char>(Next());
      while (Peek() == ',' || Peek() == ' ') ++pos_;
      // An optional mode digit and a ';' may follow, and both are consumed.
      if (Peek() == '0' || Peek() == '1') ++pos_;
      if (Peek() == ';') ++pos_;
      return;
    }
    case Code('S', 'I'):
    case Code('S', 'R'): {
      ReadParameters(false, 2);
      SkipRest();
      if (params_.size() < 2) {
        CharHeight = 162.28;
        // Without a size, SI leaves a width factor of 0, which AddText draws as 1; SR leaves 1.
        WidthFactor = a == 'S' && b == 'I' ? 0 : 1;
        return;
      }
      // Example: SI 0.19,0.27 gives a height of 0.27 * 400 = 108 and a width factor of 2 * 0.19 /
      // 0.27, about 1.41.
      double w = params_[0], h = params_[1];
      if (b == 'R') {
        // Percentages of P2 - P1, taken back to centimetres.
        w = w / 100 * std::fabs(p2x_ - p1x_) / 400;
        h = h / 100 * std::fabs(p2y_ - p1y_) / 400;
      }
      // A zero height keeps the previous size.
      if (h == 0) return;
      double height = std::fabs(h) * 1016 / 2.54;
      if (height > kMaxCharHeight) {
        height = kMaxCharHeight;
        Repaired("character size out of range (clamped)");
      }
      CharHeight = height;
      WidthFactor = Clamp(std::fabs(2 * w / h), 0.01, 100);
      return;
    }
    case Code('D', 'I'):
    case Code('D', 'R'): {
      ReadParameters(false, 2);
      SkipRest();
      if (params_.size() < 2 || (params_[0] == 0 && params_[1] == 0)) {
        Direction = 0;
        return;
      }
      double run = params_[0], rise = params_[1];
      if (b == 'R') {
        // DR weights run and rise by the P1-P2 extents.
        run *= p2x_ - p1x_;
        rise *= p2y_ - p1y_;
      }
      // Degrees from run and rise: DI 0,1 gives 90, and DI 1,-1 gives -45, which wraps to 315.
      Direction = std::atan2(rise, run) / kDegToRad;
      if (Direction < 0) Direction += 360;
      return;
    }
    case Code('L', 'O'):
      ReadParameters(false, 1);
      SkipRest();
      // Clamped to 1..21; Label folds values above 10 down by 10.
      labelOrigin_ = params_.empty() ? 1 : static_cast<int>(Clamp(params_[0], 1, 21));
      return;
    case Code('C', 'P'):
      return CharPlot();
    case Code('P', 'G'):
      SkipRest();
      // The page itself starts only when something is next drawn.
      newPage_ = true;
      return;
    case Code('M', 'C'):
      ReadParameters(false, 2);
      SkipRest();
      if (params_.size() == 2)
        pcl_.SetLogicalOperation(static_cast<int>(Clamp(params_[1], 0, 255)));
      return;
    default:
      break;
  }
  // Commands that change nothing this reader draws, and ones it cannot draw yet.
  SkipRest();
  switch (Code(a, b)) {
    case Code('S', 'D'):
    case Code('S', 'S'):
    case Code('S', 'A'):
    case Code('A', 'D'):
    case Code('C', 'S'):
    case Code('C', 'A'):
    case Code('L', 'A'):
    case Code('T', 'R'):
    case Code('Q', 'L'):
    case Code('M', 'G'):
    case Code('B', 'L'):
    case Code('P', 'P'):
    case Code('N', 'R'):
    case Code('E', 'C'):
    case Code('V', 'S'):
    case Code('O', 'I'):
    case Code('O', 'P'):
    case Code('O', 'S'):
    case Code('O', 'E'):
    case Code('O', 'H'):
    case Code('O', 'W'):
    case Code('O', 'F'):
    case Code('O', 'A'):
    case Code('O', 'C'):
    case Code('O', 'O'):
    case Code('O', 'T'):
    case Code('O', 'D'):
    case Code('I', 'M'):
    case Code('E', 'S'):
    case Code('S', 'T'):
    case Code('S', 'M'):
    case Code('S', 'L'):
    case Code('U', 'L'):
    case Code('P', 'T'):
    case Code('T', 'D'):
    case Code('F', 'N'):
    case Code('F', 'I'):
    case Code('D', 'V'):
    case Code('D', 'S'):
    case Code('D', 'L'):
      Unsupported(std::string(1, a) + b + " (not applied)");
      return;
    default:
      Unsupported(std::string(1, a) + b + " (unknown command)");
  }
}

// Numbers come in batches from ReadParameters, and an odd last number is dropped. With the pen up
// outside polygon mode, the points only move the pen. Otherwise each batch is one polyline from
// the current position through its points, so a long PD list becomes polylines that meet at their
// ends; in polygon mode the points go into the rings instead.
void TkqHPGLReader::Plot(bool penDown, int relative) {
  penDown_ = penDown;
  lastWasText_ = false;
  if (relative >= 0) relative_ = relative == 1;
  std::vector<TPoint3> points;
  for (;;) {
    const bool more = ReadParameters(true);
    const size_t n = params_.size() / 2 * 2;
    if (n > 0) {
      if (!penDown_ && !polygonMode_) {
        for (size_t i = 0; i < n; i += 2)
          TransformPoint(relative_, {params_[i], params_[i + 1], 0});
      } else {
        points.clear();
        points.push_back(ToPlotter(Position));
        for (size_t i = 0; i < n; i += 2)
          points.push_back(TransformPoint(relative_, {params_[i], params_[i + 1], 0}));
        if (polygonMode_) {
          if (polygon_.empty()) polygon_.push_back({{points.front()}, false});
          for (size_t i = 1; i < points.size(); ++i) {
            TRing& ring = polygon_.back();
            // A pen-up move starts a new ring, unless the current ring holds only its start point;
            // that start then moves to where the pen lands.
            if (!penDown_) {
              // A move inside a polygon starts a sub-polygon where it lands.
              if (ring.Points.size() <= 1)
                ring.Points.assign(1, points[i]);
              else
                polygon_.push_back({{points[i]}, false});
            } else {
              ring.Points.push_back(points[i]);
              // Drawn marks a ring with at least one pen-down edge, and EP outlines only such
              // rings.
              ring.Drawn = true;
            }
          }
        } else {
          AddLine(points, false);
        }
      }
    }
    if (!more || AtEnd() || converter_.StopRequested()) break;
  }
}

// Reads a PE list up to ';', a zero byte or ESC. '<' (pen up) and '=' (absolute) apply to the next
// point only; '7' (base 32) and '>' (fraction bits) apply to the rest of the list. ':' changes the
// pen after ending the current polyline. Coordinates are relative unless '=' came just before.
void TkqHPGLReader::PolylineEncoded() {
  bool base32 = false;
  bool penUp = false;
  bool absolute = false;
  int fraction = 0;
  std::vector<TPoint3> points;
  auto flush = [&] {
    if (points.size() >= 2) AddLine(points, false);
    points.clear();
  };
  // One number: base-64 (or base-32) digits, least significant first; the last digit
  // comes from the upper range. Bits past 31 are dropped so shifts stay in range.
  auto number = [&](int64_t& out) {
    // Example in base 64: bytes 73 and then 192 give 10 plus 1 shifted by 6, which is 74. The low
    // bit is the sign, so the number is 74 / 2 = 37; an odd value such as 5 gives -2.
    uint64_t value = 0;
    int shift = 0;
    bool capped = false;
    for (;;) {
      if (AtEnd()) return false;
      const int c = Peek();
      // Bytes from 63 up to hiStart are digits with more to follow; bytes from hiStart to hiEnd
      // are the last digit. Each digit is its byte minus the start of its range.
      const int lo = 63, hiStart = base32 ? 95 : 191, hiEnd = base32 ? 126 : 254;
      if (c >= lo && c < hiStart) {
        ++pos_;
        if (shift < kMaxPEBits)
          value |= static_cast<uint64_t>(c - lo) << shift;
        else
          capped = true;
        shift += base32 ? 5 : 6;
      } else if (c >= hiStart && c <= hiEnd) {
        ++pos_;
        if (shift < kMaxPEBits)
          value |= static_cast<uint64_t>(c - hiStart) << shift;
        else
          capped = true;
        break;
      } else {
        return false;
      }
    }
    // Bits past kMaxPEBits are dropped before the sign is taken.
    value &= (uint64_t{1} << kMaxPEBits) - 1;
    if (capped) Repaired("PE number longer than 31 bits (cut)");
    out = (value & 1) ? -static_cast<int64_t>(value >> 1) : static_cast<int64_t>(value >> 1);
    return true;
  };
  for (;;) {
    if (AtEnd() || converter_.StopRequested()) break;
    const int c = Peek();
    if (c == ';' || c == 0) {
      ++pos_;
      break;
    }
    if (c == 0x1B) break;
    ++pos_;
    int64_t v = 0;
    switch (c) {
      case '7':
        base32 = true;
        continue;
      case ':':
        if (number(v)) {
          flush();
          if (v >= 0 && v <= 256) Pen = static_cast<int>(v);
        }
        continue;
      case '<':
        penUp = true;
        continue;
      case '=':
        absolute = true;
        continue;
      case '>':
        // Coordinates are divided by 2 to this power, 0 to 26: with 2, a value of 10 reads as 2.5.
        if (number(v)) fraction = static_cast<int>(std::clamp<int64_t>(v, 0, 26));
        continue;
      case '\r':
      case '\n':
      case ' ':
        continue;
      default:
        break;
    }
    // Not a flag: the byte is put back and read as the first digit of X.
    --pos_;
    int64_t x = 0, y = 0;
    if (!number(x) || !number(y)) {
      // Not a digit of this mode: passed over.
      if (!AtEnd() && pos_ < data_.size() && Peek() != ';' && Peek() != 0x1B) ++pos_;
      continue;
    }
    const double f = std::ldexp(1.0, -fraction);
    TPoint3 p{static_cast<double>(x) * f, static_cast<double>(y) * f, 0};
    // The factors are applied here; TransformPoint adds the window offset for an absolute point.
    if (Scaling) {
      p.X *= ScaleX;
      p.Y *= ScaleY;
    }
    const bool up = penUp;
    penUp = false;
    const bool wasAbsolute = absolute;
    absolute = false;
    // A pen-up point ends the current polyline and moves the pen. In polygon mode it also starts a
    // new ring, or moves a ring that holds only its start.
    if (up) {
      flush();
      TransformPoint(!wasAbsolute, p);
      if (polygonMode_) {
        if (polygon_.empty() || polygon_.back().Points.size() > 1)
          polygon_.push_back({{ToPlotter(Position)}, false});
        else
          polygon_.back().Points.assign(1, ToPlotter(Position));
      }
      continue;
    }
    if (points.empty()) points.push_back(ToPlotter(Position));
    const bool saved = penDown_;
    // penDown_ is raised for the call so that TransformPoint gives Z = 0, as for a drawn point;
    // the pen state from before PE is restored afterwards.
    penDown_ = true;
    points.push_back(TransformPoint(!wasAbsolute, p));
    penDown_ = saved;
    if (polygonMode_) {
      if (polygon_.empty()) polygon_.push_back({{points.front()}, false});
      polygon_.back().Points.push_back(points.back());
      polygon_.back().Drawn = true;
      // In polygon mode the points go into the ring, and only the last one stays as the start of
      // the next edge.
      points.erase(points.begin(), points.end() - 1);
    }
  }
  // Outside polygon mode, the last polyline is added here.
  if (polygonMode_)
    points.clear();
  else
    flush();
}

namespace {

// Points of an arc about a centre, from a start angle through a sweep (degrees), with
// at most one point per `chord` degrees.
void ArcPoints(const TPoint3& centre, double radius, double start, double sweep, double chord,
               int maxPoints, std::vector<TPoint3>& out) {
  // A non-finite chord is read as 5 degrees, and any chord is held to 0.5..180. steps is
  // ceil(|sweep| / chord), held to 1..maxPoints, and steps + 1 points are appended with both ends
  // included: a sweep of 90 at 5 degrees gives 18 steps and 19 points. out is not cleared, so
  // Wedge can put the centre first.
  chord = std::clamp(std::isfinite(chord) ? std::fabs(chord) : 5.0, 0.5, 180.0);
  const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / chord)), 1, maxPoints);
  for (int i = 0; i <= steps; ++i) {
    const double a = (start + sweep * i / steps) * kDegToRad;
    out.push_back({centre.X + radius * std::cos(a), centre.Y + radius * std::sin(a), 0});
  }
}

}  // namespace

// AA and AR: the centre comes from the numbers, and the radius and start angle from the pen. With
// the pen up outside polygon mode nothing is drawn, but the pen still moves to the arc's end.
void TkqHPGLReader::Arc(bool relative) {
  ReadParameters(false, 4);
  SkipRest();
  if (params_.size() < 3) return;
  double sweep = params_[2];
  if (std::fabs(sweep) > 360) {
    sweep = std::clamp(sweep, -360.0, 360.0);
    Repaired("arc angle out of range (clamped)");
  }
  double cx = params_[0], cy = params_[1];
  if (Scaling) {
    cx *= ScaleX;
    cy *= ScaleY;
  }
  TPoint3 centre;
  if (relative) {
    centre = {Position.X + cx, Position.Y + cy, 0};
  } else if (Scaling) {
    centre = {cx + p1x_ - winX0_ * ScaleX, cy + p1y_ - winY0_ * ScaleY, 0};
  } else {
    centre = {cx, cy, 0};
  }
  // A single negative factor mirrors the plot, so the sweep changes sign.
  if (Scaling && ScaleX * ScaleY < 0) sweep = -sweep;
  const double radius = std::hypot(Position.X - centre.X, Position.Y - centre.Y);
  const double start = std::atan2(Position.Y - centre.Y, Position.X - centre.X) / kDegToRad;
  const double end = start + sweep;
  const TPoint3 endPoint{centre.X + radius * std::cos(end * kDegToRad),
                         centre.Y + radius * std::sin(end * kDegToRad), 0};
  if (penDown_ || polygonMode_) {
    // Outside polygon mode, a zero radius or zero sweep draws nothing; in polygon mode the points
    // still join the ring.
    if (polygonMode_ || (radius > 0 && sweep != 0)) {
      std::vector<TPoint3> points;
      ArcPoints(centre, radius, start, sweep, params_.size() > 3 ? params_[3] : 5, kMaxCurvePoints,
                points);
      for (TPoint3& p : points) p = ToPlotter(p);
      if (polygonMode_) {
        if (polygon_.empty()) polygon_.push_back({{ToPlotter(Position)}, false});
        TRing& ring = polygon_.back();
        ring.Points.insert(ring.Points.end(), points.begin() + 1, points.end());
        ring.Drawn = true;
      } else if (clip_ && !(Inside(ToPlotter({centre.X - radius, centre.Y - radius, 0})) &&
                            Inside(ToPlotter({centre.X + radius, centre.Y + radius, 0})))) {
        // An arc whose bounding square leaves the IW window is drawn as points, so that AddLine
        // can cut it.
        AddLine(points, false);
      } else if (std::fabs(sweep) >= 360) {
        // A sweep of 360, after clamping, is a whole circle.
        auto circle = std::make_unique<TkqDXFCircle>();
        circle->Point1 = ToPlotter(centre);
        circle->Radius = radius;
        AddPlotEntity(std::move(circle), false);
      } else {
        auto arc = std::make_unique<TkqDXFArc>();
        arc->Point1 = ToPlotter(centre);
        arc->Radius = radius;
        double a0 = start + Rotation, a1 = end + Rotation;
        // Arcs run counter-clockwise from StartAngle, so a negative sweep swaps the ends: start 0
        // with sweep -90 gives StartAngle -90 and EndAngle 0, each plus Rotation.
        if (sweep < 0) std::swap(a0, a1);
        arc->StartAngle = a0;
        arc->EndAngle = a1;
        AddPlotEntity(std::move(arc), false);
      }
    }
  }
  // The pen ends at the arc's end even when nothing was drawn.
  Position = endPoint;
}

// AT and RT: an arc from the pen through an intermediate point to an end point. For RT both points
// are offset from the pen, and for AT they get the scaling offset; ReadParameters has already
// applied the factors.
void TkqHPGLReader::ArcThree(bool relative) {
  ReadParameters(true, 5);
  SkipRest();
  if (params_.size() < 4) return;
  const TPoint3 a = Position;
  TPoint3 b{params_[0], params_[1], 0}, c{params_[2], params_[3], 0};
  const double offX = Scaling ? p1x_ - winX0_ * ScaleX : 0;
  const double offY = Scaling ? p1y_ - winY0_ * ScaleY : 0;
  if (relative) {
    b = {a.X + b.X, a.Y + b.Y, 0};
    c = {a.X + c.X, a.Y + c.Y, 0};
  } else {
    b = {b.X + offX, b.Y + offY, 0};
    c = {c.X + offX, c.Y + offY, 0};
  }
  // d is zero when the three points are collinear, and the arc is then drawn as a straight line to
  // the end point.
  const double d = 2 * (a.X * (b.Y - c.Y) + b.X * (c.Y - a.Y) + c.X * (a.Y - b.Y));
  std::vector<TPoint3> points;
  if (std::fabs(d) < 1e-9) {
    // On one line: the pen still goes from the start to the end.
    points = {a, c};
  } else {
    const double a2 = a.X * a.X + a.Y * a.Y, b2 = b.X * b.X + b.Y * b.Y, c2 = c.X * c.X + c.Y * c.Y;
    const TPoint3 centre{(a2 * (b.Y - c.Y) + b2 * (c.Y - a.Y) + c2 * (a.Y - b.Y)) / d,
                         (a2 * (c.X - b.X) + b2 * (a.X - c.X) + c2 * (b.X - a.X)) / d, 0};
    const double r = std::hypot(a.X - centre.X, a.Y - centre.Y);
    auto angle = [&centre](const TPoint3& p) {
      return std::atan2(p.Y - centre.Y, p.X - centre.X) / kDegToRad;
    };
    const double sa = angle(a);
    // Sweeps are counter-clockwise angles from the start, in 0..360. Example: an end at 90 and an
    // intermediate point at 180 give sweepB 180 > sweepC 90, so the arc runs -270, clockwise
    // through the intermediate point.
    double sweepC = std::fmod(angle(c) - sa + 720, 360.0);
    const double sweepB = std::fmod(angle(b) - sa + 720, 360.0);
    // Counter-clockwise unless the intermediate point lies the other way round.
    if (sweepB > sweepC) sweepC -= 360;
    ArcPoints(centre, r, sa, sweepC, params_.size() > 4 ? params_[4] : 5, kMaxCurvePoints, points);
  }
  if (penDown_ || polygonMode_) {
    for (TPoint3& p : points) p = ToPlotter(p);
    if (polygonMode_) {
      if (polygon_.empty()) polygon_.push_back({{points.front()}, false});
      polygon_.back().Points.insert(polygon_.back().Points.end(), points.begin() + 1, points.end());
      polygon_.back().Drawn = true;
    } else {
      AddLine(points, false);
    }
  }
  // The pen moves to the end point whether or not it was down.
  Position = c;
}

// CI draws about the pen without moving it, and the radius is scaled by |ScaleX|.
void TkqHPGLReader::Circle() {
  ReadParameters(false, 2);
  SkipRest();
  if (params_.empty()) return;
  double r = std::fabs(params_[0]);
  if (Scaling) r *= std::fabs(ScaleX);
  if (!(r < kMaxCoordinate)) {
    r = kMaxCoordinate;
    Repaired("circle radius out of range (clamped)");
  }
  // In polygon mode the circle becomes its own closed, drawn ring, and a fresh ring starts at the
  // pen so later edges do not join the circle.
  if (polygonMode_) {
    std::vector<TPoint3> points;
    ArcPoints(Position, r, 0, 360, params_.size() > 1 ? params_[1] : 5, kMaxCurvePoints, points);
    for (TPoint3& p : points) p = ToPlotter(p);
    polygon_.push_back({std::move(points), true});
    polygon_.push_back({{ToPlotter(Position)}, false});
    return;
  }
  // Only a circle whose bounding square, tested by two opposite corners, lies wholly inside the
  // window stays a circle entity.
  if (clip_ && !(Inside(ToPlotter({Position.X - r, Position.Y - r, 0})) &&
                 Inside(ToPlotter({Position.X + r, Position.Y + r, 0})))) {
    // Cut by the window: drawn as the points of the circle.
    std::vector<TPoint3> points;
    ArcPoints(Position, r, 0, 360, params_.size() > 1 ? params_[1] : 5, kMaxCurvePoints, points);
    for (TPoint3& p : points) p = ToPlotter(p);
    AddLine(points, false);
    return;
  }
  auto circle = std::make_unique<TkqDXFCircle>();
  circle->Point1 = ToPlotter(Position);
  circle->Radius = r;
  AddPlotEntity(std::move(circle), false);
}

// EA, ER, RA and RR: a rectangle from the pen to the given corner. The corner is found through
// TransformPoint and the pen is then restored, so the pen does not move; the other two corners
// take one coordinate from each end.
void TkqHPGLReader::Rectangle(bool relative, bool filled) {
  ReadParameters(true, 2);
  SkipRest();
  if (params_.size() < 2) return;
  const TPoint3 saved = Position;
  const TPoint3 a = ToPlotter(Position);
  TransformPoint(relative, {params_[0], params_[1], 0});
  const TPoint3 corner = Position;
  Position = saved;
  const TPoint3 b = ToPlotter({saved.X, corner.Y, 0});
  const TPoint3 c = ToPlotter(corner);
  const TPoint3 d = ToPlotter({corner.X, saved.Y, 0});
  if (filled)
    AddFill({{a, b, c, d}});
  else
    AddLine({a, b, c, d}, true);
}

// EW and WG: a slice about the pen, which leaves the pen where it is. A negative radius turns the
// start angle by 180. Unless the sweep is a full turn, the loop starts at the centre so its edges
// run along the radii.
void TkqHPGLReader::Wedge(bool filled) {
  ReadParameters(false, 4);
  SkipRest();
  if (params_.size() < 3) return;
  double r = params_[0];
  if (Scaling) r *= std::fabs(ScaleX);
  const double start = params_[1];
  double sweep = params_[2];
  if (std::fabs(sweep) > 360) {
    sweep = std::clamp(sweep, -360.0, 360.0);
    Repaired("arc angle out of range (clamped)");
  }
  std::vector<TPoint3> points;
  const bool whole = std::fabs(sweep) >= 360;
  if (!whole) points.push_back(Position);
  ArcPoints(Position, std::fabs(r), start + (r < 0 ? 180 : 0), sweep,
            params_.size() > 3 ? params_[3] : 5, kMaxCurvePoints, points);
  for (TPoint3& p : points) p = ToPlotter(p);
  if (filled)
    AddFill({points});
  else
    AddLine(points, true);
}

// PM 0 opens a polygon with a ring at the pen and saves the pen. PM 1 closes the current
// sub-polygon, lifts the pen and starts the next ring. PM 2 ends the mode, drops rings of fewer
// than two points and puts the pen back where the last PM 0 or PM 1 found it.
void TkqHPGLReader::PolygonMode() {
  ReadParameters(false, 1);
  SkipRest();
  const int mode = params_.empty() ? 0 : static_cast<int>(params_[0]);
  if (mode == 0) {
    polygonMode_ = true;
    polygon_.clear();
    polygon_.push_back({{ToPlotter(Position)}, false});
    savedPosition_ = Position;
  } else if (mode == 1) {
    if (!polygonMode_) return;
    penDown_ = false;
    polygon_.push_back({{ToPlotter(Position)}, false});
    savedPosition_ = Position;
  } else if (mode == 2) {
    if (!polygonMode_) return;
    std::erase_if(polygon_, [](const TRing& r) { return r.Points.size() < 2; });
    polygonMode_ = false;
    Position = savedPosition_;
  }
}

// FP reads the fill rule (none or 0 for even-odd, 1 for non-zero) and fills the rings of three or
// more points. EP outlines each drawn ring of two or more points as a closed line. Neither clears
// polygon_, so one polygon can be both filled and edged.
void TkqHPGLReader::FillPolygon(bool edge) {
  if (!edge) {
    ReadParameters(false, 1);
    SkipRest();
    fillEvenOdd_ = params_.empty() || params_[0] == 0;
  }
  if (polygon_.empty()) return;
  if (edge) {
    for (const TRing& ring : polygon_)
      if (ring.Drawn && ring.Points.size() >= 2) AddLine(ring.Points, true);
    return;
  }
  std::vector<std::vector<TPoint3>> loops;
  for (const TRing& ring : polygon_)
    if (ring.Points.size() >= 3) loops.push_back(ring.Points);
  AddFill(loops, !fillEvenOdd_);
}

// The batch size is kMaxParameters rounded down to a multiple of 6, so a segment's six numbers are
// never split between batches. With the pen up, the pen only moves.
void TkqHPGLReader::Bezier(bool relative) {
  std::vector<TPoint3> points{ToPlotter(Position)};
  for (;;) {
    const bool more = ReadParameters(true, kMaxParameters - kMaxParameters % 6);
    const size_t n = params_.size() / 6 * 6;
    // The curve through its end points; the control points pass the pen along.
    for (size_t i = 0; i < n; i += 6) {
      TransformPoint(relative, {params_[i + 4], params_[i + 5], 0});
      points.push_back(ToPlotter(Position));
    }
    if (!more) break;
  }
  if (penDown_) AddLine(points, false);
}

// Fewer than four numbers turn scaling off. The numbers are x min, x max, y min and y max, then a
// type: 1 is isotropic, 2 is point factor, and anything else is anisotropic. A rejected window
// keeps the previous scaling.
void TkqHPGLReader::Scale() {
  ReadParameters(false, 7);
  SkipRest();
  if (params_.size() < 4) {
    Scaling = scalePending_ = false;
    ScaleX = ScaleY = 1;
    return;
  }
  const int type = params_.size() > 4 ? static_cast<int>(params_[4]) : 0;
  const double x0 = params_[0], x1 = params_[1], y0 = params_[2], y1 = params_[3];
  if (type == 2) {
    if (x1 == 0 || y1 == 0) {
      Repaired("SC with a zero factor (ignored)");
      return;
    }
  } else if (x0 == x1 || y0 == y1) {
    Repaired("SC window of no width or height (ignored)");
    return;
  }
  scaleType_ = type == 1 || type == 2 ? type : 0;
  winX0_ = x0;
  winX1_ = x1;
  winY0_ = y0;
  winY1_ = y1;
  UpdateScale();
}

// No numbers put P1 at the origin and P2 at the paper size; two numbers move P1 and shift P2 by
// the same amount; four set both. IR gives percentages of the paper: IR 25,25,75,75 on 8128 by
// 10160 sets P1 (2032, 2540) and P2 (6096, 7620). One or three numbers are ignored.
void TkqHPGLReader::InputP1P2(bool relative) {
  ReadParameters(false, 4);
  SkipRest();
  const size_t n = params_.size();
  double x1 = 0, y1 = 0, x2 = PaperWidth, y2 = PaperLength;
  if (n == 2 || n >= 4) {
    x1 = params_[0];
    y1 = params_[1];
    if (relative) {
      x1 = x1 / 100 * PaperWidth;
      y1 = y1 / 100 * PaperLength;
    }
    if (n >= 4) {
      x2 = params_[2];
      y2 = params_[3];
      if (relative) {
        x2 = x2 / 100 * PaperWidth;
        y2 = y2 / 100 * PaperLength;
      }
    } else {
      x2 = p2x_ + (x1 - p1x_);
      y2 = p2y_ + (y1 - p1y_);
    }
  } else if (n != 0) {
    return;
  }
  if (x1 == x2 || y1 == y2) {
    Repaired("IP window of no width or height (ignored)");
    return;
  }
  p1x_ = x1;
  p1y_ = y1;
  p2x_ = x2;
  p2y_ = y2;
  // Active scaling is refitted to the new P1 and P2.
  if (Scaling || scalePending_) UpdateScale();
}

// IW with no numbers removes the window. Both corners are placed like absolute moves and then
// rotated, so the minimum and maximum are taken again afterwards; a later SC or IP does not move
// the window.
void TkqHPGLReader::InputWindow() {
  ReadParameters(true, 4);
  SkipRest();
  if (params_.empty()) {
    clip_ = false;
    return;
  }
  if (params_.size() < 4) {
    Repaired("IW with fewer than four numbers (ignored)");
    return;
  }
  // The corners in plotter units as an absolute move would place them; the window stays
  // there whatever scaling follows.
  auto corner = [this](double x, double y) {
    if (Scaling) {
      x += p1x_ - winX0_ * ScaleX;
      y += p1y_ - winY0_ * ScaleY;
    }
    return ToPlotter({x, y, 0});
  };
  const TPoint3 a = corner(params_[0], params_[1]), b = corner(params_[2], params_[3]);
  const double x0 = std::min(a.X, b.X), x1 = std::max(a.X, b.X);
  const double y0 = std::min(a.Y, b.Y), y1 = std::max(a.Y, b.Y);
  if (!(x1 > x0) || !(y1 > y0)) {
    Repaired("IW window of no width or height (ignored)");
    return;
  }
  clip_ = true;
  clipX0_ = x0;
  clipY0_ = y0;
  clipX1_ = x1;
  clipY1_ = y1;
}

// RF takes n, width and height, then pen numbers row by row from the top. No numbers clear all
// eight patterns, and numbers past the largest possible pattern are skipped.
void TkqHPGLReader::RasterFillDefinition() {
  const size_t most = 3 + static_cast<size_t>(kMaxPatternSide) * kMaxPatternSide;
  const bool more = ReadParameters(false, most);
  if (more) SkipRest();
  if (params_.empty()) {
    patterns_ = {};
    return;
  }
  if (!(params_[0] >= 1 && params_[0] <= 8)) {
    Repaired("RF pattern number outside 1 to 8 (ignored)");
    return;
  }
  TFillPattern& pattern = patterns_[static_cast<size_t>(params_[0]) - 1];
  pattern = {};
  if (params_.size() < 3) return;  // the number alone clears the pattern
  const double w = params_[1], h = params_[2];
  if (!(w >= 1 && w <= kMaxPatternSide && h >= 1 && h <= kMaxPatternSide)) {
    Repaired("RF pattern size outside 1 to 255 pixels (ignored)");
    return;
  }
  pattern.Width = static_cast<int>(w);
  pattern.Height = static_cast<int>(h);
  // Pixels the command leaves out are pen 0: no ink.
  pattern.Pens.assign(static_cast<size_t>(pattern.Width * pattern.Height), 0);
  // Example: RF 1,2,2,1,0,0,1 puts pen 1 in the top left and bottom right pixels and leaves the
  // other two empty.
  for (size_t i = 3; i < params_.size() && i - 3 < pattern.Pens.size(); ++i)
    pattern.Pens[i - 3] = static_cast<uint16_t>(Clamp(params_[i], 0, 256));
}

// Pixels are UnitsPerDot wide. Pen 0 means no ink; other pixels use the pattern's own pen numbers
// when FT 11 asked for them, and the selected pen otherwise.
void TkqHPGLReader::AddPatternFill(const std::vector<std::vector<TPoint3>>& loops, bool nonZero) {
  const TFillPattern& pattern = patterns_[static_cast<size_t>(patternIndex_ - 1)];
  const double px = UnitsPerDot;
  const auto w = static_cast<size_t>(pattern.Width), h = static_cast<size_t>(pattern.Height);
  const int current = Pen;
  auto penAt = [&](size_t x, size_t y) -> int {
    const int pen = pattern.Pens[y * w + x];
    return pen == 0 ? 0 : patternOwnPens_ ? pen : current;
  };
  TBox3 box = EmptyBox3();
  for (const auto& loop : loops)
    for (const TPoint3& p : loop) ExpandBox3(box, p);
  const double bw = std::fabs(box.BottomRight.X - box.TopLeft.X);
  const double bh = std::fabs(box.TopLeft.Y - box.BottomRight.Y);
  // Every run of a row, once per tile the fill's box holds.
  double runs = 0;
  std::vector<int> pens;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const int pen = penAt(x, y);
      if (pen == 0) continue;
      if (x == 0 || penAt(x - 1, y) != pen) ++runs;
      if (std::find(pens.begin(), pens.end(), pen) == pens.end()) pens.push_back(pen);
    }
  // Runs times tiles gives the stroke count: a 100 by 50 box with an 8 by 8 pattern at 1 unit per
  // pixel holds (12.5 + 1) * (6.25 + 1), about 98 tiles.
  const double tiles =
      (bw / (static_cast<double>(w) * px) + 1) * (bh / (static_cast<double>(h) * px) + 1);
  if (runs * tiles > kMaxPatternStrokes) {
    // Finer than the fill can show stroke by stroke: the pattern's average colour over
    // white paper (the default pen counts as black ink).
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < w * h; ++i) {
      const int pen = penAt(i % w, i / w);
      // Empty pixels count as white, and the default pen counts as 0 in every channel.
      const TkqColor c = pen == 0 ? 0xFFFFFF : Pens[static_cast<size_t>(pen)].Color;
      for (int k = 0; k < 3; ++k)
        sum[k] += c == kHPGLDefaultPenColor ? 0 : static_cast<double>((c >> (8 * k)) & 0xFF);
    }
    TkqColor average = 0;
    for (int k = 0; k < 3; ++k)
      average |= static_cast<TkqColor>(std::lround(sum[k] / static_cast<double>(w * h))) << (8 * k);
    auto hatch = std::make_unique<TkqCADHatch>();
    hatch->Solid = true;
    hatch->PatternName = "SOLID";
    hatch->NonZeroWinding = nonZero;
    hatch->AddPolygonLoops(loops);
    // The average replaces the colour that AddPlotEntity gave the hatch.
    if (TkqDXFEntity* raw = AddPlotEntity(std::move(hatch), true)) raw->SetColor(average);
    return;
  }
  // One hatch per pen used. Pen is set to that pen so AddPlotEntity colours the hatch, and
  // restored after the loop.
  for (const int pen : pens) {
    auto hatch = std::make_unique<TkqCADHatch>();
    hatch->PatternName = "USER" + std::to_string(patternIndex_);
    hatch->NonZeroWinding = nonZero;
    for (size_t y = 0; y < h; ++y) {
      // The row's dashes and gaps from its left edge; a row all of this pen is one line.
      TkqHatchPatternLine line;
      // Rows count down from the top, so row 0 of a 4-row pattern lies 3.5 pixels up; each line
      // repeats every h pixels.
      line.Base = {0, (static_cast<double>(h - y) - 0.5) * px, 0};
      line.Offset = {0, static_cast<double>(h) * px, 0};
      bool any = false, all = true;
      for (size_t x = 0; x < w;) {
        const bool on = penAt(x, y) == pen;
        size_t n = 1;
        while (x + n < w && (penAt(x + n, y) == pen) == on) ++n;
        // Dashes follow run lengths: a row of pens 1, 1, 0, 1, drawn for pen 1, gives 2, -1 and 1
        // pixels.
        line.Dashes.push_back((on ? 1.0 : -1.0) * static_cast<double>(n) * px);
        any |= on;
        all &= on;
        x += n;
      }
      // A row without this pen adds no line, and a row made wholly of it is one continuous line.
      if (!any) continue;
      if (all) line.Dashes.clear();
      hatch->PatternLines.push_back(std::move(line));
    }
    hatch->AddPolygonLoops(loops);
    Pen = pen;
    AddPlotEntity(std::move(hatch), false);
  }
  Pen = current;
}

// Every FT resets Shading to 1. Types 3 and 4 keep their previous spacing and angle when those
// numbers are missing. A spacing out of range becomes 0, which AddFill reads as one hundredth of
// the P1-P2 diagonal.
void TkqHPGLReader::FillTypeCommand() {
  ReadParameters(false, 3);
  SkipRest();
  Shading = 1;
  const int type = params_.empty() ? 1 : static_cast<int>(params_[0]);
  switch (type) {
    case 1:
    case 2:
      FillType = type;
      return;
    case 3:
    case 4:
      FillType = type;
      if (params_.size() > 1) {
        // Under scaling the spacing is in user units, so it is multiplied by |ScaleX|.
        HatchSpacing = std::fabs(params_[1]) * (Scaling ? std::fabs(ScaleX) : 1);
        if (!(HatchSpacing < kMaxCoordinate)) HatchSpacing = 0;
      }
      if (params_.size() > 2) HatchAngle = std::fmod(params_[2], 360.0);
      return;
    case 10:
      FillType = 10;
      // A percentage: FT 10,25 gives Shading 0.25.
      if (params_.size() > 1) Shading = Clamp(params_[1] / 100, 0, 1);
      return;
    case 11:
      // A user pattern; one never defined fills solid.
      FillType = 11;
      if (params_.size() > 1 && params_[1] >= 1 && params_[1] <= 8)
        patternIndex_ = static_cast<int>(params_[1]);
      // A third number of 0, or none, uses the pattern's own pen numbers; any other value uses the
      // selected pen.
      patternOwnPens_ = params_.size() < 3 || params_[2] == 0;
      return;
    default:
      FillType = 1;
      Unsupported("FT " + std::to_string(type) + " (filled solid)");
  }
}

// PC alone resets every pen. With four numbers, pen n gets the three components, the first in the
// lowest byte, each rounded and held to 0..255. With fewer, a number from 0 to 7 gives the
// selected pen that palette colour.
void TkqHPGLReader::PenColour() {
  ReadParameters(false, 4);
  SkipRest();
  if (params_.empty()) {
    ResetPens();
    return;
  }
  const double n = params_[0];
  if (params_.size() >= 4) {
    if (n < 0 || n > 256) return;
    Pens[static_cast<size_t>(n)].Color = static_cast<TkqColor>(ColourByte(params_[1])) |
                                         static_cast<TkqColor>(ColourByte(params_[2])) << 8 |
                                         static_cast<TkqColor>(ColourByte(params_[3])) << 16;
  } else {
    if (n >= 0 && n < 8) Pens[static_cast<size_t>(Pen)].Color = kPalette[static_cast<int>(n)];
  }
  // Black follows the background, as the default pen does.
  if (n >= 0 && n <= 256 && Pens[static_cast<size_t>(n)].Color == 0)
    Pens[static_cast<size_t>(n)].Color = kHPGLDefaultPenColor;
}

// CP moves by character cells along the label direction: 0.75 of the height times the width factor
// across, and 1.7 heights up. CP 2,0 at height 100 and factor 1 moves 150. CP without numbers
// starts a new line below the label start.
void TkqHPGLReader::CharPlot() {
  ReadParameters(false, 2);
  SkipRest();
  const double a = Direction * kDegToRad;
  if (params_.size() < 2) {
    // A line feed: back to the label's start, one line further along the direction's
    // downward normal.
    const double step = 1.7 * CharHeight;
    labelStart_.X += step * std::sin(a);
    labelStart_.Y -= step * std::cos(a);
    Position = labelStart_;
    return;
  }
  const double dx = params_[0] * CharHeight * std::max(WidthFactor, 0.01) * 0.75;
  const double dy = params_[1] * CharHeight * 1.7;
  Position.X += dx * std::cos(a) - dy * std::sin(a);
  Position.Y += dx * std::sin(a) + dy * std::cos(a);
}

// Reads up to the terminator, which is consumed but is not part of the text, or to the end.
// wideText_ counts LB commands in order, matching the UTF-16 texts that HPGLFromUTF16 collected.
void TkqHPGLReader::Label() {
  const size_t start = pos_;
  size_t end = data_.find(terminator_, pos_);
  if (end == std::string_view::npos) end = data_.size();
  pos_ = std::min(end + 1, data_.size());
  ++wideText_;
  std::string_view text = data_.substr(start, end - start);
  if (text.size() > kMaxLabel) {
    text = text.substr(0, kMaxLabel);
    Repaired("label longer than 64 KB (cut)");
  }
  // Consecutive labels, with CP between them, share the start that CR returns to.
  if (!lastWasText_) labelStart_ = Position;
  const double a = Direction * kDegToRad;
  int line = 0;
  // The label's own UTF-16 text, unit for unit beside the bytes, when the plot is UTF-16.
  std::u16string_view wideLabel;
  // The UTF-16 text is used only when it is at least as long as the byte text, so the two index
  // alike.
  if (!converted_.empty() && wideText_ <= wideTexts_.size() &&
      wideTexts_[wideText_ - 1].size() >= text.size())
    wideLabel = std::u16string_view(wideTexts_[wideText_ - 1]).substr(0, text.size());
  auto emit = [&](size_t from, size_t length) {
    std::string clean;
    std::u16string cleanWide;
    for (size_t i = from; i < from + length; ++i) {
      // Control bytes are dropped from both texts at the same index, which keeps them aligned.
      if (static_cast<uint8_t>(text[i]) < 0x20) continue;
      clean.push_back(text[i]);
      if (!wideLabel.empty()) cleanWide.push_back(wideLabel[i]);
    }
    const size_t first = clean.find_first_not_of(' ');
    // A line of only blanks adds nothing and leaves the pen where it is.
    if (first == std::string::npos) return;
    // Leading blanks move the pen as characters would.
    const double lead =
        static_cast<double>(first) * CharHeight * std::max(WidthFactor, 0.01) * 0.75;
    Position.X += lead * std::cos(a);
    Position.Y += lead * std::sin(a);
    const size_t last = clean.find_last_not_of(' ');
    clean = clean.substr(first, last - first + 1);
    if (!cleanWide.empty()) cleanWide = cleanWide.substr(first, last - first + 1);
    TPoint3 at = ToPlotter(Position);
    // The label origin places the text's corner, middle or far end at the pen.
    const int origin = labelOrigin_ > 10 ? labelOrigin_ - 10 : labelOrigin_;
    if (origin >= 2 && origin <= 9) {
      const double width =
          static_cast<double>(clean.size()) * CharHeight * std::max(WidthFactor, 0.01) * 0.75;
      const double fx = (origin - 1) / 3 == 1 ? 0.5 : (origin - 1) / 3 == 2 ? 1.0 : 0.0;
      const double fy = (origin - 1) % 3 == 1 ? 0.5 : (origin - 1) % 3 == 2 ? 1.0 : 0.0;
      const double ra = (Rotation + Direction) * kDegToRad;
      const double ux = -fx * width, uy = -fy * CharHeight;
      at.X += ux * std::cos(ra) - uy * std::sin(ra);
      at.Y += ux * std::sin(ra) + uy * std::cos(ra);
    }
    AddText(clean, cleanWide, at);
  };
  size_t from = 0;
  // i runs one past the end so that the last line is emitted. CR returns to the label start and
  // keeps the current line count, while LF moves one line on. So in "AB\r\nCD", CD starts one line
  // below AB, at the label start.
  for (size_t i = 0; i <= text.size(); ++i) {
    const char ch = i < text.size() ? text[i] : '\0';
    if (i < text.size() && ch != '\r' && ch != '\n') continue;
    emit(from, i - from);
    from = i + 1;
    if (ch == '\r') {
      Position = labelStart_;
      const double dy = -1.7 * CharHeight * line;
      Position.X += -dy * std::sin(a);
      Position.Y += dy * std::cos(a);
    } else if (ch == '\n') {
      ++line;
      const double dy = -1.7 * CharHeight;
      Position.X += -dy * std::sin(a);
      Position.Y += dy * std::cos(a);
    }
  }
  // Set even when every line was blank, so the next label keeps this one's start.
  lastWasText_ = true;
}

}  // namespace draftwell
