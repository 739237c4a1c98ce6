/*
 * Find indexes the container's children lazily: each call adds only the items appended since the
 * previous call, keyed by the name nameOf_ gives, then looks the name up. Hash and Equal fold
 * letter case together, so names that compare equal also hash alike. A different container, a
 * shorter child list or a hit whose item now has another name discards the index and rebuilds it.
 */
#include "model/NameIndex.h"

#include "geometry/TextHelpers.h"
#include "model/Tables.h"

namespace draftwell {

namespace {

// Only a to z are folded; bytes of 0x80 and above stay as they are.
inline unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

}  // namespace

size_t TkqNameIndex::Hash::operator()(std::string_view s) const {
  // FNV-1a over the folded bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= caseless ? Fold(c) : static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool TkqNameIndex::Equal::operator()(std::string_view a, std::string_view b) const {
  return caseless ? SameText(a, b) : a == b;
}

TkqNameIndex::TkqNameIndex(NameOf nameOf, bool caseless, bool lastWins)
    : nameOf_(nameOf), lastWins_(lastWins), map_(16, Hash{caseless}, Equal{caseless}) {}

void TkqNameIndex::Reset() {
  container_ = nullptr;
  indexed_ = 0;
  map_.clear();
}

TkqDXFEntity* TkqNameIndex::Find(const TkqDXFGroup* container, std::string_view name) {
  if (!container) return nullptr;
  // A changed container is noticed only through its pointer and its child count.
  if (container != container_ || container->Children.size() < indexed_) {
    Reset();
    container_ = container;
  }
  // Counts one for the look-up and one for each item indexed.
  ++work_;
  for (; indexed_ < container->Children.size(); ++indexed_, ++work_) {
    TkqDXFEntity* item = container->Children[indexed_].get();
    const std::string* itemName = item ? nameOf_(*item) : nullptr;
    if (!itemName) continue;
    // lastWins overwrites an earlier item of the same name; otherwise the first one stays.
    if (lastWins_)
      map_.insert_or_assign(*itemName, item);
    else
      map_.try_emplace(*itemName, item);
  }
  auto it = map_.find(name);
  if (it == map_.end()) return nullptr;
  // An item renamed after it was indexed is no longer under its old key.
  const std::string* found = nameOf_(*it->second);
  if (!found || !Equal{map_.key_eq().caseless}(*found, name)) {
    Reset();
    // The recursion ends: after Reset every item is indexed again under its current name, so the
    // hit it finds passes this check.
    return Find(container, name);
  }
  return it->second;
}

}  // namespace draftwell
