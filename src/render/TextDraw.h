#pragma once
// The drawing procedure of texts, attribute definitions and attributes: SHX strokes,
// TrueType outlines, or the canvas's own text output where that looks the same.

namespace draftwell {

class TkqDXFEntity;

/// `owner` is the walk's TkqDrawCall (render/DrawProcs.h).
void DrawText(void* owner, TkqDXFEntity& entity);

}  // namespace draftwell
