/*
 * Each accessor returns a function-local static, so the record is created on first use and every
 * caller shares it.
 */
#include "render/SharedView.h"

namespace draftwell {

TVisibleArea& VisibleArea() {
  static TVisibleArea area;
  return area;
}

TVisibleArea& LastVisibleArea() {
  static TVisibleArea area;
  return area;
}

TVisibleClientSize& VisibleClientSize() {
  static TVisibleClientSize size;
  return size;
}

int& PreviewSize() {
  static int size = 0;
  return size;
}

bool& PreviewMode() {
  static bool mode = false;
  return mode;
}

}  // namespace draftwell
