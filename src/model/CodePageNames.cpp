/*
 * Turns a drawing's code-page name into its number. After trimming and upper-casing, ANSI_ and DOS
 * must be followed by digits and nothing else. ISO must be followed by digits, a dash and more
 * digits. Any other name gives 0.
 */
#include "model/CodePageNames.h"

#include <charconv>

#include "geometry/TextHelpers.h"

namespace draftwell {

namespace {
// The decimal number at the start of text; false when there is none.
bool LeadingNumber(std::string_view text, int& value, size_t& used) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc()) return false;
  used = static_cast<size_t>(r.ptr - text.data());
  return true;
}
}  // namespace

int CodePageOfName(std::string_view name) {
  const std::string upper = UpperCase(TrimText(name));
  const std::string_view text = upper;
  int value = 0;
  size_t used = 0;
  for (std::string_view prefix : {"ANSI_", "DOS"}) {
    if (text.substr(0, prefix.size()) == prefix) {
      const std::string_view rest = text.substr(prefix.size());
      return LeadingNumber(rest, value, used) && used == rest.size() ? value : 0;
    }
  }
  if (text.substr(0, 3) == "ISO") {
    const std::string_view rest = text.substr(3);
    if (!LeadingNumber(rest, value, used) || used >= rest.size() || rest[used] != '-') return 0;
    int part = 0;
    size_t partUsed = 0;
    if (!LeadingNumber(rest.substr(used + 1), part, partUsed)) return 0;
    // Only the 8859 family maps onto 28590 plus its part, so ISO8859-5 gives 28595. Other ISO
    // names give their first number, so ISO646-1 gives 646.
    return value == 8859 ? 28590 + part : value;
  }
  return 0;
}

}  // namespace draftwell
