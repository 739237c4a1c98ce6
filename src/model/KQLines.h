#pragma once
// A dash pattern and the cutting of lines and polylines into dash strokes. Line types
// own one; entities refer to the pattern of their line type, their layer, or the
// process-wide continuous pattern. A pattern is built once and then only read: each
// dashing call gets the caller's scale and bound, so entities that share a pattern never
// change each other's dashes. Results are point lists in pairs (start, end) of strokes; a
// dot is a pair of equal points.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/Errors.h"
#include "geometry/Geometry.h"

namespace draftwell {

/// Raised when a dashing operation is called on a solid pattern or a non-empty result.
class EListError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

/// What one dashing call adds to the pattern: the caller's scale (the drawing's line-type
/// scale times the entity's own) and the elements it may walk.
struct TkqDashCall {
  double Scale = 1;
  long WalkLimit = 200000;
};

class TkqLines {
 public:
  /// A segment longer than this many pattern repetitions is drawn solid.
  static constexpr double kMaxRepetitions = 1000;
  /// Bound on the elements one dashing call may walk (a pattern of thousands of ticks
  /// times a thousand repetitions would otherwise make millions of strokes).
  static constexpr long kMaxElementsWalked = 200000;

  /// Removes all elements: the pattern becomes solid.
  void Clear() {
    ticks_.clear();
    sum_ = 0;
  }
  /// Appends an element in drawing units: dash > 0, gap < 0, dot 0. Non-finite values
  /// are stored as dots.
  void Add(double tick);
  /// The pattern's own scale = |value|; below 1e-6 (or not finite) gives 1. Dashing
  /// multiplies it with the caller's.
  void SetScale(double value);
  double Scale() const { return scale_; }
  void Assign(const TkqLines& other);
  /// Clears the pattern when every element is 0.
  void Normalize() {
    if (sum_ == 0) Clear();
  }
  bool IsSolid() const { return ticks_.size() < 2; }
  int Count() const { return static_cast<int>(ticks_.size()); }
  double Element(int i) const { return ticks_[static_cast<size_t>(i)]; }
  /// Sum of the elements' magnitudes, in pattern units.
  double PatternLength() const { return sum_; }

  /// Dashes the segment P1-P2 into result (which must be empty), the pattern centred
  /// unless StartAtBeginning. Throws EListError on a solid pattern or non-empty result.
  void Line(const TPoint3& p1, const TPoint3& p2, TPointList& result,
            const TkqDashCall& call = {}) const;
  /// Dashes a polyline; dashes bend around corners (a vertex inside a dash is emitted
  /// twice). Throws as Line does.
  void Curve(const TPointList& points, TPointList& result, bool closed,
             const TkqDashCall& call = {}) const;
  /// Dashes a 2-D segment with the pattern phase anchored at base (hatch lines line up).
  void LineFromBase(const TPoint3& p1, const TPoint3& p2, TPointList& result, const TPoint3& base,
                    const TkqDashCall& call = {}) const;

  /// Set while the pattern is built (SVG dash arrays): the pattern starts at each line's
  /// first point with a full first element instead of being centred.
  bool StartAtBeginning = false;
  /// Elements the dashing calls have stepped through, summed over calls: the work a
  /// pattern costs, whatever its length. A statistic, not a state of the pattern.
  mutable int64_t ElementsWalked = 0;

 private:
  /// First element length: centred split of the leftover, or the full element.
  double FirstLength(double total, double n) const;
  bool TooMany(double total, long walkLimit) const;

  std::vector<float> ticks_;
  double scale_ = 1;
  double sum_ = 0;  // of the elements' magnitudes
};

/// The process-wide solid pattern used when neither line type nor layer gives one.
const TkqLines& ContinuousPattern();

}  // namespace draftwell
