/*
 * Converts a binary DXF into the text form the reader parses. The tokenizer walks the bytes after
 * the signature one pair at a time. Each pair is a group code (one byte, with 255 escaping to a
 * two-byte code, or always two bytes when detected), then a value whose layout comes from a
 * per-code type table: NUL-ended strings, length-prefixed chunks turned into hex, or little-endian
 * numbers written as decimal. A value's view points into the input, the tokenizer's buffer or its
 * number array, so it holds only until the next NextPair. BinaryDxfToText writes each pair as two
 * lines and stops at the EOF record, at cut bytes or when its callback asks.
 */
#include "dxf/DXFBinary.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace draftwell {

namespace {

// Both ends of the range are inclusive.
struct CodeRange {
  int first;
  int last;
  TdxfBinaryType type;
};

// Every code not listed holds a string (names, handles, texts, comments).
constexpr CodeRange kCodeRanges[] = {
    {10, 59, TdxfBinaryType::Double},     {60, 79, TdxfBinaryType::Int16},
    {90, 99, TdxfBinaryType::Int32},      {110, 149, TdxfBinaryType::Double},
    {160, 169, TdxfBinaryType::Int64},    {170, 179, TdxfBinaryType::Int16},
    {210, 239, TdxfBinaryType::Double},   {270, 289, TdxfBinaryType::Int16},
    {290, 299, TdxfBinaryType::Bool},     {310, 319, TdxfBinaryType::Chunk},
    {370, 389, TdxfBinaryType::Int16},    {400, 409, TdxfBinaryType::Int16},
    {420, 429, TdxfBinaryType::Int32},    {440, 459, TdxfBinaryType::Int32},
    {460, 469, TdxfBinaryType::Double},   {1004, 1004, TdxfBinaryType::Chunk},
    {1010, 1059, TdxfBinaryType::Double}, {1060, 1070, TdxfBinaryType::Int16},
    {1071, 1071, TdxfBinaryType::Int32},
};

// Covers codes 0 to 1071, the highest listed; BinaryTypeOf gives String to negative codes and to
// any code from here up.
constexpr int kTypedCodes = 1072;

// Fills every slot with String, then overwrites each listed range in order, so a later range would
// win where two overlap; all of this runs at compile time.
constexpr std::array<TdxfBinaryType, kTypedCodes> MakeTypeTable() {
  std::array<TdxfBinaryType, kTypedCodes> table{};
  table.fill(TdxfBinaryType::String);
  for (const CodeRange& r : kCodeRanges)
    for (int code = r.first; code <= r.last; ++code) table[static_cast<size_t>(code)] = r.type;
  return table;
}

constexpr std::array<TdxfBinaryType, kTypedCodes> kTypeTable = MakeTypeTable();

constexpr size_t kValueBytes[] = {0, 8, 2, 4, 8, 1, 0};  // by TdxfBinaryType

// Assembles the bytes in the unsigned type so that shifts never touch a sign bit, whatever the
// host byte order; the bytes FF FF read as int16_t give -1.
template <typename T>
T ReadLittleEndian(const char* p) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<U>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<T>(v);
}

// Shortest round-trip form. Whole numbers are common in drawings (flags written as
// reals, grid coordinates, angles) and an integer is several times faster to write.
std::to_chars_result FormatDouble(char* out, char* limit, double v) {
  // Whole values within 2^53 are written as integers, so 5.0 becomes "5"; -0.0, NaN and larger
  // values take the double path, which keeps the sign of -0.
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (v > -kExactIntegers && v < kExactIntegers &&
      v == static_cast<double>(static_cast<int64_t>(v)) && !(v == 0 && std::signbit(v)))
    return std::to_chars(out, limit, static_cast<int64_t>(v));
  return std::to_chars(out, limit, v);
}

// Release 13 and later write two-byte codes. The "$ACADVER" pair near the start shows the
// width as it is laid out (its code 1 takes one byte or two before the "AC10xx" value);
// without it, the first pair does: "0" and "SECTION" start with one zero byte or two.
bool DetectTwoByteCodes(std::string_view data) {
  // The name is matched with its NUL, so the next byte starts the following pair's code; in the
  // one-byte layout the 'A' of its value would stand where the two-byte layout puts the code's 0
  // high byte. Only the first 1024 bytes are searched.
  constexpr std::string_view kVersionName{"$ACADVER\0", 9};
  const size_t at = data.substr(0, 1024).find(kVersionName);
  if (at != std::string_view::npos) {
    const std::string_view after = data.substr(at + kVersionName.size());
    if (after.size() >= 3 && after[0] == 1) return after[1] == 0 && after[2] == 'A';
  }
  return data.size() >= 2 && data[0] == 0 && data[1] == 0;
}

}  // namespace

TdxfBinaryType BinaryTypeOf(int code) {
  return code >= 0 && code < kTypedCodes ? kTypeTable[static_cast<size_t>(code)]
                                         : TdxfBinaryType::String;
}

bool TdxfBinaryTokenizer::LooksBinary(std::string_view bytes) {
  return bytes.starts_with(kSignature.substr(0, 18));
}

void TdxfBinaryTokenizer::Reset(std::string_view bytes) {
  bytes_ = bytes;
  // The minimum keeps substr from throwing on input shorter than the signature.
  position_ = pairOffset_ = std::min(bytes.size(), kSignature.size());
  code_ = 0;
  value_ = {};
  cut_ = false;
  twoByteCodes_ = DetectTwoByteCodes(bytes.substr(position_));
}

// Moving to the end makes every later NextPair return false; returning false lets callers end with
// "return CutHere()".
bool TdxfBinaryTokenizer::CutHere() {
  cut_ = true;
  position_ = bytes_.size();
  value_ = {};
  return false;
}

// Line breaks become caret escapes so a value stays on one text line: "a\r\nb" becomes "a^M^Jb"; a
// copy is made only when a break occurs.
void TdxfBinaryTokenizer::FormatString(const char* begin, const char* end) {
  // Most strings have no line break: their bytes are used in place.
  const char* p = begin;
  while (p < end && *p != '\r' && *p != '\n') ++p;
  if (p == end) {
    value_ = std::string_view(begin, static_cast<size_t>(end - begin));
    return;
  }
  buffer_.assign(begin, p);
  for (; p < end; ++p) {
    if (*p == '\r' || *p == '\n') {
      buffer_ += '^';
      buffer_ += *p == '\r' ? 'M' : 'J';
    } else {
      buffer_ += *p;
    }
  }
  value_ = buffer_;
}

bool TdxfBinaryTokenizer::NextPair() {
  // Kept even for a pair that turns out cut, so the caller learns where the incomplete pair began;
  // running out exactly at a pair boundary is a clean end, not a cut.
  pairOffset_ = position_;
  const size_t size = bytes_.size();
  if (position_ >= size) return false;
  const char* data = bytes_.data();
  int code = 0;
  if (twoByteCodes_) {
    if (size - position_ < 2) return CutHere();
    code = ReadLittleEndian<uint16_t>(data + position_);
    position_ += 2;
  } else {
    code = static_cast<unsigned char>(data[position_++]);
    // In the one-byte layout, 255 marks a wider code: FF E8 03 reads as code 1000.
    if (code == 255) {
      if (size - position_ < 2) return CutHere();
      code = ReadLittleEndian<uint16_t>(data + position_);
      position_ += 2;
    }
  }
  const TdxfBinaryType type = BinaryTypeOf(code);
  const char* at = data + position_;
  const size_t left = size - position_;
  if (type == TdxfBinaryType::String) {
    // A string with no NUL before the last byte lost its end.
    const void* nul = std::memchr(at, 0, left);
    if (!nul) return CutHere();
    const char* end = static_cast<const char*>(nul);
    FormatString(at, end);
    position_ += static_cast<size_t>(end - at) + 1;
    code_ = code;
    return true;
  }
  if (type == TdxfBinaryType::Chunk) {
    if (left < 1) return CutHere();
    // The length is a single byte, so a chunk holds at most 255 bytes, written as 510 hex digits.
    const size_t length = static_cast<unsigned char>(at[0]);
    if (left - 1 < length) return CutHere();
    static constexpr char kHex[] = "0123456789ABCDEF";
    buffer_.resize(2 * length);
    for (size_t i = 0; i < length; ++i) {
      const auto b = static_cast<unsigned char>(at[1 + i]);
      buffer_[2 * i] = kHex[b >> 4];
      buffer_[2 * i + 1] = kHex[b & 15];
    }
    value_ = buffer_;
    position_ += 1 + length;
    code_ = code;
    return true;
  }
  const size_t bytes = kValueBytes[static_cast<size_t>(type)];
  if (left < bytes) return CutHere();
  char* out = number_;
  char* const limit = number_ + sizeof number_;
  std::to_chars_result r{};
  switch (type) {
    case TdxfBinaryType::Double:
      r = FormatDouble(out, limit, std::bit_cast<double>(ReadLittleEndian<uint64_t>(at)));
      break;
    case TdxfBinaryType::Int16:
      r = std::to_chars(out, limit, ReadLittleEndian<int16_t>(at));
      break;
    case TdxfBinaryType::Int32:
      r = std::to_chars(out, limit, ReadLittleEndian<int32_t>(at));
      break;
    case TdxfBinaryType::Int64:
      r = std::to_chars(out, limit, ReadLittleEndian<int64_t>(at));
      break;
    // The byte is written as a decimal number from 0 to 255.
    default:  // Bool
      r = std::to_chars(out, limit, static_cast<unsigned char>(at[0]));
      break;
  }
  value_ = std::string_view(number_, static_cast<size_t>(r.ptr - number_));
  position_ += bytes;
  code_ = code;
  return true;
}

TdxfBinaryText BinaryDxfToText(std::string_view bytes,
                               const std::function<bool(size_t offset)>& keepGoing) {
  // The callback runs after every 4096 pairs; an empty callback is never called.
  constexpr size_t kPairsPerCheck = 4096;
  TdxfBinaryTokenizer tok;
  tok.Reset(bytes);
  TdxfBinaryText out;
  // Text takes about twice the bytes of the binary form (numbers written out, two line
  // ends a pair).
  out.Text.reserve(bytes.size() * 2);
  size_t pairs = 0;
  char code[8];
  while (tok.NextPair()) {
    // Only the first pair decides: a code 0 with a name, or a 999 comment.
    if (pairs == 0)
      out.StartsWithRecord = (tok.Code() == 0 && !tok.Value().empty()) || tok.Code() == 999;
    const auto r = std::to_chars(code, code + sizeof code, tok.Code());
    out.Text.append(code, r.ptr);
    out.Text += '\n';
    out.Text += tok.Value();
    out.Text += '\n';
    ++pairs;
    // What follows the end of the drawing is not read, as in a text file.
    if (tok.Code() == 0 && tok.Value() == "EOF") break;
    if (pairs % kPairsPerCheck == 0 && keepGoing && !keepGoing(tok.PairOffset())) break;
  }
  out.Cut = tok.Cut();
  // A cut file reports the offset where its incomplete pair began.
  out.End = out.Cut ? tok.PairOffset() : tok.Offset();
  return out;
}

}  // namespace draftwell
