/*
 * Reads what the DWG object readers share, turning raw field values into what the model takes:
 * extended-data items, colours, line weights and texts. It also reads the head of every object and
 * table entry, its owner, reactor and owned handles, and the common header of every entity. An
 * entity's ReadData reads its data fields, calls the subclass's ReadEntityData, seeks to
 * HandleStart with StartHandles, and then reads the handles in release order. ResolveReferences
 * later looks those handles up through the TdwgReader and fills the model object.
 * MakeDwgObjectReader picks a reader by asking each family factory in turn.
 */
#include "dwg/DWGObjects.h"

#include <algorithm>
#include <iterator>

#include "dwg/DWGConverter.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

// Hundredths of a millimetre by line-weight index.
constexpr int kLineWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// An extended-data handle: 8 bytes, most significant first; handles of this model are
// 32 bits.
uint32_t EedHandle(TBitReader& bits) {
  // The bytes are packed most significant first: 00 00 00 00 00 00 01 2A gives 0x12A; the cast
  // keeps only the low 32 bits.
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | bits.RC();
  return static_cast<uint32_t>(v);
}

}  // namespace

int DwgLineWeight(int index) {
  // Indexes 0 to 23 come from the table, so 7 gives 25, that is 0.25 mm; 24 to 29 get past both
  // checks below and give 0.
  if (index >= 0 && index < static_cast<int>(std::size(kLineWeights))) return kLineWeights[index];
  if (index == 30) return -2;
  if (index == 31) return -3;
  return 0;
}

std::string DwgText(TBitReader& bits) {
  // Every trailing NUL is dropped, not just one.
  std::string text = bits.TV();
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void ReadEedItems(TBitReader& bits, uint64_t endBit,
                  const std::function<void(const TdwgEedItem&)>& onItem) {
  // The limit keeps a damaged item from reading past the block's end.
  bits.Limit(endBit);
  while (bits.Position() < endBit && !bits.Failed()) {
    TdwgEedItem item;
    item.Code = bits.RC();
    switch (item.Code) {
      case 0: {
        // The length takes one byte, so a string item holds at most 255 bytes.
        const int length = bits.RC();
        bits.RS();  // code page
        item.Text.resize(static_cast<size_t>(length));
        bits.ReadBytes(reinterpret_cast<uint8_t*>(item.Text.data()), item.Text.size());
        break;
      }
      case 2:
        item.Integer = bits.RC();
        break;
      case 3:
      case 5:
        item.Handle = EedHandle(bits);
        break;
      case 4:
        // A binary chunk's length counts bytes, so it is skipped at 8 bits each, and the item is
        // passed on with no payload.
        bits.Skip(uint64_t{8} * bits.RC());
        break;
      case 10:
      case 11:
      case 12:
      case 13:
        item.Point = bits.Read3RD();
        break;
      case 40:
      case 41:
      case 42:
        item.Real = bits.RD();
        break;
      case 70:
        item.Integer = bits.RS();
        break;
      case 71:
        item.Integer = bits.RL();
        break;
      default:
        // The size of an unknown item cannot be known: the rest of the block is lost.
        return;
    }
    // An item whose read failed is never handed to onItem.
    if (bits.Failed()) return;
    onItem(item);
  }
}

TkqColor DwgColor(int32_t index, uint32_t trueColor) {
  // Only a top byte of 0xC2 marks a true colour; any other value leaves the index alone in charge.
  if ((trueColor >> 24) != 0xC2) return ACIToColor(index);
  const TkqColor rgb = TrueColorToColor(trueColor & 0xFFFFFF);
  const int aci = std::abs(index);
  // For example, an index of 1 with a true colour equal to palette entry 1 returns ACIToColor(1).
  // The comparison uses the magnitude of the index, but ACIToColor gets the signed value.
  if (aci >= 1 && aci <= 255 && AciPalette()[aci] == rgb) return ACIToColor(index);
  return rgb;
}

// TdwgObject -----------------------------------------------------------------------------

void TdwgObject::ReadObjectHead(TBitReader& bits) {
  // Only releases before 2000 store the start of the handle section here.
  if (Release < TdwgRelease::R2000) HandleStart = static_cast<uint32_t>(bits.RL());
  ReactorCount = bits.BL();
  if (Release >= TdwgRelease::R2004) XdicMissing = bits.B() != 0;
}

std::string TdwgObject::ReadTableEntryHead(TBitReader& bits, uint8_t& flags) {
  ReadObjectHead(bits);
  std::string name = DwgText(bits);
  const int referenced = bits.B();
  bits.BS();  // index of the external reference + 1
  const int dependent = bits.B();
  // Referenced gives 64 and dependent gives 16, so an entry that is both has flags of 80.
  flags = static_cast<uint8_t>((referenced ? 64 : 0) | (dependent ? 16 : 0));
  return name;
}

int32_t TdwgObject::OwnedCount(TBitReader& bits) {
  // A negative count reads as 0.
  return std::max(bits.BL(), 0);
}

void TdwgObject::ReadOwnedHandles(TBitReader& bits, int32_t count) {
  OwnedHandles.clear();
  // Every handle takes a byte at least.
  if (!bits.FitsCount(static_cast<uint64_t>(count), 8)) return;
  OwnedHandles.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) OwnedHandles.push_back(H(bits).Handle);
}

void TdwgObject::StartHandles(TBitReader& bits) {
  // If the data reads have already passed the handle section, the data ran over, so the reader
  // fails. Otherwise the seek passes over any data bits left unread.
  if (bits.Position() > HandleStart) {
    bits.Fail();
    return;
  }
  bits.Seek(HandleStart);
}

void TdwgObject::ReadOwnerAndReactors(TBitReader& bits) {
  OwnerHandle = H(bits).Handle;
  // Every handle takes a byte at least.
  if (ReactorCount < 0 || !bits.FitsCount(static_cast<uint64_t>(ReactorCount), 8)) return;
  for (int32_t i = 0; i < ReactorCount; ++i) H(bits);
  // A flag of false means an extension-dictionary handle follows.
  if (!XdicMissing) H(bits);  // the extension dictionary
}

// TdwgEntity ----------------------------------------------------------------------------

void TdwgEntity::ReadData(TBitReader& bits) {
  if (bits.B()) {
    // A picture of the entity for programs that do not know it: not needed here.
    const auto size = static_cast<uint32_t>(bits.RL());
    if (bits.FitsCount(size, 8)) bits.Skip(uint64_t{8} * size);
  }
  if (Release < TdwgRelease::R2000) HandleStart = static_cast<uint32_t>(bits.RL());
  Mode = bits.BB();
  ReactorCount = bits.BL();
  if (Release >= TdwgRelease::R2004) XdicMissing = bits.B() != 0;
  if (Release < TdwgRelease::R2000) LineTypeByLayer = bits.B() != 0;
  // Release 2004 links no entity to the next, and says so no more.
  if (Release < TdwgRelease::R2004) NoLinks = bits.B() != 0;
  bool bookHandle = false;
  // ENC returns the index and fills the true colour and whether a colour-book handle follows among
  // the handles.
  ColorIndex = bits.ENC(&TrueColor, &bookHandle);
  // 256 (by layer) stays as it is; any other value keeps its low 8 bits, so 0x107 becomes 7.
  if (ColorIndex != 256) ColorIndex &= 0xFF;
  LineTypeScale = bits.BD();
  if (Release >= TdwgRelease::R2000) {
    LineTypeFlags = bits.BB();
    PlotStyleFlags = bits.BB();
  } else {
    // Releases before 2000 have no flags field: by layer maps to 0, and anything else to 3,
    // meaning a line-type handle follows.
    LineTypeFlags = LineTypeByLayer ? 0 : 3;
  }
  Invisible = bits.BS();
  if (Release >= TdwgRelease::R2000) LineWeight = DwgLineWeight(bits.RC());
  ReadEntityData(bits);

  StartHandles(bits);
  // Only mode 0 stores an owner handle.
  if (Mode == 0) OwnerHandle = H(bits).Handle;
  // With an impossible reactor count the remaining handles are abandoned, and the layer, line type
  // and next entity keep their defaults.
  if (ReactorCount < 0 || !bits.FitsCount(static_cast<uint64_t>(ReactorCount), 8)) return;
  for (int32_t i = 0; i < ReactorCount; ++i) H(bits);
  if (!XdicMissing) H(bits);
  if (bookHandle) H(bits);  // the colour-book colour
  // The layer and line-type handles come before the links before release 2000 and after them from
  // 2000 on, so one lambda serves both places.
  auto layerAndLineType = [&] {
    const TdwgHandleRef layer = H(bits);
    // Only a handle of code 5 is taken as the layer.
    if (layer.Code == 5) LayerHandle = layer.Handle;
    if (LineTypeFlags == 3) LineTypeHandle = H(bits).Handle;
  };
  if (Release < TdwgRelease::R2000) layerAndLineType();
  if (Release < TdwgRelease::R2004) {
    if (!NoLinks) {
      H(bits);  // the previous entity
      const TdwgHandleRef next = H(bits);
      NextHandle = next.Handle;
      HasNext = next.Handle != 0;
    } else {
      // Without links, the next entity is the one with the following handle, so 0x40 leads to
      // 0x41.
      NextHandle = Handle + 1;
      HasNext = true;
    }
  }
  if (Release >= TdwgRelease::R2000) {
    layerAndLineType();
    if (PlotStyleFlags == 3) H(bits);
  }
  ReadEntityHandles(bits);
}

TkqDXFEntity* TdwgEntity::GetOwnerContainer(TdwgReader& reader) {
  TkqDXFEntity* container = nullptr;
  if (Mode == 0) {
    // A zero owner handle gives a null container.
    container = OwnerHandle != 0 ? reader.GetObject(OwnerHandle) : nullptr;
  } else {
    // Paper-space entities (mode 1) switch the model to layout 1 before going to the entities
    // section, as model-space entities (mode 2) do.
    if (Mode == 1 && Model) Model->SetLayoutIndex(1);
    container = reader.Converter().EntitiesSection();
  }
  // The reader keeps the next handle so that the caller can follow the drawing order.
  reader.PendingNext = NextHandle;
  reader.HasPendingNext = HasNext;
  return container;
}

void TdwgEntity::ResolveLineType(TdwgReader& reader, TkqLineTypeRule& rule,
                                 const TkqLines*& pattern) const {
  // As the DXF reader reads group 6: by layer, by block, or a line type by name (a name
  // the table lacks draws continuous).
  TkqDXFConverter& converter = reader.Converter();
  switch (LineTypeFlags) {
    case 0:
      rule = TkqLineTypeRule::ByLayer;
      return;
    case 1:
      rule = TkqLineTypeRule::ByBlock;
      return;
    case 2: {
      const TkqDXFLineType* continuous = converter.FindLineType("CONTINUOUS");
      rule = TkqLineTypeRule::Own;
      // If the table lacks CONTINUOUS, the built-in continuous pattern is used instead.
      pattern = continuous ? &continuous->Pattern : &ContinuousPattern();
      return;
    }
    default:
      break;
  }
  const auto* type = reader.GetObjectAs<TkqDXFLineType>(LineTypeHandle);
  // An unresolved handle gives an empty name, which falls to Own with the continuous pattern.
  const std::string name = type ? UpperCase(type->Name) : std::string();
  if (name == "BYLAYER") {
    rule = TkqLineTypeRule::ByLayer;
  } else if (name == "BYBLOCK") {
    rule = TkqLineTypeRule::ByBlock;
  } else {
    rule = TkqLineTypeRule::Own;
    pattern = type ? &type->Pattern : &ContinuousPattern();
  }
}

void TdwgEntity::ResolveReferences(TdwgReader& reader) {
  if (!Model) return;
  TkqDXFEntity& m = *Model;
  // The layer is set and marked used only when the handle is nonzero and resolves to a layer.
  if (LayerHandle != 0)
    if (auto* layer = reader.GetObjectAs<TkqDXFLayer>(LayerHandle)) {
      m.SetLayer(layer);
      layer->Used = true;
    }
  m.SetLineTypeScale(LineTypeScale);
  m.SetVisible(Invisible == 0);
  m.SetColor(DwgColor(ColorIndex, TrueColor));
  // Pen lines and inserts take a line-type rule and a weight in millimetres (25 becomes 0.25);
  // every other entity keeps hundredths through SetLineWeight.
  if (auto* line = dynamic_cast<TkqDXFPenLine*>(&m)) {
    ResolveLineType(reader, line->LineTypeRule, line->Pattern);
    line->LineWeight = static_cast<float>(LineWeight / 100.0);
  } else if (auto* insert = dynamic_cast<TkqDXFInsert*>(&m)) {
    ResolveLineType(reader, insert->LineTypeRule, insert->Pattern);
    insert->LineWeight = static_cast<float>(LineWeight) / 100.f;
  } else {
    m.SetLineWeight(LineWeight);
  }
}

// Readers by type -------------------------------------------------------------------------

std::unique_ptr<TdwgObject> MakeDwgObjectReader(int type) {
  // The first family that returns a reader wins, and the pending readers are tried last.
  if (auto reader = MakeDwgEntityReader(type)) return reader;
  if (auto reader = MakeDwgTableReader(type)) return reader;
  if (auto reader = MakeDwgMLeaderReader(type)) return reader;
  return MakeDwgPendingReader(type);
}

}  // namespace draftwell
