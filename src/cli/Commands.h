#pragma once
// The subcommands of the draftwell command-line tool. Each returns the process exit
// status: 0 success, 1 the file cannot be read, 2 wrong usage.

#include <string>
#include <vector>

namespace draftwell::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUnreadable = 1;
inline constexpr int kExitUsage = 2;

int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunTree(const std::vector<std::string>& args);

}  // namespace draftwell::cli
