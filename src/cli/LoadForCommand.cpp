/*
 * Loads one file into a picture for a command and reports a failed load as a message on stderr
 * plus false. The picture's progress callback drives a TProgressLine on the stack that shows at
 * most one line every 200 ms. The callback holds that object by reference, so it is cleared on
 * both exit paths before the object is destroyed. PictureForCommand hands out one process-wide
 * picture that is never deleted.
 */
#include "cli/LoadForCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace draftwell::cli {

namespace {

// Shows a progress line on a terminal, at most a few times a second.
class TProgressLine {
 public:
  // Enabled only when file descriptor 2 is a terminal, so stderr sent to a file or pipe gets no
  // carriage-return lines.
  explicit TProgressLine(const std::string& name) : name_(name), enabled_(isatty(2) != 0) {}
  void Update(int64_t position, int64_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    if (now - start_ < std::chrono::milliseconds(500)) return;  // short loads show nothing
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\rLoading %s: %3d%%", name_.c_str(),
                 total > 0 ? static_cast<int>(position * 100 / total) : 0);
  }
  ~TProgressLine() {
    // "\r\033[K" goes back to the start of the line and erases it, so a later message starts on a
    // clean line.
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

 private:
  std::string name_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

bool LoadForCommand(const std::string& file, TPicture& picture) {
  TProgressLine progress(file);
  picture.OnProgress = [&progress](TGraphic&, TProgressStage, int percent, const std::string&) {
    progress.Update(percent, 100);
  };
  try {
    picture.LoadFromFile(file);
  } catch (const std::exception& e) {
    picture.OnProgress = nullptr;
    std::fprintf(stderr, "draftwell: %s: %s\n", file.c_str(), e.what());
    return false;
  }
  picture.OnProgress = nullptr;
  return true;
}

TPicture& PictureForCommand() {
  static TPicture* const picture = new TPicture;
  return *picture;
}

}  // namespace draftwell::cli
