#pragma once
// TkqDWGImage: the picture of a drawing read from a DWG file. It reads the file with the
// DWG reader into a DWG converter and draws it with the drawing image's pipeline; while
// the Open dialog previews files it shows the file's embedded preview bitmap instead,
// without reading the objects.

#include <memory>
#include <string>
#include <string_view>

#include "render/DXFImage.h"

namespace draftwell {

class TkqDWGConverter;

class TkqDWGImage : public TkqDXFImage {
 public:
  static constexpr const char* kClipboardFormat = "Korvane DWG Image";

  TkqDWGImage();
  ~TkqDWGImage() override;

  TkqConverterRef CreateConverter() override;
  /// With a preview bitmap, these describe and draw the bitmap.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  int32_t Width() const override;
  int32_t Height() const override;
  bool Empty() const override;
  std::string ClipboardFormat() const override { return kClipboardFormat; }
  /// Loads a DWG file's bytes; throws EInvalidGraphic "Invalid DWG data" for another
  /// format or no data.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;

  TkqDWGConverter& DwgConverter() const;
  /// The embedded preview picture, loaded in preview mode only; null otherwise.
  TGraphic* Preview() const { return preview_.get(); }

 protected:
  /// Reads the DWG file; throws EdwgError for a file it cannot read.
  void ReadSource(std::string bytes) override;

 private:
  std::unique_ptr<TGraphic> preview_;
};

/// Registers the DWG image under "dwg" ("AutoCAD DWG") and its clipboard format.
void RegisterDWGImage(TPictureFormats& formats);

}  // namespace draftwell
