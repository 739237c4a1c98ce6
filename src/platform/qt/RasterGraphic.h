#pragma once
// Raster pictures (BMP, ICO, JPEG, PNG) over QImage, registered under their extensions so
// they open and draw through the same picture machinery as drawings.

#include <QImage>
#include <string>

#include "platform/Graphic.h"
#include "platform/PictureFormats.h"

namespace draftwell {

enum class TRasterFormat { Bmp, Ico, Jpeg, Png };

class TRasterGraphic : public TGraphic {
 public:
  /// The class name under which raster pictures are registered.
  static constexpr const char* kClassName = "TRasterGraphic";
  /// Their clipboard format: the picture as PNG data.
  static constexpr const char* kClipboardFormat = "image/png";

  /// An empty picture that saves itself in the given format.
  explicit TRasterGraphic(TRasterFormat format) : format_(format) {}

  void Draw(TCanvas& canvas, const TRect& rect) override;
  int32_t Width() const override { return image_.width(); }
  int32_t Height() const override { return image_.height(); }
  bool Empty() const override { return image_.isNull(); }
  /// Decodes any format Qt reads, trying the registered one first, so a picture with the
  /// wrong extension still opens. Qt's allocation limit bounds the decoded size.
  void LoadFromStream(std::istream& stream) override;
  void SaveToStream(std::ostream& stream) const override;
  std::string ClipboardFormat() const override { return kClipboardFormat; }
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  std::string SaveToClipboardFormat() const override;

  TRasterFormat Format() const { return format_; }
  /// The pixels, as 32-bit RGB or, when the picture has transparency, 32-bit ARGB.
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& image);
  /// Draws another graphic (a drawing) into this picture, as a bitmap takes a drawing
  /// assigned to it. The size kept is this picture's; a side of 0 follows from the other
  /// in the source's proportions, and with both 0 the source's natural size is used. An
  /// empty source, or one without a size, empties the picture.
  void Assign(TGraphic& source);

 private:
  void Decode(const QByteArray& bytes, const char* formatHint);

  TRasterFormat format_;
  QImage image_;
};

/// Registers BMP, ICO, JPEG (jpg, jpeg) and PNG with their descriptions and the raster
/// clipboard format.
void RegisterRasterFormats(TPictureFormats& formats);

}  // namespace draftwell
