#include "fonts/Fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace draftwell {

bool StartFontconfig() {
  static const bool started = [] {
    if (!FcInit()) return false;
    // Hosts that use fontconfig themselves (Qt) end before exit handlers run.
    std::atexit([] { FcFini(); });
    return true;
  }();
  return started;
}

}  // namespace draftwell
