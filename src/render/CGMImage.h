#pragma once
// TkqCGMImage: the picture of a Computer Graphics Metafile (binary or clear text). It
// reads the file with the CGM reader and draws it with the drawing image's pipeline;
// the metafile's filled areas and cell arrays get procedures of their own.

#include <string>
#include <string_view>

#include "render/DXFImage.h"

namespace draftwell {

class TkqCGMImage : public TkqDXFImage {
 public:
  static constexpr const char* kClipboardFormat = "Korvane CGM Image";

  std::string ClipboardFormat() const override { return kClipboardFormat; }
  /// Loads a metafile's bytes; throws EInvalidGraphic "Invalid CGM data" for another
  /// format or no data.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  void AttachDrawProc(TkqDXFEntity& entity) override;

 protected:
  /// Reads the metafile; throws ECgmError for a malformed clear-text number.
  void ReadSource(std::string bytes) override;
};

/// Registers the CGM image under "cgm" ("CGM image") and its clipboard format.
void RegisterCGMImage(TPictureFormats& formats);

}  // namespace draftwell
