#pragma once
// The container of release-2004 DWG files (AC1018): an encrypted file header, a page map
// and a section map in compressed system pages, and the sections themselves in
// compressed data pages. Before the objects are read, the sections the reader needs are
// decompressed into one memory image laid out like a release-2000 file, which the
// release-2000 reader then reads as it reads such a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace draftwell {

/// The memory image a release-2004 file is rebuilt into: the bytes of a release-2000
/// style file. It is no DWG file and is never saved as one.
using TdwgStream = std::string;

/// Locator records of the rebuilt image: 0 header variables, 1 classes, 2 object map,
/// 3 objects (whose start the object map's offsets count from).
inline constexpr uint8_t kDwgImageObjectsRecord = 3;

/// Appends up to `destinationLength` bytes, decompressed from [source, source +
/// sourceLength), to `destination`; the number of bytes appended, fewer when the input
/// ends first. Back references reach only into the bytes this call has written. Throws
/// EdwgError when a back reference reaches before them or an opcode's operands lie past
/// the end of the input; `what` names the data in the message.
size_t Decompress(TdwgStream& destination, const uint8_t* source, size_t sourceLength,
                  size_t destinationLength, std::string_view what);

/// Rebuilds the header variables, classes, object map and objects of a release-2004 file
/// as a release-2000 image: an 80-byte file header (version, four locators at offset 25)
/// followed by the sections' data. A section the file lacks has no locator. Throws
/// EdwgError, with what and where, for page maps, section maps and pages that the file
/// cannot hold.
TdwgStream BuildRelease2000Image(std::string_view file);

}  // namespace draftwell
