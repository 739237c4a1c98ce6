/*
 * Finds the file an external reference names, loads it as a child drawing and draws it as part of
 * the host's walk. FindReferencedFile turns a Windows or POSIX name into a path beside the host
 * drawing. LoadFile uses that path, checks the extension and the chain of ParentConverter links
 * for cycles and depth, and hands the file to the settings' XrefLoader. Loaded then links the
 * child to its host and takes its model space box. Visit walks the child's entities section with
 * the host's walk state copied in, and puts the child's own state back afterwards.
 */
#include "model/Xref.h"

#include <cctype>
#include <exception>
#include <system_error>
#include <vector>

#include "geometry/TextHelpers.h"
#include "model/Layout.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

namespace fs = std::filesystem;

// The error_code overload does not throw, so a missing file or an unreadable folder simply counts
// as no regular file.
bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Each byte goes through std::tolower; the cast to unsigned char keeps bytes above 127 valid
// arguments.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "http://", "file://" and the like: a drawing never makes us fetch anything.
bool HasUrlScheme(std::string_view name) {
  const size_t colon = name.find("://");
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A scheme may hold only letters, digits, '+', '-' and '.'.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return std::isalpha(static_cast<unsigned char>(name[0])) != 0;
}

// A Windows or POSIX name taken apart: whether it is rooted (a drive, a UNC share or a
// leading separator) and its folder and file parts, "." parts dropped.
struct TNameParts {
  bool Rooted = false;
  std::vector<std::string> Parts;
};

TNameParts SplitName(std::string_view name) {
  TNameParts out;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    // "C:\Parts\bolt.dwg" is rooted; "C:bolt.dwg" is relative to the drive's folder,
    // which here can only be the host's.
    name.remove_prefix(2);
    out.Rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
  } else if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    out.Rooted = true;
  }
  // Two leading separators, in either direction, mark a UNC name. The branches above have already
  // set Rooted for it.
  const bool unc = name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
                   (name[1] == '\\' || name[1] == '/');
  size_t start = 0;
  // The loop runs until start passes the end, so a trailing separator yields one empty part, which
  // is skipped. Example: "a/./b/" gives the parts "a" and "b". ".." parts are kept.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") out.Parts.emplace_back(part);
    start = end + 1;
  }
  // "\\server\share\..." names a share, not folders of this machine.
  if (unc)
    out.Parts.erase(out.Parts.begin(), out.Parts.begin() + std::min<size_t>(2, out.Parts.size()));
  return out;
}

}  // namespace

std::optional<fs::path> FindReferencedFile(std::string_view name, const fs::path& baseFolder) {
  // Blanks around the name and one pair of surrounding double quotes are removed before anything
  // else.
  name = TrimText(name);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  if (name.empty() || HasUrlScheme(name)) return std::nullopt;
  // An absolute POSIX name without backslashes is first tried exactly as given. If it is absent,
  // the search beside baseFolder still follows.
  if (name.front() == '/' && name.find('\\') == std::string_view::npos) {
    const fs::path given{std::string(name)};
    if (IsRegularFile(given)) return given;
  }
  const TNameParts parts = SplitName(name);
  // With no parts (for example "\\" or "C:") or no base folder, there is nothing to search.
  if (parts.Parts.empty() || baseFolder.empty()) return std::nullopt;
  // Rooted names are never joined onto baseFolder; only their last part is looked for there.
  if (!parts.Rooted) {
    fs::path joined = baseFolder;
    for (const std::string& part : parts.Parts) joined /= part;
    if (IsRegularFile(joined)) return joined;
  }
  const std::string& fileName = parts.Parts.back();
  // A name that ends in ".." names a folder, so there is no file name to look for.
  if (fileName == "..") return std::nullopt;
  const fs::path beside = baseFolder / fileName;
  if (IsRegularFile(beside)) return beside;
  // Names written on Windows do not keep the letter case of the file on disk.
  const std::string wanted = Lower(fileName);
  std::error_code ec;
  // With the error_code forms, an unreadable baseFolder or a failing step just ends the scan.
  fs::directory_iterator it(baseFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    // When several files differ only in letter case, the first one in directory order is returned.
    if (Lower(candidate.filename().string()) == wanted && IsRegularFile(candidate))
      return candidate;
  }
  return std::nullopt;
}

bool TkqDXFXref::LoadFile(const std::string& path, TkqDXFConverter& host) {
  // Path and Drawing are reset first, so a failed load leaves no earlier drawing behind.
  Path = path;
  Drawing = {};
  // Lines go to the outermost converter's report, so nested references report into the top
  // drawing.
  TkqLoadReport& report = host.Outermost().Report;
  const std::string quoted = "external reference \"" + path + "\"";
  const std::optional<fs::path> file = FindReferencedFile(path, fs::path(host.SourceFolder));
  if (!file) {
    report.Warn(quoted + " not found beside the drawing");
    return false;
  }
  const std::string extension = Lower(file->extension().string());
  if (extension != ".dxf" && extension != ".dwg") {
    report.Add(TkqLoadReport::TkqReportKind::Unsupported,
               "external reference to a " + (extension.empty() ? "file" : extension) + " file");
    return false;
  }
  if (!host.Settings.XrefLoader) {
    report.Add(TkqLoadReport::TkqReportKind::Unsupported, "external reference");
    return false;
  }
  std::error_code ec;
  // The canonical form is compared with each converter's SourcePath. If canonicalisation fails,
  // the path as found is used.
  fs::path canonical = fs::weakly_canonical(*file, ec);
  if (ec) canonical = *file;
  int depth = 0;
  // The host counts as depth 1, and each parent adds one. With kMaxXrefDepth 16, a chain of 16
  // converters passes; a 17th stops the load.
  for (const TkqDXFConverter* c = &host; c; c = c->ParentConverter) {
    if (!c->SourcePath.empty() && c->SourcePath == canonical.string()) {
      report.Warn(quoted + " leads back to a drawing that references it: not loaded");
      return false;
    }
    if (++depth > kMaxXrefDepth) {
      report.Warn(quoted + " nests external references deeper than " +
                  std::to_string(kMaxXrefDepth) + " levels: not loaded");
      return false;
    }
  }
  try {
    Drawing = host.Settings.XrefLoader->Load(canonical, host);
  } catch (const std::exception& e) {
    // The host drawing stays usable: a broken reference loses only its own picture.
    report.Warn(quoted + " could not be read: " + e.what());
    Drawing = {};
    return false;
  }
  // A loader that returns nothing fails without a report line.
  if (!Drawing) return false;
  // Name is set only on success.
  Name = file->stem().string();
  return true;
}

void TkqDXFXref::Loaded(TkqDXFConverter* converter) {
  // A null converter keeps the host set by an earlier call.
  if (converter) Converter = converter;
  // The box starts empty, so a reference without a drawing or a host adds nothing to the extents.
  Box = EmptyBox3();
  if (!Drawing || !Converter) return;
  TkqDXFConverter& drawing = *Drawing;
  drawing.ParentConverter = Converter;
  // The child takes the host's curve resolution, and its setters run only when a value differs.
  if (drawing.Settings.NumberOfPartsInCircle != Converter->Settings.NumberOfPartsInCircle)
    drawing.SetNumberOfPartsInCircle(Converter->Settings.NumberOfPartsInCircle);
  if (drawing.Settings.NumberOfPartsInSpline != Converter->Settings.NumberOfPartsInSpline)
    drawing.SetNumberOfPartsInSpline(Converter->Settings.NumberOfPartsInSpline);
  // Layout 0 is taken as the child's model space; without it the box stays empty.
  if (const TkqDXFLayout* model = drawing.Layout(0)) Box = model->Box;
}

void TkqDXFXref::Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) {
  if (!Drawing) return;
  TkqDXFConverter& drawing = *Drawing;
  TkqDXFSection* entities = drawing.EntitiesSection();
  if (!entities) return;
  // The referenced drawing is walked as a part of the host's walk: the host's state
  // (matrix, the reference being expanded, its colour), clip and events; its own walk
  // settings are put back afterwards, also on throw.
  struct TSavedWalk {
    TkqDXFConverter& drawing;
    TkqDXFConverter::TkqWalkState walk;
    std::function<void(TkqDXFEntity&)> enter, leave;
    // Runs when Visit returns or throws, and restores the walk state and both handlers copied when
    // saved was built, before they were overwritten.
    ~TSavedWalk() {
      drawing.Walk = walk;
      drawing.OnInsertEnter = std::move(enter);
      drawing.OnInsertLeave = std::move(leave);
    }
  } saved{drawing, drawing.Walk, drawing.OnInsertEnter, drawing.OnInsertLeave};
  // Only layout 0 of the child is walked, whatever layout the host is walking.
  drawing.Walk.CurrentLayoutIndex = 0;
  drawing.Walk.ClipBox = context.Walk.ClipBox;
  drawing.Walk.UseClip = context.Walk.UseClip;
  drawing.Walk.ClipMode = context.Walk.ClipMode;
  drawing.Walk.DrawFlags = context.Walk.DrawFlags;
  // A pointer to the host's state, so the child's entities are placed by the host's matrix and the
  // reference being expanded.
  drawing.Walk.DrawState = &context.State();
  drawing.Walk.InViewport = context.Walk.InViewport;
  drawing.Walk.WalkDepth = context.Walk.WalkDepth;
  // The visit count is handed in and copied back after the walk, so visits inside the child add to
  // the host's total.
  drawing.Walk.WalkVisits = context.Walk.WalkVisits;
  drawing.OnInsertEnter = context.OnInsertEnter;
  drawing.OnInsertLeave = context.OnInsertLeave;
  entities->Iterate(drawing, callback, userData);
  context.Walk.WalkVisits = drawing.Walk.WalkVisits;
}

}  // namespace draftwell
