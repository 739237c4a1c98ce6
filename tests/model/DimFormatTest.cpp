// Dimension texts: the measurement in the style's units and precision, and what the style
// and the user's text put around it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "geometry/Geometry.h"
#include "model/DimFormat.h"
#include "model/DimStyle.h"

namespace draftwell {
namespace {

struct FormatCase {
  const char* name;
  // Changes a default-constructed style; a no-op lambda keeps every default.
  std::function<void(TkqDimVars&)> set;
  double value;  // drawing units, or radians for angles
  bool angular;
  const char* expected;
};

TEST(DimFormatTest, MeasurementsFollowTheStyle) {
  const FormatCase cases[] = {
      {"default: four decimals", [](TkqDimVars&) {}, 10, false, "10.0000"},
      {"trailing zeros suppressed", [](TkqDimVars& s) { s.Decimals = 2, s.ZeroSuppression = 8; },
       2.5, false, "2.5"},
      {"all trailing zeros and the point",
       [](TkqDimVars& s) { s.Decimals = 2, s.ZeroSuppression = 8; }, 3, false, "3"},
      {"leading zero suppressed", [](TkqDimVars& s) { s.Decimals = 2, s.ZeroSuppression = 4; }, 0.5,
       false, ".50"},
      {"rounded to 0.25 first", [](TkqDimVars& s) { s.Decimals = 2, s.Rounding = 0.25; }, 1.13,
       false, "1.25"},
      {"comma separator", [](TkqDimVars& s) { s.Decimals = 1, s.DecimalSeparator = ','; }, 1.5,
       false, "1,5"},
      {"linear factor", [](TkqDimVars& s) { s.Decimals = 1, s.LinearFactor = 100; }, 0.035, false,
       "3.5"},
      {"negative zero is zero", [](TkqDimVars& s) { s.Decimals = 2; }, -0.001, false, "0.00"},
      {"architectural", [](TkqDimVars& s) { s.LinearUnits = 4; }, 30.5, false, "2'-6 1/2\""},
      {"architectural, whole feet", [](TkqDimVars& s) { s.LinearUnits = 4; }, 36, false, "3'"},
      {"architectural, inches only", [](TkqDimVars& s) { s.LinearUnits = 4; }, 5.25, false,
       "5 1/4\""},
      {"engineering", [](TkqDimVars& s) { s.LinearUnits = 3, s.Decimals = 2; }, 30.5, false,
       "2'-6.50\""},
      {"engineering, carried into the feet",
       [](TkqDimVars& s) { s.LinearUnits = 3, s.Decimals = 1; }, 23.99, false, "2'"},
      {"fractional", [](TkqDimVars& s) { s.LinearUnits = 5, s.Decimals = 3; }, 2.375, false,
       "2 3/8"},
      {"scientific", [](TkqDimVars& s) { s.LinearUnits = 1, s.Decimals = 2; }, 1234, false,
       "1.23E+03"},
      {"degrees", [](TkqDimVars& s) { s.AngleDecimals = 0; }, kPi / 4, true, "45%%d"},
      {"degrees, trailing zeros off",
       [](TkqDimVars& s) { s.AngleDecimals = 2, s.AngleZeroSuppression = 2; }, kPi / 2, true,
       "90%%d"},
      {"degrees and minutes", [](TkqDimVars& s) { s.AngleUnits = 1, s.AngleDecimals = 2; },
       30.5 / kRadToDeg, true, "30%%d30'"},
      {"grads", [](TkqDimVars& s) { s.AngleUnits = 2, s.AngleDecimals = 1; }, kPi / 2, true,
       "100.0g"},
      {"radians", [](TkqDimVars& s) { s.AngleUnits = 3, s.AngleDecimals = 3; }, 1, true, "1.000r"},
      {"not a number prints as zero", [](TkqDimVars& s) { s.Decimals = 1; }, std::nan(""), false,
       "0.0"},
  };
  // Every case starts again from a fresh default style, so settings never carry over from one case
  // to the next.
  for (const FormatCase& c : cases) {
    // Names the failing case in gtest's output.
    SCOPED_TRACE(c.name);
    TkqDimVars style;
    c.set(style);
    // The angular flag picks the formatter, so angle cases pass radians and length cases pass
    // drawing units.
    EXPECT_EQ(c.angular ? FormatDimAngle(style, c.value) : FormatDimLength(style, c.value),
              c.expected);
  }
}

struct TextCase {
  const char* name;
  std::function<void(TkqDimVars&)> set;
  const char* prefix;
  const char* user;
  const char* expected;
};

TEST(DimFormatTest, TextAroundTheMeasurement) {
  // Most text cases only need two decimals, so that setter is shared.
  const auto twoDecimals = [](TkqDimVars& s) { s.Decimals = 2; };
  const TextCase cases[] = {
      {"measurement alone", twoDecimals, "", "", "12.50"},
      {"the user's <> is the measurement", twoDecimals, "", "<>", "12.50"},
      {"user text around it", twoDecimals, "", "A <> B", "A 12.50 B"},
      {"user text without <> replaces it", twoDecimals, "", "TYP", "TYP"},
      {"blank user text hides it", twoDecimals, "", " ", ""},
      {"prefix", twoDecimals, "R", "", "R12.50"},
      {"suffix", [](TkqDimVars& s) { s.Decimals = 2, s.Post = " mm"; }, "", "", "12.50 mm"},
      {"prefix and suffix around <>", [](TkqDimVars& s) { s.Decimals = 2, s.Post = "ca. <> mm"; },
       "", "", "ca. 12.50 mm"},
      {"equal tolerances",
       [](TkqDimVars& s) {
         // The comma operator chains the assignments into one statement, so they run left to right
         // and ToleranceMinus gets the same 0.1 as TolerancePlus.
         s.Decimals = 2, s.Tolerance = 1, s.TolerancePlus = s.ToleranceMinus = 0.1,
         s.ToleranceDecimals = 2;
       },
       "", "", "12.50%%p0.10"},
      {"stacked tolerances",
       [](TkqDimVars& s) {
         s.Decimals = 2, s.Tolerance = 1, s.TolerancePlus = 0.1, s.ToleranceMinus = 0.2,
         s.ToleranceDecimals = 1;
       },
       "", "", "12.50\\S+0.1^-0.2;"},
      {"limits",
       [](TkqDimVars& s) {
         // Limits print the upper and lower bound stacked: 12.5 + 0.5 = 13.0 over 12.5 - 0.2 =
         // 12.3.
         s.Decimals = 1, s.Limits = 1, s.TolerancePlus = 0.5, s.ToleranceMinus = 0.2;
       },
       "", "", "\\S13.0^12.3;"},
      {"alternate units in brackets",
       [](TkqDimVars& s) { s.Decimals = 2, s.Alternate = 1, s.AltDecimals = 1, s.AltPost = " mm"; },
       "", "", "12.50 [317.5 mm]"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TkqDimVars style;
    c.set(style);
    // Every case measures 12.5 as a length, so 12.50 at two decimals; the prefix and the user's
    // text are the only inputs that vary between cases.
    EXPECT_EQ(DimensionText(style, 12.5, false, c.prefix, c.user), c.expected);
  }
}

TEST(DimFormatTest, VariablesAreSetByTheirGroupCodes) {
  TkqDimVars s;
  EXPECT_TRUE(s.SetVar(41, "0.5"));      // DIMASZ
  // The leading blank is tolerated; the value still parses as 2.
  EXPECT_TRUE(s.SetVar(271, " 2"));      // DIMDEC
  EXPECT_TRUE(s.SetVar(3, "<> mm"));     // DIMPOST
  // The handle text is read as hexadecimal, so "1F" becomes 0x1F.
  EXPECT_TRUE(s.SetVar(342, "1F"));      // DIMBLK by handle
  // A real that holds a whole number is accepted for an integer variable; it lands in LineColor as
  // 1.
  EXPECT_TRUE(s.SetVar(176, "1.0"));     // an integer written as a real
  EXPECT_FALSE(s.SetVar(999, "1"));      // no such variable
  // A refused value is not stored: TextHeight still reads 0.18 below.
  EXPECT_FALSE(s.SetVar(140, "1e300"));  // no drawing has such a text height
  // Exact equality works here because 0.5 is exactly representable.
  EXPECT_EQ(s.ArrowSize, 0.5);
  EXPECT_EQ(s.Decimals, 2);
  EXPECT_EQ(s.Post, "<> mm");
  EXPECT_EQ(s.BlockHandle, 0x1F);
  EXPECT_EQ(s.LineColor, 1);
  EXPECT_EQ(s.TextHeight, 0.18);
}

}  // namespace
}  // namespace draftwell
