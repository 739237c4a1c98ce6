/*
 * Implements the bit and byte cursors declared in the header, plus the free helpers for handle
 * resolution, offset text and the 16-bit check value. Each TBitReader primitive (B, BB, RC,
 * ReadBytes) checks the remaining bits through Need first, so an overrun sets the sticky flag and
 * parks the cursor at the end rather than reading outside the range. The compound codes (BS, BL,
 * BD, DD, TV, H, CMC, ENC) are built from those primitives and inherit this behaviour. TByteReader
 * has its own flag, set in Next, and its modular-number loops stop on it.
 */
#include "dwg/BitStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace draftwell {

namespace {

// Values beyond this are not coordinates of any drawing; the format's readers treat them
// (and NaN, which fails the comparison) as 0.
constexpr double kLargestRD = 1e101;

// Infinities also fail the bound, so they also become 0.0.
double GuardRD(double v) {
  return std::fabs(v) <= kLargestRD ? v : 0.0;
}

// Builds the value with b[7] as the most significant byte, so the result does not depend on host
// byte order; memcpy then reinterprets the bits as a double.
double DoubleFromLE(const uint8_t* b) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The CRC-16 of the DWG format (reflected polynomial 0xA001), one table step per byte.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

// Arithmetic wraps modulo 2^32, and value is cut to its low 32 bits first: code 8 against
// reference 0 gives 0xFFFFFFFF.
uint32_t ResolveHandle(uint8_t code, uint64_t value, uint32_t reference) {
  const auto v = static_cast<uint32_t>(value);
  switch (code) {
    case 6:
      return reference + 1;
    case 8:
      return reference - 1;
    case 10:
      return reference + v;
    case 12:
      return reference - v;
    default:
      return v;
  }
}

std::string DwgHex(uint64_t value) {
  char buf[24];
  // 24 bytes hold "0x", at most 16 hex digits and the terminator.
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
  return buf;
}

uint16_t DwgCrc(const uint8_t* data, size_t size, uint16_t seed) {
  unsigned crc = seed;
  // The low byte of crc XOR the data byte picks the table entry, then crc shifts right by 8. With
  // size 0 the seed comes back unchanged.
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF];
  return static_cast<uint16_t>(crc);
}

// TBitReader ----------------------------------------------------------------------------

bool TBitReader::Need(uint64_t n) {
  // Written as a subtraction so a huge n cannot overflow pos_ + n. This relies on pos_ <= end_,
  // which Seek, Limit and Fail all keep.
  if (n <= end_ - pos_) return true;
  Fail();
  return false;
}

void TBitReader::Seek(uint64_t bit) {
  // Seeking to exactly end_ is allowed and leaves no bits to read.
  if (bit > end_) {
    Fail();
    return;
  }
  pos_ = bit;
}

void TBitReader::Skip(uint64_t bits) {
  if (Need(bits)) pos_ += bits;
}

bool TBitReader::FitsCount(uint64_t count, uint64_t minBitsEach) {
  const uint64_t left = end_ - pos_;
  // Dividing the bits left, rather than multiplying the count, avoids overflow: with 100 bits left
  // and 8 bits each, counts up to 12 pass.
  if (minBitsEach == 0 ? count <= left : count <= left / minBitsEach) return true;
  Fail();
  return false;
}

uint8_t TBitReader::ByteAt(uint64_t bit) const {
  const size_t a = static_cast<size_t>(bit >> 3);
  const unsigned o = static_cast<unsigned>(bit & 7);
  if (o == 0) return data_[a];
  // The byte straddles two: its high bits are the low bits of the first. The caller
  // checked that all 8 bits lie inside the range, so the second byte exists.
  return static_cast<uint8_t>((data_[a] << o) | (data_[a + 1] >> (8 - o)));
}

int TBitReader::B() {
  if (!Need(1)) return 0;
  // Most significant bit first: bit offset 0 within a byte is mask 0x80.
  const int bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
  ++pos_;
  return bit;
}

int TBitReader::BB() {
  // The single Need(2) lets both B calls succeed, so a one-bit remainder yields 0 rather than half
  // a value.
  if (!Need(2)) return 0;
  // The high bit is read in its own statement because operand evaluation order in hi * 2 + B()
  // would be unspecified.
  const int hi = B();
  return hi * 2 + B();
}

uint8_t TBitReader::RC() {
  if (!Need(8)) return 0;
  const uint8_t b = ByteAt(pos_);
  pos_ += 8;
  return b;
}

void TBitReader::ReadBytes(uint8_t* out, size_t n) {
  // On overrun the output is zeroed, so RawLE, RD and DD see 0 rather than stale bytes.
  if (!Need(static_cast<uint64_t>(n) * 8)) {
    std::memset(out, 0, n);
    return;
  }
  if ((pos_ & 7) == 0) {
    std::memcpy(out, data_ + (pos_ >> 3), n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = ByteAt(pos_ + i * 8);
  }
  pos_ += static_cast<uint64_t>(n) * 8;
}

uint64_t TBitReader::RawLE(int bytes) {
  uint8_t b[8];
  ReadBytes(b, static_cast<size_t>(bytes));
  uint64_t v = 0;
  // b[0] is the least significant byte: 0x34 0x12 gives 0x1234. bytes must not exceed 8, the size
  // of b.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

int16_t TBitReader::RS() {
  return static_cast<int16_t>(static_cast<uint16_t>(RawLE(2)));
}

int32_t TBitReader::RL() {
  return static_cast<int32_t>(static_cast<uint32_t>(RawLE(4)));
}

double TBitReader::RD() {
  uint8_t b[8];
  ReadBytes(b, 8);
  return GuardRD(DoubleFromLE(b));
}

// BB picks the form: 0 a full RS (which may be negative), 1 one unsigned byte, 2 the constant 0, 3
// the constant 256.
int32_t TBitReader::BS() {
  switch (BB()) {
    case 0:
      return RS();
    case 1:
      return RC();
    case 2:
      return 0;
    default:
      return 256;
  }
}

int32_t TBitReader::BL() {
  switch (BB()) {
    case 0:
      return RL();
    case 1:
      return RC();
    // Code 3 has no meaning here and reads as 0 without setting the error flag.
    default:
      return 0;
  }
}

double TBitReader::BD() {
  switch (BB()) {
    case 0:
      return RD();
    case 1:
      return 1.0;
    default:
      return 0.0;
  }
}

double TBitReader::DD(double defaultValue) {
  const int code = BB();
  // Code 0 reads nothing and returns the default, still passed through the range guard.
  if (code == 0) return GuardRD(defaultValue);
  if (code == 3) return RD();
  // Codes 1 and 2 patch the default's little-endian image: bytes 0-3, or bytes 4-5 and
  // then 0-3.
  uint8_t image[8];
  uint64_t bits;
  std::memcpy(&bits, &defaultValue, sizeof bits);
  // The default is split by shifts, so image is little-endian on any host before the patch bytes
  // overwrite it.
  for (int i = 0; i < 8; ++i) image[i] = static_cast<uint8_t>(bits >> (8 * i));
  if (code == 2) ReadBytes(image + 4, 2);
  ReadBytes(image, 4);
  return GuardRD(DoubleFromLE(image));
}

double TBitReader::BT() {
  // From release 2000, a leading bit 1 means thickness 0 with no BD; the short-circuit skips that
  // bit for older releases.
  if (release_ >= TdwgRelease::R2000 && B() == 1) return 0.0;
  return BD();
}

TPoint3 TBitReader::BE() {
  if (release_ >= TdwgRelease::R2000 && B() == 1) return {0, 0, 1};
  return Read3BD();
}

// Each coordinate is read in its own statement, so X, Y, Z come in file order; without withZ this
// function leaves Z unassigned.
TPoint3 TBitReader::ReadPoint(double (TBitReader::*read)(), bool withZ) {
  TPoint3 p;
  p.X = (this->*read)();
  p.Y = (this->*read)();
  if (withZ) p.Z = (this->*read)();
  return p;
}

TPoint3 TBitReader::Read2RD() {
  return ReadPoint(&TBitReader::RD, false);
}

TPoint3 TBitReader::Read3RD() {
  return ReadPoint(&TBitReader::RD, true);
}

TPoint3 TBitReader::Read2BD() {
  return ReadPoint(&TBitReader::BD, false);
}

TPoint3 TBitReader::Read3BD() {
  return ReadPoint(&TBitReader::BD, true);
}

std::string TBitReader::TV() {
  const int32_t n = BS();
  if (n <= 0) {
    // A negative length can only come from the RS form and is treated as damage.
    if (n < 0) Fail();
    return {};
  }
  // The length is checked against the bits left before allocating, so a damaged length cannot
  // request a large string.
  if (!FitsCount(static_cast<uint64_t>(n), 8)) return {};
  std::string text(static_cast<size_t>(n), '\0');
  ReadBytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

TdwgHandleRef TBitReader::H(uint32_t reference) {
  const uint8_t first = RC();
  TdwgHandleRef ref;
  ref.Code = static_cast<uint8_t>(first >> 4);
  const int count = first & 0x0F;
  uint64_t value = 0;
  // The value's bytes come most significant first. For example, a first byte of 0x60 has code 6
  // and no value bytes, and resolves to reference + 1.
  for (int i = 0; i < count; ++i) value = (value << 8) | RC();
  ref.Handle = ResolveHandle(ref.Code, value, reference);
  return ref;
}

int32_t TBitReader::CMC(uint32_t* trueColor) {
  int32_t index = BS();
  if (release_ < TdwgRelease::R2004) return index;
  // The index is written as 0; the colour value says what the colour is.
  const auto value = static_cast<uint32_t>(BL());
  if (trueColor) *trueColor = value;
  switch (value >> 24) {
    case 0xC0:
      index = 256;  // by layer
      break;
    case 0xC1:
      index = 0;  // by block
      break;
    case 0xC3:
      index = static_cast<int32_t>(value & 0xFF);
      break;
    default:
      break;
  }
  // A flag byte follows every release 2004 colour; the names are read only to move the cursor past
  // them.
  const uint8_t names = RC();
  if (names & 1) TV();  // colour name
  if (names & 2) TV();  // colour book name
  return index;
}

int32_t TBitReader::ENC(uint32_t* trueColor, bool* bookHandle) {
  const int32_t value = BS();
  if (release_ < TdwgRelease::R2004) return value;
  // Bits 8-15 of the BS are flags. The returned index keeps the low 9 bits: 0x8105 gives flags
  // 0x81 (a true colour follows) and index 261.
  const int flags = (value >> 8) & 0xFF;
  if (flags & 0x80) {
    const auto rgb = static_cast<uint32_t>(BL());
    if (trueColor) *trueColor = rgb;
  }
  if (flags & 0x20) BL();  // transparency
  if (bookHandle) *bookHandle = (flags & 0x40) != 0;
  return value & 0x1FF;
}

// TByteReader ---------------------------------------------------------------------------

uint8_t TByteReader::Next() {
  // Past the end, Next sets the flag and returns 0 without advancing.
  if (pos_ >= size_) {
    failed_ = true;
    return 0;
  }
  return data_[pos_++];
}

uint32_t TByteReader::MC() {
  uint64_t value = 0;
  int shift = 0;
  for (;;) {
    const uint8_t b = Next();
    // Groups past the fifth still consume bytes but are dropped. For example, 0x81 0x01 gives 1 +
    // (1 << 7) = 129.
    if (shift < 35) value |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80) || failed_) break;
  }
  return static_cast<uint32_t>(value);
}

int32_t TByteReader::SignedMC() {
  int64_t value = 0;
  int shift = 0;
  for (;;) {
    const uint8_t b = Next();
    if (failed_) return 0;
    if (b & 0x80) {
      if (shift < 35) value |= static_cast<int64_t>(b & 0x7F) << shift;
      shift += 7;
      continue;
    }
    if (shift < 35) value |= static_cast<int64_t>(b & 0x3F) << shift;
    // Bit 6 of the last byte negates the value: 0x85 0x41 gives 5 + 128 = 133, returned as -133.
    if (b & 0x40) value = -value;
    return static_cast<int32_t>(value);
  }
}

uint32_t TByteReader::MS() {
  uint64_t value = 0;
  int shift = 0;
  for (;;) {
    const unsigned lo = Next();
    const unsigned word = lo | (static_cast<unsigned>(Next()) << 8);
    if (failed_) return 0;
    // Words are little-endian: 0x34 0x12 contributes 0x1234. A third word at shift 30 can exceed
    // 32 bits, so the result is clamped rather than wrapped.
    if (shift < 32) value |= static_cast<uint64_t>(word & 0x7FFF) << shift;
    shift += 15;
    if (!(word & 0x8000)) break;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

uint16_t TByteReader::RSBigEndian() {
  // The high byte is read in its own statement so the two Next calls happen in file order.
  const unsigned hi = Next();
  return static_cast<uint16_t>((hi << 8) | Next());
}

}  // namespace draftwell
