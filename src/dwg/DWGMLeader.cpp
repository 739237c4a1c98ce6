// MULTILEADER. The entity's data start with its context, the geometry as drawn (the
// leaders with their lines, then the content: a multi-line text or a block reference),
// and go on with the entity's own properties. Handles are kept apart from the data, in
// the order the data name them: the reader notes each as it passes and takes them all
// after the common ones.
//
// Every value the entity draws with is in the entity itself; of its style (MLEADERSTYLE)
// it takes the line type, arrowhead, text style and block where it names none, as a DXF
// multileader takes the style's groups it leaves out. The layout has no length of its
// own: the data must end where the handles begin, and a multileader whose data do not is
// dropped and counted, as a damaged object is.

#include <cstdint>
#include <utility>
#include <vector>

#include "dwg/DWGObjects.h"
#include "model/MLeader.h"

namespace draftwell {

namespace {

// A colour as the model keeps the multileader's: the raw value of the DXF groups (0xC0
// by layer, 0xC1 by block, 0xC2RRGGBB a true colour, 0xC3 and an index).
int32_t RawColor(int32_t index, uint32_t trueColor) {
  const uint32_t kind = trueColor >> 24;
  if (kind >= 0xC0 && kind <= 0xC3) return static_cast<int32_t>(trueColor);
  if (index == 256) return static_cast<int32_t>(0xC0000000u);
  if (index == 0) return static_cast<int32_t>(0xC1000000u);
  return static_cast<int32_t>(0xC3000000u | static_cast<uint32_t>(index & 0xFF));
}

// A model handle: -1 for none.
int32_t ModelHandle(uint32_t handle) {
  return handle != 0 ? static_cast<int32_t>(handle) : -1;
}

class TdwgMLeader : public TdwgEntity {
 public:
  TdwgMLeader() { Model = std::make_unique<TkqDXFMLeader>(); }

 protected:
  // The handles the data name, in their order.
  enum class Slot { TextStyle, Block, Ignored, Style, LineType, Arrow, IndexArrow };

  TkqDXFMLeader& model() { return static_cast<TkqDXFMLeader&>(*Model); }

  int32_t Color(TBitReader& bits) {
    uint32_t trueColor = 0;
    const int32_t index = bits.CMC(&trueColor);
    return RawColor(index, trueColor);
  }

  void ReadEntityData(TBitReader& bits) override {
    ReadContext(bits);
    TkqDXFMLeader& m = model();
    slots_.push_back(Slot::Style);
    bits.BL();  // which properties override the style's
    m.LeaderType = bits.BS();
    m.LeaderColor = Color(bits);
    slots_.push_back(Slot::LineType);
    m.LeaderLineWeight = bits.BL();
    bits.B();  // landing
    m.HasDogleg = bits.B() != 0;
    bits.BD();  // dogleg length, which each leader gives again
    slots_.push_back(Slot::Arrow);
    bits.BD();                        // arrow size, which the context gives again
    bits.BS();                        // content type
    slots_.push_back(Slot::Ignored);  // text style, which the context gives again
    bits.BS();                        // text attachment, left
    bits.BS();                        // and right
    bits.BS();                        // text angle type
    bits.BS();                        // text alignment
    bits.CMC();                       // text colour, which the context gives again
    m.TextFrame = bits.B() != 0;
    slots_.push_back(Slot::Ignored);  // block, which the context gives again
    bits.CMC();                       // block colour
    bits.Read3BD();                   // block scale
    bits.BD();                        // block rotation
    bits.BS();                        // block connection
    bits.B();                         // annotative
    // Arrowheads for the lines of an index; each takes a flag and a handle.
    const int32_t arrows = bits.BL();
    if (arrows < 0 || !bits.FitsCount(static_cast<uint64_t>(arrows), 1)) return;
    for (int32_t i = 0; i < arrows; ++i) {
      arrowIndexes_.push_back(bits.B());
      slots_.push_back(Slot::IndexArrow);
    }
    // Labels of the block's attributes: a definition's handle, a text, an index and a
    // width.
    const int32_t labels = bits.BL();
    if (labels < 0 || !bits.FitsCount(static_cast<uint64_t>(labels), 2 + 2 + 2)) return;
    for (int32_t i = 0; i < labels; ++i) {
      slots_.push_back(Slot::Ignored);
      DwgText(bits);
      bits.BS();
      bits.BD();
    }
    bits.B();   // text direction negative
    bits.BS();  // alignment in place
    bits.BS();  // justification
    bits.BD();  // scale
    if (bits.Position() != HandleStart) bits.Fail();
  }

  void ReadContext(TBitReader& bits) {
    TkqDXFMLeader& m = model();
    const int32_t leaders = bits.BL();
    // A leader takes 22 bits at least: two flags, two points, three counts and a real.
    if (leaders < 0 || !bits.FitsCount(static_cast<uint64_t>(leaders), 22)) return;
    m.Leaders.reserve(static_cast<size_t>(leaders));
    for (int32_t i = 0; i < leaders && !bits.Failed(); ++i)
      ReadLeader(bits, m.Leaders.emplace_back());
    bits.BD();       // scale
    bits.Read3BD();  // content base point
    m.TextHeight = bits.BD();
    m.ArrowSize = bits.BD();
    m.LandingGap = bits.BD();
    bits.BS();  // text attachment, left
    bits.BS();  // and right
    bits.BS();  // text alignment
    bits.BS();  // block attachment
    m.HasText = bits.B() != 0;
    if (m.HasText) {
      m.Text = DwgText(bits);
      bits.Read3BD();  // normal
      slots_.push_back(Slot::TextStyle);
      m.TextLocation = bits.Read3BD();
      m.TextDirection = bits.Read3BD();
      bits.BD();  // rotation
      m.TextWidth = bits.BD();
      bits.BD();  // defined height
      m.LineSpacingFactor = bits.BD();
      bits.BS();  // line spacing style
      m.TextColor = Color(bits);
      m.TextAttachment = bits.BS();
      bits.BS();   // flow direction
      bits.CMC();  // background colour
      bits.BD();   // background scale
      bits.BL();   // background transparency
      bits.B();    // background fill
      bits.B();    // background mask
      bits.BS();   // column type
      bits.B();    // automatic height
      bits.BD();   // column width
      bits.BD();   // column gutter
      bits.B();    // columns reversed
      const int32_t columns = bits.BL();
      if (columns < 0 || !bits.FitsCount(static_cast<uint64_t>(columns), 2)) return;
      for (int32_t i = 0; i < columns; ++i) bits.BD();
      bits.B();  // word break
      bits.B();
    } else {
      m.HasBlock = bits.B() != 0;
      if (m.HasBlock) {
        slots_.push_back(Slot::Block);
        bits.Read3BD();  // normal
        m.BlockLocation = bits.Read3BD();
        m.BlockScale = bits.Read3BD();
        m.BlockRotation = bits.BD();
        m.BlockColor = Color(bits);
        for (int i = 0; i < 16; ++i) bits.BD();  // the block's transformation
      }
    }
    bits.Read3BD();  // plane origin
    bits.Read3BD();  // plane X direction
    bits.Read3BD();  // plane Y direction
    bits.B();        // plane normal reversed
  }

  static void ReadLeader(TBitReader& bits, TkqMLeaderBranch& leader) {
    bits.B();  // valid
    bits.B();  // last point given
    leader.LastPoint = bits.Read3BD();
    leader.DoglegVector = bits.Read3BD();
    // Breaks: a start and an end point each.
    const int32_t breaks = bits.BL();
    if (breaks < 0 || !bits.FitsCount(static_cast<uint64_t>(breaks), 12)) return;
    for (int32_t i = 0; i < 2 * breaks; ++i) bits.Read3BD();
    bits.BL();  // index
    leader.DoglegLength = bits.BD();
    // A line takes three counts at least.
    const int32_t lines = bits.BL();
    if (lines < 0 || !bits.FitsCount(static_cast<uint64_t>(lines), 6)) return;
    leader.Lines.reserve(static_cast<size_t>(lines));
    for (int32_t i = 0; i < lines && !bits.Failed(); ++i) {
      TkqMLeaderLine& line = leader.Lines.emplace_back();
      const int32_t points = bits.BL();
      if (points < 0 || !bits.FitsCount(static_cast<uint64_t>(points), 6)) return;
      line.Vertices.reserve(static_cast<size_t>(points));
      for (int32_t p = 0; p < points; ++p) line.Vertices.push_back(bits.Read3BD());
      const int32_t lineBreaks = bits.BL();
      if (lineBreaks < 0 || !bits.FitsCount(static_cast<uint64_t>(lineBreaks), 12)) return;
      if (lineBreaks > 0) bits.BL();  // the segment broken
      for (int32_t b = 0; b < 2 * lineBreaks; ++b) bits.Read3BD();
      line.Index = bits.BL();
    }
  }

  void ReadEntityHandles(TBitReader& bits) override {
    TkqDXFMLeader& m = model();
    size_t arrow = 0;
    for (const Slot slot : slots_) {
      const uint32_t raw = H(bits).Handle;
      const int32_t handle = ModelHandle(raw);
      switch (slot) {
        case Slot::TextStyle:
          m.TextStyleHandle = handle;
          break;
        case Slot::Block:
          m.BlockHandle = handle;
          break;
        case Slot::LineType:
          m.LeaderLineTypeHandle = handle;
          break;
        case Slot::Arrow:
          m.ArrowHandle = handle;
          break;
        case Slot::Style:
          styleHandle_ = raw;
          break;
        case Slot::IndexArrow:
          if (arrow < arrowIndexes_.size()) arrows_.emplace_back(arrowIndexes_[arrow++], handle);
          break;
        case Slot::Ignored:
          break;
      }
    }
  }

  void ResolveReferences(TdwgReader& reader) override {
    TdwgEntity::ResolveReferences(reader);
    TkqDXFMLeader& m = model();
    reader.GetObject(styleHandle_);
    const auto style = reader.MLeaderStyles.find(styleHandle_);
    if (style != reader.MLeaderStyles.end()) {
      const auto fill = [](int32_t& handle, uint32_t fromStyle) {
        if (handle < 0) handle = ModelHandle(fromStyle);
      };
      fill(m.LeaderLineTypeHandle, style->second.LineType);
      fill(m.ArrowHandle, style->second.Arrow);
      fill(m.TextStyleHandle, style->second.TextStyle);
      fill(m.BlockHandle, style->second.Block);
    }
    // Arrowheads given by line index, for the lines that name none themselves.
    for (TkqMLeaderBranch& leader : m.Leaders)
      for (TkqMLeaderLine& line : leader.Lines)
        if (line.ArrowHandle < 0)
          for (const auto& [index, handle] : arrows_)
            if (index == line.Index && handle >= 0) line.ArrowHandle = handle;
  }

 private:
  std::vector<Slot> slots_;
  uint32_t styleHandle_ = 0;
  std::vector<int32_t> arrowIndexes_;
  std::vector<std::pair<int32_t, int32_t>> arrows_;
};

// MLEADERSTYLE: only its handles are needed, and they come in a fixed order after the
// common ones (line type, arrowhead, text style, block), whatever the data before them.
class TdwgMLeaderStyleObject : public TdwgObject {
 public:
  void ReadData(TBitReader& bits) override {
    ReadObjectHead(bits);
    StartHandles(bits);
    ReadOwnerAndReactors(bits);
    style_.LineType = H(bits).Handle;
    style_.Arrow = H(bits).Handle;
    style_.TextStyle = H(bits).Handle;
    style_.Block = H(bits).Handle;
  }
  void ResolveReferences(TdwgReader& reader) override { reader.MLeaderStyles[Handle] = style_; }
  TkqDXFEntity* GetOwnerContainer(TdwgReader&) override { return nullptr; }
  bool ValuesOnly() const override { return true; }

 private:
  TdwgMLeaderStyle style_;
};

}  // namespace

std::unique_ptr<TdwgObject> MakeDwgMLeaderReader(int type) {
  if (type == kDwgMLeaderType) return std::make_unique<TdwgMLeader>();
  if (type == kDwgMLeaderStyleType) return std::make_unique<TdwgMLeaderStyleObject>();
  return nullptr;
}

}  // namespace draftwell
