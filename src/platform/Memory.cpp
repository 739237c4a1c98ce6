#include "platform/Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace draftwell {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

struct TLargePages {
  bool On = false;
  uintptr_t HeapStart = 0;
  uintptr_t AdvisedEnd = 0;
};

TLargePages& State() {
  static TLargePages state;
  return state;
}

// "always [madvise] never": advice is heeded unless huge pages are off ("always" needs
// none, but it does no harm).
bool KernelOffersHugePages() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(in, line);
  return !line.empty() && line.find("[never]") == std::string::npos;
}

void Advise(uintptr_t begin, uintptr_t end) {
  begin = (begin + kHugePage - 1) & ~(kHugePage - 1);
  end &= ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void UseLargePages() {
  TLargePages& s = State();
  if (s.On || !KernelOffersHugePages()) return;
  s.HeapStart = reinterpret_cast<uintptr_t>(::sbrk(0));
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TOP_PAD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // The first growth under the new settings, so the advice covers it before it is used.
  std::free(std::malloc(64));
  s.On = true;
  AdviseLargePages();
}

void AdviseLargePages() {
  TLargePages& s = State();
  if (!s.On) return;
  const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
  if (end <= s.AdvisedEnd) return;
  Advise(s.AdvisedEnd ? s.AdvisedEnd : s.HeapStart, end);
  s.AdvisedEnd = end & ~(kHugePage - 1);
}

void AdviseLargePages(void* start, size_t bytes) {
  if (!State().On || !start) return;
  const auto begin = reinterpret_cast<uintptr_t>(start);
  Advise(begin, begin + bytes);
}

}  // namespace draftwell
