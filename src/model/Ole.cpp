#include "model/Ole.h"

#include <algorithm>

#include "geometry/ByteOrder.h"
#include "geometry/TextHelpers.h"
#include "model/CompoundFile.h"
#include "model/DXFConv.h"

namespace draftwell {

namespace {

constexpr auto U16 = ReadLE16;
constexpr auto U32 = ReadLE32;

// Reads little-endian values from a stream, each checked against what is left.
class TStreamCursor {
 public:
  explicit TStreamCursor(std::string_view b) : b_(b) {}
  uint32_t U32() {
    Need(4);
    const uint32_t v = ReadLE32(b_, at_);
    at_ += 4;
    return v;
  }
  std::string_view Bytes(uint64_t n) {
    Need(n);
    const std::string_view v = b_.substr(at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return v;
  }

 private:
  void Need(uint64_t n) const {
    if (n > b_.size() - at_)
      throw ECompoundFileError("Compound file: presentation stream ends inside its header");
  }
  std::string_view b_;
  size_t at_ = 0;
};

// What picture bytes are, judged by their own header: the clipboard format a writer
// names is not always the one it wrote.
TkqOlePictureKind Sniff(std::string_view d) {
  if (d.size() >= 88 && U32(d, 0) == 1 && U32(d, 40) == 0x464D4520) return TkqOlePictureKind::Emf;
  if (d.size() >= 22 && U32(d, 0) == 0x9AC6CDD7) return TkqOlePictureKind::Wmf;
  if (d.size() >= 18 && (U16(d, 0) == 1 || U16(d, 0) == 2) && U16(d, 2) == 9)
    return TkqOlePictureKind::Wmf;
  if (d.size() >= 26 && d[0] == 'B' && d[1] == 'M') return TkqOlePictureKind::Bmp;
  if (d.size() >= 12) {
    const uint32_t header = U32(d, 0);
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 108 ||
        header == 124)
      return TkqOlePictureKind::Dib;
  }
  return TkqOlePictureKind::None;
}

}  // namespace

TkqOlePresentation ParseOlePresentation(std::string_view stream) {
  TkqOlePresentation out;
  TStreamCursor c(stream);
  const uint32_t marker = c.U32();
  if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) {
    out.ClipboardFormat = c.U32();
  } else if (marker != 0) {
    // A registered format, named by its text: nothing this viewer can draw from a name.
    c.Bytes(marker);
  }
  // The target device the picture was made for, its size counting the size field.
  const uint32_t targetDeviceSize = c.U32();
  if (targetDeviceSize > 4) c.Bytes(targetDeviceSize - 4);
  out.Aspect = c.U32();
  out.Lindex = static_cast<int32_t>(c.U32());
  out.Advf = c.U32();
  c.U32();  // reserved
  out.Width = static_cast<int32_t>(c.U32());
  out.Height = static_cast<int32_t>(c.U32());
  const uint32_t size = c.U32();
  const std::string_view data = c.Bytes(size);
  if (marker != 0 && marker < 0xFFFFFFFE) return out;
  out.Kind = Sniff(data);
  if (out.Kind != TkqOlePictureKind::None) out.Data = std::string(data);
  return out;
}

TkqOlePresentation FindOlePresentation(std::string_view compoundFile) {
  const TCompoundFile file(compoundFile);
  // The presentation streams in their order: "\2OlePres000", "\2OlePres001", ...
  std::vector<std::pair<std::u16string, uint32_t>> presentations;
  const std::u16string prefix = u"\x02OlePres";
  for (const uint32_t i : file.Children(0)) {
    const TCompoundEntry& e = file.Entries()[i];
    if (e.Type == TCompoundEntry::TType::Stream && e.Name.size() == prefix.size() + 3 &&
        e.Name.compare(0, prefix.size(), prefix) == 0)
      presentations.emplace_back(e.Name, i);
  }
  std::sort(presentations.begin(), presentations.end());
  for (const auto& [name, index] : presentations) {
    TkqOlePresentation p = ParseOlePresentation(file.ReadStream(index));
    if (p.Kind != TkqOlePictureKind::None) return p;
  }
  // Paintbrush and other picture objects keep the picture itself as their contents; an
  // OLE 1 object keeps it after a size in its native stream.
  TkqOlePresentation out;
  if (const int64_t i = file.FindStream(u"CONTENTS"); i >= 0) {
    std::string data = file.ReadStream(static_cast<uint32_t>(i));
    out.Kind = Sniff(data);
    if (out.Kind != TkqOlePictureKind::None) {
      out.Data = std::move(data);
      return out;
    }
  }
  if (const int64_t i = file.FindStream(u"\x01Ole10Native"); i >= 0) {
    const std::string data = file.ReadStream(static_cast<uint32_t>(i));
    if (data.size() > 4) {
      const uint64_t size = std::min<uint64_t>(U32(data, 0), data.size() - 4);
      const std::string_view native = std::string_view(data).substr(4, static_cast<size_t>(size));
      out.Kind = Sniff(native);
      if (out.Kind != TkqOlePictureKind::None) out.Data = std::string(native);
    }
  }
  return out;
}

bool TkqDXFOle2Frame::AddData(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  const bool clean = AppendHexBytes(hex, bytes);
  const bool first = !dataStarted_;
  dataStarted_ = true;
  if (first && bytes.compare(0, 2, "\xD0\xCF", 2) != 0) {
    // A header, not data. A header too short to hold the type names no type.
    ObjectType = bytes.size() > 24 ? static_cast<uint8_t>(bytes[24]) : 0;
    return clean;
  }
  Data += bytes;
  return clean;
}

TBox3 TkqDXFOle2Frame::GetBox() {
  TBox3 box = EmptyBox3();
  ExpandBox3(box, Point);
  ExpandBox3(box, LowerRight);
  return box;
}

void TkqDXFOle2Frame::Loaded(TkqDXFConverter* converter) {
  TkqDXFCustomVertex::Loaded(converter);
  Presentation = {};
  if (Data.empty()) {
    if (converter)
      converter->Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                            "OLE2FRAME without embedded data");
    return;
  }
  try {
    // Some writers put a few bytes of their own before the compound file.
    std::string_view bytes = Data;
    const size_t at = bytes.substr(0, 1024).find(kCompoundFileSignature);
    if (at != std::string_view::npos) bytes.remove_prefix(at);
    Presentation = FindOlePresentation(bytes);
    if (Presentation.Kind == TkqOlePictureKind::None && converter)
      converter->Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                            "OLE2FRAME without a presentation picture");
  } catch (const ECompoundFileError& e) {
    Presentation = {};
    if (converter) {
      converter->Report.Add(TkqLoadReport::TkqReportKind::Unsupported,
                            "OLE2FRAME with unreadable data");
      converter->Report.Warn(std::string("OLE frame: ") + e.what());
    }
  }
}

void TkqDXFOle2Frame::Assign(const TkqDXFEntity& source) {
  TkqDXFCustomVertex::Assign(source);
  if (const auto* s = dynamic_cast<const TkqDXFOle2Frame*>(&source)) {
    Data = s->Data;
    LowerRight = s->LowerRight;
    Version = s->Version;
    ObjectType = s->ObjectType;
    Presentation = s->Presentation;
    dataStarted_ = s->dataStarted_;
  }
}

}  // namespace draftwell
