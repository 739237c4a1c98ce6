#pragma once
// TSourceLinesModel: the lines of a drawing item's source text, for the list beside the
// structure tree. It reads the converter's source bytes in place and decodes only the
// lines that are shown, so the text of a whole section costs no more than its line table.

#include <QAbstractListModel>
#include <QStringDecoder>
#include <cstdint>
#include <string_view>
#include <vector>

namespace draftwell {

/// Decodes 8-bit drawing text: UTF-8 when the bytes are valid UTF-8 (drawings of release
/// 2007 and later), else the OEM code page (437) when asked, else the drawing's Windows
/// code page (1252 when unknown), else Latin-1 when the system has no such converter.
QString DecodeDrawingText(std::string_view bytes, int codePage, bool oem);

class TSourceLinesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  /// Shows the text, one row per line (LF or CR LF ends a line). The bytes are not owned
  /// and must stay until Clear or the next SetText: the converter keeps its source for
  /// its whole life, and the main window clears the list before freeing a drawing.
  void SetText(std::string_view text, int codePage, bool oem);
  void Clear();
  /// Decodes again with another code page choice (the "OEM Charset" command).
  void SetOem(bool oem);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  /// The text of a row as shown.
  QString Line(int row) const;

 private:
  std::string_view text_;
  std::vector<uint32_t> starts_;  // offset of each line in text_
  int codePage_ = 0;
  bool oem_ = false;
  bool utf8_ = false;
};

}  // namespace draftwell
