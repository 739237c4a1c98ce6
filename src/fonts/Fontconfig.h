#pragma once
// fontconfig, started once for the process by the font code.

namespace draftwell {

/// Starts fontconfig on first use and has it torn down at exit, so that what it keeps
/// for the process is released (and leak checkers stay quiet). False when it cannot
/// start.
bool StartFontconfig();

}  // namespace draftwell
