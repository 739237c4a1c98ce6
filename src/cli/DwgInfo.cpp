/*
 * Reports the facts only a DWG drawing has, either as text or as a JSON fragment. Every public
 * function starts from StructureOf, so it yields nothing for a drawing that the DWG converter did
 * not read, or whose structure has no version. Names read from the file go through Printable and
 * numbers go through Number before they reach either output, which keeps both readable and the
 * JSON well formed.
 */
#include "cli/DwgInfo.h"

#include <cmath>
#include <cstdio>

#include "dwg/DWGConverter.h"

namespace draftwell::cli {

namespace {

const TdwgStructure* StructureOf(const TkqDXFConverter& converter) {
  const auto* dwg = dynamic_cast<const TkqDWGConverter*>(&converter);
  // A DWG drawing whose structure has an empty Version is treated as having nothing to show.
  return dwg && !dwg->Structure.Version.empty() ? &dwg->Structure : nullptr;
}

std::string Number(double v) {
  // JSON has no NaN or infinity, so those become null; %.17g gives enough digits to read back the
  // same double.
  if (!std::isfinite(v)) return "null";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Class names are ASCII identifiers in every file we know; anything else is shown as '?',
// which keeps the text and the JSON valid.
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // For example, a class name a"b becomes a?b. Bytes from 0x7F up are replaced too, so multibyte
    // text turns into several '?'.
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') c = '?';
  }
  return out;
}

std::string Point(const TPoint3& p) {
  return "[" + Number(p.X) + ", " + Number(p.Y) + ", " + Number(p.Z) + "]";
}

}  // namespace

std::string DwgVersion(const TkqDXFConverter& converter) {
  const TdwgStructure* s = StructureOf(converter);
  return s ? Printable(s->Version) : std::string();
}

void PrintDwgStructure(const TkqDXFConverter& converter) {
  const TdwgStructure* s = StructureOf(converter);
  if (!s) return;
  const TdwgHeaderValues& h = s->Header;
  std::printf("Release:   %s\n", std::string(DwgReleaseName(s->Version)).c_str());
  // The header values are printed even when the header was not read to its end; this note warns
  // that they may be defaults.
  std::printf("Header:%s\n", h.Read ? "" : " (not read to its end; defaults shown)");
  std::printf("  TILEMODE %d\n  PDMODE   %d\n  ISOLINES %d\n  LTSCALE  %g\n", h.TileMode, h.PdMode,
              h.Isolines, h.LtScale);
  std::printf("  EXTMIN   %g,%g,%g\n  EXTMAX   %g,%g,%g\n", h.ExtMin.X, h.ExtMin.Y, h.ExtMin.Z,
              h.ExtMax.X, h.ExtMax.Y, h.ExtMax.Z);
  std::printf("  DIMSCALE %g\n  DIMASZ   %g\n", h.DimScale, h.DimAsz);
  std::printf("Classes:   %zu\n", s->Classes.size());
  for (const TdwgClass& c : s->Classes)
    std::printf("  %-5d %-28s %s%s\n", c.Number, Printable(c.DxfName).c_str(),
                Printable(c.CppName).c_str(), c.ItemClassId == 0x1F2 ? " (entity)" : "");
  std::printf("Objects:   %lld in the map\n", static_cast<long long>(s->MapEntries));
  for (const auto& [name, n] : s->ObjectCounts)
    std::printf("  %-24s %lld\n", Printable(name).c_str(), static_cast<long long>(n));
  if (s->Preview.Found)
    std::printf("Preview:   bitmap %u bytes, metafile %u bytes\n", s->Preview.BitmapSize,
                s->Preview.MetafileSize);
}

std::string DwgStructureJson(const TkqDXFConverter& converter) {
  const TdwgStructure* s = StructureOf(converter);
  if (!s) return {};
  const TdwgHeaderValues& h = s->Header;
  // The fragment starts with a comma and does not close the caller's object, so the caller appends
  // it straight after its own keys.
  std::string out = ", \"dwg\": {\"release\": \"" + std::string(DwgReleaseName(s->Version)) +
                    "\", \"file_code_page\": " + std::to_string(s->FileCodePage) +
                    ", \"header\": {\"read\": " + (h.Read ? "true" : "false") +
                    ", \"TILEMODE\": " + std::to_string(h.TileMode) +
                    ", \"PDMODE\": " + std::to_string(h.PdMode) +
                    ", \"ISOLINES\": " + std::to_string(h.Isolines) +
                    ", \"LTSCALE\": " + Number(h.LtScale) + ", \"EXTMIN\": " + Point(h.ExtMin) +
                    ", \"EXTMAX\": " + Point(h.ExtMax) + ", \"DIMSCALE\": " + Number(h.DimScale) +
                    ", \"DIMASZ\": " + Number(h.DimAsz) + "}, \"classes\": [";
  for (size_t i = 0; i < s->Classes.size(); ++i) {
    const TdwgClass& c = s->Classes[i];
    out += (i ? ", " : "") + std::string("{\"number\": ") + std::to_string(c.Number) +
           ", \"dxf_name\": \"" + Printable(c.DxfName) + "\", \"cpp_name\": \"" +
           Printable(c.CppName) + "\", \"entity\": " + (c.ItemClassId == 0x1F2 ? "true" : "false") +
           "}";
  }
  out += "], \"map_entries\": " + std::to_string(s->MapEntries) + ", \"objects\": {";
  bool first = true;
  for (const auto& [name, n] : s->ObjectCounts) {
    // The first flag decides whether a comma goes before the key, so two counts come out as "a":
    // 1, "b": 2 with no leading comma.
    out += (first ? "\"" : ", \"") + Printable(name) + "\": " + std::to_string(n);
    first = false;
  }
  // The two braces close the objects map and then the dwg object itself.
  return out + "}}";
}

}  // namespace draftwell::cli
