#pragma once
// The picture holder: owns one graphic of whatever class the file's extension names and
// hands its progress and change notifications to its host (viewer control, export).

#include <memory>
#include <string>
#include <string_view>

#include "platform/Graphic.h"
#include "platform/PictureFormats.h"

namespace draftwell {

class TPicture {
 public:
  /// Uses the given registry (the process-wide one by default), which must outlive it.
  explicit TPicture(const TPictureFormats& formats = PictureFormats()) : formats_(formats) {}
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  /// The graphic, or null when the picture holds none.
  TGraphic* Graphic() const { return graphic_.get(); }
  /// Takes ownership of the graphic (null clears the picture).
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  /// Natural size of the graphic in pixels; 0 without one.
  int32_t Width() const { return graphic_ ? graphic_->Width() : 0; }
  int32_t Height() const { return graphic_ ? graphic_->Height() : 0; }

  /// Creates a graphic of the class registered for the file's extension and loads the file
  /// into it. On any error the exception passes and the previous graphic stays.
  void LoadFromFile(const std::string& fileName);
  /// Saves the graphic in its own format; throws EInvalidGraphic when there is none.
  void SaveToFile(const std::string& fileName) const;
  /// Loads clipboard data through the class linked to the format; throws EInvalidGraphic
  /// for a format no class takes. The previous graphic stays on error.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data);

  /// Progress of the graphic's loads, passed on as it comes.
  TGraphic::TProgressEvent OnProgress;
  /// Fired when the graphic is replaced or reports a change.
  std::function<void(TPicture& sender)> OnChange;

 private:
  void Attach(TGraphic& graphic);
  void Changed();

  const TPictureFormats& formats_;
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace draftwell
