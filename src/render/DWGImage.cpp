#include "render/DWGImage.h"

#include <sstream>

#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "platform/Canvas.h"
#include "platform/PictureFormats.h"
#include "render/SharedView.h"

namespace draftwell {

TkqDWGImage::TkqDWGImage() {
  // The base made a converter of its own kind; a DWG drawing needs the DWG converter.
  converter_ = TkqDWGImage::CreateConverter();
  AttachConverterEvents();
}

TkqDWGImage::~TkqDWGImage() = default;

TkqConverterRef TkqDWGImage::CreateConverter() {
  return MakeDWGConverter();
}

TkqDWGConverter& TkqDWGImage::DwgConverter() const {
  return static_cast<TkqDWGConverter&>(Converter());
}

void TkqDWGImage::ReadSource(std::string bytes) {
  preview_.reset();
  TkqDWGConverter& converter = DwgConverter();
  converter.SetSource(std::move(bytes));
  ProgressText = "Load file...";
  TdwgReader reader(converter);
  reader.PreviewOnly = PreviewMode();
  reader.Read();
  // MEASUREMENT is kept in a section of its own; a file without it is imperial, as a DXF
  // file without $MEASUREMENT is.
  SetMeasurement(converter.Structure.Header.Measurement > 0 ? 1 : 0);
  if (!converter.PreviewBitmap.empty()) {
    // A bitmap the platform cannot decode is no preview: the drawing shows empty.
    try {
      std::unique_ptr<TGraphic> bitmap = PictureFormats().CreateForFile("preview.bmp");
      std::istringstream in(converter.PreviewBitmap);
      bitmap->LoadFromStream(in);
      if (!bitmap->Empty()) preview_ = std::move(bitmap);
    } catch (const EDraftwellError&) {
      preview_.reset();
    }
  }
}

void TkqDWGImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (!preview_) {
    TkqDXFImage::Draw(canvas, rect);
    return;
  }
  canvas.DrawGraphic(*preview_, rect);
}

int32_t TkqDWGImage::Width() const {
  return preview_ ? preview_->Width() : TkqDXFImage::Width();
}

int32_t TkqDWGImage::Height() const {
  return preview_ ? preview_->Height() : TkqDXFImage::Height();
}

bool TkqDWGImage::Empty() const {
  return preview_ ? false : TkqDXFImage::Empty();
}

void TkqDWGImage::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  if (format != kClipboardFormat || data.empty()) throw EInvalidGraphic("Invalid DWG data");
  std::istringstream in{std::string(data)};
  LoadFromStream(in);
}

void RegisterDWGImage(TPictureFormats& formats) {
  auto make = [] { return std::unique_ptr<TGraphic>(std::make_unique<TkqDWGImage>()); };
  formats.Register("dwg", "AutoCAD DWG", "TkqDWGImage", make);
  formats.RegisterClipboardFormat(TkqDWGImage::kClipboardFormat, "TkqDWGImage", make);
}

}  // namespace draftwell
