#pragma once
// Reading a whole drawing file into memory. Only regular files are read: a directory,
// a FIFO or a device (a link to /dev/zero) would otherwise read without end or report
// a size that is not one. At most the file's size is read, never more than a settable
// maximum, in chunks with progress so a window can repaint and offer "Break loading".

#include <cstdint>
#include <functional>
#include <string>

#include "geometry/Errors.h"

namespace draftwell {

/// A file that cannot be opened or read; the message names the file and the reason.
class EFileReadError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// The largest file read by default, in bytes (4 GiB). A drawing this large would need
/// several times its size for the model.
inline constexpr int64_t kDefaultMaxFileBytes = int64_t{4} << 30;

/// The process-wide maximum that ReadWholeFile applies when given none. Use from the
/// user-interface thread only.
int64_t& MaxFileBytes();

struct TReadFileOptions {
  /// Bytes at most; 0 takes MaxFileBytes().
  int64_t MaxBytes = 0;
  /// Called after each chunk with bytes read and the file's size. Returning false
  /// stops the read: the result is what was read so far.
  std::function<bool(int64_t done, int64_t total)> OnProgress;
};

/// The bytes of the regular file at `path`. Throws EFileReadError for a missing or
/// unreadable file, a directory or another file that is not regular, and a file
/// larger than the maximum.
std::string ReadWholeFile(const std::string& path, const TReadFileOptions& options = {});

}  // namespace draftwell
