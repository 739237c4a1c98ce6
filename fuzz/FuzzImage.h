#pragma once
// The common step of the drawing-format fuzz targets: the input loaded through a drawing
// image (a refused file is no finding: what was read stays) and drawn on a recording
// canvas, with what the load report and the draw produced summed so that none of it is
// optimised away.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "geometry/Errors.h"
#include "platform/RecordingCanvas.h"
#include "render/DXFImage.h"

namespace draftwell {

inline int64_t FuzzLoadAndDraw(TkqDXFImage& image, std::string_view bytes) {
  try {
    std::istringstream in{std::string(bytes)};
    image.LoadFromStream(in);
  } catch (const EDraftwellError&) {
  }
  int64_t sum = image.Converter().EntityCount();
  for (const auto& e : image.Converter().Report.Entries()) sum += e.Count + e.First;
  TRecordingCanvas canvas(160, 120);
  image.Draw(canvas, canvas.Bounds());
  return sum + static_cast<int64_t>(canvas.Records().size());
}

}  // namespace draftwell
