#include <cstdio>

#include "cli/Commands.h"

namespace draftwell::cli {

int RunInfo(const std::vector<std::string>&) {
  std::fputs("draftwell info: not built yet\n", stderr);
  return kExitUsage;
}

}  // namespace draftwell::cli
