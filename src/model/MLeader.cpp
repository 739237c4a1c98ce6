/*
 * Copies a multileader's fields between entities and turns a multileader into built entities.
 * Build emits the content first: a multi-line text, with an optional frame around it, or an insert
 * of a block. It then emits one leader entity per line of each branch. Properties set on a single
 * line take precedence over the entity's own. Colours go through RawColor with by-block as the
 * fallback. A block that cannot be found is counted in the outermost converter's load report
 * instead of being drawn.
 */
#include "model/MLeader.h"

#include <algorithm>
#include <cmath>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/Dimensions.h"
#include "model/MText.h"
#include "model/Text.h"

namespace draftwell {

// The base fields are copied first; a source of another class copies only those.
void TkqDXFMLeader::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  const auto* o = dynamic_cast<const TkqDXFMLeader*>(&source);
  if (!o) return;
  LeaderType = o->LeaderType;
  LeaderColor = o->LeaderColor;
  LeaderLineTypeHandle = o->LeaderLineTypeHandle;
  LeaderLineWeight = o->LeaderLineWeight;
  HasDogleg = o->HasDogleg;
  ArrowHandle = o->ArrowHandle;
  TextFrame = o->TextFrame;
  ArrowSize = o->ArrowSize;
  LandingGap = o->LandingGap;
  HasText = o->HasText;
  Text = o->Text;
  TextStyleHandle = o->TextStyleHandle;
  TextLocation = o->TextLocation;
  TextDirection = o->TextDirection;
  TextHeight = o->TextHeight;
  TextWidth = o->TextWidth;
  LineSpacingFactor = o->LineSpacingFactor;
  TextAttachment = o->TextAttachment;
  TextColor = o->TextColor;
  HasBlock = o->HasBlock;
  BlockHandle = o->BlockHandle;
  BlockLocation = o->BlockLocation;
  BlockScale = o->BlockScale;
  BlockRotation = o->BlockRotation;
  BlockColor = o->BlockColor;
  Leaders = o->Leaders;
}

namespace {

// A raw colour value that says "by block" on a leader line means "as the entity says".
constexpr int32_t kRawByBlock = static_cast<int32_t>(0xC1000000u);

// The pattern of a line type record; null (by block: the entity's own) for the records
// that stand for "by layer" and "by block".
const TkqLines* PatternOfHandle(const TkqDXFConverter& converter, int32_t handle) {
  const TkqDXFLineType* type = LineTypeOfHandle(converter, handle);
  // A handle that finds no record also yields null, the same as the by-layer and by-block records.
  if (!type || SameText(type->Name, "BYLAYER") || SameText(type->Name, "BYBLOCK")) return nullptr;
  return &type->Pattern;
}

std::string HandleText(int32_t handle) {
  if (handle < 0) return {};
  char text[16];
  // Writes uppercase hex without leading zeros, so 0x1F gives "1F"; a negative handle gives an
  // empty string.
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(handle));
  return text;
}

}  // namespace

void TkqDXFMLeader::Build(TkqBlockBuilder& b) {
  TkqDXFConverter& conv = b.Converter;
  // Text takes precedence over a block: a multileader with both draws only the text. Text that is
  // empty or has no positive height draws no content at all.
  if (HasText && !Text.empty() && TextHeight > 0) {
    auto mt = std::make_unique<TkqDXFMText>();
    mt->Text = Text;
    mt->Height = TextHeight;
    // Keeps the attachment in 1..9: 0 becomes 1 and 12 becomes 9.
    mt->Attachment = static_cast<uint8_t>(std::clamp(TextAttachment, 1, 9));
    mt->RefWidth = static_cast<float>(std::max(0.0, TextWidth));
    mt->LineSpacingFactor = static_cast<float>(LineSpacingFactor > 0 ? LineSpacingFactor : 1);
    mt->Style = StyleOfHandle(conv, TextStyleHandle);
    // A style handle that finds no style falls back to STANDARD.
    if (!mt->Style) mt->Style = conv.FindStyle("STANDARD");
    auto& text = static_cast<TkqDXFMText&>(b.Emit(std::move(mt), RawColor(TextColor, clByBlock)));
    // Laid out at the origin, unturned, to measure its frame; then placed and turned.
    const TBox3 box = text.GetBox();
    // A zero, infinite or NaN direction gives angle 0; direction (0,1,0) gives 90 degrees.
    const double angle = IsFinite3(TextDirection) && (TextDirection.X != 0 || TextDirection.Y != 0)
                             ? std::atan2(TextDirection.Y, TextDirection.X)
                             : 0;
    text.Point = TextLocation;
    text.Angle = static_cast<float>(angle * kRadToDeg);
    // The qualified call runs TkqDXFInsert's version of Loaded after the new point and angle are
    // set, not any override the text class has.
    text.TkqDXFInsert::Loaded(&conv);
    if (TextFrame && !IsBadBox3(box)) {
      const double g = std::max(0.0, LandingGap);
      // The frame is built from the unturned box, widened by the landing gap on each side (a
      // negative gap counts as 0). min and max accept box corners in either order. Example: a box
      // from x 0 to 10 with gap 1 gives x0 -1 and x1 11.
      const double x0 = std::min(box.TopLeft.X, box.BottomRight.X) - g;
      const double x1 = std::max(box.TopLeft.X, box.BottomRight.X) + g;
      const double y0 = std::min(box.TopLeft.Y, box.BottomRight.Y) - g;
      const double y1 = std::max(box.TopLeft.Y, box.BottomRight.Y) + g;
      const double c = std::cos(angle), s = std::sin(angle);
      // Turns a local offset by the text angle and moves it to TextLocation; Z stays the
      // location's.
      const auto at = [&](double x, double y) {
        return TPoint3{TextLocation.X + x * c - y * s, TextLocation.Y + x * s + y * c,
                       TextLocation.Z};
      };
      const TPoint3 frame[] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
      b.Polyline(frame, true, RawColor(LeaderColor, clByBlock));
    }
  } else if (HasBlock) {
    if (TkqDXFBlock* block = BlockOfRecordHandle(conv, BlockHandle)) {
      auto ref = std::make_unique<TkqDXFInsert>();
      ref->Block = block;
      ref->Point = BlockLocation;
      ref->Scale = BlockScale;
      ref->Angle = static_cast<float>(BlockRotation * kRadToDeg);
      b.Emit(std::move(ref), RawColor(BlockColor, clByBlock));
    } else {
      // Counted under NotDrawn without a position.
      conv.Outermost().Report.Add(TkqLoadReport::TkqReportKind::NotDrawn,
                                  "MULTILEADER whose block is missing");
    }
  }
  // Type 0 hides only the leader lines; the content above has already been emitted.
  if (LeaderType == 0) return;
  const TkqLines* entityPattern = PatternOfHandle(conv, LeaderLineTypeHandle);
  for (const TkqMLeaderBranch& branch : Leaders) {
    // The dogleg runs from the landing towards the content; without a direction, along X.
    TPoint3 dir = branch.DoglegVector;
    // A vector too short to normalise, such as zero, points the dogleg along +X.
    const double dirLength = std::hypot(dir.X, dir.Y, dir.Z);
    dir = dirLength > 1e-12 ? TPoint3{dir.X / dirLength, dir.Y / dirLength, dir.Z / dirLength}
                            : TPoint3{1, 0, 0};
    // A NaN or infinite length puts the landing on LastPoint.
    const double length = std::isfinite(branch.DoglegLength) ? branch.DoglegLength : 0;
    const TPoint3 end = branch.LastPoint;
    // Example: LastPoint (5,5,0), direction (1,0,0) and length 2 give a landing at (7,5,0).
    const TPoint3 landing{end.X + dir.X * length, end.Y + dir.Y * length, end.Z + dir.Z * length};
    for (const TkqMLeaderLine& line : branch.Lines) {
      std::vector<TPoint3> path = line.Vertices;
      // From the side, a straight leader with a dogleg passes through LastPoint, then the landing;
      // otherwise it runs directly to the landing. Reached vertically, it ends at LastPoint.
      if (branch.AttachmentDirection == 0) {
        // Reached from the side: a straight leader bends at the landing into the dogleg; a
        // spline has none and runs on to the content's side.
        if (HasDogleg && LeaderType != 2) path.push_back(end);
        path.push_back(landing);
      } else {
        path.push_back(end);
      }
      // Collapses neighbours closer than 1e-9, for example a zero-length dogleg whose landing
      // equals LastPoint; a path left with fewer than two points is skipped.
      path.erase(
          std::unique(path.begin(), path.end(),
                      [](const TPoint3& a, const TPoint3& c) { return Distance3(a, c) < 1e-9; }),
          path.end());
      if (path.size() < 2) continue;
      auto leader = std::make_unique<TkqDXFLeader>();
      leader->Vertices.assign(path.begin(), path.end());
      leader->SplinePath = LeaderType == 2;
      if (leader->SplinePath) {
        // The curve leaves the arrow along its first segment and meets the content along
        // the dogleg's direction when reached from the side, else along its last segment.
        const auto unit = [](const TPoint3& from, const TPoint3& to) {
          const TPoint3 d{to.X - from.X, to.Y - from.Y, to.Z - from.Z};
          const double l = std::hypot(d.X, d.Y, d.Z);
          return l > 1e-12 ? TPoint3{d.X / l, d.Y / l, d.Z / l} : TPoint3{};
        };
        // Neighbouring points differ after the collapse above, so these tangents have unit length.
        leader->StartTangent = unit(path[0], path[1]);
        leader->EndTangent =
            branch.AttachmentDirection == 0 ? dir : unit(path[path.size() - 2], path.back());
      }
      leader->DimScale = 1;
      // The line's own arrow size is used if positive, else the context's; a result outside (0,
      // 1e30), including NaN, becomes 0.
      const double size = line.ArrowSize > 0 ? line.ArrowSize : ArrowSize;
      leader->ArrowSizeValue = size > 0 && size < 1e30 ? static_cast<float>(size) : 0.f;
      // The arrowhead falls back the same way; when both handles are -1 the handle text is empty.
      leader->ArrowBlockHandle = HandleText(line.ArrowHandle >= 0 ? line.ArrowHandle : ArrowHandle);
      const TkqLines* pattern =
          line.LineTypeHandle >= 0 ? PatternOfHandle(conv, line.LineTypeHandle) : entityPattern;
      SetBuiltPattern(*leader, pattern);
      // -4 on the line means the entity's weight. Hundredths of a millimetre are divided by 100,
      // so 35 gives 0.35; the entity default -2 passes through as -0.02.
      const int32_t weight = line.LineWeight > -4 ? line.LineWeight : LeaderLineWeight;
      leader->LineWeight = static_cast<float>(weight) / 100.f;
      // A line colour of 0 or the raw by-block value falls back to the entity's LeaderColor.
      const int32_t raw = line.Color != 0 && line.Color != kRawByBlock ? line.Color : LeaderColor;
      b.Emit(std::move(leader), RawColor(raw, clByBlock));
    }
  }
}

}  // namespace draftwell
