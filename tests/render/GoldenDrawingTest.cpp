// Whole-pipeline pictures: tiny drawings, one behaviour each, drawn onto a QImage and
// compared with reference pictures (tests/fixtures/render). References change only when
// the tests run with DRAFTWELL_UPDATE_GOLDEN=1, and someone looks at each one.

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "platform/PlatformTestSupport.h"
#include "render/DXFImage.h"

namespace draftwell {
namespace {

struct GoldenCase {
  const char* fixture;
  const char* reference;
  bool lineWeights = true;
  bool black = false;
};

TEST(GoldenDrawingTest, FixturesMatchTheirReferences) {
  const GoldenCase cases[] = {
      {"dashed-polyline", "dashed-polyline"},
      {"polyface-hidden-edge", "polyface-hidden-edge"},
      {"polygon-mesh", "polygon-mesh"},
      {"thick-polyline", "thick-polyline"},
      {"wide-polyline-bulges", "wide-polyline-bulges"},
      {"nested-inserts-byblock", "nested-inserts-byblock"},
      {"line-weights", "line-weights-on"},
      {"line-weights", "line-weights-off", false},
      {"nested-inserts-byblock", "nested-inserts-black", true, true},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.reference);
    TkqDXFImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/" + c.fixture + ".dxf");
    image.SetStretch(false);
    image.SetShowLineWeight(c.lineWeights);
    if (c.black) {
      image.SetBackgroundColor(0x000000);
      image.SetDefaultColor(0xFFFFFF);
    }
    QImage target(200, 160, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, 200, 160});
    }
    EXPECT_TRUE(test::MatchesReferenceIn("render", target, c.reference, 8, 1, 12));
  }
}

}  // namespace
}  // namespace draftwell
