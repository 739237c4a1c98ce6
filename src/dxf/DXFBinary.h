#pragma once
// Binary DXF: the same group code/value pairs as text DXF, written as binary numbers.
// After the 22-byte signature each pair is a group code (one byte before release 13, the
// byte 255 announcing a two-byte code; two little-endian bytes from release 13 on) and a
// value whose type follows from the code: a NUL-terminated string, a 16-, 32- or 64-bit
// integer, a 64-bit double, an 8-bit boolean or a chunk of bytes after a length byte.
// The tokenizer gives every value as text DXF writes it, so one reader serves both forms.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace draftwell {

/// How a binary DXF stores the value of a group code.
enum class TdxfBinaryType : uint8_t { String, Double, Int16, Int32, Int64, Bool, Chunk };

/// The value type of a group code, from the code ranges of the DXF reference; codes it
/// names no type for hold strings.
TdxfBinaryType BinaryTypeOf(int code);

class TdxfBinaryTokenizer {
 public:
  /// "AutoCAD Binary DXF", CR LF, SUB, NUL.
  static constexpr std::string_view kSignature{"AutoCAD Binary DXF\r\n\x1a\0", 22};
  /// Whether the bytes start as a binary DXF does (the signature's text; the control
  /// bytes after it are checked by the reader, which can then say they are damaged).
  static bool LooksBinary(std::string_view bytes);

  /// Starts after the signature of `bytes`, which must begin with it; the bytes must
  /// outlive the tokenizer's values.
  void Reset(std::string_view bytes);
  /// Reads the next pair. False at the end of the bytes, or when they end inside the
  /// pair: Cut() then tells, and nothing of that pair is given.
  bool NextPair();

  int Code() const { return code_; }
  /// The value as text DXF holds it: numbers in shortest round-trip form, chunks as
  /// upper-case hexadecimal, strings as they are with CR and LF written as "^M" and "^J"
  /// (text DXF's notation for control characters, which a value line cannot hold).
  std::string_view Value() const { return value_; }
  /// Byte offset of the current pair; after a cut, of the pair the bytes end in.
  size_t PairOffset() const { return pairOffset_; }
  /// The next unread byte.
  size_t Offset() const { return position_; }
  bool Cut() const { return cut_; }
  /// Two-byte group codes (release 13 and later).
  bool TwoByteCodes() const { return twoByteCodes_; }

 private:
  bool CutHere();
  void FormatString(const char* begin, const char* end);

  std::string_view bytes_;
  size_t position_ = 0;
  size_t pairOffset_ = 0;
  int code_ = 0;
  std::string_view value_;
  bool cut_ = false;
  bool twoByteCodes_ = false;
  char number_[32] = {};
  std::string buffer_;  // chunks and strings that needed escapes
};

/// A binary DXF written out as text DXF, pair for pair, two lines a pair.
struct TdxfBinaryText {
  std::string Text;
  /// The first pair names a record ("0" and a name) or is a comment (999), as every DXF
  /// file starts.
  bool StartsWithRecord = false;
  /// The bytes end inside a pair; End is where that pair starts.
  bool Cut = false;
  /// Byte offset where reading ended: after the "0"/"EOF" pair, at a cut, at a stop, or
  /// at the end of the bytes.
  size_t End = 0;
};

/// Converts the bytes of a binary DXF (signature included) up to its "EOF" record.
/// `keepGoing` is asked every few thousand pairs with the byte offset reached; false stops
/// the conversion there, as if the file ended.
TdxfBinaryText BinaryDxfToText(std::string_view bytes,
                               const std::function<bool(size_t offset)>& keepGoing = {});

}  // namespace draftwell
