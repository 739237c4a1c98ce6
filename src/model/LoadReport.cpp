/*
 * Keeps a load report as entries counted per kind and name, reached through a hash index from a
 * kind byte joined to the name, plus a list of distinct warning sentences. Add creates or bumps an
 * entry, Count and Total read the counts back, and Summary folds the warnings and each kind's
 * entries into one line. Clear must empty the entries and the index together, because the index
 * stores positions into the entries vector.
 */
#include "model/LoadReport.h"

#include <algorithm>

namespace draftwell {

namespace {

// The kind's byte goes before the name, so one name reported under two kinds gets two separate
// entries.
std::string KeyOf(TkqLoadReport::TkqReportKind kind, std::string_view name) {
  std::string key(1, static_cast<char>(kind));
  key += name;
  return key;
}

// A status bar has room for a few names of each kind, the most frequent first.
constexpr size_t kNamesInSummary = 4;

}  // namespace

std::string_view TkqLoadReport::KindName(TkqReportKind kind) {
  switch (kind) {
    case TkqReportKind::Unsupported:
      return "unsupported";
    case TkqReportKind::Dropped:
      return "dropped";
    case TkqReportKind::Repaired:
      return "repaired";
    case TkqReportKind::NotDrawn:
      return "not_drawn";
  }
  // Reached only for a value outside the enumerators.
  return "unsupported";
}

void TkqLoadReport::Add(TkqReportKind kind, std::string_view name, int64_t position) {
  // try_emplace stores the next slot only for a new key, so the push_back below runs once per key;
  // the entry starts at count 0 and is bumped to 1 right after.
  auto [it, inserted] = index_.try_emplace(KeyOf(kind, name), entries_.size());
  if (inserted) entries_.push_back({kind, std::string(name), 0, position});
  TkqReportEntry& e = entries_[it->second];
  ++e.Count;
  // A first call with -1 leaves the position unknown, and a later call with a real one fills it
  // in: Add(k, n, -1) then Add(k, n, 40) gives Count 2, First 40.
  if (e.First < 0) e.First = position;
}

void TkqLoadReport::Warn(std::string_view text) {
  if (std::find(warnings_.begin(), warnings_.end(), text) == warnings_.end())
    warnings_.emplace_back(text);
}

void TkqLoadReport::Clear() {
  entries_.clear();
  index_.clear();
  warnings_.clear();
}

int64_t TkqLoadReport::Count(TkqReportKind kind, std::string_view name) const {
  auto it = index_.find(KeyOf(kind, name));
  return it == index_.end() ? 0 : entries_[it->second].Count;
}

int64_t TkqLoadReport::Total(TkqReportKind kind) const {
  int64_t total = 0;
  for (const auto& e : entries_)
    if (e.Kind == kind) total += e.Count;
  return total;
}

std::string TkqLoadReport::Summary() const {
  std::string out;
  auto part = [&out](const std::string& text) {
    if (!out.empty()) out += "; ";
    out += text;
  };
  if (!warnings_.empty())
    part(warnings_.size() == 1 ? warnings_[0] : std::to_string(warnings_.size()) + " warnings");
  static constexpr std::pair<TkqReportKind, const char*> kLabels[] = {
      {TkqReportKind::Unsupported, "not read"},
      {TkqReportKind::NotDrawn, "not drawn"},
      {TkqReportKind::Dropped, "dropped"},
      {TkqReportKind::Repaired, "repaired"}};
  for (const auto& [kind, label] : kLabels) {
    std::vector<const TkqReportEntry*> of;
    for (const auto& e : entries_)
      if (e.Kind == kind) of.push_back(&e);
    if (of.empty()) continue;
    // The stable sort keeps names with equal counts in the order they were first reported.
    std::stable_sort(of.begin(), of.end(), [](const TkqReportEntry* a, const TkqReportEntry* b) {
      return a->Count > b->Count;
    });
    std::string text = std::string(label) + ":";
    for (size_t i = 0; i < of.size() && i < kNamesInSummary; ++i)
      text += (i ? ", " : " ") + of[i]->Name + " " + std::to_string(of[i]->Count);
    // Example: six names of one kind list the four most frequent, then ", ...".
    if (of.size() > kNamesInSummary) text += ", ...";
    part(text);
  }
  return out;
}

}  // namespace draftwell
