#pragma once
// The drawing procedure of boundary fills: hatches (pattern strokes or solid fills),
// solid-filled regions and gradients.

#include "model/Entity.h"

namespace draftwell {

extern const TkqDrawProc kCurvePolygonDrawProc;

}  // namespace draftwell
