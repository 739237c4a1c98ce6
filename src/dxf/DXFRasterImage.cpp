// The IMAGE record, the IMAGEDEF object that names its file and the RASTERVARIABLES
// object that says whether image frames show. An image's clip boundary is a list of
// group 14/24 points, which the slots cannot hold.

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Image.h"

namespace draftwell {

using namespace dxf;

namespace {

// Brightness, contrast and fade are percentages.
int32_t Percent(std::string_view value) {
  return std::clamp(IntOf(TrimText(value)), 0, 100);
}

// Pixel positions beyond any picture the caps allow are no boundary worth keeping.
constexpr size_t kMaxClipPoints = 1'000'000;

}  // namespace

void TdxfImageRecord::Reset() {
  clip_.clear();
  definition_ = -1;
  clipping_ = false;
  brightness_ = 50;
  contrast_ = 50;
  fade_ = 0;
}

bool TdxfImageRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 14:
      if (clip_.size() < kMaxClipPoints) clip_.push_back({ReadReal(value), 0, 0});
      return true;
    case 24:
      // A Y before any X belongs to no point.
      if (!clip_.empty()) clip_.back().Y = ReadReal(value);
      return true;
    case 280:
      clipping_ = IntOf(TrimText(value)) != 0;
      return true;
    case 281:
      brightness_ = Percent(value);
      return true;
    case 282:
      contrast_ = Percent(value);
      return true;
    case 283:
      fade_ = Percent(value);
      return true;
    case 340:
      definition_ = HandleOf(value);
      return true;
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfImageRecord::Commit(TdxfReader& reader) {
  if (Kind == TdxfKind::RasterVariables) {
    reader.Converter().Header.ImageFrame = Int(70);
    return;
  }
  if (!Model) return;
  CommitCommon(*this, reader.Converter());
  auto& image = static_cast<TkqDXFImageEnt&>(*Model);
  image.Insertion = Point(10);
  image.UVector = Point(11);
  image.VVector = Point(12);
  image.Size = Point(13);
  image.Size.Z = 0;
  image.DisplayFlags = Int(70);
  image.ClipType = Int(71);
  image.Clipping = clipping_;
  image.ClipPoints = clip_;
  image.Brightness = brightness_;
  image.Contrast = contrast_;
  image.Fade = fade_;
  image.ImageDefHandle = definition_;
}

void CommitImageDef(TdxfRecord& r, TkqDXFConverter& converter) {
  if (!r.Model) return;
  CommitCommon(r, converter);
  auto& def = static_cast<TkqDXFImageDef&>(*r.Model);
  def.FileName = std::string(TrimText(r.Text(1)));
  def.Size = r.Point(10);
}

}  // namespace draftwell
