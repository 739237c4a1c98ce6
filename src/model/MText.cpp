#include "model/MText.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "geometry/TextHelpers.h"
#include "model/DXFConv.h"
#include "model/KQLines.h"
#include "model/Text.h"
#include "model/TextFonts.h"

namespace draftwell {

namespace {

// Vertical measures in text heights (the height of capitals): a line reaches one height
// above its baseline and two thirds below it, so lines of one height are 5/3 heights
// apart, the distance drawing programs store for them.
constexpr double kBelowBaseline = 2.0 / 3;
// Stacked parts are drawn at this share of the height, around a bar at kBarHeight.
constexpr double kStackScale = 0.7;
constexpr double kBarHeight = 0.4;
constexpr double kStackGap = 0.15;
constexpr double kStackTop = kBarHeight + kStackGap + kStackScale;  // above the baseline
// Where decoration lines run, in heights above the baseline.
constexpr double kUnderline = -0.2;
constexpr double kOverline = 1.2;
constexpr double kStrike = 0.5;
// Words (and stacks) beyond this many in one text are not laid out: each is a text of its
// own while it is measured, and only hostile files hold texts of millions of words.
constexpr size_t kMaxMTextParts = 100'000;
// Tab stops every this many initial heights where the paragraph sets none.
constexpr double kDefaultTabStep = 4;

void ShiftText(TkqDXFText& t, double dx, double dy) {
  t.Point.X += dx;
  t.Point.Y += dy;
  t.DrawPoint.X += dx;
  t.DrawPoint.Y += dy;
  t.Matrix.Offset.X += dx;
  t.Matrix.Offset.Y += dy;
  if (!IsBadBox3(t.Box)) OffsetBox3(t.Box, dx, dy, 0);
}

// The advance of a laid-out fragment in the block's units (its box may reach further:
// slanted glyphs lean past it).
double AdvanceOf(const TkqDXFText& t) {
  if (!IsBadBox3(t.GlyphBox) && t.SHXLaidOut)
    return std::fabs(t.GlyphBox.BottomRight.X * t.Matrix.XAxis.X);
  // Not measured (no fonts): an estimate keeps the lines apart.
  return static_cast<double>(t.Text.size()) * t.Height * 0.6 * t.WidthFactor;
}

// One measured piece of a line: a word, blanks, or a stacked text.
struct TItem {
  size_t run = 0;
  std::string text;  // words and blanks
  std::unique_ptr<TkqDXFText> fragment;
  std::unique_ptr<TkqDXFText> lower;  // stacks: the lower part
  char separator = 0;                 // stacks
  bool blank = false;
  double x = 0;
  double width = 0;
};

struct TLine {
  std::vector<TItem> items;
  double indent = 0;
  uint8_t align = 0;
  double height = 0;       // the height in force where the line started, for empty lines
  bool column = false;     // starts a new column
  bool paragraph = false;  // starts a paragraph
};

// A text set in more columns than this is not written by any drawing program; a
// hostile one keeps its lines in the last.
constexpr int kMaxColumns = 1000;

// How the words of runs of one font and size measure (blank < 0: not known yet).
struct TMeasure {
  double height = 0;
  float width = 1;
  uint8_t fontStyle = 0;
  std::string fontName, shxFontFile;
  double blank = -1;
  bool trueType = false;
  std::string face;
  uint32_t styleBits = 0;
  double scale = 0;  // drawing units per glyph unit, width factor included
};

class TMTextLayout {
 public:
  TMTextLayout(TkqDXFMText& mtext, TkqDXFConverter* converter, TkqDXFBlock& block)
      : mtext_(mtext), converter_(converter), block_(block) {}

  void Build(const std::vector<TkqMTextRun>& runs) {
    runs_ = &runs;
    runMeasure_.assign(runs.size(), SIZE_MAX);
    StartLine(true, mtext_.Height);
    for (size_t i = 0; i < runs.size(); ++i) {
      if (parts_ > kMaxMTextParts) {
        if (converter_)
          converter_->Outermost().Report.Warn("a multi-line text of more than " +
                                              std::to_string(kMaxMTextParts) +
                                              " words is drawn up to there");
        break;
      }
      const TkqMTextRun& run = runs[i];
      switch (run.Kind) {
        case TkqMTextRunKind::Text:
          AddText(i);
          break;
        case TkqMTextRunKind::Stack:
          AddStack(i);
          break;
        case TkqMTextRunKind::Tab:
          CommitWord();
          Tab(run.Format.Height);
          break;
        case TkqMTextRunKind::LineBreak:
        case TkqMTextRunKind::Paragraph:
        case TkqMTextRunKind::Column:
          CommitWord();
          StartLine(run.Kind != TkqMTextRunKind::LineBreak, run.Format.Height);
          line().column = run.Kind == TkqMTextRunKind::Column;
          break;
        case TkqMTextRunKind::Settings:
          CommitWord();
          paragraph_ = run.Paragraph;
          if (line().items.empty()) ApplyParagraph(line(), firstLine_);
          break;
      }
    }
    CommitWord();
    Place();
    Background();
  }

 private:
  TLine& line() { return lines_.back(); }
  const TkqMTextRun& runAt(size_t i) const { return (*runs_)[i]; }
  bool InColumns() const { return mtext_.Columns.Type != 0 && mtext_.Columns.Width > 0; }
  // Columns wrap at their own width: a text that continues another's column gives the
  // width of all the columns as its own.
  double WrapWidth() const {
    return InColumns() ? mtext_.Columns.Width : static_cast<double>(mtext_.RefWidth);
  }
  bool Wrapping() const { return WrapWidth() > 0; }
  // How tall a column may grow before the text flows on (0: no limit).
  double ColumnHeight(int column) const {
    const TkqMTextColumns& c = mtext_.Columns;
    if (c.Type != 2) return 0;
    if (!c.AutoHeight && column < static_cast<int>(c.Heights.size()) && c.Heights[column] > 0)
      return c.Heights[column];
    return mtext_.DefinedHeight > 0 ? mtext_.DefinedHeight : 0;
  }

  // Indents and tab stops are given in heights of the text.
  void ApplyParagraph(TLine& l, bool first) {
    l.indent = std::max(
        0.0, (paragraph_.LeftIndent + (first ? paragraph_.FirstIndent : 0)) * mtext_.Height);
    l.align = paragraph_.Align;
    x_ = l.indent;
  }

  void StartLine(bool paragraph, double height) {
    if (!lines_.empty()) DropTrailingBlanks(line());
    firstLine_ = paragraph;
    TLine& l = lines_.emplace_back();
    l.height = height;
    l.paragraph = paragraph;
    ApplyParagraph(l, paragraph);
    noBreak_ = true;
  }

  static void DropTrailingBlanks(TLine& l) {
    while (!l.items.empty() && l.items.back().blank) l.items.pop_back();
  }

  std::unique_ptr<TkqDXFText> Fragment(const TkqMTextFormat& f, std::string_view text,
                                       double scale = 1) {
    auto t = std::make_unique<TkqDXFText>();
    t->IsMTextFragment = true;
    t->Converter = converter_;
    t->Layer = mtext_.Layer;
    t->LayoutIndex = mtext_.LayoutIndex;
    t->LineWeight = mtext_.LineWeight;
    t->Color = f.Color;
    t->WidthFactor = f.WidthFactor;
    t->ObliqueAngle = f.ObliqueAngle;
    t->ApplyStyle(mtext_.Style);
    if (!f.FontName.empty()) {
      t->FontName = f.FontName;
      t->IsTrueType = true;
    } else if (!f.SHXFontFile.empty()) {
      t->SHXFontFile = f.SHXFontFile;
      t->IsTrueType = false;
      t->FontName = "Arial";
    } else if (!t->IsTrueType) {
      t->FontName = "Arial";  // what a text of a shape-font style falls back to
    }
    t->FontStyle = f.FontStyle;
    if ((f.FontStyle & kTextItalic) && !t->IsTrueType && t->ObliqueAngle == 0) t->ObliqueAngle = 15;
    t->Height = f.Height * scale;
    t->Text.assign(text);
    std::replace(t->Text.begin(), t->Text.end(), kMTextHardSpace, ' ');
    t->Loaded(converter_);
    return t;
  }

  // Runs that differ only in colour or decorations measure alike: they share one entry.
  TMeasure& MeasureOf(size_t run) {
    size_t& index = runMeasure_[run];
    if (index != SIZE_MAX) return measures_[index];
    const TkqMTextFormat& f = runAt(run).Format;
    for (size_t i = 0; i < measures_.size(); ++i) {
      const TMeasure& m = measures_[i];
      if (m.height == f.Height && m.width == f.WidthFactor && m.fontStyle == f.FontStyle &&
          m.fontName == f.FontName && m.shxFontFile == f.SHXFontFile)
        return measures_[index = i];
    }
    TMeasure& m = measures_.emplace_back();
    m.height = f.Height;
    m.width = f.WidthFactor;
    m.fontStyle = f.FontStyle;
    m.fontName = f.FontName;
    m.shxFontFile = f.SHXFontFile;
    index = measures_.size() - 1;
    return m;
  }

  // A run's blank, laid out as a fragment; it also tells how the run's words measure.
  double BlankWidth(size_t run) {
    TMeasure& m = MeasureOf(run);
    if (m.blank < 0) {
      const auto blank = Fragment(runAt(run).Format, " ");
      m.blank = AdvanceOf(*blank);
      m.trueType = blank->SHXLaidOut && !blank->DrawnWithSHX && !IsBadBox3(blank->GlyphBox);
      m.face = blank->FontName;
      m.styleBits = blank->FontStyle & (kTextBold | kTextItalic);
      m.scale = std::fabs(blank->Matrix.XAxis.X);
    }
    return m.blank;
  }

  // The advance of a word of the run: summed from the face's glyphs where the run is
  // TrueType and the word plain (no escapes), which is what its fragment's layout would
  // find, without laying one out; else the fragment's.
  double WordWidth(size_t run, std::string_view word, std::unique_ptr<TkqDXFText>& fragment) {
    BlankWidth(run);
    const TMeasure& m = MeasureOf(run);
    TkqTextFonts* fonts = converter_ ? converter_->Settings.TextFonts : nullptr;
    if (fonts && m.trueType && word.find_first_of("\\%") == std::string_view::npos) {
      std::string plain(word);
      std::replace(plain.begin(), plain.end(), kMTextHardSpace, ' ');
      const TBox3 box =
          fonts->TrueTypeTextBox(m.face, m.styleBits, fonts->ToUTF16(*converter_, plain));
      if (!IsBadBox3(box)) return box.BottomRight.X * m.scale;
    }
    fragment = Fragment(runAt(run).Format, word);
    return AdvanceOf(*fragment);
  }

  void AddText(size_t run) {
    const std::string& text = runAt(run).Text;
    if (!Wrapping()) {
      AddWordPart(run, text);
      return;
    }
    size_t at = 0;
    while (at < text.size()) {
      if (text[at] == ' ') {
        const size_t end = std::min(text.find_first_not_of(' ', at), text.size());
        CommitWord();
        TItem item;
        item.run = run;
        item.blank = true;
        item.text.assign(end - at, ' ');
        item.width = static_cast<double>(end - at) * BlankWidth(run);
        Append(std::move(item));
        at = end;
      } else {
        const size_t end = std::min(text.find(' ', at), text.size());
        AddWordPart(run, std::string_view(text).substr(at, end - at));
        at = end;
      }
    }
  }

  void AddWordPart(size_t run, std::string_view text) {
    TItem item;
    item.run = run;
    item.text.assign(text);
    if (Wrapping()) {
      item.width = WordWidth(run, text, item.fragment);
    } else {
      item.fragment = Fragment(runAt(run).Format, text);
      item.width = AdvanceOf(*item.fragment);
    }
    AddToWord(std::move(item));
  }

  void AddStack(size_t run) {
    const TkqMTextRun& r = runAt(run);
    TItem item;
    item.run = run;
    item.separator = r.Separator;
    item.fragment = Fragment(r.Format, r.Text, kStackScale);
    item.lower = Fragment(r.Format, r.Lower, kStackScale);
    const double upper = AdvanceOf(*item.fragment), lower = AdvanceOf(*item.lower);
    item.width =
        r.Separator == '#' ? upper + lower + r.Format.Height * 0.5 : std::max(upper, lower);
    AddToWord(std::move(item));
  }

  void AddToWord(TItem item) {
    ++parts_;
    item.x = wordWidth_;
    wordWidth_ += item.width;
    word_.push_back(std::move(item));
  }

  // A word goes to a new line when it does not fit on this one and the line already
  // holds a word; a word wider than the whole width stays on its own line.
  void CommitWord() {
    if (word_.empty()) return;
    bool hasWord = false;
    for (const TItem& i : line().items) hasWord |= !i.blank;
    if (Wrapping() && hasWord && !noBreak_ && x_ + wordWidth_ > WrapWidth())
      StartLine(false, runAt(word_.front().run).Format.Height);
    for (TItem& i : word_) {
      i.x += x_;
      line().items.push_back(std::move(i));
    }
    x_ += wordWidth_;
    word_.clear();
    wordWidth_ = 0;
    noBreak_ = false;
  }

  void Append(TItem item) {
    item.x = x_;
    x_ += item.width;
    noBreak_ = false;
    line().items.push_back(std::move(item));
  }

  void Tab(double height) {
    double stop = 0;
    for (double t : paragraph_.Tabs)
      if (t * mtext_.Height > x_ + 1e-9) {
        stop = t * mtext_.Height;
        break;
      }
    if (stop == 0) {
      const double step = kDefaultTabStep * (mtext_.Height > 0 ? mtext_.Height : height);
      stop = (std::floor(x_ / step + 1e-9) + 1) * step;
    }
    x_ = stop;
    noBreak_ = true;  // the text after a tab stays with what the tab follows
  }

  // Heights of a line above and below its baseline.
  static void Extent(const TLine& l, const std::vector<TkqMTextRun>& runs, double& above,
                     double& below) {
    above = below = 0;
    for (const TItem& i : l.items) {
      if (i.blank) continue;
      const double h = runs[i.run].Format.Height;
      above = std::max(above, i.lower ? h * kStackTop : h);
      below = std::max(below, h * kBelowBaseline);
    }
    if (above == 0) {
      above = l.height;
      below = l.height * kBelowBaseline;
    }
  }

  void AddEntity(std::unique_ptr<TkqDXFEntity> e) {
    if (converter_ && converter_->OnCreateEntity) converter_->OnCreateEntity(*e);
    block_.AddEntity(e);
  }

  void Decorate(const TkqMTextFormat& f, double x0, double x1, double baseline) {
    const double offsets[] = {f.Underline ? kUnderline : NAN, f.Overline ? kOverline : NAN,
                              f.Strike ? kStrike : NAN};
    for (double o : offsets)
      if (!std::isnan(o))
        Line(f.Color, {x0, baseline + o * f.Height, 0}, {x1, baseline + o * f.Height, 0});
  }

  void Line(TkqColor color, const TPoint3& a, const TPoint3& b) {
    auto line = std::make_unique<TkqDXFLine>();
    line->Converter = converter_;
    line->Layer = mtext_.Layer;
    line->LayoutIndex = mtext_.LayoutIndex;
    line->SetColor(color);
    line->LineTypeRule = TkqLineTypeRule::Own;
    line->Pattern = &ContinuousPattern();
    line->Point1 = a;
    line->Point2 = b;
    line->Loaded(converter_);
    AddEntity(std::move(line));
  }

  void PlaceText(std::unique_ptr<TkqDXFText> t, double x, double y) {
    ShiftText(*t, x - t->Point.X, y - t->Point.Y);
    AddEntity(std::move(t));
  }

  void PlaceStack(TItem& item, double x, double baseline) {
    const TkqMTextFormat& f = runAt(item.run).Format;
    const double h = f.Height;
    const double upper = AdvanceOf(*item.fragment), lower = AdvanceOf(*item.lower);
    if (item.separator == '#') {
      // Diagonal: the upper part raised, a slanted bar, the lower part lowered beside it.
      const double barX = x + upper + h * 0.05;
      PlaceText(std::move(item.fragment), x, baseline + h * 0.45);
      Line(f.Color, {barX, baseline - h * 0.1, 0}, {barX + h * 0.4, baseline + h * 1.1, 0});
      PlaceText(std::move(item.lower), barX + h * 0.45, baseline - h * 0.1);
      return;
    }
    const double barY = baseline + h * kBarHeight;
    PlaceText(std::move(item.fragment), x + (item.width - upper) / 2, barY + h * kStackGap);
    PlaceText(std::move(item.lower), x + (item.width - lower) / 2,
              barY - h * (kStackGap + kStackScale));
    if (item.separator == '/') Line(f.Color, {x, barY, 0}, {x + item.width, barY, 0});
  }

  void Place() {
    const std::vector<TkqMTextRun>& runs = *runs_;
    DropTrailingBlanks(line());
    // A column break that ends the text opens no column.
    while (lines_.size() > 1 && lines_.back().items.empty() && lines_.back().column)
      lines_.pop_back();
    const double factor = mtext_.LineSpacingFactor > 0.01 && mtext_.LineSpacingFactor <= 100
                              ? mtext_.LineSpacingFactor
                              : 1;
    const bool exactly = mtext_.LineSpacing == 2;
    const size_t count = lines_.size();
    double maxRight = 0;
    std::vector<double> rights(count, 0), baselines(count, 0), belows(count, 0), tops(count, 0);
    double previousBelow = 0;
    for (size_t n = 0; n < count; ++n) {
      double above = 0, below = 0;
      Extent(lines_[n], runs, above, below);
      if (exactly) above = mtext_.Height, below = mtext_.Height * kBelowBaseline;
      baselines[n] = n == 0 ? -above : baselines[n - 1] - factor * (previousBelow + above);
      tops[n] = baselines[n] + above;
      belows[n] = below;
      previousBelow = below;
      for (const TItem& i : lines_[n].items) rights[n] = std::max(rights[n], i.x + i.width);
      maxRight = std::max(maxRight, rights[n]);
    }
    const double width = Wrapping() ? WrapWidth() : maxRight;
    // Columns: a line moves to the next column at a column break, or, in dynamic columns,
    // when it would reach below the column's height; each column starts at the top.
    std::vector<double> dx(count, 0), dy(count, 0);
    int column = 0;
    if (InColumns()) {
      const double step = mtext_.Columns.Width + std::max(0.0, mtext_.Columns.Gutter);
      double top = 0;
      for (size_t n = 0; n < count; ++n) {
        const double limit = ColumnHeight(column);
        const bool full = limit > 0 && top - (baselines[n] - belows[n]) > limit + 1e-9;
        if (n > 0 && (lines_[n].column || full) && column + 1 < kMaxColumns) {
          ++column;
          top = tops[n];
        }
        dx[n] = column * step;
        dy[n] = -top;
      }
    }
    columns_ = column + 1;
    const int attached =
        (mtext_.Attachment >= 1 && mtext_.Attachment <= 9) ? (mtext_.Attachment - 1) % 3 : 0;
    for (size_t n = 0; n < count; ++n) {
      TLine& l = lines_[n];
      const int align = l.align >= 1 && l.align <= 3 ? l.align - 1 : l.align == 4 ? 0 : attached;
      const double shift = (width - rights[n]) * align / 2.0 + dx[n];
      // Justified: the lines a paragraph wraps into, all but its last, are stretched to
      // the width at their blanks; each word is then a fragment of its own.
      const bool wrapped = n + 1 < count && !lines_[n + 1].paragraph;
      size_t gaps = 0;
      for (const TItem& i : l.items) gaps += i.blank;
      const double stretch = l.align == 4 && Wrapping() && wrapped && gaps > 0 && width > rights[n]
                                 ? (width - rights[n]) / static_cast<double>(gaps)
                                 : 0;
      double spread = 0;
      const double baseline = baselines[n] + dy[n];
      double lineAbove = 0, lineBelow = 0;
      Extent(l, runs, lineAbove, lineBelow);
      for (size_t i = 0; i < l.items.size();) {
        TItem& first = l.items[i];
        const TkqMTextFormat& f = runs[first.run].Format;
        if (first.blank) spread += stretch;
        const double x = first.x + shift + spread;
        if (first.lower) {
          PlaceStack(first, x, baseline);
          ++i;
          continue;
        }
        // Neighbours of one run become one fragment.
        size_t j = i + 1;
        while (j < l.items.size() && l.items[j].run == first.run && !l.items[j].lower &&
               !(stretch > 0 && (l.items[j].blank || l.items[j - 1].blank)))
          ++j;
        const TItem& last = l.items[j - 1];
        const double x1 = last.x + last.width + shift + spread;
        // "\A": smaller text sits on the baseline, in the middle or at the top of the line.
        const double lift = f.Align == 1   ? (lineAbove - f.Height) / 2
                            : f.Align == 2 ? lineAbove - f.Height
                                           : 0;
        bool allBlank = true;
        for (size_t k = i; k < j; ++k) allBlank &= l.items[k].blank;
        if (!allBlank) {
          std::unique_ptr<TkqDXFText> t;
          if (j == i + 1 && first.fragment) {
            t = std::move(first.fragment);
          } else {
            std::string joined;
            for (size_t k = i; k < j; ++k) joined += l.items[k].text;
            t = Fragment(f, joined);
          }
          PlaceText(std::move(t), x, baseline + lift);
          Decorate(f, x, x1, baseline + lift);
        }
        i = j;
      }
    }
    double lowest = 0, bottom = 0;
    for (size_t n = 0; n < count; ++n) {
      lowest = std::min(lowest, baselines[n] + dy[n]);
      bottom = std::min(bottom, baselines[n] + dy[n] - belows[n]);
    }
    height_ = -lowest;
    bottom_ = -bottom;
    width_ = InColumns() ? columns_ * mtext_.Columns.Width +
                               (columns_ - 1) * std::max(0.0, mtext_.Columns.Gutter)
                         : width;
    firstBaseline_ = count == 0 ? 0 : baselines.front();
  }

  // The fill and frame behind the text: one box around all of it, or one per column. The
  // fill goes first in the block, so that the text is drawn over it.
  void Background() {
    const uint8_t flags = mtext_.Background;
    if (!(flags & (kMTextFill | kMTextFillWindow | kMTextFrame))) return;
    const double h = mtext_.Height;
    // The frame runs around the fill, the border offset beyond the text.
    const double margin = mtext_.BackgroundScale > 1 && mtext_.BackgroundScale <= 5
                              ? (mtext_.BackgroundScale - 1) * h
                              : 0;
    const bool inColumns = InColumns();
    const int boxes = inColumns ? columns_ : 1;
    const double step = mtext_.Columns.Width + std::max(0.0, mtext_.Columns.Gutter);
    std::vector<std::unique_ptr<TkqDXFEntity>> fills;
    for (int c = 0; c < boxes; ++c) {
      const double left = inColumns ? c * step : 0;
      const double right = inColumns ? left + mtext_.Columns.Width : width_;
      double depth = std::max(bottom_, mtext_.DefinedHeight);
      if (inColumns && ColumnHeight(c) > 0) depth = ColumnHeight(c);
      const TPoint3 corners[4] = {{left - margin, -depth - margin, 0},
                                  {right + margin, -depth - margin, 0},
                                  {left - margin, margin, 0},
                                  {right + margin, margin, 0}};
      if (flags & (kMTextFill | kMTextFillWindow)) {
        auto fill = std::make_unique<TkqDXFMTextFill>();
        fill->Converter = converter_;
        fill->Layer = mtext_.Layer;
        fill->LayoutIndex = mtext_.LayoutIndex;
        fill->SetColor(flags & kMTextFillWindow ? clBackground : mtext_.BackgroundColor);
        fill->LineTypeRule = TkqLineTypeRule::Own;
        fill->Pattern = &ContinuousPattern();
        fill->Point1 = corners[0];
        fill->Point2 = corners[1];
        fill->Point3 = corners[2];
        fill->Point4 = corners[3];
        fill->Loaded(converter_);
        if (converter_ && converter_->OnCreateEntity) converter_->OnCreateEntity(*fill);
        fills.push_back(std::move(fill));
      }
      if (flags & kMTextFrame) {
        Line(clByBlock, corners[0], corners[1]);
        Line(clByBlock, corners[1], corners[3]);
        Line(clByBlock, corners[3], corners[2]);
        Line(clByBlock, corners[2], corners[0]);
      }
    }
    auto& children = block_.Children;
    children.insert(children.begin(), std::make_move_iterator(fills.begin()),
                    std::make_move_iterator(fills.end()));
  }

 public:
  double height_ = 0;  // from the top to the lowest baseline
  double bottom_ = 0;  // from the top to the lowest descent
  double width_ = 0;
  double firstBaseline_ = 0;
  int columns_ = 1;

 private:
  TkqDXFMText& mtext_;
  TkqDXFConverter* converter_;
  TkqDXFBlock& block_;
  const std::vector<TkqMTextRun>* runs_ = nullptr;
  std::vector<TMeasure> measures_;
  std::vector<size_t> runMeasure_;  // run -> measures_ index, SIZE_MAX: not looked up
  std::vector<TLine> lines_;
  std::vector<TItem> word_;
  double wordWidth_ = 0;
  double x_ = 0;
  bool noBreak_ = true;
  bool firstLine_ = true;
  size_t parts_ = 0;
  TkqMTextParagraph paragraph_;
};

}  // namespace

TkqDXFMText::TkqDXFMText() : ownBlock_(std::make_unique<TkqDXFBlock>()) {
  Block = ownBlock_.get();
}

TkqDXFMText::~TkqDXFMText() = default;

void TkqDXFMText::Loaded(TkqDXFConverter* converter) {
  if (converter) Converter = converter;
  Block = ownBlock_.get();
  if (!Style && Converter) Style = Converter->FindStyle("STANDARD");
  if (!Layer && Converter) Layer = Converter->FindLayer("0");
  if (!(Height > 0) || !(Height <= kMaxDrawingValue)) {
    const double fromStyle = Style ? Style->LastHeight : 0;
    Height = fromStyle > 0 && fromStyle <= kMaxDrawingValue ? fromStyle : kDefaultTextHeight;
    if (Converter)
      Converter->Outermost().Report.Add(TkqLoadReport::TkqReportKind::Repaired, "text height");
  }
  if (!(RefWidth >= 0) || !(RefWidth <= kMaxDrawingValue)) RefWidth = 0;
  if (!(DefinedHeight >= 0) || !(DefinedHeight <= kMaxDrawingValue)) DefinedHeight = 0;
  TkqMTextColumns& c = Columns;
  if (!(c.Width > 0) || !(c.Width <= kMaxDrawingValue)) c.Type = 0;
  if (!(c.Gutter >= 0) || !(c.Gutter <= kMaxDrawingValue)) c.Gutter = 0;
  for (double& h : c.Heights)
    if (!(h >= 0) || !(h <= kMaxDrawingValue)) h = 0;
  TkqDXFBlock& block = *ownBlock_;
  block.Children.clear();
  block.Complete = false;
  block.BasePoint = {};
  block.LayoutIndex = LayoutIndex;
  const std::string expanded = ExpandControlCodes(Text);
  if (!expanded.empty()) {
    TkqMTextFormat format;
    format.Height = Height;
    TMTextLayout layout(*this, Converter, block);
    layout.Build(ParseMTextRuns(expanded, format));
    block.Loaded(Converter);
    block.PendingIndex = -1;
    const double width = std::max(layout.width_, static_cast<double>(RefWidth));
    const int column = Attachment >= 1 && Attachment <= 9 ? (Attachment - 1) % 3 : 0;
    const int row = Attachment >= 1 && Attachment <= 9 ? (Attachment - 1) / 3 : 0;
    block.BasePoint.X = width * column / 2;
    block.BasePoint.Y = -layout.height_ * row / 2;
  }
  block.Complete = true;
  DeferredConverter = nullptr;
  // The text runs along its X direction, a world direction: given, or that of the
  // rotation angle (kept, so that the next load step finds the same). Its angle in the
  // text's own plane gives the turn.
  if (!HasXDirection() && IsExtruded(Extrusion)) {
    const double a = DegToRad(Angle);
    XDirection = {std::cos(a), std::sin(a), 0};
  }
  if (HasXDirection()) {
    TPoint3 d = XDirection;
    WcsToOcs(d, Extrusion);
    if (std::isfinite(d.X) && std::isfinite(d.Y) && (d.X != 0 || d.Y != 0))
      Angle = static_cast<float>(std::atan2(d.Y, d.X) * kRadToDeg);
  }
  // A multi-line text's insertion point is a world point, where a reference's is in its
  // object coordinate system: the reference's load step carries it back once.
  if (IsExtruded(Extrusion) && !pointInOcs_) {
    WcsToOcs(Point, Extrusion);
    pointInOcs_ = true;
  }
  TkqDXFInsert::Loaded(Converter);
}

void TkqDXFMText::Assign(const TkqDXFEntity& source) {
  TkqDXFInsert::Assign(source);
  Block = ownBlock_.get();
  ownBlock_->Children.clear();
  ownBlock_->Complete = false;
  const auto* m = dynamic_cast<const TkqDXFMText*>(&source);
  if (!m) return;
  Attachment = m->Attachment;
  Height = m->Height;
  XDirection = m->XDirection;
  LineSpacingFactor = m->LineSpacingFactor;
  RefWidth = m->RefWidth;
  Style = m->Style;
  LineSpacing = m->LineSpacing;
  Text = m->Text;
  DefinedHeight = m->DefinedHeight;
  Columns = m->Columns;
  Background = m->Background;
  BackgroundScale = m->BackgroundScale;
  BackgroundColor = m->BackgroundColor;
  pointInOcs_ = m->pointInOcs_;
}

std::string TkqDXFMText::GetEntityName() const {
  return TkqDXFCustomVertex::GetEntityName() + " " + Text.substr(0, 64);
}

}  // namespace draftwell
