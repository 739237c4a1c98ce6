#include "formats/AllFormats.h"

#include "platform/emf/MetafileGraphic.h"
#include "platform/qt/RasterGraphic.h"
#include "render/CGMImage.h"
#include "render/DWGImage.h"
#include "render/DXFImage.h"
#include "render/HPGLImage.h"
#include "render/SVGImage.h"

namespace draftwell {

void RegisterAllFormats(TPictureFormats& formats) {
  // Order is the order of the Open dialog's entries.
  RegisterDXFImage(formats);
  RegisterDWGImage(formats);
  RegisterHPGLImage(formats);
  RegisterCGMImage(formats);
  RegisterSVGImage(formats);
  RegisterRasterFormats(formats);
  RegisterMetafileFormats(formats);
}

}  // namespace draftwell
