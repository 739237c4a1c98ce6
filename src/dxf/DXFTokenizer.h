#pragma once
// The DXF tokenizer: group code/value pairs read in place from one memory block. It
// knows line numbers and positions and nothing about records.

#include <string_view>

namespace draftwell {

class TdxfTokenizer {
 public:
  /// Starts over on [begin, end); the bytes must outlive the tokenizer's views.
  void Reset(const char* begin, const char* end);
  /// Reads the next pair. Blank lines before a code are skipped; a blank value line is
  /// an empty value; a code that is not a number reads as 0 and CodeIsNumber() tells.
  /// At the end of the bytes (or after Stop) the pair is the synthetic Code 0 /
  /// "SEQEND", which closes every open level, and AtEnd() becomes true.
  void NextPair();
  /// Makes the next pair the synthetic end.
  void Stop() {
    position_ = limit_;
    stopped_ = true;
  }

  int Code() const { return code_; }
  std::string_view Value() const { return value_; }
  /// Lines read so far: the 1-based line of the last value read.
  int Line() const { return line_; }
  /// Where the current pair's code line begins.
  const char* PairStart() const { return pairStart_; }
  /// The next unread byte.
  const char* Position() const { return position_; }
  bool AtEnd() const { return atEnd_; }
  /// False when the current pair's code line was not a number.
  bool CodeIsNumber() const { return codeIsNumber_; }
  /// The current pair's code line as the file has it.
  std::string_view CodeLine() const { return codeLine_; }
  /// At the end: the last pair the file really held, before the synthetic end replaced
  /// it (code -1 when the file held none, or the end came from Stop).
  int LastRealCode() const { return lastRealCode_; }
  std::string_view LastRealValue() const { return lastRealValue_; }
  /// For error messages about the start of a file.
  void SetCurrent(int line, std::string_view value) {
    line_ = line;
    value_ = value;
  }

 private:
  int code_ = 0;
  std::string_view value_;
  int line_ = 0;
  const char* position_ = nullptr;
  const char* limit_ = nullptr;
  const char* pairStart_ = nullptr;
  bool atEnd_ = false;
  bool codeIsNumber_ = true;
  bool stopped_ = false;
  std::string_view codeLine_;
  int lastRealCode_ = -1;
  std::string_view lastRealValue_;
};

}  // namespace draftwell
