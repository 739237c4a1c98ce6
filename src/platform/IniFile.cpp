/*
 * Keeps a settings file as its list of text lines, so comments, blank lines and order survive a
 * rewrite. Each lookup scans the lines: FindSection finds the first header matching without regard
 * to ASCII case, and FindKey searches from there to the next header. Writes replace a key's line
 * in place or insert a new one and set modified_. Only UpdateFile touches the disk.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace draftwell {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsComment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The section name of a header line, or false when the line is no header.
bool HeaderName(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  // Text after the first ']' is ignored, so "[ Paths ] ; note" names the section Paths.
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and raw value of a "Key=Value" line, or false for any other line.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  // A line starting with '[' but lacking ']' is neither a header nor a key, so it is skipped
  // rather than read as a key.
  if (t.empty() || IsComment(t) || t.front() == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = t.substr(eq + 1);
  return !key.empty();
}

std::string Unquoted(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string Stored(std::string_view value) {
  std::string v(value);
  // Line breaks become spaces so a value cannot spill onto a line of its own.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  // Outer blanks or outer matching quotes get one more pair of quotes, so Unquoted returns the
  // value unchanged. A value "x" written with its quotes is stored as ""x"" and reads back as "x".
  const bool outerBlanks = !v.empty() && (kBlanks.find(v.front()) != std::string_view::npos ||
                                          kBlanks.find(v.back()) != std::string_view::npos);
  const bool outerQuotes =
      v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  if (outerBlanks || outerQuotes) return '"' + v + '"';
  return v;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, starts as an empty list without
  // error.
  if (!std::filesystem::exists(fileName_, ec)) return;
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) throw EIniFileError("Cannot read the settings file \"" + fileName_.string() + "\"");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EIniFileError("Cannot read the settings file \"" + fileName_.string() + "\"");
  // A UTF-8 byte order mark is dropped so it cannot stick to the first header.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  size_t start = 0;
  // Splitting on \n and dropping one trailing \r reads both line-ending styles. A final newline
  // adds no empty line because the loop ends at the end of the text.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

long TIniFile::FindSection(std::string_view section) const {
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (HeaderName(lines_[i], name) && SameText(name, section)) return static_cast<long>(i);
  return -1;
}

long TIniFile::FindKey(long header, std::string_view key) const {
  std::string_view name, k, v;
  // The scan stops at the next header, so only keys inside the section count, and the first
  // matching key wins.
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (HeaderName(lines_[i], name)) break;
    if (KeyValue(lines_[i], k, v) && SameText(k, key)) return static_cast<long>(i);
  }
  return -1;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const long header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const long header = FindSection(section);
  const long line = header >= 0 ? FindKey(header, key) : -1;
  std::string_view k, v;
  if (line < 0 || !KeyValue(lines_[static_cast<size_t>(line)], k, v))
    return std::string(defaultValue);
  return Unquoted(v);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string text = ReadString(section, key, "");
  std::string_view digits = text;
  // from_chars rejects a leading '+', so it is skipped here. "42abc", an empty value and a number
  // outside int all give the default.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return defaultValue;
  return value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const std::string text = ReadString(section, key, "");
  for (std::string_view word : {"true", "yes", "on"})
    if (SameText(text, word)) return true;
  for (std::string_view word : {"false", "no", "off"})
    if (SameText(text, word)) return false;
  // Passing the default as 1 or 0 makes any value that is neither a known word nor an integer
  // return the default. For example, "maybe" with default true gives 1, so true.
  const int sentinel = defaultValue ? 1 : 0;
  return ReadInteger(section, key, sentinel) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + '=' + Stored(value);
  long header = FindSection(section);
  if (header < 0) {
    // A new section gets a blank line before it unless the last line is already blank.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back('[' + std::string(section) + ']');
    lines_.push_back(line);
    modified_ = true;
    return;
  }
  const long existing = FindKey(header, key);
  if (existing >= 0) {
    std::string_view k, v;
    KeyValue(lines_[static_cast<size_t>(existing)], k, v);
    // The existing key's spelling is kept, and modified_ is set only when the line's text really
    // changes.
    const std::string kept = std::string(k) + '=' + Stored(value);
    if (lines_[static_cast<size_t>(existing)] != kept) {
      lines_[static_cast<size_t>(existing)] = kept;
      modified_ = true;
    }
    return;
  }
  // After the section's last non-blank line, so the blank line before the next section
  // stays where it is.
  size_t insertAt = static_cast<size_t>(header) + 1;
  // Example: lines [A], x=1, blank, [B] give insertAt 2, so the new key goes before the blank
  // line.
  std::string_view name;
  for (size_t i = insertAt; i < lines_.size() && !HeaderName(lines_[i], name); ++i)
    if (!Trim(lines_[i]).empty()) insertAt = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
  modified_ = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // Stored as 1 or 0, which ReadBool reads back through ReadInteger.
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() const {
  const std::string name = fileName_.string();
  std::error_code ec;
  if (fileName_.has_parent_path()) std::filesystem::create_directories(fileName_.parent_path(), ec);
  if (ec) throw EIniFileError("Cannot create the folder of \"" + name + "\": " + ec.message());
  // Writing a sibling file and renaming it over the old one leaves the old file whole if the write
  // fails.
  std::filesystem::path temporary = fileName_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // Every line ends with \n, so a file read with CRLF endings is written back with LF.
    for (const std::string& line : lines_) out << line << '\n';
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ec);
      throw EIniFileError("Cannot write the settings file \"" + name + "\"");
    }
  }
  std::filesystem::rename(temporary, fileName_, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw EIniFileError("Cannot write the settings file \"" + name + "\": " + ec.message());
  }
  modified_ = false;
}

}  // namespace draftwell
