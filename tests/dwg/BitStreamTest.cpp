#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DwgTestFile.h"
#include "dwg/BitStream.h"

namespace draftwell {
namespace {

using test::TBitWriter;

TBitReader ReaderOf(const std::vector<uint8_t>& bytes, TdwgRelease release = TdwgRelease::R2000) {
  return TBitReader(bytes.data(), bytes.size(), release);
}

TEST(BitStreamTest, BitCodedValuesFollowTheirTwoBitCodes) {
  // BS code 3 is 256 but BL code 3 is 0; BD codes 1, 2 and 3 are 1.0, 0.0 and 0.0.
  TBitWriter w;
  w.BB(3);  // BS
  w.BB(3);  // BL
  w.BB(1);  // BD
  w.BB(2);  // BD
  w.BB(3);  // BD
  w.BB(1);  // BS with one unsigned byte
  w.RC(200);
  w.BB(0);  // BS with a full, signed short
  w.RS(0xFFFE);
  w.BB(1);  // BL with one byte
  w.RC(0xFF);
  const auto bytes = w.Bytes();
  TBitReader r = ReaderOf(bytes);
  EXPECT_EQ(r.BS(), 256);
  EXPECT_EQ(r.BL(), 0);
  EXPECT_EQ(r.BD(), 1.0);
  EXPECT_EQ(r.BD(), 0.0);
  EXPECT_EQ(r.BD(), 0.0);
  EXPECT_EQ(r.BS(), 200);
  EXPECT_EQ(r.BS(), -2);
  EXPECT_EQ(r.BL(), 255);
  EXPECT_FALSE(r.Failed());
}

TEST(BitStreamTest, RawDoublesOutOfRangeReadAsZero) {
  const double cases[] = {1e200, -1e102, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (double v : cases) {
    SCOPED_TRACE(v);
    TBitWriter w;
    w.RD(v);
    w.BB(0);
    w.RD(v);
    const auto bytes = w.Bytes();
    TBitReader r = ReaderOf(bytes);
    EXPECT_EQ(r.RD(), 0.0);
    EXPECT_EQ(r.BD(), 0.0);
  }
  TBitWriter w;
  w.RD(1e101);
  const auto bytes = w.Bytes();
  EXPECT_EQ(ReaderOf(bytes).RD(), 1e101);
}

TEST(BitStreamTest, ByteAtAnOddBitOffsetSpansTwoMemoryBytes) {
  // Three bits of padding, then 0xA5: the low five bits of the first byte and the high
  // three of the second.
  const std::vector<uint8_t> bytes = {0b00010100, 0b10100000};
  TBitReader r = ReaderOf(bytes);
  r.Skip(3);
  EXPECT_EQ(r.RC(), 0xA5);
  EXPECT_EQ(r.Position(), 11u);
}

TEST(BitStreamTest, DefaultedDoublePatchesTheDefaultsBytes) {
  const double def = 1234.5678;
  uint64_t defBits;
  std::memcpy(&defBits, &def, sizeof defBits);
  TBitWriter w;
  w.BB(0);
  w.BB(2);  // bytes 4-5, then 0-3; bytes 6-7 stay
  w.RC(0x11);
  w.RC(0x22);
  w.RL(0x33445566);
  w.BB(1);  // bytes 0-3
  w.RL(0x01020304);
  w.BB(3);
  w.RD(-7.25);
  const auto bytes = w.Bytes();
  TBitReader r = ReaderOf(bytes);
  EXPECT_EQ(r.DD(def), def);
  const uint64_t expected2 = (defBits & 0xFFFF000000000000ull) | 0x0000221133445566ull;
  double v2;
  std::memcpy(&v2, &expected2, sizeof v2);
  EXPECT_EQ(r.DD(def), v2);
  const uint64_t expected1 = (defBits & 0xFFFFFFFF00000000ull) | 0x01020304ull;
  double v1;
  std::memcpy(&v1, &expected1, sizeof v1);
  EXPECT_EQ(r.DD(def), v1);
  EXPECT_EQ(r.DD(def), -7.25);
}

TEST(BitStreamTest, ThicknessAndExtrusionHaveAShortFormFromRelease2000) {
  TBitWriter w;
  w.B(1);  // thickness 0
  w.B(1);  // extrusion (0, 0, 1)
  w.B(0);
  w.BD(2.5);
  const auto bytes = w.Bytes();
  TBitReader r = ReaderOf(bytes);
  EXPECT_EQ(r.BT(), 0.0);
  EXPECT_EQ(r.BE(), (TPoint3{0, 0, 1}));
  EXPECT_EQ(r.BT(), 2.5);

  // Release 14 has no flag bits: a BD (code 1 = 1.0), then three BD.
  TBitWriter old;
  old.BD(1.0);
  old.BD(0.0);
  old.BD(-1.0);
  old.BD(0.0);
  const auto oldBytes = old.Bytes();
  TBitReader r14 = ReaderOf(oldBytes, TdwgRelease::R14);
  EXPECT_EQ(r14.BT(), 1.0);
  EXPECT_EQ(r14.BE(), (TPoint3{0, -1, 0}));
  EXPECT_FALSE(r14.Failed());
}

TEST(BitStreamTest, HandleReferencesResolveAgainstTheObjectsHandle) {
  struct Case {
    int code;
    uint32_t value;
    uint32_t expected;
  };
  const Case cases[] = {{6, 0, 0x2B},  {8, 0, 0x29},    {10, 3, 0x2D},
                        {12, 3, 0x27}, {5, 0x10, 0x10}, {3, 0x1234, 0x1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TBitWriter w;
    w.H(c.code, c.value);
    const auto bytes = w.Bytes();
    TBitReader r = ReaderOf(bytes);
    const TdwgHandleRef ref = r.H(0x2A);
    EXPECT_EQ(ref.Code, c.code);
    EXPECT_EQ(ref.Handle, c.expected);
  }
}

TEST(BitStreamTest, ColoursOfRelease2004CarryTrueColoursAndNames) {
  // A table's colour: index, colour value, then the names its flags announce.
  TBitWriter w;
  w.BS(0);
  w.BL(static_cast<int32_t>(0xC2FF8040));
  w.RC(3);
  w.TV("Red");
  w.TV("Book");
  w.BS(0);
  w.BL(static_cast<int32_t>(0xC3000004));
  w.RC(0);
  w.BS(7);
  // An entity's colour: the index's high bits say what follows.
  w.BS(0x8000 | 0x2000 | 0x4000 | 5);
  w.BL(static_cast<int32_t>(0xC2102030));
  w.BL(0x02000080);  // transparency
  w.BS(256);
  const auto bytes = w.Bytes();
  TBitReader r2004 = ReaderOf(bytes, TdwgRelease::R2004);
  uint32_t trueColor = 0;
  EXPECT_EQ(r2004.CMC(&trueColor), 0);
  EXPECT_EQ(trueColor, 0xC2FF8040u);
  EXPECT_EQ(r2004.CMC(&trueColor), 4);  // an index in the colour value
  EXPECT_EQ(r2004.BS(), 7);
  bool book = false;
  EXPECT_EQ(r2004.ENC(&trueColor, &book), 5);
  EXPECT_EQ(trueColor, 0xC2102030u);
  EXPECT_TRUE(book);
  EXPECT_EQ(r2004.ENC(&trueColor, &book), 256);
  EXPECT_FALSE(book);
  EXPECT_FALSE(r2004.Failed());
  TBitReader r2000 = ReaderOf(bytes);
  r2000.CMC();
  EXPECT_NE(r2000.CMC(), 7);  // release 2000 reads the long as the next value
}

TEST(BitStreamTest, ReadsPastTheEndReturnZeroAndStayFailed) {
  TBitWriter w;
  w.RC(0xFF);
  w.BB(0);
  w.RS(7);
  const auto bytes = w.Bytes();  // 8 + 2 + 16 bits in four bytes
  TBitReader r = ReaderOf(bytes);
  r.Limit(20);  // the short is cut
  EXPECT_EQ(r.RC(), 0xFF);
  EXPECT_EQ(r.BS(), 0);
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Position(), r.End());
  // Everything after an overrun reads as nothing, also values that would fit.
  EXPECT_EQ(r.B(), 0);
  EXPECT_EQ(r.RD(), 0.0);
  EXPECT_EQ(r.H(0x10).Handle, 0u);
  EXPECT_TRUE(r.Failed());
}

TEST(BitStreamTest, TextLongerThanTheDataIsRefusedBeforeAllocating) {
  TBitWriter w;
  w.BS(30000);
  w.RC('A');
  const auto bytes = w.Bytes();
  TBitReader r = ReaderOf(bytes);
  EXPECT_EQ(r.TV(), "");
  EXPECT_TRUE(r.Failed());

  TBitWriter ok;
  ok.TV("LAYER");
  ok.BS(-3);  // a negative length is no length
  const auto okBytes = ok.Bytes();
  TBitReader r2 = ReaderOf(okBytes);
  EXPECT_EQ(r2.TV(), "LAYER");
  EXPECT_FALSE(r2.Failed());
  EXPECT_EQ(r2.TV(), "");
  EXPECT_TRUE(r2.Failed());
}

TEST(BitStreamTest, CountsAreCheckedAgainstTheBitsLeft) {
  const std::vector<uint8_t> bytes(10, 0);
  TBitReader r = ReaderOf(bytes);
  EXPECT_TRUE(r.FitsCount(10, 8));
  EXPECT_TRUE(r.FitsCount(0, 64));
  EXPECT_FALSE(r.Failed());
  EXPECT_FALSE(r.FitsCount(0xFFFFFFFFull, 1u << 20));  // no overflow in the product
  EXPECT_TRUE(r.Failed());
}

TEST(BitStreamTest, ModularNumbers) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t mc;
    int32_t signedMc;
  };
  const Case cases[] = {
      {{0x41}, 0x41, -1},
      {{0x81, 0x01}, 129, 129},
      {{0x05}, 5, 5},
      {{0xFF, 0x7F}, 0x3FFF, -0x7F - (0x3F << 7)},
      {{0x80, 0x80, 0x80, 0x80, 0x01}, 1u << 28, 1 << 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mc);
    TByteReader a(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(a.MC(), c.mc);
    EXPECT_FALSE(a.Failed());
    TByteReader b(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(b.SignedMC(), c.signedMc);
    EXPECT_TRUE(b.AtEnd());
  }
  // A number whose continuation bit runs off the data is an error, not a read beyond it.
  const std::vector<uint8_t> cut = {0x80, 0x80};
  TByteReader r(cut.data(), cut.size());
  r.MC();
  EXPECT_TRUE(r.Failed());
}

TEST(BitStreamTest, ModularShortGivesTheObjectSize) {
  const std::vector<uint8_t> one = {0x34, 0x12};
  TByteReader a(one.data(), one.size());
  EXPECT_EQ(a.MS(), 0x1234u);
  EXPECT_EQ(a.Position(), 2u);
  // Two words: the first has bit 15 set and gives the low 15 bits.
  const std::vector<uint8_t> two = {0x01, 0x80, 0x02, 0x00};
  TByteReader b(two.data(), two.size());
  EXPECT_EQ(b.MS(), 1u + (2u << 15));
  EXPECT_EQ(b.Position(), 4u);
}

TEST(BitStreamTest, CheckValueIsTheFormatsCrc16) {
  const char* text = "123456789";
  EXPECT_EQ(DwgCrc(reinterpret_cast<const uint8_t*>(text), 9, 0), 0xBB3D);
  EXPECT_EQ(DwgCrc(nullptr, 0, 0xC0C1), 0xC0C1);
}

}  // namespace
}  // namespace draftwell
