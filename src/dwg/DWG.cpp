#include "dwg/DWG.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "dwg/DWG2004.h"
#include "dwg/DWGConverter.h"
#include "dwg/DWGObjects.h"
#include "geometry/TextHelpers.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

// The fixed part of the file header: version (6), padding, preview address (at 13),
// code page (at 19) and the number of section locators (at 21).
constexpr size_t kFileHeaderSize = 25;
constexpr size_t kLocatorSize = 9;
constexpr size_t kSentinelSize = 16;
// Data of the header and class sections start after the sentinel and a 32-bit size.
constexpr size_t kSectionDataStart = kSentinelSize + 4;
// Objects load one another through references; deeper chains wait for the sequential pass.
constexpr int kMaxObjectNesting = 256;

constexpr uint8_t kHeaderSentinel[kSentinelSize] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                                    0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr uint8_t kClassesSentinel[kSentinelSize] = {
    0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5, 0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr uint8_t kPreviewSentinel[kSentinelSize] = {
    0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

struct VersionRow {
  std::string_view Version;
  std::string_view Release;
};

// Every version string AutoCAD has written, with its release.
constexpr VersionRow kVersions[] = {
    {"AC1.2", "AutoCAD 1.2"},         {"AC1.40", "AutoCAD 1.4"},
    {"AC1.50", "AutoCAD 2.0"},        {"AC2.10", "AutoCAD 2.10"},
    {"AC2.21", "AutoCAD 2.21"},       {"AC2.22", "AutoCAD 2.22"},
    {"AC1001", "AutoCAD 2.22"},       {"AC1002", "AutoCAD 2.5"},
    {"AC1003", "AutoCAD 2.6"},        {"AC1004", "AutoCAD Release 9"},
    {"AC1006", "AutoCAD Release 10"}, {"AC1009", "AutoCAD Release 11 or 12"},
    {"AC1012", "AutoCAD Release 13"}, {"AC1013", "AutoCAD Release 13"},
    {"AC1014", "AutoCAD Release 14"}, {"AC1015", "AutoCAD 2000"},
    {"AC1018", "AutoCAD 2004"},       {"AC1021", "AutoCAD 2007"},
    {"AC1024", "AutoCAD 2010"},       {"AC1027", "AutoCAD 2013"},
    {"AC1032", "AutoCAD 2018"},
};

struct ReleaseRow {
  std::string_view Version;
  TdwgRelease Release;
};

constexpr ReleaseRow kReleases[] = {
    {"AC1003", TdwgRelease::R9},  {"AC1004", TdwgRelease::R9},    {"AC1006", TdwgRelease::R10},
    {"AC1009", TdwgRelease::R12}, {"AC1012", TdwgRelease::R13},   {"AC1013", TdwgRelease::R13},
    {"AC1014", TdwgRelease::R14}, {"AC1015", TdwgRelease::R2000}, {"AC1018", TdwgRelease::R2004},
};

// The version as shown in a message: control bytes would garble a terminal.
std::string ShownVersion(std::string_view version) {
  std::string out(version);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return out;
}

// The version string without the NUL padding of the shorter early versions ("AC1.2").
std::string_view TrimmedVersion(std::string_view version) {
  const size_t nul = version.find('\0');
  return nul == std::string_view::npos ? version : version.substr(0, nul);
}

enum class TypeKind : uint8_t {
  Other,     // dictionaries, control objects, records the drawing does not need
  Marker,    // BLOCK, ENDBLK, SEQEND: structure, no content of their own
  Entity,    // drawn content
  Loadable,  // non-graphic objects the drawing is made from (layers, blocks, layouts)
};

struct TypeRow {
  int Type;
  std::string_view Name;  // the DXF record name, so counts compare with DXF files
  TypeKind Kind;
};

// The fixed object types of the format, sorted by type.
constexpr TypeRow kTypes[] = {
    {1, "TEXT", TypeKind::Entity},
    {2, "ATTRIB", TypeKind::Entity},
    {3, "ATTDEF", TypeKind::Entity},
    {4, "BLOCK", TypeKind::Marker},
    {5, "ENDBLK", TypeKind::Marker},
    {6, "SEQEND", TypeKind::Marker},
    {7, "INSERT", TypeKind::Entity},
    {8, "MINSERT", TypeKind::Entity},
    {10, "VERTEX", TypeKind::Entity},
    {11, "VERTEX", TypeKind::Entity},
    {12, "VERTEX", TypeKind::Entity},
    {13, "VERTEX", TypeKind::Entity},
    {14, "VERTEX", TypeKind::Entity},
    {15, "POLYLINE", TypeKind::Entity},
    {16, "POLYLINE", TypeKind::Entity},
    {17, "ARC", TypeKind::Entity},
    {18, "CIRCLE", TypeKind::Entity},
    {19, "LINE", TypeKind::Entity},
    {20, "DIMENSION", TypeKind::Entity},
    {21, "DIMENSION", TypeKind::Entity},
    {22, "DIMENSION", TypeKind::Entity},
    {23, "DIMENSION", TypeKind::Entity},
    {24, "DIMENSION", TypeKind::Entity},
    {25, "DIMENSION", TypeKind::Entity},
    {26, "DIMENSION", TypeKind::Entity},
    {27, "POINT", TypeKind::Entity},
    {28, "3DFACE", TypeKind::Entity},
    {29, "POLYLINE", TypeKind::Entity},
    {30, "POLYLINE", TypeKind::Entity},
    {31, "SOLID", TypeKind::Entity},
    {32, "TRACE", TypeKind::Entity},
    {33, "SHAPE", TypeKind::Entity},
    {34, "VIEWPORT", TypeKind::Entity},
    {35, "ELLIPSE", TypeKind::Entity},
    {36, "SPLINE", TypeKind::Entity},
    {37, "REGION", TypeKind::Entity},
    {38, "3DSOLID", TypeKind::Entity},
    {39, "BODY", TypeKind::Entity},
    {40, "RAY", TypeKind::Entity},
    {41, "XLINE", TypeKind::Entity},
    {42, "DICTIONARY", TypeKind::Other},
    {43, "OLEFRAME", TypeKind::Entity},
    {44, "MTEXT", TypeKind::Entity},
    {45, "LEADER", TypeKind::Entity},
    {46, "TOLERANCE", TypeKind::Entity},
    {47, "MLINE", TypeKind::Entity},
    {48, "BLOCK_CONTROL", TypeKind::Other},
    {49, "BLOCK_RECORD", TypeKind::Loadable},
    {50, "LAYER_CONTROL", TypeKind::Other},
    {51, "LAYER", TypeKind::Loadable},
    {52, "STYLE_CONTROL", TypeKind::Other},
    {53, "STYLE", TypeKind::Loadable},
    {56, "LTYPE_CONTROL", TypeKind::Other},
    {57, "LTYPE", TypeKind::Loadable},
    {60, "VIEW_CONTROL", TypeKind::Other},
    {61, "VIEW", TypeKind::Other},
    {62, "UCS_CONTROL", TypeKind::Other},
    {63, "UCS", TypeKind::Other},
    {64, "VPORT_CONTROL", TypeKind::Other},
    {65, "VPORT", TypeKind::Loadable},
    {66, "APPID_CONTROL", TypeKind::Other},
    {67, "APPID", TypeKind::Other},
    {68, "DIMSTYLE_CONTROL", TypeKind::Other},
    {69, "DIMSTYLE", TypeKind::Other},
    {70, "VX_CONTROL", TypeKind::Other},
    {71, "VX_TABLE_RECORD", TypeKind::Other},
    {72, "GROUP", TypeKind::Other},
    {73, "MLINESTYLE", TypeKind::Other},
    {74, "OLE2FRAME", TypeKind::Entity},
    {75, "DUMMY", TypeKind::Other},
    {76, "LONG_TRANSACTION", TypeKind::Other},
    {77, "LWPOLYLINE", TypeKind::Entity},
    {78, "HATCH", TypeKind::Entity},
    {79, "XRECORD", TypeKind::Other},
    {80, "ACDBPLACEHOLDER", TypeKind::Other},
    {81, "VBA_PROJECT", TypeKind::Other},
    {82, "LAYOUT", TypeKind::Loadable},
    {498, "ACAD_PROXY_ENTITY", TypeKind::Entity},
    {499, "ACAD_PROXY_OBJECT", TypeKind::Other},
};

const TypeRow* FindType(int type) {
  const auto* it = std::lower_bound(std::begin(kTypes), std::end(kTypes), type,
                                    [](const TypeRow& row, int t) { return row.Type < t; });
  return it != std::end(kTypes) && it->Type == type ? it : nullptr;
}

struct CustomClassRow {
  std::string_view DxfName;
  int Type;
};

// Custom classes the drawing reads, by DXF name, and the fixed type each stands for.
constexpr CustomClassRow kCustomClasses[] = {
    {"ACAD_TABLE", kDwgAcadTableType},
    {"ARC_DIMENSION", kDwgArcDimensionType},
    {"DGNUNDERLAY", kDwgDgnUnderlayType},
    {"DWFUNDERLAY", kDwgDwfUnderlayType},
    {"HATCH", 78},
    {"IMAGE", 54},
    {"IMAGEDEF", 55},
    {"LAYOUT", 82},
    {"LWPOLYLINE", 77},
    {"MESH", kDwgMeshType},
    {"MLEADERSTYLE", kDwgMLeaderStyleType},
    {"MULTILEADER", kDwgMLeaderType},
    {"OLE2FRAME", 74},
    {"PDFUNDERLAY", kDwgPdfUnderlayType},
    {"SORTENTSTABLE", 58},
    {"WIPEOUT", kDwgWipeoutType},
};

struct CodePageRow {
  int File;
  int Windows;
};

// The file header's code-page numbers of the Windows code pages a drawing may use
// (28 and up: ANSI_1250, ANSI_1251, ANSI_1252, GB2312, ANSI_1253 ...).
constexpr CodePageRow kCodePages[] = {{28, 1250}, {29, 1251}, {30, 1252}, {32, 1253}, {33, 1254},
                                      {34, 1255}, {35, 1256}, {36, 1257}, {37, 874},  {38, 932},
                                      {39, 936},  {40, 949},  {41, 950},  {44, 1258}};

int WindowsCodePage(int fileCodePage) {
  for (const CodePageRow& row : kCodePages)
    if (row.File == fileCodePage) return row.Windows;
  return 0;
}

// Sections and map blocks end in a check value over their size field and data (seed
// 0xC0C1); one that does not match means damaged data, which is still read as far as it
// goes.
constexpr uint16_t kSectionCrcSeed = 0xC0C1;

// A preview bitmap as a BMP file: a file header in front of the device-independent
// bitmap. The pixels start after the bitmap header and the palette; the image-size field
// cannot say where, since it may be 0 for uncompressed bitmaps. Empty when the header is
// not one of a bitmap.
std::string BitmapFile(const uint8_t* dib, uint32_t size) {
  if (size < 12) return {};
  const uint32_t headerSize = DwgLE32(dib);
  uint64_t paletteBytes = 0;
  if (headerSize == 12) {
    const unsigned bitCount = DwgLE16(dib + 10);
    paletteBytes = bitCount <= 8 ? 3ull << bitCount : 0;
  } else if (headerSize >= 40 && headerSize <= size) {
    const unsigned bitCount = DwgLE16(dib + 14);
    const uint32_t compression = DwgLE32(dib + 16);
    const uint32_t used = DwgLE32(dib + 32);
    paletteBytes = 4ull * (used != 0 ? used : (bitCount <= 8 ? 1u << bitCount : 0));
    if (headerSize == 40 && (compression == 3 || compression == 6)) paletteBytes += 12;
  } else {
    return {};
  }
  const uint64_t pixelOffset = 14 + headerSize + paletteBytes;
  const uint64_t fileSize = 14ull + size;
  if (pixelOffset > fileSize) return {};
  std::string out(14, '\0');
  out[0] = 'B';
  out[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = static_cast<char>(fileSize >> (8 * i));
    out[10 + i] = static_cast<char>(pixelOffset >> (8 * i));
  }
  out.append(reinterpret_cast<const char*>(dib), size);
  return out;
}

}  // namespace

// Versions ------------------------------------------------------------------------------

std::string_view DwgReleaseName(std::string_view version) {
  const std::string_view v = TrimmedVersion(version);
  for (const VersionRow& row : kVersions)
    if (row.Version == v) return row.Release;
  return {};
}

TdwgRelease DwgReleaseOf(std::string_view version) {
  for (const ReleaseRow& row : kReleases)
    if (row.Version == version) return row.Release;
  int number = 0;
  bool digits = version.size() >= 6 && version.substr(0, 2) == "AC";
  for (size_t i = 2; digits && i < 6; ++i) {
    if (version[i] < '0' || version[i] > '9') digits = false;
    number = number * 10 + (version[i] - '0');
  }
  std::string message = digits && number > 1008 ? "Unsupported new DWG version ID: "
                                                : "Unsupported old DWG version ID: ";
  message += "\"" + ShownVersion(version.substr(0, 6)) + "\"";
  const std::string_view release = DwgReleaseName(version);
  message += release.empty() ? std::string(" (not a version of any AutoCAD release)")
                             : " (" + std::string(release) + "): unsupported release";
  throw EdwgError(message);
}

// TdwgObject, TdwgReader ---------------------------------------------------------------

TdwgObject::~TdwgObject() = default;

TdwgReader::TdwgReader(TkqDWGConverter& converter) : converter_(converter) {}
TdwgReader::~TdwgReader() = default;

std::string_view TdwgReader::FileBytes() const {
  return image_.empty() ? converter_.Source() : std::string_view(image_);
}

bool TdwgReader::IsStopped() const {
  return converter_.StopRequested();
}

void TdwgReader::Drop(std::string_view name, int64_t offset) {
  converter_.Report.Add(TkqReportKind::Dropped, name, offset);
}

void TdwgReader::Read() {
  converter_.CreateSections();
  PaperSpaceBlocks = 0;
  converter_.Structure = {};
  converter_.PreviewBitmap.clear();
  converter_.BeginLoading();
  converter_.Report.PositionsAreLines = false;
  // Header variables live in the DWG header section, not in the source text.
  converter_.Header.HeaderEnd = 0;
  map_.clear();
  classMap_.clear();
  image_.clear();
  objectsBase_ = 0;
  struct Finally {
    TkqDXFConverter& c;
    ~Finally() {
      c.SortEntities();
      c.EndLoading();
    }
  } finally{converter_};
  const std::string_view file = FileBytes();
  if (file.size() < kFileHeaderSize)
    throw EdwgError("DWG: the file ends inside its header (" + std::to_string(file.size()) +
                    " bytes)");
  converter_.Structure.Version = std::string(file.substr(0, 6));
  release_ = DwgReleaseOf(converter_.Structure.Version);
  converter_.Structure.Release = release_;
  if (release_ < TdwgRelease::R13)
    throw EdwgError("DWG version \"" + converter_.Structure.Version + "\" (" +
                    std::string(DwgReleaseName(converter_.Structure.Version)) +
                    ") cannot be read yet");
  if (converter_.OnBeginRead) converter_.OnBeginRead(converter_);
  ReadSections();
  if (PreviewOnly && !converter_.PreviewBitmap.empty()) return;
  ReadObjects();
  if (converter_.OnEndRead) converter_.OnEndRead(converter_);
  converter_.Is3DView = converter_.ViewDirection.X != 0 || converter_.ViewDirection.Y != 0;
}

void TdwgReader::ReadSections() {
  const std::string_view file = FileBytes();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  TdwgStructure& structure = converter_.Structure;
  previewAddress_ = DwgLE32(bytes + 13);
  structure.FileCodePage = DwgLE16(bytes + 19);
  const uint32_t count = DwgLE32(bytes + 21);
  ReadPreview();
  if (PreviewOnly && !converter_.PreviewBitmap.empty()) return;
  converter_.Header.CodePageValue = WindowsCodePage(structure.FileCodePage);
  if (release_ >= TdwgRelease::R2004) {
    ReadRelease2004Sections(count);
    return;
  }
  ReadLocators(count);
}

void TdwgReader::ReadRelease2004Sections(uint32_t count) {
  // The count's place holds the security flags' low byte in release 2004.
  if (count > 0xFFFFFF) throw EdwgError("Encrypted by password");
  image_ = BuildRelease2000Image(converter_.Source());
  const auto* bytes = reinterpret_cast<const uint8_t*>(image_.data());
  const uint32_t locators = DwgLE32(bytes + 21);
  // The object map's offsets count from the start of the objects section.
  for (uint32_t i = 0; i < locators; ++i) {
    const uint8_t* locator = bytes + kFileHeaderSize + i * kLocatorSize;
    if (locator[0] == kDwgImageObjectsRecord) objectsBase_ = DwgLE32(locator + 1);
  }
  ReadLocators(locators);
}

void TdwgReader::ReadLocators(uint32_t count) {
  const std::string_view file = FileBytes();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  if (count > (file.size() - kFileHeaderSize) / kLocatorSize)
    throw EdwgError("DWG: the file header names " + std::to_string(count) +
                    " sections, more than a file of " + std::to_string(file.size()) +
                    " bytes can hold");
  static constexpr std::string_view kSectionNames[] = {"header variables", "class", "object map"};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* locator = bytes + kFileHeaderSize + i * kLocatorSize;
    const uint8_t record = locator[0];
    const uint32_t seeker = DwgLE32(locator + 1);
    const uint32_t size = DwgLE32(locator + 5);
    if (record == 4 && release_ < TdwgRelease::R2004 && seeker <= file.size() &&
        size <= file.size() - seeker)
      ReadTemplate(seeker, size);
    if (record > 2) continue;
    if (seeker > file.size() || size > file.size() - seeker)
      throw EdwgError("DWG: the " + std::string(kSectionNames[record]) + " section (offset " +
                      DwgHex(seeker) + ", " + std::to_string(size) +
                      " bytes) lies outside the file (" + std::to_string(file.size()) + " bytes)");
    switch (record) {
      case 0:
        ReadHeader(seeker, size);
        break;
      case 1:
        ReadClasses(seeker, size);
        break;
      default:
        ReadObjectMap(seeker, size);
        break;
    }
  }
}

void TdwgReader::ReadPreview() {
  const std::string_view file = FileBytes();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  TdwgPreviewInfo& info = converter_.Structure.Preview;
  // Sentinel, overall size (32 bits) and the number of entries (a byte).
  constexpr size_t kIndexStart = kSentinelSize + 5;
  if (previewAddress_ == 0 || previewAddress_ > file.size() ||
      file.size() - previewAddress_ < kIndexStart)
    return;
  const uint8_t* at = bytes + previewAddress_;
  if (std::memcmp(at, kPreviewSentinel, kSentinelSize) != 0) return;
  info.Found = true;
  const size_t room = (file.size() - previewAddress_ - kIndexStart) / kLocatorSize;
  const size_t entries = std::min<size_t>(at[kSentinelSize + 4], room);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = at + kIndexStart + i * kLocatorSize;
    const uint8_t code = entry[0];
    const uint32_t start = DwgLE32(entry + 1);
    const uint32_t size = DwgLE32(entry + 5);
    if (start > file.size() || size > file.size() - start) continue;
    if (code == 3 && info.MetafileSize == 0) info.MetafileSize = size;
    if (code != 2 || info.BitmapSize != 0) continue;
    info.BitmapSize = size;
    if (PreviewOnly) converter_.PreviewBitmap = BitmapFile(bytes + start, size);
  }
}

void TdwgReader::ReadHeader(uint32_t seeker, uint32_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(FileBytes().data());
  if (size < kSectionDataStart || std::memcmp(bytes + seeker, kHeaderSentinel, kSentinelSize))
    return;
  // The bits end where the section's own size says, and never past the section.
  const uint64_t dataSize =
      std::min<uint64_t>(DwgLE32(bytes + seeker + kSentinelSize), size - kSectionDataStart);
  CheckValue("header variables", seeker, dataSize, size);
  TBitReader bits(bytes + seeker + kSectionDataStart, static_cast<size_t>(dataSize), release_);
  const TdwgRelease r = release_;
  TdwgHeaderValues h;
  // A value is kept only when it was read from the section: past its end, the defaults.
  auto keep = [&bits](auto& target, auto value) {
    if (!bits.Failed()) target = value;
  };
  for (int i = 0; i < 4; ++i) bits.BD();
  for (int i = 0; i < 4; ++i) bits.TV();
  bits.BL();
  bits.BL();
  if (r < TdwgRelease::R2000) bits.BS();
  if (r < TdwgRelease::R2004) bits.H();  // the current viewport's entity header
  // DIMASO to WORLDVIEW: fifteen flags, five more (DIMSAV, BLIPMODE, ATTREQ, ATTDIA,
  // WIREFRAME) that release 2000 moved to the registry, one more in release 2004.
  bits.Skip(15 + (r < TdwgRelease::R2000 ? 5 : 0) + (r >= TdwgRelease::R2004 ? 1 : 0));
  keep(h.TileMode, bits.B());
  // PLIMCHECK, VISRETAIN, DISPSILH, PELLIPSE, and DELOBJ before release 2000.
  bits.Skip(4 + (r < TdwgRelease::R2000 ? 1 : 0));
  bits.BS();                              // PROXYGRAPHICS
  if (r < TdwgRelease::R2000) bits.BS();  // DRAGMODE
  for (int i = 0; i < 5; ++i) bits.BS();  // TREEDEPTH, LUNITS, LUPREC, AUNITS, AUPREC
  if (r < TdwgRelease::R2000) bits.BS();  // OSMODE
  bits.BS();                              // ATTMODE
  if (r < TdwgRelease::R2000) bits.BS();  // COORDS
  keep(h.PdMode, bits.BS());
  if (r < TdwgRelease::R2000) bits.BS();  // PICKSTYLE
  if (r >= TdwgRelease::R2004)
    for (int i = 0; i < 3; ++i) bits.BL();
  // USERI1-5, SPLINESEGS, SURFU, SURFV, SURFTYPE, SURFTAB1-2, SPLINETYPE, SHADEDGE,
  // SHADEDIF, UNITMODE, MAXACTVP.
  for (int i = 0; i < 16; ++i) bits.BS();
  keep(h.Isolines, bits.BS());
  bits.BS();  // CMLJUST
  bits.BS();  // TEXTQLTY
  keep(h.LtScale, bits.BD());
  if (r < TdwgRelease::R2004) {
    // TEXTSIZE to CELTSCALE; the seventh is PDSIZE.
    for (int i = 0; i < 20; ++i) {
      const double v = bits.BD();
      if (i == 6) keep(h.PdSize, v);
    }
    bits.TV();                              // MENUNAME
    for (int i = 0; i < 8; ++i) bits.BL();  // creation, update, editing and user timer
    bits.CMC();                             // CECOLOR
    // HANDSEED, CLAYER, TEXTSTYLE, CELTYPE, DIMSTYLE, CMLSTYLE.
    for (int i = 0; i < 6; ++i) bits.H();
    if (r >= TdwgRelease::R2000) bits.BD();  // PSVPSCALE
    // Paper space, then model space: insertion base, extents, limits, elevation, UCS.
    for (int space = 0; space < 2; ++space) {
      bits.Read3BD();
      const TPoint3 extMin = bits.Read3BD();
      const TPoint3 extMax = bits.Read3BD();
      bits.Read2RD();
      bits.Read2RD();
      bits.BD();
      for (int i = 0; i < 3; ++i) bits.Read3BD();
      bits.H();
      if (r >= TdwgRelease::R2000) {
        bits.H();
        bits.BS();
        bits.H();
        for (int i = 0; i < 6; ++i) bits.Read3BD();
      }
      if (space == 1) {
        keep(h.ExtMin, extMin);
        keep(h.ExtMax, extMax);
      }
    }
    if (r >= TdwgRelease::R2000) {
      bits.TV();  // DIMPOST
      bits.TV();  // DIMAPOST
    } else {
      // DIMTOL to DIMTAD as bits and bytes, then DIMUNIT, DIMAUNIT, DIMDEC, DIMTDEC,
      // DIMALTU, DIMALTTD and the DIMTXSTY handle.
      bits.Skip(86);
      for (int i = 0; i < 6; ++i) bits.BS();
      bits.H();
    }
    keep(h.DimScale, bits.BD());
    keep(h.DimAsz, bits.BD());
  }
  if (bits.Failed()) {
    converter_.Report.Warn("DWG: the header variables end early (section at offset " +
                           DwgHex(seeker) + ")");
  }
  h.Read = !bits.Failed();
  h.Measurement = converter_.Structure.Header.Measurement;
  converter_.Structure.Header = h;
  Isolines = static_cast<int16_t>(h.Isolines);
  DimScaleArrow = static_cast<float>(h.DimScale * h.DimAsz);
  // The converter's settings that a DXF file gives as header variables.
  converter_.Header.CurrentLayoutCache = h.TileMode != 0 ? 0 : 1;
  converter_.Header.PointModeCache = std::abs(h.PdMode);
  converter_.Header.PointSizeCache = std::isfinite(h.PdSize) ? h.PdSize : 0;
  converter_.Header.LTScaleCache = h.LtScale != 0 ? h.LtScale : 1;
  if (r < TdwgRelease::R2004) {
    converter_.Header.HeaderExtents.TopLeft = {h.ExtMin.X, h.ExtMax.Y, h.ExtMin.Z};
    converter_.Header.HeaderExtents.BottomRight = {h.ExtMax.X, h.ExtMin.Y, h.ExtMax.Z};
  }
}

void TdwgReader::ReadTemplate(uint32_t seeker, uint32_t size) {
  // The description's length and text, then MEASUREMENT, as raw shorts.
  const auto* at = reinterpret_cast<const uint8_t*>(FileBytes().data()) + seeker;
  if (size < 4) return;
  const uint32_t description = DwgLE16(at);
  if (description > size - 4) return;
  converter_.Structure.Header.Measurement = DwgLE16(at + 2 + description) != 0 ? 1 : 0;
}

void TdwgReader::CheckValue(std::string_view section, uint32_t seeker, uint64_t dataSize,
                            uint32_t size) {
  // The check value follows the data; a section too short to hold it has none to check.
  if (dataSize + kSectionDataStart + 2 > size) return;
  const auto* at = reinterpret_cast<const uint8_t*>(FileBytes().data()) + seeker;
  const uint16_t stored = DwgLE16(at + kSectionDataStart + dataSize);
  if (DwgCrc(at + kSentinelSize, static_cast<size_t>(dataSize) + 4, kSectionCrcSeed) != stored)
    converter_.Report.Warn("DWG: the " + std::string(section) + " section at offset " +
                           DwgHex(seeker) + " fails its check value");
}

void TdwgReader::ReadClasses(uint32_t seeker, uint32_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(FileBytes().data());
  if (size < kSectionDataStart || std::memcmp(bytes + seeker, kClassesSentinel, kSentinelSize))
    return;
  const uint32_t dataSize = DwgLE32(bytes + seeker + kSentinelSize);
  // A size that does not leave room for the check value and end sentinel is not one.
  if (dataSize <= 19 || dataSize > size - kSectionDataStart) return;
  CheckValue("class", seeker, dataSize, size);
  TBitReader bits(bytes + seeker + kSectionDataStart, dataSize, release_);
  // The last class ends in padding bits before the check value: fewer than 20 bits
  // left cannot hold another class.
  const uint64_t end = uint64_t{dataSize} * 8 - 20;
  auto& classes = converter_.Structure.Classes;
  if (release_ >= TdwgRelease::R2004) {
    // The highest class number and three fixed values come first.
    bits.BS();
    bits.RC();
    bits.RC();
    bits.B();
  }
  while (bits.Position() < end && !bits.Failed()) {
    TdwgClass c;
    c.Number = bits.BS();
    c.Flags = bits.BS();
    c.AppName = bits.TV();
    c.CppName = bits.TV();
    c.DxfName = bits.TV();
    c.Zombie = bits.B() != 0;
    c.ItemClassId = bits.BS();
    if (release_ >= TdwgRelease::R2004) {
      // The number of objects of the class, the release that made it, two unknowns.
      bits.BL();
      bits.BS();
      bits.BS();
      bits.BL();
      bits.BL();
    }
    if (bits.Failed()) break;
    // Names are stored with their terminating NUL.
    for (std::string* name : {&c.AppName, &c.CppName, &c.DxfName})
      while (!name->empty() && name->back() == '\0') name->pop_back();
    // Class numbers are 500 and up and consecutive; a number far beyond the class list
    // is no class of this file.
    if (c.Number >= 500 && c.Number - 500 < 0x8000) {
      const std::string name = UpperCase(c.DxfName);
      for (const CustomClassRow& row : kCustomClasses) {
        if (row.DxfName != name) continue;
        const auto slot = static_cast<size_t>(c.Number - 500);
        if (classMap_.size() <= slot) classMap_.resize(slot + 1, 0);
        classMap_[slot] = row.Type;
      }
    }
    classes.push_back(std::move(c));
  }
  if (bits.Failed())
    converter_.Report.Warn("DWG: the class list ends inside a class (section at offset " +
                           DwgHex(seeker) + ")");
}

void TdwgReader::ReadObjectMap(uint32_t seeker, uint32_t size) {
  const std::string_view file = FileBytes();
  const uint8_t* section = reinterpret_cast<const uint8_t*>(file.data()) + seeker;
  size_t pos = 0;
  size_t refused = 0;
  size_t damaged = 0;
  while (size - pos >= 2) {
    // A block: its size (big-endian, counting itself), the pairs, two check bytes.
    const uint16_t blockSize = static_cast<uint16_t>((section[pos] << 8) | section[pos + 1]);
    if (blockSize <= 2) break;
    if (blockSize > size - pos) {
      converter_.Report.Warn("DWG: an object map block at offset " + DwgHex(seeker + pos) +
                             " runs past the end of the object map");
      break;
    }
    if (size - pos >= blockSize + 2u &&
        DwgCrc(section + pos, blockSize, kSectionCrcSeed) !=
            ((section[pos + blockSize] << 8) | section[pos + blockSize + 1]))
      ++damaged;
    TByteReader pairs(section + pos + 2, blockSize - 2u);
    uint32_t handle = 0;
    int64_t offset = objectsBase_;
    while (!pairs.AtEnd()) {
      const size_t pairAt = seeker + pos + 2 + pairs.Position();
      handle += pairs.MC();
      offset += pairs.SignedMC();
      if (pairs.Failed()) {
        Drop("object map entry", static_cast<int64_t>(pairAt));
        break;
      }
      if (offset < 0 || static_cast<uint64_t>(offset) >= file.size()) {
        Drop("object map entry", static_cast<int64_t>(pairAt));
        ++refused;
        continue;
      }
      map_.push_back({handle, static_cast<uint32_t>(offset), false, nullptr});
    }
    pos += blockSize + 2u;
    if (pos > size) break;
  }
  if (refused)
    converter_.Report.Warn("DWG: " + std::to_string(refused) +
                           " object map entries point outside the file");
  if (damaged)
    converter_.Report.Warn("DWG: " + std::to_string(damaged) +
                           " object map blocks fail their check value");
  // Handles ascend within a block; blocks may come in any order, and a handle given twice
  // keeps its last position.
  std::stable_sort(map_.begin(), map_.end(), [](const TdwgMapEntry& a, const TdwgMapEntry& b) {
    return a.Handle < b.Handle;
  });
  size_t kept = 0;
  for (size_t i = 0; i < map_.size(); ++i) {
    if (i + 1 < map_.size() && map_[i + 1].Handle == map_[i].Handle) continue;
    map_[kept++] = map_[i];
  }
  map_.resize(kept);
  converter_.Structure.MapEntries = static_cast<int64_t>(map_.size());
}

// Objects -------------------------------------------------------------------------------

int64_t TdwgReader::FindHandle(uint32_t handle, size_t* insertAt) const {
  const auto it = std::lower_bound(map_.begin(), map_.end(), handle,
                                   [](const TdwgMapEntry& e, uint32_t h) { return e.Handle < h; });
  if (insertAt) *insertAt = static_cast<size_t>(it - map_.begin());
  return it != map_.end() && it->Handle == handle ? it - map_.begin() : -1;
}

int TdwgReader::MapClass(int type) const {
  if (type < 500) return type;
  const auto slot = static_cast<size_t>(type - 500);
  return slot < classMap_.size() && classMap_[slot] != 0 ? classMap_[slot] : type;
}

std::string TdwgReader::TypeName(int type) const {
  if (const TypeRow* row = FindType(type)) return std::string(row->Name);
  if (type >= 500)
    for (const TdwgClass& c : converter_.Structure.Classes)
      if (c.Number == type && !c.DxfName.empty()) return c.DxfName;
  return (type >= 500 ? "class " : "type ") + std::to_string(type);
}

std::unique_ptr<TdwgObject> TdwgReader::CreateObjectReader(int type) {
  return MakeDwgObjectReader(type);
}

uint32_t TdwgReader::LineTypeAt(int32_t index) {
  if (!LineTypeOrderRead) {
    // Read once: the first object of the map that is the line-type table's control.
    LineTypeOrderRead = true;
    const std::string_view file = FileBytes();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    for (size_t i = 0; i < map_.size() && nesting_ < kMaxObjectNesting; ++i) {
      if (map_[i].Loaded) continue;
      const uint32_t offset = map_[i].Offset;
      if (offset >= file.size()) continue;
      TByteReader head(bytes + offset, file.size() - offset);
      const uint32_t size = head.MS();
      if (head.Failed() || size == 0 || size > head.Left()) continue;
      TBitReader bits(bytes + offset + head.Position(), size, release_);
      if (bits.BS() == 56) {
        LoadObject(i);
        break;
      }
    }
  }
  return index >= 0 && static_cast<size_t>(index) < LineTypeOrder.size()
             ? LineTypeOrder[static_cast<size_t>(index)]
             : 0;
}

TkqDXFEntity* TdwgReader::GetObject(uint32_t handle) {
  const int64_t index = FindHandle(handle);
  if (index < 0) return nullptr;
  TdwgMapEntry& entry = map_[static_cast<size_t>(index)];
  if (!entry.Loaded && nesting_ < kMaxObjectNesting) entry.Object = LoadObject(index);
  return entry.Object;
}

void TdwgReader::Progress() {
  // Progress runs over the map: the objects lie all over the file.
  const int64_t total = std::max<int64_t>(2 * static_cast<int64_t>(map_.size()), 1);
  converter_.Progress.ReadPosition =
      counter_ * static_cast<int64_t>(converter_.Source().size()) / total;
  if (converter_.OnProgress) converter_.OnProgress(converter_);
}

void TdwgReader::ReadObjects() {
  if (map_.empty()) return;
  counter_ = 0;
  typeCounts_.clear();
  LoadRange(0, kWholeMap);
  // Counted by number while loading: a name per object would cost more than the rest of
  // the structure pass.
  for (const auto& [type, count] : typeCounts_)
    converter_.Structure.ObjectCounts[TypeName(type)] += count;
  // Tables and sections are loaded after their children, as the DXF reader loads them.
  auto& c = static_cast<TkqDWGConverter&>(converter_);
  for (TkqDXFEntity* table :
       {c.Section(3), c.Section(4), c.Section(5), c.Section(6),
        static_cast<TkqDXFEntity*>(c.VportTable), c.Section(0), c.Section(1), c.Section(2)})
    if (table) converter_.LoadEntity(*table);
}

void TdwgReader::LoadRange(size_t first, size_t last) {
  if (first >= map_.size()) return;
  const bool savedHas = HasPendingNext;
  const uint32_t saved = PendingNext;
  HasPendingNext = false;
  // Objects the chain of successors misses are taken in map order between the two ends.
  const size_t low = last == kWholeMap ? first : std::min(first, last);
  const size_t high =
      last == kWholeMap ? map_.size() - 1 : std::min(std::max(first, last), map_.size() - 1);
  size_t sequential = low;
  bool started = false;
  for (;;) {
    if (IsStopped()) return;
    size_t index = 0;
    bool chosen = false;
    if (!started) {
      started = true;
      index = first;
      chosen = true;
    } else if (HasPendingNext) {
      // A successor outside the map, or one loaded already (a chain that comes back on
      // itself), ends the chain; the range goes on in map order.
      HasPendingNext = false;
      const int64_t found = FindHandle(PendingNext);
      if (found >= 0 && !map_[static_cast<size_t>(found)].Loaded) {
        index = static_cast<size_t>(found);
        chosen = true;
      }
    }
    if (!chosen) {
      while (sequential <= high && map_[sequential].Loaded && sequential != last) ++sequential;
      if (sequential > high) break;
      index = sequential++;
    }
    if (!map_[index].Loaded) map_[index].Object = LoadObject(index);
    if (index == last) break;
  }
  HasPendingNext = savedHas;
  PendingNext = saved;
}

void TdwgReader::LoadList(const std::vector<uint32_t>& handles) {
  const bool savedHas = HasPendingNext;
  const uint32_t saved = PendingNext;
  for (const uint32_t handle : handles) {
    if (IsStopped()) break;
    const int64_t index = FindHandle(handle);
    if (index < 0 || map_[static_cast<size_t>(index)].Loaded) continue;
    map_[static_cast<size_t>(index)].Object = LoadObject(static_cast<size_t>(index));
  }
  HasPendingNext = savedHas;
  PendingNext = saved;
}

TkqDXFEntity* TdwgReader::LoadObject(size_t index) {
  map_[index].Loaded = true;
  const uint32_t offset = map_[index].Offset;
  const uint32_t handle = map_[index].Handle;
  const std::string_view file = FileBytes();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  TByteReader head(bytes + offset, file.size() - offset);
  const uint32_t size = head.MS();
  if (head.Failed() || size == 0 || size > head.Left()) {
    counter_ += 2;
    Drop("object", offset);
    return nullptr;
  }
  TBitReader bits(bytes + offset + head.Position(), size, release_);
  const int type = bits.BS();
  // Release 2000 says where the handle references begin: its size of the data in bits.
  const uint64_t handleStart =
      release_ >= TdwgRelease::R2000 ? static_cast<uint32_t>(bits.RL()) : 0;
  const TdwgHandleRef own = bits.H();
  const int mapped = MapClass(type);
  if (LayoutsDeferred && mapped == 82) {
    // Left for the sequential pass, when the blocks it names are in place.
    map_[index].Loaded = false;
    return nullptr;
  }
  ++typeCounts_[type];
  counter_ += 2;
  Progress();
  if (!bits.Failed() && own.Handle != handle) {
    // The map points at another object: reading it under this handle would misplace it.
    Drop(TypeName(type), offset);
    return nullptr;
  }
  std::unique_ptr<TdwgObject> object =
      type == 54 || type == 55 || bits.Failed() ? nullptr : CreateObjectReader(mapped);
  if (object) {
    object->Handle = handle;
    object->Release = release_;
    object->HandleStart = handleStart;
  }
  // Extended data: blocks of a size, the application's handle and the bytes.
  for (;;) {
    const int32_t n = bits.BS();
    if (n == 0 || bits.Failed()) break;
    if (n < 0) {
      bits.Fail();
      break;
    }
    bits.H();
    if (!bits.FitsCount(static_cast<uint64_t>(n), 8)) break;
    if (object) {
      TBitReader copy = bits;
      object->ReadExtendedData(copy, bits.Position() + uint64_t{8} * n);
    }
    bits.Skip(uint64_t{8} * n);
  }
  if (bits.Failed()) {
    Drop(TypeName(type), offset);
    return nullptr;
  }
  const TypeRow* row = FindType(type);
  if (!object) {
    bool content = row ? row->Kind == TypeKind::Entity || row->Kind == TypeKind::Loadable : false;
    if (!row && type >= 500)
      for (const TdwgClass& c : converter_.Structure.Classes)
        if (c.Number == type) content = c.ItemClassId == 0x1F2 || MapClass(type) != type;
    if (content) converter_.Report.Add(TkqReportKind::Unsupported, TypeName(type), offset);
    return nullptr;
  }
  TkqDXFEntity* model = object->Model.get();
  if (model) {
    model->SetHandle(static_cast<int32_t>(handle));
    model->SetConverter(&converter_);
    if (converter_.OnCreateEntity) converter_.OnCreateEntity(*model);
    // Objects read while this one is read find it as their owner.
    map_[index].Object = model;
  }
  ++nesting_;
  struct Unnest {
    int& n;
    ~Unnest() { --n; }
  } unnest{nesting_};
  object->ReadData(bits);
  if (bits.Failed()) {
    map_[index].Object = nullptr;
    Drop(TypeName(type), offset);
    if (model) converter_.ForgetObject(model);
    return nullptr;
  }
  TdwgObject* outer = current_;
  HasPendingNext = false;
  current_ = object.get();
  object->ResolveReferences(*this);
  TkqDXFEntity* owner = object->GetOwnerContainer(*this);
  current_ = outer;
  // The object that asked for this one as its owner goes into it now, before this one is
  // loaded: a block's extents must hold all of its entities.
  // This one may have gone into its own owner meanwhile: a copy of it (a vertex in its
  // polyline) takes nothing.
  TkqDXFEntity* container = model;
  if (object->Placed && object->PlacedAs != model) container = nullptr;
  TdwgObject* adopted = nullptr;
  if (outer && outer->Model && !outer->Placed && outer->OwnerHandle == handle && container) {
    AddToOwner(*outer, container);
    outer->Placed = true;
    adopted = outer;
  }
  if (!model) {
    if (object->ValuesOnly()) return nullptr;
    // Read whole, but the model has no class for it yet.
    converter_.Report.Add(TkqReportKind::Unsupported, TypeName(type), offset);
    return nullptr;
  }
  TkqDXFEntity* result = object->Placed ? object->PlacedAs : AddToOwner(*object, owner);
  if (!result && !object->Copied) {
    Drop(TypeName(type), offset);
    if (adopted) adopted->PlacedAs = nullptr;
  }
  // Vertices are copied into their polyline, and layouts and sort tables are handed to
  // their places: none of them has an address others could keep.
  if (result && (result->Is(kIsVertex) || object->KeptWithoutOwner())) return nullptr;
  return result;
}

TkqDXFEntity* TdwgReader::AddToOwner(TdwgObject& object, TkqDXFEntity* owner) {
  TkqDXFEntity* raw = object.Model.get();
  if (!raw) return nullptr;
  TkqDXFEntity* accepted = nullptr;
  if (object.KeptWithoutOwner()) {
    converter_.Keep(std::move(object.Model));
    accepted = raw;
  } else {
    accepted = owner && owner != raw ? owner->AddEntity(object.Model) : nullptr;
    if (!accepted) {
      // Objects read meanwhile may hold it as their owner or reference: it stays with the
      // drawing, out of every section.
      converter_.ForgetObject(raw);
      converter_.Keep(std::move(object.Model));
      return nullptr;
    }
  }
  if (accepted != raw) {
    // The owner keeps a copy (a polyline its vertices): the object read is gone, and no
    // later object may find it by its handle.
    const int64_t index = FindHandle(object.Handle);
    if (index >= 0 && map_[static_cast<size_t>(index)].Object == raw)
      map_[static_cast<size_t>(index)].Object = nullptr;
  }
  object.Placed = true;
  object.Copied = accepted != raw;
  object.PlacedAs = object.Copied ? nullptr : accepted;
  if (!object.OwnedHandles.empty() && !object.Copied && nesting_ < kMaxObjectNesting) {
    const bool savedDeferred = LayoutsDeferred;
    TdwgObject* savedCurrent = current_;
    LayoutsDeferred = true;
    current_ = nullptr;
    LoadList(object.OwnedHandles);
    LayoutsDeferred = savedDeferred;
    current_ = savedCurrent;
  }
  if (object.FirstOwned != 0 && !object.Copied) {
    const int64_t first = FindHandle(object.FirstOwned);
    const int64_t last = FindHandle(object.LastOwned);
    // Ranges inside ranges (a damaged file can make any object own any other) go no
    // deeper than references do; what is left loads in map order, into the same owner.
    if (first >= 0 && last >= 0 && nesting_ < kMaxObjectNesting) {
      const bool savedDeferred = LayoutsDeferred;
      TdwgObject* savedCurrent = current_;
      LayoutsDeferred = true;
      current_ = nullptr;
      LoadRange(static_cast<size_t>(first), static_cast<size_t>(last));
      LayoutsDeferred = savedDeferred;
      current_ = savedCurrent;
    }
  }
  converter_.LoadEntity(*accepted);
  return accepted;
}

}  // namespace draftwell
