#pragma once
// Dimension styles (the DIMSTYLE table) and the dimension variables they hold. A style is
// read from the file's table; a dimension may override any of its variables in its
// extended data. Variables are known by their DXF group codes, which the table records and
// the overrides share (DIMASZ is 41 in both), and by their header names ("$DIMASZ").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/Tables.h"

namespace draftwell {

class TkqDXFConverter;

/// One dimension variable as a file gives it: its group code and its value as text
/// (numbers as written, handles in hexadecimal).
struct TkqDimVarValue {
  int Code = 0;
  std::string Value;
};

/// The dimension variables a dimension without a stored block is generated with. Sizes are
/// drawing units before DimScale.
struct TkqDimVars {
  /// Sets the variable with the DXF group code `code` from its text; false when the code
  /// names no variable kept here. Malformed numbers read as 0; reals beyond the range of
  /// a drawing are refused.
  bool SetVar(int code, std::string_view value);
  /// Takes the header's "$DIM..." values (those the header has) over the defaults.
  void TakeHeader(const TkqDXFConverter& converter);

  // Sizes (drawing units).
  double DimScale = 1;              // 40 DIMSCALE; 0 reads as 1
  double ArrowSize = 0.18;          // 41 DIMASZ
  double ExtensionOffset = 0.0625;  // 42 DIMEXO: gap between a definition point and its line
  double ExtensionBeyond = 0.18;    // 44 DIMEXE: extension past the dimension line
  double Rounding = 0;              // 45 DIMRND
  double LineExtension = 0;         // 46 DIMDLE: dimension line past the extension lines (ticks)
  double TolerancePlus = 0;         // 47 DIMTP
  double ToleranceMinus = 0;        // 48 DIMTM
  double TextHeight = 0.18;         // 140 DIMTXT
  double CenterMark = 0.09;         // 141 DIMCEN: < 0 centre lines, 0 none
  double TickSize = 0;              // 142 DIMTSZ: > 0 oblique strokes instead of arrows
  double LinearFactor = 1;          // 144 DIMLFAC
  double ToleranceScale = 1;        // 146 DIMTFAC
  double TextGap = 0.0625;          // 147 DIMGAP
  double AltFactor = 25.4;          // 143 DIMALTF: alternate units per drawing unit
  // Texts.
  std::string Post;     // 3 DIMPOST: "<>" stands for the measurement, else a suffix
  std::string AltPost;  // 4 DIMAPOST: the same for the alternate measurement
  std::string Block;    // 5 DIMBLK (by name; 342 by handle)
  std::string Block1;   // 6 DIMBLK1 (343)
  std::string Block2;   // 7 DIMBLK2 (344)
  // Switches and formats.
  int Tolerance = 0;              // 71 DIMTOL
  int Limits = 0;                 // 72 DIMLIM
  int TextInsideHorizontal = 1;   // 73 DIMTIH
  int TextOutsideHorizontal = 1;  // 74 DIMTOH
  int SuppressExt1 = 0;           // 75 DIMSE1
  int SuppressExt2 = 0;           // 76 DIMSE2
  int TextAbove = 0;              // 77 DIMTAD: 0 centred on the dimension line, else above it
  int ZeroSuppression = 0;        // 78 DIMZIN
  int AngleZeroSuppression = 0;   // 79 DIMAZIN
  int ArcSymbol = 0;              // 90 DIMARCSYM: arc length symbol 0 before, 1 above, 2 none
  int Alternate = 0;              // 170 DIMALT: the measurement in alternate units too
  int AltDecimals = 2;            // 171 DIMALTD
  int TextOutsideLine = 0;        // 172 DIMTOFL: dimension line between the extension lines always
  int SeparateArrows = 0;         // 173 DIMSAH: DIMBLK1 and DIMBLK2 instead of DIMBLK
  int TextInside = 0;             // 174 DIMTIX
  int LineColor = 0;              // 176 DIMCLRD (colour index; 0 by block, 256 by layer)
  int ExtColor = 0;               // 177 DIMCLRE
  int TextColor = 0;              // 178 DIMCLRT
  int AngleDecimals = 0;          // 179 DIMADEC; -1: DIMDEC
  int Decimals = 4;               // 271 DIMDEC
  int ToleranceDecimals = 4;      // 272 DIMTDEC
  int AngleUnits = 0;             // 275 DIMAUNIT: 0 degrees, 1 deg/min/sec, 2 grads, 3 radians
  int LinearUnits = 2;            // 277 DIMLUNIT: 1 scientific, 2 decimal, 3 engineering,
                                  //   4 architectural, 5 fractional, 6 decimal
  int DecimalSeparator = '.';     // 278 DIMDSEP (a character code)
  int Justify = 0;                // 280 DIMJUST: 0 centred, 1/2 beside extension line 1/2,
                                  //   3/4 over extension line 1/2
  int SuppressDim1 = 0;           // 281 DIMSD1
  int SuppressDim2 = 0;           // 282 DIMSD2
  int ToleranceZeroSuppression = 0;  // 284 DIMTZIN
  int AltZeroSuppression = 0;        // 285 DIMALTZ
  int32_t TextStyleHandle = -1;      // 340 DIMTXSTY
  int32_t BlockHandle = -1;          // 342 DIMBLK
  int32_t Block1Handle = -1;         // 343 DIMBLK1
  int32_t Block2Handle = -1;         // 344 DIMBLK2
  float LineWeight = -2;             // 371 DIMLWD, hundredths as the file gives them (-2 by block)
  float ExtLineWeight = -2;          // 372 DIMLWE
  std::string TextStyleName;         // DIMTXSTY by name (release 12 files and header values)
};

/// A dimension style of the DIMSTYLE table: a name and its variables.
class TkqDXFDimensionStyle : public TkqDXFPenTableItem {
 public:
  TkqDXFDimensionStyle() { Name = "STANDARD"; }
  const char* ClassName() const override { return "TkqDXFDimensionStyle"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFDimensionStyle>();
  }
  void Assign(const TkqDXFEntity& source) override;

  TkqDimVars Vars;
};

}  // namespace draftwell
