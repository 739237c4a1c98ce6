#pragma once
// The full font name (name identifier 4) from the naming table of a TrueType font file.
// Every offset and length read from the file is checked against what the file holds;
// any mismatch gives an empty name, never a read outside the bytes.

#include <string>
#include <string_view>

namespace draftwell {

/// The full name of the font in the bytes of a whole TrueType file (version 1.0 offset
/// table; the "name" table found case-insensitively; naming-table format 0). Among the
/// full-name records the first is taken, and a later one replaces it when its language
/// is 1033 (US English) and the chosen one's is not, or its language is 0 and the chosen
/// one's is not 0. Unicode and Windows records hold UTF-16 big-endian text, platforms 1
/// and 2 with encoding 0 single-byte text (Mac Roman, ASCII); other encodings are not
/// read. UTF-8; empty on any failure.
std::string ReadFontFullName(std::string_view file);

/// The same, reading from the file only its offset table, table directory and naming
/// table. Empty when the file cannot be read.
std::string ReadFontFullNameFromFile(const std::string& path);

}  // namespace draftwell
