#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Memory.h"

namespace draftwell {

namespace {

// Chunks of this size keep the gap between progress reports far below a quarter of a
// second even from a slow disk, and cost nothing measurable from the page cache.
constexpr int64_t kChunkBytes = int64_t{8} << 20;

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string MegaBytes(int64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

class TFileHandle {
 public:
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int64_t& MaxFileBytes() {
  static int64_t limit = kDefaultMaxFileBytes;
  return limit;
}

std::string ReadWholeFile(const std::string& path, const TReadFileOptions& options) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0)
    throw EFileReadError("Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    throw EFileReadError("Cannot read " + Quoted(path) + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw EFileReadError(Quoted(path) + " is a folder, not a file");
  if (!S_ISREG(st.st_mode))
    throw EFileReadError(Quoted(path) + " is not a regular file (a device, pipe or socket)");
  const int64_t limit = options.MaxBytes > 0 ? options.MaxBytes : MaxFileBytes();
  const int64_t size = st.st_size;
  if (size > limit)
    throw EFileReadError(Quoted(path) + " is too large: " + MegaBytes(size) + ", the limit is " +
                         MegaBytes(limit));
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  AdviseLargePages(bytes.data(), bytes.capacity());
  AdviseLargePages();
  bytes.resize(static_cast<size_t>(size));
  int64_t done = 0;
  while (done < size) {
    const int64_t want = std::min(kChunkBytes, size - done);
    const ssize_t got = ::read(file.get(), bytes.data() + done, static_cast<size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EFileReadError("Cannot read " + Quoted(path) + ": " + std::strerror(errno));
    }
    if (got == 0) break;  // the file shrank while it was read: keep what is there
    done += got;
    if (options.OnProgress && !options.OnProgress(done, size)) break;
  }
  bytes.resize(static_cast<size_t>(done));
  return bytes;
}

}  // namespace draftwell
