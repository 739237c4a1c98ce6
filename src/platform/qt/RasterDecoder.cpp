/*
 * Turns raster file data, from a path or from memory, into TkqBitmapImage pixels through Qt's
 * image reader. Decode is the shared path. It lets the reader detect the format from the content
 * and rejects anything outside the allowed list. It then checks the header's size against the
 * bitmap caps before decoding and sets Qt's allocation limit. Finally it hands the QImage to
 * FromQImage, which copies it into 1-bit or 32-bit rows. Failures surface as EBitmapError, and
 * AllowedRasterFormats filters Qt's reader formats through the same IsAllowed test.
 */
#include "platform/qt/RasterDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace draftwell {

namespace {

constexpr const char* kAllowed[] = {"bmp", "jpeg", "png", "gif", "tiff"};

// Compares after lowering case, and accepts "jpg" and "tif" as spellings of the listed jpeg and
// tiff, so "JPG" passes while "svg" does not.
bool IsAllowed(const QByteArray& format) {
  const QByteArray f = format.toLower();
  if (f == "jpg") return true;
  if (f == "tif") return true;
  return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                     [&](const char* a) { return f == a; });
}

TkqBitmapImage FromQImage(const QImage& decoded) {
  // Two-colour pictures stay at one bit per pixel; both of Qt's bit orders are brought to
  // Format_Mono so its rows copy byte for byte into the Bits1 bitmap.
  if (decoded.format() == QImage::Format_Mono || decoded.format() == QImage::Format_MonoLSB) {
    const QImage mono = decoded.convertToFormat(QImage::Format_Mono);
    TkqBitmapImage out(mono.width(), mono.height(), TkqPixelFormat::Bits1);
    std::vector<uint32_t> palette;
    // Each Qt colour is packed with red in the low byte, green in the next and blue above it; Qt's
    // alpha is dropped.
    for (QRgb c : mono.colorTable())
      palette.push_back(static_cast<uint32_t>(qRed(c)) | (static_cast<uint32_t>(qGreen(c)) << 8) |
                        (static_cast<uint32_t>(qBlue(c)) << 16));
    out.SetPalette(palette);
    // Copies the shorter of the two row lengths so neither buffer is overrun when Qt pads its rows
    // differently from the bitmap's stride.
    const auto bytes = static_cast<size_t>(std::min<int64_t>(out.Stride(), mono.bytesPerLine()));
    for (int y = 0; y < mono.height(); ++y)
      std::memcpy(out.ScanLine(y), mono.constScanLine(y), bytes);
    return out;
  }
  const bool alpha = decoded.hasAlphaChannel();
  // 32-bit ARGB and RGB lie in memory as blue, green, red, alpha on little-endian hosts.
  const QImage rgb = decoded.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (rgb.isNull()) throw EBitmapError("the picture cannot be converted");
  TkqBitmapImage out(rgb.width(), rgb.height(),
                     alpha ? TkqPixelFormat::Bgra32 : TkqPixelFormat::Bgrx32);
  const auto bytes = static_cast<size_t>(std::min<int64_t>(out.Stride(), rgb.bytesPerLine()));
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.ScanLine(y), rgb.constScanLine(y), bytes);
  return out;
}

TkqBitmapImage Decode(QIODevice& device) {
  QImageReader reader(&device);
  reader.setDecideFormatFromContent(true);
  // With setDecideFormatFromContent the format comes from the data's signature, not the file name,
  // so a renamed file is judged by what it holds; an empty result means no installed Qt plugin
  // recognised it.
  const QByteArray format = reader.format();
  if (format.isEmpty() || !IsAllowed(format))
    throw EBitmapError(format.isEmpty() ? std::string("not a picture Qt can read")
                                        : "pictures of format \"" + format.toStdString() +
                                              "\" are not read as images");
  // size() reads only the header; an invalid size, from a format or file that does not state one,
  // skips this early check and leaves only the allocation limit.
  const QSize size = reader.size();
  if (size.isValid()) {
    // Refused before anything is decoded; the allocation limit stops what the header hid.
    if (std::string problem = BitmapCapProblem(size.width(), size.height(), TkqPixelFormat::Bgra32);
        !problem.empty())
      throw EBitmapError(problem);
  }
  // Qt takes this limit in megabytes, so the byte cap is shifted down by 20 bits.
  reader.setAllocationLimit(static_cast<int>(kMaxBitmapBytes >> 20));
  QImage image;
  // A failed read and a null image both end here, with Qt's error string as the exception text.
  if (!reader.read(&image) || image.isNull())
    throw EBitmapError(reader.errorString().toStdString());
  return FromQImage(image);
}

}  // namespace

TkqBitmapImage DecodeRasterFile(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly))
    throw EBitmapError("cannot open \"" + file.string() + "\": " + f.errorString().toStdString());
  return Decode(f);
}

TkqBitmapImage DecodeRasterBytes(std::string_view bytes) {
  // fromRawData does not copy, so the buffer reads the caller's bytes directly; they stay alive
  // because Decode finishes before this function returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return Decode(buffer);
}

std::vector<std::string> AllowedRasterFormats() {
  std::vector<std::string> out;
  // Lists only formats that are both allowed and present among Qt's installed readers, so tiff
  // appears only where its plugin is loaded.
  for (const QByteArray& f : QImageReader::supportedImageFormats())
    if (IsAllowed(f)) out.push_back(f.toStdString());
  return out;
}

}  // namespace draftwell
