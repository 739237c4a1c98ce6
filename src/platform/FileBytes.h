#pragma once
// Reading a whole drawing file into memory. Only regular files are read: a directory,
// a FIFO or a device (a link to /dev/zero) would otherwise read without end or report
// a size that is not one. At most the file's size is read, never more than a settable
// maximum, in chunks with progress so a window can repaint and offer "Break loading".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

/// A file's bytes for a reader that keeps views into them: the file mapped from the
/// system's file cache where it can be, else read into memory. The views stay valid as
/// long as the object lives.
class TFileBytes {
 public:
  virtual ~TFileBytes() = default;
  std::string_view View() const { return view_; }
  /// The reader has passed `offset`: the pages before it may leave the process's memory.
  /// Nothing is lost: they read back from the file cache when touched again. A no-op for
  /// bytes read into memory.
  virtual void Passed(size_t offset) { (void)offset; }

 protected:
  std::string_view view_;
};

/// The bytes of the regular file at `path`, with the checks and errors of ReadWholeFile.
/// Mapped files are guarded: should the file be cut short while it is mapped, what it
/// lost reads as zero bytes (a damaged drawing) instead of stopping the process.
/// OnProgress is called once the bytes are there; returning false gives no bytes.
std::shared_ptr<TFileBytes> MapWholeFile(const std::string& path,
                                         const TReadFileOptions& options = {});

}  // namespace draftwell
