#include "dwg/DWG2004.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "dwg/BitStream.h"

namespace draftwell {

namespace {

// The encrypted part of the file header and the fields of it that lead to the maps.
constexpr size_t kEncryptedHeaderAt = 0x80;
constexpr size_t kEncryptedHeaderSize = 0x6C;
constexpr size_t kPageMapAddressField = 0x54;  // 64 bits, counted from kPagesStart
constexpr size_t kSectionMapPageField = 0x5C;
constexpr uint64_t kPagesStart = 0x100;
// A system page: type, decompressed size, compressed size, compression, check value;
// a data page has a 32-byte (encrypted) header that the section map makes unnecessary.
constexpr size_t kSystemPageHeaderSize = 0x14;
constexpr uint64_t kDataPageHeaderSize = 0x20;
// The section map: a 20-byte head, then descriptions of 96 bytes, each followed by one
// 16-byte entry per page.
constexpr size_t kSectionMapHeadSize = 0x14;
constexpr size_t kDescriptionSize = 96;
constexpr size_t kPageEntrySize = 16;
constexpr size_t kNameAt = 32;
constexpr size_t kNameSize = 64;

// Bounds on what a file may ask to allocate. The format's matches copy at most 255
// bytes more for every input byte they take, so no page expands further than that; the
// pages of a section hold 0x7400 bytes in every file AutoCAD writes, and a page size far
// beyond it is no page size.
constexpr uint64_t kMaxExpansion = 256;
constexpr uint64_t kMaxPageBytes = 0x100000;
constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;

constexpr size_t kImageHeaderSize = 80;
constexpr size_t kImageLocatorsAt = 25;
constexpr size_t kImageLocatorCountAt = 21;
constexpr size_t kLocatorSize = 9;

// The sections the reader reads, in the order of their locator records.
constexpr std::array<std::string_view, 4> kSectionNames = {"AcDb:Header", "AcDb:Classes",
                                                           "AcDb:Handles", "AcDb:AcDbObjects"};

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void Fail(const std::string& message) {
  throw EdwgError("DWG: " + message);
}

[[noreturn]] void FailInData(std::string_view what, size_t at, std::string_view why) {
  Fail("the compressed data of the " + std::string(what) + " are damaged at byte " +
       std::to_string(at) + ": " + std::string(why));
}

// The header at 0x80 is xor-ed with a fixed pseudo-random sequence (a linear
// congruential generator seeded with 1).
std::array<uint8_t, kEncryptedHeaderSize> DecryptHeader(const uint8_t* at) {
  std::array<uint8_t, kEncryptedHeaderSize> out{};
  uint32_t seed = 1;
  for (size_t i = 0; i < kEncryptedHeaderSize; ++i) {
    seed = seed * 214013u + 2531011u;
    out[i] = static_cast<uint8_t>(at[i] ^ (seed >> 16));
  }
  return out;
}

// A system page (the page map, the section map), decompressed. Its sizes are checked
// against the file before anything is allocated.
TdwgStream ReadSystemPage(std::string_view file, uint64_t address, std::string_view what) {
  if (address > file.size() || file.size() - address < kSystemPageHeaderSize)
    Fail("the " + std::string(what) + " at offset " + DwgHex(address) + " lies outside the file (" +
         std::to_string(file.size()) + " bytes)");
  const auto* page = reinterpret_cast<const uint8_t*>(file.data()) + address;
  const uint32_t decompressed = DwgLE32(page + 4);
  const uint32_t compressed = DwgLE32(page + 8);
  if (compressed > file.size() - address - kSystemPageHeaderSize)
    Fail("the " + std::string(what) + " at offset " + DwgHex(address) + " holds " +
         std::to_string(compressed) + " compressed bytes, more than the file has after it");
  if (decompressed > kMaxExpansion * compressed + kMaxExpansion || decompressed > kMaxImageBytes)
    Fail("the " + std::string(what) + " at offset " + DwgHex(address) + " claims " +
         std::to_string(decompressed) + " bytes from " + std::to_string(compressed) +
         " compressed bytes");
  TdwgStream out;
  Decompress(out, page + kSystemPageHeaderSize, compressed, decompressed, what);
  // Data the input ended before read as zeros, as the end of the map does.
  out.resize(decompressed);
  return out;
}

// Where the data of each page lie, by page number.
class TPageTable {
 public:
  // The page map: page numbers and sizes, in file order from the first page on. The data
  // of each page start after its header. Gaps (negative numbers) carry four more values.
  TPageTable(std::string_view file, const TdwgStream& map) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(map.data());
    uint64_t address = kPagesStart + kDataPageHeaderSize;
    for (size_t pos = 0; map.size() - pos >= 8;) {
      const auto number = static_cast<int32_t>(DwgLE32(bytes + pos));
      const auto size = static_cast<int32_t>(DwgLE32(bytes + pos + 4));
      pos += 8;
      if (number > 0) pages_.push_back({static_cast<uint32_t>(number), address});
      if (size > 0 && static_cast<uint64_t>(size) < file.size())
        address += static_cast<uint32_t>(size);
      if (number < 0) pos += std::min<size_t>(16, map.size() - pos);
    }
    // A number given twice names its last page.
    std::stable_sort(pages_.begin(), pages_.end(),
                     [](const Page& a, const Page& b) { return a.Number < b.Number; });
  }

  /// The address of a page's data; 0 when the map has no such page.
  uint64_t DataAddress(int64_t number) const {
    if (number <= 0 || number > UINT32_MAX) return 0;
    const auto it = std::upper_bound(pages_.begin(), pages_.end(), static_cast<uint32_t>(number),
                                     [](uint32_t n, const Page& p) { return n < p.Number; });
    return it != pages_.begin() && std::prev(it)->Number == number ? std::prev(it)->Address : 0;
  }

 private:
  struct Page {
    uint32_t Number;
    uint64_t Address;
  };
  std::vector<Page> pages_;
};

struct SectionDescription {
  size_t At = 0;  // of the description in the section map
  uint64_t DataSize = 0;
  uint32_t PageCount = 0;
  uint32_t PageSize = 0;  // decompressed size of every page but the last
  bool Compressed = true;
};

// The descriptions of the four sections, found by name. Descriptions are stepped in
// 64-bit arithmetic; one whose pages run past the map ends the load.
std::array<SectionDescription, kSectionNames.size()> FindSections(const TdwgStream& map) {
  std::array<SectionDescription, kSectionNames.size()> found{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(map.data());
  uint64_t pos = kSectionMapHeadSize;
  while (pos + kDescriptionSize <= map.size()) {
    const uint8_t* d = bytes + pos;
    const uint32_t pages = DwgLE32(d + 8);
    const uint64_t step = kDescriptionSize + uint64_t{kPageEntrySize} * pages;
    if (step > map.size() - pos)
      Fail("the section map's description at byte " + std::to_string(pos) + " names " +
           std::to_string(pages) + " pages, more than the map (" + std::to_string(map.size()) +
           " bytes) holds");
    const auto* name = reinterpret_cast<const char*>(d + kNameAt);
    const std::string_view shown(name, strnlen(name, kNameSize));
    for (size_t slot = 0; slot < kSectionNames.size(); ++slot) {
      if (shown != kSectionNames[slot] || found[slot].PageCount != 0 || pages == 0) continue;
      found[slot] = {static_cast<size_t>(pos), DwgLE64(d), pages, DwgLE32(d + 12),
                     DwgLE32(d + 20) != 1};
    }
    pos += step;
  }
  return found;
}

// Appends the decompressed pages of a section to the image.
void AppendSection(TdwgStream& image, std::string_view file, const TdwgStream& map,
                   const TPageTable& table, const SectionDescription& section,
                   std::string_view name) {
  const auto* entries =
      reinterpret_cast<const uint8_t*>(map.data()) + section.At + kDescriptionSize;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  uint64_t left = section.DataSize;
  for (uint32_t i = 0; i < section.PageCount; ++i) {
    const uint8_t* entry = entries + uint64_t{kPageEntrySize} * i;
    const auto number = static_cast<int32_t>(DwgLE32(entry));
    const uint32_t compressed = DwgLE32(entry + 4);
    const bool last = i + 1 == section.PageCount;
    const uint64_t size = last ? left : section.PageSize;
    const uint64_t address = table.DataAddress(number);
    if (address == 0)
      Fail("the section " + std::string(name) + " names page " + std::to_string(number) +
           ", which the page map does not hold");
    if (address > file.size() || compressed > file.size() - address)
      Fail("page " + std::to_string(number) + " of the section " + std::string(name) + " (" +
           std::to_string(compressed) + " bytes at offset " + DwgHex(address) +
           ") lies outside the file (" + std::to_string(file.size()) + " bytes)");
    const size_t before = image.size();
    if (section.Compressed) {
      Decompress(image, bytes + address, compressed, static_cast<size_t>(size), name);
    } else {
      image.append(reinterpret_cast<const char*>(bytes + address),
                   static_cast<size_t>(std::min<uint64_t>(compressed, size)));
    }
    // A page whose data end early leaves zeros, so the pages after it stay in place.
    image.resize(before + static_cast<size_t>(size));
    left -= size;
  }
}

}  // namespace

size_t Decompress(TdwgStream& destination, const uint8_t* source, size_t sourceLength,
                  size_t destinationLength, std::string_view what) {
  const size_t base = destination.size();
  destination.resize(base + destinationLength);
  uint8_t* out = reinterpret_cast<uint8_t*>(destination.data()) + base;
  const uint8_t* in = source;
  const uint8_t* const end = source + sourceLength;
  size_t written = 0;
  auto need = [&](size_t n) {
    if (static_cast<size_t>(end - in) < n)
      FailInData(what, static_cast<size_t>(in - source),
                 "an opcode reads past the end of the data");
  };
  // A length that does not fit its opcode: a run of zero bytes adds 255 each, the first
  // other byte ends it.
  auto extended = [&](size_t length) {
    for (;;) {
      need(1);
      const uint8_t b = *in++;
      if (b != 0) return length + b;
      length += 255;
    }
  };
  auto literal = [&](size_t length) {
    need(length);
    const size_t n = std::min(length, destinationLength - written);
    std::memcpy(out + written, in, n);
    written += n;
    in += length;
  };
  while (written < destinationLength && in < end) {
    const uint8_t op = *in++;
    if (op < 0x10) {
      literal(op == 0 ? extended(18) : op + 3u);
      continue;
    }
    if (op == 0x11) break;  // the end of the data
    size_t length = 0;
    size_t distance = 0;
    size_t trailing = 0;
    if (op < 0x40) {
      if (op < 0x20) {
        // Bit 3 of these opcodes is the high bit of a far distance.
        length = (op & 7) != 0 ? (op & 7) + 2u : extended(9);
        distance = ((op & 8) != 0 ? 0x4000 : 0) + 0x3FFF;
      } else {
        length = op == 0x20 ? extended(0x21) : (op & 0x1F) + 2u;
      }
      need(2);
      distance += ((in[0] | (in[1] << 8)) >> 2) + 1;
      trailing = in[0] & 3;
      in += 2;
    } else {
      need(1);
      length = (op >> 4) - 1u;
      distance = ((*in << 2) | ((op & 0x0C) >> 2)) + 1u;
      trailing = op & 3;
      ++in;
    }
    if (distance > written)
      FailInData(what, static_cast<size_t>(in - source),
                 "a match reaches " + std::to_string(distance) + " bytes back, after only " +
                     std::to_string(written) + " bytes of output");
    const size_t room = destinationLength - written;
    if (length + trailing > room) length = room > trailing ? room - trailing : 0;
    uint8_t* to = out + written;
    const uint8_t* from = to - distance;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      // Overlapping: the bytes just copied are copied again (a run).
      for (size_t k = 0; k < length; ++k) to[k] = from[k];
    }
    written += length;
    if (trailing != 0) literal(trailing);
  }
  destination.resize(base + written);
  return written;
}

TdwgStream BuildRelease2000Image(std::string_view file) {
  if (file.size() < kEncryptedHeaderAt + kEncryptedHeaderSize)
    Fail("the file ends inside its release-2004 file header (" + std::to_string(file.size()) +
         " bytes)");
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const auto header = DecryptHeader(bytes + kEncryptedHeaderAt);
  const uint64_t pageMapAddress = DwgLE64(header.data() + kPageMapAddressField);
  if (pageMapAddress > file.size())
    Fail("the release-2004 file header is damaged: its page map address " + DwgHex(pageMapAddress) +
         " lies outside the file (" + std::to_string(file.size()) + " bytes)");
  const TdwgStream pageMap = ReadSystemPage(file, pageMapAddress + kPagesStart, "page map");
  const TPageTable table(file, pageMap);

  const uint32_t sectionMapPage = DwgLE32(header.data() + kSectionMapPageField);
  const uint64_t sectionMapAt = table.DataAddress(sectionMapPage);
  if (sectionMapAt == 0)
    Fail("the section map is on page " + std::to_string(sectionMapPage) +
         ", which the page map does not hold");
  const TdwgStream sectionMap =
      ReadSystemPage(file, sectionMapAt - kDataPageHeaderSize, "section map");
  const auto sections = FindSections(sectionMap);

  // Every size is checked before the image is allocated.
  uint64_t total = kImageHeaderSize;
  for (size_t slot = 0; slot < sections.size(); ++slot) {
    const SectionDescription& s = sections[slot];
    if (s.PageCount == 0) continue;
    const std::string name(kSectionNames[slot]);
    if (s.PageSize == 0 || s.PageSize > kMaxPageBytes)
      Fail("the section " + name + " has pages of " + std::to_string(s.PageSize) + " bytes");
    const uint64_t full = uint64_t{s.PageSize} * (s.PageCount - 1);
    if (s.DataSize < full)
      Fail("the section " + name + " of " + std::to_string(s.DataSize) + " bytes cannot fill " +
           std::to_string(s.PageCount) + " pages of " + std::to_string(s.PageSize) + " bytes");
    if (s.DataSize - full > s.PageSize)
      Fail("the section " + name + " of " + std::to_string(s.DataSize) + " bytes does not fit in " +
           std::to_string(s.PageCount) + " pages of " + std::to_string(s.PageSize) + " bytes");
    if (s.DataSize > kMaxExpansion * file.size())
      Fail("the section " + name + " claims " + std::to_string(s.DataSize) +
           " bytes, more than a file of " + std::to_string(file.size()) + " bytes can hold");
    total += s.DataSize;
    if (total > kMaxImageBytes)
      Fail("the sections claim more than " + std::to_string(kMaxImageBytes >> 20) + " MiB");
  }

  TdwgStream image;
  image.reserve(static_cast<size_t>(total));
  image.resize(kImageHeaderSize);
  image.replace(0, 6, "AC1018");
  uint32_t locators = 0;
  for (size_t slot = 0; slot < sections.size(); ++slot) {
    const SectionDescription& s = sections[slot];
    if (s.PageCount == 0) continue;
    const size_t start = image.size();
    AppendSection(image, file, sectionMap, table, s, kSectionNames[slot]);
    auto* locator =
        reinterpret_cast<uint8_t*>(image.data()) + kImageLocatorsAt + kLocatorSize * locators++;
    locator[0] = static_cast<uint8_t>(slot);
    PutLE32(locator + 1, static_cast<uint32_t>(start));
    PutLE32(locator + 5, static_cast<uint32_t>(image.size() - start));
  }
  PutLE32(reinterpret_cast<uint8_t*>(image.data()) + kImageLocatorCountAt, locators);
  return image;
}

}  // namespace draftwell
