#pragma once
// The drawing procedure of OLE frames: the frame's rectangle in the window colour with the
// embedded object's presentation picture stretched into it, or the frame alone.

#include "model/Entity.h"

namespace draftwell {

extern const TkqDrawProc kOleDrawProc;

}  // namespace draftwell
