// Binary DXF: pairs written in binary come back as text DXF writes them, a binary file
// loads as its text form does, a cut file keeps what was whole and says where it ends,
// and bytes that only look binary are refused by name.

#include "dxf/DXFBinary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "TestSupport.h"
#include "dxf/DXF.h"
#include "geometry/TextHelpers.h"
#include "model/Curves.h"
#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {
namespace {

// A pair as a test writes it: the code, how the binary form stores the value (s string,
// d double, h 16-bit, i 32-bit, l 64-bit integer, b boolean byte, x chunk given in hex)
// and the value as text DXF holds it.
struct Pair {
  int code;
  char type;
  std::string text;
};

template <typename T>
void PutLittleEndian(std::string& out, T value) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// The bytes of a binary DXF holding the pairs: one-byte codes (255 announcing a
// two-byte one) as release 12 writes them, or two-byte codes as release 13 and later do.
std::string Binary(const std::vector<Pair>& pairs, bool twoByteCodes) {
  std::string out(TdxfBinaryTokenizer::kSignature);
  for (const Pair& p : pairs) {
    if (twoByteCodes) {
      PutLittleEndian<uint16_t>(out, static_cast<uint16_t>(p.code));
    } else if (p.code < 255) {
      out += static_cast<char>(p.code);
    } else {
      out += '\xFF';
      PutLittleEndian<uint16_t>(out, static_cast<uint16_t>(p.code));
    }
    switch (p.type) {
      case 'd':
        PutLittleEndian(out, std::bit_cast<uint64_t>(std::stod(p.text)));
        break;
      case 'h':
        PutLittleEndian(out, static_cast<int16_t>(std::stoi(p.text)));
        break;
      case 'i':
        PutLittleEndian(out, static_cast<int32_t>(std::stol(p.text)));
        break;
      case 'l':
        PutLittleEndian(out, static_cast<int64_t>(std::stoll(p.text)));
        break;
      case 'b':
        out += static_cast<char>(std::stoi(p.text));
        break;
      case 'x':
        out += static_cast<char>(p.text.size() / 2);
        for (size_t i = 0; i < p.text.size(); i += 2)
          out += static_cast<char>(std::stoi(p.text.substr(i, 2), nullptr, 16));
        break;
      default:
        out += p.text;
        out += '\0';
    }
  }
  return out;
}

std::string Text(const std::vector<Pair>& pairs) {
  std::string out;
  for (const Pair& p : pairs) out += std::to_string(p.code) + "\n" + p.text + "\n";
  return out;
}

// A small drawing: header, a layer, and entities with children.
const std::vector<Pair>& Drawing() {
  static const std::vector<Pair> pairs = {
      {0, 's', "SECTION"},  {2, 's', "HEADER"},   {9, 's', "$ACADVER"}, {1, 's', "AC1009"},
      {9, 's', "$LTSCALE"}, {40, 'd', "2.5"},     {0, 's', "ENDSEC"},   {0, 's', "SECTION"},
      {2, 's', "TABLES"},   {0, 's', "TABLE"},    {2, 's', "LAYER"},    {70, 'h', "1"},
      {0, 's', "LAYER"},    {2, 's', "WALLS"},    {62, 'h', "-3"},      {70, 'h', "0"},
      {0, 's', "ENDTAB"},   {0, 's', "ENDSEC"},   {0, 's', "SECTION"},  {2, 's', "ENTITIES"},
      {0, 's', "LINE"},     {8, 's', "WALLS"},    {10, 'd', "1.5"},     {20, 'd', "-0.1"},
      {11, 'd', "1e+20"},   {21, 'd', "4"},       {1001, 's', "APP"},   {1070, 'h', "7"},
      {1040, 'd', "0.25"},  {0, 's', "POLYLINE"}, {66, 'h', "1"},       {0, 's', "VERTEX"},
      {10, 'd', "2"},       {0, 's', "VERTEX"},   {10, 'd', "3"},       {0, 's', "SEQEND"},
      {0, 's', "CIRCLE"},   {10, 'd', "5"},       {40, 'd', "0.75"},    {0, 's', "ENDSEC"},
      {0, 's', "EOF"}};
  return pairs;
}

TEST(DXFBinaryTest, ValuesComeBackAsTextDxfWritesThem) {
  const std::vector<Pair> pairs = {
      {0, 's', "SECTION"}, {2, 's', "ENTITIES"},     {999, 's', "a comment"},
      {5, 's', "2F"},      {10, 'd', "1.5"},         {20, 'd', "-0.1"},
      {30, 'd', "1e+20"},  {40, 'd', "0"},           {62, 'h', "-1"},
      {70, 'h', "32767"},  {90, 'i', "-2147483648"}, {160, 'l', "1099511627776"},
      {280, 'h', "2"},     {290, 'b', "1"},          {310, 'x', "0A1BFF"},
      {330, 's', "1F"},    {370, 'h', "-3"},         {420, 'i', "1193046"},
      {1000, 's', ""},     {1004, 'x', ""},          {1010, 'd', "3"},
      {1040, 'd', "0.5"},  {1070, 'h', "12"},        {1071, 'i', "99999"},
      {0, 's', "EOF"}};
  for (bool twoByteCodes : {false, true}) {
    SCOPED_TRACE(twoByteCodes ? "two-byte codes" : "one-byte codes");
    const TdxfBinaryText text = BinaryDxfToText(Binary(pairs, twoByteCodes));
    EXPECT_EQ(text.Text, Text(pairs));
    EXPECT_TRUE(text.StartsWithRecord);
    EXPECT_FALSE(text.Cut);
  }
}

TEST(DXFBinaryTest, LineBreaksInStringsAndBytesAfterTheEndDoNotBecomePairs) {
  std::string binary =
      Binary({{0, 's', "SECTION"}, {1, 's', "two\r\nlines\n"}, {0, 's', "EOF"}}, false);
  const std::string after = "\x01garbage";
  binary += after;
  const TdxfBinaryText text = BinaryDxfToText(binary);
  EXPECT_EQ(text.Text, "0\nSECTION\n1\ntwo^M^Jlines^J\n0\nEOF\n");
  EXPECT_EQ(text.End, binary.size() - after.size());
}

TEST(DXFBinaryTest, ADrawingLoadsAsItsTextFormDoes) {
  TkqConverterRef fromText = test::LoadDxfText(Text(Drawing()));
  for (bool twoByteCodes : {false, true}) {
    SCOPED_TRACE(twoByteCodes ? "two-byte codes" : "one-byte codes");
    TkqConverterRef conv = MakeConverter();
    LoadDXF(*conv, Binary(Drawing(), twoByteCodes));
    ASSERT_EQ(conv->EntityCount(), 3);
    const auto* line = dynamic_cast<TkqDXFLine*>(conv->Entity(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Point1.X, 1.5);
    EXPECT_EQ(line->Point1.Y, -0.1);
    EXPECT_EQ(line->Point2.X, dynamic_cast<TkqDXFLine*>(fromText->Entity(0))->Point2.X);
    EXPECT_EQ(line->GetLayer(), conv->FindLayer("WALLS"));
    const auto* polyline = dynamic_cast<TkqDXFPolyline*>(conv->Entity(1));
    ASSERT_NE(polyline, nullptr);
    EXPECT_EQ(polyline->Vertices.size(), 2u);
    EXPECT_NE(dynamic_cast<TkqDXFCircle*>(conv->Entity(2)), nullptr);
    // The source is the text form: header variables and record names are read from it.
    EXPECT_EQ(std::string(TrimText(conv->HeaderValue("$ACADVER", 1))), "AC1009");
    EXPECT_EQ(conv->LineTypeScale(), 2.5);
    EXPECT_EQ(conv->Entity(2)->GetEntityName(), "CIRCLE");
    EXPECT_EQ(conv->Source(), Text(Drawing()));
    EXPECT_TRUE(conv->Report.Warnings().empty());
    EXPECT_EQ(conv->Report.Summary(), fromText->Report.Summary());
  }
}

TEST(DXFBinaryTest, ACutFileKeepsWhatWasWholeAndSaysWhereItEnds) {
  const std::string full = Binary(Drawing(), true);
  // Cut inside the circle's radius: the line and the polyline are whole, the circle has
  // its centre; the warning names the circle and the pair the bytes end in.
  const std::string radius = std::string("\x28\x00", 2);
  const size_t radiusPair = full.rfind(radius);
  ASSERT_NE(radiusPair, std::string::npos);
  {
    TkqConverterRef conv = MakeConverter();
    LoadDXF(*conv, full.substr(0, radiusPair + 5));
    ASSERT_EQ(conv->EntityCount(), 3);
    EXPECT_EQ(dynamic_cast<TkqDXFPolyline*>(conv->Entity(1))->Vertices.size(), 2u);
    ASSERT_EQ(conv->Report.Warnings().size(), 1u);
    EXPECT_EQ(conv->Report.Warnings()[0],
              "file ends inside CIRCLE at byte " + std::to_string(radiusPair));
  }
  // Every cut after the first record loads without an error and never more than the
  // whole file holds; a cut inside a pair always says that the file ends early.
  const size_t entities = full.find("ENTITIES");
  int previous = 0;
  for (size_t cut = entities; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string bytes = full.substr(0, cut);
    TkqConverterRef conv = MakeConverter();
    LoadDXF(*conv, bytes);
    EXPECT_FALSE(conv->Progress.Loading);
    EXPECT_GE(conv->EntityCount(), previous);
    EXPECT_LE(conv->EntityCount(), 3);
    previous = conv->EntityCount();
    const auto& warnings = conv->Report.Warnings();
    if (BinaryDxfToText(bytes).Cut) {
      EXPECT_EQ(warnings.size(), 1u);
    }
    for (const std::string& w : warnings)
      EXPECT_TRUE(w.starts_with("file ends inside ") && w.find(" at byte ") != std::string::npos)
          << w;
  }
}

TEST(DXFBinaryTest, BytesThatOnlyLookBinaryAreRefusedByName) {
  const std::string signature(TdxfBinaryTokenizer::kSignature);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"signature only", signature,
       "not a DXF file: the binary DXF holds nothing after its signature"},
      {"zero bytes after the signature", signature + std::string(40, '\0'),
       "not a DXF file: the binary DXF does not start with a record at byte 22"},
      {"first pair cut", signature + std::string("\0SECT", 5),
       "not a DXF file: the binary DXF does not start with a record at byte 22"},
      {"line end changed by a text-mode copy",
       "AutoCAD Binary DXF\n\x1a" + Binary(Drawing(), false).substr(22),
       "not a DXF file: the \"AutoCAD Binary DXF\" signature is damaged (a copy made in text "
       "mode changes its control bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkqConverterRef conv = MakeConverter();
    try {
      LoadDXF(*conv, c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const EdxfError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(conv->Progress.Loading);
    EXPECT_EQ(conv->EntityCount(), 0);
  }
}

TEST(DXFBinaryTest, AStopWhileConvertingEndsTheLoad) {
  std::vector<Pair> pairs = {{0, 's', "SECTION"}, {2, 's', "ENTITIES"}};
  for (int i = 0; i < 20000; ++i) {
    pairs.push_back({0, 's', "LINE"});
    pairs.push_back({10, 'd', std::to_string(i)});
  }
  pairs.push_back({0, 's', "EOF"});
  TkqConverterRef conv = MakeConverter();
  int calls = 0;
  conv->OnProgress = [&calls](TkqDXFConverter& c) {
    if (++calls == 2) c.StopLoading();
  };
  LoadDXF(*conv, Binary(pairs, true));
  EXPECT_LT(conv->EntityCount(), 20000);
  EXPECT_LT(conv->Source().size(), Text(pairs).size());
  EXPECT_FALSE(conv->Progress.Loading);
}

}  // namespace
}  // namespace draftwell
