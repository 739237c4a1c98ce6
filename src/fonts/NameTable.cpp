/*
 * Reads a TrueType font's full name (name id 4) from its naming table and returns it as UTF-8.
 * FindNameTable finds the "name" entry in the table directory. ParseNameTable picks one full-name
 * record and decodes it, either from UTF-16 big-endian or, for platforms 1 and 2, from a code page
 * through MultiByteToUTF16. ReadFontFullName works on a whole file held in memory, while
 * ReadFontFullNameFromFile reads only the offset table, the directory and the naming table from
 * disk. Any failure gives an empty string.
 */
#include "fonts/NameTable.h"

#include <cstdint>
#include <fstream>
#include <optional>

#include "fonts/CodePages.h"

namespace draftwell {

namespace {

// Only files whose offset table starts with this version are read; any other start gives no name.
constexpr uint32_t kVersion1 = 0x00010000;
constexpr size_t kOffsetTableSize = 12;
constexpr size_t kDirectoryEntrySize = 16;
constexpr size_t kNameRecordSize = 12;
constexpr uint16_t kFullNameId = 4;
constexpr uint16_t kUSEnglish = 1033;
// Naming tables are a few kB; a larger one is not read from a file.
constexpr uint32_t kMaxNameTableBytes = 1 << 20;

// Precondition: bytes at and at + 1 lie inside b (up to at + 3 for BE32); the callers check the
// sizes first.
uint16_t BE16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                               static_cast<uint8_t>(b[at + 1]));
}
uint32_t BE32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(BE16(b, at)) << 16) | BE16(b, at + 2);
}

// Works on ASCII only and ignores the locale, so the tag comparison ignores case: "name" and
// "NAME" both match.
char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Offset and length of the "name" table from the offset table and directory at the
// start of `head`, which holds at least those bytes.
std::optional<std::pair<uint32_t, uint32_t>> FindNameTable(std::string_view head) {
  // The table count is read from bytes 4 and 5. Each 16-byte directory entry holds the tag, then
  // the offset at +8 and the length at +12.
  if (head.size() < kOffsetTableSize || BE32(head, 0) != kVersion1) return std::nullopt;
  const uint16_t tables = BE16(head, 4);
  for (size_t i = 0; i < tables; ++i) {
    const size_t at = kOffsetTableSize + i * kDirectoryEntrySize;
    // A directory cut short by the bytes given yields no result instead of a read past the end.
    if (at + kDirectoryEntrySize > head.size()) return std::nullopt;
    bool isName = true;
    for (size_t k = 0; k < 4; ++k) isName = isName && ToUpper(head[at + k]) == "NAME"[k];
    if (isName) return std::pair{BE32(head, at + 8), BE32(head, at + 12)};
  }
  return std::nullopt;
}

// Example: U+00E9 gives 0xC3 0xA9, and U+1F600 takes the four-byte branch.
void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Utf16BEToUTF8(std::string_view text) {
  std::string out;
  // An odd last byte is ignored.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    uint32_t c = BE16(text, i);
    // A high surrogate followed by a low one joins them: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
      const uint32_t low = BE16(text, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUTF8(out, c);
  }
  return out;
}

// The full name in a naming table held whole in `table`.
std::string ParseNameTable(std::string_view table) {
  // Only format 0 naming tables are read. The format is followed by the record count and the
  // offset of the string storage.
  if (table.size() < 6 || BE16(table, 0) != 0) return {};
  const uint16_t count = BE16(table, 2);
  const uint16_t storage = BE16(table, 4);
  struct Record {
    uint16_t platform, encoding, language, length, offset;
  };
  std::optional<Record> chosen;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + i * kNameRecordSize;
    if (at + kNameRecordSize > table.size()) return {};
    // Each 12-byte record holds the platform, encoding and language, the name id at +6, then the
    // length and the offset into the storage.
    const Record r{BE16(table, at), BE16(table, at + 2), BE16(table, at + 4), BE16(table, at + 8),
                   BE16(table, at + 10)};
    if (BE16(table, at + 6) != kFullNameId || r.length == 0) continue;
    // The first full-name record is kept unless a later one is US English while the kept one is
    // not, or has language 0 while the kept one does not. Empty records are never chosen.
    if (!chosen || (r.language == kUSEnglish && chosen->language != kUSEnglish) ||
        (r.language == 0 && chosen->language != 0))
      chosen = r;
  }
  if (!chosen) return {};
  // The offset counts from the start of the storage area, and the text must lie wholly inside the
  // table.
  const size_t start = size_t{storage} + chosen->offset;
  if (start + chosen->length > table.size()) return {};
  const std::string_view text = table.substr(start, chosen->length);
  // Unicode records (platform 0, every encoding) and the Windows symbol, BMP and full
  // repertoire records (platform 3, encodings 0, 1 and 10) hold UTF-16 big-endian text.
  if ((chosen->platform == 0 && chosen->encoding <= 4) ||
      (chosen->platform == 3 && (chosen->encoding <= 1 || chosen->encoding == 10)))
    return Utf16BEToUTF8(text);
  if ((chosen->platform == 1 || chosen->platform == 2) && chosen->encoding == 0) {
    std::u16string wide;
    // Platform 1 records are decoded with code page 10000 and platform 2 records with 20127. Each
    // UTF-16 unit is then written as UTF-8.
    if (!MultiByteToUTF16(chosen->platform == 1 ? 10000 : 20127, text, wide)) return {};
    std::string out;
    for (char16_t c : wide) AppendUTF8(out, c);
    return out;
  }
  // Any other platform and encoding gives no name.
  return {};
}

}  // namespace

std::string ReadFontFullName(std::string_view file) {
  const auto name = FindNameTable(file);
  // The length is compared with what is left after the offset, so offset plus length cannot
  // overflow.
  if (!name || name->first > file.size() || name->second > file.size() - name->first) return {};
  return ParseNameTable(file.substr(name->first, name->second));
}

std::string ReadFontFullNameFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const auto read = [&in](uint64_t offset, size_t length) -> std::optional<std::string> {
    std::string bytes(length, '\0');
    // clear resets a failed or end-of-file state left by an earlier read, which would otherwise
    // make the seek fail.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
    return bytes;
  };
  const auto offsetTable = read(0, kOffsetTableSize);
  if (!offsetTable || BE32(*offsetTable, 0) != kVersion1) return {};
  const uint16_t tables = BE16(*offsetTable, 4);
  // The directory size follows from the table count, so at most 12 + 65535 × 16 bytes are read
  // here.
  const auto head = read(0, kOffsetTableSize + tables * kDirectoryEntrySize);
  if (!head) return {};
  const auto name = FindNameTable(*head);
  // A table length over kMaxNameTableBytes gives no name instead of a buffer of that size.
  if (!name || name->second > kMaxNameTableBytes) return {};
  const auto table = read(name->first, name->second);
  // A short read at the table offset, such as one past the end of the file, gives an empty name.
  return table ? ParseNameTable(*table) : std::string();
}

}  // namespace draftwell
