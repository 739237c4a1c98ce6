#pragma once
// Drawing a loaded picture into an image or a file: the one place the command-line tool
// and the library size, fit and write their outputs, so both give the same picture.

#include <QImage>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/DeviceTypes.h"

namespace draftwell {

class TGraphic;
class TkqDXFImage;

/// One side of an output stays within this: what image files and QPainter handle, and a
/// bound on the memory of a mistyped size.
inline constexpr int kMaxOutputSide = 32767;

/// Drawings have no natural pixel size worth keeping (one pixel per drawing unit): without
/// a size they render with their longer side this many pixels.
inline constexpr int kDefaultDrawingSide = 1600;

enum class TOutputKind { Raster, Pdf };

struct TOutputFormat {
  std::string_view Extension;
  TOutputKind Kind;
  const char* QtFormat;
};

/// The output kind named by a file extension (lower case, without the dot), or nullptr.
const TOutputFormat* FindOutputFormat(std::string_view extension);

/// What to draw and how large; 0 for a side means "from the other side and the aspect".
struct TRenderRequest {
  int Width = 0;
  int Height = 0;
  /// The longer side of a thumbnail; the other follows the picture's aspect.
  int Thumbnail = 0;
  /// A layout name (any case) or index; empty: the one the drawing opens with.
  std::string Layout;
  TColor Background = 0xFFFFFF;
  int DrawMode = 0;  // 0 colour, 1 monochrome, 2 grey
  bool LineWeights = true;
  bool Border = true;
};

/// A layout the request names that the drawing lacks (the message lists its layouts).
class ELayoutNotFound : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// An output that cannot be made or written.
class ERenderFailed : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Sets the drawing up as the request asks: layout, colours, mode, line weights, border.
/// Throws ELayoutNotFound.
void ApplyRenderRequest(TkqDXFImage& drawing, const TRenderRequest& request);

/// The output size in pixels (or points for PDF) for the graphic and the request.
TSize RenderSize(TGraphic& graphic, const TRenderRequest& request);

/// The graphic drawn fitted into a new image of RenderSize. Throws ERenderFailed when the
/// image cannot be allocated.
QImage RenderImage(TGraphic& graphic, const TRenderRequest& request);

/// An opaque picture (QImage::Format_RGB32) written as an 8-bit RGB PNG file. False for
/// other formats, which Qt's writer takes; throws ERenderFailed when the file cannot be
/// written (nothing is left at the path then).
bool WriteFastPng(const QImage& image, const std::string& path);

/// The graphic drawn into a PNG, BMP, JPEG or PDF file chosen by the path's extension.
/// Throws ERenderFailed.
void RenderToFile(TGraphic& graphic, const TRenderRequest& request, const std::string& path);

}  // namespace draftwell
