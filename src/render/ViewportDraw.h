#pragma once
// The drawing procedure of paper-space viewports, and the loader that reads the drawings
// external references name with the DXF and DWG images.

#include "model/Entity.h"

namespace draftwell {

class TkqXrefLoader;

/// Saves the canvas, draws the viewport's frame (when it is visible and has no clip
/// boundary) and clips the canvas to its rectangle or its clip boundary; the image's
/// OnInsertLeave puts the canvas back after the viewport's walk of model space. Its owner
/// argument is the walk's TkqDrawCall (render/DrawProcs.h).
extern const TkqDrawProc kViewportDrawProc;

/// Reads ".dxf" files with the DXF image and ".dwg" files with the DWG image, never
/// through the picture registry. Process-wide.
TkqXrefLoader& ImageXrefLoader();

}  // namespace draftwell
