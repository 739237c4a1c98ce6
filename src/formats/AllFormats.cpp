#include "formats/AllFormats.h"

#include <memory>

#include "model/Image.h"
#include "platform/emf/MetafileGraphic.h"
#include "platform/qt/RasterDecoder.h"
#include "platform/qt/RasterGraphic.h"
#include "render/CGMImage.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "render/HPGLImage.h"
#include "render/ImageDraw.h"
#include "render/SVGImage.h"

namespace draftwell {

namespace {

// The Qt raster decoder, handed to the drawing images for the files their images name.
class TQtRasterDecoder final : public TkqRasterDecoder {
 public:
  std::shared_ptr<const TkqBitmapImage> DecodeFile(const std::filesystem::path& file) override {
    return std::make_shared<const TkqBitmapImage>(DecodeRasterFile(file));
  }
  std::shared_ptr<const TkqBitmapImage> DecodeBytes(std::string_view bytes) override {
    return std::make_shared<const TkqBitmapImage>(DecodeRasterBytes(bytes));
  }
};

}  // namespace

TkqRasterDecoder& QtRasterDecoder() {
  static TQtRasterDecoder decoder;
  return decoder;
}

void RegisterAllFormats(TPictureFormats& formats) {
  // Order is the order of the Open dialog's entries.
  RegisterDXFImage(formats);
  RegisterDWGImage(formats);
  RegisterHPGLImage(formats);
  RegisterCGMImage(formats);
  RegisterSVGImage(formats);
  RegisterRasterFormats(formats);
  RegisterMetafileFormats(formats);
  SetImageRasterDecoder(&QtRasterDecoder());
}

}  // namespace draftwell
