#include "render/MTextDraw.h"

#include "model/MText.h"

namespace draftwell {

namespace {

// The walk expands the private block once the procedure asks for it: the fragments draw
// themselves with the text procedure, in the text's place, colour and layer.
void DrawMText(void*, TkqDXFEntity& entity) {
  auto& mtext = static_cast<TkqDXFMText&>(entity);
  if (mtext.Block && !mtext.Block->Children.empty()) mtext.Expanding = true;
}

}  // namespace

bool IsMText(const TkqDXFEntity& entity) {
  return dynamic_cast<const TkqDXFMText*>(&entity) != nullptr;
}

const TkqDrawProc kMTextDrawProc{nullptr, &DrawMText};

}  // namespace draftwell
