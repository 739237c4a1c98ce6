/*
 * Does rectangle arithmetic and rounding for integer device coordinates. Values are widened to 64
 * bits before clamping, so results stop at the int32 limits instead of wrapping.
 */
#include "platform/DeviceTypes.h"

#include <algorithm>
#include <cmath>

namespace draftwell {

namespace {

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kMaxDeviceCoord));
}

}  // namespace

int32_t ClampToDevice(double value) {
  if (std::isnan(value)) return 0;
  if (value >= kMaxDeviceCoord) return kMaxDeviceCoord;
  if (value <= -kMaxDeviceCoord) return -kMaxDeviceCoord;
  return static_cast<int32_t>(std::nearbyint(value));
}

TRect NormalizeRect(const TRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

TRect IntersectRect(const TRect& a, const TRect& b) {
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  // Overlap is judged on the result. Left 5 with Right 3 shares no column and comes back as the
  // all-zero rectangle.
  return r.IsEmpty() ? TRect{} : r;
}

TRect UnionRect(const TRect& a, const TRect& b) {
  // Checking emptiness first keeps an empty rectangle's corners, such as an all-zero one, from
  // stretching the union to the origin.
  if (a.IsEmpty()) return b.IsEmpty() ? TRect{} : b;
  if (b.IsEmpty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

bool RectsIntersect(const TRect& a, const TRect& b) {
  return !IntersectRect(a, b).IsEmpty();
}

TRect InflateRect(const TRect& r, int32_t dx, int32_t dy) {
  // Example: Right 2147483000 grown by 1000 is 2147484000 in 64 bits, which saturates to
  // 2147483647.
  return {Saturate(static_cast<int64_t>(r.Left) - dx), Saturate(static_cast<int64_t>(r.Top) - dy),
          Saturate(static_cast<int64_t>(r.Right) + dx),
          Saturate(static_cast<int64_t>(r.Bottom) + dy)};
}

TRect OffsetRect(const TRect& r, int32_t dx, int32_t dy) {
  return {Saturate(static_cast<int64_t>(r.Left) + dx), Saturate(static_cast<int64_t>(r.Top) + dy),
          Saturate(static_cast<int64_t>(r.Right) + dx),
          Saturate(static_cast<int64_t>(r.Bottom) + dy)};
}

}  // namespace draftwell
