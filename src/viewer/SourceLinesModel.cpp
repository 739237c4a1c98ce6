/*
 * Decodes 8-bit drawing text and serves it line by line to a list view. SetText indexes the line
 * starts over bytes it does not own and decides once whether the whole text is UTF-8. Line then
 * cuts out and decodes a single row on demand, using the code page, the OEM flag and that
 * decision. SetOem only changes how rows decode, so the row set stays the same.
 */
#include "viewer/SourceLinesModel.h"

#include <QByteArray>
#include <algorithm>
#include <limits>

namespace draftwell {

namespace {

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes the whole buffer statelessly; any invalid sequence sets the error flag.
bool IsUtf8(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return !decoder.hasError();
}

QString Decode(std::string_view bytes, int codePage, bool oem, bool utf8) {
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  if (IsAscii(bytes)) return QString::fromLatin1(view);
  if (utf8) return QString::fromUtf8(view);
  // OEM picks IBM437. Otherwise, code page 1251 for example becomes "windows-1251", and 0 or less
  // falls back to windows-1252.
  const QByteArray name = oem ? QByteArrayLiteral("IBM437")
                              : "windows-" + QByteArray::number(codePage > 0 ? codePage : 1252);
  QStringDecoder decoder(name.constData());
  if (decoder.isValid()) return decoder.decode(view);
  // Latin-1 maps each byte to one character, so text with an unknown code page still shows every
  // byte.
  return QString::fromLatin1(view);
}

}  // namespace

QString DecodeDrawingText(std::string_view bytes, int codePage, bool oem) {
  return Decode(bytes, codePage, oem, !IsAscii(bytes) && IsUtf8(bytes));
}

void TSourceLinesModel::SetText(std::string_view text, int codePage, bool oem) {
  beginResetModel();
  // Rows are ints and offsets 32-bit: a larger text is shown up to that size.
  text_ = text.substr(0, std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
  codePage_ = codePage;
  oem_ = oem;
  // The UTF-8 choice is made for the whole text, so a line is read as UTF-8 only when all of the
  // text is valid UTF-8.
  utf8_ = !IsAscii(text_) && IsUtf8(text_);
  starts_.clear();
  size_t start = 0;
  // E.g. "ab\r\ncd" gives starts {0, 4}. A final newline adds no empty row, and empty text gives
  // no rows.
  while (start < text_.size()) {
    starts_.push_back(static_cast<uint32_t>(start));
    const size_t end = text_.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  endResetModel();
}

void TSourceLinesModel::Clear() {
  beginResetModel();
  text_ = {};
  starts_.clear();
  endResetModel();
}

void TSourceLinesModel::SetOem(bool oem) {
  if (oem == oem_) return;
  oem_ = oem;
  // The rows stay the same, so a data change for all of them is enough; no reset is needed.
  if (!starts_.empty())
    emit dataChanged(index(0), index(static_cast<int>(starts_.size()) - 1), {Qt::DisplayRole});
}

int TSourceLinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(starts_.size());
}

QString TSourceLinesModel::Line(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= starts_.size()) return {};
  const size_t start = starts_[static_cast<size_t>(row)];
  const size_t next = static_cast<size_t>(row) + 1 < starts_.size()
                          ? starts_[static_cast<size_t>(row) + 1]
                          : text_.size();
  std::string_view line = text_.substr(start, next - start);
  if (line.ends_with('\n')) line.remove_suffix(1);
  // The CR of a CR LF ending is dropped as well, after the LF.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return Decode(line, codePage_, oem_, utf8_);
}

QVariant TSourceLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return Line(index.row());
}

}  // namespace draftwell
