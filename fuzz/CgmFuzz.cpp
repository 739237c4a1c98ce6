// libFuzzer target of the CGM reader, both encodings: bytes that start with a BEGIN
// METAFILE header are binary (element framing, long-form partitions, precisions, colour
// tables, cell arrays), all others clear text (tokenizer, comments, keywords, numbers).
// Each input is loaded through the drawing image and drawn. Crashes, sanitizer reports,
// leaks and hangs are the findings; a refused file (a malformed clear-text number) is not.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "geometry/Errors.h"
#include "platform/RecordingCanvas.h"
#include "render/CGMImage.h"

namespace draftwell {
namespace {

// The corpus metafiles are below 300 KB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void FuzzOneCgm(std::string_view bytes) {
  TkqCGMImage image;
  try {
    std::istringstream in{std::string(bytes)};
    image.LoadFromStream(in);
  } catch (const EDraftwellError&) {
    // Refused: what was read stays and is drawn.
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
  draftwell::FuzzOneCgm(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
