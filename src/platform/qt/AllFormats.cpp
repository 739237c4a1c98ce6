#include "platform/qt/AllFormats.h"

#include "platform/qt/RasterGraphic.h"

namespace draftwell {

void RegisterAllFormats(TPictureFormats& formats) {
  // Order is the order of the Open dialog's entries.
  RegisterRasterFormats(formats);
}

}  // namespace draftwell
