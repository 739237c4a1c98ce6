#pragma once
// The texts of dimensions: a measurement in the units, precision, rounding, zero
// suppression and decimal separator of a dimension style, with its prefix and suffix,
// the user's text around it, and tolerances or limits. The result is multi-line text
// source (tolerances are stacked with "\S"), in the drawing's code page.

#include <string>
#include <string_view>

namespace draftwell {

struct TkqDimVars;

/// A length (drawing units, before DIMLFAC) in the style's linear units: decimal,
/// scientific, engineering, architectural or fractional.
std::string FormatDimLength(const TkqDimVars& style, double value);
/// An angle (radians) in the style's angular units.
std::string FormatDimAngle(const TkqDimVars& style, double radians);

/// What a dimension shows: `measurement` (drawing units or radians when `angular`)
/// formatted, with `prefix` ("R", "%%c") and the style's DIMPOST, tolerances or limits
/// when the style asks for them, placed into the user's text: empty or "<>" shows the
/// measurement alone, "<>" inside a text stands for it, a text of blanks shows nothing.
std::string DimensionText(const TkqDimVars& style, double measurement, bool angular,
                          std::string_view prefix, std::string_view userText);

}  // namespace draftwell
