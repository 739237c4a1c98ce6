#include "dwg/DWGAcis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

template <typename T>
bool Take(std::string_view& data, T& value) {
  if (data.size() < sizeof(T)) return false;
  std::memcpy(&value, data.data(), sizeof(T));  // little-endian, as the format is
  data.remove_prefix(sizeof(T));
  return true;
}

void Number(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  out += buf;
  out += ' ';
}

void Integer(std::string& out, long long v) {
  out += std::to_string(v);
  out += ' ';
}

}  // namespace

std::string_view AcisEndMarker() {
  return {kEndMarker, sizeof kEndMarker - 1};
}

void DecodeAcisText(std::string_view encoded, std::string& out) {
  for (unsigned char b : encoded) {
    if (b == '\t')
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

std::string AcisBinaryToText(std::string_view sab) {
  std::string out;
  while (!sab.empty()) {
    const auto tag = static_cast<unsigned char>(sab.front());
    sab.remove_prefix(1);
    switch (tag) {
      case 0x04: {
        int32_t v;
        if (!Take(sab, v)) return out;
        Integer(out, v);
        break;
      }
      case 0x06: {
        double v;
        if (!Take(sab, v)) return out;
        Number(out, v);
        break;
      }
      case 0x07:  // counted strings: the length, then the text
      case 0x08:
      case 0x09:
      case 0x12: {
        uint32_t n = 0;
        if (tag == 0x07) {
          uint8_t b;
          if (!Take(sab, b)) return out;
          n = b;
        } else if (tag == 0x08) {
          uint16_t s;
          if (!Take(sab, s)) return out;
          n = s;
        } else if (!Take(sab, n)) {
          return out;
        }
        if (n > sab.size()) return out;
        Integer(out, n);
        out.append(sab.data(), n);
        out += ' ';
        sab.remove_prefix(n);
        break;
      }
      case 0x0A:
        out += "reversed ";
        break;
      case 0x0B:
        out += "forward ";
        break;
      case 0x0C: {
        int32_t v;
        if (!Take(sab, v)) return out;
        out += '$';
        Integer(out, v);
        break;
      }
      case 0x0D:  // an entity's name; a sub-identifier is joined to what follows by "-"
      case 0x0E: {
        uint8_t n;
        if (!Take(sab, n) || n > sab.size()) return out;
        out.append(sab.data(), n);
        out += tag == 0x0E ? '-' : ' ';
        sab.remove_prefix(n);
        break;
      }
      case 0x0F:
        out += "{ ";
        break;
      case 0x10:
        out += "} ";
        break;
      case 0x11:
        out += "#\n";
        break;
      case 0x13:  // positions and vectors
      case 0x14:
      case 0x16: {
        double v[3];
        for (double& d : v)
          if (!Take(sab, d)) return out;
        for (double d : v) Number(out, d);
        break;
      }
      case 0x15: {  // an enumeration, by number
        int32_t v;
        if (!Take(sab, v)) return out;
        Integer(out, v);
        break;
      }
      default:
        return out;
    }
  }
  return out;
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
