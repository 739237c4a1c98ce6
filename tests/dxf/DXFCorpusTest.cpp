// Every DXF drawing of the shared corpus, read in place: it loads (or fails with the
// reader's message), its sections are found, the header accessors give the file's
// values and the simple entities agree with an independent count of the records.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "TestSupport.h"
#include "geometry/TextHelpers.h"
#include "model/Layout.h"
#include "model/Tables.h"
#include "model/Text.h"

namespace draftwell {
namespace {

// What a plain pairwise scan of the text finds, without the reader under test.
struct Scan {
  std::set<std::string> sections;
  std::set<std::string> drawingKinds;         // record names in ENTITIES and BLOCKS
  std::map<std::string, std::string> header;  // "$VAR/code" -> value
  std::map<std::string, int> entities;        // record name -> count in ENTITIES
  std::map<std::string, int> texts;  // TEXT, ATTDEF, ATTRIB -> count in ENTITIES and BLOCKS
};

Scan ScanDxf(const std::string& text) {
  Scan scan;
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  std::string section, variable;
  bool wantName = false;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string_view codeText = TrimText(lines[i]);
    const std::string value(TrimText(lines[i + 1]));
    const int code = ParseIntDef(codeText, -9999);
    if (code == 0) {
      if (value == "EOF") break;
      if (value == "SECTION") wantName = true;
      if (value == "ENDSEC") section.clear();
      if ((section == "ENTITIES" || section == "BLOCKS") && value != "ENDSEC") {
        scan.drawingKinds.insert(value);
        if (value == "TEXT" || value == "ATTDEF" || value == "ATTRIB") ++scan.texts[value];
      }
      if (section == "ENTITIES" && value != "VERTEX" && value != "ATTRIB" && value != "SEQEND") {
        ++scan.entities[value];
      }
    } else if (code == 2 && wantName) {
      section = value;
      scan.sections.insert(value);
      wantName = false;
    } else if (section == "HEADER" && code == 9) {
      variable = value;
    } else if (section == "HEADER" && !variable.empty()) {
      scan.header.emplace(variable + "/" + std::to_string(code), value);
    }
  }
  return scan;
}

// Records whose count in the entities section the reader must reproduce, by model class.
const std::vector<std::pair<std::string, std::string>>& CountedRecords() {
  static const std::vector<std::pair<std::string, std::string>> records = {
      {"LINE", "TkqDXFLine"},         {"POINT", "TkqDXFPoint"},
      {"SOLID", "TkqDXFSolid"},       {"3DFACE", "TkqDXF3dFace"},
      {"POLYLINE", "TkqDXFPolyline"}, {"LWPOLYLINE", "TkqDXFLWPolyline"},
      {"CIRCLE", "TkqDXFCircle"},     {"ARC", "TkqDXFArc"},
      {"ELLIPSE", "TkqDXFEllipse"},   {"SPLINE", "TkqDXFSpline"},
      {"INSERT", "TkqDXFInsert"},     {"TEXT", "TkqDXFText"},
      {"ATTDEF", "TkqDXFAttdef"}};
  return records;
}

// Records of a counted name in ENTITIES; traces are read as solids, 3-D lines as lines.
int Expected(const Scan& scan, const std::string& record) {
  int n = 0;
  const std::string alias = record == "SOLID" ? "TRACE" : record == "LINE" ? "3DLINE" : "";
  for (const std::string& name : {record, alias}) {
    auto it = scan.entities.find(name);
    if (it != scan.entities.end()) n += it->second;
  }
  return n;
}

int ClassCount(const TkqDXFGroup* group, std::string_view className) {
  int n = 0;
  for (const auto& child : group->Children) n += child->ClassName() == className;
  return n;
}

TEST(DXFCorpusTest, EveryDrawingLoadsWithItsSectionsHeaderAndSimpleEntities) {
  const auto files = test::CorpusFiles("dxf", ".dxf");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  const auto& kCounted = CountedRecords();
  int loaded = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = test::ReadFile(path);
    TkqConverterRef conv = MakeConverter();
    try {
      LoadDXF(*conv, text);
    } catch (const EdxfError& e) {
      // Refused by name: the AutoCAD 1.4 text dump that carries the extension without
      // being DXF.
      const std::string message = e.what();
      EXPECT_TRUE(message.rfind("not a DXF file", 0) == 0 &&
                  path.string().find("r1.4") != std::string::npos)
          << message;
      continue;
    }
    ++loaded;
    conv->UpdateExtents();
    // A binary file is scanned in its text form, the converter's source after the load.
    const Scan scan = ScanDxf(std::string(conv->Source()));
    for (const char* name : {"TABLES", "BLOCKS", "ENTITIES"}) {
      if (!scan.sections.count(name)) continue;
      const int index = std::string(name) == "TABLES" ? 0 : std::string(name) == "BLOCKS" ? 1 : 2;
      EXPECT_EQ(static_cast<TkqDXFSection*>(conv->Section(index))->Name, name);
    }
    if (scan.sections.count("HEADER")) {
      bool found = false;
      for (const auto& s : conv->RootSection()->Children)
        found |= static_cast<TkqDXFSection*>(s.get())->Name == "HEADER";
      EXPECT_TRUE(found);
    }
    auto header = [&scan](const char* key) {
      auto it = scan.header.find(key);
      return it == scan.header.end() ? std::string() : it->second;
    };
    EXPECT_EQ(std::string(TrimText(conv->HeaderValue("$ACADVER", 1))), header("$ACADVER/1"));
    const std::string lt = header("$LTSCALE/40");
    const double ltExpected = lt.empty() || ParseFloatDef(lt, 1) == 0 ? 1 : ParseFloatDef(lt, 1);
    EXPECT_DOUBLE_EQ(conv->LineTypeScale(), ltExpected);
    const std::string tile = header("$TILEMODE/70");
    if (!tile.empty() && ParseIntDef(tile, 1) != 0) {
      EXPECT_EQ(conv->TileLayout(), 0);
    }
    for (const auto& [record, className] : kCounted) {
      const int expected = Expected(scan, record);
      EXPECT_EQ(ClassCount(conv->EntitiesSection(), className), expected) << record;
    }
    for (int i = 0; i < conv->LayoutCount(); ++i) {
      const TBox3 box = conv->Layout(i)->Box;
      if (!IsBadBox3(box)) {
        EXPECT_TRUE(IsFinite3(box.TopLeft) && IsFinite3(box.BottomRight));
      }
    }
  }
  EXPECT_GE(loaded, static_cast<int>(files.size()) - 1);
}

// The class counts of `draftwell info --json` ("entities": {"TkqDXFLine": 3, ...}).
std::map<std::string, int> JsonCounts(const std::string& json,
                                      const std::string& key = "entities") {
  std::map<std::string, int> counts;
  size_t at = json.find("\"" + key + "\": {");
  if (at == std::string::npos) return counts;
  const size_t end = json.find('}', at);
  at += key.size() + 5;
  while (at < end) {
    const size_t q1 = json.find('"', at);
    if (q1 == std::string::npos || q1 > end) break;
    const size_t q2 = json.find('"', q1 + 1);
    const size_t colon = json.find(':', q2);
    counts[json.substr(q1 + 1, q2 - q1 - 1)] = ParseIntDef(
        TrimText(json.substr(colon + 1, json.find_first_of(",}", colon) - colon - 1)), -1);
    at = json.find_first_of(",}", colon) + 1;
  }
  return counts;
}

std::string RunInfo(const std::filesystem::path& path, int& status) {
  std::string command = DRAFTWELL_CLI;
  command += " info --json '";
  command += path.string();
  command += "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(DXFCorpusTest, InfoCommandCountsWhatTheFilesHold) {
  const auto files = test::CorpusFiles("dxf", ".dxf");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    int status = 0;
    const std::string json = RunInfo(path, status);
    std::string text = test::ReadFile(path);
    if (path.string().find("r1.4") != std::string::npos) {
      EXPECT_EQ(status, 1);
      continue;
    }
    ASSERT_EQ(status, 0) << json;
    const std::map<std::string, int> counts = JsonCounts(json);
    if (text.starts_with("AutoCAD Binary DXF")) text = test::LoadDxfText(text)->Source();
    const Scan scan = ScanDxf(text);
    for (const auto& [record, className] : CountedRecords()) {
      auto actual = counts.find(className);
      EXPECT_EQ(actual == counts.end() ? 0 : actual->second, Expected(scan, record)) << record;
    }
    // Texts, definitions and attributes everywhere: none is lost on the way.
    const std::map<std::string, int> texts = JsonCounts(json, "texts");
    for (const char* record : {"TEXT", "ATTDEF", "ATTRIB"}) {
      auto expected = scan.texts.find(record);
      auto actual = texts.find(record);
      EXPECT_EQ(actual == texts.end() ? -1 : actual->second,
                expected == scan.texts.end() ? 0 : expected->second)
          << record;
    }
  }
}

// Every text that has something to show is laid out: a finite box, and a matrix that
// carries its glyphs there (a text no font can measure would sit at its point).
TEST(DXFCorpusTest, EveryTextIsLaidOut) {
  const auto files = test::CorpusFiles("dxf", ".dxf");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  int texts = 0;
  for (const auto& path : files) {
    const std::string text = test::ReadFile(path);
    TkqConverterRef conv = MakeConverter();
    try {
      LoadDXF(*conv, text);
    } catch (const EdxfError&) {
      continue;  // the refusals of EveryDrawingLoads...
    }
    std::vector<const TkqDXFGroup*> groups = {conv->EntitiesSection()};
    if (const TkqDXFSection* blocks = conv->BlocksSection())
      for (const auto& b : blocks->Children) groups.push_back(dynamic_cast<TkqDXFGroup*>(b.get()));
    for (const TkqDXFGroup* group : groups) {
      if (!group) continue;
      for (const auto& child : group->Children) {
        const auto* t = dynamic_cast<const TkqDXFText*>(child.get());
        if (!t || TrimText(t->Text).empty()) continue;
        SCOPED_TRACE(path.string() + ": " + t->Text);
        ++texts;
        EXPECT_FALSE(IsBadBox3(t->Box));
        EXPECT_TRUE(t->SHXLaidOut);
        EXPECT_TRUE(IsFinite3(t->Box.TopLeft) && IsFinite3(t->Box.BottomRight));
      }
    }
  }
  EXPECT_GT(texts, 1000);
}

// Model-space extents against the header's $EXTMIN/$EXTMAX, for drawings made only of
// entity kinds whose geometry is built. Files known to differ are listed with why.
TEST(DXFCorpusTest, ModelExtentsAgreeWithTheHeader) {
  const auto files = test::CorpusFiles("dxf", ".dxf");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  const std::set<std::string> built = {
      "LINE",   "POINT", "SOLID",   "3DFACE", "POLYLINE", "VERTEX", "SEQEND", "LWPOLYLINE",
      "CIRCLE", "ARC",   "ELLIPSE", "SPLINE", "INSERT",   "BLOCK",  "ENDBLK", "EOF"};
  const std::map<std::string, std::string> knownDifferences = {
      {"circle_radius_le_0.dxf", "written by ezdxf with its default extents of +-100"},
      {"data_cc_dxflib.dxf", "written by dxflib, which does not measure the drawing"},
      {"Constraints.dxf", "extents of constraint geometry deleted before saving"},
      {"Constraints_12.dxf", "extents of constraint geometry deleted before saving"},
      {"expl_BlockClipped.dxf", "the block was edited after the extents were saved"},
      {"expl_BlockClipped_OriginOffset.dxf", "the block was edited after the extents were saved"},
      {"data_POLI-ALL210_12.DXF",
       "a wide polyline whose first vertex names no width draws every segment with the "
       "polyline's default width, which widens its box"},
  };
  int compared = 0;
  for (const auto& path : files) {
    std::string text = test::ReadFile(path);
    if (text.starts_with("AutoCAD Binary DXF")) text = test::LoadDxfText(text)->Source();
    const Scan scan = ScanDxf(text);
    auto value = [&scan](const char* key) {
      auto it = scan.header.find(key);
      return it == scan.header.end() ? std::nan("") : ParseFloatDef(it->second, std::nan(""));
    };
    const double x0 = value("$EXTMIN/10"), y0 = value("$EXTMIN/20");
    const double x1 = value("$EXTMAX/10"), y1 = value("$EXTMAX/20");
    if (!(x1 >= x0 && y1 >= y0) || std::fabs(x0) > 1e19 || std::fabs(x1) > 1e19) continue;
    bool onlyBuilt = true;
    for (const std::string& kind : scan.drawingKinds) onlyBuilt &= built.count(kind) > 0;
    // Points do not count for extents.
    const bool measurable = scan.entities.size() > scan.entities.count("POINT");
    if (!onlyBuilt || !measurable || knownDifferences.count(path.filename().string())) continue;
    SCOPED_TRACE(path.string());
    TkqConverterRef conv = MakeConverter();
    LoadDXF(*conv, text);
    conv->UpdateExtents();
    const TBox3 box = conv->Layout(0)->Box;
    ASSERT_FALSE(IsBadBox3(box));
    const double size = std::max({x1 - x0, y1 - y0, 1e-9});
    EXPECT_NEAR(box.TopLeft.X, x0, 0.01 * size);
    EXPECT_NEAR(box.BottomRight.Y, y0, 0.01 * size);
    EXPECT_NEAR(box.BottomRight.X, x1, 0.01 * size);
    EXPECT_NEAR(box.TopLeft.Y, y1, 0.01 * size);
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

// The one binary DXF of the corpus, against what ezdxf 0.18 reports for it: release 12,
// three lines in model space and the header's extents. Its layer table holds "0" only
// (ezdxf adds a "Defpoints" layer of its own when it loads a file).
TEST(DXFCorpusTest, TheBinaryDrawingHoldsWhatEzdxfFinds) {
  const std::filesystem::path path = test::CorpusDir() / "dxf/ezdxf/data_bin_dxf_r12.dxf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file " << path;
  TkqConverterRef conv = test::LoadDxfText(test::ReadFile(path));
  EXPECT_EQ(std::string(TrimText(conv->HeaderValue("$ACADVER", 1))), "AC1009");
  EXPECT_EQ(conv->EntityCount(), 3);
  EXPECT_EQ(ClassCount(conv->EntitiesSection(), "TkqDXFLine"), 3);
  std::vector<std::string> layers;
  for (const auto& layer : conv->Layers()->Children)
    layers.push_back(static_cast<TkqDXFLayer*>(layer.get())->Name);
  EXPECT_EQ(layers, std::vector<std::string>{"0"});
  EXPECT_TRUE(conv->Report.Empty());
  conv->UpdateExtents();
  const TBox3 box = conv->Layout(0)->Box;
  EXPECT_NEAR(box.TopLeft.X, 335.7175512218761, 1e-9);
  EXPECT_NEAR(box.BottomRight.Y, 304.2703520470918, 1e-9);
  EXPECT_NEAR(box.BottomRight.X, 595.8780802828901, 1e-9);
  EXPECT_NEAR(box.TopLeft.Y, 439.7706275997033, 1e-9);
}

}  // namespace
}  // namespace draftwell
