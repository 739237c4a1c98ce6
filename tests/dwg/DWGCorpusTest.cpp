// The DWG files of the shared corpus: every file of releases 13 to 2000 opens, and what
// the reader finds agrees with the same drawing saved as DXF, and with LibreDWG's reading
// of the same file (its figures written into the table below). Files of other releases
// are refused with a message that names the release.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "dwg/DWG.h"
#include "dwg/DWGConverter.h"
#include "formats/AllFormats.h"
#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/Dimensions.h"
#include "model/MText.h"
#include "model/Tables.h"
#include "render/DWGImage.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

using TkqReportKind = TkqLoadReport::TkqReportKind;

// Exceptions from LoadFromFile reach the caller. OtherReleasesAreRefusedByName and
// CutFilesLoadOrAreRefused rely on that.
std::unique_ptr<TkqDWGImage> OpenDwg(const std::filesystem::path& file) {
  auto image = std::make_unique<TkqDWGImage>();
  image->LoadFromFile(file.string());
  return image;
}

// rfind(prefix, 0) == 0 tests for a prefix, so "R2000_AC1015" matches and "R2004_AC1018" does not.
bool IsReadRelease(const std::filesystem::path& file) {
  const std::string folder = file.parent_path().filename().string();
  return folder.rfind("R13_", 0) == 0 || folder.rfind("R14_", 0) == 0 ||
         folder.rfind("R2000_", 0) == 0;
}

TEST(DWGCorpusTest, EveryFileOfReleases13To2000Opens) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  int opened = 0;
  for (const auto& file : files) {
    // Files of other releases are covered by OtherReleasesAreRefusedByName.
    if (!IsReadRelease(file)) continue;
    SCOPED_TRACE(file.string());
    auto image = OpenDwg(file);
    const TkqDWGConverter& c = image->DwgConverter();
    const TdwgStructure& s = c.Structure;
    // The folder names the version: "R2000_AC1015".
    EXPECT_EQ(s.Version, file.parent_path().filename().string().substr(
                             file.parent_path().filename().string().find('_') + 1));
    EXPECT_TRUE(s.Header.Read);
    EXPECT_FALSE(s.Classes.empty());
    EXPECT_GT(s.MapEntries, 0);
    int64_t counted = 0;
    for (const auto& [name, n] : s.ObjectCounts) counted += n;
    EXPECT_EQ(counted, s.MapEntries);  // every object of the map was reached and typed
    // No object of the file may be dropped.
    EXPECT_EQ(c.Report.Total(TkqReportKind::Dropped), 0);
    // The only warnings allowed name pictures the drawings place but the corpus lacks.
    for (const std::string& w : c.Report.Warnings()) EXPECT_EQ(w.rfind("image file", 0), 0u) << w;
    ++opened;
  }
  // The number of files in the read releases; any other number means files were added, removed or
  // skipped.
  EXPECT_EQ(opened, 24);
}

// LibreDWG's reading of each file: objects in the map, LINE, LAYER and BLOCK_HEADER
// objects, and the header's PDMODE and DIMASZ.
struct LibreDwgFigures {
  const char* file;
  int64_t objects;
  int64_t lines;
  int64_t layers;
  int64_t blocks;
  int pdMode;
  double dimAsz;
};

// Paths are relative to the corpus's dwg folder. dimAsz is compared with exact equality, so each
// value must equal the double the reader produces.
constexpr LibreDwgFigures kLibreDwg[] = {
    {"R13_AC1012/libredwg_example_r13.dwg", 5785, 1367, 5, 18, 0, 2.5},
    {"R14_AC1014/acadsharp_sample_AC1014.dwg", 1242, 98, 21, 27, 34, 0.18},
    {"R14_AC1014/libredwg_example_r14.dwg", 832, 68, 5, 16, 0, 2.5},
    {"R14_AC1014/libredwg_r14_Constraints.dwg", 321, 1, 1, 3, 0, 0.18},
    {"R14_AC1014/libredwg_r14_Leader.dwg", 346, 4, 1, 4, 0, 0.18},
    {"R2000_AC1015/acadsharp_sample_AC1015.dwg", 1047, 98, 21, 27, 34, 0.18},
    {"R2000_AC1015/libredwg_2000_Arc.dwg", 222, 0, 1, 3, 0, 0.18},
    {"R2000_AC1015/libredwg_2000_ConstructionLine.dwg", 223, 0, 1, 3, 0, 0.18},
    {"R2000_AC1015/libredwg_2000_Point.dwg", 223, 0, 1, 3, 0, 0.18},
    {"R2000_AC1015/libredwg_2000_PolyLine2D.dwg", 276, 4, 2, 11, 0, 2.5},
    {"R2000_AC1015/libredwg_2000_Text.dwg", 223, 0, 1, 3, 0, 0.18},
    {"R2000_AC1015/libredwg_example_2000.dwg", 750, 68, 5, 16, 0, 2.5},
    {"R2000_AC1015/libredwg_sample_2000.dwg", 61, 3, 2, 3, 0, 2.5},
};

// Gives 0 for a name the reader never counted, so a file without lines compares as 0 rather than
// failing the lookup.
int64_t CountOf(const TdwgStructure& s, const std::string& name) {
  const auto it = s.ObjectCounts.find(name);
  return it == s.ObjectCounts.end() ? 0 : it->second;
}

TEST(DWGCorpusTest, AgreesWithLibreDwg) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  for (const LibreDwgFigures& f : kLibreDwg) {
    SCOPED_TRACE(f.file);
    auto image = OpenDwg(test::CorpusDir() / "dwg" / f.file);
    const TdwgStructure& s = image->DwgConverter().Structure;
    EXPECT_EQ(s.MapEntries, f.objects);
    EXPECT_EQ(CountOf(s, "LINE"), f.lines);
    EXPECT_EQ(CountOf(s, "LAYER"), f.layers);
    // The reader keys block records as "BLOCK_RECORD"; the blocks column holds LibreDWG's
    // BLOCK_HEADER count.
    EXPECT_EQ(CountOf(s, "BLOCK_RECORD"), f.blocks);
    EXPECT_EQ(s.Header.PdMode, f.pdMode);
    EXPECT_EQ(s.Header.DimAsz, f.dimAsz);
  }
}

// sameExtents says whether the twin's $EXTMIN and $EXTMAX X and Y agree with the DWG header; the
// last twin in kTwins has both flags false.
struct Twin {
  const char* dwg;
  const char* dxf;
  bool sameEntities;  // the DXF was saved from the same state of the drawing
  bool sameExtents;
};

constexpr Twin kTwins[] = {
    {"R13_AC1012/libredwg_example_r13.dwg", "libredwg/example_r13.dxf", false, true},
    {"R14_AC1014/libredwg_example_r14.dwg", "libredwg/example_r14.dxf", false, true},
    {"R14_AC1014/libredwg_r14_Leader.dwg", "libredwg/r14/Leader.dxf", true, true},
    {"R2000_AC1015/acadsharp_sample_AC1015.dwg", "acadsharp/sample_AC1015_ascii.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_Constraints.dwg", "libredwg/2000/Constraints.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_Leader.dwg", "libredwg/2000/Leader.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_PolyLine2D.dwg", "libredwg/2000/PolyLine2D.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_PolyLine3D.dwg", "libredwg/2000/PolyLine3D.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_entities-2d.dwg", "libredwg/2000/entities-2d.dxf", true, true},
    {"R2000_AC1015/libredwg_2000_entities-3d.dwg", "libredwg/2000/entities-3d.dxf", true, true},
    {"R2000_AC1015/libredwg_example_2000.dwg", "libredwg/example_2000.dxf", true, true},
    {"R2000_AC1015/libredwg_sample_2000.dwg", "libredwg/sample_2000.dxf", false, false},
};

// Record names of graphic entities, whose counts a DXF file of the same drawing repeats.
constexpr const char* kEntityNames[] = {
    "3DFACE",   "ARC",    "ATTDEF", "ATTRIB", "CIRCLE",     "DIMENSION", "ELLIPSE",
    "HATCH",    "INSERT", "LEADER", "LINE",   "LWPOLYLINE", "MTEXT",     "POINT",
    "POLYLINE", "SEQEND", "SOLID",  "SPLINE", "TEXT",       "VERTEX",    "VIEWPORT"};

// DXF text is pairs of lines, a group code then a value. Code 0 starts a record, so this counts
// every record by name, sections and tables included; only kEntityNames are used later.
std::map<std::string, int64_t> DxfRecordCounts(const std::string& text) {
  std::map<std::string, int64_t> counts;
  const char* cursor = text.data();
  const char* end = cursor + text.size();
  while (cursor < end) {
    // Both lines are trimmed, so a padded code such as "  0" still compares as "0".
    const std::string_view code = TrimText(ReadTextLine(cursor, end));
    const std::string_view value = TrimText(ReadTextLine(cursor, end));
    if (code == "0") ++counts[std::string(value)];
  }
  return counts;
}

// An absolute tolerance of 1e-9 while |b| is at most 1, relative above that: for b = 2.5 the
// difference may reach 2.5e-9.
bool Near(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

TEST(DWGCorpusTest, AgreesWithItsDxfTwin) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  for (const Twin& t : kTwins) {
    SCOPED_TRACE(t.dwg);
    auto image = OpenDwg(test::CorpusDir() / "dwg" / t.dwg);
    const TdwgStructure& s = image->DwgConverter().Structure;
    const std::string text = test::ReadFile(test::CorpusDir() / "dxf" / t.dxf);
    ASSERT_FALSE(text.empty());
    // A plain DXF converter reads the twin's text. HeaderValue looks up a header variable by name
    // and group code.
    TkqConverterRef dxf = MakeConverter();
    dxf->SetSource(text);
    auto header = [&dxf](const char* name, int code) {
      // A variable the DXF lacks, or one whose value does not parse, gives -12345, so the
      // comparison fails unless the DWG holds that same number.
      return ParseFloatDef(TrimText(dxf->HeaderValue(name, code)), -12345);
    };
    // TileMode and PdMode are compared exactly with the parsed double.
    EXPECT_EQ(s.Header.TileMode, header("$TILEMODE", 70));
    EXPECT_EQ(s.Header.PdMode, header("$PDMODE", 70));
    EXPECT_TRUE(Near(s.Header.LtScale, header("$LTSCALE", 40)));
    EXPECT_TRUE(Near(s.Header.DimScale, header("$DIMSCALE", 40)));
    EXPECT_TRUE(Near(s.Header.DimAsz, header("$DIMASZ", 40)));
    // Both readings must choose the same code page for their texts.
    EXPECT_EQ(image->Converter().CodePage(), dxf->CodePage());
    if (t.sameExtents) {
      // X and Y; one twin was saved with a Z that moved.
      EXPECT_TRUE(Near(s.Header.ExtMin.X, header("$EXTMIN", 10)));
      EXPECT_TRUE(Near(s.Header.ExtMin.Y, header("$EXTMIN", 20)));
      EXPECT_TRUE(Near(s.Header.ExtMax.X, header("$EXTMAX", 10)));
      EXPECT_TRUE(Near(s.Header.ExtMax.Y, header("$EXTMAX", 20)));
    }
    if (!t.sameEntities) continue;
    // A name the DXF never lists must have a DWG count of 0.
    const auto dxfCounts = DxfRecordCounts(text);
    for (const char* name : kEntityNames) {
      const auto it = dxfCounts.find(name);
      EXPECT_EQ(CountOf(s, name), it == dxfCounts.end() ? 0 : it->second) << name;
    }
  }
}

TEST(DWGCorpusTest, OtherReleasesAreRefusedByName) {
  // Files of releases outside 13 to 2000.
  const auto files = test::CorpusFiles("dwg/outside_supported_range", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    try {
      // A load that returns instead of throwing fails the test.
      OpenDwg(file);
      ADD_FAILURE() << "opened";
    } catch (const EdwgError& e) {
      const std::string message = e.what();
      // The message must hold all three fragments.
      EXPECT_NE(message.find("Unsupported"), std::string::npos);
      EXPECT_NE(message.find("unsupported release"), std::string::npos);
      EXPECT_NE(message.find("AutoCAD"), std::string::npos);
    }
  }
}

TEST(DWGCorpusTest, CutFilesLoadOrAreRefused) {
  const auto files = test::CorpusFiles("dwg/R2000_AC1015", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  // One release-2000 file cut at every 97th byte, from the empty prefix upward.
  const std::string bytes =
      test::ReadFile(test::CorpusDir() / "dwg" / "R2000_AC1015" / "libredwg_2000_entities-2d.dwg");
  ASSERT_FALSE(bytes.empty());
  // Cut inside the header, the classes, the objects and the map.
  for (size_t n = 0; n < bytes.size(); n += 97) {
    // Each prefix gets a fresh converter, so no state carries from one cut to the next. The
    // static_cast relies on MakeDWGConverter returning a TkqDWGConverter.
    TkqConverterRef ref = MakeDWGConverter();
    auto& c = static_cast<TkqDWGConverter&>(*ref);
    c.SetSource(bytes.substr(0, n));
    // Only EdwgError is caught. A prefix may load or be refused, but any other exception or a
    // crash fails the test; nothing else is asserted.
    try {
      TdwgReader reader(c);
      reader.Read();
    } catch (const EdwgError&) {
    }
  }
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

TEST(DWGCorpusTest, PreviewModeShowsTheEmbeddedBitmap) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  RegisterAllFormats();
  int shown = 0;
  for (const auto& file : files) {
    if (!IsReadRelease(file)) continue;
    SCOPED_TRACE(file.string());
    // PreviewMode is a shared flag. It is set for each load and cleared on every path, including a
    // rethrown exception, so no later load or test runs in preview mode.
    PreviewMode() = true;
    std::unique_ptr<TkqDWGImage> image;
    try {
      image = OpenDwg(file);
    } catch (...) {
      PreviewMode() = false;
      throw;
    }
    PreviewMode() = false;
    const TdwgStructure& s = image->DwgConverter().Structure;
    // A file with no embedded bitmap must give no preview at all.
    if (s.Preview.BitmapSize == 0) {
      EXPECT_EQ(image->Preview(), nullptr);
      continue;
    }
    ASSERT_NE(image->Preview(), nullptr);
    EXPECT_GT(image->Width(), 16);
    EXPECT_GT(image->Height(), 16);
    EXPECT_TRUE(s.ObjectCounts.empty());  // the objects were not read
    // When DRAFTWELL_DWG_PREVIEW_DIR is set, each bitmap is written into that folder as the file's
    // stem with ".bmp", for inspection; nothing about it is checked.
    if (std::getenv("DRAFTWELL_DWG_PREVIEW_DIR")) {
      std::ofstream out(std::filesystem::path(std::getenv("DRAFTWELL_DWG_PREVIEW_DIR")) /
                            (file.stem().string() + ".bmp"),
                        std::ios::binary);
      out << image->DwgConverter().PreviewBitmap;
    }
    ++shown;
  }
  // Given the 24 files that open, exactly one of them holds no bitmap.
  EXPECT_EQ(shown, 23);
}

}  // namespace
}  // namespace draftwell

namespace draftwell {
namespace {

// The properties of one entity as AutoCAD listed them next to the file: "Name = value",
// values as numbers, lists of numbers in brackets (cut off by "...") or quoted texts.
struct DumpedEntity {
  // Numbers keeps each numeric property's values in listed order; Texts keeps quoted values
  // without their quotes. Both are keyed by the name without " (RO)".
  std::map<std::string, std::vector<double>> Numbers;
  std::map<std::string, std::string> Texts;
};

DumpedEntity ReadDump(const std::string& text) {
  DumpedEntity d;
  const char* cursor = text.data();
  const char* end = cursor + text.size();
  while (cursor < end) {
    std::string_view line = TrimText(ReadTextLine(cursor, end));
    // Only lines starting with a semicolon and three spaces hold properties; every other line is
    // skipped.
    if (line.rfind(";   ", 0) != 0) continue;
    line.remove_prefix(4);
    const size_t eq = line.find(" = ");
    if (eq == std::string_view::npos) continue;
    std::string name(line.substr(0, eq));
    // Read-only properties are listed as "Name (RO)". The suffix is dropped so lookups use the
    // plain name.
    if (name.size() > 5 && name.substr(name.size() - 5) == " (RO)") name.resize(name.size() - 5);
    std::string_view value = line.substr(eq + 3);
    if (!value.empty() && value.front() == '"') {
      // The first and last characters are taken as the quotes; nothing between them is unescaped.
      d.Texts[name] = std::string(value.substr(1, value.size() - 2));
      continue;
    }
    // A bracketed list loses its brackets and is then read like a plain sequence of numbers.
    if (!value.empty() && value.front() == '(') value = value.substr(1, value.size() - 2);
    // Creates the entry even when no number follows, so such a property later gives "nothing
    // listed" in Matches.
    std::vector<double>& numbers = d.Numbers[name];
    std::istringstream in{std::string(value)};
    std::string token;
    // Stops at "...", where the dump cut a long list, and at the first token that is not wholly a
    // number, keeping what came before: "(1.5 2 ...)" gives {1.5, 2}.
    while (in >> token && token != "...") {
      char* stop = nullptr;
      const double v = std::strtod(token.c_str(), &stop);
      if (*stop != '\0') break;
      numbers.push_back(v);
    }
  }
  return d;
}

// The dump rounds to six significant digits.
::testing::AssertionResult Matches(const std::vector<double>& listed, std::vector<double> read) {
  if (listed.empty()) return ::testing::AssertionFailure() << "nothing listed";
  // The model may hold more values than the dump listed before its "..."; only the listed prefix
  // is compared.
  if (read.size() < listed.size())
    return ::testing::AssertionFailure()
           << read.size() << " values, " << listed.size() << " listed";
  for (size_t i = 0; i < listed.size(); ++i)
    if (std::fabs(listed[i] - read[i]) > 1e-5 * std::max(1.0, std::fabs(listed[i])) + 1e-4)
      return ::testing::AssertionFailure()
             << "value " << i << ": " << read[i] << ", listed " << listed[i];
  return ::testing::AssertionSuccess();
}

// 180 / pi. The model's arc angles are divided by it before the comparison, taking them from
// degrees to the dump's radians.
constexpr double kRadToDegTest = 57.29577951308232;

std::vector<double> Xyz(const TPoint3& p) {
  return {p.X, p.Y, p.Z};
}

TEST(DWGCorpusTest, EntitiesHaveTheValuesAutoCadListed) {
  const auto dumps = test::CorpusFiles("dwg/R2000_AC1015", ".txt");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(dumps);
  int checked = 0;
  for (const auto& dump : dumps) {
    SCOPED_TRACE(dump.string());
    // Each dump describes one entity, and the drawing it came from shares the dump's stem with
    // ".dwg".
    const DumpedEntity d = ReadDump(test::ReadFile(dump));
    auto image = OpenDwg(std::filesystem::path(dump).replace_extension(".dwg"));
    const TkqDXFConverter& c = image->Converter();
    // at() throws when a dump lacks ObjectName or Handle, which fails the test at that file.
    const std::string kind = d.Texts.at("ObjectName");
    const auto handle = static_cast<int32_t>(std::stoul(d.Texts.at("Handle"), nullptr, 16));
    TkqDXFEntity* found = nullptr;
    for (const auto& e : c.EntitiesSection()->Children)
      if (e->GetHandle() == handle) found = e.get();
    ASSERT_NE(found, nullptr) << kind;
    if (kind == "AcDbMText") {
      // A dynamic_cast to a reference throws std::bad_cast if the entity has another model class.
      const auto& mtext = dynamic_cast<const TkqDXFMText&>(*found);
      EXPECT_TRUE(Matches(d.Numbers.at("InsertionPoint"), Xyz(mtext.Point)));
      EXPECT_TRUE(Matches(d.Numbers.at("Height"), {mtext.Height}));
      EXPECT_TRUE(Matches(d.Numbers.at("AttachmentPoint"), {double(mtext.Attachment)}));
      EXPECT_EQ(d.Texts.at("TextString"), mtext.Text);
      // The text is laid out into the entity's block, which must not be empty.
      EXPECT_FALSE(mtext.Block->Children.empty());
    } else if (kind == "AcDbLine") {
      const auto& line = dynamic_cast<const TkqDXFLine&>(*found);
      EXPECT_TRUE(Matches(d.Numbers.at("StartPoint"), Xyz(line.Point1)));
      EXPECT_TRUE(Matches(d.Numbers.at("EndPoint"), Xyz(line.Point2)));
    } else if (kind == "AcDbXline" || kind == "AcDbRay") {
      const auto& line = dynamic_cast<const TkqDXFXLine&>(*found);
      EXPECT_EQ(line.IsRay(), kind == "AcDbRay");
      EXPECT_TRUE(Matches(d.Numbers.at("BasePoint"), Xyz(line.Point1)));
      EXPECT_TRUE(Matches(d.Numbers.at("DirectionVector"), Xyz(line.Point2)));
    } else if (kind == "AcDbPoint") {
      EXPECT_TRUE(Matches(d.Numbers.at("Coordinates"),
                          Xyz(dynamic_cast<const TkqDXFPoint&>(*found).Point1)));
    } else if (kind == "AcDbCircle" || kind == "AcDbArc") {
      const auto& circle = dynamic_cast<const TkqDXFCircle&>(*found);
      EXPECT_TRUE(Matches(d.Numbers.at("Center"), Xyz(circle.Point1)));
      EXPECT_TRUE(Matches(d.Numbers.at("Radius"), {circle.Radius}));
      if (kind == "AcDbArc") {
        const auto& arc = dynamic_cast<const TkqDXFArc&>(*found);
        EXPECT_TRUE(Matches(d.Numbers.at("StartAngle"), {arc.StartAngle / kRadToDegTest}));
        EXPECT_TRUE(Matches(d.Numbers.at("EndAngle"), {arc.EndAngle / kRadToDegTest}));
      }
    } else if (kind == "AcDbPolyline" || kind == "AcDb3dPolyline") {
      const auto& poly = dynamic_cast<const TkqDXFPolyline&>(*found);
      std::vector<double> coordinates;
      // Flattens the vertices in order: X and Y for a 2D polyline, plus Z for a 3D one, as the
      // dump lists them.
      for (const TkqDXFVertex& v : poly.Vertices) {
        coordinates.push_back(v.Point.X);
        coordinates.push_back(v.Point.Y);
        if (kind == "AcDb3dPolyline") coordinates.push_back(v.Point.Z);
      }
      EXPECT_TRUE(Matches(d.Numbers.at("Coordinates"), coordinates));
      // Closed is read as a number list; any nonzero first value means closed.
      EXPECT_EQ(poly.IsClosed(), d.Numbers.at("Closed").at(0) != 0);
    } else {
      // A dump of a kind with no branch fails rather than counting as checked.
      ADD_FAILURE() << "no check for " << kind;
    }
    ++checked;
  }
  // At least 10 dumps must reach a check, so an emptied dump folder cannot pass unnoticed.
  EXPECT_GE(checked, 10);
}

// Dimensions draw through the block each names; leaders keep their vertices, their path
// type and their arrowhead flag.
TEST(DWGCorpusTest, DimensionsAndLeadersBecomeTheirModelClasses) {
  const auto files = test::CorpusFiles("dwg", ".dwg");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  auto image = OpenDwg(test::CorpusDir() / "dwg" / "R2000_AC1015" / "libredwg_example_2000.dwg");
  int dims = 0;
  for (int i = 0; i < image->Converter().EntityCount(); ++i)
    if (auto* d = dynamic_cast<TkqDXFDimension*>(image->Converter().Entity(i))) {
      ++dims;
      EXPECT_NE(d->Block, nullptr);
      EXPECT_FALSE(IsBadBox3(d->Box));
    }
  EXPECT_GT(dims, 0);
  // No dimension may be reported as unsupported.
  EXPECT_EQ(image->Converter().Report.Count(TkqReportKind::Unsupported, "DIMENSION"), 0);
  for (const char* file :
       {"R14_AC1014/libredwg_r14_Leader.dwg", "R2000_AC1015/libredwg_2000_Leader.dwg"}) {
    SCOPED_TRACE(file);
    auto leaders = OpenDwg(test::CorpusDir() / "dwg" / file);
    const TkqDXFLeader* leader = nullptr;
    for (int i = 0; i < leaders->Converter().EntityCount(); ++i)
      if (auto* l = dynamic_cast<TkqDXFLeader*>(leaders->Converter().Entity(i))) leader = l;
    ASSERT_NE(leader, nullptr);
    // The drawing's leader is a spline with its arrowhead turned off, as its DXF says.
    EXPECT_EQ(leader->Vertices.size(), 3u);
    EXPECT_TRUE(leader->SplinePath);
    EXPECT_FALSE(leader->HasArrow);
    EXPECT_EQ(leaders->Converter().Report.Count(TkqReportKind::Unsupported, "LEADER"), 0);
  }
}

}  // namespace
}  // namespace draftwell
