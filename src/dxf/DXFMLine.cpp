// The MLINE record. Each vertex (group 11) comes with its segment's direction (12), its
// miter (13) and, per element, a count (74) of parameters (41) and of fill parameters
// (75, 42). The style is an MLINESTYLE object, and objects follow the entities in a DXF
// file: the record reads the styles it needs ahead, from the file's text, once per file
// (as multileaders read their styles).

#include <algorithm>

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/MLine.h"

namespace draftwell {

using namespace dxf;

namespace {

void SetAxis(TPoint3& p, int code, double v) {
  (code < 20 ? p.X : code < 30 ? p.Y : p.Z) = v;
}

// The next line of the text from `at`, without its line end and surrounding blanks.
std::string_view NextLine(std::string_view text, size_t& at) {
  const size_t end = std::min(text.find('\n', at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return TrimText(line);
}

}  // namespace

void TdxfMLineRecord::Reset() {
  vertices_.clear();
  element_ = nullptr;
}

bool TdxfMLineRecord::StoreOwn(int code, std::string_view value) {
  switch (code) {
    case 11:
      vertices_.emplace_back();
      element_ = nullptr;
      [[fallthrough]];
    case 21:
    case 31:
    case 12:
    case 22:
    case 32:
    case 13:
    case 23:
    case 33: {
      if (vertices_.empty()) return true;
      TkqMLineVertex& v = vertices_.back();
      SetAxis(code % 10 == 1   ? v.Point
              : code % 10 == 2 ? v.Direction
                               : v.Miter,
              code, ReadReal(value));
      return true;
    }
    case 74:
      if (!vertices_.empty()) element_ = &vertices_.back().Params.emplace_back();
      return true;
    case 41:
      if (element_) element_->push_back(ReadReal(value));
      return true;
    case 75:
    case 42:
      return true;
    default:
      return TdxfRecord::StoreOwn(code, value);
  }
}

const TdxfMLineRecord::Style* TdxfMLineRecord::FindStyle(std::string_view source, int32_t handle,
                                                         std::string_view name) {
  if (scannedSource_ != source.data()) {
    scannedSource_ = source.data();
    styles_.clear();
    ReadStyles(source);
  }
  for (const Style& s : styles_)
    if (handle >= 0 ? s.Handle == handle : SameText(s.Name, name)) return &s;
  // No handle match: the name decides (files written without handles).
  for (const Style& s : styles_)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

namespace dxf {

std::vector<TdxfPairs> ObjectsAhead(std::string_view text, std::string_view name) {
  std::vector<TdxfPairs> objects;
  // Binary files hold no lines of text: their records find no objects ahead.
  if (text.starts_with("AutoCAD Binary DXF")) return objects;
  size_t from = 0;
  for (;;) {
    const size_t found = text.find(name, from);
    if (found == std::string_view::npos) return objects;
    from = found + name.size();
    // A record name stands alone on its line after a group 0 line.
    const size_t lineStart = text.rfind('\n', found);
    if (lineStart == std::string_view::npos ||
        TrimText(text.substr(lineStart, found - lineStart)) != "")
      continue;
    size_t at = found;
    if (NextLine(text, at) != name) continue;
    TdxfPairs& pairs = objects.emplace_back();
    while (at < text.size()) {
      const size_t pairStart = at;
      const std::string_view codeLine = NextLine(text, at);
      const std::string_view value = NextLine(text, at);
      const int code = IntOf(codeLine);
      if (code == 0) {
        // The next record may be another object of the name.
        at = pairStart;
        break;
      }
      pairs.emplace_back(code, value);
    }
    from = std::max(from, at);
  }
}

}  // namespace dxf

void TdxfMLineRecord::ReadStyles(std::string_view text) {
  for (const TdxfPairs& pairs : ObjectsAhead(text, "MLINESTYLE")) {
    Style style;
    bool inElements = false;
    for (const auto& [code, value] : pairs) {
      switch (code) {
        case 5:
          style.Handle = HandleOf(value);
          break;
        case 2:
          style.Name = std::string(value);
          break;
        case 70:
          style.Flags = static_cast<uint32_t>(IntOf(value));
          break;
        case 62:
          if (inElements && !style.Elements.empty())
            style.Elements.back().Color = ACIToColor(IntOf(value));
          else
            style.FillColor = ACIToColor(IntOf(value));
          break;
        case 49:
          inElements = true;
          style.Elements.emplace_back();
          style.Elements.back().Offset = RealOf(value);
          break;
        case 6:
          if (!style.Elements.empty()) style.Elements.back().LineType = std::string(value);
          break;
        default:
          break;
      }
    }
    styles_.push_back(std::move(style));
  }
}

void TdxfMLineRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& mline = static_cast<TkqDXFMLine&>(*Model);
  CommitBuiltLineType(*this, converter, mline);
  mline.Flags = Int(71);
  mline.Vertices = std::move(vertices_);
  vertices_.clear();
  element_ = nullptr;
  const Style* style = FindStyle(converter.Source(), HandleOf(Text(340)), TrimText(Text(2)));
  if (!style) return;
  mline.StyleFlags = style->Flags;
  mline.FillColor = style->FillColor;
  for (const StyleElement& e : style->Elements) {
    TkqMLineElement& element = mline.Elements.emplace_back();
    element.Offset = e.Offset;
    element.Color = e.Color;
    element.LineTypeRule = BuiltLineTypeRule(e.LineType, converter, element.Pattern);
  }
}

}  // namespace draftwell
