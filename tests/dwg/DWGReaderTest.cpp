/*
 * Runs the DWG reader end to end on files made by TDwgTestFile. Each test sets fields of the
 * builder and calls Build to get the bytes. It then either loads them through Load and checks the
 * converter's Structure, Report and model, or catches the EdwgError text through LoadError.
 * Version strings are checked on their own through DwgReleaseOf. A reader subclass with its own
 * object factory shows objects being created by type, loaded once by handle and placed into their
 * owner container. The last tests cover a stop request from the progress callback and the
 * preview-only pass.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DwgTestFile.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "model/Curves.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"
#include "render/DWGImage.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;
using test::TDwgTestFile;
using test::TTestObject;

// A converter read from the bytes by the DWG reader; errors pass.
struct TLoaded {
  // MakeDWGConverter hands back a generic converter reference; c() casts it down to
  // TkqDWGConverter so tests can reach Structure and Header, while the generic queries go through
  // ref.
  TkqConverterRef ref = MakeDWGConverter();
  TkqDWGConverter& c() const { return static_cast<TkqDWGConverter&>(*ref); }
};

// Sets the bytes as the converter's source and runs a plain TdwgReader over them; an EdwgError
// thrown by Read leaves this function, so callers either expect success or go through LoadError.
TLoaded Load(const std::string& bytes) {
  TLoaded loaded;
  loaded.c().SetSource(bytes);
  TdwgReader reader(loaded.c());
  reader.Read();
  return loaded;
}

// Gives the message of the EdwgError that loading throws, or the fixed text "(no error)" when
// loading succeeds, so an expectation on the message also fails when nothing is thrown; other
// exception types are not caught here.
std::string LoadError(const std::string& bytes) {
  try {
    Load(bytes);
  } catch (const EdwgError& e) {
    return e.what();
  }
  return "(no error)";
}

// A file with a layer, two lines and a circle.
TDwgTestFile ThreeEntities() {
  TDwgTestFile f;
  // Each pair is a type number and a handle; the two type-19 objects are the lines and the type-18
  // one the circle, which gives the counts that StructureAndObjectsByType expects.
  f.Objects = {{51, 0x10}, {19, 0x20}, {19, 0x21}, {18, 0x22}};
  return f;
}

TEST(DWGVersionTest, ReleasesByVersionString) {
  struct Case {
    const char* version;
    TdwgRelease release;
  };
  // AC1012 and AC1013 both give R13, and the table reaches back to R12 and R9, so a release is
  // named even for a version that the reader itself refuses later.
  const Case known[] = {{"AC1012", TdwgRelease::R13},   {"AC1013", TdwgRelease::R13},
                        {"AC1014", TdwgRelease::R14},   {"AC1015", TdwgRelease::R2000},
                        {"AC1018", TdwgRelease::R2004}, {"AC1009", TdwgRelease::R12},
                        {"AC1003", TdwgRelease::R9}};
  for (const Case& c : known) EXPECT_EQ(DwgReleaseOf(c.version), c.release) << c.version;

  struct Refused {
    std::string version;
    const char* message;
  };
  // AC1021 is refused as too new, and AC1002 and AC2.10 as too old; the message names the version
  // and either its release or that it matches none, and the six-byte case shows its non-printable
  // bytes as question marks.
  const Refused refused[] = {
      {"AC1021", "Unsupported new DWG version ID: \"AC1021\" (AutoCAD 2007): unsupported release"},
      {"AC1002", "Unsupported old DWG version ID: \"AC1002\" (AutoCAD 2.5): unsupported release"},
      {"AC2.10", "Unsupported old DWG version ID: \"AC2.10\" (AutoCAD 2.10): unsupported release"},
      {std::string("PK\x03\x04\n\x01", 6),
       "Unsupported old DWG version ID: \"PK????\" (not a version of any AutoCAD release)"},
  };
  for (const Refused& r : refused) {
    try {
      DwgReleaseOf(r.version);
      // ADD_FAILURE records the failure without leaving the loop, so every refused version is
      // still tried.
      ADD_FAILURE() << r.version << " was accepted";
    } catch (const EdwgError& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

TEST(DWGReaderTest, ReleasesOfOtherReadersAreRefusedByName) {
  TDwgTestFile f = ThreeEntities();
  // AC1009 gets a release from DwgReleaseOf, yet the reader refuses it with a message that names
  // that release.
  f.Version = "AC1009";
  EXPECT_EQ(LoadError(f.Build()),
            "DWG version \"AC1009\" (AutoCAD Release 11 or 12) cannot be read yet");
  // Six bytes hold only the version string, so the reader stops at the header and puts the byte
  // count in its message.
  EXPECT_EQ(LoadError("AC1015"), "DWG: the file ends inside its header (6 bytes)");
}

TEST(DWGReaderTest, StructureAndObjectsByType) {
  TDwgTestFile f = ThreeEntities();
  // Type 500 is resolved through the class list, where class 500 is named LWPOLYLINE; class 501
  // has no object.
  f.Objects.push_back({500, 0x23});
  f.Classes = {{500, "LWPOLYLINE", 0x1F2}, {501, "DICTIONARYVAR", 0x1F3}};
  const std::string bytes = f.Build();
  TLoaded loaded = Load(bytes);
  const TkqDWGConverter& c = loaded.c();
  const TdwgStructure& s = c.Structure;
  EXPECT_EQ(s.Version, "AC1015");
  EXPECT_EQ(c.Header.CodePageValue, 1252);
  // The header values and what they set in the converter.
  EXPECT_TRUE(s.Header.Read);
  EXPECT_EQ(s.Header.TileMode, 0);
  EXPECT_EQ(s.Header.PdMode, 35);
  EXPECT_EQ(s.Header.Isolines, 6);
  EXPECT_EQ(s.Header.LtScale, 2.5);
  EXPECT_EQ(s.Header.ExtMin, (TPoint3{-2, -2, 0}));  // model space, not paper space
  EXPECT_EQ(s.Header.ExtMax, (TPoint3{11, 20, 3}));
  EXPECT_EQ(s.Header.DimScale, 4);
  EXPECT_EQ(s.Header.DimAsz, 0.25);
  // TileMode 0 in the header becomes TileLayout 1 in the converter, while PdMode and LtScale pass
  // through unchanged.
  EXPECT_EQ(loaded.ref->TileLayout(), 1);
  EXPECT_EQ(loaded.ref->PointMode(), 35);
  EXPECT_EQ(loaded.ref->LineTypeScale(), 2.5);
  // Classes lose their stored terminating NUL.
  ASSERT_EQ(s.Classes.size(), 2u);
  EXPECT_EQ(s.Classes[0].DxfName, "LWPOLYLINE");
  EXPECT_EQ(s.Classes[1].CppName, "AcDbDICTIONARYVAR");

  // Five map entries for five objects, while ObjectCounts groups them by name, so the two lines
  // make one key with count 2.
  EXPECT_EQ(s.MapEntries, 5);
  const std::map<std::string, int64_t> expected = {
      {"LAYER", 1}, {"LINE", 2}, {"CIRCLE", 1}, {"LWPOLYLINE", 1}};
  EXPECT_EQ(s.ObjectCounts, expected);
  // Every object is read into the model, the class-numbered one by its class's name.
  const TkqLoadReport& report = c.Report;
  EXPECT_FALSE(report.PositionsAreLines);
  // A well-formed file leaves the report empty: nothing dropped, unsupported or warned about.
  EXPECT_TRUE(report.Entries().empty());
  EXPECT_TRUE(report.Warnings().empty());
  ASSERT_NE(loaded.ref->FindLayer("0"), nullptr);
  const TkqDXFEntity& entities = *loaded.ref->EntitiesSection();
  ASSERT_EQ(entities.Count(), 4);
  // Children keep the map order: the lines at 0 and 1, the circle at 2 and the class-numbered
  // object at 3.
  const auto* line = dynamic_cast<const TkqDXFLine*>(entities.Child(0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Point1, (TPoint3{1, 2, 0}));
  EXPECT_EQ(line->Point2, (TPoint3{11, 20, 0}));
  EXPECT_EQ(line->GetLayer(), loaded.ref->FindLayer("0"));
  EXPECT_NE(dynamic_cast<const TkqDXFCircle*>(entities.Child(2)), nullptr);
  EXPECT_NE(dynamic_cast<const TkqDXFLWPolyline*>(entities.Child(3)), nullptr);
}

TEST(DWGReaderTest, ClassListTooSmallToHoldAClassIsIgnored) {
  TDwgTestFile f = ThreeEntities();
  f.Objects.push_back({500, 0x23});
  // With no class list, the class-numbered object is still counted, under the key "class 500"
  // because no class name is known.
  TLoaded loaded = Load(f.Build());  // no classes: the data size is 0
  EXPECT_TRUE(loaded.c().Structure.Classes.empty());
  EXPECT_EQ(loaded.c().Structure.ObjectCounts.count("class 500"), 1u);
}

TEST(DWGReaderTest, HeaderCutShortKeepsDefaultsAndSaysSo) {
  TDwgTestFile f = ThreeEntities();
  // Cutting the header variables to 40 bytes keeps the values read before the cut and the defaults
  // after it, leaves Read false and adds exactly one warning.
  f.HeaderBytes = 40;
  TLoaded loaded = Load(f.Build());
  const TdwgHeaderValues& h = loaded.c().Structure.Header;
  EXPECT_FALSE(h.Read);
  EXPECT_EQ(h.TileMode, 0);  // read before the cut
  EXPECT_EQ(h.LtScale, 2.5);
  EXPECT_EQ(h.ExtMax, TPoint3{});  // defaults after it
  EXPECT_EQ(h.DimAsz, 0.18);
  ASSERT_EQ(loaded.c().Report.Warnings().size(), 1u);
  EXPECT_NE(loaded.c().Report.Warnings()[0].find("header variables end early"), std::string::npos);
  EXPECT_EQ(loaded.c().Structure.ObjectCounts.at("LINE"), 2);  // the rest is read
}

TEST(DWGReaderTest, DamagedSectionsAreReadAndReported) {
  TDwgTestFile f = ThreeEntities();
  // The damaged header fails its check value but is still read; the warning names the section and
  // its offset, and loading goes on.
  f.DamagedHeader = true;
  TLoaded loaded = Load(f.Build());
  const auto& warnings = loaded.c().Report.Warnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find("the header variables section at offset"), std::string::npos);
  EXPECT_NE(warnings[0].find("fails its check value"), std::string::npos);
  EXPECT_EQ(loaded.c().Structure.ObjectCounts.at("LINE"), 2);
}

TEST(DWGReaderTest, LocatorsAndSectionsMustLieInTheFile) {
  TDwgTestFile many = ThreeEntities();
  // 0x10000000 is 268435456 locators; the reader refuses the count as too large for the file
  // rather than reading that many.
  many.LocatorCount = 0x10000000;
  EXPECT_NE(LoadError(many.Build()).find("names 268435456 sections, more than a file of"),
            std::string::npos);
  // Each of the three broken locators must be refused with the same wording.
  for (int broken : {0, 1, 2}) {
    TDwgTestFile f = ThreeEntities();
    f.BrokenLocator = broken;
    const std::string message = LoadError(f.Build());
    SCOPED_TRACE(message);
    EXPECT_NE(message.find("lies outside the file"), std::string::npos);
  }
}

TEST(DWGReaderTest, MapEntriesOutsideTheFileAreRefusedAndCounted) {
  TDwgTestFile f = ThreeEntities();
  // A running offset that goes below 0, one past the file, then one valid again.
  f.ExtraMapEntries = {{0x30, -5}, {0x31, 0x10000000}, {0x32, 0}};
  f.Build();  // places the objects
  // The first Build places the objects so that ObjectOffsets is known; the last extra entry is
  // then aimed at the third object's offset and the file is built again.
  f.ExtraMapEntries.back().second = f.ObjectOffsets[2];
  TLoaded loaded = Load(f.Build());
  const TkqLoadReport& report = loaded.c().Report;
  EXPECT_EQ(report.Count(TkqReportKind::Dropped, "object map entry"), 2);
  // MapEntries counts only accepted entries: the four objects and 0x32, 4 + 1 = 5.
  EXPECT_EQ(loaded.c().Structure.MapEntries, 5);
  // 0x32 points at the object of handle 0x21: the object says otherwise, so it is dropped.
  EXPECT_EQ(report.Count(TkqReportKind::Dropped, "LINE"), 1);
  // The dropped entry adds nothing to the model, so only the two lines and the circle remain.
  EXPECT_EQ(loaded.ref->EntitiesSection()->Count(), 3);
}

TEST(DWGReaderTest, MapBlocksEndAtTheEmptyBlockAndInsideTheMapSection) {
  TDwgTestFile late = ThreeEntities();
  // A block placed after the empty block that ends the map is not read, leaving only the four
  // objects.
  late.BlockAfterEnd = true;
  EXPECT_EQ(Load(late.Build()).c().Structure.MapEntries, 4);

  TDwgTestFile tooLong = ThreeEntities();
  // A block size of 0x7000 runs past the map section, so the whole block is refused: no entries,
  // one warning.
  tooLong.MapBlockSize = 0x7000;
  TLoaded loaded = Load(tooLong.Build());
  EXPECT_EQ(loaded.c().Structure.MapEntries, 0);
  ASSERT_EQ(loaded.c().Report.Warnings().size(), 1u);
  EXPECT_NE(loaded.c().Report.Warnings()[0].find("runs past the end of the object map"),
            std::string::npos);
}

TEST(DWGReaderTest, ObjectsThatEndEarlyAreDroppedAndCounted) {
  struct Case {
    const char* name;
    TTestObject object;
    const char* dropped;
  };
  // Each object follows the layer; failures of the size are reported under "object", and the
  // others under the class name of the object's type.
  const Case cases[] = {
      {"extended data longer than the object", {19, 0x20, 0, 5000, 3, 0}, "LINE"},
      {"size past the end of the file", {19, 0x20, 0, 0, -1, 0x7000}, "object"},
      {"size 0", {18, 0x20, 0, 0, -1, -1000}, "object"},
      {"handle other than the map's", {18, 0x20, 0x99, 0, -1, 0}, "CIRCLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDwgTestFile f;
    f.Objects = {{51, 0x10}, c.object};
    TLoaded loaded = Load(f.Build());
    const TkqLoadReport& report = loaded.c().Report;
    EXPECT_EQ(report.Count(TkqReportKind::Dropped, c.dropped), 1);
    // The layer before the failing object is still loaded.
    EXPECT_NE(loaded.ref->FindLayer("0"), nullptr);
    for (const auto& e : report.Entries()) {
      if (e.Kind == TkqReportKind::Dropped) {
        // Every dropped entry records in First the offset of the failing object, the second one in
        // the file.
        EXPECT_EQ(e.First, f.ObjectOffsets[1]);
      }
    }
  }
}

TEST(DWGReaderTest, EveryTruncationLoadsOrIsRefused) {
  TDwgTestFile f = ThreeEntities();
  f.WithPreview = true;
  f.Classes = {{500, "LWPOLYLINE", 0x1F2}};
  const std::string bytes = f.Build();
  // Every prefix, from empty to one byte short, must either load or throw EdwgError; any other
  // exception or a crash fails the test, and the result is not checked.
  for (size_t n = 0; n < bytes.size(); ++n) {
    try {
      Load(bytes.substr(0, n));
    } catch (const EdwgError&) {
    }
  }
}

// A reader with a reader object for LINE, to prove the loading machinery.
class TLineObject : public TdwgObject {
 public:
  // Lines are placed into the converter's entities section.
  TkqDXFEntity* GetOwnerContainer(TdwgReader& reader) override {
    return reader.Converter().EntitiesSection();
  }
  // Reads one RL value and keeps nothing of it.
  void ReadData(TBitReader& bits) override { bits.RL(); }
  void ResolveReferences(TdwgReader& reader) override {
    // A reference to another object loads it on demand, once.
    Layer = reader.GetObject(0x21);
  }
  // Set by ResolveReferences to the object of handle 0x21, the second line.
  TkqDXFEntity* Layer = nullptr;
};

class TLineReader : public TdwgReader {
 public:
  using TdwgReader::TdwgReader;
  int Made = 0;

 protected:
  // Only type 19 gets a reader, with a TkqDXFLine model; nullptr for any other type leaves that
  // object unsupported, as the CIRCLE count shows, and Made counts the readers created.
  std::unique_ptr<TdwgObject> CreateObjectReader(int type) override {
    if (type != 19) return nullptr;
    ++Made;
    auto object = std::make_unique<TLineObject>();
    object->Model = std::make_unique<TkqDXFLine>();
    return object;
  }
};

TEST(DWGReaderTest, ObjectsLoadOnceByHandleIntoTheirOwners) {
  TDwgTestFile f = ThreeEntities();
  TLoaded loaded;
  loaded.c().SetSource(f.Build());
  TLineReader reader(loaded.c());
  reader.Read();
  // Made is 2 although 0x20 asks for 0x21 while resolving and 0x21 asks for itself: each handle is
  // loaded once, and a later request finds it already loaded.
  EXPECT_EQ(reader.Made, 2);
  // Only the lines reach the model, since the circle has no reader here.
  EXPECT_EQ(loaded.ref->EntitiesSection()->Count(), 2);
  EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Unsupported, "LINE"), 0);
  EXPECT_EQ(loaded.c().Report.Count(TkqReportKind::Unsupported, "CIRCLE"), 1);
  // Every map entry ends up marked Loaded, including those that had no reader.
  for (const TdwgMapEntry& e : reader.Map()) EXPECT_TRUE(e.Loaded);
  EXPECT_EQ(reader.GetObject(0x21), reader.Map()[2].Object);
  // A handle absent from the map gives nullptr.
  EXPECT_EQ(reader.GetObject(0x999), nullptr);
}

TEST(DWGReaderTest, StopRequestEndsTheObjectPass) {
  TDwgTestFile f = ThreeEntities();
  TLoaded loaded;
  loaded.c().SetSource(f.Build());
  int seen = 0;
  // The callback requests the stop on its second call; the objects counted afterwards come to
  // exactly two.
  loaded.c().OnProgress = [&seen](TkqDXFConverter& c) {
    if (++seen == 2) c.StopLoading();
  };
  TdwgReader reader(loaded.c());
  reader.Read();
  int64_t counted = 0;
  for (const auto& [name, n] : loaded.c().Structure.ObjectCounts) counted += n;
  EXPECT_EQ(counted, 2);
}

TEST(DWGReaderTest, PreviewBitmapFindsItsPixelsWithoutTheImageSize) {
  TDwgTestFile f = ThreeEntities();
  f.WithPreview = true;
  TLoaded loaded;
  loaded.c().SetSource(f.Build());
  TdwgReader reader(loaded.c());
  // PreviewOnly reads the preview bitmap and no objects.
  reader.PreviewOnly = true;
  reader.Read();
  const std::string& bmp = loaded.c().PreviewBitmap;
  // A 14-byte file header, a 40-byte info header, a 1024-byte colour table and 8 bytes of pixels.
  ASSERT_EQ(bmp.size(), 14u + 40 + 1024 + 8);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  const auto at = [&bmp](size_t i) { return static_cast<uint8_t>(bmp[i]); };
  // The little-endian pixel offset at bytes 10 and 11 must point past the headers and the colour
  // table, 14 + 40 + 1024 = 1078, worked out without a stored image size.
  EXPECT_EQ(at(10) | (at(11) << 8), 14 + 40 + 1024);
  EXPECT_TRUE(loaded.c().Structure.ObjectCounts.empty());  // no objects in preview mode

  TDwgTestFile outside = ThreeEntities();
  outside.WithPreview = true;
  // Moving the preview start 0x100000 bytes on puts it outside the file: no bitmap is made, and
  // although PreviewOnly is set, the objects are then read.
  outside.PreviewStartDelta = 0x100000;
  TLoaded none;
  none.c().SetSource(outside.Build());
  TdwgReader reader2(none.c());
  reader2.PreviewOnly = true;
  reader2.Read();
  EXPECT_TRUE(none.c().PreviewBitmap.empty());
  EXPECT_EQ(none.c().Structure.ObjectCounts.at("LINE"), 2);  // read as if there were none
}

}  // namespace
}  // namespace draftwell
