// The binary encoding: element framing (short and long form, partitions) and the
// handlers of the elements the reader knows. Each element's parameter bytes are handed
// to its handler as one bounded span: reads past its end give zeros.

#include <algorithm>
#include <bit>
#include <cmath>

#include "cgm/CGM.h"
#include "cgm/CGMEntities.h"
#include "model/Curves.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// Parameter bytes of one element; reads past the end give 0 and leave the position at
// the end.
class TcgmParams {
 public:
  // The bytes are not copied, so they must outlive the object. A long-form element points into
  // buffer_, which the next Frame call overwrites.
  TcgmParams(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Size() const { return size_; }
  size_t Left() const { return size_ - pos_; }
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = std::min(pos, size_); }
  void Skip(size_t n) { Seek(pos_ + std::min(n, Left())); }
  // Reading past the end gives 0 and keeps the position at the end, so later reads also give 0.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : (pos_ = size_, 0); }
  uint8_t ByteAt(size_t at) const { return at < size_ ? data_[at] : 0; }
  // Big-endian: the high byte is read first, in its own statement, so the file order is kept.
  uint16_t U16() {
    const uint16_t hi = Byte();
    return static_cast<uint16_t>(hi << 8 | Byte());
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    const uint32_t hi = U16();
    return hi << 16 | U16();
  }
  // The four bytes are taken as an IEEE single-precision float in file order.
  float Float() { return std::bit_cast<float>(U32()); }
  /// An integer of the element's whole length: 1 byte unsigned, 2 signed, 4 bytes.
  int64_t IntByLength() {
    // The whole element is read from its start, whatever has been read before. Example: the two
    // bytes FF FF give -1, but the single byte FF gives 255. A size of 3, or any other size, gives
    // 0.
    Seek(0);
    switch (size_) {
      case 1:
        return Byte();
      case 2:
        return S16();
      case 4:
        return static_cast<int32_t>(U32());
      default:
        return 0;
    }
  }
  /// The bytes from the position to the end.
  std::string Rest() {
    // Everything left is taken as it is, control bytes included.
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }
  /// A string: a count byte (255: a 16-bit count follows, its top bit a continuation
  /// flag) and the characters.
  std::string String() {
    size_t n = Byte();
    // Example: the count byte 255 followed by 0x8005 gives 5 characters. The continuation flag is
    // masked off, and later string partitions are not read.
    if (n == 255) n = U16() & 0x7FFF;
    n = std::min(n, Left());
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr int Key(int cls, int id) {
  // The id takes the low 7 bits and the class the bits above, so every class/id pair maps to one
  // key. Example: Key(4, 1) is 513.
  return cls << 7 | id;
}

// Names of the graphical primitives for the load report.
const char* PrimitiveName(int id) {
  static const char* const kNames[] = {
      "",
      "POLYLINE",
      "DISJOINT POLYLINE",
      "POLYMARKER",
      "TEXT",
      "RESTRICTED TEXT",
      "APPEND TEXT",
      "POLYGON",
      "POLYGON SET",
      "CELL ARRAY",
      "GENERALIZED DRAWING PRIMITIVE",
      "RECTANGLE",
      "CIRCLE",
      "CIRCULAR ARC 3 POINT",
      "CIRCULAR ARC 3 POINT CLOSE",
      "CIRCULAR ARC CENTRE",
      "CIRCULAR ARC CENTRE CLOSE",
      "ELLIPSE",
      "ELLIPTICAL ARC",
      "ELLIPTICAL ARC CLOSE",
      "CIRCULAR ARC CENTRE REVERSED",
      "CONNECTING EDGE",
      "HYPERBOLIC ARC",
      "PARABOLIC ARC",
      "NON-UNIFORM B-SPLINE",
      "NON-UNIFORM RATIONAL B-SPLINE",
      "POLYBEZIER",
      "POLYSYMBOL",
      "BITONAL TILE",
      "TILE",
  };
  // Class 4 ids beyond the table get a generic name in the report.
  return id >= 0 && id < static_cast<int>(std::size(kNames)) ? kNames[id] : "graphical primitive";
}

// Walks the binary element stream and dispatches each element by class and id. Handlers update
// TcgmReader's state or emit entities through it. cls_, id_, shortLength_ and position_ describe
// the element currently being handled.
class TcgmBinaryReader {
 public:
  TcgmBinaryReader(TcgmReader& r, std::string_view file)
      : r_(r), bytes_(reinterpret_cast<const uint8_t*>(file.data())), size_(file.size()) {}

  void Run() {
    size_t cursor = 0;
    // A header needs two bytes, so a last odd byte is ignored. A stop request is checked before
    // each element.
    while (cursor + 1 < size_ && !r_.Stopped()) {
      r_.Progress(cursor);
      const size_t start = cursor;
      // The class is in the top 4 bits, the id in the next 7 and the short length in the low 5.
      // Example: 0x0020 is class 0, id 1, length 0.
      const int header = bytes_[cursor] << 8 | bytes_[cursor + 1];
      cursor += 2;
      cls_ = header >> 12;
      id_ = header >> 5 & 0x7F;
      shortLength_ = header & 0x1F;
      if (cls_ == 1 && id_ == 12) {
        // METAFILE DEFAULTS REPLACEMENT: the elements it holds are read as if they stood
        // here, so only its header (and long-form length word) is passed.
        if (shortLength_ == 31) cursor = std::min(cursor + 2, size_);
        continue;
      }
      // Frame moves cursor past the element's data, so the next loop reads the next header.
      const TcgmParams params = Frame(cursor);
      position_ = static_cast<int64_t>(start);
      // Handlers read through a mutable copy.
      TcgmParams p = params;
      if (!Handle(p)) {
        // Only END PICTURE returns false. The rest of the file is only scanned to report later
        // pictures.
        CountLaterPictures(cursor);
        break;
      }
    }
  }

 private:
  // The parameter bytes of the element whose header ended at `cursor`, which moves past
  // them and the pad byte. Partitions never reach beyond the file.
  TcgmParams Frame(size_t& cursor) {
    // A short-form length is 0 to 30 bytes, followed by one pad byte when odd. Example: length 5
    // moves the cursor 6 bytes. A length cut off by the end of the file gives a shorter span.
    if (shortLength_ != 31) {
      const size_t n = std::min<size_t>(shortLength_, size_ - cursor);
      const TcgmParams p(bytes_ + cursor, n);
      cursor = std::min(cursor + shortLength_ + (shortLength_ & 1), size_);
      return p;
    }
    // Long form: each 16-bit word gives a partition length in its low 15 bits, and its top bit
    // says another partition follows. Example: 0x8010 gives 16 bytes with more to come. The
    // partitions are joined in buffer_.
    buffer_.clear();
    for (;;) {
      if (cursor + 2 > size_) {
        cursor = size_;
        break;
      }
      const int word = bytes_[cursor] << 8 | bytes_[cursor + 1];
      cursor += 2;
      const size_t length = word & 0x7FFF;
      const size_t n = std::min(length, size_ - cursor);
      buffer_.insert(buffer_.end(), bytes_ + cursor, bytes_ + cursor + n);
      cursor = std::min(cursor + length + (length & 1), size_);
      if (!(word & 0x8000)) break;
    }
    return {buffer_.data(), buffer_.size()};
  }

  // Only the first picture is drawn; the others are said in the report.
  void CountLaterPictures(size_t cursor) {
    while (cursor + 1 < size_) {
      const int header = bytes_[cursor] << 8 | bytes_[cursor + 1];
      cursor += 2;
      shortLength_ = header & 0x1F;
      // A header shifted right by 5 equal to 3 is class 0, id 3. Each one found is reported, and
      // the element's data is skipped through Frame.
      if (header >> 5 == 3) r_.Unsupported("later picture", static_cast<int64_t>(cursor - 2));
      Frame(cursor);
    }
  }

  // VDC values and points -------------------------------------------------------------

  int64_t RawVdc(TcgmParams& p) { return r_.Vdc32 ? int64_t{p.U32()} : int64_t{p.S16()}; }
  size_t VdcBytes() const { return r_.Vdc32 ? 4 : 2; }

  double Decode(uint32_t m) const {
    // An exponent width of 9 means the bits are an IEEE float. Any other width is decoded by hand:
    // 8 exponent bits above the fraction bits, bias 127 and an implicit leading 1. Example with 23
    // fraction bits: 0x3F800000 has exponent 127 - 127 = 0 and no fraction bits, so it gives 1.0.
    if (r_.VdcExpBits == 9) return static_cast<double>(std::bit_cast<float>(m));
    const int frac = std::clamp(r_.VdcFracBits, 0, 32);
    const int exponent = static_cast<int>((uint64_t{m} >> frac) & 0xFF) - 127;
    double fraction = 1;
    for (int k = 1; k <= frac; ++k)
      if ((uint64_t{m} >> (frac - k)) & 1) fraction += std::ldexp(1.0, -k);
    return std::ldexp(fraction, exponent);
  }

  double Coordinate(int64_t v, bool y) const {
    // Files before version 3 with 16-bit coordinates use the raw integers, unscaled.
    if (r_.Version != 3 && !r_.Vdc32) return static_cast<double>(v);
    const bool shift = r_.VdcExpBits != r_.VdcFracBits;
    uint32_t m = 0;
    int sign = 1;
    if (r_.Vdc32) {
      const auto u = static_cast<uint32_t>(v);
      // With 32-bit values, the top bit is a sign flag only when the exponent and fraction widths
      // differ; otherwise the whole word is an unsigned magnitude.
      m = shift ? u & 0x7FFFFFFF : u;
      sign = m == u ? 1 : -1;
    } else {
      m = static_cast<uint32_t>(v < 0 ? -v : v);
      sign = v < 0 ? -1 : 1;
    }
    if (r_.VdcReal) {
      // Float bits may spell a NaN or an infinity: no coordinate.
      const double value = sign * Decode(m);
      return std::isfinite(value) ? value : 0;
    }
    // Integer coordinates are scaled by BaseScale and the axis scale. Example: version 3, 16-bit
    // value -100, BaseScale 1 and ScaleX 2 give -200.
    return sign * static_cast<double>(m) * r_.BaseScale * (y ? r_.ScaleY : r_.ScaleX);
  }

  TPoint3 Point(TcgmParams& p) {
    // x and y are read in separate statements, so they are taken in file order.
    const int64_t x = RawVdc(p);
    const int64_t y = RawVdc(p);
    return {Coordinate(x, false), Coordinate(y, true), 0};
  }
  // Distances use the X scale only.
  double Distance(TcgmParams& p) { return Coordinate(RawVdc(p), false); }

  TkqColor Color(TcgmParams& p) {
    p.Seek(0);
    // The element's size picks the colour form: 1 or 2 bytes are an index, 3 bytes direct RGB, and
    // 6 bytes three 16-bit components. Other sizes give by-block.
    switch (p.Size()) {
      case 1:
      case 2: {
        const int64_t index = p.Size() == 1 ? p.Byte() : p.U16();
        if (index == 3 && !r_.HasColorTable)
          return TcgmReader::Usable(RGB(p.ByteAt(1), p.ByteAt(2), p.ByteAt(3)));
        return r_.IndexedColor(index);
      }
      case 3:
        return TcgmReader::Usable(RGB(p.ByteAt(0), p.ByteAt(1), p.ByteAt(2)));
      case 6: {
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = Wide(p.U16(), k);
        return TcgmReader::Usable(RGB(c[0], c[1], c[2]));
      }
      default:
        return clByBlock;
    }
  }
  // A 16-bit colour component: scaled from the file's COLOUR VALUE EXTENT when it gave
  // one (0 to 1000 is common), else its low byte.
  uint8_t Wide(uint16_t v, int k) const {
    // Example: extent 0 to 1000 and v 500 give 500 * 255 / 1000 = 127.5, which rounds to 128. An
    // empty or inverted extent keeps the low byte instead.
    const int lo = r_.ColourExtent[k], hi = r_.ColourExtent[k + 3];
    if (hi <= lo) return static_cast<uint8_t>(v & 0xFF);
    const double scaled = (static_cast<double>(v) - lo) * 255 / (hi - lo);
    return static_cast<uint8_t>(std::clamp(std::round(scaled), 0.0, 255.0));
  }

  static TkqColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    // Red goes in the low byte and blue in bits 16 to 23. Example: RGB(255, 0, 0) is 0x0000FF.
    return TkqColor{r} | TkqColor{g} << 8 | TkqColor{b} << 16;
  }

  // Handlers ---------------------------------------------------------------------------

  // False ends the picture.
  bool Handle(TcgmParams& p) {
    // Class 4 elements not in the list are reported as unsupported. Unknown elements of other
    // classes are skipped silently.
    switch (Key(cls_, id_)) {
      case Key(0, 5):  // END PICTURE
        return false;
      case Key(0, 4):  // BEGIN PICTURE BODY
        // The dashed line types are built here because the version and scales that set
        // LineTypeScale are known by now.
        r_.CreateLineTypes();
        break;
      case Key(0, 1):
        r_.MetafileName = p.String();
        break;
      case Key(0, 21):
        r_.ApplicationStructure = p.Rest();
        break;
      case Key(1, 1):
        r_.Version = static_cast<int>(p.IntByLength());
        break;
      case Key(1, 2):
        Description(p);
        break;
      case Key(1, 3):
        r_.VdcType = static_cast<int>(p.IntByLength());
        if (r_.VdcType == 1) r_.VdcReal = true;
        break;
      case Key(1, 6):
        r_.IndexPrecision = static_cast<int>(p.IntByLength());
        break;
      case Key(1, 10):
        // COLOUR VALUE EXTENT of 16-bit components: minimum and maximum red, green, blue.
        if (p.Size() == 12)
          for (int& v : r_.ColourExtent) v = p.U16();
        break;
      case Key(1, 13):
        FontList(p);
        break;
      case Key(2, 1):
      case Key(3, 100):
        ScalingMode(p);
        break;
      case Key(2, 6):
        VdcExtent(p);
        break;
      case Key(2, 7):
        Background(p);
        break;
      case Key(2, 3):
        // Mode 0 means marker sizes are absolute distances.
        markerSizeAbsolute_ = p.IntByLength() == 0;
        break;
      case Key(3, 1):
        r_.VdcIntPrecision = p.S16();
        r_.Vdc32 = r_.VdcIntPrecision == 32;
        // Any precision other than 32 returns to 16-bit integer decoding.
        if (!r_.Vdc32) {
          r_.VdcExpBits = 16;
          r_.VdcFracBits = 0;
        }
        break;
      case Key(3, 2):
        RealPrecision(p);
        break;
      case Key(4, 1):
      case Key(4, 7):
        // id 7 is POLYGON: the same points, closed.
        Polyline(p, id_ == 7);
        break;
      case Key(4, 2):
        DisjointPolyline(p);
        break;
      case Key(4, 4):
      case Key(4, 5):
        Text(p);
        break;
      case Key(4, 6): {
        const bool final = p.U16() != 0;
        r_.AppendText(p.String(), final);
        break;
      }
      case Key(4, 3):
        r_.EmitMarkers(Points(p));
        break;
      case Key(4, 8):
        // An element of exactly 16 short-form bytes is read as a closed centre arc instead of a
        // point list.
        if (shortLength_ == 16)
          ClosedArcFromPolygonSet(p);
        else
          PolygonSet(p);
        break;
      case Key(4, 9):
        CellArray(p);
        break;
      case Key(4, 11):
        Rectangle(p);
        break;
      case Key(4, 12):
        Circle(p);
        break;
      case Key(4, 13):
      case Key(4, 14):
        ThreePointArc(p, id_ == 14);
        break;
      case Key(4, 15):
      case Key(4, 16):
        CentreArc(p, id_ == 16);
        break;
      case Key(4, 17):
      case Key(4, 18):
      case Key(4, 19):
        Ellipse(p);
        break;
      case Key(4, 26):
        PolyBezier(p);
        break;
      case Key(5, 2):
        r_.LineAttributes.LineType = LineType(p);
        break;
      case Key(5, 27):
        r_.EdgeAttributes.LineType = LineType(p);
        break;
      case Key(5, 6):
        // Dot, plus, asterisk, circle, cross; other types draw nothing.
        r_.MarkerAttributes.LineType =
            static_cast<uint16_t>(std::clamp<int64_t>(p.IntByLength(), 0, 6));
        break;
      case Key(5, 7):
        // A distance in absolute mode; a factor, taken as the size the way clear-text
        // files give it, in the others.
        r_.MarkerAttributes.Width = markerSizeAbsolute_ ? std::fabs(Distance(p)) : Width(p);
        break;
      case Key(5, 8):
        r_.MarkerAttributes.Color = Color(p);
        break;
      case Key(5, 3):
        r_.LineAttributes.Width = Width(p);
        break;
      case Key(5, 28):
        r_.EdgeAttributes.Width = Width(p);
        break;
      case Key(5, 4):
      case Key(5, 29): {
        TcgmAttributes& a = id_ == 4 ? r_.LineAttributes : r_.EdgeAttributes;
        a.Color = Color(p);
        // A 3-byte direct line or edge colour turns fill off, unless a fill colour is in force.
        if (p.Size() == 3 && !r_.FillColorSet) r_.FillOn = false;
        break;
      }
      case Key(5, 10):
        r_.TextFontIndex = static_cast<int>(p.IntByLength());
        break;
      case Key(5, 12):
        // A 4-byte value is a float. Any other size is an integer times ScaleX. A non-finite
        // result resets the expansion to 1.
        r_.CharExpansion = p.Size() == 4 ? p.Float() : p.IntByLength() * r_.ScaleX;
        if (!std::isfinite(r_.CharExpansion)) r_.CharExpansion = 1;
        break;
      case Key(5, 14):
        r_.TextColor = Color(p);
        break;
      case Key(5, 15):
        CharacterHeight(p);
        break;
      case Key(5, 16):
        // Four values: the up vector x and y, then the base vector x and y, all scaled with the X
        // scale.
        for (double& v : r_.CharOrientation) v = Coordinate(RawVdc(p), false);
        break;
      case Key(5, 18):
        r_.TextAlignH = p.U16();
        r_.TextAlignV = p.U16();
        break;
      case Key(5, 22):
        r_.InteriorStyle = static_cast<int>(p.IntByLength());
        break;
      case Key(5, 23):
        FillColour(p);
        break;
      case Key(5, 30): {
        const int64_t visible =
            p.Size() == 1 || p.Size() == 2 || p.Size() == 4 ? p.IntByLength() : 1;
        r_.EdgeAttributes.Visible = static_cast<int16_t>(visible != 0);
        // Up to version 3, invisible edges switch fill on.
        if (r_.Version <= 3 && visible == 0) r_.FillOn = true;
        break;
      }
      case Key(5, 34):
        ColourTable(p);
        break;
      default:
        if (cls_ == 4) r_.Unsupported(PrimitiveName(id_), position_);
        break;
    }
    return true;
  }

  void Description(TcgmParams& p) {
    std::string text;
    for (size_t i = 0; i < p.Size(); ++i) {
      const uint8_t c = p.ByteAt(i);
      // Only a to z are upper-cased, and control bytes become spaces, so the searches below ignore
      // case and line breaks.
      text += c < 32 ? ' ' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if ((text.find("MIL-D-28003") != std::string::npos &&
         text.find("UG180") != std::string::npos) ||
        text.find("ISODRAW") != std::string::npos) {
      // These description strings switch the file to 32-bit real coordinates with a base scale of
      // 1/16384.
      r_.BaseScale = 1.0 / 16384;
      r_.Vdc32 = true;
      r_.VdcReal = true;
    }
    if (const size_t at = text.find("PROFILEID:"); at != std::string::npos) {
      const size_t from = at + 10;
      const size_t quote = text.find('"', from);
      // The profile id runs from after the colon to the next quote; without a quote it is empty.
      // It is stored upper-cased, the form RealPrecision compares with "WEBCGM".
      r_.ProfileId = quote == std::string::npos ? "" : text.substr(from, quote - from);
    }
  }

  void FontList(TcgmParams& p) {
    bool hershey = false;
    // Each String call reads at least its count byte, so the loop always ends. Styles are added in
    // file order, the order TextFontIndex counts in.
    while (p.Left() > 0) {
      std::string name = p.String();
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The first name containing HERSHEY switches to 32-bit real coordinates; later ones change
      // nothing more.
      if (!hershey && upper.find("HERSHEY") != std::string::npos) {
        hershey = true;
        r_.Vdc32 = true;
        r_.VdcReal = true;
      }
      r_.AddFont(std::move(name));
    }
  }

  void ScalingMode(TcgmParams& p) {
    const int mode = p.S16();
    r_.MetricScaling = mode != 0;
    // Metric scaling takes its factor from raw bytes 2 and 3 of the element. A byte 2 below 52
    // gives scale 0.
    if (r_.MetricScaling) {
      const int b2 = p.ByteAt(2);
      const int b3 = p.ByteAt(3);
      const double s =
          b2 >= 52 ? 0.001 * (std::ldexp(1.0, b2 - 51) - 1) / 10000 * (b3 / 255.0 + 1) : 0;
      r_.ScaleX = r_.ScaleY = r_.ScaleZ = s;
    } else {
      r_.ScaleX = r_.ScaleY = r_.ScaleZ = 4133.0;
    }
  }

  void VdcExtent(TcgmParams& p) {
    // Only 32-bit coordinates with exactly 16 bytes count. Example: corners (0,0) and (1000,500)
    // give ScaleX 1 and ScaleY 0.5. A zero width leaves the scales as they were.
    if (!r_.Vdc32 || p.Size() != 16) return;
    const double x1 = static_cast<int32_t>(p.U32());
    const double y1 = static_cast<int32_t>(p.U32());
    const double x2 = static_cast<int32_t>(p.U32());
    const double y2 = static_cast<int32_t>(p.U32());
    if (x2 - x1 != 0) {
      r_.ScaleX = 1;
      r_.ScaleY = (y2 - y1) / (x2 - x1);
    }
  }

  // The colour is read, but the background and fill colours both end up by-block. The new layer
  // becomes DefaultLayer only when the layer table takes it.
  void Background(TcgmParams& p) {
    r_.BackgroundColor = Color(p);
    auto layer = std::make_unique<TkqDXFLayer>();
    layer->Name = "Layer1";
    layer->Flags = 8;
    layer->PenColor = clByBlock;
    layer->Converter = &r_.Converter();
    TkqDXFLayer* raw = layer.get();
    std::unique_ptr<TkqDXFEntity> owned = std::move(layer);
    if (r_.Converter().Layers() && r_.Converter().Layers()->AddEntity(owned)) {
      r_.Converter().LoadEntity(*raw);
      r_.DefaultLayer = raw;
    }
    r_.BackgroundColor = clByBlock;
    r_.FillColor = clByBlock;
  }

  void RealPrecision(TcgmParams& p) {
    // The form comes first, then the exponent and fraction widths, in file order.
    const int form = p.S16();
    // Bit counts are shift counts of the decoding: anything beyond 32 bits is damage.
    r_.VdcExpBits = std::clamp<int>(p.S16(), 0, 32);
    r_.VdcFracBits = std::clamp<int>(p.S16(), 0, 32);
    // 32 bits of fixed point, or 32-bit floats where VDC are real.
    const bool bits32 = r_.VdcExpBits + r_.VdcFracBits == 32;
    // Vdc32 is only ever set here, never cleared. Example: form 1, 9 and 23 with integer precision
    // not 16 gives 32-bit values. VdcReal is true because 9 differs from 23, and Decode then reads
    // plain floats.
    if (r_.Vdc32 || r_.ProfileId == "WEBCGM" || (form == 1 && bits32 && r_.VdcIntPrecision != 16) ||
        (form == 0 && bits32 && r_.VdcType == 1))
      r_.Vdc32 = true;
    if (r_.Vdc32 && form == 1) r_.VdcReal = r_.VdcExpBits != r_.VdcFracBits;
  }

  uint16_t LineType(TcgmParams& p) {
    int v = 0;
    // One byte is the type itself; with two bytes only the low byte counts. Types are capped at 5,
    // and other sizes give 0.
    if (p.Size() == 1) v = p.Byte();
    if (p.Size() == 2) v = p.ByteAt(1);
    return static_cast<uint16_t>(std::min(v, 5));
  }

  double Width(TcgmParams& p) {
    double w = 0;
    switch (p.Size()) {
      case 1:
        w = p.Byte();
        break;
      case 2:
        // Two bytes are scaled by ScaleX under metric scaling, and are otherwise a fraction of
        // 65535: 32767 gives about 0.5. One byte is a plain width, and four bytes a float.
        w = r_.MetricScaling ? p.S16() * r_.ScaleX : p.S16() / 65535.0;
        break;
      case 4:
        w = p.Float();
        break;
      default:
        break;
    }
    return std::isfinite(w) ? w : 0;
  }

  void CharacterHeight(TcgmParams& p) {
    const int64_t v = p.IntByLength();
    double h = static_cast<double>(v);
    // In version 3 or with 32-bit coordinates, a real height is the integer's bits taken as a
    // float; otherwise it is scaled by ScaleX. A non-finite height becomes 0.
    if (r_.Version == 3 || r_.Vdc32)
      h = r_.VdcReal ? std::bit_cast<float>(static_cast<uint32_t>(v)) : v * r_.ScaleX;
    r_.CharHeight = std::isfinite(h) ? h : 0;
  }

  void FillColour(TcgmParams& p) {
    r_.FillColor = Color(p);
    // Indexed fill colours always switch fill on. For six-byte colours fill follows interior style
    // 1. FillColorSet follows FillOn.
    if (p.Size() == 1 || p.Size() == 2) r_.FillOn = true;
    if (p.Size() == 3 && r_.FillColor != 1) r_.FillOn = true;
    if (p.Size() == 6) r_.FillOn = r_.InteriorStyle == 1;
    r_.FillColorSet = r_.FillOn;
  }

  void ColourTable(TcgmParams& p) {
    const size_t length = p.Size();
    size_t start = 0;
    // When the length is 1 or 2 more than a multiple of 3, a start index of that many bytes comes
    // first. The entries before that index stay by-block.
    if (length % 3 == 1) start = p.Byte();
    if (length % 3 == 2) start = p.U16();
    r_.ColorTable.assign(start, clByBlock);
    r_.HasColorTable = true;
    // A start index of exactly 1 makes entries of three 16-bit components, six bytes each.
    const bool wide = start == 1;
    // One entry per three bytes of the element, as its producers count them, but never
    // more than the bytes that are there.
    const size_t entries = std::min(length / 3, p.Left() / (wide ? 6 : 3));
    for (size_t i = 0; i < entries; ++i) {
      uint8_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = wide ? Wide(p.U16(), k) : p.Byte();
      r_.ColorTable.push_back(RGB(c[0], c[1], c[2]));
    }
    // The size includes the by-block entries before the start index.
    r_.CellIndexByte = r_.ColorTable.size() == 2;
  }

  // Primitives -------------------------------------------------------------------------

  std::vector<TPoint3> Points(TcgmParams& p) {
    std::vector<TPoint3> points;
    // Only whole points are read; a trailing partial point is dropped.
    const size_t n = p.Left() / (2 * VdcBytes());
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) points.push_back(Point(p));
    return points;
  }

  void Polyline(TcgmParams& p, bool polygon) {
    r_.PrimitiveKind = polygon ? TcgmKind::Polygon : TcgmKind::Polyline;
    r_.Emit(CGMPolyline(Points(p), polygon));
  }

  void DisjointPolyline(TcgmParams& p) {
    r_.PrimitiveKind = TcgmKind::DisjointPolyline;
    r_.EmitDisjointLines(Points(p));
  }

  void PolygonSet(TcgmParams& p) {
    std::vector<TPoint3> points;
    std::vector<bool> closes;
    // Each vertex is a point followed by a 16-bit edge flag.
    const size_t n = p.Left() / (2 * VdcBytes() + 2);
    for (size_t i = 0; i < n; ++i) {
      points.push_back(Point(p));
      const int flag = p.U16();
      closes.push_back(flag == 2 || flag == 3);  // close invisible, close visible
    }
    r_.EmitPolygonSet(points, closes);
  }

  void Rectangle(TcgmParams& p) {
    // a is read in its own statement because the order in which call arguments are evaluated is
    // unspecified, and the two points must be read in file order.
    const TPoint3 a = Point(p);
    r_.EmitRectangle(a, Point(p));
  }

  void Circle(TcgmParams& p) {
    r_.PrimitiveKind = TcgmKind::Circle;
    auto arc = std::make_unique<TkqDXFArc>();
    arc->Point1 = Point(p);
    // A negative radius is made positive; the circle is emitted as a 0 to 360 arc.
    arc->Radius = std::fabs(Distance(p));
    arc->StartAngle = 0;
    arc->EndAngle = 360;
    r_.Emit(std::move(arc));
  }

  void ClosedArcFromPolygonSet(TcgmParams& p) {
    r_.PrimitiveKind = TcgmKind::CentreArc;
    const TPoint3 c = Point(p);
    const TPoint3 s = Point(p);
    const TPoint3 e = Point(p);
    const double radius = Distance(p);
    const int close = p.S16();
    // A zero, negative or NaN radius drops the element. A close value of 0 or below makes a pie.
    if (!(radius > 0)) return;
    auto arc = std::make_unique<TkqDXFArc>();
    arc->Point1 = c;
    arc->Radius = radius;
    arc->StartAngle = DirectionDeg(s.X, s.Y);
    arc->EndAngle = DirectionDeg(e.X, e.Y);
    r_.EmitArc(std::move(arc), true, close <= 0);
  }

  void CentreArc(TcgmParams& p, bool closed) {
    r_.PrimitiveKind = closed ? TcgmKind::ClosedCentreArc : TcgmKind::CentreArc;
    const TPoint3 c = Point(p);
    const TPoint3 s = Point(p);
    const TPoint3 e = Point(p);
    const double radius = Distance(p);
    const int close = p.S16();
    // The kind is reset so that a dropped arc leaves no stale kind behind.
    if (!(radius > 0)) {
      r_.PrimitiveKind = TcgmKind::None;
      return;
    }
    auto arc = std::make_unique<TkqDXFArc>();
    arc->Point1 = c;
    arc->Radius = radius;
    arc->StartAngle = DirectionDeg(s.X, s.Y);
    arc->EndAngle = DirectionDeg(e.X, e.Y);
    // CIRCULAR ARC CENTRE CLOSE: 0 pie, 1 chord.
    r_.EmitArc(std::move(arc), closed, close == 0);
  }

  void ThreePointArc(TcgmParams& p, bool closed) {
    r_.PrimitiveKind = TcgmKind::Arc3Pt;
    const TPoint3 a = Point(p);
    const TPoint3 b = Point(p);
    const TPoint3 c = Point(p);
    const int close = p.S16();
    std::unique_ptr<TkqDXFArc> arc = CGMArcThrough(a, b, c);
    if (!arc) {
      // Collinear points become an open polyline through the three points; the close request is
      // ignored.
      r_.Emit(CGMPolyline({a, b, c}, false));
      return;
    }
    r_.EmitArc(std::move(arc), closed, close == 0);
  }

  void Ellipse(TcgmParams& p) {
    const TPoint3 c = Point(p);
    const TPoint3 d1 = Point(p);
    const TPoint3 d2 = Point(p);
    const TcgmEllipse shape = EllipseFrom(c, d1, d2);
    std::unique_ptr<TkqDXFEllipse> ellipse = CGMEllipse(shape);
    // id 17 is the whole ellipse, and is emitted even when its radii are zero. 18 is an open arc
    // and 19 a closed one.
    if (id_ == 17) {
      r_.PrimitiveKind = TcgmKind::Ellipse;
      ellipse->StartAngle = 0;
      ellipse->EndAngle = 360;
      r_.Emit(std::move(ellipse));
      return;
    }
    const TPoint3 s = Point(p);
    const TPoint3 e = Point(p);
    const int close = p.S16();
    r_.PrimitiveKind = id_ == 19 ? TcgmKind::ClosedEllipticalArc : TcgmKind::EllipticalArc;
    // Arcs of a degenerate ellipse are dropped.
    if (shape.R1 == 0 || shape.R2 == 0) {
      r_.PrimitiveKind = TcgmKind::None;
      return;
    }
    SetEllipseArc(*ellipse, shape, s, e);
    r_.EmitArc(std::move(ellipse), id_ == 19, close <= 0);
  }

  void PolyBezier(TcgmParams& p) {
    r_.PrimitiveKind = TcgmKind::PolyBezier;
    // The continuity indicator is an index of the file's index precision.
    p.Skip(static_cast<size_t>(std::clamp(r_.IndexPrecision / 8, 1, 4)));
    r_.Emit(CGMBezierSpline(Points(p)));
  }

  void Text(TcgmParams& p) {
    r_.PrimitiveKind = TcgmKind::Text;
    auto text = std::make_unique<TkqDXFText>();
    TPoint3 at = Point(p);
    const size_t mark = p.Position();
    // For TEXT the value after the point is the final flag, 0 or 1. Seeking back lets that flag be
    // read again below.
    if (p.U16() > 2) {
      // RESTRICTED TEXT: the point was the extent; the position follows.
      p.Seek(mark);
      at = Point(p);
    } else {
      p.Seek(mark);
    }
    const int final = p.U16();
    text->SetText(p.String());
    r_.StyleText(*text);
    if (r_.CharExpansion > 0) text->WidthFactor = static_cast<float>(r_.CharExpansion);
    text->Point2 = at;
    // With real coordinates the insertion point is lowered by one character height, while Point2
    // keeps the position from the file.
    if (r_.VdcReal) at.Y -= r_.CharHeight;
    text->Point = at;
    // Horizontal 0 and 1 give left, 2 gives centre, and anything higher gives right. Only vertical
    // 5 gives 1.
    text->HAlign = r_.TextAlignH <= 1 ? 0 : r_.TextAlignH == 2 ? 1 : 2;
    text->VAlign = r_.TextAlignV == 5 ? 1 : 0;
    // An earlier unfinished text is discarded without being emitted.
    r_.PendingText.reset();
    if (final != 0) {
      r_.Emit(std::move(text));
    } else {
      r_.PendingText = std::move(text);
      // Nothing has been emitted yet, so the kind is cleared until APPEND TEXT finishes the text.
      r_.PrimitiveKind = TcgmKind::None;
    }
  }

  void CellArray(TcgmParams& p) {
    const TPoint3 a = Point(p);
    const TPoint3 b = Point(p);
    // The third corner is read only to move past it.
    Point(p);
    const int64_t nx = RawVdc(p);
    const int64_t ny = RawVdc(p);
    const uint32_t w = p.U32();
    // w picks the cell format: the listed values mean three-byte direct cells, one of them in
    // packed rows. Any other value means a colour index of one or two bytes.
    const bool packed = w == 0x80001;
    const bool direct =
        (w == 0x80000 && !r_.HasColorTable) || w == 0x10000 || w == 0x60000 || packed;
    const int64_t cellBytes = direct ? 3 : r_.CellIndexByte ? 1 : 2;
    // Packed rows hold every cell; a run-length row at least one run.
    const int64_t rowBytes = packed ? nx * 3 : 2 + cellBytes;
    if (!r_.CellArrayFits(nx, ny, static_cast<int64_t>(p.Left()), rowBytes, position_)) return;
    const auto width = static_cast<int32_t>(nx);
    const auto height = static_cast<int32_t>(ny);
    TkqBitmapImage cells = TkqCGMCellArray::BlankCells(width, height);
    // The cell order follows the corners: when a lies right of b the columns run backwards, and
    // when a lies below b the rows do. Example: width 4 with a.X > b.X puts cell 0 in column 3.
    const int32_t x0 = a.X > b.X ? width - 1 : 0;
    const int32_t y0 = a.Y >= b.Y ? 0 : height - 1;
    auto put = [&](int32_t i, int32_t j, TkqColor c) {
      TkqCGMCellArray::SetCell(cells, std::abs(x0 - i), std::abs(y0 - j), c);
    };
    auto colour = [&]() -> TkqColor {
      if (direct) {
        const uint8_t r = p.Byte(), g = p.Byte(), bl = p.Byte();
        return RGB(r, g, bl);
      }
      const int64_t index = cellBytes == 1 ? p.Byte() : p.U16();
      return r_.IndexedColor(index);
    };
    for (int32_t j = 0; j < height; ++j) {
      if (packed) {
        for (int32_t i = 0; i < width; ++i) put(i, j, colour());
        continue;
      }
      // Each run-length row starts at an even offset. Example: position 7 moves to 8.
      p.Seek((p.Position() + 1) & ~size_t{1});
      int32_t i = 0;
      while (i < width) {
        // A row cut off by the end of the data stays blank.
        if (p.Left() == 0) break;
        const int count = p.U16();
        const TkqColor c = colour();
        if (count > width) return;  // damaged: the array is abandoned
        // A run longer than the row's remaining cells is cut at the row end.
        for (int k = 0; k < count && i < width; ++k) put(i++, j, c);
      }
    }
    r_.AddCellArray(a, b, std::move(cells));
  }

  TcgmReader& r_;
  const uint8_t* bytes_;
  size_t size_;
  // Class, id and short length of the element being handled, set by Run and read by the handlers.
  int cls_ = 0;
  int id_ = 0;
  int shortLength_ = 0;
  // Set by the element keyed Key(2, 3).
  bool markerSizeAbsolute_ = false;  // marker sizes given as distances, not factors
  // Byte offset of the current element's header, used in the load report.
  int64_t position_ = 0;
  // Joined long-form partitions. Reused by each Frame call, so a span into it is valid only until
  // the next element.
  std::vector<uint8_t> buffer_;
};

}  // namespace

void TcgmReader::ReadBinary() {
  TcgmBinaryReader reader(*this, converter_.Source());
  reader.Run();
}

}  // namespace draftwell
