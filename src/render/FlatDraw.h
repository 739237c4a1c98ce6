#pragma once
// Drawing procedures of packed geometry: polylines as runs of the stored lengths, and
// filled polygons (with their holes) in the pen colour.

#include "model/Entity.h"

namespace draftwell {

extern const TkqDrawProc kFlatPolyDrawProc;
extern const TkqDrawProc kFlatHatchDrawProc;

}  // namespace draftwell
