/*
 * Reads SVG text into a tree of TsvgNode in one forward pass. TXmlScanner moves a byte position
 * through the text and keeps a pointer to the open element. It hands tag bodies to ReadAttributes
 * and the DOCTYPE's internal subset to ReadDoctype. Character data goes to Resolve, which
 * substitutes character references, the predefined entities and the declared ones. End tags close
 * whatever element is open, whatever their name, so mismatched markup still gives a tree.
 * Malformed constructs are stepped over rather than refused, and one that runs to the end of the
 * text ends there.
 */
#include "svg/SVGXml.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace draftwell {

const std::string* TsvgNode::Attribute(std::string_view name) const {
  for (const auto& [key, value] : Attributes)
    if (key == name) return &value;
  return nullptr;
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of 0x80 and above count as name characters, so names written in UTF-8 are read whole
// without being decoded.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Writes one code point as one to four UTF-8 bytes; zero and values past U+10FFFF become U+FFFD.
// For example U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0xE9 & 0x3F).
void AppendUtf8(std::string& out, uint32_t code) {
  if (code == 0 || code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Drops the namespace prefix of a name; "xlink:href" becomes "href", "xml:space" stays.
std::string LocalName(std::string_view name) {
  if (name.starts_with("xml:")) return std::string(name);
  // The last colon counts, so "a:b:c" gives "c"; a name without a colon is returned unchanged.
  const size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Holds the state of one document: position, declared entities and the substitution budget used so
// far. It writes the tree, warnings and flags straight into the caller's TsvgXmlResult.
class TXmlScanner {
 public:
  TXmlScanner(std::string_view text, const TsvgXmlOptions& options, TsvgXmlResult& result)
      : text_(text), options_(options), result_(result) {}

  // The root exists before any byte is read, so empty text still yields a root with no children.
  // depth counts open elements below the root, and skipDepth counts open skipped elements so that
  // their end tags are consumed without moving current.
  void Run() {
    result_.Root = std::make_unique<TsvgNode>();
    TsvgNode* current = result_.Root.get();
    int depth = 0;
    int skipDepth = 0;  // > 0 while inside elements nested too deep
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        // find gives npos when no tag follows; min turns that into the end of the text, so
        // trailing text is kept.
        const size_t end = std::min(text_.find('<', pos_), text_.size());
        if (skipDepth == 0) AddText(current, text_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      const size_t start = pos_;
      if (Starts("<!--")) {
        Skip("-->");
      } else if (Starts("<![CDATA[")) {
        // 9 is the length of "<![CDATA["; its content is added without entity resolution, and an
        // unterminated section runs to the end of the text.
        const size_t end = std::min(text_.find("]]>", pos_ + 9), text_.size());
        if (skipDepth == 0)
          AddRawText(current, std::string(text_.substr(pos_ + 9, end - pos_ - 9)));
        pos_ = std::min(end + 3, text_.size());
      } else if (Starts("<!DOCTYPE")) {
        ReadDoctype();
      } else if (Starts("<?")) {
        const size_t end = std::min(text_.find("?>", pos_), text_.size());
        const std::string_view pi = text_.substr(pos_, end - pos_);
        // Only the XML declaration is looked at, in lower case: an encoding naming anything but
        // utf-8 clears Utf8, and a declaration without an encoding leaves it true.
        if (pi.starts_with("<?xml")) {
          std::string lower(pi);
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const size_t enc = lower.find("encoding");
          if (enc != std::string::npos)
            result_.Utf8 = lower.find("utf-8", enc) != std::string::npos;
        }
        pos_ = std::min(end + 2, text_.size());
      } else if (Starts("</")) {
        // The end tag's name is never compared: any end tag closes the open element, and one at
        // the top level is dropped.
        pos_ += 2;
        while (pos_ < text_.size() && text_[pos_] != '>') ++pos_;
        pos_ = std::min(pos_ + 1, text_.size());
        if (skipDepth > 0) {
          --skipDepth;
        } else if (current->Parent) {
          // TagEnd of a closed element now lies just past its end tag, replacing the value set
          // after its start tag.
          current->TagEnd = static_cast<int64_t>(pos_);
          current = current->Parent;
          --depth;
        }
      } else if (Starts("<!")) {
        Skip(">");
      } else {
        ++pos_;
        auto node = std::make_unique<TsvgNode>();
        node->Offset = static_cast<int64_t>(start);
        const size_t nameStart = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        node->Name = LocalName(text_.substr(nameStart, pos_ - nameStart));
        const bool selfClosing = ReadAttributes(*node);
        node->TagEnd = static_cast<int64_t>(pos_);
        // A "<" followed by no name gives no element; its attributes have already been consumed
        // and are dropped with it.
        if (node->Name.empty()) continue;
        // Skipping starts when the limit is reached and covers everything inside. The warning
        // comes each time skipping starts from outside any skipped element, and a self-closing
        // element leaves skipDepth unchanged.
        if (skipDepth > 0 || depth >= kMaxXmlDepth) {
          if (skipDepth == 0)
            result_.Warnings.push_back("SVG: elements nested deeper than " +
                                       std::to_string(kMaxXmlDepth) + " levels skipped");
          if (!selfClosing) ++skipDepth;
          continue;
        }
        node->Parent = current;
        TsvgNode* raw = node.get();
        current->Children.push_back(std::move(node));
        if (!selfClosing) {
          current = raw;
          ++depth;
        }
      }
    }
  }

 private:
  bool Starts(std::string_view what) const { return text_.substr(pos_).starts_with(what); }

  void Skip(std::string_view end) {
    // The search starts one past the "<"; a marker that is never found consumes the rest of the
    // text.
    const size_t at = text_.find(end, pos_ + 1);
    pos_ = at == std::string_view::npos ? text_.size() : at + end.size();
  }

  // The internal subset: only general entities with a quoted value are kept; external
  // ones (SYSTEM, PUBLIC) are never fetched.
  void ReadDoctype() {
    const size_t bracket = text_.find('[', pos_);
    const size_t close = text_.find('>', pos_);
    // No "[" before the first ">" means no internal subset, and the declaration is skipped whole.
    if (bracket == std::string_view::npos || (close != std::string_view::npos && close < bracket)) {
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
      return;
    }
    pos_ = bracket + 1;
    while (pos_ < text_.size() && text_[pos_] != ']') {
      if (Starts("<!ENTITY")) {
        pos_ += 8;
        SkipBlanks();
        bool parameter = false;
        if (pos_ < text_.size() && text_[pos_] == '%') {
          parameter = true;
          ++pos_;
          SkipBlanks();
        }
        const size_t nameStart = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        std::string name(text_.substr(nameStart, pos_ - nameStart));
        SkipBlanks();
        // Only a quoted value right after the name is stored, so SYSTEM, PUBLIC and parameter (%)
        // entities add nothing; with a name declared twice, Resolve uses the later value.
        if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
          const char quote = text_[pos_];
          const size_t end = std::min(text_.find(quote, pos_ + 1), text_.size());
          if (!parameter && !name.empty())
            entities_.emplace_back(std::move(name),
                                   std::string(text_.substr(pos_ + 1, end - pos_ - 1)));
          pos_ = std::min(end + 1, text_.size());
        }
        const size_t close = text_.find('>', pos_);
        pos_ = close == std::string_view::npos ? text_.size() : close + 1;
      } else if (Starts("<!--")) {
        Skip("-->");
      } else if (text_[pos_] == '<') {
        Skip(">");
      } else {
        ++pos_;
      }
    }
    Skip(">");
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  // Returns true for a self-closing tag; leaves pos_ after the ">".
  bool ReadAttributes(TsvgNode& node) {
    while (pos_ < text_.size()) {
      SkipBlanks();
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      if (c == '>') {
        ++pos_;
        return false;
      }
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return true;
      }
      // pos_ stays on the "<" and the element counts as open, so Run reads the next tag from
      // there.
      if (c == '<') return false;  // a broken tag: the next one starts here
      const size_t nameStart = pos_;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      // A byte that can start no name, such as a stray quote, is stepped over.
      if (pos_ == nameStart) {
        ++pos_;
        continue;
      }
      std::string name = LocalName(text_.substr(nameStart, pos_ - nameStart));
      SkipBlanks();
      std::string value;
      // Without "=" the value is empty; an unquoted value ends at a blank or ">", so "x=1/>" gives
      // the value "1/" and an open tag.
      if (pos_ < text_.size() && text_[pos_] == '=') {
        ++pos_;
        SkipBlanks();
        if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
          const char quote = text_[pos_];
          const size_t end = std::min(text_.find(quote, pos_ + 1), text_.size());
          value = Resolve(text_.substr(pos_ + 1, end - pos_ - 1), true);
          pos_ = std::min(end + 1, text_.size());
        } else {
          const size_t vs = pos_;
          while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '>') ++pos_;
          value = Resolve(text_.substr(vs, pos_ - vs), true);
        }
      }
      // Attribute values are one line: line ends and tabs read as blanks.
      for (char& ch : value)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
      // A namespaced duplicate ("xlink:href" beside "href") keeps the first.
      if (!node.Attribute(name)) node.Attributes.emplace_back(std::move(name), std::move(value));
    }
    return false;
  }

  void AddText(TsvgNode* parent, std::string_view raw) { AddRawText(parent, Resolve(raw, false)); }

  void AddRawText(TsvgNode* parent, std::string text) {
    if (text.empty()) return;
    // Adjacent pieces such as text, CDATA and more text merge into one node, which keeps the
    // offset of its first piece.
    if (!parent->Children.empty() && parent->Children.back()->IsText()) {
      parent->Children.back()->Text += text;
      return;
    }
    auto node = std::make_unique<TsvgNode>();
    node->Text = std::move(text);
    node->Offset = static_cast<int64_t>(pos_);
    node->Parent = parent;
    parent->Children.push_back(std::move(node));
  }

  // Character and entity references; the replacement text is copied as it stands.
  std::string Resolve(std::string_view raw, bool attribute) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c != '&') {
        out += c;
        continue;
      }
      const size_t semi = raw.find(';', i + 1);
      // An "&" with no ";" within 64 bytes, or with an unreadable reference, is copied alone, and
      // the bytes after it are then copied as plain text.
      if (semi == std::string_view::npos || semi - i > 64) {
        out += c;
        continue;
      }
      const std::string_view name = raw.substr(i + 1, semi - i - 1);
      if (name.starts_with('#')) {
        uint32_t code = 0;
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // from_chars must use every digit and fit in 32 bits; "&#;", "&#x;" and overflowing
        // numbers stay as written.
        const auto [p, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (ec != std::errc() || p != digits.data() + digits.size()) {
          out += c;
          continue;
        }
        AppendUtf8(out, code);
        i = semi;
        continue;
      }
      const bool strict = options_.Strict || attribute;
      if (name == "lt" || name == "gt") {
        out += strict ? (name == "lt" ? '<' : '>') : ' ';
        i = semi;
        continue;
      }
      if (name == "amp" || name == "quot" || name == "apos") {
        out += name == "amp" ? '&' : name == "quot" ? '"' : '\'';
        i = semi;
        continue;
      }
      const std::string* value = nullptr;
      for (const auto& [key, v] : entities_)
        if (key == name) value = &v;
      // A substitution is made only while the count stays under kMaxEntitySubstitutions and the
      // value still fits in kMaxEntityBytes. For example, with a 1 MiB value the first 64
      // references fill the 64 MiB budget, and the 65th stays as written.
      if (value && result_.EntitySubstitutions < kMaxEntitySubstitutions &&
          added_ + static_cast<int64_t>(value->size()) <= kMaxEntityBytes) {
        ++result_.EntitySubstitutions;
        added_ += static_cast<int64_t>(value->size());
        out += *value;
        i = semi;
        continue;
      }
      // The warning is given once per document; an undeclared name stays as written with no
      // warning.
      if (value && !limitWarned_) {
        limitWarned_ = true;
        result_.Warnings.push_back(
            "SVG: entity references beyond the substitution limit left as written");
      }
      out += c;
    }
    return out;
  }

  // A view into the caller's text, which must live until Run returns.
  std::string_view text_;
  const TsvgXmlOptions& options_;
  TsvgXmlResult& result_;
  size_t pos_ = 0;
  std::vector<std::pair<std::string, std::string>> entities_;
  int64_t added_ = 0;
  bool limitWarned_ = false;
};

}  // namespace

TsvgXmlResult ParseSvgXml(std::string_view text, const TsvgXmlOptions& options) {
  TsvgXmlResult result;
  TXmlScanner scanner(text, options, result);
  scanner.Run();
  return result;
}

}  // namespace draftwell
