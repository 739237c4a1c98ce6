#pragma once
// The element tree of an SVG document. The reader is not a general XML parser: it knows
// elements, attributes, text, comments, CDATA sections, processing instructions and the
// internal entity declarations of a DOCTYPE, and reads each within the bytes it has.
// Namespace prefixes are dropped (an Illustrator or Inkscape file writes "svg:rect" or
// "inkscape:label"), "xlink:href" is read as "href". Declared entities are substituted
// once: their replacement text is never scanned for further references, so a chain of
// entities cannot grow the document.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace draftwell {

struct TsvgNode {
  /// Element name without its prefix; empty for a text node.
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::vector<std::unique_ptr<TsvgNode>> Children;
  /// Character data of a text node (entities resolved).
  std::string Text;
  /// Byte offset of the tag's "<" in the document.
  int64_t Offset = 0;
  /// Byte offset just past the tag's ">".
  int64_t TagEnd = 0;
  TsvgNode* Parent = nullptr;  // not owned

  bool IsText() const { return Name.empty(); }
  /// The attribute's value, or null when the element has none.
  const std::string* Attribute(std::string_view name) const;
};

struct TsvgXmlOptions {
  /// "&lt;", "&gt;" and "&amp;" read as their characters; off, "&lt;" and "&gt;" become
  /// blanks as the older reading of texts has it.
  bool Strict = false;
};

struct TsvgXmlResult {
  std::unique_ptr<TsvgNode> Root;  // a nameless node holding the top-level elements
  bool Utf8 = true;
  std::vector<std::string> Warnings;
  int64_t EntitySubstitutions = 0;
};

/// Elements nested deeper than this are not read (their content is skipped and a
/// warning given): the walk and the tree's destruction are recursive.
inline constexpr int kMaxXmlDepth = 512;
/// Entity references substituted in one document; beyond it references stay as written.
inline constexpr int64_t kMaxEntitySubstitutions = 100000;
/// Bytes substitution may add to one document.
inline constexpr int64_t kMaxEntityBytes = int64_t{64} * 1024 * 1024;

TsvgXmlResult ParseSvgXml(std::string_view text, const TsvgXmlOptions& options);

}  // namespace draftwell
