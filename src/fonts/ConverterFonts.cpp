/*
 * Gives a converter its SHX font list and its TrueType font table. Each is made on the first call
 * and kept in the converter's shared pointers, so later calls return the same object.
 */
#include "fonts/ConverterFonts.h"

#include <memory>

#include "fonts/FontSettings.h"
#include "fonts/SHXFontList.h"
#include "fonts/TableFonts.h"
#include "model/DXFConv.h"

namespace draftwell {

TkqSHXFontList& SHXFontListOf(TkqDXFConverter& converter) {
  if (!converter.SHXFonts) {
    // The search path and the default font are read now, so a later change to the settings only
    // affects a converter that has no list yet.
    auto list = std::make_shared<TkqSHXFontList>(BuildSHXSearchPath(converter.SourceFolder),
                                                 SHXDefaultFont());
    // The list lives inside the converter, so the reference stays valid.
    list->OnWarning = [&converter](std::string_view text) { converter.Report.Warn(text); };
    converter.SHXFonts = std::move(list);
  }
  return *converter.SHXFonts;
}

TkqTableFonts& TableFontsOf(TkqDXFConverter& converter) {
  if (!converter.Fonts) converter.Fonts = std::make_shared<TkqTableFonts>();
  return *converter.Fonts;
}

}  // namespace draftwell
