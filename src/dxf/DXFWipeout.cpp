// The WIPEOUT record, and the WIPEOUTVARIABLES object that says whether wipeouts show
// their frame. A wipeout's clip boundary is a list of group 14/24 points; the slots keep
// only the last point of a code, so the record gathers them itself.

#include <cmath>

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Wipeout.h"

namespace draftwell {

using namespace dxf;

void TdxfWipeoutRecord::Reset() {
  clip_.clear();
  clipping_ = true;
}

bool TdxfWipeoutRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 14:
      clip_.push_back({ReadReal(value), 0, 0});
      return true;
    case 24:
      // A Y before any X belongs to no point.
      if (!clip_.empty()) clip_.back().Y = ReadReal(value);
      return true;
    case 280:
      clipping_ = IntOf(TrimText(value)) != 0;
      return true;
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfWipeoutRecord::Commit(TdxfReader& reader) {
  TkqDXFConverter& converter = reader.Converter();
  if (Kind == TdxfKind::WipeoutVariables) {
    converter.Header.WipeoutFrame = Int(70);
    return;
  }
  if (!Model) return;
  CommitCommon(*this, converter);
  auto& wipeout = static_cast<TkqDXFWipeout&>(*Model);
  wipeout.Insertion = Point(10);
  wipeout.UVector = Point(11);
  wipeout.VVector = Point(12);
  wipeout.Size = Point(13);
  wipeout.Size.Z = 0;
  wipeout.ClipType = Int(71);
  wipeout.Clipping = clipping_;
  wipeout.ClipPoints = clip_;
}

}  // namespace draftwell
