#pragma once
// An index by name over the children of a table or section, so that looking a name up
// costs the same whether the table holds ten items or a hundred thousand. It follows
// the container: items appended later are indexed on the next look-up, and a container
// that was replaced or shrank is indexed again from the start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace draftwell {

class TkqDXFEntity;
class TkqDXFGroup;

class TkqNameIndex {
 public:
  /// The name of an item, or nullptr when the item does not belong in the index.
  using NameOf = const std::string* (*)(const TkqDXFEntity& item);

  /// caseless: names differ only by ASCII letter case are the same name.
  /// lastWins: of several items with one name, the last appended is found.
  TkqNameIndex(NameOf nameOf, bool caseless, bool lastWins);

  /// The item named `name` among the container's children, or nullptr.
  TkqDXFEntity* Find(const TkqDXFGroup* container, std::string_view name);
  /// Forgets everything (the container's items are about to be freed or renamed).
  void Reset();
  /// Look-ups plus items indexed since creation: stays proportional to the table's size
  /// and the number of look-ups, whatever their order.
  int64_t Work() const { return work_; }

 private:
  // Transparent, so that a look-up by a view of the file's bytes allocates nothing.
  struct Hash {
    using is_transparent = void;
    bool caseless;
    size_t operator()(std::string_view s) const;
  };
  struct Equal {
    using is_transparent = void;
    bool caseless;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  NameOf nameOf_;
  bool lastWins_;
  const TkqDXFGroup* container_ = nullptr;
  size_t indexed_ = 0;
  int64_t work_ = 0;
  std::unordered_map<std::string, TkqDXFEntity*, Hash, Equal> map_;
};

}  // namespace draftwell
