#pragma once
// The one place that registers every picture format the program opens. It sits in the Qt
// library because that is the library linked with every format: the raster pictures are
// Qt's, and the drawing readers of the core add their line here as they arrive.

#include "platform/PictureFormats.h"

namespace draftwell {

/// Registers every format into the registry (the process-wide one by default). Call once
/// at start-up; calling again changes nothing.
void RegisterAllFormats(TPictureFormats& formats = PictureFormats());

}  // namespace draftwell
