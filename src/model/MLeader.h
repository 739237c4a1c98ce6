#pragma once
// Multileaders (MULTILEADER): leader lines with arrowheads, landings and doglegs that
// point at a content, a multi-line text or a block. The entity's context data holds the
// geometry as drawn; the entity's own properties give colours, line types and arrows.

#include <cstdint>
#include <string>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

/// One line of a leader: its vertices from the arrow's tip towards the landing, and the
/// properties it sets for itself.
struct TkqMLeaderLine {
  std::vector<TPoint3> Vertices;
  int32_t Index = -1;  // the entity's arrowheads are given by line index
  int32_t Color = 0;   // raw colour value; 0: the entity's
  int32_t LineTypeHandle = -1;
  int32_t LineWeight = -4;   // hundredths of a millimetre; -4: the entity's
  int32_t ArrowHandle = -1;  // block record of the arrowhead; -1: the entity's
  double ArrowSize = -1;     // -1: the context's
};

/// A leader: the lines that join at its landing point.
struct TkqMLeaderBranch {
  TPoint3 LastPoint;  // where the lines end: the landing
  TPoint3 DoglegVector{1, 0, 0};
  double DoglegLength = 0;
  /// 0 the content is reached horizontally (through the dogleg), 1 vertically.
  int32_t AttachmentDirection = 0;
  std::vector<TkqMLeaderLine> Lines;
};

class TkqDXFMLeader : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFMLeader"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFMLeader>();
  }
  std::string GetEntityName() const override { return "MULTILEADER"; }
  void Assign(const TkqDXFEntity& source) override;

  // The entity's properties.
  int32_t LeaderType = 1;  // 0 invisible, 1 straight lines, 2 a spline
  int32_t LeaderColor = 0;
  int32_t LeaderLineTypeHandle = -1;
  int32_t LeaderLineWeight = -2;
  bool HasDogleg = true;
  int32_t ArrowHandle = -1;  // -1: the closed filled arrow
  bool TextFrame = false;

  // The context: the geometry as drawn.
  double ArrowSize = 0;
  double LandingGap = 0;
  bool HasText = false;
  std::string Text;
  int32_t TextStyleHandle = -1;
  TPoint3 TextLocation;
  TPoint3 TextDirection{1, 0, 0};
  double TextHeight = 0;
  double TextWidth = 0;
  double LineSpacingFactor = 1;
  int32_t TextAttachment = 1;
  int32_t TextColor = 0;
  bool HasBlock = false;
  int32_t BlockHandle = -1;
  TPoint3 BlockLocation;
  TPoint3 BlockScale{1, 1, 1};
  double BlockRotation = 0;  // radians
  int32_t BlockColor = 0;
  std::vector<TkqMLeaderBranch> Leaders;

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

}  // namespace draftwell
