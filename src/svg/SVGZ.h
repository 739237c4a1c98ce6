#pragma once
// Compressed SVG (".svgz"): one gzip member. The header is read within the bytes it
// has, the deflate data is inflated with an output cap, and the trailer's CRC-32 and
// length are checked, so a damaged or hostile file gives a clear message rather than a
// wrong drawing or an unbounded allocation.

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/Errors.h"

namespace draftwell {

class ESvgError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// Inflated documents larger than this are refused.
inline constexpr int64_t kMaxSvgInflatedBytes = int64_t{512} * 1024 * 1024;

/// Whether the bytes start with the gzip magic number.
bool IsGzip(std::string_view bytes);

/// The inflated document. Throws ESvgError with the reason ("SVGZ: ...") for a header
/// that runs past the data, a method other than deflate, broken deflate data, a CRC or
/// length mismatch, or a document past `maxBytes`.
std::string InflateSvgz(std::string_view bytes, int64_t maxBytes = kMaxSvgInflatedBytes);

}  // namespace draftwell
