// The table objects of DWG files: block headers, layers, line types, text styles, the
// viewport entries, layouts and the entity sort table. Each fills the model object the DXF
// reader makes for the same table record.

#include <cstdio>
#include <utility>
#include <vector>

#include "dwg/DWGConverter.h"
#include "dwg/DWGObjects.h"
#include "geometry/TextHelpers.h"
#include "model/Blocks.h"
#include "model/Layout.h"
#include "model/MLine.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {

namespace {

template <typename M>
M& ModelOf(TdwgObject& object) {
  return static_cast<M&>(*object.Model);
}

std::string HexHandle(uint32_t handle) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%X", handle);
  return buf;
}

// BLOCK_HEADER: a block definition, which owns the entities from its first to its last
// entity. External references own none.
class TdwgBlock : public TdwgObject {
 public:
  TdwgBlock() { Model = std::make_unique<TkqDXFBlock>(); }

  void ReadData(TBitReader& bits) override {
    auto& block = ModelOf<TkqDXFBlock>(*this);
    uint8_t entryFlags = 0;
    block.Name = std::string(TrimText(ReadTableEntryHead(bits, entryFlags)));
    const int anonymous = bits.B();
    const int hasAttributes = bits.B();
    const int xref = bits.B();
    const int overlay = bits.B();
    block.Flags = static_cast<uint8_t>(anonymous | hasAttributes << 1 | xref << 2 | overlay << 3 |
                                       (entryFlags & 16));
    if (Release >= TdwgRelease::R2000) bits.B();  // loaded
    const int32_t owned = Release >= TdwgRelease::R2004 && !xref && !overlay ? OwnedCount(bits) : 0;
    block.BasePoint = bits.Read3BD();
    block.XrefPath = std::string(TrimText(DwgText(bits)));
    // Insert counts, description and preview follow; the handles are all the rest needs.
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    H(bits);  // always null (release 2004 writes it too)
    H(bits);  // the BLOCK entity
    if (!xref && !overlay && Release < TdwgRelease::R2004) {
      FirstOwned = H(bits).Handle;
      LastOwned = H(bits).Handle;
    }
    if (Release >= TdwgRelease::R2004) ReadOwnedHandles(bits, owned);
    block.OwnerHandle = HexHandle(Handle);
  }

  void ResolveReferences(TdwgReader& reader) override {
    // The layouts' sheets after the first share the name "*Paper_Space" in the file;
    // DXF files number them, and the model finds a layout's block by its name.
    auto& block = ModelOf<TkqDXFBlock>(*this);
    if (UpperCase(block.Name) == "*PAPER_SPACE" && reader.PaperSpaceBlocks++ > 0)
      block.Name += std::to_string(reader.PaperSpaceBlocks - 2);
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return reader.Converter().BlocksSection();
  }
};

// LAYER: name, flags, colour (negative when off), line weight and line type.
class TdwgLayer : public TdwgObject {
 public:
  TdwgLayer() { Model = std::make_unique<TkqDXFLayer>(); }

  void ReadData(TBitReader& bits) override {
    auto& layer = ModelOf<TkqDXFLayer>(*this);
    uint8_t entryFlags = 0;
    layer.Name = ReadTableEntryHead(bits, entryFlags);
    bool frozen = false, off = false, frozenInNew = false, locked = false;
    if (Release < TdwgRelease::R2000) {
      frozen = bits.B() != 0;
      off = bits.B() != 0;  // set for a layer that is off, as bit 1 of later releases
      frozenInNew = bits.B() != 0;
      locked = bits.B() != 0;
    } else {
      const int flags = bits.BS();
      frozen = flags & 1;
      off = flags & 2;
      frozenInNew = flags & 4;
      locked = flags & 8;
      layer.Plottable = (flags & 16) != 0;
      const int weight = DwgLineWeight((flags >> 5) & 31);
      layer.LineWeight = weight > 0 ? static_cast<float>(weight) / 100.f : 0.f;
    }
    // The flags of DXF group 70: 1 frozen, 2 frozen in new viewports, 4 locked.
    layer.Flags = static_cast<uint8_t>((frozen ? 1 : 0) | (frozenInNew ? 2 : 0) | (locked ? 4 : 0) |
                                       (entryFlags & 16));
    uint32_t trueColor = 0;
    int32_t color = bits.CMC(&trueColor);
    // A layer that is off has a negative colour, in the file or through its flag; the
    // model reads the sign when the layer is loaded.
    if (color < 0) {
      off = true;
      color = -color;
    }
    color &= 0xFF;
    layer.PenColor = DwgColor(color, trueColor);
    // The model reads an off layer from its colour's sign, which a true colour has not.
    if (off && layer.PenColor == ACIToColor(color)) layer.PenColor = ACIToColor(-color);
    if (off) layer.On = false;
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    H(bits);                                     // external reference block
    if (Release >= TdwgRelease::R2000) H(bits);  // plot style
    const TdwgHandleRef lineType = H(bits);
    if (lineType.Code == 5) lineTypeHandle_ = lineType.Handle;
  }

  void ResolveReferences(TdwgReader& reader) override {
    if (auto* type = reader.GetObjectAs<TkqDXFLineType>(lineTypeHandle_))
      ModelOf<TkqDXFLayer>(*this).Pattern = &type->Pattern;
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return reader.Converter().Layers();
  }

 private:
  uint32_t lineTypeHandle_ = 0;
};

// LTYPE: the name and the dash lengths.
class TdwgLType : public TdwgObject {
 public:
  TdwgLType() { Model = std::make_unique<TkqDXFLineType>(); }

  void ReadData(TBitReader& bits) override {
    auto& type = ModelOf<TkqDXFLineType>(*this);
    uint8_t entryFlags = 0;
    type.Name = ReadTableEntryHead(bits, entryFlags);
    DwgText(bits);  // description
    bits.BD();      // pattern length
    bits.RC();      // alignment
    const int dashes = bits.RC();
    // A dash takes 138 bits at least (two raw doubles among its values).
    if (!bits.FitsCount(static_cast<uint64_t>(dashes), 138)) return;
    for (int i = 0; i < dashes; ++i) {
      type.Pattern.Add(bits.BD());
      bits.BS();  // shape number
      bits.Read2RD();
      bits.BD();  // scale
      bits.BD();  // rotation
      bits.BS();  // shape flags
    }
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return reader.Converter().LineTypes();
  }
};

// LTYPE_CONTROL: the line types in the order of their table, which multiline styles name
// by index.
class TdwgLTypeControl : public TdwgObject {
 public:
  void ReadData(TBitReader& bits) override {
    ReadObjectHead(bits);
    const int32_t count = bits.BL();
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    // Every handle takes a byte at least.
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 8)) return;
    entries_.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) entries_.push_back(H(bits).Handle);
  }
  void ResolveReferences(TdwgReader& reader) override {
    reader.LineTypeOrder = std::move(entries_);
    reader.LineTypeOrderRead = true;
  }
  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }
  bool ValuesOnly() const override { return true; }

 private:
  std::vector<uint32_t> entries_;
};

// MLINESTYLE: the elements of multilines, which take them by handle. The flags are those
// of the DXF group 70 with the fill and miter bits, and the inner and outer arcs of each
// end, swapped.
class TdwgMLineStyleObject : public TdwgObject {
 public:
  void ReadData(TBitReader& bits) override {
    ReadObjectHead(bits);
    DwgText(bits);  // name
    DwgText(bits);  // description
    const auto flags = static_cast<uint32_t>(bits.BS());
    constexpr std::pair<uint32_t, uint32_t> kFlags[] = {
        {1, kMLineMiters},          {2, kMLineFill},
        {16, kMLineStartSquare},    {32, kMLineStartRound},
        {64, kMLineStartInnerArcs}, {256, kMLineEndSquare},
        {512, kMLineEndRound},      {1024, kMLineEndInnerArcs}};
    for (const auto& [dwg, dxf] : kFlags)
      if (flags & dwg) style_.Flags |= dxf;
    style_.FillColorIndex = bits.CMC(&style_.FillTrueColor);
    bits.BD();  // start angle
    bits.BD();  // end angle
    const int count = bits.RC();
    // An element takes an offset, a colour and a line-type index: six bits at least.
    if (!bits.FitsCount(static_cast<uint64_t>(count), 6)) return;
    style_.Elements.resize(static_cast<size_t>(count));
    for (TdwgMLineStyle::Element& e : style_.Elements) {
      e.Offset = bits.BD();
      e.ColorIndex = bits.CMC(&e.TrueColor);
      e.LineTypeIndex = bits.BS();
    }
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
  }
  void ResolveReferences(TdwgReader& reader) override { reader.MLineStyles[Handle] = style_; }
  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }
  bool ValuesOnly() const override { return true; }

 private:
  TdwgMLineStyle style_;
};

// STYLE: text style; a TrueType face is the first text of its extended data.
class TdwgStyle : public TdwgObject {
 public:
  TdwgStyle() { Model = std::make_unique<TkqDXFStyle>(); }

  void ReadData(TBitReader& bits) override {
    auto& style = ModelOf<TkqDXFStyle>(*this);
    uint8_t entryFlags = 0;
    style.Name = ReadTableEntryHead(bits, entryFlags);
    const int vertical = bits.B();
    const int shapeFile = bits.B();
    // The flags of DXF group 70: 1 shape file, 4 vertical text.
    style.Flags = static_cast<uint8_t>((shapeFile ? 1 : 0) | (vertical ? 4 : 0));
    style.FixedHeight = static_cast<float>(bits.BD());
    style.WidthFactor = static_cast<float>(bits.BD());
    style.ObliqueAngle = static_cast<float>(bits.BD() * kDwgRadToDeg);
    style.GenerationFlags = bits.RC();
    style.LastHeight = static_cast<float>(bits.BD());
    style.FontFile = std::string(TrimText(DwgText(bits)));
    style.BigFontFile = std::string(TrimText(DwgText(bits)));
    if (style.FontFile.empty()) style.FontFile = DefaultSHXFontName();
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
  }

  void ReadExtendedData(TBitReader& bits, uint64_t endBit) override {
    auto& style = ModelOf<TkqDXFStyle>(*this);
    ReadEedItems(bits, endBit, [&style](const TdwgEedItem& item) {
      if (item.Code == 0 && style.FaceName.empty())
        style.FaceName = std::string(TrimText(item.Text));
    });
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return reader.Converter().Styles();
  }
};

// VPORT: of the viewport entries only the first "*ACTIVE" gives the drawing's view.
class TdwgVPort : public TdwgObject {
 public:
  TdwgVPort() { Model = std::make_unique<TkqDXFVport>(); }

  void ReadData(TBitReader& bits) override {
    uint8_t entryFlags = 0;
    active_ = UpperCase(ReadTableEntryHead(bits, entryFlags)) == "*ACTIVE";
    if (!active_) return;
    bits.BD();       // view height
    bits.BD();       // aspect ratio
    bits.Read2RD();  // view centre
    bits.Read3BD();  // view target
    direction_ = bits.Read3BD();
    twist_ = bits.BD() * kDwgRadToDeg;
    for (int i = 0; i < 3; ++i) bits.BD();         // lens length, front and back clip
    bits.Skip(4);                                  // view mode
    if (Release >= TdwgRelease::R2000) bits.RC();  // render mode
    bits.Read2RD();                                // lower left
    bits.Read2RD();                                // upper right
    bits.B();                                      // UCS follows
    circleZoom_ = bits.BS();
  }

  void ResolveReferences(TdwgReader& reader) override {
    TkqDXFConverter& c = reader.Converter();
    if (!active_ || c.ActiveViewTaken) return;
    c.ViewDirection = direction_;
    c.ViewTwist = static_cast<float>(twist_);
    c.CircleZoomPercent = circleZoom_;
    c.ActiveViewTaken = true;
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return static_cast<TkqDWGConverter&>(reader.Converter()).VportTable;
  }

 private:
  bool active_ = false;
  TPoint3 direction_{0, 0, 1};
  double twist_ = 0;
  int circleZoom_ = 0;
};

// LAYOUT: a sheet (or model space) with its plot settings; the model needs its name, the
// paper units and its block.
class TdwgLayout : public TdwgObject {
 public:
  TdwgLayout() { Model = std::make_unique<TkqDXFLayout>(); }
  bool KeptWithoutOwner() const override { return true; }

  void ReadData(TBitReader& bits) override {
    auto& layout = ModelOf<TkqDXFLayout>(*this);
    ReadObjectHead(bits);
    DwgText(bits);                          // page setup name
    DwgText(bits);                          // printer or configuration
    bits.BS();                              // plot layout flags
    for (int i = 0; i < 6; ++i) bits.BD();  // margins, paper width and height
    DwgText(bits);                          // paper size
    bits.Read2BD();                         // plot origin
    layout.Reserved = bits.BS();            // paper units
    bits.BS();                              // plot rotation
    bits.BS();                              // plot type
    bits.Read2BD();                         // window
    bits.Read2BD();
    if (Release < TdwgRelease::R2004) DwgText(bits);  // plot view name
    bits.BD();                                        // real-world units
    bits.BD();                                        // drawing units
    DwgText(bits);                                    // style sheet
    bits.BS();                                        // scale type
    bits.BD();                                        // scale factor
    bits.Read2BD();                                   // paper image origin
    if (Release >= TdwgRelease::R2004)
      for (int i = 0; i < 3; ++i) bits.BS();
    const std::string name = DwgText(bits);
    if (!name.empty()) layout.Name = name;
    bits.BS();       // tab order
    bits.BS();       // flags
    bits.Read3BD();  // origin of the layout's coordinate system
    // The paper's limits, when they make a rectangle.
    const TPoint3 lo = bits.Read2RD(), hi = bits.Read2RD();
    if (hi.X > lo.X && hi.Y > lo.Y) layout.Limits = MakeBox3(lo.X, hi.Y, 0, hi.X, lo.Y, 0);
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    if (Release >= TdwgRelease::R2004) H(bits);  // plot view
    blockHandle_ = H(bits).Handle;
    layout.BlockRecordHandle = static_cast<int32_t>(blockHandle_);
  }

  void ResolveReferences(TdwgReader& reader) override {
    ModelOf<TkqDXFLayout>(*this).Block = reader.GetObjectAs<TkqDXFBlock>(blockHandle_);
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }

 private:
  uint32_t blockHandle_ = 0;
};

// SORTENTSTABLE: pairs of entity and sort handle that change the drawing order.
class TdwgSortEntsTable : public TdwgObject {
 public:
  TdwgSortEntsTable() { Model = std::make_unique<TkqDXFSortEntsTable>(); }
  bool KeptWithoutOwner() const override { return true; }

  void ReadData(TBitReader& bits) override {
    auto& table = ModelOf<TkqDXFSortEntsTable>(*this);
    ReadObjectHead(bits);
    const int32_t count = bits.BL();
    // Every pair takes a handle in each stream, a byte each at least.
    if (count < 0 || !bits.FitsCount(static_cast<uint64_t>(count), 8)) return;
    // The sort handles stand among the data, the entities among the handles.
    table.SortHandles.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      table.SortHandles.push_back(static_cast<int32_t>(H(bits).Handle));
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    H(bits);  // the block whose entities are sorted
    if (!bits.FitsCount(static_cast<uint64_t>(count), 8)) return;
    table.EntityHandles.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      table.EntityHandles.push_back(static_cast<int32_t>(H(bits).Handle));
  }

  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<TdwgObject> MakeDwgTableReader(int type) {
  switch (type) {
    case 49:
      return std::make_unique<TdwgBlock>();
    case 51:
      return std::make_unique<TdwgLayer>();
    case 53:
      return std::make_unique<TdwgStyle>();
    case 56:
      return std::make_unique<TdwgLTypeControl>();
    case 73:
      return std::make_unique<TdwgMLineStyleObject>();
    case 57:
      return std::make_unique<TdwgLType>();
    case 58:
      return std::make_unique<TdwgSortEntsTable>();
    case 65:
      return std::make_unique<TdwgVPort>();
    case 82:
      return std::make_unique<TdwgLayout>();
    default:
      return nullptr;
  }
}

}  // namespace draftwell
