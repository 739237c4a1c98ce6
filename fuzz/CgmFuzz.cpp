// libFuzzer target of the CGM reader, both encodings: bytes that start with a BEGIN
// METAFILE header are binary (element framing, long-form partitions, precisions, colour
// tables, cell arrays), all others clear text (tokenizer, comments, keywords, numbers).
// Each input is loaded through the drawing image and drawn. Crashes, sanitizer reports,
// leaks and hangs are the findings; a refused file (a malformed clear-text number) is not.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzImage.h"
#include "render/CGMImage.h"

namespace draftwell {
namespace {

// The corpus metafiles are below 300 KB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void FuzzOneCgm(std::string_view bytes) {
  TkqCGMImage image;
  gSink = gSink + FuzzLoadAndDraw(image, bytes);
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneCgm(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
