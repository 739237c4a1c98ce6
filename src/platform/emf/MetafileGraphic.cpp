/*
 * Holds a metafile as its raw bytes, which are checked only by DetectMetafile when loaded. Derives
 * the picture's pixel size at 96 dpi from MetafileSize and hands the bytes to PlayMetafile on each
 * Draw, keeping the statistics it returns. Both metafile extensions are registered with the same
 * factory.
 */
#include "platform/emf/MetafileGraphic.h"

#include <cmath>
#include <istream>
#include <iterator>
#include <ostream>

#include "platform/PictureFormats.h"

namespace draftwell {

namespace {

// Pictures larger than this are not metafiles anyone drew; the limit keeps a damaged
// stream from filling memory.
constexpr std::streamsize kMaxMetafileBytes = std::streamsize{1} << 30;

int32_t Pixels(double hiMetric) {
  // HiMetric units are hundredths of a millimetre, so there are 2540 per inch: 26458 gives
  // round(1000.0) = 1000 pixels. Results of zero, or of a million and above, are reported as 0.
  const double px = std::round(std::fabs(hiMetric) / 2540 * 96);
  return px > 0 && px < 1e6 ? static_cast<int32_t>(px) : 0;
}

}  // namespace

void TMetafileGraphic::Draw(TCanvas& canvas, const TRect& rect) {
  if (bytes_.empty()) return;
  stats_ = PlayMetafile(canvas, bytes_, rect);
}

void TMetafileGraphic::LoadFromBytes(std::string bytes) {
  // The check runs before bytes_ is touched, so a failed load leaves the previous picture in
  // place.
  if (DetectMetafile(bytes) == TMetafileKind::None) throw EInvalidGraphic("Not a Windows metafile");
  const TMetafileSize size = MetafileSize(bytes);
  bytes_ = std::move(bytes);
  width_ = Pixels(size.WidthHiMetric);
  height_ = Pixels(size.HeightHiMetric);
  Changed();
}

void TMetafileGraphic::LoadFromStream(std::istream& stream) {
  std::string bytes;
  char buffer[65536];
  // Reads in 64 KiB chunks and keeps the final partial chunk through gcount. It throws as soon as
  // the total passes the cap, without reading the rest of the stream.
  while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(stream.gcount()));
    if (static_cast<std::streamsize>(bytes.size()) > kMaxMetafileBytes)
      throw EInvalidGraphic("Metafile larger than 1 GiB");
  }
  LoadFromBytes(std::move(bytes));
}

void TMetafileGraphic::SaveToStream(std::ostream& stream) const {
  stream.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  if (!stream) throw EInvalidGraphic("Cannot write the metafile");
}

void RegisterMetafileFormats(TPictureFormats& formats) {
  const auto make = [] { return std::make_unique<TMetafileGraphic>(); };
  formats.Register("emf", "Enhanced Metafile", "TMetafileGraphic", make);
  formats.Register("wmf", "Metafile", "TMetafileGraphic", make);
}

}  // namespace draftwell
