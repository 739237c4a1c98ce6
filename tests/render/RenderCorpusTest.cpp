// Every DXF drawing of the shared corpus, read in place, draws a picture that shows
// something wherever its current layout has extents.

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "model/Blocks.h"
#include "model/Layout.h"
#include "platform/PlatformTestSupport.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

TEST(RenderCorpusTest, EveryDrawingShowsItsLayout) {
  const auto files = test::CorpusFiles("dxf", ".dxf");
  DRAFTWELL_SKIP_WITHOUT_CORPUS(files);
  int drawn = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    TkqDXFImage image;
    try {
      image.LoadFromFile(path.string());
    } catch (const std::exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("not a DXF file"), std::string::npos) << message;
      continue;
    }
    TkqDXFConverter& c = image.Converter();
    image.SetCurrentLayout(c.Layout(c.TileLayout()));
    QImage target(320, 240, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, 320, 240});
    }
    if (!image.CurrentLayout() || IsBadBox3(image.CurrentLayout()->Box)) continue;
    // Drawings made only of kinds that have no drawing procedure yet (texts) show nothing.
    int drawable = 0;
    c.Walk.DrawFlags = true;
    c.Iterate(
        c.Walk.CurrentLayoutIndex,
        [](void* n, TkqDXFEntity& e) {
          if (e.GetDrawProc() && !dynamic_cast<TkqDXFInsert*>(&e)) ++*static_cast<int*>(n);
        },
        &drawable);
    c.Walk.DrawFlags = false;
    if (drawable == 0) continue;
    int inked = 0;
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) inked += (target.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, 0) << "nothing drawn";
    ++drawn;
  }
  EXPECT_GT(drawn, 80);
}

}  // namespace
}  // namespace draftwell
