/*
 * Reads a compound file from bytes the caller keeps alive. The constructor parses the header, then
 * builds the allocation table from the sectors named in the header and in its chain of index
 * sectors, then reads every directory entry, the mini stream and the mini table. After that,
 * Children walks a storage's sibling tree, FindStream looks up a name among the root's children,
 * and ReadStream picks the mini or the regular chain by the stream's size. Every chain walk goes
 * through Chain and every sector read through Sector, and both throw ECompoundFileError on loops
 * or on reads past the file.
 */
#include "model/CompoundFile.h"

#include <algorithm>
#include <cstring>

#include "geometry/ByteOrder.h"

namespace draftwell {

namespace {

// Marks the last sector of a chain. Any other value beyond the table, such as the free marker,
// fails the bounds check in Chain.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr size_t kHeaderSize = 512;
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kEntrySize = 128;

constexpr auto U16 = ReadLE16;
constexpr auto U32 = ReadLE32;

[[noreturn]] void Fail(const std::string& what) {
  throw ECompoundFileError("Compound file: " + what);
}

char16_t Upper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

TCompoundFile::TCompoundFile(std::string_view bytes) : bytes_(bytes) {
  // The header's fields and its 109 index entries end exactly at byte 512, so shorter input is
  // rejected before any field is read.
  if (bytes.size() < kHeaderSize || bytes.substr(0, 8) != kCompoundFileSignature)
    Fail("no compound-file header");
  const uint16_t major = U16(bytes, 26);
  const uint16_t sectorShift = U16(bytes, 30);
  const uint16_t miniShift = U16(bytes, 32);
  // Only 512- or 4096-byte sectors with 64-byte mini sectors are accepted; the offsets used below
  // assume them.
  if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
    Fail("sector size 2^" + std::to_string(sectorShift) + " is not one the format has");
  sectorSize_ = 1u << sectorShift;
  miniSectorSize_ = 1u << miniShift;
  // The header fills the whole first sector; sector n starts after n + 1 sectors.
  if (bytes.size() < sectorSize_) Fail("file ends inside its header");
  // A partly written last sector still counts: its missing bytes are checked on reading.
  sectorCount_ = (bytes.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
  // These are fixed header offsets: the allocation sector count, the first directory sector, the
  // mini cutoff, the first mini table sector and its count, and the first index sector and its
  // count.
  const uint32_t fatSectors = U32(bytes, 44);
  const uint32_t firstDirectory = U32(bytes, 48);
  miniCutoff_ = U32(bytes, 56);
  const uint32_t firstMiniFat = U32(bytes, 60);
  const uint32_t miniFatSectors = U32(bytes, 64);
  uint32_t nextDifat = U32(bytes, 68);
  const uint32_t difatSectors = U32(bytes, 72);
  (void)major;
  // Capping both counts by the sectors actually present stops a huge claimed count before it sizes
  // the reserve below.
  if (fatSectors > sectorCount_) Fail("more allocation sectors than the file holds");
  if (difatSectors > sectorCount_) Fail("more allocation index sectors than the file holds");

  // The positions of the allocation table's sectors: 109 in the header, the rest in a
  // chain of index sectors whose last entry names the next.
  std::vector<uint32_t> fatPositions;
  fatPositions.reserve(fatSectors);
  for (size_t i = 0; i < kHeaderDifatEntries && fatPositions.size() < fatSectors; ++i)
    fatPositions.push_back(U32(bytes, 76 + 4 * i));
  std::vector<bool> seen(static_cast<size_t>(sectorCount_), false);
  const uint32_t perSector = sectorSize_ / 4;
  // Each index sector yields perSector - 1 positions (127 for 512-byte sectors), and its last
  // entry names the next index sector. The declared count and seen bound the walk.
  for (uint32_t n = 0; fatPositions.size() < fatSectors; ++n) {
    if (n >= difatSectors || nextDifat >= sectorCount_)
      Fail("allocation index chain ends before it names every allocation sector");
    if (seen[nextDifat]) Fail("allocation index chain loops");
    seen[nextDifat] = true;
    const std::string_view s = Sector(nextDifat);
    for (uint32_t i = 0; i + 1 < perSector && fatPositions.size() < fatSectors; ++i)
      fatPositions.push_back(U32(s, 4 * i));
    nextDifat = U32(s, 4 * (perSector - 1));
  }
  fat_.reserve(static_cast<size_t>(fatSectors) * perSector);
  // Each allocation sector adds perSector links, so fat_ ends up with fatSectors * perSector
  // entries.
  for (const uint32_t position : fatPositions) {
    if (position >= sectorCount_)
      Fail("allocation sector " + std::to_string(position) + " lies outside the file");
    const std::string_view s = Sector(position);
    for (uint32_t i = 0; i < perSector; ++i) fat_.push_back(U32(s, 4 * i));
  }

  // The directory: 128-byte entries in a chain of sectors.
  for (const uint32_t sector : Chain(firstDirectory, fat_, sectorCount_, "directory")) {
    const std::string_view s = Sector(sector);
    for (size_t at = 0; at + kEntrySize <= sectorSize_; at += kEntrySize) {
      TCompoundEntry e;
      // The name length is in bytes and counts the terminating zero. Capping it at 64 keeps it
      // inside the name field, and i + 3 < nameBytes leaves the terminator out: 10 bytes give 4
      // characters.
      const uint16_t nameBytes = std::min<uint16_t>(U16(s, at + 64), 64);
      for (size_t i = 0; i + 3 < nameBytes; i += 2) e.Name.push_back(U16(s, at + i));
      const auto type = static_cast<uint8_t>(s[at + 66]);
      // Unknown type bytes become Empty, which Children leaves out of its result.
      e.Type = (type == 1 || type == 2 || type == 5) ? static_cast<TCompoundEntry::TType>(type)
                                                     : TCompoundEntry::TType::Empty;
      e.Left = U32(s, at + 68);
      e.Right = U32(s, at + 72);
      e.Child = U32(s, at + 76);
      e.StartSector = U32(s, at + 116);
      // Files of the first version leave the upper half of the size undefined.
      e.Size = U32(s, at + 120);
      // With 4096-byte sectors the upper 32 bits at offset 124 are added, so sizes above 4 GiB are
      // possible.
      if (sectorSize_ == 4096) e.Size |= static_cast<uint64_t>(U32(s, at + 124)) << 32;
      entries_.push_back(std::move(e));
    }
  }
  // Entry 0 must be the root, because later code reads entries_[0] directly.
  if (entries_.empty() || entries_[0].Type != TCompoundEntry::TType::Root)
    Fail("the directory has no root entry");

  // The mini stream (the root entry's data) holds the small streams in 64-byte sectors
  // allocated by the mini table.
  if (entries_[0].Size > 0 && entries_[0].StartSector != kEndOfChain) {
    // The size is checked against the file length before ReadChain reserves that many bytes.
    if (entries_[0].Size > bytes_.size()) Fail("mini stream larger than the file");
    miniStream_ = ReadChain(entries_[0].StartSector, entries_[0].Size);
  }
  if (miniFatSectors > 0 && firstMiniFat != kEndOfChain) {
    if (miniFatSectors > sectorCount_) Fail("more mini table sectors than the file holds");
    for (const uint32_t sector : Chain(firstMiniFat, fat_, sectorCount_, "mini table")) {
      const std::string_view s = Sector(sector);
      for (uint32_t i = 0; i < perSector; ++i) miniFat_.push_back(U32(s, 4 * i));
    }
  }
}

std::string_view TCompoundFile::Sector(uint32_t sector) const {
  if (sector >= sectorCount_) Fail("sector " + std::to_string(sector) + " lies outside the file");
  // Sector n lies at (n + 1) * sectorSize_, past the header sector; with 512-byte sectors, sector
  // 2 starts at byte 1536.
  const uint64_t at = (static_cast<uint64_t>(sector) + 1) * sectorSize_;
  std::string_view s = bytes_.substr(static_cast<size_t>(at), sectorSize_);
  // Only a truncated final sector can come out short; it fails here rather than returning fewer
  // bytes.
  if (s.size() < sectorSize_) Fail("file ends inside sector " + std::to_string(sector));
  return s;
}

std::vector<uint32_t> TCompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& table,
                                           uint64_t limit, const char* what) const {
  std::vector<uint32_t> chain;
  // seen is sized to the smaller of the limit and the table, so a single check keeps both table[s]
  // and the later Sector call in range.
  std::vector<bool> seen(std::min<uint64_t>(limit, table.size()), false);
  for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
    if (s >= seen.size())
      Fail(std::string(what) + " chain names sector " + std::to_string(s) + ", outside the file");
    if (seen[s]) Fail(std::string(what) + " chain loops at sector " + std::to_string(s));
    seen[s] = true;
    chain.push_back(s);
  }
  return chain;
}

std::string TCompoundFile::ReadChain(uint32_t start, uint64_t size) const {
  // The count rounds up: a 1000-byte stream in 512-byte sectors needs 2 sectors, and the second
  // gives its first 488 bytes. Extra sectors in the chain are ignored.
  const uint64_t needed = (size + sectorSize_ - 1) / sectorSize_;
  const std::vector<uint32_t> chain = Chain(start, fat_, sectorCount_, "stream");
  if (chain.size() < needed) Fail("stream chain shorter than its size");
  std::string out;
  out.reserve(static_cast<size_t>(size));
  for (uint64_t i = 0; i < needed; ++i) {
    const std::string_view s = Sector(chain[static_cast<size_t>(i)]);
    out.append(
        s.substr(0, static_cast<size_t>(std::min<uint64_t>(sectorSize_, size - out.size()))));
  }
  return out;
}

std::string TCompoundFile::ReadMiniChain(uint32_t start, uint64_t size) const {
  // Only whole 64-byte blocks of the loaded mini stream count, so no chain entry can reach past
  // its end.
  const uint64_t miniSectors = miniStream_.size() / miniSectorSize_;
  const uint64_t needed = (size + miniSectorSize_ - 1) / miniSectorSize_;
  const std::vector<uint32_t> chain = Chain(start, miniFat_, miniSectors, "mini stream");
  if (chain.size() < needed) Fail("mini stream chain shorter than its size");
  std::string out;
  out.reserve(static_cast<size_t>(size));
  for (uint64_t i = 0; i < needed; ++i) {
    const size_t at = static_cast<size_t>(chain[static_cast<size_t>(i)]) * miniSectorSize_;
    out.append(miniStream_, at,
               static_cast<size_t>(std::min<uint64_t>(miniSectorSize_, size - out.size())));
  }
  return out;
}

std::vector<uint32_t> TCompoundFile::Children(uint32_t index) const {
  std::vector<uint32_t> out;
  if (index >= entries_.size()) return out;
  // The children form a binary tree through Left and Right; a damaged file can make it
  // loop, so every entry is visited at most once.
  std::vector<bool> seen(entries_.size(), false);
  std::vector<uint32_t> stack;
  uint32_t node = entries_[index].Child;
  // This is an in-order walk: go left while entries are unvisited, then pop the top of the stack
  // and move to its right. Indexes at or beyond the entry count, such as 0xFFFFFFFF, mean there is
  // no neighbour.
  while (node < entries_.size() || !stack.empty()) {
    while (node < entries_.size() && !seen[node]) {
      seen[node] = true;
      stack.push_back(node);
      node = entries_[node].Left;
    }
    // This is reached when the next node was already visited and nothing is left on the stack.
    if (stack.empty()) break;
    node = stack.back();
    stack.pop_back();
    if (entries_[node].Type != TCompoundEntry::TType::Empty) out.push_back(node);
    node = entries_[node].Right;
  }
  return out;
}

int64_t TCompoundFile::FindStream(std::u16string_view name) const {
  for (const uint32_t i : Children(0)) {
    const TCompoundEntry& e = entries_[i];
    // Lengths are compared first so std::equal never reads past e.Name. The first match in the
    // walk's order wins.
    if (e.Type != TCompoundEntry::TType::Stream || e.Name.size() != name.size()) continue;
    if (std::equal(name.begin(), name.end(), e.Name.begin(),
                   [](char16_t a, char16_t b) { return Upper(a) == Upper(b); }))
      return i;
  }
  return -1;
}

std::string TCompoundFile::ReadStream(uint32_t index) const {
  if (index >= entries_.size() || entries_[index].Type != TCompoundEntry::TType::Stream)
    Fail("no stream at directory entry " + std::to_string(index));
  const TCompoundEntry& e = entries_[index];
  if (e.Size == 0) return {};
  // Streams smaller than the cutoff read from the header live in the mini stream; streams of that
  // size or more use regular sectors.
  if (e.Size < miniCutoff_) {
    if (e.Size > miniStream_.size()) Fail("stream larger than the mini stream");
    return ReadMiniChain(e.StartSector, e.Size);
  }
  // As in the mini case, the size is checked against the file before it sizes a reserve.
  if (e.Size > bytes_.size()) Fail("stream larger than the file");
  return ReadChain(e.StartSector, e.Size);
}

}  // namespace draftwell
