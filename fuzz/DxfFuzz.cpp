// libFuzzer target of the DXF reader: loads the bytes through a drawing image, measures
// the layouts, walks everything a viewer or `draftwell info` would touch and draws every
// layout onto a recording canvas. Crashes,
// sanitizer reports, leaks and hangs are the findings; a refused file is not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "dxf/DXF.h"
#include "geometry/Errors.h"
#include "model/DXFConv.h"
#include "model/Tables.h"
#include "platform/RecordingCanvas.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

// Real drawings of interest are a few MB; larger inputs only slow the search down.
constexpr size_t kMaxInputBytes = 4 << 20;
constexpr int64_t kFuzzWalkVisits = 200'000;

// Points are summed into a sink so that reading them cannot be optimised away and an
// uninitialised or freed point reaches the sanitizers.
volatile double gSink = 0;

struct WalkSink {
  double sum = 0;
  size_t entities = 0;
};

void TouchBox(WalkSink& sink, const TBox3& box) {
  if (IsBadBox3(box)) return;
  sink.sum += box.TopLeft.X + box.BottomRight.Y + box.TopLeft.Z + box.BottomRight.Z;
}

void OnPoint(void* userData, const TPoint3& p) {
  static_cast<WalkSink*>(userData)->sum += p.X + p.Y + p.Z;
}

void TouchEntity(WalkSink& sink, TkqDXFEntity& entity) {
  ++sink.entities;
  TouchBox(sink, entity.GetBox());
  entity.EnumPoints(false, &OnPoint, &sink);
  entity.EnumPoints(true, &OnPoint, &sink);
}

void OnEntity(void* userData, TkqDXFEntity& entity) {
  TouchEntity(*static_cast<WalkSink*>(userData), entity);
}

void WalkChildren(WalkSink& sink, const TkqDXFEntity* group) {
  if (!group) return;
  for (int i = 0; i < group->Count(); ++i) {
    TkqDXFEntity* child = group->Child(i);
    if (!child) continue;
    sink.sum += static_cast<double>(child->GetEntityName().size());
    TouchBox(sink, child->GetBox());
    // Blocks hold their entities as children: measure those as well.
    for (int k = 0; k < child->Count(); ++k)
      if (TkqDXFEntity* inner = child->Child(k)) {
        sink.sum += static_cast<double>(inner->GetEntityName().size());
        TouchEntity(sink, *inner);
      }
  }
}

// Refusals the reader makes on purpose; any other wrapped error hides a fault of the
// model code (an exception of the dash code, say) behind a file position.
bool IsRefusal(const char* message) {
  return std::strncmp(message, "not a DXF file", 14) == 0 ||
         std::strstr(message, "should hold a group code");
}

// Loads the bytes through the drawing image, then measures, walks and draws the model
// whether or not the load finished.
void FuzzOneDxf(std::string_view bytes) {
  TkqDXFImage image;
  // The walk bound is proven by the tests; at the default, a file of doubling
  // references walks for seconds per layout under the sanitizers and hides real hangs.
  image.Converter().Settings.WalkVisitLimit = kFuzzWalkVisits;
  try {
    std::istringstream in{std::string(bytes)};
    image.LoadFromStream(in);
  } catch (const EDraftwellError& e) {
    if (!IsRefusal(e.what())) {
      std::fprintf(stderr, "unexpected wrapped exception: %s\n", e.what());
      std::abort();
    }
  }
  // What was read before an error stays in the converter and must be walkable.
  TkqDXFConverter& converter = image.Converter();
  converter.UpdateExtents();
  WalkSink sink;
  for (bool expand : {true, false}) {
    converter.Walk.DrawFlags = expand;
    for (int i = 0; i < converter.LayoutCount(); ++i) converter.Iterate(i, &OnEntity, &sink);
  }
  WalkChildren(sink, converter.EntitiesSection());
  WalkChildren(sink, converter.BlocksSection());
  // Every layout drawn, as a viewer would show it.
  for (int i = 0; i < converter.LayoutCount(); ++i) {
    image.SetCurrentLayout(converter.Layout(i));
    TRecordingCanvas canvas(160, 120);
    image.Draw(canvas, canvas.Bounds());
    sink.entities += canvas.Records().size();
  }
  gSink = gSink + sink.sum + static_cast<double>(sink.entities);
}

}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  draftwell::FuzzOneDxf(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
