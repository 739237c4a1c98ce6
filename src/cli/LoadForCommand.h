#pragma once
// Loading a file for a command of the draftwell tool: through the picture registry, as
// the viewer opens files, with a progress line on a terminal.

#include <string>

#include "platform/Picture.h"

namespace draftwell::cli {

/// Loads `file` into `picture` (the formats must be registered and a Qt GUI scope open).
/// A load of more than half a second shows a progress line on stderr when it is a
/// terminal. On failure prints "draftwell: FILE: message" on stderr and returns false.
bool LoadForCommand(const std::string& file, TPicture& picture);

}  // namespace draftwell::cli
