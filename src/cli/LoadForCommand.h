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

/// The picture of a command that loads one drawing. It is never freed: taking a large
/// drawing apart object by object costs a good part of its load, just before the process
/// ends and the system takes its memory back at once.
TPicture& PictureForCommand();

}  // namespace draftwell::cli
