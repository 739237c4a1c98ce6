#pragma once
// A small writer of binary metafiles for the tests: elements with their parameters in
// the short or long form (with partitions of a chosen size), big-endian as the encoding
// wants.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace draftwell::test {

/// Parameter bytes of one element.
class CgmParams {
 public:
  CgmParams& U8(int v) {
    Bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  CgmParams& S16(int v) {
    U8(v >> 8 & 0xFF);
    return U8(v & 0xFF);
  }
  CgmParams& U32(uint32_t v) {
    S16(static_cast<int>(v >> 16));
    return S16(static_cast<int>(v & 0xFFFF));
  }
  CgmParams& F32(float v);
  /// 16-bit VDC points.
  CgmParams& Points(std::initializer_list<int> xy) {
    for (int v : xy) S16(v);
    return *this;
  }
  CgmParams& Str(std::string_view s) {
    U8(static_cast<int>(s.size()));
    for (char c : s) U8(static_cast<unsigned char>(c));
    return *this;
  }
  CgmParams& Raw(std::string_view s) {
    for (char c : s) U8(static_cast<unsigned char>(c));
    return *this;
  }
  std::vector<uint8_t> Bytes;
};

class CgmWriter {
 public:
  /// Starts with BEGIN METAFILE "test" unless told not to.
  explicit CgmWriter(bool begin = true);
  /// An element; data longer than 30 bytes (or `forceLong`) goes in the long form, in
  /// partitions of at most `partition` bytes.
  CgmWriter& Element(int cls, int id, const CgmParams& p = {}, bool forceLong = false,
                     size_t partition = 32766);
  /// BEGIN PICTURE and BEGIN PICTURE BODY.
  CgmWriter& Picture();
  /// END PICTURE and END METAFILE.
  CgmWriter& End();
  std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void Word(int w) {
    bytes_.push_back(static_cast<uint8_t>(w >> 8 & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(w & 0xFF));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace draftwell::test
