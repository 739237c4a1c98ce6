#pragma once
// Drawing procedures of ACIS bodies and tables. Both draw nothing of their own: the walk
// reaches a body's edges and a table's block reference, which draw with their own
// procedures. Having a procedure keeps them in the extents and out of the "not drawn"
// count.

#include "model/Entity.h"

namespace draftwell {

extern const TkqDrawProc kAcisDrawProc;
extern const TkqDrawProc kAcadTableDrawProc;

}  // namespace draftwell
