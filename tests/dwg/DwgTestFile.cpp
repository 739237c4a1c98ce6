/*
 * Builds byte images of small release-2000 DWG files for the tests. TBitWriter packs values most
 * significant bit first and picks the DWG bit codes; the helpers in the anonymous namespace use it
 * for the header section, the object bodies and the map's variable-length pairs. Build writes the
 * file header and locator records as zeros, then appends each section and fills in its locator
 * from the string size before and after it. Objects are written before the map because the map's
 * pairs are taken from the offsets Build records in ObjectOffsets. The LocatorCount and
 * BrokenLocator overrides are applied last, so they overwrite correct values.
 */
#include "DwgTestFile.h"

#include <cstring>

#include "dwg/BitStream.h"

namespace draftwell::test {

namespace {

constexpr uint8_t kHeaderSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                         0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                          0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr uint8_t kPreviewSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                          0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

// Writes little-endian into bytes that already exist, so s must reach at + 3; 0x0102 becomes 02 01
// 00 00.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

void Append32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// The check value of the section data just written from `sizeAt` (its size field).
void AppendSectionCrc(std::string& s, size_t sizeAt) {
  // The check value covers the size field and the data, starting from 0xC0C1, and is stored low
  // byte first.
  const uint16_t crc =
      DwgCrc(reinterpret_cast<const uint8_t*>(s.data()) + sizeAt, s.size() - sizeAt, 0xC0C1);
  s += static_cast<char>(crc & 0xFF);
  s += static_cast<char>(crc >> 8);
}

void AppendBytes(std::string& s, const std::vector<uint8_t>& b) {
  s.append(reinterpret_cast<const char*>(b.data()), b.size());
}

// Seven bits per byte, lowest group first, with the high bit set while more follow: 300 gives 0xAC
// 0x02. Because this is a do-while loop, 0 still yields one 0x00 byte.
void AppendMC(std::string& s, uint32_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    s += static_cast<char>(b);
  } while (v);
}

// The magnitude goes in 7-bit groups with continuation bits. The last byte keeps six value bits
// and uses 0x40 as the sign, so -5 gives 0x45 and 100 gives 0xE4 0x00.
void AppendSignedMC(std::string& s, int64_t v) {
  const bool negative = v < 0;
  uint64_t m = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  while (m >= 0x40) {
    s += static_cast<char>(0x80 | (m & 0x7F));
    m >>= 7;
  }
  s += static_cast<char>(m | (negative ? 0x40 : 0));
}

// A release-2000 header section up to DIMASZ, with the values the tests look for.
std::vector<uint8_t> HeaderBits() {
  // The tested values land where they do only because of the number of fillers written before
  // them. Changing any count shifts every later value.
  TBitWriter w;
  for (int i = 0; i < 4; ++i) w.BD(1);
  for (int i = 0; i < 4; ++i) w.TV("");
  w.BL(24);
  w.BL(0);
  w.H(5, 0x1A);
  for (int i = 0; i < 15; ++i) w.B(0);
  w.B(0);  // TILEMODE: paper space
  for (int i = 0; i < 4; ++i) w.B(0);
  for (int i = 0; i < 7; ++i) w.BS(1);
  w.BS(35);  // PDMODE
  for (int i = 0; i < 16; ++i) w.BS(0);
  w.BS(6);  // ISOLINES
  w.BS(0);
  w.BS(50);
  w.BD(2.5);  // LTSCALE
  for (int i = 0; i < 20; ++i) w.BD(0);
  w.TV("acad");
  for (int i = 0; i < 8; ++i) w.BL(0);
  w.BS(256);
  for (int i = 0; i < 6; ++i) w.H(5, 0x10 + i);
  w.BD(1);
  // The two passes differ only in the x of EXTMIN and EXTMAX (-1/10, then -2/11), so a test can
  // tell which block a value came from.
  for (int space = 0; space < 2; ++space) {
    for (double v : {0.0, 0.0, 0.0}) w.BD(v);
    for (double v : {-1.0 - space, -2.0, 0.0}) w.BD(v);  // EXTMIN
    for (double v : {10.0 + space, 20.0, 3.0}) w.BD(v);  // EXTMAX
    for (int i = 0; i < 4; ++i) w.RD(0);
    w.BD(0);
    for (int i = 0; i < 9; ++i) w.BD(0);
    w.H(5, 0);
    w.H(5, 0);
    w.BS(0);
    w.H(5, 0);
    for (int i = 0; i < 18; ++i) w.BD(0);
  }
  w.TV("");
  w.TV("");
  w.BD(4);     // DIMSCALE
  w.BD(0.25);  // DIMASZ
  return w.Bytes();
}

// A body that reads whole for the object types the tests use most; the layer has handle
// 0x10 in every test file.
void DefaultData(int type, TBitWriter& w) {
  // Case 77 writes the flag word, the point count, the first point as raw doubles and the second
  // as DD against 0, so (4, 3) is written in full.
  switch (type) {
    case 51:  // LAYER "0", colour 7
      w.BL(0);
      w.TV("0");
      w.B(0);
      w.BS(0);
      w.B(0);
      w.BS(0);
      w.BS(7);
      break;
    case 19:  // LINE from (1, 2) to (11, 20)
      WriteEntityHead(w);
      WriteLineData(w, 1, 2, 11, 20);
      break;
    case 18:  // CIRCLE at (5, 5) of radius 3
      WriteEntityHead(w);
      w.Point3(5, 5, 0);
      w.BD(3);
      w.B(1);
      w.B(1);
      break;
    case 77:  // LWPOLYLINE from (0, 0) to (4, 3)
      WriteEntityHead(w);
      w.BS(0);
      w.BL(2);
      w.RD(0);
      w.RD(0);
      w.DD(4, 0);
      w.DD(3, 0);
      break;
    default:
      // The default body is 32 zero bits.
      for (int i = 0; i < 4; ++i) w.RC(0);  // as far as the test cares
      break;
  }
}

// These handles match only the bodies DefaultData writes. Other types get no handle references.
void DefaultHandles(int type, TBitWriter& w) {
  switch (type) {
    case 51:
      w.H(4, 0x2);  // the layer table
      w.H(3, 0);
      w.H(5, 0);
      w.H(5, 0);
      w.H(5, 0);
      break;
    case 19:
    case 18:
    case 77:
      WriteEntityHandles(w, 0x10);
      break;
    default:
      break;
  }
}

// The size is stored as a low byte, then seven more bits with no continuation, so only sizes below
// 32768 come out whole. SizeDelta lets the stated size differ from the real one.
std::string ObjectBytes(const TTestObject& o, int type) {
  // Written twice: the second time with the start of the handles, known after the first.
  uint64_t handleStart = 0;
  TBitWriter w;
  for (int pass = 0; pass < 2; ++pass) {
    // The writer is reset so the second pass does not append to the first.
    w = TBitWriter();
    w.BS(o.Type);
    // This is 0 on the first pass. RL always takes 32 bits, so the bit count measured then still
    // holds on the second pass.
    w.RL(static_cast<uint32_t>(handleStart));
    w.H(0, o.OwnHandle ? o.OwnHandle : o.Handle);
    if (o.EedSize > 0) {
      w.BS(o.EedSize);
      w.H(5, 0x12);
      // When EedBytesPresent is set, no body or handles follow, so the object ends inside its
      // extended data.
      const int present = o.EedBytesPresent < 0 ? o.EedSize : o.EedBytesPresent;
      for (int i = 0; i < present; ++i) w.RC(0x55);
    } else {
      w.BS(0);
    }
    if (o.EedBytesPresent < 0) {
      if (o.Data)
        o.Data(w);
      else
        DefaultData(type, w);
      handleStart = w.BitCount();
      if (o.Handles)
        o.Handles(w);
      else if (!o.Data)
        DefaultHandles(type, w);
    }
  }
  const std::vector<uint8_t> data = w.Bytes();
  std::string s;
  const int size = static_cast<int>(data.size()) + o.SizeDelta;
  s += static_cast<char>(size & 0xFF);
  s += static_cast<char>((size >> 8) & 0x7F);
  AppendBytes(s, data);
  s += std::string(2, '\0');  // check value, not read
  return s;
}

}  // namespace

// A zero byte is added whenever the count reaches a byte boundary; Bits(0b101, 3) on an empty
// writer gives 0xA0.
void TBitWriter::Bits(uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
}

// The two bytes go through RC, low byte first, so they need not be byte aligned.
void TBitWriter::RS(uint16_t v) {
  RC(v & 0xFF);
  RC(v >> 8);
}

void TBitWriter::RL(uint32_t v) {
  for (int i = 0; i < 4; ++i) RC(static_cast<uint8_t>(v >> (8 * i)));
}

// The IEEE bits are copied with memcpy and written low byte first.
void TBitWriter::RD(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) RC(static_cast<uint8_t>(bits >> (8 * i)));
}

// 0 and 256 take only the two code bits, and 1 to 255 take one byte (35 gives 01 then 00100011).
// Anything else, negatives included, is cut to 16 bits.
void TBitWriter::BS(int v) {
  if (v == 0) {
    BB(2);
  } else if (v == 256) {
    BB(3);
  } else if (v > 0 && v < 256) {
    BB(1);
    RC(static_cast<uint8_t>(v));
  } else {
    BB(0);
    RS(static_cast<uint16_t>(v));
  }
}

// Unlike BS there is no code for 256; negatives and values from 256 up take a full 32 bits.
void TBitWriter::BL(int32_t v) {
  if (v == 0) {
    BB(2);
  } else if (v > 0 && v < 256) {
    BB(1);
    RC(static_cast<uint8_t>(v));
  } else {
    BB(0);
    RL(static_cast<uint32_t>(v));
  }
}

// Comparisons are exact; -0.0 equals 0.0, so it is written as code 2.
void TBitWriter::BD(double v) {
  if (v == 1.0) {
    BB(1);
  } else if (v == 0.0) {
    BB(2);
  } else {
    BB(0);
    RD(v);
  }
}

// Only codes 0 and 3 are written, so an equal value costs two bits.
void TBitWriter::DD(double v, double defaultValue) {
  if (v == defaultValue) {
    BB(0);
  } else {
    BB(3);
    RD(v);
  }
}

void TBitWriter::Point3(double x, double y, double z) {
  BD(x);
  BD(y);
  BD(z);
}

void WriteEntityHead(TBitWriter& w, int mode, int reactors, bool links) {
  w.B(0);  // no picture
  w.BB(mode);
  w.BL(reactors);
  // The bit written is 1 when links is false.
  w.B(links ? 0 : 1);
  w.BS(256);  // colour by layer
  w.BD(1);    // line type scale
  w.BB(0);    // line type by layer
  w.BB(0);    // plot style by layer
  w.BS(0);    // visible
  w.RC(29);   // line weight by layer
}

// Each end coordinate is a DD against the start coordinate, so a line that keeps its x spends two
// bits on x2.
void WriteLineData(TBitWriter& w, double x1, double y1, double x2, double y2) {
  w.B(1);  // Z is 0
  w.RD(x1);
  w.DD(x2, x1);
  w.RD(y1);
  w.DD(y2, y1);
  w.B(1);  // no thickness
  w.B(1);  // extrusion along Z
}

void WriteEntityHandles(TBitWriter& w, uint32_t layer, int mode, uint32_t owner) {
  // The owner reference is written only in mode 0.
  if (mode == 0) w.H(4, owner);
  w.H(3, 0);  // extension dictionary
  w.H(5, layer);
}

// The byte count is the number of significant bytes: 0x1A with code 5 gives 0x51 0x1A, and 0 gives
// only 0x50. Value bytes go high first.
void TBitWriter::H(int code, uint32_t value) {
  int count = 0;
  for (uint32_t v = value; v; v >>= 8) ++count;
  RC(static_cast<uint8_t>((code << 4) | count));
  for (int i = count - 1; i >= 0; --i) RC(static_cast<uint8_t>(value >> (8 * i)));
}

// No terminator is added; class names carry their own '\0', which the length then counts.
void TBitWriter::TV(const std::string& text) {
  BS(static_cast<int>(text.size()));
  for (char c : text) RC(static_cast<uint8_t>(c));
}

std::string TDwgTestFile::Build() const {
  // A fourth locator record exists only when Measurement is set.
  const int locators = Measurement >= 0 ? 4 : 3;
  // There are 25 fixed bytes, then 9 per locator: record number, seeker and size.
  std::string s(25 + static_cast<size_t>(locators) * 9, '\0');
  // A version shorter than six characters leaves zeros after it.
  std::memcpy(s.data(), Version.data(), std::min<size_t>(Version.size(), 6));
  s[19] = static_cast<char>(CodePage & 0xFF);
  s[20] = static_cast<char>(CodePage >> 8);
  Put32(s, 21, static_cast<uint32_t>(locators));
  s += std::string(2 + 16, '\0');  // check value and end sentinel, not read
  auto locator = [&s](int i, uint32_t seeker, uint32_t size) {
    s[25 + 9 * i] = static_cast<char>(i);
    Put32(s, 25 + 9 * i + 1, seeker);
    Put32(s, 25 + 9 * i + 5, size);
  };

  // Header variables.
  const size_t headerAt = s.size();
  if (WithHeader) {
    std::vector<uint8_t> data = HeaderBits();
    // The size field and check value both cover the shortened data.
    if (HeaderBytes >= 0 && static_cast<size_t>(HeaderBytes) < data.size())
      data.resize(static_cast<size_t>(HeaderBytes));
    s.append(reinterpret_cast<const char*>(kHeaderSentinel), 16);
    const size_t sizeAt = s.size();
    Append32(s, static_cast<uint32_t>(data.size()));
    AppendBytes(s, data);
    AppendSectionCrc(s, sizeAt);
    // The flip comes after the check value, so the values no longer agree. With HeaderBytes 0, the
    // byte flipped is the check value's low byte.
    if (DamagedHeader) s[sizeAt + 4] = static_cast<char>(s[sizeAt + 4] ^ 0x01);
    s += std::string(16, '\0');
  }
  // Without a header, locator 0 states a size of 0 at headerAt.
  locator(0, static_cast<uint32_t>(headerAt), static_cast<uint32_t>(s.size() - headerAt));

  // Classes.
  const size_t classesAt = s.size();
  {
    TBitWriter w;
    for (const TTestClass& c : Classes) {
      w.BS(c.Number);
      w.BS(0);
      w.TV(std::string("ObjectDBX Classes") + '\0');
      w.TV("AcDb" + c.DxfName + '\0');
      w.TV(c.DxfName + '\0');
      w.B(0);
      w.BS(c.ItemClassId);
    }
    const std::vector<uint8_t> data = w.Bytes();
    s.append(reinterpret_cast<const char*>(kClassesSentinel), 16);
    const size_t sizeAt = s.size();
    Append32(s, static_cast<uint32_t>(data.size()));
    AppendBytes(s, data);
    AppendSectionCrc(s, sizeAt);
    s += std::string(16, '\0');
  }
  locator(1, static_cast<uint32_t>(classesAt), static_cast<uint32_t>(s.size() - classesAt));

  // Preview: an 8-bit bitmap of 4 x 2 pixels with a full palette and image size 0.
  if (WithPreview) {
    const uint32_t previewAt = static_cast<uint32_t>(s.size());
    // Offset 13 of the file header holds the preview's address.
    Put32(s, 13, previewAt);
    // 30 bytes precede the bitmap: the sentinel (16), the overall size (4), the entry count (1)
    // and one 9-byte entry (code, start, size).
    const uint32_t dibAt = previewAt + 16 + 4 + 1 + 9;
    std::string dib(40, '\0');
    // These are the Windows bitmap header fields: header size, width 4, height 2, one plane and 8
    // bits. The image-size field stays 0.
    Put32(dib, 0, 40);
    Put32(dib, 4, 4);
    Put32(dib, 8, 2);
    dib[12] = 1;
    dib[14] = 8;
    // 256 palette entries of four bytes, then eight pixels 0 to 7; 4-byte rows need no padding.
    dib += std::string(256 * 4, '\0');
    for (int i = 0; i < 8; ++i) dib += static_cast<char>(i);
    s.append(reinterpret_cast<const char*>(kPreviewSentinel), 16);
    // The +10 counts the entry count byte and the 9-byte entry.
    Append32(s, static_cast<uint32_t>(dib.size() + 10));
    s += '\1';
    s += '\2';
    Append32(s, dibAt + PreviewStartDelta);
    Append32(s, static_cast<uint32_t>(dib.size()));
    s += dib;
  }

  // Objects.
  ObjectOffsets.clear();
  for (const TTestObject& o : Objects) {
    ObjectOffsets.push_back(static_cast<uint32_t>(s.size()));
    int type = o.Type;
    // The type only chooses the default body. o.Type is still what the object states.
    for (const TTestClass& c : Classes)
      if (c.Number == o.Type && c.DxfName == "LWPOLYLINE") type = 77;
    s += ObjectBytes(o, type);
  }

  // Object map: blocks of pairs, each starting again from handle and offset 0 and holding
  // at most 2030 bytes of pairs, as writers do; then the empty block.
  MapOffset = static_cast<uint32_t>(s.size());
  std::vector<std::pair<uint32_t, int64_t>> entries;
  for (size_t i = 0; i < Objects.size(); ++i)
    entries.push_back({Objects[i].Handle, ObjectOffsets[i]});
  entries.insert(entries.end(), ExtraMapEntries.begin(), ExtraMapEntries.end());
  auto appendBlock = [&s, this](const std::string& pairs) {
    // A nonzero MapBlockSize is written for every block this lambda appends. Otherwise the size is
    // the pairs plus the two size bytes.
    const uint16_t blockSize =
        MapBlockSize ? MapBlockSize : static_cast<uint16_t>(pairs.size() + 2);
    const size_t blockAt = s.size();
    s += static_cast<char>(blockSize >> 8);
    s += static_cast<char>(blockSize & 0xFF);
    s += pairs;
    const uint16_t crc =
        DwgCrc(reinterpret_cast<const uint8_t*>(s.data()) + blockAt, s.size() - blockAt, 0xC0C1);
    s += static_cast<char>(crc >> 8);  // big-endian, as the block's size
    s += static_cast<char>(crc & 0xFF);
  };
  std::string pairs;
  uint32_t lastHandle = 0;
  int64_t lastOffset = 0;
  for (const auto& [handle, offset] : entries) {
    // The split is tested before each pair. Clearing lastHandle and lastOffset makes the next
    // block's first pair absolute.
    if (pairs.size() > 2000) {
      appendBlock(pairs);
      pairs.clear();
      lastHandle = 0;
      lastOffset = 0;
    }
    // For handles 0x10 and 0x11 at offsets 100 and 150, the pairs are 0x10, 0xE4 0x00, then 0x01,
    // 0x32.
    AppendMC(pairs, handle - lastHandle);
    AppendSignedMC(pairs, offset - lastOffset);
    lastHandle = handle;
    lastOffset = offset;
  }
  // This block is written even when pairs is empty, giving a size-2 block before the end.
  appendBlock(pairs);
  // The end block is a size of 2 with zero check bytes.
  s += std::string("\0\x02\0\0", 4);  // the empty block ends the map
  // This block comes after the end block but still inside locator 2, whose size is measured
  // afterwards. Its check bytes are zero.
  if (BlockAfterEnd) {
    std::string late;
    AppendMC(late, 0x7777);
    AppendSignedMC(late, ObjectOffsets.empty() ? 0 : ObjectOffsets[0]);
    s += static_cast<char>(0);
    s += static_cast<char>(late.size() + 2);
    s += late;
    s += std::string("\0\0", 2);
  }
  locator(2, MapOffset, static_cast<uint32_t>(s.size() - MapOffset));
  if (Measurement >= 0) {
    // The template section: an empty description, then MEASUREMENT; its locator is
    // record 4.
    const auto at = static_cast<uint32_t>(s.size());
    // MEASUREMENT follows as a little-endian short.
    s += std::string("\0\0", 2);
    s += static_cast<char>(Measurement);
    s += '\0';
    // The fourth slot's record number is set to 4 rather than the index 3 the lambda would write;
    // its size is 4.
    s[25 + 27] = 4;
    Put32(s, 25 + 27 + 1, at);
    Put32(s, 25 + 27 + 5, 4);
  }
  s += std::string(16, '\0');  // what follows the map in a real file

  // Applied after the locators are written, so the stated count can differ from the records
  // present.
  if (LocatorCount) Put32(s, 21, LocatorCount);
  // The size becomes the whole file length, so it runs past the end from any seeker above 0.
  if (BrokenLocator >= 0) Put32(s, 25 + 9 * BrokenLocator + 5, static_cast<uint32_t>(s.size()));
  return s;
}

}  // namespace draftwell::test
