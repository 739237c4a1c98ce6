#pragma once
// The drawing procedure of multi-line texts: their fragments and lines are the entities
// of a private block, drawn as a block reference draws its block.

#include "model/Entity.h"

namespace draftwell {

/// Whether the entity is a multi-line text (the class table's test).
bool IsMText(const TkqDXFEntity& entity);
/// The procedure; its owner argument is the walk's TkqDrawCall (render/DrawProcs.h).
extern const TkqDrawProc kMTextDrawProc;

}  // namespace draftwell
