// The MULTILEADER record. Its context data nests three levels of blocks opened by groups
// 300 "CONTEXT_DATA{", 302 "LEADER{" and 304 "LEADER_LINE{" (closed by 301, 303 and
// 305), and the same group code means something else at every level and in the entity's
// own part after the context: the record keeps track of where it is. What the entity
// leaves out comes from its style, an MLEADERSTYLE object read ahead (objects follow the
// entities in a DXF file).

#include <algorithm>

#include "dxf/DXF.h"
#include "dxf/DXFCommits.h"
#include "dxf/DXFRecords.h"
#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/MLeader.h"

namespace draftwell {

using namespace dxf;

namespace {

// Sets the X, Y or Z of a point by the code's tens (10-19 X, 20-29 Y, 30-39 Z, and the
// same for 110-139).
void SetAxis(TPoint3& p, int code, double v) {
  switch ((code % 100) / 10) {
    case 1:
      p.X = v;
      break;
    case 2:
      p.Y = v;
      break;
    default:
      p.Z = v;
      break;
  }
}

// The values a multileader takes from its style (MLEADERSTYLE) when it leaves them out:
// where the entity keeps each, the style's group code, and how it is set.
struct TStyleValue {
  int Level;  // 0 the entity's own part, 1 its context data
  int Code;
  int StyleCode;
  void (*Set)(TkqDXFMLeader& m, std::string_view value);
};

const TStyleValue kStyleValues[] = {
    {0, 170, 173, [](TkqDXFMLeader& m, std::string_view v) { m.LeaderType = IntOf(v); }},
    {0, 91, 91, [](TkqDXFMLeader& m, std::string_view v) { m.LeaderColor = IntOf(v); }},
    {0, 341, 340,
     [](TkqDXFMLeader& m, std::string_view v) { m.LeaderLineTypeHandle = HandleOf(v); }},
    {0, 171, 92, [](TkqDXFMLeader& m, std::string_view v) { m.LeaderLineWeight = IntOf(v); }},
    {0, 291, 291, [](TkqDXFMLeader& m, std::string_view v) { m.HasDogleg = IntOf(v) != 0; }},
    {0, 342, 341, [](TkqDXFMLeader& m, std::string_view v) { m.ArrowHandle = HandleOf(v); }},
    {0, 292, 292, [](TkqDXFMLeader& m, std::string_view v) { m.TextFrame = IntOf(v) != 0; }},
    {1, 140, 44, [](TkqDXFMLeader& m, std::string_view v) { m.ArrowSize = RealOf(v); }},
    {1, 145, 42, [](TkqDXFMLeader& m, std::string_view v) { m.LandingGap = RealOf(v); }},
    {1, 41, 45, [](TkqDXFMLeader& m, std::string_view v) { m.TextHeight = RealOf(v); }},
    {1, 340, 342, [](TkqDXFMLeader& m, std::string_view v) { m.TextStyleHandle = HandleOf(v); }},
    {1, 90, 93, [](TkqDXFMLeader& m, std::string_view v) { m.TextColor = IntOf(v); }},
    {1, 341, 343, [](TkqDXFMLeader& m, std::string_view v) { m.BlockHandle = HandleOf(v); }},
    {1, 93, 94, [](TkqDXFMLeader& m, std::string_view v) { m.BlockColor = IntOf(v); }},
};
// The leaders' dogleg length: group 40 of each LEADER{, group 43 of the style.
constexpr int kStyleDoglegLength = 43;

}  // namespace

void TdxfMLeaderRecord::Reset() {
  level_ = Level::Entity;
  arrows_.clear();
  pendingArrowIndex_ = -1;
  styleHandle_ = -1;
  seen_ = 0;
  doglegSeen_.clear();
}

void TdxfMLeaderRecord::MarkSeen(Level level, int code) {
  const int wanted = level == Level::Entity ? 0 : 1;
  for (size_t i = 0; i < std::size(kStyleValues); ++i)
    if (kStyleValues[i].Level == wanted && kStyleValues[i].Code == code) seen_ |= 1u << i;
}

void TdxfMLeaderRecord::ApplyStyle(TkqDXFMLeader& m, std::string_view source) {
  if (styleHandle_ < 0) return;
  if (scannedSource_ != source.data()) {
    scannedSource_ = source.data();
    styles_.clear();
    for (TdxfPairs& pairs : ObjectsAhead(source, "MLEADERSTYLE")) {
      int32_t handle = -1;
      for (const auto& [code, value] : pairs)
        if (code == 5) handle = HandleOf(value);
      styles_.emplace_back(handle, std::move(pairs));
    }
  }
  const TdxfPairs* style = nullptr;
  for (const auto& [handle, pairs] : styles_)
    if (handle == styleHandle_) style = &pairs;
  if (!style) return;
  for (const auto& [code, value] : *style) {
    for (size_t i = 0; i < std::size(kStyleValues); ++i)
      if (kStyleValues[i].StyleCode == code && !(seen_ & (1u << i))) kStyleValues[i].Set(m, value);
    if (code == kStyleDoglegLength)
      for (size_t i = 0; i < m.Leaders.size(); ++i)
        if (i >= doglegSeen_.size() || !doglegSeen_[i]) m.Leaders[i].DoglegLength = RealOf(value);
  }
}

bool TdxfMLeaderRecord::StoreOwn(int code, std::string_view value) {
  if (!Model) return TdxfRecord::StoreOwn(code, value);
  auto& m = static_cast<TkqDXFMLeader&>(*Model);
  const std::string_view marker = TrimText(value);
  switch (level_) {
    case Level::Entity:
      if (code == 300 && marker == "CONTEXT_DATA{") {
        level_ = Level::Context;
        return true;
      }
      MarkSeen(level_, code);
      return StoreEntity(m, code, value);
    case Level::Context:
      if (code == 301) {
        level_ = Level::Entity;
      } else if (code == 302 && marker == "LEADER{") {
        m.Leaders.emplace_back();
        level_ = Level::Leader;
      } else {
        MarkSeen(level_, code);
        StoreContext(m, code, value);
      }
      return true;
    case Level::Leader:
      if (code == 303) {
        level_ = Level::Context;
      } else if (code == 304 && marker == "LEADER_LINE{") {
        m.Leaders.back().Lines.emplace_back();
        level_ = Level::Line;
      } else {
        if (code == 40) {
          doglegSeen_.resize(m.Leaders.size());
          doglegSeen_.back() = true;
        }
        StoreLeader(m.Leaders.back(), code, value);
      }
      return true;
    case Level::Line:
      if (code == 305)
        level_ = Level::Leader;
      else
        StoreLine(m.Leaders.back().Lines.back(), code, value);
      return true;
  }
  return true;
}

bool TdxfMLeaderRecord::StoreEntity(TkqDXFMLeader& m, int code, std::string_view value) {
  switch (code) {
    case 170:
      m.LeaderType = IntOf(value);
      return true;
    case 91:
      m.LeaderColor = IntOf(value);
      return true;
    case 341:
      m.LeaderLineTypeHandle = HandleOf(value);
      return true;
    case 171:
      m.LeaderLineWeight = IntOf(value);
      return true;
    case 291:
      m.HasDogleg = IntOf(value) != 0;
      return true;
    case 342:
      m.ArrowHandle = HandleOf(value);
      return true;
    case 340:
      styleHandle_ = HandleOf(value);
      return true;
    case 292:
      m.TextFrame = IntOf(value) != 0;
      return true;
    case 94:
      pendingArrowIndex_ = IntOf(value);
      return true;
    case 345:
      // An arrowhead of its own for the lines of one index; a hostile list is bounded by
      // the file, each pair takes two lines of it.
      if (pendingArrowIndex_ >= 0) arrows_.emplace_back(pendingArrowIndex_, HandleOf(value));
      pendingArrowIndex_ = -1;
      return true;
    default:
      // The entity's other values (style, content and attachment settings, block
      // attributes) repeat what the context holds as drawn; 10 and 40-79 are left to the
      // slots, where nothing reads them.
      return code > 79 && code != 370 && code != 420 ? true : TdxfRecord::StoreOwn(code, value);
  }
}

void TdxfMLeaderRecord::StoreContext(TkqDXFMLeader& m, int code, std::string_view value) {
  switch (code) {
    case 41:
      m.TextHeight = ReadReal(value);
      break;
    case 140:
      m.ArrowSize = ReadReal(value);
      break;
    case 145:
      m.LandingGap = ReadReal(value);
      break;
    case 290:
      m.HasText = IntOf(value) != 0;
      break;
    case 304:
      m.Text = std::string(value);
      break;
    case 340:
      m.TextStyleHandle = HandleOf(value);
      break;
    case 12:
    case 22:
    case 32:
      SetAxis(m.TextLocation, code, ReadReal(value));
      break;
    case 13:
    case 23:
    case 33:
      SetAxis(m.TextDirection, code, ReadReal(value));
      break;
    case 43:
      m.TextWidth = ReadReal(value);
      break;
    case 45:
      m.LineSpacingFactor = ReadReal(value);
      break;
    case 90:
      m.TextColor = IntOf(value);
      break;
    case 171:
      m.TextAttachment = IntOf(value);
      break;
    case 296:
      m.HasBlock = IntOf(value) != 0;
      break;
    case 341:
      m.BlockHandle = HandleOf(value);
      break;
    case 15:
    case 25:
    case 35:
      SetAxis(m.BlockLocation, code, ReadReal(value));
      break;
    case 16:
    case 26:
    case 36:
      SetAxis(m.BlockScale, code, ReadReal(value));
      break;
    case 46:
      m.BlockRotation = ReadReal(value);
      break;
    case 93:
      m.BlockColor = IntOf(value);
      break;
    default:
      break;
  }
}

void TdxfMLeaderRecord::StoreLeader(TkqMLeaderBranch& leader, int code, std::string_view value) {
  switch (code) {
    case 10:
    case 20:
    case 30:
      SetAxis(leader.LastPoint, code, ReadReal(value));
      break;
    case 11:
    case 21:
    case 31:
      SetAxis(leader.DoglegVector, code, ReadReal(value));
      break;
    case 40:
      leader.DoglegLength = ReadReal(value);
      break;
    case 271:
      leader.AttachmentDirection = IntOf(value);
      break;
    default:
      break;
  }
}

void TdxfMLeaderRecord::StoreLine(TkqMLeaderLine& line, int code, std::string_view value) {
  switch (code) {
    case 10:
      line.Vertices.push_back({ReadReal(value), 0, 0});
      break;
    case 20:
    case 30:
      // A Y or Z before any X belongs to no vertex.
      if (!line.Vertices.empty()) SetAxis(line.Vertices.back(), code, ReadReal(value));
      break;
    case 91:
      line.Index = IntOf(value);
      break;
    case 92:
      line.Color = IntOf(value);
      break;
    case 340:
      line.LineTypeHandle = HandleOf(value);
      break;
    case 171:
      line.LineWeight = IntOf(value);
      break;
    case 40:
      line.ArrowSize = ReadReal(value);
      break;
    case 341:
      line.ArrowHandle = HandleOf(value);
      break;
    default:
      break;
  }
}

void TdxfMLeaderRecord::Commit(TdxfReader& reader) {
  if (!Model) return;
  TkqDXFConverter& converter = reader.Converter();
  CommitCommon(*this, converter);
  auto& m = static_cast<TkqDXFMLeader&>(*Model);
  CommitBuiltLineType(*this, converter, m);
  ApplyStyle(m, converter.Source());
  // Arrowheads given by line index, for the lines that name none themselves.
  if (!arrows_.empty())
    for (TkqMLeaderBranch& leader : m.Leaders)
      for (TkqMLeaderLine& line : leader.Lines)
        if (line.ArrowHandle < 0)
          for (const auto& [index, handle] : arrows_)
            if (index == line.Index) line.ArrowHandle = handle;
}

namespace dxf {

TkqLineTypeRule BuiltLineTypeRule(std::string_view name, TkqDXFConverter& converter,
                                  const TkqLines*& pattern) {
  name = TrimText(name);
  if (name.empty() || SameText(name, "BYLAYER")) return TkqLineTypeRule::ByLayer;
  if (SameText(name, "BYBLOCK")) return TkqLineTypeRule::ByBlock;
  const TkqDXFLineType* type = converter.FindLineType(name);
  pattern = type ? &type->Pattern : &ContinuousPattern();
  return TkqLineTypeRule::Own;
}

void CommitBuiltLineType(TdxfRecord& r, TkqDXFConverter& converter, TkqDXFInsert& insert) {
  insert.LineWeight = static_cast<float>(r.Int(370)) / 100.f;
  insert.LineTypeRule = BuiltLineTypeRule(r.Text(6), converter, insert.Pattern);
}

}  // namespace dxf

}  // namespace draftwell
