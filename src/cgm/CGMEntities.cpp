#include "cgm/CGMEntities.h"

#include <algorithm>

namespace draftwell {

void TkqCGMFill::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Box = EmptyBox3();
  for (TPointList& loop : Loops) {
    std::erase_if(loop, [](const TPoint3& p) { return !IsFinite3(p); });
    for (const TPoint3& p : loop) ExpandBox3(Box, p);
  }
  std::erase_if(Loops, [](const TPointList& loop) { return loop.size() < 3; });
  if (Loops.empty()) Box = EmptyBox3();
}

bool TkqCGMFill::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  (void)all;
  for (const TPointList& loop : Loops)
    for (const TPoint3& p : loop) callback(userData, p);
  return true;
}

TBox3 TkqCGMCellArray::GetBox() {
  if (!IsFinite3(Corner1) || !IsFinite3(Corner2)) return EmptyBox3();
  TBox3 box = EmptyBox3();
  ExpandBox3(box, Corner1);
  ExpandBox3(box, Corner2);
  return box;
}

bool TkqCGMCellArray::EnumPoints(bool all, TkqPointCallback callback, void* userData) {
  (void)all;
  callback(userData, Corner1);
  callback(userData, Corner2);
  return true;
}

}  // namespace draftwell
