#pragma once
// Process-wide records that the viewer control publishes and the drawing images read
// while they draw and load: the part of a picture that is visible, the client size that
// shows it, and the open dialog's preview settings. Use from the user-interface thread
// only.

#include <climits>
#include <cstdint>

namespace draftwell {

/// Device rectangle of the picture that the viewer shows, in picture pixels. Left (or
/// Top) at INT32_MAX means no visible area is known.
struct TVisibleArea {
  int32_t Left = INT32_MAX;
  int32_t Top = 0;
  int32_t Right = -1;
  int32_t Bottom = -1;
  bool Known() const { return Left != INT32_MAX && Top != INT32_MAX; }
};

struct TVisibleClientSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

/// The visible area of the picture being painted (reset to unknown after each paint).
TVisibleArea& VisibleArea();
/// A copy of the last published visible area, kept after painting.
TVisibleArea& LastVisibleArea();
/// Width and height of the viewer's client area.
TVisibleClientSize& VisibleClientSize();
/// Natural size in pixels that drawings take while the open dialog previews them (140),
/// or 0 (one pixel per drawing unit).
int& PreviewSize();
/// Set while the open dialog previews files: readers may stop after a preview picture.
bool& PreviewMode();

}  // namespace draftwell
