#include "dxf/DXFTokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draftwell {

namespace {

// Finds the end of the line starting at p: the first CR or LF, or end. Sixteen bytes are
// tested at a time where SSE2 is there (every x86-64): DXF lines are mostly shorter than
// that, so one test usually finds the end.
inline const char* LineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= '\r' && (c == '\n' || c == '\r')) return p;
    ++p;
  }
  return end;
}

// Group codes are short decimal numbers, often right-aligned with blanks.
inline bool ParseCode(std::string_view line, int& code) {
  size_t i = 0, n = line.size();
  while (i < n && static_cast<unsigned char>(line[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(line[n - 1]) <= ' ') --n;
  if (i == n) return false;
  bool negative = false;
  if (line[i] == '-' || line[i] == '+') {
    negative = line[i] == '-';
    ++i;
  }
  if (i == n || n - i > 9) return false;
  int v = 0;
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(line[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<int>(d);
  }
  code = negative ? -v : v;
  return true;
}

}  // namespace

void TdxfTokenizer::Reset(const char* begin, const char* end) {
  position_ = pairStart_ = begin;
  limit_ = end;
  line_ = 0;
  code_ = 0;
  value_ = {};
  atEnd_ = false;
  codeIsNumber_ = true;
  stopped_ = false;
  codeLine_ = {};
  lastRealCode_ = -1;
  lastRealValue_ = {};
}

void TdxfTokenizer::NextPair() {
  pairStart_ = position_;
  const bool hadBytes = position_ < limit_ && !stopped_;
  // Skip blank lines before a group code.
  std::string_view codeLine;
  while (position_ < limit_) {
    const char* e = LineEnd(position_, limit_);
    codeLine = std::string_view(position_, static_cast<size_t>(e - position_));
    position_ = e;
    if (position_ < limit_) {
      if (*position_ == '\r' && position_ + 1 < limit_ && position_[1] == '\n') ++position_;
      ++position_;
    }
    ++line_;
    if (!codeLine.empty()) break;
  }
  if (position_ < limit_ || !codeLine.empty()) {
    int code = 0;
    codeIsNumber_ = ParseCode(codeLine, code);
    code_ = codeIsNumber_ ? code : 0;
    codeLine_ = codeLine;
  }
  // The value line; a blank value is an empty value.
  const char* e = LineEnd(position_, limit_);
  value_ = std::string_view(position_, static_cast<size_t>(e - position_));
  if (position_ < limit_) ++line_;
  position_ = e;
  if (position_ < limit_) {
    if (*position_ == '\r' && position_ + 1 < limit_ && position_[1] == '\n') ++position_;
    ++position_;
  }
  // The end of the source (or a stop) closes every open level the same way.
  if (position_ >= limit_) {
    if (hadBytes && !codeLine.empty()) {
      lastRealCode_ = code_;
      lastRealValue_ = value_;
    }
    codeIsNumber_ = true;
    code_ = 0;
    value_ = "SEQEND";
    atEnd_ = true;
  }
}

}  // namespace draftwell
