/*
 * Implements the shared text helpers as free functions over string_view and std::string; the only
 * state is the list that TextSubstitutions returns. Case-insensitive matching goes through
 * AsciiUpper, so only ASCII letters fold and code-page bytes compare as they are. Number parsing
 * goes through std::from_chars, so results never depend on the locale. ExpandControlCodes is built
 * on ReplaceToggle, which ReplaceAllText also uses, giving it one replacement for both parities.
 */
#include "geometry/TextHelpers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace draftwell {

namespace {
// Folds a to z only; bytes of 0x80 and above pass unchanged, so code-page letters never match
// across case.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Position of pattern in text at or after from, ignoring ASCII case; npos when absent.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from) {
  // An empty pattern gives npos rather than a match at from. A from past the last possible start
  // also gives npos, because the loop condition fails at once.
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  const char first = AsciiUpper(pattern[0]);
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    if (AsciiUpper(text[i]) != first) continue;
    size_t k = 1;
    while (k < pattern.size() && AsciiUpper(text[i + k]) == AsciiUpper(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

// The cast to unsigned comes first: as a signed char, every byte of 0x80 and above would be
// negative and so count as blank.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
}  // namespace

// All-blank text gives an empty view. The result points into text's buffer, so it lives only as
// long as that buffer.
std::string_view TrimText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// from_chars neither skips blanks nor accepts '+', so both are stepped over here first. Only the
// start is checked: "12.5mm" gives 12.5 and "1e3" gives 1000, because from_chars reads as far as
// it can. A lone "-" gives def.
double ParseFloatDef(std::string_view text, double def) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  // from_chars also reads "nan" and "inf"; those are not numbers in a drawing.
  const char* digit = begin;
  if (digit < end && *digit == '-') ++digit;
  if (digit >= end || !((*digit >= '0' && *digit <= '9') || *digit == '.')) return def;
  double value = 0;
  const auto r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(value)) return def;
  return value;
}

// Eight digits always fit in uint32_t, so the cast only reinterprets: "FFFFFFFF" gives -1 and "7B"
// gives 123. Anything after the digits, such as an "0x" prefix or a trailing letter, makes the
// whole text invalid.
int32_t HexToIntDef(std::string_view text, int32_t def) {
  text = TrimText(text);
  if (text.empty() || text.size() > 8) return def;
  uint32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return def;
  return static_cast<int32_t>(value);
}

// Reads two digits per step and stops once out holds limit bytes, so digits past that point are
// never checked. An odd length keeps every complete pair but returns false: "4A6" appends the
// single byte 0x4A.
bool AppendHexBytes(std::string_view hex, std::string& out, size_t limit) {
  const auto digit = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  for (size_t i = 0; i + 1 < hex.size() && out.size() < limit; i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return hex.size() % 2 == 0;
}

// Only '+' needs stripping, because from_chars takes '-' itself. "42x" gives def since all of the
// text must be read, and "3000000000" gives def as out of range.
int32_t ParseIntDef(std::string_view text, int32_t def) {
  text = TrimText(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return def;
  int32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return def;
  return value;
}

// A CR LF pair counts as one line end, so "a\r\nb" gives "a" and then "b". A trailing line end
// yields no extra empty line, because the next call starts at end.
std::string_view ReadTextLine(const char*& cursor, const char* end) {
  if (cursor >= end) return {};
  const char* start = cursor;
  const char* p = start;
  while (p < end && *p != '\n' && *p != '\r') ++p;
  std::string_view line(start, static_cast<size_t>(p - start));
  if (p < end) {
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    ++p;
  }
  cursor = p;
  return line;
}

const char* FindBytes(const char* start, std::string_view pattern, const char* end) {
  if (pattern.empty() || start >= end || static_cast<size_t>(end - start) < pattern.size())
    return nullptr;
  const std::string_view hay(start, static_cast<size_t>(end - start));
  const size_t at = hay.find(pattern);
  return at == std::string_view::npos ? nullptr : start + at;
}

// table must hold last + 1 entries; a miss returns last + 1, one past the table.
int IndexOfText(std::string_view text, const std::string_view* table, int last) {
  for (int i = 0; i <= last; ++i)
    if (table[i] == text) return i;
  return last + 1;
}

void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement) {
  ReplaceToggle(text, pattern, replacement, replacement);
}

// The search resumes after each replaced occurrence, so overlapping matches are not counted: "aa"
// in "aaa" is replaced once. Example: pattern "a" with "<" and ">" turns "xAxax" into "x<x>x".
void ReplaceToggle(std::string& text, std::string_view pattern, std::string_view oddText,
                   std::string_view evenText) {
  if (pattern.empty()) return;
  size_t at = FindNoCase(text, pattern, 0);
  if (at == std::string_view::npos) return;
  // Built in one pass: replacing in place would move the rest of the text once per
  // occurrence, and a text of a million codes would take seconds.
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  bool odd = true;
  while (at != std::string_view::npos) {
    out.append(text, from, at - from);
    out += odd ? oddText : evenText;
    from = at + pattern.size();
    odd = !odd;
    at = FindNoCase(text, pattern, from);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// The error_code overload keeps a failing probe (no permission, bad name) from throwing; the
// result is then false.
bool FileExistsLocal(const std::string& name) {
  if (name.rfind("//", 0) == 0 || name.rfind("\\\\", 0) == 0) return false;
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// Example: 0x11223300 becomes 0x00332211.
uint32_t SwapToRGB(uint32_t value) {
  value &= 0xFFFFFF00u;
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
         (value >> 24);
}

// A function-local static, built on the first call and shared by every caller.
std::vector<std::pair<std::string, std::string>>& TextSubstitutions() {
  static std::vector<std::pair<std::string, std::string>> list;
  return list;
}

// Substitutions run first, so a substituted value may itself hold %% codes, which the lines below
// then expand. Matching is case-insensitive, so "%%D" expands like "%%d". %%u and %%o switch
// between their two marker bytes at each occurrence.
std::string ExpandControlCodes(std::string text) {
  for (const auto& [name, value] : TextSubstitutions()) ReplaceAllText(text, name, value);
  ReplaceAllText(text, "%%d", "\xB0");
  ReplaceAllText(text, "%%p", "\xB1");
  ReplaceAllText(text, "%%c", "\\U+2205");
  ReplaceToggle(text, "%%u", "\x01", "\x02");
  ReplaceToggle(text, "%%o", "\x03", "\x04");
  // Checked after all replacements and against the whole result only: an "n" inside a longer text
  // stays.
  if (text == "n") text = "\\U+2205";
  return text;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace draftwell
