#pragma once
// TdwgReader: reads a DWG file of releases 13, 14, 2000 and 2004 into a converter. It
// recognises the release, reads the file header and its section locators, the header
// variables the drawing needs, the class list and the object map, and then loads the
// objects by handle. Everything is read in place from the converter's copy of the file.
//
// What the reader learns of the file's structure (version, header values, classes, the
// objects the map holds by type) is kept in the converter (TkqDWGConverter::Structure)
// for `draftwell info` and the viewer.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dwg/BitStream.h"
#include "model/DXFConv.h"

namespace draftwell {

class TkqDWGConverter;
class TdwgReader;

/// The release index of a six-character version string ("AC1015"). Throws EdwgError for
/// a version this reader does not read; the message names the version and its release
/// ("Unsupported new DWG version ID: "AC1021" (AutoCAD 2007): unsupported release").
TdwgRelease DwgReleaseOf(std::string_view version);
/// The AutoCAD release a version string belongs to ("AutoCAD 2000"), or empty.
std::string_view DwgReleaseName(std::string_view version);

/// The header variables the drawing uses. Defaults are AutoCAD's for a new drawing.
struct TdwgHeaderValues {
  bool Read = false;  // the section was there and read to its end
  int TileMode = 1;
  int PdMode = 0;
  double PdSize = 0;  // > 0 drawing units, 0 five percent of the view, < 0 that percentage
  int Isolines = 4;
  double LtScale = 1;
  TPoint3 ExtMin;  // model space, drawing units
  TPoint3 ExtMax;
  double DimScale = 1;
  double DimAsz = 0.18;
  /// MEASUREMENT (0 imperial, 1 metric) from the file's template section; -1 when the
  /// file has none.
  int Measurement = -1;
};

/// A multiline style (MLINESTYLE) as its multilines take it: the flags as the DXF group
/// 70 gives them, the fill colour and the elements.
struct TdwgMLineStyle {
  struct Element {
    double Offset = 0;
    int32_t ColorIndex = 256;
    uint32_t TrueColor = 0;
    /// The line type by its place in the line-type table; 32767 by layer, 32766 by block.
    int32_t LineTypeIndex = 32767;
  };
  uint32_t Flags = 0;
  int32_t FillColorIndex = 256;
  uint32_t FillTrueColor = 0;
  std::vector<Element> Elements;
};

/// What a multileader takes from its style (MLEADERSTYLE) where it names nothing itself,
/// as a DXF multileader takes the style's groups it leaves out: handles, 0 for none.
struct TdwgMLeaderStyle {
  uint32_t LineType = 0;
  uint32_t Arrow = 0;
  uint32_t TextStyle = 0;
  uint32_t Block = 0;
};

/// One entry of the class list: custom object types numbered from 500.
struct TdwgClass {
  int32_t Number = 0;
  int32_t Flags = 0;
  std::string AppName;
  std::string CppName;
  std::string DxfName;
  bool Zombie = false;
  int32_t ItemClassId = 0;  // 0x1F2 entities, 0x1F3 other objects
};

/// The embedded preview: where its pictures are and, in preview mode, the bitmap.
struct TdwgPreviewInfo {
  bool Found = false;
  uint32_t BitmapSize = 0;    // bytes of the device-independent bitmap, 0 without one
  uint32_t MetafileSize = 0;  // bytes of the Windows metafile, 0 without one
};

/// What the structure pass found, for reports.
struct TdwgStructure {
  std::string Version;  // the six characters at the start of the file
  TdwgRelease Release = TdwgRelease::R2000;
  int FileCodePage = 0;  // the file's own code-page number
  TdwgHeaderValues Header;
  std::vector<TdwgClass> Classes;
  int64_t MapEntries = 0;
  /// Objects of the map by type name (DXF names: "LINE", "BLOCK_RECORD", class names).
  std::map<std::string, int64_t> ObjectCounts;
  TdwgPreviewInfo Preview;
};

/// One pair of the object map. The offset and the load state are separate: an object at
/// offset 0 is still an unloaded object.
struct TdwgMapEntry {
  uint32_t Handle = 0;
  uint32_t Offset = 0;  // of the object in the file image
  bool Loaded = false;
  TkqDXFEntity* Object = nullptr;  // the model object made for it, if any; not owned
};

/// The reader side of one object: it decodes the object's data and makes its model
/// object. One reader class per object type (DWGObjects.h); the loading machinery below
/// is shared by all of them.
class TdwgObject {
 public:
  virtual ~TdwgObject();
  /// The container that takes the model object (a table, a block, the entities section).
  virtual TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) = 0;
  /// Reads the object's own data after the common preamble (type, handle, extended data),
  /// handle references included.
  virtual void ReadData(TBitReader& bits) = 0;
  /// Looks up the objects it refers to (layer, line type, block...).
  virtual void ResolveReferences(TdwgReader&) {}
  /// Called for each extended-data block with a copy of the cursor and the block's end.
  virtual void ReadExtendedData(TBitReader&, uint64_t /*endBit*/) {}
  /// Whether the model object is kept even when no owner takes it (layouts, image
  /// definitions, sort tables).
  virtual bool KeptWithoutOwner() const { return false; }
  /// Whether the object makes no model object by design: others take its values
  /// through the reader (multiline styles, the line-type table's order).
  virtual bool ValuesOnly() const { return false; }

  std::unique_ptr<TkqDXFEntity> Model;  // owned until an owner takes it; null: not in the model yet
  uint32_t Handle = 0;
  TdwgRelease Release = TdwgRelease::R2000;
  /// Entities this object owns (a block's entities, a polyline's vertices): the range
  /// from the first to the last handle, loaded after the object is in its owner.
  uint32_t FirstOwned = 0;
  uint32_t LastOwned = 0;
  /// Release 2004 names the entities an object owns one by one, in their order.
  std::vector<uint32_t> OwnedHandles;
  /// Where the handle references begin, in bits from the object's type code. Release
  /// 2000 gives it before the object's handle, releases 13 and 14 after the common data.
  uint64_t HandleStart = 0;
  /// The owner the object names (an entity inside a block, a vertex); 0 when none.
  uint32_t OwnerHandle = 0;
  /// Set when an owner loaded on demand by this object has already taken it, as PlacedAs;
  /// an owner that keeps a copy instead (a polyline its vertices) leaves PlacedAs null and
  /// Copied set, as the copy's address does not last.
  bool Placed = false;
  bool Copied = false;
  TkqDXFEntity* PlacedAs = nullptr;

 protected:
  /// The common head of non-entity objects: the start of the handles (releases 13 and
  /// 14), the number of reactors, and (release 2004) whether the extension dictionary
  /// is missing.
  void ReadObjectHead(TBitReader& bits);
  /// The head of table entries: the object head, then the entry's name and its flags
  /// (bit 6: referenced, bit 4: dependent on an external reference).
  std::string ReadTableEntryHead(TBitReader& bits, uint8_t& flags);
  /// Moves to the handle references. Data that ran into them were not read as written:
  /// the object is marked bad.
  void StartHandles(TBitReader& bits);
  /// The owner, the reactors and the extension dictionary, which every object starts its
  /// handles with. The reactors are as many as the head said, and never more than the
  /// object can hold.
  void ReadOwnerAndReactors(TBitReader& bits);
  /// A handle reference resolved against this object's handle.
  TdwgHandleRef H(TBitReader& bits) const { return bits.H(Handle); }
  /// The number of owned entities that release 2004 gives in the data (BL); 0 when the
  /// count is negative.
  static int32_t OwnedCount(TBitReader& bits);
  /// Release 2004: the `count` owned entities' handles, into OwnedHandles. A count the
  /// object cannot hold marks it bad.
  void ReadOwnedHandles(TBitReader& bits, int32_t count);

  int32_t ReactorCount = 0;
  bool XdicMissing = false;
};

class TdwgReader {
 public:
  /// Reads the converter's source bytes (the whole file).
  explicit TdwgReader(TkqDWGConverter& converter);
  virtual ~TdwgReader();
  TdwgReader(const TdwgReader&) = delete;
  TdwgReader& operator=(const TdwgReader&) = delete;

  /// The whole load: sections, then (unless a preview was all that was asked) objects.
  /// Throws EdwgError for a file it cannot read; what was loaded before stays.
  void Read();

  virtual void ReadSections();
  virtual void ReadObjects();
  virtual void ReadPreview();

  /// The map index of the handle, or -1. `insertAt` receives where it would go.
  int64_t FindHandle(uint32_t handle, size_t* insertAt = nullptr) const;
  /// The model object of a handle, loaded now if it was not yet; null when none.
  TkqDXFEntity* GetObject(uint32_t handle);
  template <typename T>
  T* GetObjectAs(uint32_t handle) {
    return dynamic_cast<T*>(GetObject(handle));
  }
  /// The object type a type number stands for: a custom class (500 and up) that the
  /// reader knows by name maps to its fixed number.
  int MapClass(int type) const;
  /// The name of an object type ("LINE", a class's DXF name, "type 54").
  std::string TypeName(int type) const;
  bool IsStopped() const;

  TkqDWGConverter& Converter() const { return converter_; }
  const std::vector<TdwgMapEntry>& Map() const { return map_; }
  TdwgRelease Release() const { return release_; }

  /// Stop after the preview when the file has one (the Open dialog's preview).
  bool PreviewOnly = false;
  /// The handle of the entity that should load next (entities name their successor).
  uint32_t PendingNext = 0;
  bool HasPendingNext = false;
  /// The product of the header's DIMSCALE and DIMASZ: the default arrow size of leaders.
  float DimScaleArrow = 0;
  int16_t Isolines = 0;
  /// While set, layouts are left for the sequential pass (owned ranges load with it).
  bool LayoutsDeferred = false;
  /// Blocks named "*Paper_Space" met so far (the sheets after the first are numbered).
  int PaperSpaceBlocks = 0;
  /// Multiline and multileader styles read so far, by handle.
  std::map<uint32_t, TdwgMLineStyle> MLineStyles;
  std::map<uint32_t, TdwgMLeaderStyle> MLeaderStyles;
  /// The line types in the order of their table (its control object), set when that
  /// object is read.
  std::vector<uint32_t> LineTypeOrder;
  bool LineTypeOrderRead = false;
  /// The handle of the line type at `index` of the table, 0 when there is none; finds
  /// and reads the table's control object when it has not been read yet.
  uint32_t LineTypeAt(int32_t index);

 protected:
  /// The reader of an object type (after MapClass); null while the type has none.
  virtual std::unique_ptr<TdwgObject> CreateObjectReader(int type);

  void ReadHeader(uint32_t seeker, uint32_t size);
  void ReadClasses(uint32_t seeker, uint32_t size);
  void ReadObjectMap(uint32_t seeker, uint32_t size);
  /// Reads `count` section locators after the file header and the sections they name.
  void ReadLocators(uint32_t count);
  /// Release 2004: rebuilds the sections as a release-2000 image and reads that.
  void ReadRelease2004Sections(uint32_t count);
  /// The template section: its description and MEASUREMENT.
  void ReadTemplate(uint32_t seeker, uint32_t size);
  /// Loads the object of a map entry; the model object, or null.
  TkqDXFEntity* LoadObject(size_t index);
  /// Loads the entries from `first` to `last` (map indexes), following the entities'
  /// own order where they name their successors: `first` is loaded first, and the range
  /// ends when `last` is loaded. kWholeMap as `last` loads every entry from `first` on.
  void LoadRange(size_t first, size_t last);
  /// Loads the objects of a handle list in its order (owned entities of release 2004).
  void LoadList(const std::vector<uint32_t>& handles);
  static constexpr size_t kWholeMap = static_cast<size_t>(-1);
  /// Hands the model object to its owner; the object that stays, or null.
  TkqDXFEntity* AddToOwner(TdwgObject& object, TkqDXFEntity* owner);

 private:
  void Progress();
  std::string_view FileBytes() const;
  void Drop(std::string_view name, int64_t offset);
  /// Warns when a header or class section's data do not match its check value.
  void CheckValue(std::string_view section, uint32_t seeker, uint64_t dataSize, uint32_t size);

  TkqDWGConverter& converter_;
  TdwgRelease release_ = TdwgRelease::R2000;
  std::vector<TdwgMapEntry> map_;
  std::vector<int> classMap_;      // by class number - 500: the fixed type, or 0
  TdwgObject* current_ = nullptr;  // the object being loaded; not owned
  uint32_t previewAddress_ = 0;
  int64_t counter_ = 0;
  std::unordered_map<int, int64_t> typeCounts_;  // objects read, by type number
  int nesting_ = 0;
  /// Release 2004: the sections rebuilt as a release-2000 image, which every read after
  /// the file header addresses; empty for other releases. The converter keeps the file's
  /// own bytes, which are what a drawing saves.
  std::string image_;
  /// Where the object map's offsets count from: the objects section of the image.
  uint32_t objectsBase_ = 0;
};

}  // namespace draftwell
