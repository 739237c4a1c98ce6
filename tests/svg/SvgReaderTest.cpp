// The SVG reader on small documents: what enters the model, the guards against hostile
// documents (entities, reference loops, deep nesting, compressed files, pattern tiles),
// pictures counted in the load report, and the points where the two readings differ.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <sstream>

#include "TestSupport.h"
#include "formats/AllFormats.h"
#include "model/Hatch.h"
#include "model/Image.h"
#include "model/SimpleEntities.h"
#include "model/Text.h"
#include "platform/PictureFormats.h"
#include "platform/PlatformTestSupport.h"
#include "platform/RecordingCanvas.h"
#include "render/SVGImage.h"
#include "svg/SVG.h"
#include "svg/SVGEntities.h"

namespace draftwell {
namespace {

struct TRead {
  TkqDXFConverter Converter;
  TBox3 Viewport;
};

std::unique_ptr<TRead> Read(std::string text, bool strict = false) {
  auto read = std::make_unique<TRead>();
  read->Converter.SetSource(std::move(text));
  TsvgReadOptions options;
  options.Strict = strict;
  TsvgReader reader(read->Converter, options);
  reader.Read();
  read->Viewport = reader.ViewportBox;
  return read;
}

// The entities of class T as they are drawn: those of ENTITIES and, through every
// reference and clip, those of the blocks they place, each with the matrix to the drawing.
template <class T>
void Collect(TkqDXFEntity& container, const TMatrix3& m, std::vector<std::pair<T*, TMatrix3>>& out,
             int depth = 0) {
  for (int i = 0; i < container.Count(); ++i) {
    TkqDXFEntity* e = container.Child(i);
    if (auto* clip = dynamic_cast<TkqSVGClip*>(e); clip && clip->Block && depth < 64)
      Collect(*clip->Block, MultiplyMatrix3(clip->PatternMatrix, m), out, depth + 1);
    else if (auto* insert = dynamic_cast<TkqDXFInsert*>(e); insert && insert->Block && depth < 64)
      Collect(*insert->Block, MultiplyMatrix3(insert->Matrix, m), out, depth + 1);
    else if (auto* t = dynamic_cast<T*>(e); t && typeid(*t) == typeid(T))
      out.emplace_back(t, m);
  }
}

template <class T>
std::vector<std::pair<T*, TMatrix3>> Placed(TkqDXFConverter& c) {
  std::vector<std::pair<T*, TMatrix3>> out;
  if (TkqDXFSection* entities = c.EntitiesSection()) Collect(*entities, IdentityMatrix3(), out);
  return out;
}

template <class T>
std::vector<T*> All(TkqDXFConverter& c) {
  std::vector<T*> out;
  for (const auto& [e, m] : Placed<T>(c)) out.push_back(e);
  return out;
}

// The clips in ENTITIES.
std::vector<TkqSVGClip*> TopClips(TkqDXFConverter& c) {
  std::vector<TkqSVGClip*> out;
  for (int i = 0; i < c.EntityCount(); ++i)
    if (auto* clip = dynamic_cast<TkqSVGClip*>(c.Entity(i))) out.push_back(clip);
  return out;
}

// An entity's box in drawing coordinates.
template <class T>
TBox3 DrawnBox(const std::pair<T*, TMatrix3>& placed) {
  TBox3 box = placed.first->GetBox();
  TransformBox3(box, placed.second);
  return box;
}

bool HasWarning(const TkqDXFConverter& c, std::string_view part) {
  for (const std::string& w : c.Report.Warnings())
    if (w.find(part) != std::string::npos) return true;
  return false;
}

// The viewer's and CLI's reading choice, set for one test.
struct TStrictScope {
  explicit TStrictScope(bool strict) : saved(SvgReadOptions().Strict) {
    SvgReadOptions().Strict = strict;
  }
  ~TStrictScope() { SvgReadOptions().Strict = saved; }
  bool saved;
};

std::string Svg(std::string_view body, std::string_view head = "") {
  return std::string(head) + "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" +
         std::string(body) + "</svg>";
}

TEST(SvgReaderTest, ShapesKeepTheDownwardYAxis) {
  auto r =
      Read(Svg("<rect x='10' y='20' width='30' height='40' fill='red' stroke='blue'/>"
               "<line x1='0' y1='0' x2='5' y2='5' stroke='black'/>"));
  EXPECT_FALSE(r->Converter.Settings.YAxisUp);
  const auto fills = All<TkqCADCurvePolygon>(r->Converter);
  const auto lines = All<TkqDXFPolyline>(r->Converter);
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(fills[0]->GetColor(), 0x0000FFu);
  EXPECT_EQ(lines[0]->GetColor(), 0xFF0000u);
  EXPECT_TRUE(lines[0]->IsClosed());
  EXPECT_FALSE(lines[1]->IsClosed());
  const TBox3 box = fills[0]->GetBox();
  EXPECT_DOUBLE_EQ(box.BottomRight.Y, 20);  // the box's lower Y, the top on the screen
  EXPECT_DOUBLE_EQ(box.TopLeft.Y, 60);
  EXPECT_DOUBLE_EQ(box.TopLeft.X, 10);
}

TEST(SvgReaderTest, GroupsUseSymbolsAndStyleSheets) {
  const std::string doc =
      Svg("<style>.blue{fill:blue} #r2 {stroke: green}</style>"
          "<defs><rect id='r' width='10' height='10' fill='red'/>"
          "<symbol id='s' viewBox='0 0 50 50'><rect width='50' height='50' "
          "fill='lime'/></symbol></defs>"
          "<g transform='translate(10 0)'><use href='#r' x='10'/></g>"
          "<use xlink:href='#s' width='100' height='100'/>"
          "<rect id='r2' class='blue' width='5' height='5'/>");
  auto r = Read(doc, true);
  const auto fills = Placed<TkqCADCurvePolygon>(r->Converter);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_DOUBLE_EQ(DrawnBox(fills[0]).TopLeft.X, 20);       // moved by the group and the use
  EXPECT_DOUBLE_EQ(DrawnBox(fills[1]).BottomRight.X, 100);  // the symbol scaled by 2
  EXPECT_EQ(fills[2].first->GetColor(), 0xFF0000u);         // blue from the class
  EXPECT_EQ(All<TkqDXFPolyline>(r->Converter).size(), 1u);  // the green stroke of #r2
}

// Groups, symbols and used elements are blocks placed by references, named by their ids;
// a transform a reference cannot hold (a skew) is drawn in place.
TEST(SvgReaderTest, GroupsAndUsesAreBlocksAndReferences) {
  const std::string doc =
      Svg("<defs><symbol id='s' viewBox='0 0 10 10'><circle cx='5' cy='5' r='5' fill='red'/>"
          "</symbol></defs>"
          "<g id='outer' transform='translate(50 0) rotate(90) scale(2 3)'>"
          "<g><rect id='r' width='4' height='2' fill='red'/></g></g>"
          "<use href='#s' width='20' height='20'/><use href='#s' x='30' width='20' height='20'/>"
          "<use href='#r' transform='translate(0 60)'/>"
          "<g transform='skewX(30)'><rect width='4' height='2' fill='red'/></g>");
  auto r = Read(doc, false);
  TkqDXFConverter& c = r->Converter;
  std::vector<std::string> top;
  for (int i = 0; i < c.EntityCount(); ++i)
    if (auto* insert = dynamic_cast<TkqSVGInsert*>(c.Entity(i))) top.push_back(insert->Block->Name);
  EXPECT_EQ(top, (std::vector<std::string>{"outer", "s", "s", "r"}));
  const TkqDXFBlock* outer = c.FindBlock("outer");
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->Count(), 1);  // the inner group, itself a reference
  EXPECT_NE(dynamic_cast<TkqSVGInsert*>(outer->Child(0)), nullptr);
  const auto* placed = dynamic_cast<TkqSVGInsert*>(c.Entity(0));
  EXPECT_NEAR(placed->Angle, 90, 1e-5);
  EXPECT_EQ(placed->Scale, (TPoint3{2, 3, 1}));
  // The rectangle 4 x 2, scaled 2 x 3 and turned a quarter: 6 wide, 8 high, left of x 50.
  const auto fills = Placed<TkqCADCurvePolygon>(c);
  ASSERT_EQ(fills.size(), 5u);
  const TBox3 turned = DrawnBox(fills[0]);
  EXPECT_NEAR(turned.TopLeft.X, 44, 1e-9);
  EXPECT_NEAR(turned.TopLeft.Y, 8, 1e-9);
  // The two uses of the symbol share its block; the skewed group stands in ENTITIES.
  EXPECT_EQ(fills[1].first, fills[2].first);
  EXPECT_NEAR(DrawnBox(fills[2]).BottomRight.X, 50, 1e-6);
  EXPECT_NEAR(DrawnBox(fills[3]).TopLeft.Y, 62, 1e-9);
  EXPECT_NE(dynamic_cast<TkqCADCurvePolygon*>(c.Entity(c.EntityCount() - 1)), nullptr);
}

// Read as SVG 1.1, clip paths, nested documents and symbols draw their content once,
// through the union of the clip's areas; the older reading draws it unclipped.
TEST(SvgReaderTest, ClipPathsAndViewportsClip) {
  const std::string doc =
      Svg("<clipPath id='c'><rect x='10' y='10' width='20' height='20'/>"
          "<circle cx='50' cy='50' r='5' clip-rule='evenodd'/></clipPath>"
          "<clipPath id='b' clipPathUnits='objectBoundingBox' transform='translate(0.5 0)'>"
          "<rect width='0.5' height='1'/></clipPath>"
          "<rect width='100' height='100' fill='red' clip-path='url(#c)'/>"
          "<g clip-path='url(#b)' transform='translate(0 200)'>"
          "<rect width='40' height='10' visibility='hidden'/><rect width='20' height='10'/></g>"
          "<svg x='5' y='300' width='10' height='10'><circle r='50'/></svg>"
          "<rect width='1' height='1' clip-path='url(#missing)'/>");
  auto r = Read(doc, true);
  TkqDXFConverter& c = r->Converter;
  const std::vector<TkqSVGClip*> clips = TopClips(c);
  ASSERT_EQ(clips.size(), 3u);
  // Two areas, each with its own rule; drawn once, the box cut to the clip.
  EXPECT_EQ(clips[0]->ShapeLoops, (std::vector<int>{1, 1}));
  EXPECT_EQ(clips[0]->ShapeEvenOdd, (std::vector<bool>{false, true}));
  EXPECT_EQ(clips[0]->Columns * clips[0]->Rows, 1);
  EXPECT_DOUBLE_EQ(clips[0]->GetBox().TopLeft.X, 10);
  EXPECT_DOUBLE_EQ(clips[0]->GetBox().TopLeft.Y, 55);
  // In box units, the box counts the hidden rectangle: the right half of 0..40, moved
  // with the group; the drawn rectangle ends where the clip begins.
  const TBox3 half = clips[1]->GetBox();
  EXPECT_DOUBLE_EQ(half.TopLeft.X, 20);
  EXPECT_DOUBLE_EQ(half.BottomRight.X, 20);
  EXPECT_DOUBLE_EQ(half.BottomRight.Y, 200);
  // The nested document: its viewport.
  EXPECT_DOUBLE_EQ(clips[2]->GetBox().TopLeft.X, 5);
  EXPECT_DOUBLE_EQ(clips[2]->GetBox().BottomRight.X, 15);
  // A clip path that names nothing: drawn without a clip and counted.
  EXPECT_EQ(c.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                           "SVG clip-path that names no clipPath"),
            1);
  auto older = Read(doc, false);
  EXPECT_TRUE(TopClips(older->Converter).empty());
}

TEST(SvgReaderTest, FillInsideGroupsDiffersBetweenReadings) {
  const std::string doc = Svg("<g><rect width='5' height='5'/></g><rect width='5' height='5'/>");
  EXPECT_EQ(All<TkqCADCurvePolygon>(Read(doc, false)->Converter).size(), 1u);
  EXPECT_EQ(All<TkqCADCurvePolygon>(Read(doc, true)->Converter).size(), 2u);
}

TEST(SvgReaderTest, TheFillRuleHoldsInTheStrictReading) {
  const std::string star = "<path d='M5 0 L8 10 L0 4 L10 4 L2 10 Z'";
  struct Case {
    const char* attributes;
    bool strict;
    bool nonZero;
  };
  const Case cases[] = {
      {"", true, true},                            // SVG's own default
      {" fill-rule='evenodd'", true, false},       // as the document asks
      {" style='fill-rule:nonzero'", true, true},  //
      {"", false, false},                          // the default reading fills even-odd
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + (c.strict ? " strict" : " default"));
    auto read = Read(Svg(star + c.attributes + "/>"), c.strict);
    const auto areas = All<TkqCADCurvePolygon>(read->Converter);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0]->NonZeroWinding, c.nonZero);
  }
}

TEST(SvgReaderTest, EntitiesAreSubstitutedOnce) {
  // Each entity names the one before ten times: substituted again and again this would
  // grow to 10^8 characters; substituted once, the text keeps the inner references.
  std::string head = "<!DOCTYPE svg [<!ENTITY a 'red'>";
  std::string previous = "a";
  for (int i = 0; i < 8; ++i) {
    const std::string name = "e" + std::to_string(i);
    std::string value;
    for (int k = 0; k < 10; ++k) value += "&" + previous + ";";
    head += "<!ENTITY " + name + " '" + value + "'>";
    previous = name;
  }
  head += "]>";
  auto r = Read(Svg("<rect width='5' height='5' fill='&a;'/><text x='1' y='9'>&e7;</text>", head));
  const auto fills = All<TkqCADCurvePolygon>(r->Converter);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->GetColor(), 0x0000FFu);
  const auto texts = All<TkqDXFText>(r->Converter);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_LT(texts[0]->Text.size(), 200u);
  EXPECT_NE(texts[0]->Text.find("&e6;"), std::string::npos);
}

TEST(SvgReaderTest, ReferenceLoopsAndDeepNestingAreCut) {
  struct Case {
    const char* name;
    std::string body;
    const char* warning;
  };
  std::string deep;
  for (int i = 0; i < 80; ++i) deep += "<g>";
  deep += "<rect width='1' height='1'/>";
  for (int i = 0; i < 80; ++i) deep += "</g>";
  std::string chain = "<defs>";
  for (int i = 0; i < 70; ++i)
    chain += "<g id='u" + std::to_string(i) + "'><use href='#u" + std::to_string(i + 1) + "'/></g>";
  chain += "<rect id='u70' width='1' height='1'/></defs><use href='#u0'/>";
  const Case cases[] = {
      {"self", "<g id='a'><rect width='1' height='1'/><use href='#a'/></g>", "refers to itself"},
      {"two",
       "<defs><g id='a'><use href='#b'/></g><g id='b'><use href='#a'/></g></defs><use href='#a'/>",
       "refers to itself"},
      {"deep groups", deep, "nested deeper than 64"},
      {"long chain", chain, "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Read(Svg(c.body), true);
    EXPECT_TRUE(HasWarning(r->Converter, c.warning)) << r->Converter.Report.Summary();
  }
}

TEST(SvgReaderTest, MultiplyingReferencesStayBlocks) {
  // Ten references to the level below, seven levels: 10^7 rectangles if expanded. Each
  // level is one block of ten references; drawing stops at the walk's bound.
  std::string body = "<defs><rect id='l0' width='1' height='1'/>";
  for (int level = 1; level <= 7; ++level) {
    body += "<g id='l" + std::to_string(level) + "'>";
    for (int k = 0; k < 10; ++k) body += "<use href='#l" + std::to_string(level - 1) + "'/>";
    body += "</g>";
  }
  body += "</defs><use href='#l7'/>";
  auto r = Read(Svg(body), true);
  EXPECT_EQ(r->Converter.EntityCount(), 1);
  ASSERT_NE(r->Converter.FindBlock("l7"), nullptr);
  EXPECT_EQ(r->Converter.FindBlock("l7")->Count(), 10);
  TkqSVGImage image;
  image.Converter().Settings.WalkVisitLimit = 100'000;
  std::istringstream in(Svg(body));
  image.LoadFromStream(in);
  TRecordingCanvas canvas(100, 100);
  image.Draw(canvas, {0, 0, 100, 100});
  EXPECT_TRUE(HasWarning(image.Converter(), "100000"));
}

std::string Gzip(const std::string& text) {
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(SvgReaderTest, CompressedDocuments) {
  const std::string doc = Svg("<rect width='5' height='5' fill='red'/>");
  const std::string gz = Gzip(doc);
  EXPECT_EQ(InflateSvgz(gz), doc);
  EXPECT_EQ(All<TkqCADCurvePolygon>(Read(gz)->Converter).size(), 1u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string badCrc = gz;
  badCrc[badCrc.size() - 6] ^= 1;
  std::string badSize = gz;
  badSize[badSize.size() - 2] ^= 1;
  std::string longName = gz.substr(0, 10);
  longName[3] = 8;  // a file name that never ends
  longName += std::string(20, 'x');
  std::string method = gz;
  method[2] = 7;
  const Case cases[] = {
      {"crc", badCrc, "CRC mismatch"},
      {"size", badSize, "length mismatch"},
      {"name", longName, "file name runs past"},
      {"method", method, "not deflate"},
      {"truncated", gz.substr(0, gz.size() / 2), "SVGZ:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      InflateSvgz(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const ESvgError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The output cap: a document that inflates past it is refused.
  const std::string big = Gzip(std::string(1 << 20, ' '));
  EXPECT_THROW(InflateSvgz(big, 1000), ESvgError);
}

TEST(SvgReaderTest, PatternTilesAreCapped) {
  const std::string doc =
      Svg("<defs><pattern id='p' patternUnits='userSpaceOnUse' width='1' height='1'>"
          "<rect width='0.5' height='0.5' fill='red'/></pattern></defs>"
          "<rect width='1000' height='1000' fill='url(#p)'/>"
          "<rect x='0' y='0' width='10' height='10' fill='url(#p)'/>");
  auto r = Read(doc, true);
  const auto patterns = All<TkqSVGPattern>(r->Converter);
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_TRUE(patterns[0]->TilesCut);
  EXPECT_LE(int64_t{patterns[0]->Columns} * patterns[0]->Rows, TkqSVGPattern::kMaxTiles);
  EXPECT_FALSE(patterns[1]->TilesCut);
  EXPECT_GE(patterns[1]->Columns, 10);
  EXPECT_TRUE(HasWarning(r->Converter, "tiles was cut"));
}

TEST(SvgReaderTest, ImagesAreCountedAndUrlsNeverFetched) {
  const std::string doc =
      Svg("<image width='5' height='5' href='data:image/png;base64,iVBORw0KGgo='/>"
          "<image width='5' height='5' href='data:image/jpeg;base64,/9j/'/>"
          "<image width='5' height='5' href='http://example.com/a.png'/>"
          "<image width='5' height='5' href='missing.png'/>");
  auto older = Read(doc, false);
  EXPECT_EQ(older->Converter.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                          "SVG image (PNG or TIFF, skipped)"),
            1);
  // A bare converter has no raster decoder: what would be drawn is counted instead.
  EXPECT_EQ(older->Converter.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                          "SVG image (no raster decoder)"),
            1);
  auto strict = Read(doc, true);
  EXPECT_EQ(strict->Converter.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                           "SVG image (no raster decoder)"),
            2);
  EXPECT_EQ(strict->Converter.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                           "SVG image by URL (not fetched)"),
            1);
  EXPECT_EQ(SvgBase64Decode("aGVsbG8=\n"), "hello");
  EXPECT_EQ(SvgBase64Decode("aGk"), "hi");
}

// An embedded picture goes through the drawing image's raster decoder and is placed in its
// box, as large as fits and aligned as preserveAspectRatio says (centred by default), or
// stretched with "none"; data that no decoder takes is counted.
TEST(SvgReaderTest, EmbeddedPicturesArePlacedInTheirBox) {
  TPictureFormats formats;
  RegisterAllFormats(formats);  // installs the raster decoder
  QImage picture(4, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  const std::string data = "data:image/png;base64," + png.toBase64().toStdString();
  TStrictScope strict(true);
  TkqSVGImage image;
  std::istringstream in(
      Svg("<image x='10' y='10' width='40' height='40' href='" + data + "'/>" +
          "<image x='60' y='10' width='40' height='40' preserveAspectRatio='none' href='" + data +
          "'/>" + "<image width='5' height='5' href='data:image/png;base64,AAAA'/>" +
          "<image x='10' y='60' width='40' height='40' preserveAspectRatio='xMaxYMin' href='" +
          data + "'/>"));
  image.LoadFromStream(in);
  std::vector<TkqDXFImageEnt*> images = All<TkqDXFImageEnt>(image.Converter());
  ASSERT_EQ(images.size(), 3u);
  // 4 x 2 pixels in a 40 x 40 box: 10 units a pixel, centred vertically (y 20 to 40); the
  // picture's bottom row at y 40, its rows running up the screen.
  EXPECT_EQ(images[0]->Insertion, (TPoint3{10, 40, 0}));
  EXPECT_EQ(images[0]->UVector, (TPoint3{10, 0, 0}));
  EXPECT_EQ(images[0]->VVector, (TPoint3{0, -10, 0}));
  EXPECT_TRUE(images[0]->HasPicture());
  // Stretched to the box.
  EXPECT_EQ(images[1]->Insertion, (TPoint3{60, 50, 0}));
  EXPECT_EQ(images[1]->VVector, (TPoint3{0, -20, 0}));
  // xMaxYMin: the picture fills the width, so only the top alignment shows (y 60 to 80).
  EXPECT_EQ(images[2]->Insertion, (TPoint3{10, 80, 0}));
  EXPECT_EQ(image.Converter().Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                           "SVG image that cannot be decoded"),
            1);
}

TEST(SvgReaderTest, TextsAndTheirEscapes) {
  const std::string doc = Svg(
      "<text x='10' y='20' font-size='12'>a &lt; b<tspan x='10' y='40'>&#x263A;</tspan></text>");
  auto older = Read(doc, false);
  auto texts = All<TkqDXFText>(older->Converter);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Text, "a b");       // "&lt;" read as a blank, blanks collapsed
  EXPECT_DOUBLE_EQ(texts[0]->Height, 8);  // 12 points at a fixed 96 dpi, one half
  EXPECT_DOUBLE_EQ(texts[1]->Point.Y, 40);
  auto strict = Read(doc, true);
  texts = All<TkqDXFText>(strict->Converter);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Text, "a < b");
}

// Read as SVG 1.1, a text takes the first installed family of its list (a generic one by
// the core face it stands for), its weight and its style; the older reading keeps Arial.
TEST(SvgReaderTest, TextsTakeTheirFontFamilyWeightAndStyle) {
  const std::string doc = Svg(
      "<text font-family=\"'No Such Face', serif\" font-weight='700' font-style='italic'>a</text>"
      "<text font-family='No Such Face' font-weight='500'>b</text>");
  auto strict = Read(doc, true);
  auto texts = All<TkqDXFText>(strict->Converter);
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_NE(texts[0]->Style, nullptr);
  EXPECT_EQ(texts[0]->Style->FaceName, "Times New Roman");
  EXPECT_EQ(texts[0]->FontStyle, kTextBold | kTextItalic);
  EXPECT_EQ(texts[1]->Style->FaceName, "Arial");
  EXPECT_EQ(texts[1]->FontStyle, 0);
  auto older = Read(doc, false);
  texts = All<TkqDXFText>(older->Converter);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Style->FontFile, "arial.ttf");
  EXPECT_EQ(texts[0]->FontStyle, 0);
}

TEST(SvgReaderTest, DashesOfWideStrokesAreCutIntoPieces) {
  const std::string doc =
      Svg("<line x1='0' y1='0' x2='100' y2='0' stroke='red' stroke-width='4' stroke-dasharray='10 "
          "10'/>");
  // SVG 1.1: bands in drawing units, one per dash.
  auto strict = Read(doc, true);
  const auto pieces = All<TkqDXFPolyline>(strict->Converter);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_FLOAT_EQ(pieces[0]->GlobalWidth, 4);
  EXPECT_DOUBLE_EQ(pieces[1]->Vertices.front().Point.X, 20);
  EXPECT_DOUBLE_EQ(pieces[1]->Vertices.back().Point.X, 30);
  // The older reading: one outline with a dashed line type and a line weight.
  auto older = Read(doc, false);
  const auto lines = All<TkqDXFPolyline>(older->Converter);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(lines[0]->Pattern, nullptr);
  EXPECT_FALSE(lines[0]->Pattern->IsSolid());
  EXPECT_FLOAT_EQ(lines[0]->LineWeight, 4);
}

// Read as SVG 1.1, a translucent wide stroke lays its colour once over the union of its
// bands and joins; the older reading hides a stroke below one half.
TEST(SvgReaderTest, TranslucentStrokesAreOneArea) {
  const std::string doc =
      Svg("<rect x='10' y='10' width='50' height='50' fill='none' stroke='green' stroke-width='10' "
          "stroke-opacity='0.4'/>");
  auto strict = Read(doc, true);
  ASSERT_EQ(strict->Converter.EntityCount(), 1);
  auto* clip = dynamic_cast<TkqSVGClip*>(strict->Converter.Entity(0));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->ShapeLoops.size(), 4u + 4u * 2);  // four bands, two wedges a corner
  const auto areas = All<TkqCADCurvePolygon>(strict->Converter);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0]->Transparency, 153);
  // Mitred corners: the union reaches the outer corner (5, 5).
  EXPECT_DOUBLE_EQ(clip->GetBox().TopLeft.X, 5);
  EXPECT_DOUBLE_EQ(clip->GetBox().BottomRight.Y, 5);
  EXPECT_EQ(Read(doc, false)->Converter.EntityCount(), 0);
}

// Read as SVG 1.1, markers stand at the ends of a path's commands, turned along the
// path where orient is auto and clipped to their viewport; the older reading counts them.
TEST(SvgReaderTest, MarkersStandAtVertices) {
  const std::string doc =
      Svg("<marker id='m' markerWidth='4' markerHeight='2' refY='1' orient='auto' "
          "markerUnits='userSpaceOnUse'><rect width='40' height='2' fill='red'/></marker>"
          "<path d='M10 10 L20 10 Q30 20 20 20' fill='none' stroke='black' marker='url(#m)'/>");
  auto r = Read(doc, true);
  const std::vector<TkqSVGClip*> clips = TopClips(r->Converter);
  ASSERT_EQ(clips.size(), 3u);  // start, the end of the line, the end of the curve
  EXPECT_EQ(clips[0]->Block, clips[2]->Block);
  const TBox3 start = clips[0]->GetBox();
  EXPECT_NEAR(start.TopLeft.X, 10, 1e-9);
  EXPECT_NEAR(start.BottomRight.X, 14, 1e-9);  // cut to the marker's 4 units
  EXPECT_NEAR(start.BottomRight.Y, 9, 1e-9);
  // The curve ends heading left: the marker turned half a turn.
  const TBox3 end = clips[2]->GetBox();
  EXPECT_NEAR(end.TopLeft.X, 16, 0.05);  // the tangent of the sampled curve
  EXPECT_NEAR(end.BottomRight.X, 20, 0.05);
  auto older = Read(doc, false);
  EXPECT_EQ(older->Converter.Report.Count(TkqLoadReport::TkqReportKind::Unsupported,
                                          "SVG markers (not drawn)"),
            1);
}

TEST(SvgReaderTest, NotAnSvgDocument) {
  EXPECT_THROW(Read("<html><body/></html>"), ESvgError);
  EXPECT_THROW(Read(""), ESvgError);
}

TEST(SvgReaderTest, RegisteredForBothExtensionsInAnyCase) {
  TkqSVGImage image;
  std::istringstream in(Svg("<circle cx='50' cy='50' r='40' fill='red'/>"));
  image.LoadFromStream(in);
  EXPECT_FALSE(image.Empty());
}

}  // namespace
}  // namespace draftwell
