// libFuzzer target of the embedded-object path: the compound-file reader (header,
// allocation tables, directory, chains) and the presentation stream, then the metafile
// player and the bitmap decoder on what they give, and on the raw input too, so WMF, EMF
// and DIB headers are searched directly. Crashes, sanitizer reports, leaks and hangs are
// the findings; a refused compound file is not.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/CompoundFile.h"
#include "model/Ole.h"
#include "platform/Bitmap.h"
#include "platform/RecordingCanvas.h"
#include "platform/emf/Dib.h"
#include "platform/emf/MetafilePlayer.h"

namespace draftwell {
namespace {

// Embedded objects in drawings are small; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 1 << 20;

volatile int64_t gSink = 0;

void DrawPicture(std::string_view bytes, TkqOlePictureKind kind) {
  TRecordingCanvas canvas(256, 192);
  const TRect rect{8, 8, 248, 184};
  switch (kind) {
    case TkqOlePictureKind::Wmf:
    case TkqOlePictureKind::Emf:
      gSink = gSink + PlayMetafile(canvas, bytes, rect).Records;
      break;
    case TkqOlePictureKind::Dib:
    case TkqOlePictureKind::Bmp: {
      const auto dib =
          kind == TkqOlePictureKind::Dib ? DecodePackedDib(bytes) : DecodeBmpFile(bytes);
      if (dib) canvas.StretchImage(PixelViewOf(*dib), {0, 0, dib->Width(), dib->Height()}, rect);
      break;
    }
    case TkqOlePictureKind::None:
      break;
  }
  gSink = gSink + static_cast<int64_t>(canvas.Records().size());
}

void FuzzOneOle(std::string_view bytes) {
  try {
    const TkqOlePresentation p = FindOlePresentation(bytes);
    DrawPicture(p.Data, p.Kind);
  } catch (const ECompoundFileError&) {
  }
  DrawPicture(bytes, TkqOlePictureKind::Wmf);
  DrawPicture(bytes, TkqOlePictureKind::Dib);
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneOle(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
