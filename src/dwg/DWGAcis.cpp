#include "dwg/DWGAcis.h"

#include <algorithm>

namespace draftwell {

namespace {

// Binary data come in chunks of this many bytes, as the format's writers store them.
constexpr size_t kAcisChunk = 1024;

// "End", "of", "ACIS" as sub-identifiers and "data" as an entity name: the tag bytes of
// the SAB end marker after its first tag byte and length.
constexpr char kEndMarker[] =
    "End\x0E\x02of\x0E\x04"
    "ACIS\x0D\x04"
    "data";

}  // namespace

std::string_view AcisEndMarker() {
  return {kEndMarker, sizeof kEndMarker - 1};
}

void DecodeAcisText(std::string_view encoded, std::string& out) {
  for (unsigned char b : encoded) {
    // Line breaks part tokens as blanks do: a record may run over several lines.
    if (b == '\t' || b == '\r' || b == '\n')
      out += ' ';
    else if (b >= 0x20 && b <= 0x7F)
      out += static_cast<char>(159 - b);
  }
}

size_t FindAcisEnd(std::string& tail, std::string_view chunk) {
  const std::string_view marker = AcisEndMarker();
  std::string window = tail;
  window.append(chunk.data(), chunk.size());
  const size_t at = window.find(marker);
  if (at != std::string::npos) {
    const size_t end = at + marker.size();
    tail.clear();
    return end - (window.size() - chunk.size());
  }
  const size_t keep = std::min(window.size(), marker.size() - 1);
  tail = window.substr(window.size() - keep);
  return std::string_view::npos;
}

TdwgAcisData ReadAcisData(TBitReader& bits) {
  TdwgAcisData data;
  data.Empty = bits.B() != 0;
  if (data.Empty) return data;
  bits.B();  // unknown
  data.Version = bits.BS();
  if (data.Version == 1) {
    data.TextForm = true;
    std::string block;
    for (;;) {
      const auto size = static_cast<uint32_t>(bits.BL());
      if (size == 0 || !bits.FitsCount(size, 8)) break;
      block.resize(size);
      bits.ReadBytes(reinterpret_cast<uint8_t*>(block.data()), size);
      DecodeAcisText(block, data.Text);
    }
  } else if (data.Version == 2) {
    // Raw chunks until one holds the end marker; the marker may be split between two,
    // and the object's end bounds the search.
    std::string sab, tail;
    std::string chunk;
    while (bits.BitsLeft() >= 8) {
      const size_t n = std::min<uint64_t>(kAcisChunk, bits.BitsLeft() / 8);
      const uint64_t chunkStart = bits.Position();
      chunk.resize(n);
      bits.ReadBytes(reinterpret_cast<uint8_t*>(chunk.data()), n);
      const size_t end = FindAcisEnd(tail, chunk);
      if (end != std::string_view::npos) {
        data.EndFound = true;
        // The marker may have begun in the previous chunk: cut the text before it.
        sab.append(chunk.data(), std::min(end, n));
        sab.resize(sab.size() - AcisEndMarker().size());
        bits.Seek(chunkStart + uint64_t{8} * end);
        break;
      }
      sab += chunk;
    }
    data.Text = AcisBinaryToText(sab);
  }
  return data;
}

}  // namespace draftwell
