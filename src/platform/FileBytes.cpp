#include "platform/FileBytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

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
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

int64_t& MaxFileBytes() {
  static int64_t limit = kDefaultMaxFileBytes;
  return limit;
}

namespace {

// The open regular file and its size, or the error ReadWholeFile names.
struct TOpenFile {
  int Fd = -1;
  int64_t Size = 0;
};

TOpenFile OpenRegular(const std::string& path, int64_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFileReadError("Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  TFileHandle file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw EFileReadError("Cannot read " + Quoted(path) + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw EFileReadError(Quoted(path) + " is a folder, not a file");
  if (!S_ISREG(st.st_mode))
    throw EFileReadError(Quoted(path) + " is not a regular file (a device, pipe or socket)");
  const int64_t limit = maxBytes > 0 ? maxBytes : MaxFileBytes();
  if (st.st_size > limit)
    throw EFileReadError(Quoted(path) + " is too large: " + MegaBytes(st.st_size) +
                         ", the limit is " + MegaBytes(limit));
  return {file.release(), st.st_size};
}

}  // namespace

std::string ReadWholeFile(const std::string& path, const TReadFileOptions& options) {
  const TOpenFile opened = OpenRegular(path, options.MaxBytes);
  TFileHandle file(opened.Fd);
  const int64_t size = opened.Size;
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

namespace {

// Mapped files that may be cut short under the reader. A SIGBUS inside one of them puts
// zero pages over the rest of its range and lets the reader go on; others go to the
// handler that was there before. The table is read from the signal handler: plain
// atomics, no locks.
constexpr int kGuardSlots = 64;
struct TGuardSlot {
  std::atomic<uintptr_t> Start{0};
  std::atomic<uintptr_t> End{0};
};
TGuardSlot gGuards[kGuardSlots];
struct sigaction gPreviousBus {};
// Found before the handler is installed: the handler calls nothing but mmap.
uintptr_t gPageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = gPageSize;
  for (TGuardSlot& slot : gGuards) {
    const uintptr_t start = slot.Start.load(std::memory_order_acquire);
    const uintptr_t end = slot.End.load(std::memory_order_acquire);
    if (start == 0 || at < start || at >= end) continue;
    const uintptr_t from = at & ~(page - 1);
    if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
      return;
    break;
  }
  if (gPreviousBus.sa_flags & SA_SIGINFO) {
    if (gPreviousBus.sa_sigaction) gPreviousBus.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN &&
      gPreviousBus.sa_handler) {
    gPreviousBus.sa_handler(signal);
    return;
  }
  // No one else wants it: the fault happens again under the default action.
  ::signal(SIGBUS, SIG_DFL);
}

bool InstallBusGuard() {
  static const bool installed = [] {
    if (const long size = ::sysconf(_SC_PAGESIZE); size > 0)
      gPageSize = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gPreviousBus) == 0;
  }();
  return installed;
}

TGuardSlot* Guard(uintptr_t start, uintptr_t end) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  for (TGuardSlot& slot : gGuards)
    if (slot.Start.load() == 0) {
      slot.End.store(end, std::memory_order_release);
      slot.Start.store(start, std::memory_order_release);
      return &slot;
    }
  return nullptr;
}

// Read drawings pass through the file once; what they have passed can leave memory in
// steps of this size.
constexpr size_t kReleaseStep = size_t{16} << 20;

class TMappedBytes final : public TFileBytes {
 public:
  TMappedBytes(void* base, size_t size, TGuardSlot* guard)
      : base_(base), size_(size), guard_(guard) {
    view_ = std::string_view(static_cast<const char*>(base), size);
  }
  ~TMappedBytes() override {
    if (guard_) {
      guard_->Start.store(0, std::memory_order_release);
      guard_->End.store(0, std::memory_order_release);
    }
    ::munmap(base_, size_);
  }
  TMappedBytes(const TMappedBytes&) = delete;
  TMappedBytes& operator=(const TMappedBytes&) = delete;

  void Passed(size_t offset) override {
    offset = std::min(offset, size_);
    if (offset < released_ + kReleaseStep) return;
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // A page's worth behind the reader stays: the record it reads may begin there.
    const size_t upTo = (offset - std::min(offset, kReleaseStep / 4)) & ~(page - 1);
    if (upTo <= released_) return;
    ::madvise(static_cast<char*>(base_) + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
  }

 private:
  void* base_;
  size_t size_;
  TGuardSlot* guard_;
  size_t released_ = 0;
};

class TReadBytes final : public TFileBytes {
 public:
  explicit TReadBytes(std::string bytes) : bytes_(std::move(bytes)) { view_ = bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::shared_ptr<TFileBytes> MapWholeFile(const std::string& path, const TReadFileOptions& options) {
  const TOpenFile opened = OpenRegular(path, options.MaxBytes);
  TFileHandle file(opened.Fd);
  const auto size = static_cast<size_t>(opened.Size);
  void* base = nullptr;
  if (size > 0 && InstallBusGuard())
    base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (base == nullptr || base == MAP_FAILED) {
    // Empty files, and file systems that cannot map: read as before.
    auto read = std::make_shared<TReadBytes>(ReadWholeFile(path, options));
    return read;
  }
  const auto start = reinterpret_cast<uintptr_t>(base);
  TGuardSlot* guard = Guard(start, start + size);
  auto mapped = std::make_shared<TMappedBytes>(base, size, guard);
  if (!guard) return std::make_shared<TReadBytes>(ReadWholeFile(path, options));
  ::madvise(base, size, MADV_SEQUENTIAL);
  if (options.OnProgress && !options.OnProgress(opened.Size, opened.Size))
    return std::make_shared<TReadBytes>(std::string());
  return mapped;
}

}  // namespace draftwell
