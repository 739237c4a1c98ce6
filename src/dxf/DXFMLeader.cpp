// The MULTILEADER record. Its context data nests three levels of blocks opened by groups
// 300 "CONTEXT_DATA{", 302 "LEADER{" and 304 "LEADER_LINE{" (closed by 301, 303 and
// 305), and the same group code means something else at every level and in the entity's
// own part after the context: the record keeps track of where it is.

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

}  // namespace

void TdxfMLeaderRecord::Reset() {
  level_ = Level::Entity;
  arrows_.clear();
  pendingArrowIndex_ = -1;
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
      return StoreEntity(m, code, value);
    case Level::Context:
      if (code == 301) {
        level_ = Level::Entity;
      } else if (code == 302 && marker == "LEADER{") {
        m.Leaders.emplace_back();
        level_ = Level::Leader;
      } else {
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
