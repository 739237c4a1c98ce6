#pragma once
// The primitive readers of DWG sections (releases 13 to 2004). Sections are bit streams:
// values are packed without byte alignment, most significant bit of a byte first, and use
// the compressed codes of the DWG format (bit-coded shorts, longs and doubles, handle
// references, modular numbers).
//
// Every reader works over one bounded range of the file image (an object, a section). A
// read that would pass the end of its range returns 0 (an empty text, a null handle),
// leaves the cursor at the end and sets a sticky error flag: one check after a whole
// object tells whether it was read from its own bytes. Counts read from the file are
// checked against the bits that remain before they drive a loop or an allocation
// (FitsCount).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/Errors.h"
#include "geometry/Geometry.h"

namespace draftwell {

/// The exception of the DWG reader: a file it cannot read (unsupported version, password,
/// sections out of the file). The message says what and where.
class EdwgError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// Release index of a DWG file: 0 AC1003/AC1004, 1 AC1006, 3 AC1009, 4 AC1012/AC1013,
/// 5 AC1014, 6 AC1015, 7 AC1018 (2 is never produced).
enum class TdwgRelease : uint8_t {
  R9 = 0,
  R10 = 1,
  R12 = 3,
  R13 = 4,
  R14 = 5,
  R2000 = 6,
  R2004 = 7,
};

/// A handle reference as stored: the code (high nibble of its first byte) and the value
/// resolved against the handle of the object that holds it.
struct TdwgHandleRef {
  uint8_t Code = 0;
  uint32_t Handle = 0;
};

/// Resolves a stored reference (code, value) against the handle of the object being
/// read: codes 6 and 8 are the next and previous handle, 10 and 12 an offset up or down;
/// every other code holds the handle itself. 32-bit arithmetic wraps as handles do.
uint32_t ResolveHandle(uint8_t code, uint64_t value, uint32_t reference);

/// Little-endian values of the file's fixed-layout parts (headers, locators, page maps).
inline uint16_t DwgLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t DwgLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t DwgLE64(const uint8_t* p) {
  return DwgLE32(p) | (static_cast<uint64_t>(DwgLE32(p + 4)) << 32);
}
/// A file offset as messages show it ("0x1F400").
std::string DwgHex(uint64_t value);

/// The DWG format's 16-bit check value of a byte range, started from `seed` (0xC0C1 for
/// sections and objects).
uint16_t DwgCrc(const uint8_t* data, size_t size, uint16_t seed);

/// Bit cursor over [begin bit, end bit) of a byte buffer held elsewhere (the file image).
class TBitReader {
 public:
  TBitReader() = default;
  /// Reads the bytes [data, data + size) from the first bit, as `release` lays them out.
  TBitReader(const uint8_t* data, size_t size, TdwgRelease release)
      : data_(data), end_(static_cast<uint64_t>(size) * 8), release_(release) {}

  /// Position in bits from the start of the buffer.
  uint64_t Position() const { return pos_; }
  /// Moves to a bit position; past the end sets the error flag and stays at the end.
  void Seek(uint64_t bit);
  /// Narrows the readable range to end at `bit` (never widens it).
  void Limit(uint64_t bit) {
    if (bit < end_) end_ = bit;
    if (pos_ > end_) pos_ = end_;
  }
  uint64_t End() const { return end_; }
  uint64_t BitsLeft() const { return end_ - pos_; }
  /// Whether any read so far ran past the end (sticky).
  bool Failed() const { return failed_; }
  /// Marks the data as bad without a read (an impossible value, a count that cannot fit).
  void Fail() {
    failed_ = true;
    pos_ = end_;
  }
  TdwgRelease Release() const { return release_; }
  /// The byte of the buffer at `index`, for readers that inspect raw bytes (sentinels).
  const uint8_t* Data() const { return data_; }

  /// True when `count` items of at least `minBitsEach` bits can still follow; otherwise
  /// sets the error flag. Call before a count read from the file drives a loop or an
  /// allocation.
  bool FitsCount(uint64_t count, uint64_t minBitsEach);
  /// Advances n bits (past the end: error).
  void Skip(uint64_t bits);

  // The DWG codes (B bit, BB two bits, RC byte, RS/RL little-endian raw short and long,
  // RD raw double, BS/BL/BD bit-coded short, long and double, DD double with a default,
  // BT thickness, BE extrusion, TV text, H handle reference, CMC colour).
  int B();
  int BB();
  uint8_t RC();
  int16_t RS();
  int32_t RL();
  /// A raw double; a value beyond +-1e101, an infinity or a NaN reads as 0.
  double RD();
  int32_t BS();
  int32_t BL();
  double BD();
  double DD(double defaultValue);
  double BT();
  TPoint3 BE();
  TPoint3 Read2RD();
  TPoint3 Read3RD();
  TPoint3 Read2BD();
  TPoint3 Read3BD();
  /// A BS length, then that many bytes (the drawing's code page).
  std::string TV();
  /// A handle reference resolved against `reference`, the handle of the object read.
  TdwgHandleRef H(uint32_t reference = 0);
  /// A colour (CMC): the index (BS). From release 2004 on the index is 0 and a colour
  /// value (BL, into `trueColor` when given) says what the colour is: 0xC0 by layer,
  /// 0xC1 by block, 0xC2RRGGBB a true colour, 0xC3 and an index; the colour's names follow.
  int32_t CMC(uint32_t* trueColor = nullptr);
  /// The colour of an entity (ENC): before release 2004 a plain index. From release 2004
  /// on the index's high bits say what follows: a true colour (BL, into `trueColor`), a
  /// transparency (BL), or a colour-book reference in the handles (`bookHandle`).
  int32_t ENC(uint32_t* trueColor = nullptr, bool* bookHandle = nullptr);

  /// Reads n raw bytes at the current bit offset into `out`; zero-filled past the end.
  void ReadBytes(uint8_t* out, size_t n);

 private:
  /// The 8 bits at the cursor (which the caller has checked lie inside the range).
  uint8_t ByteAt(uint64_t bit) const;
  /// Checks that n bits remain; otherwise sets the error flag and moves to the end.
  bool Need(uint64_t n);
  uint64_t RawLE(int bytes);
  /// Two or three values of one code, in X, Y, Z order.
  TPoint3 ReadPoint(double (TBitReader::*read)(), bool withZ);

  const uint8_t* data_ = nullptr;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  bool failed_ = false;
  TdwgRelease release_ = TdwgRelease::R2000;
};

/// Byte cursor over [data, data + size), for the modular numbers of the object map and
/// the size at the start of every object. Reads past the end return 0 and set a sticky
/// error flag, as TBitReader does.
class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Position() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  bool Failed() const { return failed_; }

  /// Unsigned modular number: 7 bits per byte, lowest first, while the high bit is set;
  /// bits beyond the fifth byte are dropped.
  uint32_t MC();
  /// Signed modular number: as MC, but the last byte gives 6 bits and its bit 6 the sign.
  int32_t SignedMC();
  /// Modular short: 15 bits per little-endian word while bit 15 is set (an object's
  /// size in bytes).
  uint32_t MS();
  /// Big-endian 16-bit value (the object map's block sizes).
  uint16_t RSBigEndian();

 private:
  uint8_t Next();
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace draftwell
