// Whole-pipeline pictures of tiny hand-written metafiles (tests/fixtures/cgm): one of each
// primitive with its attributes, a polygon set with holes and edge flags, a cell array.
// References change only when the tests run with DRAFTWELL_UPDATE_GOLDEN=1, and someone
// looks at each one.

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "platform/PlatformTestSupport.h"
#include "render/CGMImage.h"

namespace draftwell {
namespace {

constexpr test::ImageTolerance kSameEngine{8, 0, 12};
// The text is anti-aliased: a few edge pixels may differ with the rasteriser's version.
constexpr test::ImageTolerance kText{24, 0, 40};

TEST(CGMGoldenTest, FixturesMatchTheirReferences) {
  struct Case {
    const char* name;
    test::ImageTolerance tolerance;
    int width = 200;
    int height = 160;
  };
  // The primitives larger, so that the dash patterns of the line types show.
  const Case cases[] = {
      {"primitives", kText, 400, 320}, {"polygon-set", kSameEngine}, {"cell-array", kSameEngine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqCGMImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/cgm/" + c.name + ".cgm");
    image.SetStretch(false);
    QImage target(c.width, c.height, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, c.width, c.height});
    }
    EXPECT_TRUE(test::MatchesReferenceIn("cgm", target, c.name, c.tolerance));
  }
}

}  // namespace
}  // namespace draftwell
