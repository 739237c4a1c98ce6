// libFuzzer target of the SVG reader: the element tree (tags, attributes, comments,
// CDATA, the DOCTYPE's entities), style sheets, path data, transforms, colours,
// gradients, patterns, references and texts, and compressed documents (inputs that start
// with the gzip magic number). Each input is read in both readings (the older one for
// inputs of even length, SVG 1.1 for odd) through the drawing image and drawn. Crashes,
// sanitizer reports, leaks and hangs are the findings; a refused file is not.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzImage.h"
#include "render/SVGImage.h"
#include "svg/SVG.h"

namespace draftwell {
namespace {

// The corpus documents are small; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void FuzzOneSvg(std::string_view bytes) {
  SvgReadOptions().Strict = bytes.size() % 2 == 1;
  TkqSVGImage image;
  gSink = gSink + FuzzLoadAndDraw(image, bytes);
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneSvg(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
