#pragma once
// The graphic base class: anything that loads itself from a stream, knows its natural size
// in pixels and draws itself into a rectangle of any canvas. Raster pictures and drawing
// images derive from it, so pictures, printing and export treat them alike.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include "geometry/Errors.h"
#include "platform/DeviceTypes.h"

namespace draftwell {

class TCanvas;

/// A picture that cannot be opened, read or written; the message names the file or format.
class EInvalidGraphic : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// Stages of a long operation reported through OnProgress.
enum class TProgressStage { Starting, Running, Ending };

class TGraphic {
 public:
  /// Progress of a load: stage, percentage done (0-100) and a text for the user.
  using TProgressEvent = std::function<void(TGraphic& sender, TProgressStage stage, int percentDone,
                                            const std::string& message)>;
  using TNotifyEvent = std::function<void(TGraphic& sender)>;

  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  /// Draws the whole graphic stretched into the rectangle (device pixels). Never throws for
  /// drawing problems; an empty graphic draws nothing.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
  /// Natural size in pixels; 0 when empty.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Empty() const = 0;

  /// Replaces the content with what the stream holds; throws EInvalidGraphic (or the
  /// reader's error) and keeps the previous content when the data cannot be read.
  virtual void LoadFromStream(std::istream& stream) = 0;
  /// Writes the content in the graphic's own format; throws EInvalidGraphic on failure.
  virtual void SaveToStream(std::ostream& stream) const = 0;
  /// Opens the file and loads it; throws EInvalidGraphic naming the file when it cannot be
  /// opened.
  virtual void LoadFromFile(const std::string& fileName);
  /// Creates the file and saves into it; throws EInvalidGraphic naming the file on failure.
  virtual void SaveToFile(const std::string& fileName) const;

  /// The clipboard format of the class (a MIME-like name); empty when it has none.
  virtual std::string ClipboardFormat() const { return {}; }
  /// Loads clipboard data of the class's format; throws EInvalidGraphic for another format.
  virtual void LoadFromClipboardFormat(std::string_view format, std::string_view data);
  /// The content as clipboard data of ClipboardFormat().
  virtual std::string SaveToClipboardFormat() const;

  TProgressEvent OnProgress;
  /// Fired when the content or a drawing option changed, so hosts redraw.
  TNotifyEvent OnChange;

 protected:
  TGraphic() = default;
  void Progress(TProgressStage stage, int percentDone, const std::string& message);
  void Changed();
};

}  // namespace draftwell
