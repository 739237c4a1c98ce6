#include <cstdio>

#include "cli/Commands.h"

namespace draftwell::cli {

int RunRender(const std::vector<std::string>&) {
  std::fputs("draftwell render: not built yet\n", stderr);
  return kExitUsage;
}

}  // namespace draftwell::cli
