// The OLE2FRAME record. Its embedded object comes as hexadecimal chunks that the frame
// gathers as they are read, so a large object is never held twice as text.

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Ole.h"

namespace draftwell {

using namespace dxf;

// A length_ of -1 marks that no group 90 was read, so Commit skips the check for short data.
void TdxfOle2FrameRecord::Reset() {
  length_ = -1;
  received_ = 0;
  malformed_ = false;
}

// Group 90 gives the declared byte length. Each group 310 chunk is counted and handed to the frame
// at once. Both return true, so neither reaches the generic slots.
bool TdxfOle2FrameRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 90:
      length_ = IntOf(TrimText(value));
      return true;
    case 310: {
      const std::string_view hex = TrimText(value);
      // Two hex digits make one byte and an odd digit is dropped, so a chunk of 255 digits counts
      // 127 bytes.
      received_ += hex.size() / 2;
      // With no model, or a model that is not an OLE frame, chunks are still counted but stored
      // nowhere.
      if (auto* frame = dynamic_cast<TkqDXFOle2Frame*>(Model.get()))
        if (!frame->AddData(hex)) malformed_ = true;
      return true;
    }
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfOle2FrameRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& frame = static_cast<TkqDXFOle2Frame&>(*Model);
  frame.Point = Point(10);
  frame.LowerRight = Point(11);
  if (HasInt(70)) frame.Version = static_cast<uint8_t>(Int(70));
  if (HasInt(71)) frame.ObjectType = static_cast<uint8_t>(Int(71));
  if (malformed_)
    converter.Report.Add(TkqLoadReport::TkqReportKind::Repaired,
                         "OLE2FRAME data that are not hexadecimal", Line);
  // Example: group 90 of 1000 with 800 bytes received adds a repair note. A record without group
  // 90 is never checked.
  if (length_ >= 0 && received_ < static_cast<uint64_t>(length_))
    converter.Report.Add(TkqLoadReport::TkqReportKind::Repaired,
                         "OLE2FRAME data shorter than their length", Line);
}

}  // namespace draftwell
