#pragma once
// A reader of compound files (the structured storage that embedded OLE objects are saved
// in): the header, the sector allocation table with its extension sectors, the mini
// table and mini stream, and the directory. Every sector chain is followed with loop
// detection and bounds; every size is 64-bit and checked against the file before it drives
// an allocation. Read-only, over bytes held by the caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Errors.h"

namespace draftwell {

/// Compound-file bytes that cannot be read; the message says what is wrong.
class ECompoundFileError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// The signature every compound file starts with.
inline constexpr std::string_view kCompoundFileSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

struct TCompoundEntry {
  enum class TType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };
  std::u16string Name;
  TType Type = TType::Empty;
  uint32_t Left = 0xFFFFFFFF;
  uint32_t Right = 0xFFFFFFFF;
  uint32_t Child = 0xFFFFFFFF;
  uint32_t StartSector = 0;
  uint64_t Size = 0;
};

class TCompoundFile {
 public:
  /// Reads the structure; throws ECompoundFileError. The bytes must outlive the object.
  explicit TCompoundFile(std::string_view bytes);

  const std::vector<TCompoundEntry>& Entries() const { return entries_; }
  /// Indices of the streams and storages directly inside the storage at `index` (0 is the
  /// root), in directory order.
  std::vector<uint32_t> Children(uint32_t index) const;
  /// The stream of that name directly inside the root (names compare ignoring ASCII
  /// letter case, as the format does); -1 when there is none.
  int64_t FindStream(std::u16string_view name) const;
  /// The bytes of the stream at `index`; throws ECompoundFileError.
  std::string ReadStream(uint32_t index) const;

 private:
  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table, uint64_t limit,
                              const char* what) const;
  std::string_view Sector(uint32_t sector) const;
  std::string ReadChain(uint32_t start, uint64_t size) const;
  std::string ReadMiniChain(uint32_t start, uint64_t size) const;

  std::string_view bytes_;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniCutoff_ = 4096;
  uint64_t sectorCount_ = 0;  // sectors the file holds after its header
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<TCompoundEntry> entries_;
  std::string miniStream_;
};

}  // namespace draftwell
