/*
 * Supplies the viewer's command icons. GlyphIcon takes the desktop theme's icon when kThemeNames
 * maps the glyph to a name the current theme has; otherwise it falls back to DrawnGlyphIcon, whose
 * engine paints the glyph from vector shapes. TGlyphEngine maps the 24 x 24 design grid onto the
 * requested rectangle and hands a TGlyphPainter to DrawGlyph. DrawGlyph builds each glyph from
 * filled and stroked primitives, which the painter greys when the icon mode is disabled.
 */
#include "viewer/ViewerIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace draftwell {

namespace {

// The glyphs are designed on a 24 x 24 grid and scaled to the requested size.
constexpr double kGrid = 24;

// Pairs a glyph with the freedesktop icon name to try before drawing it.
struct TThemeName {
  TGlyph Glyph;
  const char* Name;
};

// Only commands whose meaning the freedesktop icon naming standard covers exactly.
constexpr TThemeName kThemeNames[] = {
    {TGlyph::Open, "document-open"},        {TGlyph::Save, "document-save-as"},
    {TGlyph::Print, "document-print"},      {TGlyph::ZoomIn, "zoom-in"},
    {TGlyph::ZoomOut, "zoom-out"},          {TGlyph::RealSize, "zoom-original"},
    {TGlyph::FitToScreen, "zoom-fit-best"}, {TGlyph::Previous, "go-previous"},
};

// Draws on a QPainter in grid units with round joins and caps, and passes every colour through
// Color so disabled icons come out grey.
class TGlyphPainter {
 public:
  TGlyphPainter(QPainter& painter, bool disabled) : p_(painter), disabled_(disabled) {}

  // Disabled glyphs keep their shapes in greys, lighter than the enabled ones.
  QColor Color(QColor c) const {
    if (!disabled_) return c;
    // Maps the colour's grey level into 150..240: black gives 150, white gives 240, and mid grey
    // 128 gives 150 + 45 = 195. Alpha is kept.
    const int grey = 150 + qGray(c.rgb()) * 90 / 255;
    return QColor(grey, grey, grey, c.alpha());
  }
  QPen Pen(QColor c, double width = 1.2) const {
    QPen pen(Color(c), width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
  }
  void Fill(const QPainterPath& path, QColor fill, QColor outline, double width = 1.2) {
    // A fully transparent colour such as kNone means no outline or no fill at all, rather than an
    // invisible stroke.
    p_.setPen(outline.alpha() == 0 ? QPen(Qt::NoPen) : Pen(outline, width));
    p_.setBrush(fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(Color(fill)));
    p_.drawPath(path);
  }
  void Rect(QRectF r, QColor fill, QColor outline, double width = 1.2) {
    QPainterPath path;
    path.addRect(r);
    Fill(path, fill, outline, width);
  }
  void Polygon(std::initializer_list<QPointF> points, QColor fill, QColor outline) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Closes the path back to its first point so the outline runs all the way round.
    path.closeSubpath();
    Fill(path, fill, outline);
  }
  void Line(QPointF a, QPointF b, QColor c, double width = 1.2) {
    p_.setPen(Pen(c, width));
    p_.drawLine(a, b);
  }
  void Polyline(std::initializer_list<QPointF> points, QColor c, double width = 1.2) {
    p_.setPen(Pen(c, width));
    p_.setBrush(Qt::NoBrush);
    p_.drawPolyline(QPolygonF(QList<QPointF>(points)));
  }
  void Ellipse(QPointF centre, double rx, double ry, QColor fill, QColor outline,
               double width = 1.2) {
    QPainterPath path;
    path.addEllipse(centre, rx, ry);
    Fill(path, fill, outline, width);
  }
  void Text(QRectF box, const QString& text, double pixelSize, QColor c) {
    QFont font;
    font.setBold(true);
    // Pixel sizes are whole numbers; a fractional size is cut down.
    font.setPixelSize(static_cast<int>(pixelSize));
    p_.setFont(font);
    p_.setPen(Color(c));
    p_.drawText(box, Qt::AlignCenter, text);
  }
  QPainter& Painter() { return p_; }

 private:
  QPainter& p_;
  bool disabled_;
};

const QColor kInk(40, 44, 52);
const QColor kPaper(255, 255, 255);
const QColor kBlue(42, 111, 219);
const QColor kFolder(232, 184, 74);
const QColor kFolderFront(245, 209, 122);
const QColor kMetal(150, 160, 172);
// Passing kNone as a fill or outline leaves that part out.
const QColor kNone(0, 0, 0, 0);

void DrawPrinter(TGlyphPainter& g) {
  // Printer: paper tray on top, grey body, a sheet coming out in front, and a green light.
  g.Rect({7, 3, 10, 7}, kPaper, kInk);
  g.Rect({3, 9, 18, 8}, kMetal, kInk);
  g.Rect({7, 14, 10, 7}, kPaper, kInk);
  g.Ellipse({18, 11.5}, 0.9, 0.9, QColor(60, 170, 80), kNone);
}

void DrawMagnifier(TGlyphPainter& g, bool plus) {
  // The handle is drawn first, so the lens fill covers its inner end.
  g.Line({14.5, 14.5}, {21, 21}, kInk, 3);
  g.Ellipse({10, 10}, 6.5, 6.5, QColor(220, 235, 255), kInk, 1.6);
  g.Line({7, 10}, {13, 10}, kInk, 1.8);
  if (plus) g.Line({10, 7}, {10, 13}, kInk, 1.8);
}

void DrawZigZag(TGlyphPainter& g, QColor c) {
  g.Polyline({{6, 16}, {10, 9}, {14, 15}, {18, 8}}, c, 1.6);
}

// Every shape is given in 24 x 24 grid units; the engine's scale turns them into pixels.
void DrawGlyph(TGlyph glyph, TGlyphPainter& g) {
  switch (glyph) {
    case TGlyph::Open:
      // The back of the folder with its tab comes first, then the lighter front tilted over it.
      g.Polygon({{2, 5}, {9, 5}, {11, 7.5}, {21, 7.5}, {21, 19}, {2, 19}}, kFolder, kInk);
      g.Polygon({{2, 19}, {5.5, 11}, {23, 11}, {20, 19}}, kFolderFront, kInk);
      break;
    case TGlyph::Save:
      g.Rect({3, 3, 18, 18}, kBlue, kInk);
      g.Rect({7, 3, 10, 6}, kPaper, kInk);
      g.Rect({6, 13, 12, 8}, kPaper, kInk);
      g.Line({8, 16}, {16, 16}, kMetal);
      g.Line({8, 18.5}, {16, 18.5}, kMetal);
      break;
    case TGlyph::Print:
      DrawPrinter(g);
      break;
    case TGlyph::PrintOneToOne:
      DrawPrinter(g);
      g.Rect({1, 18.5, 22, 4.5}, QColor(255, 236, 160), kInk, 1);
      // Ruler ticks every 3 units from 4 to 19, six in all.
      for (double x = 4; x < 22; x += 3) g.Line({x, 18.5}, {x, 20.5}, kInk, 1);
      break;
    case TGlyph::PrintViewArea: {
      DrawPrinter(g);
      // A dashed frame needs its own pen, so this case uses the painter directly.
      QPen pen = g.Pen(kBlue, 1.2);
      pen.setDashPattern({2, 1.5});
      g.Painter().setPen(pen);
      g.Painter().setBrush(Qt::NoBrush);
      g.Painter().drawRect(QRectF(1, 1, 22, 22));
      break;
    }
    case TGlyph::ZoomIn:
      DrawMagnifier(g, true);
      break;
    case TGlyph::ZoomOut:
      DrawMagnifier(g, false);
      break;
    case TGlyph::RealSize:
      g.Text({0, 0, 24, 24}, QStringLiteral("1:1"), 11, kInk);
      break;
    case TGlyph::Previous: {
      QPainterPath arc;
      arc.moveTo(7, 9);
      arc.cubicTo(12, 4, 21, 6, 20, 13);
      arc.cubicTo(19, 18, 13, 20, 9, 18);
      // The arc is stroked only; the arrowhead at its start is a filled triangle.
      g.Fill(arc, kNone, kBlue, 2.2);
      g.Polygon({{2, 9}, {9, 4}, {9, 14}}, kBlue, kBlue);
      break;
    }
    case TGlyph::Layers:
      // Drawn from the bottom layer (i = 2, y = 15) up to the top one (i = 0, y = 6), so each
      // upper layer covers the one below it.
      for (int i = 2; i >= 0; --i) {
        const double y = 6 + i * 4.5;
        const QColor fills[3] = {QColor(120, 180, 255), QColor(140, 210, 140),
                                 QColor(250, 200, 110)};
        g.Polygon({{12, y - 4}, {22, y + 1}, {12, y + 6}, {2, y + 1}}, fills[i], kInk);
      }
      break;
    case TGlyph::FitToScreen:
      g.Rect({7, 8, 10, 8}, QColor(220, 235, 255), kBlue);
      for (const auto& [corner, inner] :
           {std::pair{QPointF(2, 2), QPointF(6, 6)}, std::pair{QPointF(22, 2), QPointF(18, 6)},
            std::pair{QPointF(2, 22), QPointF(6, 18)},
            std::pair{QPointF(22, 22), QPointF(18, 18)}}) {
        g.Line(inner, corner, kInk, 1.6);
        // Each corner's arms point inward: for corner (22, 2), dx = -3 and dy = 3 give the
        // polyline (19, 2), (22, 2), (22, 5).
        const double dx = corner.x() < 12 ? 3 : -3, dy = corner.y() < 12 ? 3 : -3;
        g.Polyline({{corner.x() + dx, corner.y()}, corner, {corner.x(), corner.y() + dy}}, kInk,
                   1.6);
      }
      break;
    case TGlyph::WithoutBorder:
      g.Rect({3, 3, 18, 18}, kPaper, kInk);
      g.Polygon({{3, 21}, {12, 3}, {21, 21}}, QColor(220, 235, 255), kBlue);
      break;
    case TGlyph::AllColors:
      g.Ellipse({9, 9}, 6, 6, QColor(235, 60, 60, 220), kNone);
      g.Ellipse({15, 9}, 6, 6, QColor(60, 190, 80, 200), kNone);
      g.Ellipse({12, 15}, 6, 6, QColor(60, 110, 235, 190), kNone);
      break;
    case TGlyph::BlackWhite: {
      g.Ellipse({12, 12}, 9, 9, kPaper, kInk);
      QPainterPath half;
      half.moveTo(12, 3);
      // Starting at the top of the circle, a 180-degree counter-clockwise sweep covers the left
      // half, which is filled with ink.
      half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
      half.closeSubpath();
      g.Fill(half, kInk, kNone);
      break;
    }
    case TGlyph::WhiteBackground:
      g.Rect({2, 4, 20, 16}, kPaper, kInk);
      DrawZigZag(g, kInk);
      break;
    case TGlyph::BlackBackground:
      g.Rect({2, 4, 20, 16}, kInk, kInk);
      DrawZigZag(g, kPaper);
      break;
    case TGlyph::ShowLineWeight:
      g.Line({4, 6}, {20, 6}, kInk, 1);
      g.Line({4, 12}, {20, 12}, kInk, 2.5);
      g.Line({4, 18.5}, {20, 18.5}, kInk, 4);
      break;
    case TGlyph::HideLineWeight:
      for (double y : {6.0, 12.0, 18.5}) g.Line({4, y}, {20, y}, kInk, 1);
      break;
    case TGlyph::SplitArcs:
    case TGlyph::NormalArcs: {
      constexpr int kParts = 5;
      QPolygonF points;
      for (int i = 0; i <= kParts; ++i) {
        // Six points on a half ellipse centred at (12, 19) with radii 9 and 13: i = 0 gives (3,
        // 19) and i = 5 gives (21, 19).
        const double a = std::numbers::pi * i / kParts;
        points << QPointF(12 - 9 * std::cos(a), 19 - 13 * std::sin(a));
      }
      if (glyph == TGlyph::SplitArcs) {
        g.Painter().setPen(g.Pen(kInk, 1.4));
        g.Painter().drawPolyline(points);
        for (const QPointF& p : points) g.Ellipse(p, 1.3, 1.3, kBlue, kNone);
      } else {
        QPainterPath arc;
        arc.moveTo(3, 19);
        // The same half ellipse as a true arc: the rectangle is centred at (12, 19) with radii 9
        // and 13, swept clockwise from 180 to 0 degrees.
        arc.arcTo(QRectF(3, 6, 18, 26), 180, -180);
        g.Fill(arc, kNone, kInk, 1.6);
      }
      break;
    }
    case TGlyph::Fonts:
      g.Text({0, 0, 24, 24}, QStringLiteral("A"), 18, kInk);
      break;
    case TGlyph::DrawingBox:
      g.Rect({2, 4, 20, 16}, kPaper, kInk);
      g.Rect({12, 4, 10, 16}, QColor(42, 111, 219, 90), kBlue);
      DrawZigZag(g, kInk);
      break;
    case TGlyph::Orbit:
      g.Ellipse({12, 12}, 4, 4, QColor(120, 180, 255), kInk);
      g.Ellipse({12, 12}, 10, 4.5, kNone, kBlue, 1.4);
      g.Polygon({{19, 6}, {23, 8.5}, {18.5, 10}}, kBlue, kBlue);
      break;
    case TGlyph::Axes:
      g.Line({8, 16}, {21, 16}, QColor(220, 40, 40), 1.8);
      g.Line({8, 16}, {8, 3}, QColor(40, 170, 60), 1.8);
      g.Line({8, 16}, {2, 22}, QColor(40, 80, 220), 1.8);
      break;
    case TGlyph::Grid:
      // Lines at 3, 9, 15 and 21 in each direction, with the frame drawn over them afterwards.
      for (double v = 3; v <= 21; v += 6) {
        g.Line({v, 3}, {v, 21}, kMetal, 1);
        g.Line({3, v}, {21, v}, kMetal, 1);
      }
      g.Rect({3, 3, 18, 18}, kNone, kInk);
      break;
    case TGlyph::BitmapBorder:
      g.Rect({2, 2, 20, 20}, QColor(176, 120, 64), kInk);
      g.Rect({7, 7, 10, 10}, kPaper, kInk);
      DrawZigZag(g, kBlue);
      break;
    case TGlyph::Application:
      g.Polygon({{4, 2}, {15, 2}, {20, 7}, {20, 22}, {4, 22}}, kPaper, kInk);
      g.Polyline({{15, 2}, {15, 7}, {20, 7}}, kInk);
      g.Rect({7, 10, 10, 8}, kNone, kBlue, 1.4);
      g.Line({12, 10}, {12, 18}, kBlue, 1.4);
      g.Ellipse({12, 14}, 2.2, 2.2, kNone, QColor(220, 40, 40), 1.2);
      break;
  }
}

class TGlyphEngine : public QIconEngine {
 public:
  explicit TGlyphEngine(TGlyph glyph) : glyph_(glyph) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // save and restore hand the caller's painter back unchanged after the translate, the scale and
    // the pens set while drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // E.g. a 48 x 48 rectangle scales by 2, so grid point (12, 12) lands 24 pixels across and down
    // from its corner.
    painter->scale(rect.width() / kGrid, rect.height() / kGrid);
    TGlyphPainter glyphPainter(*painter, mode == QIcon::Disabled);
    DrawGlyph(glyph_, glyphPainter);
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // The pixmap starts transparent, so only the glyph's shapes cover what lies behind the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // QIcon copies its engine through clone, and a copy needs only the glyph.
  QIconEngine* clone() const override { return new TGlyphEngine(glyph_); }

 private:
  TGlyph glyph_;
};

}  // namespace

QIcon DrawnGlyphIcon(TGlyph glyph) {
  // QIcon takes ownership of the engine.
  return QIcon(new TGlyphEngine(glyph));
}

QIcon GlyphIcon(TGlyph glyph) {
  // The theme icon is used only when the glyph has a listed name and the current theme provides
  // that name.
  for (const TThemeName& entry : kThemeNames)
    if (entry.Glyph == glyph && QIcon::hasThemeIcon(QString::fromLatin1(entry.Name)))
      return QIcon::fromTheme(QString::fromLatin1(entry.Name));
  return DrawnGlyphIcon(glyph);
}

}  // namespace draftwell
