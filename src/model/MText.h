#pragma once
// Multi-line text (DXF MTEXT). It is a block reference to a private block that its load
// step fills: one single-line text fragment per piece of a line that shares one format,
// and the lines of underlines, overlines, strike-outs and fraction bars. The load step
// reads the formatting codes (model/MTextRuns.h), breaks lines at paragraph codes and at
// the reference width, stacks fractions, and places the block by its attachment point.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Blocks.h"
#include "model/MTextRuns.h"

namespace draftwell {

class TkqDXFStyle;
class TkqDXFText;

/// Marks an X direction the file did not give (all three coordinates).
inline constexpr double kNoXDirection = -93823560581120.0;

/// How a multi-line text is set in columns. Static columns break where the text says
/// ("\N"); dynamic ones break where a column is full.
struct TkqMTextColumns {
  uint8_t Type = 0;  // 0 none, 1 static, 2 dynamic
  int32_t Count = 0;
  double Width = 0;  // of one column: the text wraps at it
  double Gutter = 0;
  /// Dynamic: every column as tall as the text's defined height; else Heights.
  bool AutoHeight = true;
  std::vector<double> Heights;
};

/// The background of a multi-line text.
enum : uint8_t {
  kMTextFill = 1,        // filled with BackgroundColor
  kMTextFillWindow = 2,  // filled with the colour behind the drawing
  kMTextFrame = 16,      // a frame around the text
};

/// The background fill of a multi-line text: a solid that, in black-and-white drawing,
/// keeps the colour behind the drawing instead of taking the pen's.
class TkqDXFMTextFill : public TkqDXFSolid {
 public:
  const char* ClassName() const override { return "TkqDXFMTextFill"; }
  uint32_t ClassFlags() const override { return TkqDXFSolid::ClassFlags() | kIsMask; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFMTextFill>();
  }
};

class TkqDXFMText : public TkqDXFInsert {
 public:
  TkqDXFMText();
  ~TkqDXFMText() override;
  const char* ClassName() const override { return "TkqDXFMText"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFMText>(); }
  /// Lays the text out into the private block and places it; a missing style becomes
  /// "STANDARD". Never throws: codes it cannot use are ignored or shown as text.
  void Loaded(TkqDXFConverter* converter) override;
  /// Copies the fields of another multi-line text; keeps its own (emptied) block.
  void Assign(const TkqDXFEntity& source) override;
  std::string GetEntityName() const override;
  double GetLineWeight() const override { return LineWeight; }
  void SetLineWeight(int hundredths) override {
    if (LineWeight == 0) LineWeight = static_cast<float>(hundredths) / 100.f;
  }
  bool HasXDirection() const {
    return XDirection.X != kNoXDirection || XDirection.Y != kNoXDirection ||
           XDirection.Z != kNoXDirection;
  }

  /// 1-3 top left, centre, right; 4-6 middle; 7-9 bottom (DXF group 71).
  uint8_t Attachment = 1;
  double Height = 0;  // the initial text height, drawing units (group 40)
  TPoint3 XDirection{kNoXDirection, kNoXDirection, kNoXDirection};  // group 11
  float LineSpacingFactor = 1;                                      // group 44
  /// The wrapping width (group 41); 0: lines break only where the text says.
  float RefWidth = 0;
  TkqDXFStyle* Style = nullptr;  // not owned: lives in the converter's style table
  /// 1 "at least" (a line is as tall as its tallest text), 2 "exactly" (group 73).
  int32_t LineSpacing = 1;
  /// The formatted text as written (groups 3 and 1 joined).
  std::string Text;
  /// The height the text's frame and columns are given (group 46); 0 as tall as the text.
  double DefinedHeight = 0;
  TkqMTextColumns Columns;
  uint8_t Background = 0;  // kMTextFill, kMTextFillWindow, kMTextFrame
  /// The fill reaches this many text heights, less one, beyond the text on each side.
  double BackgroundScale = 1.5;
  TkqColor BackgroundColor = clBackground;

 private:
  std::unique_ptr<TkqDXFBlock> ownBlock_;
  bool pointInOcs_ = false;  // the world insertion point was carried into the OCS
};

}  // namespace draftwell
