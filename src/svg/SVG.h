#pragma once
// TsvgReader: reads an SVG document (plain or gzip-compressed) into a converter. The
// document's shapes, paths, texts, gradients and patterns become model entities; one
// SVG user unit is one drawing unit and the Y axis keeps pointing down (the converter's
// YAxisUp is cleared, so the drawing image draws it without mirroring). Groups, symbols
// and used elements become blocks placed by references (TkqSVGInsert) wherever a
// reference can hold their transform; a skew is drawn in place. Gradients become
// gradient fills and patterns fill their areas with a block drawn once per tile.
//
// Two readings. The default keeps how drawings written for the older viewer have always
// looked; `--svg-strict` (TsvgReadOptions::Strict) reads these points as SVG 1.1 says:
//  - numbers with exponents ("1e-3"), also in path data (else "e" separates numbers);
//  - the x-axis rotation of elliptical arcs (else ignored);
//  - all 147 colour keywords, and "black" as black (else cyan, magenta, bisque,
//    blanchedalmond and the "grey" spellings are unknown and give black, and "black" is
//    the drawing's foreground colour, white on a black background);
//  - "&lt;" and "&gt;" in texts as "<" and ">" (else blanks);
//  - PNG and TIFF images counted as images to draw (else skipped as the older viewer
//    did);
//  - the viewBox maps the document to its viewport (else it is kept only as the
//    drawing's box);
//  - a shape in a group without any fill is filled black (else only shapes outside
//    groups are);
//  - opacity and stroke opacity blend (else a shape below one half is hidden);
//  - stroke widths in drawing units that scale with the view (else a line weight in
//    millimetres, 1 for widths above 200).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Geometry.h"
#include "model/DXFConv.h"
#include "svg/SVGValues.h"
#include "svg/SVGZ.h"

namespace draftwell {

class TkqDXFBlock;
struct TsvgNode;

/// How SVG documents are read; process-wide, set by the viewer and the command line.
struct TsvgReadOptions {
  bool Strict = false;
};
TsvgReadOptions& SvgReadOptions();

/// The picture an `<image>` element names: the decoded bytes of a data URL, or the path
/// of a file beside the drawing (never a URL), and where it goes.
struct TsvgImageSource {
  std::string MediaType;  // "png", "jpeg", ... (lower case), from the URL or extension
  std::string Bytes;      // data URL: the decoded bytes
  std::string Path;       // file: the resolved path (a regular file)
};
struct TsvgImagePlacement {
  /// Drawing coordinates of the picture's lower left corner and its two edges.
  TPoint3 Origin, U, V;
  std::string PreserveAspectRatio;
  int64_t Position = 0;  // byte offset of the element
};

class TsvgReader {
 public:
  /// Elements a document may visit, "use" expansions included, besides four visits of
  /// each element it holds; beyond that the rest is left out with a warning (nested
  /// references can multiply a small file a millionfold).
  static constexpr int64_t kMaxVisits = 1'000'000;
  /// Groups, references and symbols nested deeper than this are cut with a warning.
  static constexpr int kMaxDepth = 64;
  /// Outline points of one path.
  static constexpr size_t kMaxPathPoints = 4'000'000;

  TsvgReader(TkqDXFConverter& converter, const TsvgReadOptions& options);
  ~TsvgReader();
  TsvgReader(const TsvgReader&) = delete;
  TsvgReader& operator=(const TsvgReader&) = delete;

  /// Reads `converter.Source()`; a gzip member is inflated first (ESvgError when it is
  /// damaged). A document without an "svg" element gives ESvgError "Not an SVG document".
  void Read();

  /// The document's viewport in drawing coordinates (empty box when it has none).
  TBox3 ViewportBox = EmptyBox3();
  /// `<image>` elements met (drawn or not).
  int64_t ImageCount = 0;

  /// Pictures placed as image entities.
  int64_t ImagesPlaced = 0;

 private:
  struct TImpl;
  TkqDXFConverter& converter_;
  TsvgReadOptions options_;
};

/// The bytes of Base64 text (other characters, padding included, are skipped).
std::string SvgBase64Decode(std::string_view text);

}  // namespace draftwell
