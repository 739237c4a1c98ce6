/*
 * Tests a scrolling picture view: fitting to the client area, zooming with a step-back history,
 * physical and very large scales, mouse zoom and pan, painting from a kept frame, drawing errors
 * and loading files. Most tests show a TQuadrantGraphic, whose four coloured quadrants let a
 * screenshot tell which part of the picture lies under each client pixel, and which records the
 * rectangle, canvas and clip of its last Draw. The fixture shows the view and waits until it is
 * exposed before any test runs. It then maps client points to fractions of the picture rectangle,
 * so that a zoom can be checked by the fraction kept under a fixed point. TInk and MatchedInk
 * compare two screenshots of a real drawing through a point mapping.
 */
#include "viewer/KQImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "platform/PictureFormats.h"
#include "platform/qt/RasterGraphic.h"
#include "render/SharedView.h"

namespace draftwell {
namespace {

// Quadrant colours of the test picture (top-left, top-right, bottom-left, bottom-right).
constexpr TColor kQuadrants[4] = {RGBColor(255, 0, 0), RGBColor(0, 160, 0), RGBColor(0, 0, 255),
                                  RGBColor(255, 200, 0)};

// A picture whose four quadrants have their own colours, so that any pixel of the view
// tells which part of the picture is shown there. It records how it was asked to draw.
class TQuadrantGraphic : public TGraphic {
 public:
  TQuadrantGraphic(int32_t width, int32_t height) : width_(width), height_(height) {}

  // Everything is recorded before the possible throw, so a failing draw still leaves its arguments
  // for the test. The rectangle is split at its midpoints: for {0, 0, 1000, 750}, midX is 500 and
  // midY is 375.
  void Draw(TCanvas& canvas, const TRect& rect) override {
    ++Draws;
    LastRect = rect;
    LastCanvas = canvas.Bounds();
    LastClip = canvas.ClipBox();
    // Taken here because the visible area is expected to be known only while a paint is running.
    AreaDuringDraw = VisibleArea();
    ClientDuringDraw = VisibleClientSize();
    if (Throws) throw std::runtime_error("broken picture");
    const int32_t midX = static_cast<int32_t>(rect.Left + rect.Width() / 2);
    const int32_t midY = static_cast<int32_t>(rect.Top + rect.Height() / 2);
    const TRect parts[4] = {{rect.Left, rect.Top, midX, midY},
                            {midX, rect.Top, rect.Right, midY},
                            {rect.Left, midY, midX, rect.Bottom},
                            {midX, midY, rect.Right, rect.Bottom}};
    for (int i = 0; i < 4; ++i) {
      canvas.SetBrush({TBrushStyle::Solid, kQuadrants[i]});
      // Clipping to the canvas bounds keeps the fill to the canvas when the rectangle is far
      // larger, as with a 40000-pixel picture drawn on a client-sized canvas.
      canvas.FillRect(IntersectRect(parts[i], canvas.Bounds()));
    }
  }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool Empty() const override { return false; }
  // Reads nothing and reports three progress stages at 0, 50 and 100 percent, which the load test
  // expects to reach the view's OnProgress handler in that order.
  void LoadFromStream(std::istream&) override {
    Progress(TProgressStage::Starting, 0, "Loading");
    Progress(TProgressStage::Running, 50, "Loading");
    Progress(TProgressStage::Ending, 100, "Loaded");
  }
  void SaveToStream(std::ostream&) const override {}

  // Counts renders, so that a test can tell a repaint that reused the kept frame from one that
  // drew the picture again.
  int Draws = 0;
  TRect LastRect, LastCanvas, LastClip;
  TVisibleArea AreaDuringDraw;
  TVisibleClientSize ClientDuringDraw;
  bool Throws = false;

 private:
  int32_t width_, height_;
};

// The result is opaque; callers compare only the low 24 bits.
QRgb ToQRgb(TColor c) {
  return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
}

class ViewerTest : public ::testing::Test {
 protected:
  // The window must be exposed before anything is grabbed or measured, or the viewport has no real
  // size. OnScaling counts every change of scale the view reports.
  void SetUp() override {
    view_.resize(660, 500);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    view_.OnScaling = [this](TkqImage&) { ++scalings_; };
  }

  // The returned reference points into the picture's graphic and stays usable until another
  // graphic replaces it. With TkqAlign::None the view is reset to the picture's own pixel size.
  // The scaling count is cleared last, so changes made while setting up are not counted.
  TQuadrantGraphic& Show(int32_t width, int32_t height, TkqAlign align = TkqAlign::Client) {
    auto graphic = std::make_unique<TQuadrantGraphic>(width, height);
    TQuadrantGraphic& ref = *graphic;
    view_.SetAlign(align);
    view_.Picture().SetGraphic(std::move(graphic));
    if (align == TkqAlign::None) view_.ResetToPictureSize();
    scalings_ = 0;
    return ref;
  }

  QSize Client() const { return view_.viewport()->size(); }
  TDevicePoint Centre() const { return view_.ViewCenter(); }
  // The fraction of the picture shown at a client position.
  std::pair<double, double> FractionAt(TDevicePoint p) const {
    const TRect r = view_.PictureRect();
    return {(p.X - r.Left) / double(r.Width()), (p.Y - r.Top) / double(r.Height())};
  }
  // Expects the drawing fraction at the point to be the given one within a pixel.
  void ExpectShownAt(TDevicePoint p, std::pair<double, double> fraction) const {
    const TRect r = view_.PictureRect();
    const auto now = FractionAt(p);
    // One and a half pixels, expressed as a fraction of the picture's width.
    EXPECT_NEAR(now.first, fraction.first, 1.5 / r.Width());
    EXPECT_NEAR(now.second, fraction.second, 1.5 / r.Height());
  }
  QImage Grab() { return view_.viewport()->grab().toImage(); }

  // Checks a grid of client pixels against the quadrant of the picture shown there, or
  // the view's background outside the picture. Pixels near an edge are left out.
  void ExpectPictureWhereExpected() {
    // Samples every 17th column and every 13th row. Pixels within two pixels of the picture's
    // edges or its quadrant boundaries are skipped, because rounding can put either colour there.
    const QImage shot = Grab();
    const TRect r = view_.PictureRect();
    const QRgb background =
        view_.viewport()->palette().color(view_.viewport()->backgroundRole()).rgb();
    const int64_t midX = r.Left + r.Width() / 2, midY = r.Top + r.Height() / 2;
    const auto near = [](int64_t a, int64_t b) { return std::llabs(a - b) <= 2; };
    int wrong = 0, checked = 0;
    for (int y = 1; y < shot.height(); y += 13) {
      for (int x = 1; x < shot.width(); x += 17) {
        if (near(x, r.Left) || near(x, r.Right) || near(y, r.Top) || near(y, r.Bottom) ||
            near(x, midX) || near(y, midY))
          continue;
        QRgb expected = background;
        if (r.Contains({x, y}))
          expected = ToQRgb(kQuadrants[(x >= midX ? 1 : 0) + (y >= midY ? 2 : 0)]);
        ++checked;
        if ((shot.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF)) ++wrong;
      }
    }
    // Guards against a grid that skipped almost everything and so proved nothing.
    EXPECT_GT(checked, 100);
    EXPECT_EQ(wrong, 0) << "picture " << r.Left << "," << r.Top << " " << r.Width() << "x"
                        << r.Height();
  }

  void Press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(view_.viewport(), button, mods, at);
  }
  void Move(QPoint to) { QTest::mouseMove(view_.viewport(), to); }
  void Release(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseRelease(view_.viewport(), button, mods, at);
  }

  TkqImage view_;
  int scalings_ = 0;
};

TEST_F(ViewerTest, FitToClientKeepsAspectAndCentres) {
  struct Case {
    int32_t width, height;
  };
  constexpr Case kCases[] = {{1000, 500}, {300, 900}, {50, 40}, {4000, 1}};
  for (const Case& c : kCases) {
    // Every picture is fitted in two client shapes. One side must fill the client, neither may
    // exceed it, and the rectangle must be centred with integer halving. The aspect check allows a
    // one-pixel rounding of the shorter side: that changes |W·h − H·w| by at most the longer
    // source side.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Show(c.width, c.height);
    for (const QSize size : {QSize(660, 500), QSize(420, 610)}) {
      view_.resize(size);
      // Lets the resize reach the view before the viewport size is read.
      QCoreApplication::processEvents();
      const QSize client = Client();
      const TRect r = view_.PictureRect();
      EXPECT_TRUE(r.Width() == client.width() || r.Height() == client.height());
      EXPECT_LE(r.Width(), client.width());
      EXPECT_LE(r.Height(), client.height());
      // Aspect within the rounding of one side.
      EXPECT_LE(std::abs(double(r.Width()) * c.height - double(r.Height()) * c.width),
                std::max(c.width, c.height) * 1.0);
      EXPECT_EQ(r.Left, (client.width() - r.Width()) / 2);
      EXPECT_EQ(r.Top, (client.height() - r.Height()) / 2);
    }
    // Fitting to the client is not a zoom and leaves the history empty.
    EXPECT_FALSE(view_.HasPreviousScale());
  }
  Show(1000, 500);
  ExpectPictureWhereExpected();
}

// Zooms about the view centre, relative and absolute, keep the drawing point there; each
// "Previous" steps back exactly to the bounds before the zoom.
TEST_F(ViewerTest, ZoomAboutCentreKeepsCentreAndPreviousRestoresBounds) {
  // SetScale is expected to keep the view centre fixed, just as ZoomAt about the centre does.
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute" : "relative");
    Show(1000, 750);
    const auto zoom = [&](double factor) {
      if (absolute)
        view_.SetScale(view_.Scale() * factor);
      else
        view_.ZoomAt(false, Centre(), factor);
    };
    const TRect fitted = view_.PictureRect();
    zoom(2);
    const TRect twice = view_.PictureRect();
    EXPECT_NEAR(twice.Width(), 2 * fitted.Width(), 1);
    ExpectShownAt(Centre(), {0.5, 0.5});
    zoom(2);
    // Away from the picture's centre, so that centring cannot hide a wrong fixed point.
    view_.horizontalScrollBar()->setValue(view_.horizontalScrollBar()->value() + 157);
    view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->value() - 93);
    const TRect panned = view_.PictureRect();
    const auto shown = FractionAt(Centre());
    ASSERT_GT(std::abs(shown.first - 0.5), 0.05);
    zoom(0.5);
    EXPECT_NEAR(view_.PictureRect().Width(), panned.Width() / 2, 1);
    ExpectShownAt(Centre(), shown);
    ExpectPictureWhereExpected();
    // Three zooms give three notifications. Each of the three steps back notifies as well, making
    // six. A fourth PreviousScale with an empty history notifies nothing.
    EXPECT_EQ(scalings_, 3);

    view_.PreviousScale();
    EXPECT_EQ(view_.PictureRect(), panned);
    view_.PreviousScale();
    EXPECT_EQ(view_.PictureRect(), twice);
    view_.PreviousScale();
    EXPECT_EQ(view_.PictureRect(), fitted);
    EXPECT_FALSE(view_.HasPreviousScale());
    EXPECT_EQ(scalings_, 6);
    view_.PreviousScale();
    EXPECT_EQ(scalings_, 6);
  }
}

TEST_F(ViewerTest, PhysicalScaleUsesScreenMillimetres) {
  Show(500, 300);
  // The picture is taken as 100 drawing units wide, so at 0.25 mm per pixel a scale of 1 gives 100
  // / 0.25 = 400 pixels. The height follows the aspect: 300 · 400 / 500 = 240.
  view_.PhysicalWidth = 100;  // drawing units
  view_.MillimetresPerPixel = 0.25;
  view_.SetScale(1.0);
  EXPECT_EQ(view_.PictureRect().Width(), 400);
  EXPECT_EQ(view_.PictureRect().Height(), 240);
  EXPECT_NEAR(view_.Scale(), 1.0, 1e-12);
  view_.SetScale(0.5);
  EXPECT_EQ(view_.PictureRect().Width(), 200);
}

TEST_F(ViewerTest, SettingTheCurrentScaleLeavesHistoryAlone) {
  for (const bool physical : {false, true}) {
    SCOPED_TRACE(physical ? "physical" : "pixel ratio");
    Show(1000, 750);
    // -1 selects the pixel-ratio scale; 250 selects the physical one. Neither should add history,
    // repaint or notify when the scale is set to its current value.
    view_.PhysicalWidth = physical ? 250 : -1;
    view_.ZoomAt(false, Centre(), 2);
    const TRect before = view_.PictureRect();
    const size_t depth = view_.ScaleHistory().size();
    scalings_ = 0;
    view_.SetScale(view_.Scale());
    EXPECT_EQ(view_.ScaleHistory().size(), depth);
    EXPECT_EQ(view_.PictureRect(), before);
    EXPECT_EQ(scalings_, 0);
  }
}

TEST_F(ViewerTest, PicturesBeyond32767PixelsNeedBigScale) {
  TQuadrantGraphic& graphic = Show(1000, 800, TkqAlign::None);
  const TRect natural = view_.PictureRect();
  ASSERT_EQ(natural.Width(), 1000);

  // Without IsBigScale, a 40000-pixel width goes past the 32767 limit, and both the absolute and
  // the relative request are refused without a history entry or a notification.
  view_.SetScale(40);  // 40 000 pixels wide
  view_.ZoomAt(false, Centre(), 40);
  EXPECT_EQ(view_.PictureRect(), natural);
  EXPECT_FALSE(view_.HasPreviousScale());
  EXPECT_EQ(scalings_, 0);

  view_.IsBigScale = true;
  const auto shown = FractionAt(Centre());
  // 1000 · 40 = 40000 and 800 · 40 = 32000. The view becomes virtual: Draw receives the whole
  // picture rectangle, but its canvas only covers the client area.
  view_.SetScale(40);
  EXPECT_TRUE(view_.IsVirtual());
  EXPECT_EQ(view_.PictureRect().Width(), 40000);
  EXPECT_EQ(view_.PictureRect().Height(), 32000);
  ExpectShownAt(Centre(), shown);
  ExpectPictureWhereExpected();
  // Only the client area is rendered, with the whole picture's rectangle.
  EXPECT_EQ(graphic.LastRect, view_.PictureRect());
  EXPECT_EQ(graphic.LastCanvas, (TRect{0, 0, Client().width(), Client().height()}));

  // Beyond the largest picture an absolute scale stops at it; a relative zoom is refused.
  view_.ZoomAt(false, Centre(), 1e6);
  EXPECT_EQ(view_.PictureRect().Width(), 40000);
  view_.SetScale(1e9);
  EXPECT_EQ(view_.PictureRect().Width(), TkqImage::kMaxPictureSize);
  ExpectPictureWhereExpected();
  // At the scroll maxima, the picture's far corner lies exactly on the client's far corner.
  view_.horizontalScrollBar()->setValue(view_.horizontalScrollBar()->maximum());
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
  EXPECT_EQ(view_.PictureRect().Right, Client().width());
  EXPECT_EQ(view_.PictureRect().Bottom, Client().height());
  ExpectPictureWhereExpected();

  // The refused relative zoom added no entry, so two steps back undo 1e9 and then 40, returning to
  // the natural, non-virtual picture.
  view_.PreviousScale();
  view_.PreviousScale();
  EXPECT_FALSE(view_.IsVirtual());
  EXPECT_EQ(view_.PictureRect(), natural);
}

TEST_F(ViewerTest, ZoomingOutStopsAtTheMinimumSide) {
  struct Case {
    const char* name;
    bool absolute;
    double factor;
  };
  constexpr Case kCases[] = {{"absolute", true, 0.01}, {"relative", false, 0.01}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Show(1000, 500, TkqAlign::None);
    // A factor of 0.01 asks for a 10-pixel width, which is clamped to kMinPictureSide. The 2:1
    // aspect is kept, so the height is half of it.
    view_.ZoomAt(c.absolute, Centre(), c.factor);
    EXPECT_EQ(view_.PictureRect().Width(), TkqImage::kMinPictureSide);
    EXPECT_EQ(view_.PictureRect().Height(), TkqImage::kMinPictureSide / 2);
    // Already at the minimum: a further zoom out changes nothing.
    const size_t depth = view_.ScaleHistory().size();
    view_.ZoomAt(false, Centre(), 0.5);
    EXPECT_EQ(view_.PictureRect().Width(), TkqImage::kMinPictureSide);
    EXPECT_EQ(view_.ScaleHistory().size(), depth);
  }
}

TEST_F(ViewerTest, RubberBandZoomsToTheRectangle) {
  TQuadrantGraphic& graphic = Show(1000, 750);
  // Paints once, so that a kept frame exists before the band is drawn.
  Grab();
  const TRect fitted = view_.PictureRect();
  const QPoint start(fitted.Left + 100, fitted.Top + 100);

  // Collapsed rectangles do nothing.
  for (const QPoint end : {start, start + QPoint(0, 80), start + QPoint(120, 0)}) {
    Press(Qt::LeftButton, start);
    Move(end);
    Release(Qt::LeftButton, end);
    EXPECT_EQ(view_.PictureRect(), fitted);
    EXPECT_FALSE(view_.HasPreviousScale());
    EXPECT_EQ(scalings_, 0);
  }

  const QPoint end = start + QPoint(160, 100);
  Press(Qt::LeftButton, start);
  // The intermediate move starts the band before the final position.
  Move(start + QPoint(40, 40));
  Move(end);
  EXPECT_EQ(view_.ZoomRect(), (TRect{start.x(), start.y(), end.x(), end.y()}));
  // The band is drawn over the kept frame: no new render while it moves.
  const int draws = graphic.Draws;
  const QImage shot = Grab();
  EXPECT_EQ(graphic.Draws, draws);
  // The band's edge pixels must be black or white, drawn over the kept frame.
  for (int x = start.x() + 5; x < end.x() - 5; x += 7) {
    const QRgb p = shot.pixel(x, start.y()) & 0xFFFFFF;
    EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << "band pixel at " << x;
  }
  const auto bandCentre = FractionAt({(start.x() + end.x()) / 2, (start.y() + end.y()) / 2});
  Release(Qt::LeftButton, end);
  // The 160 × 100 band is enlarged until it fills the client in its tighter direction, and its
  // centre moves to the view centre. The band is then cleared and one history step is added.
  const double factor = std::min(Client().width() / 160.0, Client().height() / 100.0);
  EXPECT_NEAR(view_.PictureRect().Width(), fitted.Width() * factor, 1);
  ExpectShownAt(Centre(), bandCentre);
  EXPECT_EQ(view_.ScaleHistory().size(), 1u);
  EXPECT_EQ(scalings_, 1);
  EXPECT_EQ(view_.ZoomRect(), TRect{});
}

TEST_F(ViewerTest, KeyPressCancelsRubberBand) {
  Show(1000, 750);
  const TRect fitted = view_.PictureRect();
  const QPoint start(fitted.Left + 50, fitted.Top + 50);
  Press(Qt::LeftButton, start);
  Move(start + QPoint(200, 150));
  ASSERT_TRUE(view_.MouseActionRunning());
  // Any key ends the running band, so the later release zooms nothing.
  QTest::keyClick(&view_, Qt::Key_A);
  EXPECT_FALSE(view_.MouseActionRunning());
  Release(Qt::LeftButton, start + QPoint(200, 150));
  EXPECT_EQ(view_.PictureRect(), fitted);
  EXPECT_FALSE(view_.HasPreviousScale());
}

TEST_F(ViewerTest, DraggingPansThePicture) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  // Three ways of panning: the right button, the middle button, and the left button with Alt.
  const Case kCases[] = {{"right", Qt::RightButton, {}},
                         {"middle", Qt::MiddleButton, {}},
                         {"alt+left", Qt::LeftButton, Qt::AltModifier}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Show(1000, 750);
    view_.ZoomAt(false, Centre(), 3);
    const TRect before = view_.PictureRect();
    Press(c.button, {300, 200}, c.modifiers);
    Move({280, 190});
    Move({250, 170});
    // A pan cursor shows during the drag and is unset after release.
    EXPECT_NE(view_.viewport()->cursor().shape(), Qt::ArrowCursor);
    // The pan ends with its button even when Alt is no longer held.
    Release(c.button, {250, 170});
    EXPECT_FALSE(view_.MouseActionRunning());
    EXPECT_FALSE(view_.viewport()->testAttribute(Qt::WA_SetCursor));
    // The mouse moved by (250 − 300, 170 − 200), and the picture follows by the same offset. The
    // pan adds no history, so only the ZoomAt entry remains.
    EXPECT_EQ(view_.PictureRect(), OffsetRect(before, -50, -30));
    EXPECT_EQ(view_.ScaleHistory().size(), 1u);
  }

  // With Drag off, the same right-button drag leaves the picture where it was.
  view_.Drag = false;
  const TRect before = view_.PictureRect();
  Press(Qt::RightButton, {300, 200});
  Move({250, 170});
  Release(Qt::RightButton, {250, 170});
  EXPECT_EQ(view_.PictureRect(), before);
}

TEST_F(ViewerTest, AltCtrlDragZoomsAboutThePressPoint) {
  Show(1000, 750);
  view_.ZoomAt(false, Centre(), 2);
  const TRect before = view_.PictureRect();
  const QPoint origin(200, 150);
  const auto shown = FractionAt({origin.x(), origin.y()});
  Press(Qt::LeftButton, origin, Qt::AltModifier | Qt::ControlModifier);
  Move(origin + QPoint(0, 6));
  Move(origin + QPoint(0, 12));
  Move(origin + QPoint(40, 12));  // sideways: no zoom
  Move(origin + QPoint(40, 8));
  Release(Qt::LeftButton, origin + QPoint(40, 8));
  // The two downward moves each enlarge by 1.1 and the upward one reduces by 0.9; the sideways
  // move changes nothing. The fraction under the press point stays put.
  EXPECT_NEAR(view_.PictureRect().Width(), before.Width() * 1.1 * 1.1 * 0.9, 3);
  ExpectShownAt({origin.x(), origin.y()}, shown);
  // The whole drag is one step back.
  EXPECT_EQ(view_.ScaleHistory().size(), 2u);
  view_.PreviousScale();
  EXPECT_EQ(view_.PictureRect(), before);
}

TEST_F(ViewerTest, ShowDrawingPointCentresPointsInsideTheExtents) {
  Show(1000, 500);
  // The extents span x 0..200 and y 0..100. Points outside them by 0.001, or with a NaN
  // coordinate, are refused without any change.
  const TBox3 extents{{0, 100, 0}, {200, 0, 0}};
  const TRect fitted = view_.PictureRect();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const TPoint3 outside[] = {
      {-0.001, 50, 0}, {200.001, 50, 0}, {100, -0.001, 0}, {100, 100.001, 0}, {kNaN, 50, 0}};
  for (const TPoint3& p : outside) {
    EXPECT_FALSE(view_.ShowDrawingPoint(p, extents, 300)) << p.X << "," << p.Y;
    EXPECT_EQ(view_.PictureRect(), fitted);
    EXPECT_FALSE(view_.HasPreviousScale());
  }
  EXPECT_EQ(scalings_, 0);

  EXPECT_TRUE(view_.ShowDrawingPoint({150, 25, 0}, extents, 300));
  // With 300, the scale comes to about 3. Drawing y grows upward, so (150, 25) is at the fraction
  // (150 / 200, (100 − 25) / 100) = (0.75, 0.75).
  EXPECT_NEAR(view_.Scale(), 3.0, 0.002);
  ExpectShownAt(Centre(), {0.75, 0.75});
  // Points on the border are inside; the picture stays over the client area.
  EXPECT_TRUE(view_.ShowDrawingPoint({200, 0, 0}, extents, 300));
  EXPECT_EQ(view_.PictureRect().Right, Client().width());
  EXPECT_EQ(view_.PictureRect().Bottom, Client().height());
}

TEST_F(ViewerTest, PaintingPublishesTheVisibleAreaAndKeepsTheFrame) {
  TQuadrantGraphic& graphic = Show(1000, 750);
  int overlays = 0;
  // The overlay is drawn after the picture, and it is expected while the visible area is still
  // known.
  view_.OnPaint = [&](TkqImage&, TCanvas& canvas) {
    ++overlays;
    EXPECT_TRUE(VisibleArea().Known());
    canvas.SetBrush({TBrushStyle::Solid, RGBColor(0, 255, 255)});
    canvas.FillRect({10, 10, 20, 20});
  };
  QImage shot = Grab();
  const QSize client = Client();
  // During Draw, the visible area and client size equal the whole client. After the paint, only
  // LastVisibleArea still holds the area.
  EXPECT_EQ(graphic.AreaDuringDraw.Left, 0);
  EXPECT_EQ(graphic.AreaDuringDraw.Top, 0);
  EXPECT_EQ(graphic.AreaDuringDraw.Right, client.width());
  EXPECT_EQ(graphic.AreaDuringDraw.Bottom, client.height());
  EXPECT_EQ(graphic.ClientDuringDraw.Width, client.width());
  EXPECT_EQ(graphic.ClientDuringDraw.Height, client.height());
  EXPECT_FALSE(VisibleArea().Known());
  EXPECT_EQ(LastVisibleArea().Right, client.width());
  EXPECT_GT(overlays, 0);
  EXPECT_EQ(shot.pixel(15, 15) & 0xFFFFFF, 0x00FFFFu);

  // Repaints without a change reuse the frame; a change of view or a refresh renders.
  const int draws = graphic.Draws;
  Grab();
  EXPECT_EQ(graphic.Draws, draws);
  view_.Refresh();
  Grab();
  EXPECT_EQ(graphic.Draws, draws + 1);
  view_.ZoomAt(false, Centre(), 2);
  Grab();
  EXPECT_EQ(graphic.Draws, draws + 2);
}

// A pan keeps what stays in view and draws only the uncovered strips; the result is the
// same as drawing the whole client area again.
TEST_F(ViewerTest, PanDrawsOnlyTheUncoveredStrips) {
  TQuadrantGraphic& graphic = Show(1000, 750);
  view_.ZoomAt(false, Centre(), 3);
  // Renders the current frame, so the next call after the scroll can reuse most of it. Panning
  // right by 37 must draw only the 37-pixel strip at the right edge.
  view_.VisibleFrame();
  view_.horizontalScrollBar()->setValue(view_.horizontalScrollBar()->value() + 37);
  view_.VisibleFrame();
  EXPECT_EQ(graphic.LastClip,
            (TRect{Client().width() - 37, 0, Client().width(), Client().height()}));

  // Every pixel of this picture differs from its neighbours, and an odd magnification
  // puts picture pixels across the strip edges: any seam shows.
  QImage pixels(97, 61, QImage::Format_RGB32);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      pixels.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) % 256));
  auto raster = std::make_unique<TRasterGraphic>(TRasterFormat::Png);
  raster->SetImage(pixels);
  view_.Picture().SetGraphic(std::move(raster));
  view_.SetAlign(TkqAlign::Client);
  // A magnification of 7.3 puts fractional picture pixels across the strip edges.
  view_.ZoomAt(false, Centre(), 7.3);
  view_.VisibleFrame();
  constexpr int kSteps[][2] = {{37, -23}, {-5, 0}, {0, 11}, {-300, 200}, {1, 1}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(std::to_string(step[0]) + "," + std::to_string(step[1]));
    view_.horizontalScrollBar()->setValue(view_.horizontalScrollBar()->value() + step[0]);
    view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->value() + step[1]);
    // copy() is a deep copy, so the following Refresh cannot change the panned frame being
    // compared.
    const QImage panned = view_.VisibleFrame().copy();
    view_.Refresh();
    EXPECT_TRUE(panned == view_.VisibleFrame());
  }
}

TEST_F(ViewerTest, DrawingErrorsStayInsideThePaint) {
  TQuadrantGraphic& graphic = Show(1000, 750);
  graphic.Throws = true;
  // The exception from Draw is caught by the paint and its message is kept. The visible area is
  // reset even on that path, and a successful paint clears the message.
  view_.Refresh();
  const QImage shot = Grab();
  EXPECT_EQ(view_.LastPaintError(), "broken picture");
  EXPECT_FALSE(VisibleArea().Known());
  graphic.Throws = false;
  view_.Refresh();
  Grab();
  EXPECT_EQ(view_.LastPaintError(), "");
  ExpectPictureWhereExpected();
}

TEST_F(ViewerTest, EmptyViewIgnoresViewCommands) {
  // With no graphic, every command is a no-op: the scale stays 1, the rectangle stays empty and
  // nothing is notified. The grab paints the empty view.
  view_.SetScale(2);
  view_.ZoomAt(false, Centre(), 2);
  view_.PreviousScale();
  EXPECT_FALSE(view_.ShowDrawingPoint({0, 0, 0}, {{-1, 1, 0}, {1, -1, 0}}, 100));
  Press(Qt::LeftButton, {10, 10});
  EXPECT_FALSE(view_.MouseActionRunning());
  Release(Qt::LeftButton, {10, 10});
  EXPECT_EQ(view_.Scale(), 1.0);
  EXPECT_EQ(view_.PictureRect(), TRect{});
  EXPECT_EQ(scalings_, 0);
  Grab();
}

TEST_F(ViewerTest, LoadFromFileShowsThePictureAtItsOwnSize) {
  RegisterAllFormats();
  const std::filesystem::path file =
      std::filesystem::path(DRAFTWELL_TEST_OUTPUT_DIR) / "viewer-load.png";
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
  // Any file will do for the test class below, which reads nothing.
  ASSERT_TRUE(image.save(QString::fromStdString(file.string() + ".quadrants"), "PNG"));

  Show(1000, 750);
  view_.ZoomAt(false, Centre(), 2);
  // With TkqAlign::None, a loaded picture is shown at its own 300 × 200 size, and the zoom history
  // from before the load is cleared.
  view_.SetAlign(TkqAlign::None);
  view_.LoadFromFile(file.string());
  EXPECT_EQ(view_.PictureRect().Width(), 300);
  EXPECT_EQ(view_.PictureRect().Height(), 200);
  EXPECT_FALSE(view_.HasPreviousScale());
  EXPECT_EQ(Grab().pixel(Centre().X, Centre().Y) & 0xFFFFFF, 0xFF0000u);

  // A file that cannot be opened leaves the view as it was.
  const TRect before = view_.PictureRect();
  // A failed load throws, and the view keeps its picture and rectangle.
  EXPECT_THROW(view_.LoadFromFile("drawing.unknown-extension"), EInvalidGraphic);
  EXPECT_EQ(view_.PictureRect(), before);
  EXPECT_NE(view_.Picture().Graphic(), nullptr);

  // The graphic's load progress reaches the owner of the view.
  PictureFormats().Register("quadrants", "Test quadrants", "TQuadrantGraphic",
                            [] { return std::make_unique<TQuadrantGraphic>(640, 480); });
  std::vector<int> progress;
  view_.OnProgress = [&](TGraphic&, TProgressStage, int percent, const std::string&) {
    progress.push_back(percent);
  };
  view_.LoadFromFile(file.string() + ".quadrants");
  // Unregistered straight after the load, so that the registry no longer lists the test class once
  // this load returns.
  PictureFormats().Unregister("TQuadrantGraphic");
  EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(view_.PictureRect().Width(), 640);
}

// Samples every third pixel of the picture, clipped to the shot. Because the map iterates colours
// in ascending order and only a strictly higher count wins, ties go to the smaller colour value.
// An empty area returns 0.
QRgb MostCommonColour(const QImage& shot, const TRect& picture) {
  std::map<QRgb, int> counts;
  for (int y = std::max(0, picture.Top); y < std::min(shot.height(), picture.Bottom); y += 3)
    for (int x = std::max(0, picture.Left); x < std::min(shot.width(), picture.Right); x += 3)
      ++counts[shot.pixel(x, y) & 0xFFFFFF];
  QRgb best = 0;
  int most = -1;
  for (const auto& [colour, count] : counts)
    if (count > most) best = colour, most = count;
  return best;
}

// Pixels of the drawing: inside the picture and not of the paper's colour.
struct TInk {
  QImage Shot;
  TRect Picture;
  QRgb Paper = 0;
  bool At(int x, int y) const {
    return Picture.Contains({x, y}) && x < Shot.width() && y < Shot.height() &&
           (Shot.pixel(x, y) & 0xFFFFFF) != (Paper & 0xFFFFFF);
  }
  // Searches the (2r + 1)-square around the rounded point; a radius of 3 checks 49 pixels.
  bool Near(double x, double y, int radius) const {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (At(static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy))
          return true;
    return false;
  }
  int Count() const {
    int n = 0;
    for (int y = 0; y < Shot.height(); ++y)
      for (int x = 0; x < Shot.width(); ++x) n += At(x, y);
    return n;
  }
};

// The share of the ink of one shot that has ink near the place the map gives in the other
// (ink mapped outside the other shot is not counted).
double MatchedInk(const TInk& from, const TInk& to,
                  const std::function<std::pair<double, double>(int, int)>& map) {
  int mapped = 0, matched = 0;
  for (int y = 0; y < from.Shot.height(); ++y) {
    for (int x = 0; x < from.Shot.width(); ++x) {
      if (!from.At(x, y)) continue;
      const auto [tx, ty] = map(x, y);
      // Points mapped within two pixels of the other shot's edge are left out, along with those
      // outside it. The result is 0 when no ink maps inside.
      if (tx < 2 || ty < 2 || tx > to.Shot.width() - 3 || ty > to.Shot.height() - 3) continue;
      ++mapped;
      matched += to.Near(tx, ty, 3);
    }
  }
  return mapped == 0 ? 0 : matched / double(mapped);
}

TEST_F(ViewerTest, CorpusDrawingShowsFittedAndZoomed) {
  RegisterAllFormats();
  // Skipped when no picture class reads "dxf" or the corpus file is absent, so the test never
  // fails for those reasons.
  if (PictureFormats().FindExtension("dxf") == nullptr)
    GTEST_SKIP() << "no picture class is registered for \"dxf\" yet (RegisterAllFormats)";
  const std::filesystem::path file = test::CorpusDir() / "dxf/libredwg/2000/entities-2d.dxf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus drawing missing: " << file;

  view_.SetAlign(TkqAlign::Client);
  view_.LoadFromFile(file.string());
  const TRect client{0, 0, Client().width(), Client().height()};
  TInk fitted{view_.viewport()->grab().toImage(), view_.PictureRect(), 0};
  fitted.Shot.save(QString(DRAFTWELL_TEST_OUTPUT_DIR) + "/viewer-corpus-fitted.png");
  // The paper colour is taken as the most common colour inside the picture, found after the shot
  // is taken.
  fitted.Paper = MostCommonColour(fitted.Shot, fitted.Picture);
  ASSERT_GT(fitted.Count(), 200) << "the fitted drawing is blank";

  const TDevicePoint c = Centre();
  view_.ZoomAt(false, c, 2);
  // After the zoom, the picture is larger than the client, so only its visible part is checked for
  // ink.
  TInk zoomed{view_.viewport()->grab().toImage(), IntersectRect(view_.PictureRect(), client),
              fitted.Paper};
  zoomed.Shot.save(QString(DRAFTWELL_TEST_OUTPUT_DIR) + "/viewer-corpus-zoomed.png");
  ASSERT_GT(zoomed.Count(), 200) << "the zoomed drawing is blank";
  // What shows at a distance d from the view centre shows at 2d after the zoom, and the
  // other way round.
  EXPECT_GT(MatchedInk(fitted, zoomed,
                       [&](int x, int y) {
                         // A zoom by 2 about the centre c sends x to c + 2(x − c). The reverse
                         // mapping halves the distance. At least 95% of the ink must match in each
                         // direction.
                         return std::pair{c.X + 2.0 * (x - c.X), c.Y + 2.0 * (y - c.Y)};
                       }),
            0.95);
  EXPECT_GT(MatchedInk(zoomed, fitted,
                       [&](int x, int y) {
                         return std::pair{c.X + (x - c.X) / 2.0, c.Y + (y - c.Y) / 2.0};
                       }),
            0.95);
}

}  // namespace
}  // namespace draftwell
