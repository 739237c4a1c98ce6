#include "fonts/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "fonts/CodePageTables.h"
#include "fonts/FontWarnings.h"
#include "geometry/TextHelpers.h"

namespace draftwell {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code-page names drawings use that carry no number of the three prefixed forms.
struct NamedCodePage {
  std::string_view name;
  int codePage;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"BIG5", 950},        {"GB2312", 936},  {"JOHAB", 1361}, {"KSC5601", 949},
    {"MACINTOSH", 10000}, {"UTF-8", 65001}, {"UTF8", 65001}};

// Code pages whose iconv name is not "CP" and the number.
constexpr NamedCodePage kIconvNames[] = {{"ASCII", 646},    {"ASCII", 20127},     {"EUC-JP", 20932},
                                         {"EUC-KR", 51949}, {"JOHAB", 1361},      {"KOI8-R", 20866},
                                         {"KOI8-U", 21866}, {"MACINTOSH", 10000}, {"UTF-8", 65001}};

// One iconv descriptor per code page, opened on first use and kept for the process
// ((iconv_t)-1 remembers a code page iconv does not know).
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [page, cd] : open_)
      if (cd != Invalid()) iconv_close(cd);
  }
  iconv_t Get(int codePage) {
    auto it = open_.find(codePage);
    if (it != open_.end()) return it->second;
    iconv_t cd = Invalid();
    for (const std::string& name : Candidates(codePage)) {
      cd = iconv_open("UTF-16LE", name.c_str());
      if (cd != Invalid()) break;
    }
    open_.emplace(codePage, cd);
    return cd;
  }
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  static std::vector<std::string> Candidates(int codePage) {
    const std::string number = std::to_string(codePage);
    std::vector<std::string> names{IconvNameOfCodePage(codePage)};
    for (const char* prefix : {"CP", "WINDOWS-", "IBM"})
      if (names.front() != prefix + number) names.push_back(prefix + number);
    return names;
  }
  std::unordered_map<int, iconv_t> open_;
};

IconvCache& Converters() {
  static IconvCache cache;
  return cache;
}

void AppendUTF16LE(std::u16string& result, const char* bytes, size_t size) {
  for (size_t i = 0; i + 1 < size; i += 2)
    result.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

void ConvertWithIconv(iconv_t cd, std::string_view text, std::u16string& result) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  // A byte never gives more than two UTF-16 units (a character beyond the BMP takes at
  // least two bytes in every multi-byte code page); the buffer still grows if needed.
  std::string buffer(text.size() * 4 + 16, '\0');
  const auto drain = [&](char* out) {
    AppendUTF16LE(result, buffer.data(), static_cast<size_t>(out - buffer.data()));
  };
  bool flushing = false;
  for (;;) {
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                              : iconv(cd, &in, &inLeft, &out, &outLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    drain(out);
    if (error == E2BIG) continue;  // the buffer was drained: go on where iconv stopped
    if (error == EILSEQ && !flushing) {
      // A byte that starts no character of the code page: one replacement, next byte.
      result.push_back(kReplacement);
      ++in;
      --inLeft;
      continue;
    }
    if (error == EINVAL && !flushing) {
      // The text ends inside a multi-byte character.
      result.push_back(kReplacement);
      inLeft = 0;
    }
    if (flushing) break;
    if (inLeft == 0) flushing = true;  // CP1258 may still hold a base character
  }
}

}  // namespace

int DrawingCodePage(std::string_view name) {
  const std::string upper = UpperCase(TrimText(name));
  if (upper.empty()) return kFallbackCodePage;
  int codePage = CodePageOfName(upper);
  if (codePage == 0) {
    for (const NamedCodePage& n : kNamedCodePages)
      if (n.name == upper) codePage = n.codePage;
  }
  if (codePage == 0 || !CanConvertCodePage(codePage)) {
    FontWarning("code page '" + std::string(TrimText(name)) +
                "' is not known: its texts are read as code page 1252");
    return kFallbackCodePage;
  }
  return codePage;
}

bool HasBuiltInTable(int codePage) {
  return BuiltInUpperHalf(codePage) != nullptr;
}

bool ConvertToUTF16(int codePage, std::string_view text, std::u16string& result) {
  result.clear();
  const char16_t* upper = BuiltInUpperHalf(codePage);
  if (!upper) return false;
  result.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    result[i] = byte < 0x80 ? char16_t{byte} : upper[byte - 0x80];
  }
  return true;
}

bool CanConvertCodePage(int codePage) {
  return HasBuiltInTable(codePage) ||
         (codePage > 0 && Converters().Get(codePage) != IconvCache::Invalid());
}

bool MultiByteToUTF16(int codePage, std::string_view text, std::u16string& result) {
  if (ConvertToUTF16(codePage, text, result)) return true;
  if (codePage <= 0) return false;
  const iconv_t cd = Converters().Get(codePage);
  if (cd == IconvCache::Invalid()) return false;
  ConvertWithIconv(cd, text, result);
  return true;
}

std::u16string DrawingTextToUTF16(int codePage, std::string_view text) {
  std::u16string result;
  if (MultiByteToUTF16(codePage, text, result)) return result;
  FontWarning("code page " + std::to_string(codePage) +
              " is not known: its texts are read as code page 1252");
  ConvertToUTF16(kFallbackCodePage, text, result);
  return result;
}

std::string IconvNameOfCodePage(int codePage) {
  if (codePage > 28590 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  for (const NamedCodePage& n : kIconvNames)
    if (n.codePage == codePage) return std::string(n.name);
  return "CP" + std::to_string(codePage);
}

}  // namespace draftwell
