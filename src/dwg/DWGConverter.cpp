#include "dwg/DWGConverter.h"

namespace draftwell {

TkqConverterRef MakeDWGConverter() {
  return TkqConverterRef::Adopt(new TkqDWGConverter());
}

}  // namespace draftwell
