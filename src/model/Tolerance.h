#pragma once
// Feature control frames (TOLERANCE): rows of boxed fields, sized by the dimension
// style's text height and gap. The text separates fields with "%%v" and rows with "^J";
// geometric symbols are letters of the GDT font ("{\Fgdt;j}" is the position symbol).

#include <string>
#include <string_view>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

class TkqDXFTolerance : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFTolerance"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFTolerance>();
  }
  std::string GetEntityName() const override { return "TOLERANCE"; }
  void Assign(const TkqDXFEntity& source) override;

  std::string Text;             // DXF group 1
  std::string StyleName;        // DXF group 3: the dimension style
  TPoint3 Insertion;            // DXF group 10: the middle of the first row's left side
  TPoint3 XDirection{1, 0, 0};  // DXF group 11

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

/// A piece of a field: text for a multi-line text, or one GDT symbol (its letter).
struct TkqGdtRun {
  bool Symbol = false;
  std::string Text;
};
/// The pieces of a field. `withFont`: the GDT font was found, and the text names its file
/// ("\\Fgdt.shx;") in one text run; else its letters are symbols of their own.
std::vector<TkqGdtRun> GdtFieldRuns(std::string_view field, bool withFont);

}  // namespace draftwell
