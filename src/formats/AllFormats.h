#pragma once
// The one place that registers every picture format the program opens: the composition
// root above the readers, the drawing images and the Qt raster pictures. The programs
// call it at start-up; nothing below it knows the list of formats.

#include "platform/PictureFormats.h"

namespace draftwell {

/// Registers every format into the registry (the process-wide one by default). Call once
/// at start-up; calling again changes nothing.
void RegisterAllFormats(TPictureFormats& formats = PictureFormats());

class TkqRasterDecoder;
/// The decoder of raster files images name (Qt's image reader, allowed formats only);
/// RegisterAllFormats installs it for the drawing images.
TkqRasterDecoder& QtRasterDecoder();

}  // namespace draftwell
