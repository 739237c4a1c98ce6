#pragma once
// Replays Windows metafiles (WMF, also with the placeable header, and EMF) onto any
// canvas, scaled into a rectangle: the metafile's window (WMF) or frame (EMF) fills the
// rectangle. Records are checked against the data before they are read; object indices
// against the metafile's object table; records this player does not know are skipped and
// counted. Metafiles need no Qt: this library sits on the canvas alone.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/Canvas.h"

namespace draftwell {

enum class TMetafileKind : uint8_t { None, Wmf, PlaceableWmf, Emf };

/// What the bytes are, from their header.
TMetafileKind DetectMetafile(std::string_view bytes);

/// The size a metafile asks for, from its header (EMF frame, placeable bounding box, or
/// the window its records set): in hundredths of a millimetre. Zero when unknown.
struct TMetafileSize {
  double WidthHiMetric = 0;
  double HeightHiMetric = 0;
};
TMetafileSize MetafileSize(std::string_view bytes);

/// What a replay did.
struct TMetafileStats {
  int64_t Records = 0;
  /// Records skipped: unknown ones, and known ones that cannot be drawn here, by type
  /// (EMF record type, or WMF function number).
  std::map<uint32_t, int64_t> Skipped;
  /// Set when a record's size ran past the data or the header was not a metafile's: the
  /// replay stopped there (what was drawn stays).
  bool Damaged = false;
  int64_t SkippedTotal() const {
    int64_t n = 0;
    for (const auto& [type, count] : Skipped) n += count;
    return n;
  }
};

/// Plays the metafile into the rectangle. Never throws; leaves the canvas state as it was.
TMetafileStats PlayMetafile(TCanvas& canvas, std::string_view bytes, const TRect& dest);

}  // namespace draftwell
