/*
 * Turns a multi-line text's formatting codes into a flat list of runs in one left-to-right pass.
 * Parse collects plain characters in pending_, hands backslash codes to Code and caret codes to
 * Caret, and treats braces as format scopes. Every code that changes format_ calls Flush first, so
 * each text run carries the format that was in force while its characters were read. Braces push a
 * copy of format_ onto saved_ and pop it on close. Paragraph settings build up in paragraph_
 * across "\p" codes and leave as Settings runs.
 */
#include "model/MTextRuns.h"

#include <algorithm>
#include <cmath>

#include "geometry/TextHelpers.h"
#include "model/Text.h"

namespace draftwell {

namespace {

// Characters that may continue a number, exponent letters included; the whole span is handed to
// ParseFloatDef.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}
// Characters that may begin a number; the tab-stop list uses this to tell the next stop from the
// next key letter.
bool StartsNumber(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

class TMTextParser {
 public:
  TMTextParser(std::string_view text, const TkqMTextFormat& initial)
      : text_(text), base_(initial), format_(initial) {}

  std::vector<TkqMTextRun> Parse() {
    runs_.reserve(text_.size() / 24 + 2);  // about one run per code of a typical text
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      switch (c) {
        case '\\':
          Code();
          break;
        case '{':
          Flush();
          // Past kMaxMTextNesting levels only depth_ grows, so saved_ stays bounded while the
          // braces still pair up.
          if (depth_ < kMaxMTextNesting) saved_.push_back(format_);
          ++depth_;
          break;
        case '}':
          // A closing brace without its opening one has nothing to restore.
          if (depth_ == 0) break;
          // Flushing before the restore keeps the inner format on the text typed inside the
          // braces.
          Flush();
          // With a limit of 256, the 257th opening brace makes depth_ 257 without a push; its
          // closing brace sees 257, skips the pop and leaves 256, and the next closing brace pops
          // the 256th saved format.
          if (depth_ <= kMaxMTextNesting) {
            format_ = std::move(saved_.back());
            saved_.pop_back();
          }
          --depth_;
          break;
        case '^':
          Caret();
          break;
        case '\t':
          Emit(TkqMTextRunKind::Tab);
          break;
        case '\n':
          Emit(TkqMTextRunKind::LineBreak);
          break;
        // A carriage return is dropped, so CR LF yields one LineBreak from the LF alone.
        case '\r':
          break;
        // The %% codes of underline and overline arrive as these bytes.
        case '\x01':
        case '\x02':
          Flush();
          // \x01 turns underline on and \x02 turns it off; \x03 and \x04 do the same for overline.
          format_.Underline = c == '\x01';
          break;
        case '\x03':
        case '\x04':
          Flush();
          format_.Overline = c == '\x03';
          break;
        default:
          pending_ += c;
          break;
      }
    }
    Flush();
    // ParseMTextRuns builds a new parser for each call, so emptying runs_ here costs nothing.
    return std::move(runs_);
  }

 private:
  // Empty pending text makes no run, so several format codes in a row add no empty runs.
  void Flush() {
    if (pending_.empty()) return;
    TkqMTextRun& run = runs_.emplace_back();
    run.Text = std::move(pending_);
    run.Format = format_;
    // A moved-from string has an unspecified value, so it is cleared before gathering again.
    pending_.clear();
  }

  // Flushing first keeps the pending text ahead of the new run; the returned run is filled in at
  // once by Stack and ParagraphSettings.
  TkqMTextRun& Emit(TkqMTextRunKind kind) {
    Flush();
    TkqMTextRun& run = runs_.emplace_back();
    run.Kind = kind;
    run.Format = format_;
    return run;
  }

  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  void SkipTerminator() {
    if (At(';')) ++pos_;
  }

  // A number of the code, and whether an "x" after it makes it relative.
  bool Number(double& value, bool* relative = nullptr) {
    // The 'x' check comes before the ';' is skipped, as in "\H2x;". A span with no digits yields
    // NaN, so callers leave their value unchanged.
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNumberChar(text_[pos_])) ++pos_;
    value = ParseFloatDef(text_.substr(start, pos_ - start), std::nan(""));
    if (relative) {
      *relative = At('x') || At('X');
      if (*relative) ++pos_;
    }
    SkipTerminator();
    return std::isfinite(value);
  }

  // A factor that must stay positive: a value of 0 or below (or none) leaves it as it is;
  // otherwise it is set or, with "x", multiplied, and kept within [low, high].
  void Factor(float& target, double low, double high) {
    double value = 0;
    bool relative = false;
    // With WidthFactor 2, "\W0.5x;" gives 2 × 0.5 = 1; "\W0;" or "\W-1;" changes nothing; "\W1e9;"
    // is clamped to kMTextMaxScale.
    if (!Number(value, &relative) || !(value > 0)) return;
    const double v = relative ? target * value : value;
    target = static_cast<float>(std::clamp(v, low, high));
  }

  void Height() {
    double value = 0;
    bool relative = false;
    if (!Number(value, &relative) || !(value > 0)) return;
    double h = relative ? format_.Height * value : value;
    // The clamp is against the initial height, so a chain of "\H2x;" codes stops at base × 1e4.
    // With base 2.5, "\H100000;" becomes 25000. Without an initial height the value stands as
    // given.
    if (base_.Height > 0)
      h = std::clamp(h, base_.Height * kMTextMinScale, base_.Height * kMTextMaxScale);
    format_.Height = h;
  }

  void Font(bool shxAllowed) {
    // The name runs to ";" (options after "|"); a code or brace before it ends it.
    size_t end = pos_;
    while (end < text_.size() && text_[end] != ';' && text_[end] != '\\' && text_[end] != '{' &&
           text_[end] != '}')
      ++end;
    const std::string_view spec = text_.substr(pos_, end - pos_);
    pos_ = end;
    SkipTerminator();
    const size_t bar = spec.find('|');
    const std::string_view name = TrimText(spec.substr(0, bar));
    if (name.empty()) return;
    // Bold and italic are reset for each named font and set again only by "|b1" or "|i1". An empty
    // name leaves the whole format unchanged.
    format_.FontStyle = 0;
    // Both "\f" and "\F" pass true, so a name that holds ".SHX" in any letter case is taken as a
    // font file.
    if (shxAllowed && UpperCase(name).find(".SHX") != std::string::npos) {
      format_.SHXFontFile = std::string(name);
      format_.FontName.clear();
    } else {
      format_.FontName = std::string(name);
      format_.SHXFontFile.clear();
    }
    for (size_t at = bar; at != std::string_view::npos;) {
      const size_t next = spec.find('|', at + 1);
      const std::string_view option =
          spec.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
      at = next;
      if (option.size() < 2) continue;
      // An option letter other than 'b' or 'i' gives bit 0, so "|c0" or "|p34" changes nothing.
      const uint8_t bit = option[0] == 'b' ? kTextBold : option[0] == 'i' ? kTextItalic : 0;
      if (option[1] == '1') format_.FontStyle |= bit;
    }
  }

  void Stack() {
    // Up to an unescaped ";"; without one the code is text as written.
    size_t end = pos_;
    while (end < text_.size() && text_[end] != ';') end += text_[end] == '\\' ? 2 : 1;
    // A backslash at the very end steps end past the size, which is why this test is ">=".
    if (end >= text_.size()) {
      pending_ += "\\S";
      return;
    }
    std::string upper, lower;
    char separator = 0;
    for (size_t i = pos_; i < end; ++i) {
      char c = text_[i];
      if (c == '\\' && i + 1 < end) {
        c = text_[++i];  // an escaped separator or backslash is a character
      } else if (!separator && (c == '/' || c == '#' || c == '^')) {
        separator = c;
        continue;
      }
      (separator ? lower : upper) += c;
    }
    pos_ = end + 1;
    // Without a separator the code becomes plain text, with escapes reduced to their characters:
    // "\Sa\;b;" adds "a;b".
    if (!separator) {
      pending_ += upper;
      return;
    }
    // Leading blanks of the lower part are dropped, so "\S1/ 2;" gives "2". A lower part of blanks
    // only becomes empty.
    const size_t first = lower.find_first_not_of(' ');
    lower.erase(0, first == std::string::npos ? lower.size() : first);
    TkqMTextRun& run = Emit(TkqMTextRunKind::Stack);
    run.Text = std::move(upper);
    run.Lower = std::move(lower);
    run.Separator = separator;
  }

  void ParagraphSettings() {
    size_t end = pos_;
    while (end < text_.size() && text_[end] != ';') ++end;
    const std::string_view spec = text_.substr(pos_, end - pos_);
    // Without a ';' the settings run to the end of the text.
    pos_ = std::min(end + 1, text_.size());
    TkqMTextParagraph& p = paragraph_;
    size_t i = 0;
    auto number = [&](double& out) {
      const size_t start = i;
      while (i < spec.size() && IsNumberChar(spec[i])) ++i;
      // A key with no number after it sets 0.
      out = ParseFloatDef(spec.substr(start, i - start), 0);
    };
    while (i < spec.size()) {
      const char key = spec[i++];
      const bool reset = i < spec.size() && spec[i] == '*';
      if (reset) ++i;
      switch (key) {
        case 'i':
          if (reset) p.FirstIndent = 0;
          if (!reset) number(p.FirstIndent);
          break;
        case 'l':
          if (reset) p.LeftIndent = 0;
          if (!reset) number(p.LeftIndent);
          break;
        case 't':
          // The list is cleared even for "t*", which leaves no stops.
          p.Tabs.clear();
          // Stops are listed with commas; "c" and "r" before one say how text aligns at
          // it, which is drawn as a left stop.
          while (i < spec.size() && !reset) {
            // The alignment letter is skipped only when a number follows it.
            if ((spec[i] == 'c' || spec[i] == 'r') && i + 1 < spec.size() &&
                StartsNumber(spec[i + 1]))
              ++i;
            if (!StartsNumber(spec[i])) break;
            double stop = 0;
            number(stop);
            // Stops of 0 or below are read and dropped, and so are any beyond the 64th.
            if (stop > 0 && p.Tabs.size() < 64) p.Tabs.push_back(stop);
            // A comma is taken only when another stop follows; otherwise the loop ends, and the
            // outer loop reads the comma as an unknown key.
            if (i + 1 < spec.size() && spec[i] == ',' &&
                (StartsNumber(spec[i + 1]) || spec[i + 1] == 'c' || spec[i + 1] == 'r'))
              ++i;
          }
          break;
        case 'q': {
          // "q" at the end reads as '*' and sets alignment 0; "qc" gives 2.
          const char a = i < spec.size() ? spec[i++] : '*';
          p.Align = a == 'l' ? 1 : a == 'c' ? 2 : a == 'r' ? 3 : (a == 'j' || a == 'd') ? 4 : 0;
          break;
        }
        case 'r': {
          double ignored = 0;  // right indent: the wrapping width is not narrowed
          if (!reset) number(ignored);
          break;
        }
        default:
          break;  // "x", commas and what is not known
      }
    }
    // paragraph_ is never reset, so "\pi1;" followed by "\pl2;" gives a second Settings run with
    // FirstIndent 1 and LeftIndent 2.
    Emit(TkqMTextRunKind::Settings).Paragraph = p;
  }

  void Caret() {
    // A caret at the end of the text stays a caret.
    if (pos_ >= text_.size()) {
      pending_ += '^';
      return;
    }
    const char n = text_[pos_];
    if (n == 'I' || n == 'i') {
      ++pos_;
      Emit(TkqMTextRunKind::Tab);
    } else if (n == 'J' || n == 'j') {
      ++pos_;
      Emit(TkqMTextRunKind::LineBreak);
    } else {
      // Only the caret is kept here; the character after it is read normally on the next pass.
      pending_ += '^';
    }
  }

  void Code() {
    // A backslash at the end of the text stays a backslash.
    if (pos_ >= text_.size()) {
      pending_ += '\\';
      return;
    }
    const char c = text_[pos_++];
    switch (c) {
      case '\\':
      case '{':
      case '}':
        pending_ += c;
        break;
      case 'P':
      case 'X':
        Emit(TkqMTextRunKind::Paragraph);
        break;
      case 'N':
        Emit(TkqMTextRunKind::Column);
        break;
      case '~':
        pending_ += kMTextHardSpace;
        break;
      case 'L':
      case 'l':
        Flush();
        format_.Underline = c == 'L';
        break;
      case 'O':
      case 'o':
        Flush();
        format_.Overline = c == 'O';
        break;
      case 'K':
      case 'k':
        Flush();
        format_.Strike = c == 'K';
        break;
      case 'f':
      case 'F':
        Flush();
        Font(true);
        break;
      case 'H':
      case 'h':
        Flush();
        Height();
        break;
      case 'W':
      case 'w':
        Flush();
        Factor(format_.WidthFactor, kMTextMinScale, kMTextMaxScale);
        break;
      case 'T':
      case 't':
        Flush();
        Factor(format_.Tracking, 0.75, 4);  // the range drawing programs accept
        break;
      case 'Q':
      case 'q': {
        Flush();
        double angle = 0;
        // Beyond 85 degrees a slant has no useful width left.
        if (Number(angle))
          format_.ObliqueAngle = static_cast<float>(std::clamp(angle, -85.0, 85.0));
        break;
      }
      case 'A':
      case 'a':
        Flush();
        // Only one digit from 0 to 2 is read; otherwise the alignment stays, and a ';' is still
        // skipped.
        if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '2')
          format_.Align = static_cast<uint8_t>(text_[pos_++] - '0');
        SkipTerminator();
        break;
      case 'C':
      case 'c': {
        Flush();
        double value = 0;
        if (!Number(value)) break;
        // The value is truncated, so "\C1.5;" picks index 1. Values out of either range leave the
        // colour unchanged.
        if (c == 'C' && value >= 0 && value <= 256)
          format_.Color = ACIToColor(static_cast<int>(value));
        else if (c == 'c' && value >= 0 && value <= 0xFFFFFF)
          format_.Color = static_cast<TkqColor>(value);  // 0xBBGGRR, the platform's order
        break;
      }
      case 'S':
        // There is no Flush here: Emit flushes for a real stack, and a code that stays text joins
        // pending_.
        Stack();
        break;
      case 'p':
        Flush();
        ParagraphSettings();
        break;
      default:
        // Unicode escapes and unknown codes stay as written: the fragment's load step
        // resolves complete escapes, anything else shows as typed.
        pending_ += '\\';
        pending_ += c;
        break;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  // The starting format, against whose height every height code is clamped.
  const TkqMTextFormat base_;
  TkqMTextFormat format_;
  std::vector<TkqMTextFormat> saved_;
  // Can exceed saved_.size() once nesting passes the limit.
  int depth_ = 0;
  // Braces do not save or restore it: paragraph settings outlast their scope.
  TkqMTextParagraph paragraph_;
  std::string pending_;
  std::vector<TkqMTextRun> runs_;
};

}  // namespace

std::vector<TkqMTextRun> ParseMTextRuns(std::string_view text, const TkqMTextFormat& initial) {
  return TMTextParser(text, initial).Parse();
}

}  // namespace draftwell
