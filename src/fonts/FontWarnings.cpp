/*
 * Keeps one process-wide warning handler, which prints to stderr until it is replaced.
 * SetFontWarningHandler swaps the handler, and FontWarning calls it unless it is empty.
 */
#include "fonts/FontWarnings.h"

#include <cstdio>
#include <string>
#include <utility>

namespace draftwell {

namespace {
TFontWarningHandler& Handler() {
  static TFontWarningHandler handler = [](std::string_view text) {
    // %.*s prints exactly the bytes of the view, since a string_view need not end with a zero.
    std::fprintf(stderr, "draftwell: warning: %.*s\n", static_cast<int>(text.size()), text.data());
  };
  return handler;
}
}  // namespace

TFontWarningHandler SetFontWarningHandler(TFontWarningHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

void FontWarning(std::string_view text) {
  if (const TFontWarningHandler& h = Handler()) h(text);
}

}  // namespace draftwell
