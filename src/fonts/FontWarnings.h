#pragma once
// Where the font subsystem says what it had to work around: a code page it does not know,
// a font file it refused. Process-wide; the default handler writes one line to stderr.

#include <functional>
#include <string_view>

namespace draftwell {

using TFontWarningHandler = std::function<void(std::string_view)>;

/// Replaces the handler and returns the previous one; an empty handler silences warnings.
/// Use from the user-interface thread only.
TFontWarningHandler SetFontWarningHandler(TFontWarningHandler handler);

/// Passes the sentence to the current handler.
void FontWarning(std::string_view text);

/// Sends warnings to `handler` for the life of the guard (tests, a converter's load).
class TFontWarningScope {
 public:
  explicit TFontWarningScope(TFontWarningHandler handler)
      : previous_(SetFontWarningHandler(std::move(handler))) {}
  ~TFontWarningScope() { SetFontWarningHandler(std::move(previous_)); }
  TFontWarningScope(const TFontWarningScope&) = delete;
  TFontWarningScope& operator=(const TFontWarningScope&) = delete;

 private:
  TFontWarningHandler previous_;
};

}  // namespace draftwell
