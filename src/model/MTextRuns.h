#pragma once
// The formatting codes of multi-line text, read into runs: pieces of text that share one
// format, stacked fractions, tabs, line and paragraph breaks and paragraph settings. The
// parser measures nothing; the multi-line text's load step (model/MText.h) measures and
// places the runs. Malformed codes never stop it: a code it cannot use is ignored or
// kept as text, a value out of range is clamped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/Colors.h"

namespace draftwell {

/// Stands for a non-breaking space ("\~") in run texts until the layout has found its
/// breaks; the fragments get a blank in its place.
inline constexpr char kMTextHardSpace = '\x1F';
/// Braces nested deeper than this do not save another format (their closing braces then
/// restore nothing): only hostile texts nest so deep.
inline constexpr int kMaxMTextNesting = 256;
/// Height and width codes are kept within these multiples of the text's own height and
/// of width factor 1, so that repeated relative codes cannot overflow.
inline constexpr double kMTextMinScale = 1e-4;
inline constexpr double kMTextMaxScale = 1e4;

/// The character format of a run.
struct TkqMTextFormat {
  double Height = 0;  // drawing units
  float WidthFactor = 1;
  float ObliqueAngle = 0;  // degrees
  float Tracking = 1;      // factor of the normal spacing of the characters
  TkqColor Color = clByBlock;
  /// A TrueType face ("\f") or an SHX font file ("\F...shx"); both empty: the style's.
  std::string FontName;
  std::string SHXFontFile;
  uint8_t FontStyle = 0;  // TkqTextFontStyle bits: bold and italic
  bool Underline = false;
  bool Overline = false;
  bool Strike = false;
  uint8_t Align = 0;  // "\A": 0 bottom (baseline), 1 centre, 2 top of the line
};

/// Paragraph settings ("\p"): indents and tab stops in heights of the text, alignment.
struct TkqMTextParagraph {
  double FirstIndent = 0;  // of the paragraph's first line, from the left indent
  double LeftIndent = 0;
  std::vector<double> Tabs;
  /// 0 as the attachment point says, 1 left, 2 centre, 3 right, 4 justified (drawn left).
  uint8_t Align = 0;
};

enum class TkqMTextRunKind : uint8_t {
  Text,       // Text in Format
  Stack,      // Text over Lower, split by Separator
  Tab,        // "^I" or a tab character
  LineBreak,  // "^J" or a line feed: a new line in the same paragraph
  Paragraph,  // "\P": a new paragraph
  Column,     // "\N": a new paragraph in the next column (a paragraph without columns)
  Settings,   // "\p...;": Paragraph applies from the current line on
};

struct TkqMTextRun {
  TkqMTextRunKind Kind = TkqMTextRunKind::Text;
  /// Bytes in the drawing's code page; "\U+" and "\M+" escapes stay as written (the
  /// fragment's load step resolves them). For a stack: the upper part.
  std::string Text;
  std::string Lower;   // stack: the lower part
  char Separator = 0;  // stack: '/' (fraction with a bar), '#' (diagonal), '^' (tolerance)
  TkqMTextFormat Format;
  TkqMTextParagraph Paragraph;  // Settings runs only
};

/// Reads a multi-line text's formatting codes (after the %% codes were expanded) into
/// runs, starting from `initial`. Never throws; every byte of the text is looked at
/// once, so the time is linear in its length.
std::vector<TkqMTextRun> ParseMTextRuns(std::string_view text, const TkqMTextFormat& initial);

}  // namespace draftwell
