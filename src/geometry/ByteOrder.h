#pragma once
// Little-endian integers read from bytes held in a string view. The caller has checked
// that the bytes are there: these read, they do not check.

#include <cstdint>
#include <string_view>

namespace draftwell {

inline uint16_t ReadLE16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t ReadLE32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(ReadLE16(b, at)) | static_cast<uint32_t>(ReadLE16(b, at + 2)) << 16;
}
inline int16_t ReadLES16(std::string_view b, size_t at) {
  return static_cast<int16_t>(ReadLE16(b, at));
}
inline int32_t ReadLES32(std::string_view b, size_t at) {
  return static_cast<int32_t>(ReadLE32(b, at));
}

}  // namespace draftwell
