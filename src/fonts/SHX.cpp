/*
 * Reads SHX font files into memory, indexes their shape records by font type, turns shape bytes
 * into lists of pen points on first use, and lays text out from those points. Load checks the file
 * and hands its bytes to LoadFromBytes, which resets the font and picks ParseShapes, ParseBigFont
 * or ParseUnicode by the file's signature. Each parser fills Shapes with records pointing into
 * bytes_ and reads the font-information record through ReadFontInfo. Shape runs a fresh
 * TkqSHXInterpreter once per record and orientation and caches the result in the record; the
 * interpreter reaches sub-shapes through FindShape and draws down the font-wide stepBudget_.
 * ShapeSHXText places the cached points of each character, and SHXPolylines turns points into
 * polylines.
 */
#include "fonts/SHX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace draftwell {

namespace {

// Each signature is compared against the file's first bytes for its own length only, so the
// trailing bytes of the header do not matter.
constexpr std::string_view kShapes11 = "AutoCAD-86 shapes 1.1";
constexpr std::string_view kShapes10 = "AutoCAD-86 shapes 1.0";
constexpr std::string_view kBigFont = "AutoCAD-86 bigfont 1.0";
constexpr std::string_view kUnifont = "AutoCAD-86 unifont 1.0";

// Longer names are cut to this length in Name, but NameLength still spans the whole name part, so
// the shape bytes still start after it.
constexpr size_t kMaxNameLength = 129;
// Box values beyond this many font units are taken as zero (broken shapes).
constexpr double kMaxBoxValue = 90000;
// Largest scale codes 3 and 4 may reach; far beyond any drawable shape.
constexpr double kMaxScale = 1e9;
// Commands a whole font may execute. Shapes composed of sub-shapes (the radicals of
// big fonts) run more commands than their own bytes, but not 64 times more; a file whose
// sub-shapes fan out stops there, and its remaining shapes are drawn as '?'.
constexpr int64_t kFontStepsPerByte = 64;
// A floor for small files: a 1000-byte font would get 64,000 commands by the per-byte rule and is
// raised to 1,048,576.
constexpr int64_t kMinFontSteps = 1 << 20;

// The 16 directions of vector codes (low nibble), as (x, y) per unit of length.
constexpr double kDirections[16][2] = {
    {1, 0},  {1, 0.5},   {1, 1},   {0.5, 1},   {0, 1},  {-0.5, 1}, {-1, 1}, {-1, 0.5},
    {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

// Little-endian: the bytes 0x34 0x12 give 0x1234. The caller must make sure both bytes lie inside
// the string.
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
// Two little-endian halves, the low half first.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

double DegToRadians(double degrees) {
  return degrees * std::numbers::pi / 180;
}

// The point at parameter t (0..1) of the arc from (x0, y0) to (x1, y1) with the bulge.
void ArcPoint(double x0, double y0, double x1, double y1, double bulge, double t, double& x,
              double& y) {
  // A bulge is the tan of a quarter of the arc's angle, so a bulge of 1 sweeps pi (a half circle).
  // The bulge must not be 0; both callers only pass arcs.
  const double sweep = 4 * std::atan(bulge);
  // The distance from the chord's midpoint to the centre, in half-chord units, is (1/b - b)/2. At
  // bulge 1 this is 0, so the centre is the midpoint.
  const double d = (1 / bulge - bulge) / 2;
  const double cx = (x0 + x1 - (y1 - y0) * d) / 2;
  const double cy = (y0 + y1 + d * (x1 - x0)) / 2;
  const double a = sweep * t;
  const double c = std::cos(a), s = std::sin(a);
  // Rotating the start about the centre by the partial sweep: from (0,0) to (2,0) with bulge 1, t
  // = 0.5 gives (1, -1).
  x = cx + (x0 - cx) * c - (y0 - cy) * s;
  y = cy + (x0 - cx) * s + (y0 - cy) * c;
}

// The box covers only drawn moves. Arcs are sampled at sixths of their sweep, so an extreme
// between two samples can lie slightly outside it. A shape that draws nothing keeps all four
// values at 0.
void ComputeBox(TkqSHXShapeForm& form) {
  bool any = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  const auto include = [&](double x, double y) {
    if (!any) {
      minX = maxX = x;
      minY = maxY = y;
      any = true;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  const TkqSHXPoints& p = form.Points;
  // The loop starts at 1 because each drawn move begins at the previous point, which may itself be
  // a pen-up point.
  for (size_t i = 1; i < p.size(); ++i) {
    if (!p[i].PenDown) continue;
    include(p[i - 1].X, p[i - 1].Y);
    include(p[i].X, p[i].Y);
    if (p[i].Bulge != 0) {
      for (int k = 1; k <= 5; ++k) {
        double x, y;
        ArcPoint(p[i - 1].X, p[i - 1].Y, p[i].X, p[i].Y, p[i].Bulge, k / 6.0, x, y);
        include(x, y);
      }
    }
  }
  // Each side is clamped on its own: a shape reaching x = 100000 gets BoxMaxX 0 but keeps its
  // other sides.
  const auto clamp = [](double v) { return std::abs(v) > kMaxBoxValue ? 0.0 : v; };
  form.BoxMinX = clamp(minX);
  form.BoxMaxX = clamp(maxX);
  form.BoxMinY = clamp(minY);
  form.BoxMaxY = clamp(maxY);
}

}  // namespace

// The interpreter of shape bytes: one top-level shape with its sub-shapes, sharing the
// pen position, scale, pen state and position stack.
class TkqSHXInterpreter {
 public:
  // The vertical flag only decides whether code 14 makes the next command skipped (horizontal) or
  // lets it run (vertical).
  TkqSHXInterpreter(TkqSHXFont& font, bool vertical) : font_(font), vertical_(vertical) {}

  // Shape builds a fresh interpreter for each call, so the position, scale, stack and step count
  // start from their initial values.
  bool Run(int index, TkqSHXShapeForm& form) {
    points_.clear();
    const bool ok = Draw(index, 0);
    // A failure is cached as well: the form stays Done with no points, and Shape keeps returning
    // null for it.
    form.Done = true;
    form.Failed = !ok;
    if (ok) {
      form.Points = std::move(points_);
      form.EndX = x_;
      form.EndY = y_;
      form.Scale = scale_;
      ComputeBox(form);
    }
    return ok;
  }

 private:
  // The point records the end of a move; its bulge and pen state describe the move that led to it.
  void Emit(double bulge) {
    points_.push_back({x_, y_, bulge, static_cast<uint8_t>(pen_ ? 1 : 0)});
  }
  void EmitPenUp() { points_.push_back({x_, y_, 0, 0}); }
  // The offsets are relative; Arc and sub-shape origins set the position absolutely instead.
  void Move(double dx, double dy, double bulge = 0) {
    x_ += dx;
    y_ += dy;
    Emit(bulge);
  }
  // An arc about (cx, cy) from angle a0 turning by sweep degrees (negative clockwise).
  void Arc(double cx, double cy, double r, double a0, double sweep) {
    // A sweep within 1e-9 of 360 degrees counts as a full turn.
    const double sign = sweep < 0 ? -1 : 1;
    if (std::abs(sweep) >= 360 - 1e-9) {
      // A bulge cannot describe a full turn: two half circles.
      x_ = cx + r * std::cos(DegToRadians(a0 + sign * 180));
      y_ = cy + r * std::sin(DegToRadians(a0 + sign * 180));
      // Bulge ±1 is a half circle: first to the opposite point, then back to the start, which is
      // where the pen ends.
      Emit(sign);
      x_ = cx + r * std::cos(DegToRadians(a0));
      y_ = cy + r * std::sin(DegToRadians(a0));
      Emit(sign);
      return;
    }
    x_ = cx + r * std::cos(DegToRadians(a0 + sweep));
    y_ = cy + r * std::sin(DegToRadians(a0 + sweep));
    // A 90-degree sweep gives a bulge of tan(22.5°), about 0.414. The sign of the sweep becomes
    // the sign of the bulge.
    Emit(std::tan(DegToRadians(sweep) / 4));
  }

  bool Draw(int index, int depth) {
    // Too deep a nesting fails the whole top-level shape, because false propagates up through
    // every Interpret.
    if (depth > kMaxSHXSubShapeDepth) return false;
    // A shape that is already being drawn further out would recurse without end, so calling it
    // again fails.
    if (std::find(active_.begin(), active_.end(), index) != active_.end()) return false;
    active_.push_back(index);
    const bool ok = Interpret(font_.ShapeBytes(font_.Shapes[static_cast<size_t>(index)]), depth);
    active_.pop_back();
    return ok;
  }

  // Returns false only when the step limits run out or a sub-shape fails. Operands cut short by
  // the end of the bytes end the shape as drawn so far.
  bool Interpret(std::span<const uint8_t> b, int depth) {
    // Every shape starts with the pen down, its start point emitted pen-up.
    pen_ = true;
    // Starts a new polyline where the shape begins, so the first move does not join the previous
    // character's points.
    EmitPenUp();
    const size_t n = b.size();
    size_t i = 0;
    bool skip = false;
    const auto has = [&](size_t count) { return i + count <= n; };
    const auto s8 = [&](size_t at) { return static_cast<double>(static_cast<int8_t>(b[at])); };
    while (i < n) {
      // steps_ counts this shape and all of its sub-shapes. stepBudget_ is shared by every shape
      // of the font, so once it is spent each later uninterpreted shape fails until the next load.
      if (++steps_ > kMaxSHXShapeSteps || --font_.stepBudget_ < 0) return false;
      const uint8_t code = b[i++];
      // Code 14 affects only the next command: skip is cleared by any other code. Skipped commands
      // still consume their operands, so decoding stays aligned.
      const bool run = !skip;
      if (code != 14) skip = false;
      switch (code) {
        case 0:
          if (run) return true;
          break;
        case 1:
          if (run) pen_ = true;
          break;
        case 2:
          if (run) pen_ = false;
          break;
        case 3:
        case 4: {
          // Code 3 divides the scale and code 4 multiplies it: scale 1 with code 3 and factor 2
          // gives 0.5. A factor of 0 is ignored by code 3 and sets the scale to 0 with code 4.
          if (!has(1)) return true;
          const uint8_t factor = b[i++];
          if (run && factor != 0) scale_ = code == 3 ? scale_ / factor : scale_ * factor;
          if (run && code == 4 && factor == 0) scale_ = 0;
          // Repeated factors would run into infinities and NaNs: keep points finite.
          scale_ = std::clamp(scale_, 0.0, kMaxScale);
          break;
        }
        // The stack is shared across sub-shapes, so a position pushed in one can be popped in
        // another.
        case 5:
          // A push beyond the stack's depth is ignored.
          if (run && stackSize_ < kSHXPositionStackDepth)
            stack_[static_cast<size_t>(stackSize_++)] = {x_, y_};
          break;
        case 6:
          // A pop of an empty stack is ignored.
          if (run && stackSize_ > 0) {
            // The pen-up point makes the jump back invisible.
            --stackSize_;
            x_ = stack_[static_cast<size_t>(stackSize_)][0];
            y_ = stack_[static_cast<size_t>(stackSize_)][1];
            EmitPenUp();
          }
          break;
        case 7:
          if (!SubShape(b, i, run, depth)) return false;
          break;
        case 8:
          if (!has(2)) return true;
          // The operands are signed bytes: 0xFE moves by -2 units.
          if (run) Move(s8(i) * scale_, s8(i + 1) * scale_);
          i += 2;
          break;
        case 9:
          // Pairs up to (0, 0); a shape that ends first ends the list.
          while (has(2)) {
            const double dx = s8(i), dy = s8(i + 1);
            i += 2;
            if (dx == 0 && dy == 0) break;
            if (run) Move(dx * scale_, dy * scale_);
          }
          break;
        case 10: {
          if (!has(2)) return true;
          // The radius byte is unsigned, 0 to 255 units before scaling.
          const double r = b[i] * scale_;
          const uint8_t flags = b[i + 1];
          i += 2;
          if (!run) break;
          // Bits 4 to 6 give the start octant, bit 7 makes the arc clockwise, and the low nibble
          // gives the octant count. For example, 0x14 starts at 45° and turns 180°
          // counter-clockwise.
          const double a0 = ((flags >> 4) & 7) * 45.0;
          int octants = flags & 0x0F;
          // A count of 0 means a full circle; counts above 8 are treated the same way.
          if (octants == 0 || octants > 8) octants = 8;
          const double sweep = octants * 45.0 * ((flags & 0x80) ? -1 : 1);
          // The centre is found backwards from the pen, which lies on the circle at angle a0.
          Arc(x_ - r * std::cos(DegToRadians(a0)), y_ - r * std::sin(DegToRadians(a0)), r, a0,
              sweep);
          break;
        }
        case 11: {
          if (!has(5)) return true;
          const double startOffset = b[i], endOffset = b[i + 1];
          // The radius comes from two bytes, high byte first.
          const double r = (b[i + 2] * 256.0 + b[i + 3]) * scale_;
          const uint8_t flags = b[i + 4];
          i += 5;
          if (!run) break;
          const double sign = (flags & 0x80) ? -1 : 1;
          const double octant = ((flags >> 4) & 7) * 45.0;
          int octants = flags & 0x0F;
          if (octants == 0) octants = 8;
          // The offsets are in 1/256 of an octant, rounded to whole degrees: a start offset of 128
          // gives round(22.5) = 23 degrees.
          double endDegrees = std::round(endOffset * 45 / 256);
          // An end offset rounding to 0 degrees (the bytes 0 to 2) means the last octant is drawn
          // whole.
          if (endDegrees < 0.9) endDegrees = 45;
          const double a0 = octant + sign * std::round(startOffset * 45 / 256);
          const double a1 = octant + sign * ((octants - 1) * 45.0 + endDegrees);
          Arc(x_ - r * std::cos(DegToRadians(a0)), y_ - r * std::sin(DegToRadians(a0)), r, a0,
              a1 - a0);
          break;
        }
        case 12:
          if (!has(3)) return true;
          // A bulge byte of 127 becomes 1 (a counter-clockwise half circle), and -127 becomes -1.
          if (run) Move(s8(i) * scale_, s8(i + 1) * scale_, s8(i + 2) / 127);
          i += 3;
          break;
        case 13:
          // Triples up to the pair (0, 0), which has no bulge byte.
          while (has(2)) {
            const double dx = s8(i), dy = s8(i + 1);
            i += 2;
            if (dx == 0 && dy == 0) break;
            if (!has(1)) return true;
            // A triple cut short after its pair ends the shape.
            const double bulge = s8(i++) / 127;
            if (run) Move(dx * scale_, dy * scale_, bulge);
          }
          break;
        case 14:
          if (!vertical_) skip = true;
          break;
        default:
          // The high nibble is the length and the low nibble the direction: 0x2C moves 2 units
          // along direction 12, that is (0, -2) times the scale. Codes 0x0F and below draw
          // nothing.
          if (code >= 0x10 && run) {
            const double length = (code >> 4) * scale_;
            Move(length * kDirections[code & 15][0], length * kDirections[code & 15][1]);
          }
          break;  // code 15 means nothing
      }
    }
    return true;  // the shape's bytes ended without code 0
  }

  // The operand layout depends on the font type. For an extended big font, the width and height
  // bytes are skipped.
  bool SubShape(std::span<const uint8_t> b, size_t& i, bool run, int depth) {
    const size_t n = b.size();
    uint16_t number = 0;
    bool placed = false;
    double originX = 0, originY = 0;
    if (font_.FontType == TkqSHXFontType::Shapes) {
      if (i + 1 > n) return true;
      // Shape fonts address sub-shapes with one byte, so only numbers 1 to 255 can be reached.
      number = b[i++];
    } else if (font_.Extended) {
      // Skipped byte, number (high byte first), origin x and y, width and height.
      if (i + 7 > n) return true;
      // For extended big fonts, the byte at i is skipped and the number is read high byte first
      // from the next two bytes.
      number = static_cast<uint16_t>((b[i + 1] << 8) | b[i + 2]);
      originX = b[i + 3];
      originY = b[i + 4];
      placed = true;
      i += 7;
    } else {
      if (i + 2 > n) return true;
      number = static_cast<uint16_t>((b[i] << 8) | b[i + 1]);
      i += 2;
    }
    // A skipped code 7 only consumes its operand, even if the shape it names does not exist.
    if (!run) return true;
    const int index = font_.FindShape(number);
    // A missing sub-shape fails the whole top-level shape, not just this command.
    if (index < 0) return false;
    if (placed) {
      // The origin is absolute, not relative to the pen, and is scaled by the scale in force.
      x_ = originX * scale_;
      y_ = originY * scale_;
    }
    return Draw(index, depth + 1);
  }

  TkqSHXFont& font_;
  bool vertical_;
  TkqSHXPoints points_;
  double x_ = 0, y_ = 0, scale_ = 1;
  bool pen_ = true;
  std::array<std::array<double, 2>, kSHXPositionStackDepth> stack_{};
  int stackSize_ = 0;
  // The active list is only used to detect a shape that is already being drawn further out.
  std::vector<int> active_;  // shapes being drawn, outermost first
  int64_t steps_ = 0;
};

TkqSHXFont::TkqSHXFont(std::string fileName) : FileName(std::move(fileName)) {
  // 0xFF marks numbers that have no shape.
  ShapeByNumber.fill(0xFF);
}

// Returns false so that callers can write return Refuse(...). It drops the records and bytes but
// leaves fields such as FontName as they were.
bool TkqSHXFont::Refuse(std::string reason) {
  LoadError = std::move(reason);
  Loaded = false;
  Shapes.clear();
  Ranges.clear();
  bytes_.clear();
  return false;
}

bool TkqSHXFont::Load() {
  // Only a regular file of a font's size is read: a folder, a device or a FIFO named
  // like a font would read without end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return Refuse("no such font file");
  // The size is known before reading, so the whole file is read in one call. A file that shrank in
  // between makes the read fail.
  const uintmax_t size = std::filesystem::file_size(FileName, ec);
  if (ec) return Refuse("the file cannot be read: " + ec.message());
  if (size > static_cast<uintmax_t>(kMaxSHXFileBytes))
    return Refuse("the file is larger than an SHX font can be (" + std::to_string(size) +
                  " bytes)");
  std::string bytes(static_cast<size_t>(size), '\0');
  std::ifstream in(FileName, std::ios::binary);
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    return Refuse("the file cannot be read");
  return LoadFromBytes(std::move(bytes));
}

bool TkqSHXFont::LoadFromBytes(std::string bytes) {
  Shapes.clear();
  Ranges.clear();
  // Every derived field is reset so a font object can be loaded again; a reload also drops the
  // cached forms along with Shapes.
  ShapeByNumber.fill(0xFF);
  Above = Below = 0;
  Modes = Encoding = EmbedType = 0;
  Extended = false;
  CellHeight = CellWidth = 0;
  FontName.clear();
  LoadError.clear();
  bytes_ = std::move(bytes);
  // A 100 KB file (102,400 bytes) gets 6,553,600 commands.
  stepBudget_ =
      std::max<int64_t>(kMinFontSteps, static_cast<int64_t>(bytes_.size()) * kFontStepsPerByte);
  Loaded = Parse();
  // A failed parse leaves no bytes behind for ShapeBytes to point into.
  if (!Loaded) bytes_.clear();
  return Loaded;
}

bool TkqSHXFont::Parse() {
  // substr clamps to the file's size, so a short file gives a shorter head that matches no
  // signature.
  const std::string_view head = std::string_view(bytes_).substr(0, kShapes11.size() + 1);
  const auto starts = [&](std::string_view signature) {
    return head.substr(0, signature.size()) == signature;
  };
  if (starts(kShapes11) || starts(kShapes10)) {
    FontType = TkqSHXFontType::Shapes;
    return ParseShapes();
  }
  if (starts(kBigFont)) {
    FontType = TkqSHXFontType::BigFont;
    return ParseBigFont();
  }
  if (starts(kUnifont)) {
    FontType = TkqSHXFontType::Unicode;
    return ParseUnicode();
  }
  return Refuse("not an SHX font: the file starts with no AutoCAD-86 signature");
}

void TkqSHXFont::ReadFontInfo(const TkqSHXRecord& info) {
  FontName = info.Name;
  // The font values follow the name part. at() returns 0 beyond the record's end, so a short
  // record yields zeros instead of reading on.
  const size_t start = info.FileOffset + info.NameLength;
  const size_t end = static_cast<size_t>(info.FileOffset) + info.ByteCount;
  const auto at = [&](size_t k) -> uint8_t {
    return start + k < end ? static_cast<uint8_t>(bytes_[start + k]) : 0;
  };
  const size_t nameLength = info.Name.size();
  // A big-font information record of exactly the name, its zero byte and five more bytes marks an
  // extended big font.
  if (FontType == TkqSHXFontType::BigFont && info.ByteCount == nameLength + 6) {
    Extended = true;
    CellHeight = at(0);
    Modes = at(2);
    CellWidth = at(3);
    // In an extended big font, the cell height also serves as the height above the baseline.
    Above = CellHeight;
    return;
  }
  Above = at(0);
  Below = at(1);
  Modes = at(2);
  if (FontType == TkqSHXFontType::Unicode) {
    Encoding = at(3);
    EmbedType = at(4);
  }
}

namespace {
// Fills in the name part of a record whose definition lies inside the file.
void ReadName(const std::string& bytes, TkqSHXRecord& r) {
  // The caller has checked that FileOffset + ByteCount lies inside the bytes.
  const char* def = bytes.data() + r.FileOffset;
  const void* zero = std::memchr(def, 0, r.ByteCount);
  const size_t length =
      zero ? static_cast<size_t>(static_cast<const char*>(zero) - def) : r.ByteCount;
  r.Name.assign(def, std::min(length, kMaxNameLength));
  // "A\0" followed by 8 bytes in a 10-byte record gives Name "A" and NameLength 2. With no zero
  // byte, the whole record is the name and no shape bytes remain.
  r.NameLength = static_cast<uint16_t>(zero ? length + 1 : length);
}
}  // namespace

bool TkqSHXFont::ParseShapes() {
  // Layout: the shape count at byte 28, then 4-byte index entries (number, byte count) from byte
  // 30, then the definitions in index order.
  constexpr size_t kCountAt = 28, kIndexAt = 30;
  if (bytes_.size() < kIndexAt) return Refuse("SHX shape font: the file ends inside its header");
  ShapeCount = U16(bytes_, kCountAt);
  // Only the entries the file can hold are read.
  const size_t entries = std::min<size_t>(ShapeCount, (bytes_.size() - kIndexAt) / 4);
  // The definitions start after the declared index, not the part that was read: a count of 3 puts
  // the first definition at byte 42.
  size_t offset = kIndexAt + ShapeCount * size_t{4};
  for (size_t k = 0; k < entries; ++k) {
    TkqSHXRecord r;
    r.Number = U16(bytes_, kIndexAt + 4 * k);
    r.ByteCount = U16(bytes_, kIndexAt + 4 * k + 2);
    r.FileOffset = static_cast<uint32_t>(offset);
    offset += r.ByteCount;
    // Definitions are consecutive, so the first one past the end stops the parse.
    if (offset > bytes_.size()) break;  // definitions past the end are missing
    ReadName(bytes_, r);
    if (r.Number == 0) {
      ReadFontInfo(r);
      continue;
    }
    // The first record for a number wins. Limiting the table to 255 shapes keeps an index from
    // ever equalling the 0xFF mark, so later shapes and numbers above 255 are kept but FindShape
    // cannot reach them.
    if (r.Number <= 255 && ShapeByNumber[r.Number] == 0xFF && Shapes.size() < 255)
      ShapeByNumber[r.Number] = static_cast<uint8_t>(Shapes.size());
    Shapes.push_back(std::move(r));
  }
  return true;
}

bool TkqSHXFont::ParseBigFont() {
  // Layout: the shape count at 27, the range count at 29, 4-byte escape ranges from 31, then
  // 8-byte entries (number, byte count, 32-bit absolute offset).
  constexpr size_t kCountAt = 27, kRangeCountAt = 29, kRangesAt = 31;
  if (bytes_.size() < kRangesAt) return Refuse("SHX big font: the file ends inside its header");
  ShapeCount = U16(bytes_, kCountAt);
  const uint16_t rangeCount = U16(bytes_, kRangeCountAt);
  if (rangeCount > kMaxSHXBigFontRanges)
    return Refuse("SHX big font: " + std::to_string(rangeCount) +
                  " escape ranges, at most 64 are allowed");
  size_t pos = kRangesAt;
  if (pos + rangeCount * size_t{4} > bytes_.size())
    return Refuse("SHX big font: the file ends inside its escape ranges");
  for (uint16_t k = 0; k < rangeCount; ++k, pos += 4)
    Ranges.push_back({U16(bytes_, pos), U16(bytes_, pos + 2)});
  // The index holds exactly min(declared entries, what the file still holds).
  const size_t entries = std::min<size_t>(ShapeCount, (bytes_.size() - pos) / 8);
  // The index is read only up to the number of whole entries the file still holds.
  for (size_t k = 0; k < entries; ++k, pos += 8) {
    TkqSHXRecord r;
    r.Number = U16(bytes_, pos);
    r.ByteCount = U16(bytes_, pos + 2);
    r.FileOffset = U32(bytes_, pos + 4);
    // Only the first entry can be the font information; later entries numbered 0 are dropped.
    if (r.Number == 0 && k > 0) continue;
    // Definitions outside the file are skipped, not fatal; offsets are absolute, so later entries
    // stay usable.
    if (static_cast<uint64_t>(r.FileOffset) + r.ByteCount > bytes_.size()) continue;
    ReadName(bytes_, r);
    if (r.Number == 0) {
      ReadFontInfo(r);
      continue;
    }
    Shapes.push_back(std::move(r));
  }
  // FindShape searches big and Unicode fonts with a binary search, which needs this order. A
  // stable sort keeps duplicates in file order, so the first one is found.
  std::stable_sort(Shapes.begin(), Shapes.end(), [](const TkqSHXRecord& a, const TkqSHXRecord& b) {
    return a.Number < b.Number;
  });
  return true;
}

bool TkqSHXFont::ParseUnicode() {
  // Layout: the count at 25, then records of number, byte count and the definition right after
  // them.
  constexpr size_t kCountAt = 25, kRecordsAt = 27;
  if (bytes_.size() < kRecordsAt)
    return Refuse("SHX Unicode font: the file ends inside its header");
  ShapeCount = U16(bytes_, kCountAt);
  size_t pos = kRecordsAt;
  for (size_t k = 0; k < ShapeCount && pos + 4 <= bytes_.size(); ++k) {
    TkqSHXRecord r;
    r.Number = U16(bytes_, pos);
    r.ByteCount = U16(bytes_, pos + 2);
    r.FileOffset = static_cast<uint32_t>(pos + 4);
    pos += 4 + size_t{r.ByteCount};
    if (pos > bytes_.size()) break;
    ReadName(bytes_, r);
    // The first record is the font information whatever its number.
    if (k == 0) {
      // The font information: name, above, below, modes, encoding, embedding.
      ReadFontInfo(r);
      continue;
    }
    if (r.Number == 0) continue;
    Shapes.push_back(std::move(r));
  }
  std::stable_sort(Shapes.begin(), Shapes.end(), [](const TkqSHXRecord& a, const TkqSHXRecord& b) {
    return a.Number < b.Number;
  });
  return true;
}

std::span<const uint8_t> TkqSHXFont::ShapeBytes(const TkqSHXRecord& r) const {
  if (static_cast<uint64_t>(r.FileOffset) + r.ByteCount > bytes_.size()) return {};
  const auto* def = reinterpret_cast<const uint8_t*>(bytes_.data()) + r.FileOffset;
  // ReadName never makes NameLength larger than ByteCount, so the length cannot wrap around.
  return {def + r.NameLength, static_cast<size_t>(r.ByteCount - r.NameLength)};
}

int TkqSHXFont::FindShape(uint16_t number) const {
  if (number == 0) return -1;
  if (FontType == TkqSHXFontType::Shapes) {
    if (number > 255) return -1;
    const uint8_t index = ShapeByNumber[number];
    return index == 0xFF ? -1 : index;
  }
  auto it = std::lower_bound(Shapes.begin(), Shapes.end(), number,
                             [](const TkqSHXRecord& r, uint16_t n) { return r.Number < n; });
  if (it == Shapes.end() || it->Number != number) return -1;
  return static_cast<int>(it - Shapes.begin());
}

const TkqSHXShapeForm* TkqSHXFont::Shape(int index, bool vertical) {
  // The index -1 from a failed FindShape ends here as null.
  if (index < 0 || static_cast<size_t>(index) >= Shapes.size()) return nullptr;
  TkqSHXRecord& r = Shapes[static_cast<size_t>(index)];
  TkqSHXShapeForm& form = vertical ? r.Vertical : r.Horizontal;
  // The result is computed once per record and orientation. The pointer stays valid only while
  // Shapes is unchanged, and a reload clears it.
  if (!form.Done) {
    TkqSHXInterpreter interpreter(*this, vertical);
    interpreter.Run(index, form);
  }
  return form.Failed ? nullptr : &form;
}

bool TkqSHXFont::IsEscapeByte(uint8_t byte) const {
  // Only the low bytes of the bounds count: a range (0x81, 0x9F) accepts bytes 0x81 to 0x9F.
  for (const auto& range : Ranges)
    if (byte >= (range[0] & 0xFF) && byte <= (range[1] & 0xFF)) return true;
  return false;
}

void ShapeSHXText(TkqSHXFont& primary, TkqSHXFont* bigFont, std::string_view text,
                  std::u16string_view wideText, bool vertical, TkqSHXTextResult& result,
                  bool withPoints) {
  // The points' storage is kept: callers that shape text after text reuse it.
  result.Clear();
  if (!primary.Loaded) return;
  // Extended big fonts are never used for text.
  const bool useBig = bigFont && bigFont->Loaded && bigFont->FontType == TkqSHXFontType::BigFont &&
                      !bigFont->Extended;
  double primaryFactor = 1;
  // Primary glyphs are scaled to the big font's height: Above 6 against 8 gives a factor of 8/6,
  // about 1.33.
  if (useBig && primary.Above != bigFont->Above && primary.Above > 0 && bigFont->Above > 0)
    primaryFactor = static_cast<double>(bigFont->Above) / primary.Above;
  // The size carries each shape's final scale into the following characters, so codes 3 and 4
  // affect the rest of the text.
  double x = 0, y = 0, size = 1;
  bool underline = false, overline = false;
  bool usedBig = false;

  const auto shapeChar = [&](TkqSHXFont& font, uint16_t code, double factor) {
    // A number the font lacks gives index -1, which Shape turns into null.
    const TkqSHXShapeForm* form = font.Shape(font.FindShape(code), vertical);
    if (!form) return false;
    const double s = size * factor;
    const double x0 = x;
    if (withPoints) {
      for (const TkqSHXPoint& p : form->Points)
        result.Points.push_back({x + p.X * s, y + p.Y * s, p.Bulge, p.PenDown});
    }
    // The advance is applied even when points are not collected, so the measurements stay the same
    // either way.
    x += form->EndX * s;
    y += form->EndY * s;
    size *= form->Scale;
    if (withPoints && (underline || overline)) {
      const double w = x - x0;
      const double above = font.Above * s;
      // Lines run at -0.2 and 1.2 of the font's height above the pen's y after the character,
      // shifted back by 15% of the advance. Each line is a pen-up point followed by a drawn point.
      for (const auto& [on, dy] : {std::pair{underline, -0.2}, std::pair{overline, 1.2}}) {
        if (!on) continue;
        result.Points.push_back({x0 - 0.15 * w, y + dy * above, 0, 0});
        result.Points.push_back({x - 0.15 * w, y + dy * above, 0, 1});
      }
    }
    return true;
  };
  const auto primaryChar = [&](uint16_t code) {
    // A missing character is drawn as '?' from the primary font; if that is missing too, nothing
    // is drawn and the pen does not move.
    if (!shapeChar(primary, code, primaryFactor)) shapeChar(primary, '?', primaryFactor);
  };
  const auto bigChar = [&](uint16_t code) {
    if (shapeChar(*bigFont, code, 1)) {
      usedBig = true;
    } else {
      shapeChar(primary, '?', primaryFactor);
    }
  };
  // Codes 1 to 4 switch underline and overline on and off and draw nothing.
  const auto control = [&](uint16_t code) {
    switch (code) {
      case 1:
        underline = true;
        return true;
      case 2:
        underline = false;
        return true;
      case 3:
        overline = true;
        return true;
      case 4:
        overline = false;
        return true;
      default:
        return false;
    }
  };

  if (!wideText.empty()) {
    for (char16_t unit : wideText) {
      if (control(unit)) continue;
      // A UTF-16 unit goes to the big font when its high byte is an escape byte; the whole unit is
      // the shape number.
      if (useBig && bigFont->IsEscapeByte(static_cast<uint8_t>(unit >> 8)))
        bigChar(unit);
      else
        primaryChar(unit);
    }
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      if (control(byte)) continue;
      // An escape byte joins the next byte, high byte first: 0x82 0xA0 gives 0x82A0. An escape
      // byte in the last position goes to the primary font.
      if (useBig && i + 1 < text.size() && bigFont->IsEscapeByte(byte)) {
        bigChar(static_cast<uint16_t>((byte << 8) | static_cast<uint8_t>(text[++i])));
      } else {
        primaryChar(byte);
      }
    }
  }
  result.Advance = x;
  result.UsedBigFont = usedBig;
  // Once any character came from the big font, its heights describe the whole text.
  const TkqSHXFont& heights = usedBig ? *bigFont : primary;
  result.Above = heights.Above;
  result.Below = -heights.Below;
}

std::vector<std::vector<TkqSHXPolylinePoint>> SHXPolylines(const TkqSHXPoints& points,
                                                           int arcSteps) {
  std::vector<std::vector<TkqSHXPolylinePoint>> lines;
  // Each arc becomes arcSteps chords: arcSteps - 1 inner points plus the end point.
  arcSteps = std::max(arcSteps, 1);
  std::vector<TkqSHXPolylinePoint> line;
  const auto finish = [&] {
    if (line.size() >= 2) lines.push_back(std::move(line));
    line.clear();
  };
  for (size_t i = 0; i < points.size(); ++i) {
    const TkqSHXPoint& p = points[i];
    // The first point always starts a line, whatever its pen state.
    if (!p.PenDown || i == 0) {
      finish();
      line.push_back({p.X, p.Y});
      continue;
    }
    if (p.Bulge != 0) {
      const TkqSHXPoint& q = points[i - 1];
      for (int k = 1; k < arcSteps; ++k) {
        double x, y;
        ArcPoint(q.X, q.Y, p.X, p.Y, p.Bulge, static_cast<double>(k) / arcSteps, x, y);
        line.push_back({x, y});
      }
    }
    // A pen-up point followed by another pen-up point leaves a one-point line, which finish drops.
    line.push_back({p.X, p.Y});
  }
  finish();
  return lines;
}

}  // namespace draftwell
