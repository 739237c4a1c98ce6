/*
 * Each graphic the picture holds, whether set directly or created by the registry for a file or
 * clipboard format, gets progress and change handlers that forward to the picture's own events.
 * Loads build the new graphic on the side and replace the held one only once loading has returned.
 */
#include "platform/Picture.h"

namespace draftwell {

void TPicture::Attach(TGraphic& graphic) {
  graphic.OnProgress = [this](TGraphic& sender, TProgressStage stage, int percent,
                              const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percent, message);
  };
  graphic.OnChange = [this](TGraphic&) { Changed(); };
}

void TPicture::Changed() {
  if (OnChange) OnChange(*this);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  graphic_ = std::move(graphic);
  if (graphic_) Attach(*graphic_);
  Changed();
}

void TPicture::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> graphic = formats_.CreateForFile(fileName);
  // Attached before loading so progress reaches the host during the load; if LoadFromFile throws,
  // the new graphic is dropped and graphic_ is untouched.
  Attach(*graphic);
  graphic->LoadFromFile(fileName);
  graphic_ = std::move(graphic);
  Changed();
}

void TPicture::SaveToFile(const std::string& fileName) const {
  if (!graphic_) throw EInvalidGraphic("No picture to save to \"" + fileName + "\"");
  graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  std::unique_ptr<TGraphic> graphic = formats_.CreateForClipboardFormat(format);
  if (!graphic)
    throw EInvalidGraphic("Unsupported clipboard format \"" + std::string(format) + "\"");
  Attach(*graphic);
  graphic->LoadFromClipboardFormat(format, data);
  graphic_ = std::move(graphic);
  Changed();
}

}  // namespace draftwell
