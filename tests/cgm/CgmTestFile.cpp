/*
 * Assembles binary metafile bytes for tests: CgmParams gathers big-endian parameter bytes, and
 * CgmWriter frames each element with a header word, padding odd lengths, in the short form or the
 * partitioned long form.
 */
#include "CgmTestFile.h"

#include <algorithm>
#include <bit>

namespace draftwell::test {

CgmParams& CgmParams::F32(float v) {
  return U32(std::bit_cast<uint32_t>(v));
}

CgmWriter::CgmWriter(bool begin) {
  if (begin) Element(0, 1, CgmParams().Str("test"));
}

CgmWriter& CgmWriter::Element(int cls, int id, const CgmParams& p, bool forceLong,
                              size_t partition) {
  const std::vector<uint8_t>& data = p.Bytes;
  // Class sits from bit 12 up, id in bits 5-11 and the length in the low five bits; for example
  // BEGIN METAFILE "test" has 5 parameter bytes, giving 0x0025.
  const int head = cls << 12 | id << 5;
  if (data.size() <= 30 && !forceLong) {
    Word(head | static_cast<int>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    if (data.size() % 2) bytes_.push_back(0);
    return *this;
  }
  Word(head | 31);
  size_t at = 0;
  // The do-while writes one zero-length partition even for empty data, and the 0x8000 bit marks
  // that more partitions follow.
  do {
    const size_t n = std::min(partition, data.size() - at);
    const bool more = at + n < data.size();
    Word((more ? 0x8000 : 0) | static_cast<int>(n));
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (n % 2) bytes_.push_back(0);
    at += n;
  } while (at < data.size());
  return *this;
}

CgmWriter& CgmWriter::Picture() {
  Element(0, 3, CgmParams().Str("picture"));
  return Element(0, 4);
}

CgmWriter& CgmWriter::End() {
  Element(0, 5);
  return Element(0, 2);
}

}  // namespace draftwell::test
