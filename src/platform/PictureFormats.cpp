/*
 * Keeps two ordered lists, one of file extensions and one of clipboard format names, each mapping
 * to a graphic factory. Registering a key that is already there replaces its entry in place, so
 * registration order is kept. Extension matching ignores ASCII case and a leading dot, while
 * clipboard names must match exactly. A file reaches its factory through FileExtension then
 * FindExtension, and the Open dialog filter is assembled from the extension list.
 */
#include "platform/PictureFormats.h"

#include <algorithm>

namespace draftwell {

namespace {

// ASCII only; every other byte, including those of UTF-8 sequences, passes through unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), Lower);
  return out;
}

// Strips at most one leading dot: ".dxf" gives "dxf", "..dxf" gives ".dxf".
std::string_view WithoutDot(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return extension;
}

}  // namespace

std::string TFileFilter::Text() const {
  std::string text = Description + " (";
  for (size_t i = 0; i < Patterns.size(); ++i) {
    if (i > 0) text += ' ';
    text += Patterns[i];
  }
  return text + ")";
}

void TPictureFormats::Register(std::string_view extension, std::string_view description,
                               std::string_view className, TGraphicFactory create) {
  const std::string_view ext = WithoutDot(extension);
  TPictureFormat entry{std::string(ext), std::string(description), std::string(className),
                       std::move(create)};
  for (TPictureFormat& f : formats_) {
    // Compared case-folded, so registering "SVG" after "svg" replaces that entry rather than
    // adding a second one, and the entry takes the new spelling.
    if (LowerCase(f.Extension) == LowerCase(ext)) {
      f = std::move(entry);
      return;
    }
  }
  formats_.push_back(std::move(entry));
}

void TPictureFormats::RegisterClipboardFormat(std::string_view format, std::string_view className,
                                              TGraphicFactory create) {
  ClipboardEntry entry{std::string(format), std::string(className), std::move(create)};
  for (ClipboardEntry& e : clipboard_) {
    if (e.Format == format) {
      e = std::move(entry);
      return;
    }
  }
  clipboard_.push_back(std::move(entry));
}

void TPictureFormats::Unregister(std::string_view className) {
  std::erase_if(formats_, [&](const TPictureFormat& f) { return f.ClassName == className; });
  std::erase_if(clipboard_, [&](const ClipboardEntry& e) { return e.ClassName == className; });
}

const TPictureFormat* TPictureFormats::FindExtension(std::string_view extension) const {
  const std::string wanted = LowerCase(WithoutDot(extension));
  // An empty or lone "." extension never matches, not even an entry registered with an empty
  // extension.
  if (wanted.empty()) return nullptr;
  for (const TPictureFormat& f : formats_)
    if (LowerCase(f.Extension) == wanted) return &f;
  return nullptr;
}

std::unique_ptr<TGraphic> TPictureFormats::CreateForFile(std::string_view fileName) const {
  const std::string ext = FileExtension(fileName);
  if (ext.empty())
    throw EInvalidGraphic("Unknown picture file extension: \"" + std::string(fileName) +
                          "\" has none");
  const TPictureFormat* format = FindExtension(ext);
  if (format == nullptr) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  return format->Create();
}

std::unique_ptr<TGraphic> TPictureFormats::CreateForClipboardFormat(std::string_view format) const {
  for (const ClipboardEntry& e : clipboard_)
    if (e.Format == format) return e.Create();
  return nullptr;
}

std::vector<std::string> TPictureFormats::ClipboardFormats() const {
  std::vector<std::string> names;
  for (const ClipboardEntry& e : clipboard_) names.push_back(e.Format);
  return names;
}

std::vector<TFileFilter> TPictureFormats::OpenDialogFilter() const {
  std::vector<TFileFilter> filter;
  if (formats_.empty()) return filter;
  filter.push_back({"All supported files", {}});
  // Extensions of one class with one description (the HPGL/2 family) share an entry.
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  for (const TPictureFormat& f : formats_) {
    const std::string pattern = "*." + LowerCase(f.Extension);
    filter.front().Patterns.push_back(pattern);
    const std::pair<std::string_view, std::string_view> key{f.ClassName, f.Description};
    const auto it = std::ranges::find(keys, key);
    if (it == keys.end()) {
      keys.push_back(key);
      filter.push_back({f.Description, {pattern}});
    } else {
      // filter[0] is the all-files entry, so the entry for keys[i] is filter[1 + i]: plt and hgl
      // registered with one class and description, then dxf, give keys HPGL and DXF and filters
      // All (*.plt *.hgl *.dxf), HPGL (*.plt *.hgl), DXF (*.dxf).
      filter[1 + static_cast<size_t>(it - keys.begin())].Patterns.push_back(pattern);
    }
  }
  return filter;
}

TPictureFormats& PictureFormats() {
  static TPictureFormats formats;
  return formats;
}

std::string FileExtension(std::string_view fileName) {
  // Only the last dot counts: "x.tar.gz" gives "gz", and "name." gives an empty extension, which
  // CreateForFile reports as having none.
  const size_t slash = fileName.find_last_of('/');
  const std::string_view name =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

}  // namespace draftwell
