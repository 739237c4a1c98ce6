// TmvFont and TmvExtFont: style rules and the logical font they give the canvas.

#include <gtest/gtest.h>

#include "fonts/MVFont.h"

namespace draftwell {
namespace {

// When fmUpward and fmDownward are set together, the one the font did not already have wins:
// Downward then both gives Upward, and Upward then both gives Downward. If the font had neither,
// both are dropped. Other style bits such as fmBold and fmItalic pass through unchanged.
TEST(MVFontTest, UpwardAndDownwardExcludeEachOther) {
  struct Case {
    TmvFontStyles before, set, after;
  };
  const Case cases[] = {
      {fmDownward, fmUpward | fmDownward, fmUpward},
      {fmUpward | fmBold, fmUpward | fmDownward | fmBold, fmDownward | fmBold},
      {0, fmUpward | fmDownward | fmItalic, fmItalic},
      {fmDownward, fmDownward, fmDownward},
  };
  for (const Case& c : cases) {
    TmvFont font;
    font.SetStyle(c.before);
    font.SetStyle(c.set);
    // Streaming the before and set styles as ints identifies the failing row.
    EXPECT_EQ(font.Style(), c.after) << int(c.before) << " " << int(c.set);
  }
}

TEST(MVFontTest, CanvasFont) {
  TmvFont font;
  font.SetName("DejaVu Sans");
  font.Height = -30;
  font.Charset = 204;
  font.SetStyle(fmBold | fmUnderline | fmUpward);
  TmvLogFont f = font.CanvasFont();
  EXPECT_EQ(f.Face, "DejaVu Sans");
  // The direction bit fmUpward stays out of the logical font's Style; only bold and underline
  // reach it.
  EXPECT_EQ(f.Style, uint32_t{fmBold | fmUnderline});
  EXPECT_EQ(f.Weight, 700);
  // Upward gives 900 for both escapement and orientation, and downward gives 2700, as checked
  // further down.
  EXPECT_EQ(f.Escapement, 900);
  EXPECT_EQ(f.Orientation, 900);
  EXPECT_EQ(f.Width, 0);
  EXPECT_EQ(f.Charset, 204);
  font.SetStyle(fmDownward | fmCondensed);
  f = font.CanvasFont();
  // A new style without fmBold takes the weight back from 700 to 400.
  EXPECT_EQ(f.Weight, 400);
  EXPECT_EQ(f.Escapement, 2700);
  // Condensed: 30 x W x 2 / (3 x H) with DejaVu Sans' average width and cell height.
  EXPECT_GT(f.Width, 5);
  EXPECT_LT(f.Width, 15);
  // The condensed width must equal AverageCharWidth for the same face and height. The bounds only
  // keep the value plausible.
  EXPECT_EQ(f.Width, AverageCharWidth("DejaVu Sans", -30));
}

TEST(MVFontTest, ExtFontOverridesAndIdentity) {
  TmvExtFont font;
  // Names are cut to 22 characters, and an embedded NUL ends the name early.
  font.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters
  EXPECT_EQ(font.Name(), "ABCDEFGHIJKLMNOPQRSTUV");
  font.SetName(std::string("Ab\0cd", 5));
  EXPECT_EQ(font.Name(), "Ab");
  font.SetName("DejaVu Sans");
  font.SetStyle(fmCondensed | fmUpward);
  // Explicit Width, Weight, Escapement and Orientation override the values derived from the style.
  // Negative angles come back plus 3600: -450 becomes 3150 and -900 becomes 2700.
  font.Width = 7;
  font.Weight = 600;
  font.Escapement = -450;
  font.Orientation = -900;
  const TmvLogFont f = font.CanvasFont();
  EXPECT_EQ(f.Width, 7);
  EXPECT_EQ(f.Weight, 600);
  EXPECT_EQ(f.Escapement, 3150);
  EXPECT_EQ(f.Orientation, 2700);

  TmvExtFont other = font;
  EXPECT_TRUE(SameFont(font, other));
  other.Escapement = 10;
  EXPECT_FALSE(SameFont(font, other)) << "the four values are part of the identity";
  other = font;
  other.Color = 0xFF;
  EXPECT_FALSE(SameFont(font, other));
}

TEST(MVFontTest, AverageCharWidth) {
  // A zero height gives a zero width. A height's sign does not matter, so 300 and -300 give the
  // same width.
  EXPECT_EQ(AverageCharWidth("DejaVu Sans", 0), 0);
  const int arial = AverageCharWidth("Arial", 300);  // fontconfig's substitute
  EXPECT_GT(arial, 50);
  EXPECT_LT(arial, 150);
  EXPECT_EQ(AverageCharWidth("Arial", -300), arial);
}

}  // namespace
}  // namespace draftwell
