#pragma once
// The built-in single-byte code-page tables (874 and 1250 to 1257).

namespace draftwell {

/// The 128 UTF-16 characters of bytes 0x80 to 0xFF in the code page (U+FFFD where the
/// code page assigns none), or nullptr when the code page has no built-in table. Bytes
/// below 0x80 are ASCII in every built-in code page.
const char16_t* BuiltInUpperHalf(int codePage);

}  // namespace draftwell
