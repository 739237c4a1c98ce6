/*
 * Both procedures point at DrawThroughWalk, which does nothing, so these entities draw nothing
 * themselves.
 */
#include "render/AcisDraw.h"

namespace draftwell {

namespace {

void DrawThroughWalk(void*, TkqDXFEntity&) {}

}  // namespace

const TkqDrawProc kAcisDrawProc{nullptr, &DrawThroughWalk};
const TkqDrawProc kAcadTableDrawProc{nullptr, &DrawThroughWalk};

}  // namespace draftwell
