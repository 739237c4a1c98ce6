// libFuzzer target of the TrueType naming-table reader: the bytes are a whole font file.
// Reads outside the bytes, sanitizer reports and hangs are the findings; an empty name is
// not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fonts/NameTable.h"

namespace draftwell {
namespace {
// A naming table sits within the first megabytes of any real font.
constexpr size_t kMaxInputBytes = 1 << 20;
volatile size_t gSink = 0;
}  // namespace
}  // namespace draftwell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > draftwell::kMaxInputBytes) return -1;  // not added to the corpus
  const std::string name =
      draftwell::ReadFontFullName(std::string_view(reinterpret_cast<const char*>(data), size));
  draftwell::gSink = draftwell::gSink + name.size();
  return 0;
}
