// draftwell tree: the drawing's structure as the viewer's "Structure" tab shows it (the
// converter's sections, their tables, blocks and entities, and their children), one item
// per line, indented by depth, with the lines of the file each item was read from.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/LoadForCommand.h"
#include "formats/AllFormats.h"
#include "model/DXFConv.h"
#include "model/Tables.h"
#include "platform/Picture.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::cli {

namespace {

constexpr const char* kTreeUsage = "usage: draftwell tree FILE\n";

struct Node {
  const TkqDXFEntity* Entity;
  int Depth;
  size_t Start;  // the item's source bytes [Start, End) in the converter's source
  size_t End;    // 0 when the item was not read from the file (End > Start otherwise)
};

// The items in the order they are printed: each item before its children.
std::vector<Node> Walk(const TkqDXFConverter& converter) {
  const std::string_view source = converter.Source();
  const char* begin = source.data();
  const char* end = begin + source.size();
  std::vector<Node> nodes;
  std::vector<std::pair<const TkqDXFEntity*, int>> pending;
  const TkqDXFSection* root = converter.RootSection();
  if (!root) return nodes;
  for (int i = root->Count() - 1; i >= 0; --i)
    if (const TkqDXFEntity* section = root->Child(i)) pending.emplace_back(section, 0);
  while (!pending.empty()) {
    const auto [entity, depth] = pending.back();
    pending.pop_back();
    const char* start = entity->GetSourceStart();
    const char* stop = entity->GetSourceEnd();
    Node node{entity, depth, 0, 0};
    if (start && stop && begin <= start && start < stop && stop <= end) {
      node.Start = static_cast<size_t>(start - begin);
      node.End = static_cast<size_t>(stop - begin);
    }
    nodes.push_back(node);
    for (int c = entity->Count() - 1; c >= 0; --c)
      if (const TkqDXFEntity* child = entity->Child(c)) pending.emplace_back(child, depth + 1);
  }
  return nodes;
}

// Line numbers of the given byte offsets (sorted, unique), counted as the reader counts
// them: CR, LF and CR LF each end a line. One pass over the source.
std::vector<int64_t> LinesOf(std::string_view source, const std::vector<size_t>& offsets) {
  std::vector<int64_t> lines;
  lines.reserve(offsets.size());
  size_t at = 0;
  int64_t line = 1;
  for (const size_t offset : offsets) {
    for (; at < offset && at < source.size(); ++at) {
      const char c = source[at];
      if (c == '\n' || (c == '\r' && (at + 1 >= source.size() || source[at + 1] != '\n'))) ++line;
    }
    lines.push_back(line);
  }
  return lines;
}

// One item per output line: control bytes in a caption (a text's value) become "?".
void AppendCaption(std::string& out, const std::string& caption) {
  for (const char c : caption) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
}

}  // namespace

int RunTree(const std::vector<std::string>& args) {
  std::string file;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kTreeUsage, stdout);
      return kExitOk;
    }
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "draftwell tree: unknown option '%s'\n%s", a.c_str(), kTreeUsage);
      return kExitUsage;
    }
    if (!file.empty()) {
      std::fprintf(stderr, "draftwell tree: only one FILE\n%s", kTreeUsage);
      return kExitUsage;
    }
    file = a;
  }
  if (file.empty()) {
    std::fputs(kTreeUsage, stderr);
    return kExitUsage;
  }
  TQtGuiScope gui;
  RegisterAllFormats();
  TPicture picture;
  if (!LoadForCommand(file, picture)) return kExitUnreadable;
  const auto* drawing = dynamic_cast<const TkqDXFImage*>(picture.Graphic());
  if (!drawing) {
    std::fprintf(stderr, "draftwell: %s: a picture without a drawing has no structure\n",
                 file.c_str());
    return kExitUnreadable;
  }
  const TkqDXFConverter& converter = drawing->Converter();
  const std::vector<Node> nodes = Walk(converter);

  // An item's lines run from the line of its first byte to the line of its last one.
  std::vector<size_t> offsets;
  offsets.reserve(2 * nodes.size());
  for (const Node& n : nodes)
    if (n.End > n.Start) {
      offsets.push_back(n.Start);
      offsets.push_back(n.End - 1);
    }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const std::vector<int64_t> lines = LinesOf(converter.Source(), offsets);
  const auto lineOf = [&](size_t offset) {
    return lines[static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                     offsets.begin())];
  };

  std::string out;
  for (const Node& n : nodes) {
    out.append(2 * static_cast<size_t>(n.Depth), ' ');
    AppendCaption(out, n.Entity->GetEntityName());
    if (n.End > n.Start) {
      const int64_t first = lineOf(n.Start), last = lineOf(n.End - 1);
      out += first == last ? "  (line " + std::to_string(first) + ")"
                           : "  (lines " + std::to_string(first) + "-" + std::to_string(last) + ")";
    }
    out += '\n';
    if (out.size() >= (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitUnreadable;
}

}  // namespace draftwell::cli
