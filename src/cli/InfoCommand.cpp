// draftwell info: what a drawing holds, and how long it took to load.

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>

#include "cli/Commands.h"
#include "cli/DwgInfo.h"
#include "cli/LoadForCommand.h"
#include "formats/AllFormats.h"
#include "geometry/TextHelpers.h"
#include "model/AcadTable.h"
#include "model/Acis.h"
#include "model/Blocks.h"
#include "model/DXFConv.h"
#include "model/Image.h"
#include "model/Layout.h"
#include "model/Tables.h"
#include "model/Text.h"
#include "platform/Picture.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::cli {

namespace {

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x80) {
          // Bytes of the drawing's code page are not UTF-8: escape them as Latin-1.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Follows the same rule as the DWG numbers: null for non-finite values, 17 significant digits
// otherwise.
std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Raster image definitions, and how many of their files were found and decoded (the
// placed images are counted with the entities).
std::string ImagesJson(const TkqDXFConverter& converter) {
  int decoded = 0;
  // Every entry of Images counts as a definition, but only a TkqDXFImageDef with a non-empty
  // Picture counts as decoded.
  for (const TkqDXFEntity* e : converter.Images)
    if (const auto* def = dynamic_cast<const TkqDXFImageDef*>(e); def && def->Picture)
      decoded += def->Picture->Empty() ? 0 : 1;
  return ", \"images\": {\"definitions\": " + std::to_string(converter.Images.size()) +
         ", \"decoded\": " + std::to_string(decoded) + "}";
}

// One pass over each group: entities by class, single-line texts, attribute definitions
// and the attributes references carry, ACIS bodies with the edges drawn of them, and
// tables with those drawn through their block. What kind a class is, is found once per
// class: a drawing of a million entities has a few dozen classes.
struct TGroupTally {
  int Texts = 0, Definitions = 0, Attributes = 0;
  int Bodies = 0, Edges = 0, WithoutEdges = 0, Tables = 0, TablesDrawn = 0;

  // Only the direct children of group are visited, and a null group adds nothing. One tally is fed
  // the entities section and then each block, so its totals cover both, while the per-class counts
  // go to whichever map the caller passes.
  void Add(const TkqDXFGroup* group, std::map<std::string, int>& counts) {
    if (!group) return;
    for (const auto& child : group->Children) {
      // classes_ is keyed by the pointer that ClassName returns, so the kind is worked out on the
      // first entity of a class and reused for every later one.
      TClass& c = classes_[child->ClassName()];
      if (!c.Known) {
        c.What = KindOf(*child);
        c.Known = true;
      }
      ++c.Count;
      switch (c.What) {
        case TKind::Definition:
          ++Definitions;
          break;
        case TKind::Text:
          ++Texts;
          break;
        case TKind::Insert:
          // Attributes are counted from each reference's own list, not as children of the group.
          Attributes += static_cast<int>(static_cast<const TkqDXFInsert&>(*child).Attribs.size());
          break;
        case TKind::Body: {
          const auto& body = static_cast<const TkqDXFACISEntity&>(*child);
          ++Bodies;
          Edges += static_cast<int>(body.Children.size());
          WithoutEdges += body.Children.empty();
          break;
        }
        case TKind::Table:
          ++Tables;
          TablesDrawn += static_cast<const TkqDXFAcadTable&>(*child).Insert != nullptr;
          break;
        case TKind::Other:
          break;
      }
    }
    // The per-group counts move into the caller's map under the name's text, which also merges two
    // classes whose names are equal text at different addresses. Resetting Count keeps the next
    // group's counts separate, while the cached kinds stay.
    for (auto& [name, c] : classes_) {
      if (c.Count > 0) counts[name] += c.Count;
      c.Count = 0;
    }
  }

 private:
  enum class TKind : uint8_t { Other, Definition, Text, Insert, Body, Table };
  struct TClass {
    int Count = 0;
    TKind What = TKind::Other;
    bool Known = false;
  };
  static TKind KindOf(const TkqDXFEntity& e) {
    // The attribute-definition flag is tested before the text cast, so an entity that has the flag
    // and is also a text counts only as a definition.
    if (e.ClassFlags() & kIsAttdef) return TKind::Definition;
    if (dynamic_cast<const TkqDXFText*>(&e)) return TKind::Text;
    if (dynamic_cast<const TkqDXFInsert*>(&e)) return TKind::Insert;
    if (dynamic_cast<const TkqDXFACISEntity*>(&e)) return TKind::Body;
    if (dynamic_cast<const TkqDXFAcadTable*>(&e)) return TKind::Table;
    return TKind::Other;
  }
  std::unordered_map<const char*, TClass> classes_;
};

using TkqReportKind = TkqLoadReport::TkqReportKind;
// This order sets the order of the report sections in both the JSON and the text output.
constexpr TkqReportKind kReportKinds[] = {TkqReportKind::Unsupported, TkqReportKind::NotDrawn,
                                          TkqReportKind::Dropped, TkqReportKind::Repaired};

// ", "unsupported": {"MTEXT": 40}, ..., "warnings": [...]": every kind, empty or not, so
// scripts can rely on the keys.
std::string ReportJson(const TkqLoadReport& report) {
  std::string out;
  // Each kind scans every entry once; a kind with no entries still writes its key with {}.
  for (TkqReportKind kind : kReportKinds) {
    out += ", " + JsonString(TkqLoadReport::KindName(kind)) + ": {";
    bool first = true;
    for (const auto& e : report.Entries()) {
      if (e.Kind != kind) continue;
      if (!first) out += ", ";
      first = false;
      out += JsonString(e.Name) + ": " + std::to_string(e.Count);
    }
    out += "}";
  }
  out += ", \"warnings\": [";
  for (size_t i = 0; i < report.Warnings().size(); ++i)
    out += (i ? ", " : "") + JsonString(report.Warnings()[i]);
  return out + "]";
}

void PrintReport(const TkqLoadReport& report) {
  // The flag says whether positions are counted as lines or as offsets, and picks the word
  // printed.
  const char* where = report.PositionsAreLines ? "line" : "offset";
  for (TkqReportKind kind : kReportKinds) {
    bool title = false;
    for (const auto& e : report.Entries()) {
      if (e.Kind != kind) continue;
      if (!title) {
        std::string name(TkqLoadReport::KindName(kind));
        // The kind name becomes a title: its first letter is made upper case and each '_' becomes
        // a space, so unsupported prints as Unsupported.
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        for (char& c : name)
          if (c == '_') c = ' ';
        std::printf("%s:\n", name.c_str());
        title = true;
      }
      // A negative First means no position was recorded, so the "(first at ...)" part is left out.
      if (e.First >= 0)
        std::printf("  %-24s %lld (first at %s %lld)\n", e.Name.c_str(),
                    static_cast<long long>(e.Count), where, static_cast<long long>(e.First));
      else
        std::printf("  %-24s %lld\n", e.Name.c_str(), static_cast<long long>(e.Count));
    }
  }
  for (const std::string& w : report.Warnings()) std::printf("Warning: %s\n", w.c_str());
}

constexpr const char* kInfoUsage = "usage: draftwell info FILE [--json]\n";

// A picture that is no drawing: its format and size.
int PrintPicture(const std::string& file, const std::string& format, TGraphic& graphic,
                 double loadMs, bool json) {
  if (json) {
    // Rounding to thousandths keeps load_ms short: 12.34567 ms becomes 12.346.
    std::printf("{\"format\": %s, \"width\": %d, \"height\": %d, \"load_ms\": %s}\n",
                JsonString(format).c_str(), graphic.Width(), graphic.Height(),
                JsonNumber(std::round(loadMs * 1000) / 1000).c_str());
    return kExitOk;
  }
  std::printf("File:      %s\nFormat:    %s\nSize:      %d x %d pixels\nLoad time: %.1f ms\n",
              file.c_str(), format.c_str(), graphic.Width(), graphic.Height(), loadMs);
  return kExitOk;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  std::string file;
  bool json = false;
  for (const std::string& a : args) {
    // Arguments are read in order, so --help answers at once unless an unknown option or a second
    // FILE came before it.
    if (a == "--help" || a == "-h") {
      std::fputs(kInfoUsage, stdout);
      return kExitOk;
    }
    if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "draftwell info: unknown option '%s'\n", a.c_str());
      return kExitUsage;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fputs("draftwell info: only one FILE\n", stderr);
      return kExitUsage;
    }
  }
  if (file.empty()) {
    std::fputs(kInfoUsage, stderr);
    return kExitUsage;
  }
  // Through the picture registry, as render and the viewer open files: a format that
  // registers itself needs nothing here.
  TQtGuiScope gui;
  RegisterAllFormats();
  // The clock starts after registration, so load_ms covers only getting the picture and loading
  // the file.
  const auto start = std::chrono::steady_clock::now();
  TPicture& picture = PictureForCommand();
  if (!LoadForCommand(file, picture)) return kExitUnreadable;
  const double loadMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The format shown is the upper-cased extension of the name given, not something read from the
  // file.
  const std::string format = UpperCase(FileExtension(file));
  auto* drawing = dynamic_cast<TkqDXFImage*>(picture.Graphic());
  // A loaded file that is not a drawing goes to the picture report, and none of the drawing counts
  // run.
  if (!drawing) return PrintPicture(file, format, *picture.Graphic(), loadMs, json);
  TkqDXFConverter* converter = &drawing->Converter();

  // The $ACADVER header value wins; the DWG version string is used only when that value is empty.
  std::string version(TrimText(converter->HeaderValue("$ACADVER", 1)));
  if (version.empty()) version = DwgVersion(*converter);
  std::map<std::string, int> entities, blockEntities;
  TGroupTally tally;
  tally.Add(converter->EntitiesSection(), entities);
  if (const TkqDXFSection* blocks = converter->BlocksSection())
    for (const auto& b : blocks->Children)
      tally.Add(dynamic_cast<TkqDXFGroup*>(b.get()), blockEntities);

  if (json) {
    std::string out =
        "{\"format\": " + JsonString(format) + ", \"version\": " + JsonString(version) +
        ", \"code_page\": " + std::to_string(converter->CodePage()) + ", \"layouts\": [";
    for (int i = 0; i < converter->LayoutCount(); ++i) {
      const TkqDXFLayout* l = converter->Layout(i);
      if (i) out += ", ";
      out += "{\"name\": " + JsonString(l->Name) + ", \"index\": " + std::to_string(i) +
             ", \"extents\": ";
      const TBox3& b = l->Box;
      if (IsBadBox3(b)) {
        out += "null";
      } else {
        // The first point takes X and Z from TopLeft and Y from BottomRight; the second point
        // takes the other three values, matching the order of the text form.
        const double values[6] = {b.TopLeft.X,     b.BottomRight.Y, b.TopLeft.Z,
                                  b.BottomRight.X, b.TopLeft.Y,     b.BottomRight.Z};
        out += '[';
        for (int k = 0; k < 6; ++k) {
          if (k) out += ", ";
          out += JsonNumber(values[k]);
        }
        out += ']';
      }
      out += "}";
    }
    auto counts = [](const std::map<std::string, int>& m) {
      std::string s = "{";
      for (const auto& [name, n] : m) {
        // Anything after the opening brace means a pair was already written, so a comma is needed.
        if (s.size() > 1) s += ", ";
        s += JsonString(name);
        s += ": ";
        s += std::to_string(n);
      }
      return s + "}";
    };
    // ImagesJson, DwgStructureJson and ReportJson each begin with ", " and are appended with no
    // separator. DwgStructureJson is empty for non-DWG files, so the dwg key is absent for them.
    out += "], \"entities\": " + counts(entities) +
           ", \"block_entities\": " + counts(blockEntities) +
           ", \"texts\": {\"TEXT\": " + std::to_string(tally.Texts) +
           ", \"ATTDEF\": " + std::to_string(tally.Definitions) +
           ", \"ATTRIB\": " + std::to_string(tally.Attributes) + "}" + ImagesJson(*converter) +
           ", \"bodies\": {\"count\": " + std::to_string(tally.Bodies) +
           ", \"edges\": " + std::to_string(tally.Edges) +
           ", \"without_edges\": " + std::to_string(tally.WithoutEdges) + "}" +
           ", \"tables\": {\"count\": " + std::to_string(tally.Tables) +
           ", \"drawn\": " + std::to_string(tally.TablesDrawn) + "}" +
           DwgStructureJson(*converter) + ReportJson(converter->Report) +
           ", \"load_ms\": " + JsonNumber(std::round(loadMs * 1000) / 1000) + "}\n";
    std::fputs(out.c_str(), stdout);
    return kExitOk;
  }

  std::printf("File:      %s\nFormat:    %s\nVersion:   %s\nCode page: %d\n", file.c_str(),
              format.c_str(), version.empty() ? "(none)" : version.c_str(), converter->CodePage());
  PrintDwgStructure(*converter);
  std::printf("Layouts:\n");
  for (int i = 0; i < converter->LayoutCount(); ++i) {
    const TkqDXFLayout* l = converter->Layout(i);
    const TBox3& b = l->Box;
    // A bad box prints as (empty) here and as null in the JSON form.
    if (IsBadBox3(b))
      std::printf("  %d %-20s (empty)\n", i, l->Name.c_str());
    else
      std::printf("  %d %-20s %g,%g .. %g,%g\n", i, l->Name.c_str(), b.TopLeft.X, b.BottomRight.Y,
                  b.BottomRight.X, b.TopLeft.Y);
  }
  std::printf("Entities:\n");
  for (const auto& [name, n] : entities) std::printf("  %-24s %d\n", name.c_str(), n);
  std::printf("Block entities:\n");
  for (const auto& [name, n] : blockEntities) std::printf("  %-24s %d\n", name.c_str(), n);
  std::printf("Texts:     %d, attribute definitions %d, attributes %d\n", tally.Texts,
              tally.Definitions, tally.Attributes);
  // The bodies and tables line is printed only when the drawing has at least one of either.
  if (tally.Bodies || tally.Tables)
    std::printf("Bodies:    %d (%d edges, %d without edges); tables %d (%d drawn)\n", tally.Bodies,
                tally.Edges, tally.WithoutEdges, tally.Tables, tally.TablesDrawn);
  PrintReport(converter->Report);
  // The text form shows the load time to one decimal place; the JSON form shows it to three.
  std::printf("Load time: %.1f ms\n", loadMs);
  return kExitOk;
}

}  // namespace draftwell::cli
