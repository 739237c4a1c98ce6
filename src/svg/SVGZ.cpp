/*
 * Turns a gzip member into the document it holds. The header is walked field by field, with each
 * length checked against the bytes present. The raw deflate stream is inflated through a 64 KiB
 * buffer and appended to the output, which may not exceed maxBytes. The trailer after the stream
 * is then checked against the CRC-32 and length of that output. Each failure throws ESvgError with
 * its reason, and bytes after the trailer are not read.
 */
#include "svg/SVGZ.h"

#include <zlib.h>

#include <algorithm>

namespace draftwell {

namespace {

constexpr uint8_t kFlagText = 1, kFlagHeaderCrc = 2, kFlagExtra = 4, kFlagName = 8,
                  kFlagComment = 16;

uint8_t Byte(std::string_view b, size_t i) {
  return static_cast<uint8_t>(b[i]);
}

uint32_t Le32(std::string_view b, size_t i) {
  return static_cast<uint32_t>(Byte(b, i)) | static_cast<uint32_t>(Byte(b, i + 1)) << 8 |
         static_cast<uint32_t>(Byte(b, i + 2)) << 16 | static_cast<uint32_t>(Byte(b, i + 3)) << 24;
}

// Skips a zero-terminated field; throws when it runs to the end.
size_t SkipZeroTerminated(std::string_view bytes, size_t pos, const char* what) {
  const size_t end = bytes.find('\0', pos);
  if (end == std::string_view::npos)
    throw ESvgError(std::string("SVGZ: the header's ") + what + " runs past the end of the file");
  return end + 1;
}

}  // namespace

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && Byte(bytes, 0) == 0x1F && Byte(bytes, 1) == 0x8B;
}

std::string InflateSvgz(std::string_view bytes, int64_t maxBytes) {
  // 18 is the fixed 10-byte header plus the 8-byte trailer, the least a member can have.
  if (bytes.size() < 18)
    throw ESvgError("SVGZ: the file is shorter than a gzip header and trailer");
  if (!IsGzip(bytes)) throw ESvgError("SVGZ: no gzip header");
  if (Byte(bytes, 2) != 8)
    throw ESvgError("SVGZ: compression method " + std::to_string(Byte(bytes, 2)) +
                    " is not deflate");
  const uint8_t flags = Byte(bytes, 3);
  if (flags >= 32) throw ESvgError("SVGZ: reserved header flags are set");
  (void)kFlagText;
  size_t pos = 10;
  if (flags & kFlagExtra) {
    if (pos + 2 > bytes.size())
      throw ESvgError("SVGZ: the header's extra field runs past the end of the file");
    const size_t length = Byte(bytes, pos) | static_cast<size_t>(Byte(bytes, pos + 1)) << 8;
    pos += 2;
    // Comparing with what remains rather than forming pos + length cannot overflow.
    if (length > bytes.size() - pos)
      throw ESvgError("SVGZ: the header's extra field runs past the end of the file");
    pos += length;
  }
  if (flags & kFlagName) pos = SkipZeroTerminated(bytes, pos, "file name");
  if (flags & kFlagComment) pos = SkipZeroTerminated(bytes, pos, "comment");
  // The two bytes of the header CRC are stepped over; if that passes the end, the next check
  // catches it.
  if (flags & kFlagHeaderCrc) pos += 2;
  if (pos + 8 > bytes.size()) throw ESvgError("SVGZ: no compressed data after the header");

  z_stream z{};
  // Negative window bits make zlib expect raw deflate, since the gzip header was read above.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
    throw ESvgError("SVGZ: the decompressor could not start");
  // inflateEnd runs on every exit, including each throw below.
  struct Guard {
    z_stream& z;
    ~Guard() { inflateEnd(&z); }
  } guard{z};
  const std::string_view data = bytes.substr(pos);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END)
      throw ESvgError(std::string("SVGZ: broken compressed data (") +
                      (z.msg ? z.msg : "inflate failed") + ")");
    const size_t produced = sizeof buffer - z.avail_out;
    // The cap is checked before appending, so the output never grows past maxBytes.
    if (static_cast<int64_t>(out.size() + produced) > maxBytes)
      throw ESvgError("SVGZ: the document inflates to more than " +
                      std::to_string(maxBytes / (1024 * 1024)) + " MB");
    out.append(buffer, produced);
    if (rc == Z_OK && produced == 0 && z.avail_in == 0)
      throw ESvgError("SVGZ: the compressed data ends early");
  }
  // The trailer starts right after the last byte inflate consumed.
  const size_t consumed = data.size() - z.avail_in;
  if (consumed + 8 > data.size()) throw ESvgError("SVGZ: the gzip trailer is missing");
  const uint32_t crc = Le32(data, consumed);
  const uint32_t size = Le32(data, consumed + 4);
  const auto actual = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(0)));
  uLong c = actual;
  // crc32 takes a uInt length, so the output is fed to it in chunks of at most 1 GiB.
  for (size_t at = 0; at < out.size();) {
    const size_t n = std::min<size_t>(out.size() - at, 1u << 30);
    c = crc32(c, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(n));
    at += n;
  }
  if (static_cast<uint32_t>(c) != crc)
    throw ESvgError("SVGZ: CRC mismatch: the document is damaged");
  // The trailer holds the length modulo 2^32, hence the cast.
  if (static_cast<uint32_t>(out.size()) != size)
    throw ESvgError("SVGZ: length mismatch: the document is damaged");
  return out;
}

}  // namespace draftwell
