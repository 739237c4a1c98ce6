// libFuzzer target of the multi-line text run parser alone: reads the bytes as a
// formatted text and checks what every parser must keep, whatever the codes: the heights
// and width factors stay positive and bounded. Crashes, sanitizer reports, hangs and
// broken bounds are the findings.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/MTextRuns.h"

namespace draftwell {
namespace {

// Real texts are a few kilobytes; longer inputs only slow the search.
constexpr size_t kMaxInputBytes = 1 << 16;

void FuzzOneText(std::string_view text) {
  TkqMTextFormat initial;
  initial.Height = 2.5;
  for (const TkqMTextRun& run : ParseMTextRuns(text, initial)) {
    const TkqMTextFormat& f = run.Format;
    if (!(f.Height >= initial.Height * kMTextMinScale &&
          f.Height <= initial.Height * kMTextMaxScale))
      std::abort();
    if (!(f.WidthFactor > 0) || !std::isfinite(f.WidthFactor) || !std::isfinite(f.ObliqueAngle))
      std::abort();
    for (double tab : run.Paragraph.Tabs)
      if (!std::isfinite(tab)) std::abort();
  }
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
