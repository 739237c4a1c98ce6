// The records of ACIS bodies (REGION, 3DSOLID, BODY, the SURFACE kinds) and of tables
// (ACAD_TABLE). A body's groups 1 are the lines of its SAT text, each continued by the
// groups 3 that follow it; a table's cells repeat the codes that name its block and
// insertion point, so only their first values are the table's.

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/DXFConv.h"

namespace draftwell {

using namespace dxf;

void TdxfAcisRecord::Reset() {
  data_.clear();
  modeler_ = modelerSeen_ = false;
}

bool TdxfAcisRecord::StoreOwn(int code, std::string_view value) {
  if (code == 100) {
    modeler_ = TrimText(value) == "AcDbModelerGeometry";
    modelerSeen_ = modelerSeen_ || modeler_;
    return true;
  }
  if ((code == 1 || code == 3) && modeler_) {
    // Lines of the text are apart by a blank in the stored form; a group 3 continues the
    // line before it.
    if (code == 1 && !data_.empty()) data_ += ' ';
    data_.append(value.data(), value.size());
    return true;
  }
  return TdxfRecord::StoreOwn(code, value);
}

void TdxfAcisRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& body = static_cast<TkqDXFACISEntity&>(*Model);
  TkqDXFPenLine& pen = *body.Pen;
  const std::string_view lineType = TrimText(Text(6));
  if (lineType.empty() || SameText(lineType, "BYLAYER")) {
    pen.LineTypeRule = TkqLineTypeRule::ByLayer;
  } else if (SameText(lineType, "BYBLOCK")) {
    pen.LineTypeRule = TkqLineTypeRule::ByBlock;
  } else {
    const TkqDXFLineType* type = converter.FindLineType(lineType);
    pen.Pattern = type ? &type->Pattern : &ContinuousPattern();
    pen.LineTypeRule = TkqLineTypeRule::Own;
  }
  pen.LineWeight = Narrow(Int(370) / 100.0);
  // Files of release 2013 and later keep the data apart, as binary records of the
  // ACDSDATA section, which the reader does not join to their bodies yet.
  if (data_.empty() && modelerSeen_)
    converter.Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                         std::string(Name) + " with its ACIS data in the ACDSDATA section", Line);
  body.Data = std::move(data_);
  data_.clear();
}

void TdxfAcadTableRecord::Reset() {
  block_.clear();
  insertion_ = {};
  blockSeen_ = false;
  insertionSeen_ = 0;
}

bool TdxfAcadTableRecord::StoreOwn(int code, std::string_view value) {
  if (code == 2) {
    if (!blockSeen_) block_ = std::string(TrimText(value));
    blockSeen_ = true;
    return true;
  }
  const int axis = code == 10 ? 1 : code == 20 ? 2 : code == 30 ? 4 : 0;
  if (axis) {
    if (!(insertionSeen_ & axis)) {
      const double v = ReadReal(value);
      (axis == 1 ? insertion_.X : axis == 2 ? insertion_.Y : insertion_.Z) = v;
    }
    insertionSeen_ |= axis;
    return true;
  }
  return TdxfRecord::StoreOwn(code, value);
}

void TdxfAcadTableRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  CommitCommon(*this, reader.Converter());
  auto& table = static_cast<TkqDXFAcadTable&>(*Model);
  table.BlockName = block_;
  table.InsertionPoint = insertion_;
}

}  // namespace draftwell
