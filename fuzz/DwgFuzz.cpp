// libFuzzer target of the DWG reader: the file header, the section locators (for release
// 2004 the encrypted header, page map, section map and compressed pages they are unpacked
// from), the header variables, the class list, the object map, the preview and every
// object with its reader (tables, blocks, layouts, entities, and the kinds read whole but
// not yet in the model), loaded through the drawing image as a viewer opens a file (and
// once more in preview mode, as the Open dialog does). Crashes, sanitizer reports,
// leaks and hangs are the findings; a refused file is not.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "dwg/DWGConverter.h"
#include "geometry/Errors.h"
#include "platform/RecordingCanvas.h"
#include "render/DWGImage.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

// Real DWG files of interest are a few MB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 4 << 20;

volatile int64_t gSink = 0;

void FuzzOneDwg(std::string_view bytes, bool preview) {
  PreviewMode() = preview;
  TkqDWGImage image;
  try {
    std::istringstream in{std::string(bytes)};
    image.LoadFromStream(in);
  } catch (const EDraftwellError&) {
    // Refused: unsupported version, sections outside the file. What was read stays.
  }
  PreviewMode() = false;
  // Everything `draftwell info` prints is touched, then the picture is drawn.
  const TdwgStructure& s = image.DwgConverter().Structure;
  int64_t sum = s.MapEntries + static_cast<int64_t>(s.Classes.size());
  for (const TdwgClass& c : s.Classes) sum += static_cast<int64_t>(c.DxfName.size());
  for (const auto& [name, n] : s.ObjectCounts) sum += n + static_cast<int64_t>(name.size());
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  draftwell::FuzzOneDwg(bytes, false);
  draftwell::FuzzOneDwg(bytes, true);
  return 0;
}
