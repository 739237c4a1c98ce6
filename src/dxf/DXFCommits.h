#pragma once
// The commits of the DXF records: what each kind of record gives its model object, as
// tables of {group code, model member} and the few steps that are not plain copies.
// Private to the DXF reader.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace draftwell {

class TdxfRecord;
class TkqDXFConverter;
class TkqDXFInsert;
class TkqLines;
enum class TkqLineTypeRule : uint8_t;

namespace dxf {

/// A real as the file writes it (0 when malformed).
double RealOf(std::string_view v);
/// Values kept as 32-bit floats: beyond their range they would turn into infinities; 0.
float Narrow(double v);
/// A decimal integer (0 when malformed).
int32_t IntOf(std::string_view v);
/// A hexadecimal handle (-1 when malformed).
int32_t HandleOf(std::string_view v);

/// The ACIS data of bodies that files of release 2013 and later keep in their ACDSDATA
/// section: one record for each body, with the body's handle and the binary data.
struct TdxfAcdsData {
  std::unordered_map<int32_t, std::string> Bodies;  // by the body's handle
  int Repeated = 0;   // records for a body that had one already (the first is kept)
  int NotHex = 0;     // records whose data hold other than hexadecimal digits
  int WrongSize = 0;  // records whose data differ from the size they give
};
/// Reads the ACDSDATA section of DXF text, if there is one.
TdxfAcdsData ReadAcdsData(std::string_view source);

void CommitCommon(TdxfRecord& r, TkqDXFConverter& converter);
void CommitSection(TdxfRecord& r, TkqDXFConverter& converter);
void CommitLineType(TdxfRecord& r, TkqDXFConverter& converter);
void CommitLayer(TdxfRecord& r, TkqDXFConverter& converter);
void CommitBlockRecord(TdxfRecord& r, TkqDXFConverter& converter);
void CommitStyle(TdxfRecord& r, TkqDXFConverter& converter);
void CommitVport(TdxfRecord& r, TkqDXFConverter& converter);
void CommitLayout(TdxfRecord& r, TkqDXFConverter& converter);
void CommitBlock(TdxfRecord& r, TkqDXFConverter& converter);
void CommitLine(TdxfRecord& r, TkqDXFConverter& converter);
void CommitSolid(TdxfRecord& r, TkqDXFConverter& converter);
void CommitVertex(TdxfRecord& r, TkqDXFConverter& converter);
void CommitPolyline(TdxfRecord& r, TkqDXFConverter& converter);
void CommitCurve(TdxfRecord& r, TkqDXFConverter& converter);
void CommitInsert(TdxfRecord& r, TkqDXFConverter& converter);
void CommitText(TdxfRecord& r, TkqDXFConverter& converter);
void CommitMText(TdxfRecord& r, TkqDXFConverter& converter);
void CommitDimStyle(TdxfRecord& r, TkqDXFConverter& converter);
void CommitDimension(TdxfRecord& r, TkqDXFConverter& converter);
/// After the spline's commit: the control points are the leader's vertices.
void CommitLeader(TdxfRecord& r, TkqDXFConverter& converter,
                  const std::vector<std::pair<int, std::string_view>>& overrides);

/// The line type (group 6) and line weight (370) of an entity drawn through a block it
/// builds for itself: what its block's entities draw by block.
void CommitBuiltLineType(TdxfRecord& r, TkqDXFConverter& converter, TkqDXFInsert& insert);
/// A line type name's rule; for a named one, its pattern (continuous when the table lacks it).
TkqLineTypeRule BuiltLineTypeRule(std::string_view name, TkqDXFConverter& converter,
                                  const TkqLines*& pattern);
void CommitTolerance(TdxfRecord& r, TkqDXFConverter& converter);
void CommitShape(TdxfRecord& r, TkqDXFConverter& converter);

using TdxfPairs = std::vector<std::pair<int, std::string_view>>;
/// The group pairs (views of the text) of every object of the record name in the file's
/// text, in file order. Objects follow the entities in a DXF file: records that need one
/// (a multiline's or a multileader's style) read it ahead this way.
std::vector<TdxfPairs> ObjectsAhead(std::string_view text, std::string_view name);

}  // namespace dxf
}  // namespace draftwell
