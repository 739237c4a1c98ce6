#pragma once
// Code pages of drawings: the number a code-page name stands for, and text in a code page
// converted to UTF-16. The single-byte Windows code pages 874 and 1250 to 1257 come from
// built-in tables; every other code page goes through iconv (932, 936, 949, 950, 1258,
// the DOS pages 437, 850, 866 and more). A byte sequence that does not decode gives
// U+FFFD, never a cut text.

#include <string>
#include <string_view>

#include "model/CodePageNames.h"  // CodePageOfName

namespace draftwell {

/// The code page drawings fall back on when they name none or one we do not know.
inline constexpr int kFallbackCodePage = 1252;

/// The code page of a drawing's code-page name ($DWGCODEPAGE): the names CodePageOfName
/// (model/CodePageNames.h) knows, and also "MACINTOSH", "BIG5", "GB2312", "KSC5601", "JOHAB" and
/// "UTF8". An empty name gives 1252; an unknown name or a code page that cannot be converted gives
/// 1252 with a font warning. Never throws.
int DrawingCodePage(std::string_view name);

/// Whether the code page has a built-in table (874, 1250 to 1257).
bool HasBuiltInTable(int codePage);

/// The built-in conversion: for code pages with a table, every byte replaced by its
/// UTF-16 character (U+FFFD where the code page assigns none); true. For any other code
/// page the result is empty and the answer false (callers then use MultiByteToUTF16).
bool ConvertToUTF16(int codePage, std::string_view text, std::u16string& result);

/// Whether text in the code page can be converted (built-in table or iconv).
bool CanConvertCodePage(int codePage);

/// Text in any code page as UTF-16: the built-in tables first, then iconv. Bytes that do
/// not decode give one U+FFFD each and the conversion goes on; an incomplete sequence at
/// the end gives one U+FFFD. False with an empty result when the code page is unknown.
bool MultiByteToUTF16(int codePage, std::string_view text, std::u16string& result);

/// As MultiByteToUTF16, but a code page that cannot be converted falls back on 1252 with
/// a font warning. Never throws.
std::u16string DrawingTextToUTF16(int codePage, std::string_view text);

/// The iconv name tried for a code page ("CP932", "ISO-8859-5", "MACINTOSH"...).
std::string IconvNameOfCodePage(int codePage);

}  // namespace draftwell
