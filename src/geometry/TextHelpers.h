#pragma once
// Locale-free number parsing and the small text routines the model code shares:
// line splitting over memory, byte search, case-insensitive replacement and the
// expansion of the %% control codes of TEXT-family entities. Texts are bytes in the
// drawing's code page.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace draftwell {

/// Longest leading real number of the text ("." is the decimal separator whatever the
/// locale); Default when there is none. Leading blanks and a "+" are accepted; "nan",
/// "inf" and values out of range give Default, so they never reach geometry. Never throws.
double ParseFloatDef(std::string_view text, double def);

/// The text as hexadecimal (up to eight digits, wrapping to a signed 32-bit value as
/// handles do); Default when it is not a valid number. Surrounding blanks are ignored.
int32_t HexToIntDef(std::string_view text, int32_t def);

/// Appends the bytes that pairs of hexadecimal digits stand for (a DXF group 310 chunk),
/// at most `limit` bytes in all in `out`. False when the text holds something other than
/// pairs of digits: the pairs before it are kept.
bool AppendHexBytes(std::string_view hex, std::string& out, size_t limit = SIZE_MAX);

/// The text, trimmed, as a decimal 32-bit integer with an optional sign; Default when
/// malformed or out of range.
int32_t ParseIntDef(std::string_view text, int32_t def);

/// Blanks (space, tab and control bytes below 0x20) removed from both ends.
std::string_view TrimText(std::string_view text);

/// Reads from cursor up to the next CR or LF and moves cursor past the line end
/// (CR LF, lone CR or lone LF). At or past end gives an empty line.
std::string_view ReadTextLine(const char*& cursor, const char* end);

/// First occurrence of pattern in [start, end), or nullptr when the pattern is empty,
/// longer than the range or absent.
const char* FindBytes(const char* start, std::string_view pattern, const char* end);

/// Index of the first of table[0..last] equal to text (case-sensitive), else last + 1.
int IndexOfText(std::string_view text, const std::string_view* table, int last);

/// Replaces every occurrence of pattern, matched without regard to ASCII letter case,
/// by replacement; inserted text is never searched again.
void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement);

/// As ReplaceAllText, but the 1st, 3rd, 5th... occurrences become oddText and the 2nd,
/// 4th... evenText.
void ReplaceToggle(std::string& text, std::string_view pattern, std::string_view oddText,
                   std::string_view evenText);

/// False for network names ("//" or "\\\\" prefix, never probed); else whether the file exists.
bool FileExistsLocal(const std::string& name);

/// Clears the lowest byte and reverses the byte order: 0xRRGGBB00 -> 0x00BBGGRR.
uint32_t SwapToRGB(uint32_t value);

/// The process-wide text substitution list (name=value lines) applied first by
/// ExpandControlCodes. Empty at start; the system never fills it, a host may.
/// Use from the user-interface thread only.
std::vector<std::pair<std::string, std::string>>& TextSubstitutions();

/// Expands %%d, %%p, %%c, %%u, %%o and the substitution list in a TEXT value.
std::string ExpandControlCodes(std::string text);

/// ASCII upper case copy (names of tables and sections).
std::string UpperCase(std::string_view text);
/// ASCII case-insensitive equality.
bool SameText(std::string_view a, std::string_view b);

}  // namespace draftwell
