#pragma once
// The DXF reader: turns the DXF held by a converter into model objects. Group
// code/value pairs are read in place from the converter's source bytes, grouped into
// records by their "0" pairs, and each record is committed into a model object that
// its owner receives and the converter loads, children before parents. A binary DXF is
// first written out as its text form, which then is the converter's source; positions
// in messages and the load report are lines of that text, except where the file ends.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxf/DXFRecords.h"
#include "dxf/DXFTokenizer.h"
#include "geometry/Errors.h"
#include "model/DXFConv.h"

namespace draftwell {

/// Raised for a DXF file that cannot be read; the message starts with
/// "DXF read error on line N: VALUE" and the cause follows on the next line, or, for
/// bytes that are no DXF at all, with "not a DXF file: ".
class EdxfError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

class TdxfRecord;

class TdxfReader {
 public:
  /// Records announcing children deeper than this are read without them (their
  /// children become siblings); real drawings nest four or five levels.
  static constexpr int kMaxRecordNesting = 64;

  explicit TdxfReader(TkqDXFConverter& converter);
  ~TdxfReader();
  TdxfReader(const TdxfReader&) = delete;
  TdxfReader& operator=(const TdxfReader&) = delete;

  /// Reads the converter's whole source. Throws EdxfError; what was read stays in the
  /// converter, sorted, also after an error or a stop request.
  void Read();

  // Used by the records while they commit.
  TkqDXFConverter& Converter() { return converter_; }
  int Line() const { return tok_.Line(); }
  /// Fires the converter's creation event and gives the object its converter.
  void Announce(TkqDXFEntity& object);
  /// The ACIS data the ACDSDATA section holds for the body with this handle (empty when
  /// none), taken out of the reader: the section is read when the first body asks.
  std::string TakeAcisData(int32_t handle);

 private:
  friend class TdxfRecord;
  void ReadRecord(TdxfRecord& record, int depth);
  void ReadChildren(TdxfRecord& parent, int depth);
  TdxfRecord& RecordAt(int depth, TdxfKind kind);
  /// Throws "not a DXF file: ..." for bytes that do not start with a group code.
  void CheckIsDXF() const;
  /// Replaces a binary DXF source by its text form, or throws "not a DXF file: ...".
  void ConvertBinary();
  /// The current pair's code line is not a number: recovers or throws.
  void CheckCodeLine();
  /// Whether the parent's children are entities (the ENTITIES section or a block).
  bool HoldsEntities(const TdxfRecord& parent, int depth) const;
  /// Warns when the file was cut inside a record.
  void ReportEnd();
  /// Counts what the ACDSDATA section held that no body took.
  void ReportAcisData();

  TkqDXFConverter& converter_;
  TdxfTokenizer tok_;
  // One reusable record per nesting level and record class: records keep their buffers
  // between uses.
  std::vector<std::array<std::unique_ptr<TdxfRecord>, static_cast<size_t>(TdxfRecordClass::Count)>>
      records_;
  bool endSeen_ = false;
  std::string_view cutRecord_;  // the record being read when the bytes ended
  bool binary_ = false;         // the source is the text form of a binary DXF
  bool binaryCut_ = false;      // ... whose bytes ended inside a pair
  size_t binaryEnd_ = 0;        // ... at this byte offset of the binary file
  bool acdsRead_ = false;       // the ACDSDATA section was looked for
  std::unordered_map<int32_t, std::string> acdsBodies_;  // its records bodies did not take
};

/// Loads DXF bytes into the converter: takes a copy of them as its source and reads it.
/// A converter released during the load (its count at 0) is freed before this returns.
void LoadDXF(TkqDXFConverter& converter, std::string_view bytes);

/// The record names the reader dispatches on, in sorted order (tests check the order).
std::vector<std::string_view> DxfRecordNames();

}  // namespace draftwell
