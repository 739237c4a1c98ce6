#pragma once
// The load report: what a reader could not use, what it had to repair and where work
// was cut short, counted by name with the position of the first case. Nothing a file
// holds is dropped without a line here; `draftwell info` prints it and the viewer shows
// its summary.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace draftwell {

class TkqLoadReport {
 public:
  enum class TkqReportKind : uint8_t {
    Unsupported,  // records the reader does not turn into anything yet ("MTEXT")
    Dropped,      // records read but refused by their owner (a stray VERTEX)
    Repaired,     // input the reader corrected to go on ("number out of range")
    NotDrawn,     // entities without a drawing procedure
  };

  struct TkqReportEntry {
    TkqReportKind Kind = TkqReportKind::Unsupported;
    std::string Name;
    int64_t Count = 0;
    int64_t First = -1;  // line (text formats) or byte offset of the first case; -1 unknown
  };

  /// Counts one case of `name`; the first position given is kept.
  void Add(TkqReportKind kind, std::string_view name, int64_t position = -1);
  /// A sentence about the load or a draw ("file ends inside LINE at line 12"). The same
  /// sentence is kept once, so a cap met by every repaint does not pile up.
  void Warn(std::string_view text);
  void Clear();

  const std::vector<TkqReportEntry>& Entries() const { return entries_; }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  /// Cases counted under the kind and name (0 when none).
  int64_t Count(TkqReportKind kind, std::string_view name) const;
  /// Sum of all counts of a kind.
  int64_t Total(TkqReportKind kind) const;
  bool Empty() const { return entries_.empty() && warnings_.empty(); }
  /// One line for a status bar: "3 warnings; not read: MTEXT 40, HATCH 2; ...".
  std::string Summary() const;

  /// Whether positions are line numbers (text formats) or byte offsets.
  bool PositionsAreLines = true;

  static std::string_view KindName(TkqReportKind kind);

 private:
  std::vector<TkqReportEntry> entries_;
  std::unordered_map<std::string, size_t> index_;  // kind byte + name -> entry
  std::vector<std::string> warnings_;
};

}  // namespace draftwell
