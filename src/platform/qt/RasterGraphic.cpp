/*
 * Implements a picture that keeps its pixels in a QImage held as 32-bit RGB or ARGB, and registers
 * it under its extensions. Stream loading, clipboard loading and SetImage all pass through
 * Normalized, so Draw can hand the pixels to the canvas as Bgrx32 or Bgra32 without checking other
 * layouts. format_ picks the Qt codec used for saving and the hint used when reading, and InfoOf
 * maps it to a Qt name and a label for messages. Assign instead renders another graphic into a
 * fresh white image whose size derives from this picture's current one.
 */
#include "platform/qt/RasterGraphic.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <istream>
#include <iterator>
#include <ostream>

#include "platform/Canvas.h"
#include "platform/qt/QtCanvas.h"

namespace draftwell {

namespace {

struct FormatInfo {
  const char* QtName;
  const char* Label;
};
// Indexed by the TRasterFormat value, so the order here must match the enum: Bmp, Ico, Jpeg, Png.
constexpr FormatInfo kFormats[] = {
    {"bmp", "BMP"}, {"ico", "ICO"}, {"jpeg", "JPEG"}, {"png", "PNG"}};

const FormatInfo& InfoOf(TRasterFormat format) {
  return kFormats[static_cast<int>(format)];
}

struct RegisteredExtension {
  const char* Extension;
  const char* Description;
  TRasterFormat Format;
};
// Both jpg and jpeg map to Jpeg, so either extension makes a picture that saves as JPEG.
constexpr RegisteredExtension kExtensions[] = {
    {"bmp", "Bitmaps", TRasterFormat::Bmp},      {"ico", "Icons", TRasterFormat::Ico},
    {"jpg", "JPEG images", TRasterFormat::Jpeg}, {"jpeg", "JPEG images", TRasterFormat::Jpeg},
    {"png", "PNG images", TRasterFormat::Png},
};

// A null image stays null rather than being converted, so Empty() remains true after it.
QImage Normalized(const QImage& image) {
  if (image.isNull()) return {};
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                       : QImage::Format_RGB32);
}

}  // namespace

void TRasterGraphic::SetImage(const QImage& image) {
  image_ = Normalized(image);
  Changed();
}

void TRasterGraphic::Assign(TGraphic& source) {
  // Drawing a picture into itself would read the very image being replaced.
  if (&source == this) return;
  const int32_t sw = source.Width(), sh = source.Height();
  // A source that is empty or reports a nonpositive side clears this picture instead of drawing.
  if (source.Empty() || sw <= 0 || sh <= 0) {
    image_ = QImage();
    Changed();
    return;
  }
  // Worked example: this picture 200 by 0 and a 400 by 300 source give h = 200 * 300 / 400 = 150;
  // with both sides 0 the source's 400 by 300 is taken. The division is integer, so fractions are
  // dropped.
  int64_t w = image_.width(), h = image_.height();
  if (w == 0 && h == 0) {
    w = sw;
    h = sh;
  } else if (w == 0) {
    w = h * sw / sh;
  } else if (h == 0) {
    h = w * sh / sw;
  }
  // Each side is held between 1 and 32767 pixels before the QImage is made, so a huge or zero
  // derived side still gives a usable image.
  QImage target(static_cast<int>(std::clamp<int64_t>(w, 1, 32767)),
                static_cast<int>(std::clamp<int64_t>(h, 1, 32767)), QImage::Format_RGB32);
  if (target.isNull()) throw EInvalidGraphic("Cannot allocate the picture");
  // A new QImage's pixels are uninitialised; white ground means whatever the source leaves undrawn
  // shows white.
  target.fill(Qt::white);
  {
    // The canvas lives in its own block so it is gone before target is stored in image_.
    TQtCanvas canvas(target);
    source.Draw(canvas, {0, 0, target.width(), target.height()});
  }
  image_ = target;
  Changed();
}

void TRasterGraphic::Draw(TCanvas& canvas, const TRect& rect) {
  if (image_.isNull()) return;
  TPixelView view;
  view.Data = image_.constBits();
  view.Width = image_.width();
  view.Height = image_.height();
  view.Stride = image_.bytesPerLine();
  // Relies on Normalized: anything not ARGB32 is taken as RGB32, whose fourth byte the canvas
  // ignores.
  view.Format =
      image_.format() == QImage::Format_ARGB32 ? TPixelFormat::Bgra32 : TPixelFormat::Bgrx32;
  canvas.StretchImage(view, {0, 0, view.Width, view.Height}, rect, kSrcCopy);
}

void TRasterGraphic::Decode(const QByteArray& bytes, const char* formatHint) {
  // QBuffer wants a non-const QByteArray; the copy shares its data with bytes and a read-only
  // buffer never writes to it.
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format hint together with setDecideFormatFromContent lets the reader go by the content, so
  // data whose extension names another format still decodes.
  QImageReader reader(&buffer, formatHint);
  reader.setDecideFormatFromContent(true);
  QImage image;
  if (!reader.read(&image)) {
    throw EInvalidGraphic(std::string("Cannot read ") + InfoOf(format_).Label +
                          " picture: " + reader.errorString().toStdString());
  }
  image_ = Normalized(image);
  Changed();
}

void TRasterGraphic::LoadFromStream(std::istream& stream) {
  // Reads the stream to its end; only badbit is tested, since reaching the end is how this read
  // normally finishes.
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad())
    throw EInvalidGraphic(std::string("Cannot read ") + InfoOf(format_).Label +
                          " picture: read error");
  Decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), InfoOf(format_).QtName);
}

void TRasterGraphic::SaveToStream(std::ostream& stream) const {
  if (image_.isNull()) throw EInvalidGraphic("Cannot save an empty picture");
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, InfoOf(format_).QtName);
  // JPEG has no transparency: put the picture on white rather than on black.
  QImage image = image_;
  // Compositing over a white image decides what transparent pixels turn into, since JPEG would
  // otherwise drop the alpha.
  if (format_ == TRasterFormat::Jpeg && image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The temporary QPainter ends its painting at the end of this statement, before flat is
    // copied.
    QPainter(&flat).drawImage(0, 0, image);
    image = flat;
  }
  if (!writer.write(image)) {
    throw EInvalidGraphic(std::string("Cannot write ") + InfoOf(format_).Label +
                          " picture: " + writer.errorString().toStdString());
  }
  // Nothing reaches the stream until the whole encoding has succeeded, so a failed encode leaves
  // the stream untouched.
  stream.write(data.constData(), data.size());
  if (!stream) throw EInvalidGraphic("Cannot write picture: stream error");
}

void TRasterGraphic::LoadFromClipboardFormat(std::string_view format, std::string_view data) {
  if (format != kClipboardFormat)
    throw EInvalidGraphic("Unsupported clipboard format \"" + std::string(format) + "\"");
  // The clipboard format is PNG data, so "png" is the hint whatever this picture's own format_ is.
  Decode(QByteArray(data.data(), static_cast<qsizetype>(data.size())), "png");
}

std::string TRasterGraphic::SaveToClipboardFormat() const {
  // An empty picture gives empty clipboard data instead of throwing, unlike SaveToStream.
  if (image_.isNull()) return {};
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image_.save(&buffer, "png")) throw EInvalidGraphic("Cannot write PNG clipboard data");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void RegisterRasterFormats(TPictureFormats& formats) {
  for (const RegisteredExtension& e : kExtensions) {
    // The factory captures the format by value, so each extension makes a picture that saves in
    // that extension's format.
    const TRasterFormat format = e.Format;
    formats.Register(e.Extension, e.Description, TRasterGraphic::kClassName,
                     [format] { return std::make_unique<TRasterGraphic>(format); });
  }
  formats.RegisterClipboardFormat(TRasterGraphic::kClipboardFormat, TRasterGraphic::kClassName, [] {
    // Pictures pasted from the clipboard are created as PNG, matching the data they are loaded
    // from.
    return std::make_unique<TRasterGraphic>(TRasterFormat::Png);
  });
}

}  // namespace draftwell
