// libFuzzer target of the HP-GL/2 reader: commands and their parameter lists, the
// encoded polyline, polygon mode, labels, scaling, PCL and PJL envelopes and UTF-16 plots
// (inputs that start with 0xFF). Each input is loaded through the drawing image and
// drawn. Crashes, sanitizer reports, leaks and hangs are the findings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzImage.h"
#include "render/HPGLImage.h"

namespace draftwell {
namespace {

// The corpus plots are below 2 MB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void FuzzOneHpgl(std::string_view bytes) {
  TkqHPGLImage image;
  gSink = gSink + FuzzLoadAndDraw(image, bytes);
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneHpgl(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
