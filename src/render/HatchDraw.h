#pragma once
// The drawing procedure of boundary fills: hatches (pattern strokes or solid fills),
// solid-filled regions and gradients.

#include "model/Entity.h"

namespace draftwell {

extern const TkqDrawProc kCurvePolygonDrawProc;
/// Wipeouts: the boundary fill in the background colour, and their frame when shown.
extern const TkqDrawProc kWipeoutDrawProc;

}  // namespace draftwell
