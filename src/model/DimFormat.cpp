/*
 * Turns a dimension's measurement into its display text, as the dimension variables in TkqDimVars
 * ask. FormatDimLength scales and rounds a length, then picks scientific, feet-and-inches,
 * fractional or decimal notation. FormatDimAngle writes an angle given in radians as degrees,
 * degrees-minutes-seconds, grads or radians. DimensionText combines one of the two with limits or
 * tolerances, the Post texts, alternate units and the user's own text. All of them share the
 * helpers Fixed, SuppressZeros, Decimal and Fraction.
 */
#include "model/DimFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "geometry/Geometry.h"
#include "model/DimStyle.h"

namespace draftwell {

namespace {

// Bits of DIMZIN, DIMTZIN (decimal units) and DIMAZIN (with 1 and 2 instead).
constexpr int kNoLeadingZero = 4;
constexpr int kNoTrailingZeros = 8;

// Beyond this a measurement cannot be printed in fixed notation usefully.
constexpr double kMaxFixed = 1e15;

// Non-finite or huge values print as zero, and decimals are clamped to 0-8, so the 64-byte buffer
// always holds the result; -0.001 with 2 decimals prints "-0.00", which the next step turns into
// "0.00".
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v) || std::fabs(v) > kMaxFixed) v = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 8), v);
  std::string s(buffer);
  // "-0.00" is zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Trailing zeros are cut only when there is a dot, so "2.500" becomes "2.5" and "3.000" becomes
// "3". Leading suppression then turns "0.5" into ".5" and "-0.5" into "-.5", but leaves a lone
// "0".
void SuppressZeros(std::string& s, bool leading, bool trailing) {
  const size_t dot = s.find('.');
  if (trailing && dot != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (leading) {
    const size_t digits = s[0] == '-' ? 1 : 0;
    if (s.size() > digits + 1 && s[digits] == '0' && s[digits + 1] == '.') s.erase(digits, 1);
  }
}

// The separator replaces the dot only for codes 1-127 other than '.'; 44 gives "2,5".
std::string Decimal(double v, int decimals, int zin, int separator) {
  std::string s = Fixed(v, decimals);
  SuppressZeros(s, (zin & kNoLeadingZero) != 0, (zin & kNoTrailingZeros) != 0);
  if (separator > 0 && separator < 128 && separator != '.')
    std::replace(s.begin(), s.end(), '.', static_cast<char>(separator));
  return s;
}

// A whole number and a fraction in steps of 1/2^decimals: "3 1/4", "3/8", "2".
std::string Fraction(double v, int decimals) {
  if (!std::isfinite(v) || std::fabs(v) > kMaxFixed) v = 0;
  // The denominator is a power of two up to 256. For 3.3 with 2 decimals it is 4, so steps = 13,
  // whole = 3 and numerator = 1, which gives "3 1/4". For 0.375 with 4 decimals, 6/16 reduces by
  // gcd 2 to "3/8".
  const int64_t denominator = int64_t{1} << std::clamp(decimals, 0, 8);
  const bool negative = v < 0;
  int64_t steps = std::llround(std::fabs(v) * static_cast<double>(denominator));
  const int64_t whole = steps / denominator;
  int64_t numerator = steps % denominator;
  // The sign is written only when the value does not round to zero, so -0.001 gives "0".
  std::string s = negative && steps != 0 ? "-" : "";
  if (numerator == 0) return s + std::to_string(whole);
  const int64_t d = std::gcd(numerator, denominator);
  numerator /= d;
  if (whole != 0) s += std::to_string(whole) + " ";
  return s + std::to_string(numerator) + "/" + std::to_string(denominator / d);
}

// Feet and inches; the value is in inches.
std::string FeetInches(const TkqDimVars& s, double v, bool fractional) {
  if (!std::isfinite(v) || std::fabs(v) > kMaxFixed) v = 0;
  const bool negative = v < 0;
  v = std::fabs(v);
  double feet = std::floor(v / 12);
  double inches = v - feet * 12;
  // Inches that round up to a whole foot carry into the feet.
  const double step = fractional ? 1.0 / static_cast<double>(1 << std::clamp(s.Decimals, 0, 8))
                                 : std::pow(10.0, -std::clamp(s.Decimals, 0, 8));
  // Inches that would print as 12 carry into the feet: with 0 decimals the step is 1, so 11.6
  // inches becomes one more foot and 0 inches.
  if (inches >= 12 - step / 2) {
    feet += 1;
    inches = 0;
  }
  // The low two bits of ZeroSuppression: 1 shows both zero feet and zero inches, 2 zero feet only,
  // 3 zero inches only, and 0 neither. Six inches print as 6" under 0 and as 0'-6" under 1.
  const int zin = s.ZeroSuppression & 3;
  const bool showZeroFeet = zin == 1 || zin == 2;
  const bool showZeroInches = zin == 1 || zin == 3;
  const std::string in = (fractional ? Fraction(inches, s.Decimals)
                                     : Decimal(inches, s.Decimals, 0, s.DecimalSeparator)) +
                         "\"";
  const bool zeroInches = inches < step / 2;
  std::string text = negative ? "-" : "";
  if (feet == 0 && !showZeroFeet) return text + in;
  text += Fixed(feet, 0) + "'";
  if (zeroInches && !showZeroInches) return text;
  return text + "-" + in;
}

// Values below 1e-12 print as a bare "0". The lower deviation is stored positive, so a
// ToleranceMinus of 0.05 prints as "-0.05".
std::string Tolerance(const TkqDimVars& s, double v, bool upper) {
  if (std::fabs(v) < 1e-12) return "0";
  const bool positive = upper ? v > 0 : v < 0;
  return (positive ? "+" : "-") +
         Decimal(std::fabs(v), s.ToleranceDecimals, s.ToleranceZeroSuppression, s.DecimalSeparator);
}

}  // namespace

std::string FormatDimLength(const TkqDimVars& s, double value) {
  // Rounding snaps to its nearest multiple: 12.34 with 0.25 gives 49 steps, so 12.25. A quotient
  // that is not finite skips the rounding.
  double v = value * s.LinearFactor;
  if (s.Rounding > 0 && std::isfinite(v / s.Rounding)) v = std::round(v / s.Rounding) * s.Rounding;
  switch (s.LinearUnits) {
    case 1: {
      if (!std::isfinite(v) || std::fabs(v) > kMaxFixed) v = 0;
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.*E", std::clamp(s.Decimals, 0, 8), v);
      return buffer;
    }
    case 3:
      return FeetInches(s, v, false);
    case 4:
      return FeetInches(s, v, true);
    case 5:
      return Fraction(v, s.Decimals);
    default:
      return Decimal(v, s.Decimals, s.ZeroSuppression, s.DecimalSeparator);
  }
}

std::string FormatDimAngle(const TkqDimVars& s, double radians) {
  // A negative AngleDecimals falls back to the linear Decimals.
  const int decimals = s.AngleDecimals < 0 ? s.Decimals : s.AngleDecimals;
  // DIMAZIN: 1 no leading zero, 2 no trailing zeros.
  const int zin = ((s.AngleZeroSuppression & 1) ? kNoLeadingZero : 0) |
                  ((s.AngleZeroSuppression & 2) ? kNoTrailingZeros : 0);
  const double degrees = radians * kRadToDeg;
  switch (s.AngleUnits) {
    case 1: {
      // Degrees, then minutes and seconds as the precision allows.
      const int parts = decimals <= 0 ? 1 : decimals <= 2 ? 2 : 3;
      const double unit = parts == 1 ? 1 : parts == 2 ? 1.0 / 60 : 1.0 / 3600;
      const double total = std::round(std::fabs(degrees) / unit) * unit;
      const int d = static_cast<int>(std::floor(total + 1e-9));
      const int m = static_cast<int>(std::floor((total - d) * 60 + 1e-6));
      const double sec = std::round((total - d - m / 60.0) * 3600);
      // The sign comes from the unrounded value; d, m and sec are built from its absolute value.
      std::string text = (degrees < 0 ? "-" : "") + std::to_string(d) + "%%d";
      if (parts >= 2) text += std::to_string(m) + "'";
      if (parts == 3) text += Fixed(sec, 0) + "\"";
      return text;
    }
    case 2:
      return Decimal(radians * 200 / kPi, decimals, zin, s.DecimalSeparator) + "g";
    case 3:
      return Decimal(radians, decimals, zin, s.DecimalSeparator) + "r";
    default:
      return Decimal(degrees, decimals, zin, s.DecimalSeparator) + "%%d";
  }
}

std::string DimensionText(const TkqDimVars& s, double measurement, bool angular,
                          std::string_view prefix, std::string_view userText) {
  const auto format = [&](double v) {
    return angular ? FormatDimAngle(s, v) : FormatDimLength(s, v);
  };
  std::string text;
  if (s.Limits != 0) {
    // Limits take the place of the measurement: the largest over the smallest value.
    const double plus = angular ? s.TolerancePlus / kRadToDeg : s.TolerancePlus;
    const double minus = angular ? s.ToleranceMinus / kRadToDeg : s.ToleranceMinus;
    text = std::string(prefix) + "\\S" + format(measurement + plus) + "^" +
           format(measurement - minus) + ";";
  } else {
    text = std::string(prefix) + format(measurement);
    // Only the first "<>" in Post is replaced by the measurement; without one, Post is appended.
    const size_t slot = s.Post.find("<>");
    if (slot != std::string::npos)
      text = s.Post.substr(0, slot) + text + s.Post.substr(slot + 2);
    else
      text += s.Post;
    if (s.Tolerance != 0) {
      // Equal plus and minus deviations give the single plus-minus form; otherwise they are
      // stacked.
      if (std::fabs(s.TolerancePlus - s.ToleranceMinus) < 1e-12)
        text += "%%p" + Decimal(std::fabs(s.TolerancePlus), s.ToleranceDecimals,
                                s.ToleranceZeroSuppression, s.DecimalSeparator);
      else
        text += "\\S" + Tolerance(s, s.TolerancePlus, true) + "^" +
                Tolerance(s, s.ToleranceMinus, false) + ";";
    }
    // Alternate units (lengths only) follow in brackets, with their own suffix.
    if (s.Alternate != 0 && !angular) {
      // The alternate value is not snapped to Rounding, unlike the primary one.
      const double alt = measurement * s.LinearFactor * s.AltFactor;
      std::string value = Decimal(std::isfinite(alt) ? alt : 0, s.AltDecimals, s.AltZeroSuppression,
                                  s.DecimalSeparator);
      const size_t at = s.AltPost.find("<>");
      value = at != std::string::npos ? s.AltPost.substr(0, at) + value + s.AltPost.substr(at + 2)
                                      : value + s.AltPost;
      text += " [" + value + "]";
    }
  }
  // Empty or "<>" keeps the generated text, and text of spaces only hides it. Text without "<>"
  // replaces it, and otherwise the first "<>" is substituted.
  if (userText.empty() || userText == "<>") return text;
  if (userText.find_first_not_of(' ') == std::string_view::npos) return {};
  const size_t slot = userText.find("<>");
  if (slot == std::string_view::npos) return std::string(userText);
  return std::string(userText.substr(0, slot)) + text + std::string(userText.substr(slot + 2));
}

}  // namespace draftwell
