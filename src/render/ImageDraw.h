#pragma once
// The drawing procedure of raster image entities, and the raster decoder the drawing
// images install into their converters. The decoder is implemented over Qt, which this
// layer cannot include: the format layer hands it over at start-up.

#include "model/Entity.h"

namespace draftwell {

class TkqRasterDecoder;

extern const TkqDrawProc kImageDrawProc;

/// The decoder drawing images give their converters; null until the format layer sets it
/// (image files are then counted in the load report, not read).
TkqRasterDecoder* ImageRasterDecoder();
void SetImageRasterDecoder(TkqRasterDecoder* decoder);

}  // namespace draftwell
