// draftwell render over several files or a folder: each input is rendered by a child
// process of this program, up to --jobs at a time. A process per file keeps one broken
// drawing from taking the batch with it and needs no thread safety from the readers.

#include "cli/BatchRender.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "formats/AllFormats.h"
#include "platform/PictureFormats.h"

extern char** environ;

namespace draftwell::cli {

namespace fs = std::filesystem;

namespace {

// An input file and where its output goes below the output folder: a file given by name
// lands at the top, a file found in a folder at its place relative to that folder.
struct TBatchItem {
  std::string Input;
  fs::path Relative;
};

// The files below a folder that a registered format reads, sorted by path.
std::vector<TBatchItem> DrawingsIn(const fs::path& folder) {
  std::vector<TBatchItem> items;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().string();
    if (PictureFormats().FindExtension(FileExtension(name)))
      items.push_back({name, fs::relative(it->path(), folder, ec)});
  }
  std::sort(items.begin(), items.end(),
            [](const TBatchItem& a, const TBatchItem& b) { return a.Relative < b.Relative; });
  return items;
}

// The outputs of inputs of the same base name in one place (a.dxf, a.dwg) get the
// extension of the input too (a.dxf.png, a.dwg.png), so no output overwrites another.
std::vector<std::string> OutputNames(const std::vector<TBatchItem>& items,
                                     const std::string& folder, const std::string& ext) {
  std::map<fs::path, int> stems;
  for (const TBatchItem& item : items) ++stems[item.Relative.parent_path() / item.Relative.stem()];
  std::vector<std::string> out;
  for (const TBatchItem& item : items) {
    const fs::path& r = item.Relative;
    const bool shared = stems[r.parent_path() / r.stem()] > 1;
    const std::string base = shared ? r.filename().string() : r.stem().string();
    out.push_back((fs::path(folder) / r.parent_path() / (base + "." + ext)).string());
  }
  return out;
}

// A progress bar on a terminal only; a pipe or file gets the failures and nothing else.
class TBatchProgress {
 public:
  TBatchProgress(size_t total, bool quiet) : total_(total), shown_(!quiet && isatty(2)) {}
  void Update(size_t done) {
    if (!shown_) return;
    constexpr int kWidth = 30;
    const int filled = total_ ? static_cast<int>(done * kWidth / total_) : kWidth;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), done, total_);
    std::fflush(stderr);
  }
  void Clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  size_t total_;
  bool shown_;
};

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

int RunBatchRender(const TBatchRender& batch) {
  RegisterAllFormats();
  std::vector<TBatchItem> items;
  for (const std::string& in : batch.Inputs) {
    std::error_code ec;
    if (fs::is_directory(in, ec)) {
      const std::vector<TBatchItem> found = DrawingsIn(in);
      items.insert(items.end(), found.begin(), found.end());
    } else {
      items.push_back({in, fs::path(in).filename()});
    }
  }
  // A file named twice (or also found in a folder given) is rendered once.
  std::set<fs::path> seen;
  std::erase_if(items, [&seen](const TBatchItem& item) {
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(item.Input, ec);
    return !seen.insert(ec ? fs::path(item.Input) : key).second;
  });
  std::vector<std::string> inputs;
  for (const TBatchItem& item : items) inputs.push_back(item.Input);
  if (inputs.empty()) {
    std::fputs("draftwell render: no drawings or pictures in what was given\n", stderr);
    return kExitUnreadable;
  }
  std::error_code ec;
  fs::create_directories(batch.OutputFolder, ec);
  if (!fs::is_directory(batch.OutputFolder, ec)) {
    std::fprintf(stderr, "draftwell render: cannot make the output folder '%s'\n",
                 batch.OutputFolder.c_str());
    return kExitUnreadable;
  }
  const std::vector<std::string> outputs =
      OutputNames(items, batch.OutputFolder, batch.OutputExtension);
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    std::fputs("draftwell render: cannot find the program itself to run the batch\n", stderr);
    return kExitUnreadable;
  }

  TBatchProgress progress(inputs.size(), batch.Quiet);
  std::map<pid_t, size_t> running;
  std::vector<std::string> failed;
  // Files of one name from different folders would write one output: the first keeps it.
  std::vector<bool> skipped(inputs.size(), false);
  std::map<std::string, size_t> firstFor;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const auto [at, fresh] = firstFor.emplace(outputs[k], k);
    if (fresh) continue;
    skipped[k] = true;
    failed.push_back(inputs[k] + " (its output " + outputs[k] + " is that of " +
                     inputs[at->second] + ")");
  }
  size_t next = 0, done = 0;
  const size_t jobs = static_cast<size_t>(std::max(1, batch.Jobs));
  progress.Update(0);
  while (next < inputs.size() || !running.empty()) {
    while (next < inputs.size() && running.size() < jobs) {
      if (skipped[next]) {
        ++next;
        progress.Update(++done);
        continue;
      }
      fs::create_directories(fs::path(outputs[next]).parent_path(), ec);
      std::vector<std::string> args{self, "render", inputs[next], "-o", outputs[next]};
      args.insert(args.end(), batch.PassOn.begin(), batch.PassOn.end());
      const pid_t pid = Spawn(args);
      if (pid < 0)
        failed.push_back(inputs[next] + " (the renderer could not be started)");
      else
        running[pid] = next;
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const size_t index = it->second;
    running.erase(it);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kExitOk) {
      progress.Clear();
      failed.push_back(inputs[index] +
                       (WIFSIGNALED(status) ? " (the renderer crashed)" : std::string()));
    }
    progress.Update(++done);
  }
  progress.Clear();
  if (!batch.Quiet || !failed.empty())
    std::fprintf(stderr, "draftwell render: %zu of %zu files rendered into %s\n",
                 inputs.size() - failed.size(), inputs.size(), batch.OutputFolder.c_str());
  if (failed.empty()) return kExitOk;
  std::fprintf(stderr, "draftwell render: %zu failed:\n", failed.size());
  for (const std::string& f : failed) std::fprintf(stderr, "  %s\n", f.c_str());
  return kExitUnreadable;
}

}  // namespace draftwell::cli
