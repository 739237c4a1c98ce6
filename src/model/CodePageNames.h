#pragma once
// Code pages of drawings: the number a code-page name stands for.

#include <string_view>

namespace draftwell {

/// "ANSI_1251" -> 1251, "DOS437" -> 437, "ISO8859-5" -> 28595, "ISO646-1" -> 646; 0 when
/// the name is not recognised. Letter case is ignored.
int CodePageOfName(std::string_view name);

}  // namespace draftwell
