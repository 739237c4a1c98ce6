// libFuzzer target of the HP-GL/2 reader: commands and their parameter lists, the
// encoded polyline, polygon mode, labels, scaling, PCL and PJL envelopes and UTF-16 plots
// (inputs that start with 0xFF). Each input is loaded through the drawing image and
// drawn. Crashes, sanitizer reports, leaks and hangs are the findings.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "geometry/Errors.h"
#include "platform/RecordingCanvas.h"
#include "render/HPGLImage.h"

namespace draftwell {
namespace {

// The corpus plots are below 2 MB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void FuzzOneHpgl(std::string_view bytes) {
  TkqHPGLImage image;
  try {
    std::istringstream in{std::string(bytes)};
    image.LoadFromStream(in);
  } catch (const EDraftwellError&) {
  }
  int64_t sum = image.Converter().EntityCount();
  for (const auto& e : image.Converter().Report.Entries()) sum += e.Count + e.First;
  TRecordingCanvas canvas(160, 120);
  image.Draw(canvas, canvas.Bounds());
  sum += static_cast<int64_t>(canvas.Records().size());
  gSink = gSink + sum;
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneHpgl(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
