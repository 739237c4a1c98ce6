#pragma once
// TkqSVGImage: the picture of a Scalable Vector Graphics document, plain (".svg") or
// gzip-compressed (".svgz"). It reads the document with the SVG reader and draws it with
// the drawing image's pipeline; pattern fills get a procedure of their own.

#include <string>
#include <string_view>

#include "render/DXFImage.h"

namespace draftwell {

class TkqSVGImage : public TkqDXFImage {
 public:
  static constexpr const char* kClipboardFormat = "Korvane SVG Image";

  std::string ClipboardFormat() const override { return kClipboardFormat; }
  /// Throws EInvalidGraphic "Invalid SVG data" for another format or no data.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  void AttachDrawProc(TkqDXFEntity& entity) override;

  /// The document's viewport in drawing coordinates, as the last load found it (empty
  /// box when it had none). Reading as SVG 1.1 (strict) frames the drawing with it.
  TBox3 ViewportBox = EmptyBox3();

 protected:
  /// Reads the document; throws ESvgError for a damaged compressed file or a text
  /// without an svg element.
  void ReadSource(std::string bytes) override;
};

/// Registers the SVG image under "svg" and "svgz" ("SVG image") and its clipboard format.
void RegisterSVGImage(TPictureFormats& formats);

}  // namespace draftwell
