#pragma once
// draftwell render over several files or folders into one output folder.

#include <string>
#include <vector>

namespace draftwell::cli {

struct TBatchRender {
  /// Files and folders; a folder stands for the files in it that a format reads.
  std::vector<std::string> Inputs;
  std::string OutputFolder;
  /// The kind of every output: png, bmp, jpg or pdf.
  std::string OutputExtension = "png";
  /// Options each file is rendered with (sizes, layout, colours...).
  std::vector<std::string> PassOn;
  int Jobs = 1;
  bool Quiet = false;
};

/// Renders each input to OutputFolder/<base name>.<extension>, Jobs at a time. Exit
/// status 1 when any file failed; the failures are listed at the end.
int RunBatchRender(const TBatchRender& batch);

}  // namespace draftwell::cli
