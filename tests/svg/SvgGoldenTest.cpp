// Whole-pipeline pictures of tiny hand-written documents (tests/fixtures/svg), read as
// SVG 1.1 says: paths with every command, nested transforms, linear and radial
// gradients (with more than two stops and a focal point), a pattern, uses of a symbol, text with
// spans, clip paths and viewports. References change only when the tests run with
// DRAFTWELL_UPDATE_GOLDEN=1, and someone looks at each one.

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "platform/PlatformTestSupport.h"
#include "render/SVGImage.h"
#include "svg/SVG.h"

namespace draftwell {
namespace {

constexpr test::ImageTolerance kSameEngine{8, 0, 12};
constexpr test::ImageTolerance kText{24, 0, 60};

TEST(SvgGoldenTest, FixturesMatchTheirReferences) {
  struct Case {
    const char* name;
    test::ImageTolerance tolerance;
  };
  const Case cases[] = {{"paths", kSameEngine},     {"transforms", kSameEngine},
                        {"gradients", kSameEngine}, {"pattern", kSameEngine},
                        {"symbol", kSameEngine},    {"text", kText},
                        {"clip", kSameEngine},      {"gradient-stops", kSameEngine}};
  const bool saved = SvgReadOptions().Strict;
  SvgReadOptions().Strict = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqSVGImage image;
    image.LoadFromFile(std::string(DRAFTWELL_FIXTURES_DIR) + "/svg/" + c.name + ".svg");
    image.SetWithoutBorder(true);
    QImage target(200, 200, QImage::Format_RGB32);
    {
      TQtCanvas canvas(target);
      image.Draw(canvas, {0, 0, 200, 200});
    }
    EXPECT_TRUE(test::MatchesReferenceIn("svg", target, c.name, c.tolerance));
  }
  SvgReadOptions().Strict = saved;
}

}  // namespace
}  // namespace draftwell
