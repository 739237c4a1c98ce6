#pragma once
// The object readers of DWG files of releases 13 to 2000: one reader class per object
// type, each reading its fields in file order and filling the model object the DXF reader
// makes for the same record, with the same members, so that every drawing procedure
// draws both alike.
//
// TdwgEntity reads what all entities share (mode, colour, line type and weight, layer,
// owner and the next entity in drawing order); the table objects (block headers, layers,
// line types and their table's order, styles, multiline styles, viewport entries, layouts,
// sort tables) live in DWGTables.cpp, the drawn entities in DWGEntities.cpp, multileaders
// and their styles in DWGMLeader.cpp, and multi-line texts with the kinds whose model
// classes came later (dimensions, leaders, hatches, images, OLE frames, ACIS bodies) in
// DWGPending.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dwg/DWG.h"
#include "model/SimpleEntities.h"

namespace draftwell {

/// Radians as stored in the file to the degrees of the model.
inline constexpr double kDwgRadToDeg = 57.29577951308232;

/// Line weight of a DWG line-weight index as the DXF group 370 gives it: hundredths of a
/// millimetre for indexes 0 to 23, -2 by block and -3 the default (30, 31); by layer (29)
/// and anything else give 0, which is what a DXF entity without group 370 has.
int DwgLineWeight(int index);

/// A text as stored: without the terminating NUL bytes some writers count in its length.
std::string DwgText(TBitReader& bits);

/// One item of an object's extended data (releases 13 to 2004).
struct TdwgEedItem {
  int Code = -1;        // 0 string, 2 brace, 3 layer, 4 binary, 5 handle, 10-13 point...
  std::string Text;     // code 0
  uint32_t Handle = 0;  // codes 3 and 5 (the low 32 bits of the 8-byte value)
  TPoint3 Point;        // codes 10 to 13
  double Real = 0;      // codes 40 to 42
  int32_t Integer = 0;  // codes 70 and 71
};

/// Reads the items of one extended-data block, up to `endBit`, and hands each to
/// `onItem`; stops at an unknown code (its size cannot be known) or at the block's end.
void ReadEedItems(TBitReader& bits, uint64_t endBit,
                  const std::function<void(const TdwgEedItem&)>& onItem);

/// The common part of every entity: its mode (owner, paper or model space), colour,
/// line type, line weight and visibility, and the handles to its owner, layer, line type
/// and the next entity of the drawing. The entity's own data and handles come from
/// ReadEntityData and ReadEntityHandles.
class TdwgEntity : public TdwgObject {
 public:
  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override;
  void ReadData(TBitReader& bits) override;
  void ResolveReferences(TdwgReader& reader) override;

  int Mode = 2;              // 0 owner handle given, 1 paper space, 2 model space
  int32_t ColorIndex = 256;  // colour index (256 by layer, 0 by block)
  uint32_t TrueColor = 0;    // release 2004: 0xC2RRGGBB for a true colour
  double LineTypeScale = 1;
  int LineTypeFlags = 0;  // 0 by layer, 1 by block, 2 continuous, 3 handle
  int Invisible = 0;
  int LineWeight = 0;  // DXF group 370 value (DwgLineWeight)
  uint32_t LayerHandle = 0;
  uint32_t LineTypeHandle = 0;
  uint32_t NextHandle = 0;  // the next entity of the drawing order
  bool HasNext = false;

 protected:
  virtual void ReadEntityData(TBitReader&) {}
  virtual void ReadEntityHandles(TBitReader&) {}
  /// The line type this entity's flags and handle name: rule and pattern as the DXF
  /// reader sets them from group 6.
  void ResolveLineType(TdwgReader& reader, TkqLineTypeRule& rule, const TkqLines*& pattern) const;
  bool NoLinks = false;
  int PlotStyleFlags = 0;
  bool LineTypeByLayer = false;  // releases 13 and 14: no line-type handle follows
};

/// The colour of a colour index and, from release 2004 on, a colour value (0xC2RRGGBB
/// for a true colour). A true colour that is the palette colour of the index leaves the
/// index its meaning (7 draws in the foreground), as in DXF files.
TkqColor DwgColor(int32_t index, uint32_t trueColor);

/// The fixed type the WIPEOUT class is read as: wipeouts have no type number of their own.
inline constexpr int kDwgWipeoutType = 0x7F01;
/// The same for ARC_DIMENSION.
inline constexpr int kDwgArcDimensionType = 0x7F02;
/// The same for ACAD_TABLE.
inline constexpr int kDwgAcadTableType = 0x7F03;
/// The same for MULTILEADER, MESH and the three kinds of underlay.
inline constexpr int kDwgMLeaderType = 0x7F04;
inline constexpr int kDwgMeshType = 0x7F05;
inline constexpr int kDwgPdfUnderlayType = 0x7F06;
inline constexpr int kDwgDwfUnderlayType = 0x7F07;
inline constexpr int kDwgDgnUnderlayType = 0x7F08;
/// The same for MLEADERSTYLE.
inline constexpr int kDwgMLeaderStyleType = 0x7F09;

/// The reader of an object type (after custom classes are mapped to their fixed types),
/// or null when the drawing has no use for the type.
std::unique_ptr<TdwgObject> MakeDwgObjectReader(int type);

// Readers by family; each returns null for a type it does not read.
std::unique_ptr<TdwgObject> MakeDwgTableReader(int type);
std::unique_ptr<TdwgObject> MakeDwgEntityReader(int type);
std::unique_ptr<TdwgObject> MakeDwgPendingReader(int type);
std::unique_ptr<TdwgObject> MakeDwgMLeaderReader(int type);

}  // namespace draftwell
