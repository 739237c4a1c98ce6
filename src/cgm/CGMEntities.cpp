/*
 * Prepares the two CGM shapes for drawing: a fill cleans its loops once loaded and keeps their
 * box, while a cell array's pixels are made by BlankCells and then SetCell, and its box is worked
 * out from its two corners on each call.
 */
#include "cgm/CGMEntities.h"

#include <algorithm>
#include <cstring>

namespace draftwell {

void TkqCGMFill::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Box = EmptyBox3();
  for (TPointList& loop : Loops) {
    // Non-finite points are removed before the box grows; loops left with fewer than three points
    // are removed afterwards, and if no loop is left the box is made empty again.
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

TkqBitmapImage TkqCGMCellArray::BlankCells(int32_t nx, int32_t ny) {
  TkqBitmapImage cells(nx, ny, TkqPixelFormat::Bgrx32);
  for (int32_t y = 0; y < ny; ++y) {
    uint8_t* row = cells.ScanLine(y);
    for (int32_t x = 0; x < nx; ++x) std::memcpy(row + 4 * int64_t{x}, "\xFF\xFF\xFF\x00", 4);
  }
  return cells;
}

void TkqCGMCellArray::SetCell(TkqBitmapImage& cells, int32_t x, int32_t y, TkqColor c) {
  uint8_t* p = cells.ScanLine(y) + 4 * int64_t{x};
  const bool reserved = c == clByBlock || c == clByLayer || c == clForeground;
  // Byte 0 takes bits 16-23, so c = 0x0000FF sets only byte 2 to 0xFF. x and y must lie inside the
  // bitmap.
  p[0] = reserved ? 0 : static_cast<uint8_t>(c >> 16);  // blue, green, red
  p[1] = reserved ? 0 : static_cast<uint8_t>(c >> 8);
  p[2] = reserved ? 0 : static_cast<uint8_t>(c);
  p[3] = 0;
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
