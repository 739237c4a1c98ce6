#pragma once
// Small DWG files written for the tests: a bit writer for the DWG codes and a builder of
// release-2000 files (file header, locators, header and class sections, objects, object
// map, preview) whose every part can be broken on purpose.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace draftwell::test {

/// Writes bits most significant first, as the DWG bit stream reads them.
class TBitWriter {
 public:
  void Bits(uint64_t value, int count);
  void B(int bit) { Bits(bit & 1, 1); }
  void BB(int code) { Bits(static_cast<unsigned>(code), 2); }
  void RC(uint8_t v) { Bits(v, 8); }
  void RS(uint16_t v);
  void RL(uint32_t v);
  void RD(double v);
  /// BS with code 0 (a full short) unless the value has a shorter code.
  void BS(int v);
  void BL(int32_t v);
  void BD(double v);
  /// A double with a default: code 0 when it equals the default, else the raw double.
  void DD(double v, double defaultValue);
  /// Three bit-coded doubles.
  void Point3(double x, double y, double z);
  /// A handle reference: code nibble and value in as few bytes as it needs.
  void H(int code, uint32_t value);
  void TV(const std::string& text);
  /// The bytes written, the last one padded with zero bits.
  std::vector<uint8_t> Bytes() const { return bytes_; }
  uint64_t BitCount() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

/// The common data of an entity of release 2000 in the given mode (2 model space, 1 paper
/// space, 0 owned) with that many reactors: colour by layer, line type by layer, and
/// links to its neighbours only when asked (their handles follow the reactors').
void WriteEntityHead(TBitWriter& w, int mode = 2, int reactors = 0, bool links = false);
/// The data of a LINE of release 2000 in the XY plane.
void WriteLineData(TBitWriter& w, double x1, double y1, double x2, double y2);
/// The handles every entity of release 2000 starts with: its owner in mode 0, a null
/// extension dictionary and the layer.
void WriteEntityHandles(TBitWriter& w, uint32_t layer, int mode = 2, uint32_t owner = 0);

/// One object: type, handle and the bytes after the common preamble.
struct TTestObject {
  TTestObject(int type = 19, uint32_t handle = 0, uint32_t ownHandle = 0, int eedSize = 0,
              int eedBytesPresent = -1, int sizeDelta = 0)
      : Type(type),
        Handle(handle),
        OwnHandle(ownHandle),
        EedSize(eedSize),
        EedBytesPresent(eedBytesPresent),
        SizeDelta(sizeDelta) {}

  int Type = 19;
  uint32_t Handle = 0;
  /// The handle the object says it has (0: the same as Handle).
  uint32_t OwnHandle = 0;
  /// Extended data: one block of this many bytes, of which only `eedBytesPresent` are in
  /// the object (fewer than the size makes the object end early).
  int EedSize = 0;
  int EedBytesPresent = -1;
  /// Adds this to the size that the object's modular short states.
  int SizeDelta = 0;
  /// The object's data after its extended data, and its handle references. When unset,
  /// objects of the types the tests use most (LAYER 51, LINE 19, CIRCLE 18, LWPOLYLINE)
  /// get a body of their type that reads whole; other types get four zero bytes.
  std::function<void(TBitWriter&)> Data;
  std::function<void(TBitWriter&)> Handles;
};

struct TTestClass {
  int Number = 500;
  std::string DxfName;
  int ItemClassId = 0x1F2;
};

/// Builds a release-2000 file. Every field can be changed before Build.
class TDwgTestFile {
 public:
  std::string Version = "AC1015";
  uint16_t CodePage = 30;
  std::vector<TTestObject> Objects;
  std::vector<TTestClass> Classes;
  /// MEASUREMENT in a template section (0 imperial, 1 metric); -1 leaves the section out.
  int Measurement = -1;
  /// Extra entries appended to the map after those of the objects: handle and a raw
  /// offset (may point anywhere).
  std::vector<std::pair<uint32_t, int64_t>> ExtraMapEntries;
  /// A header section with these values (TILEMODE, PDMODE, ISOLINES, LTSCALE); cut short
  /// after `HeaderBytes` bytes when that is not negative.
  bool WithHeader = true;
  int HeaderBytes = -1;
  /// Changes a bit of the header's data after its check value was computed.
  bool DamagedHeader = false;
  /// A preview with one bitmap of the given width and height (8 bits, 256 colours), whose
  /// image-size field is 0, as some writers leave it.
  bool WithPreview = false;
  uint32_t PreviewStartDelta = 0;  // added to the bitmap's start in the preview index
  /// Overrides applied to the file header after building (0: none).
  uint32_t LocatorCount = 0;
  int BrokenLocator = -1;  // this locator's size is made to run past the file
  /// The object map's first block states this size instead of its own (0: its own).
  uint16_t MapBlockSize = 0;
  /// Ends the map with an empty block and then adds one more block with this handle.
  bool BlockAfterEnd = false;

  std::string Build() const;
  /// File offsets of the objects of the last Build, in order.
  mutable std::vector<uint32_t> ObjectOffsets;
  mutable uint32_t MapOffset = 0;
};

}  // namespace draftwell::test
