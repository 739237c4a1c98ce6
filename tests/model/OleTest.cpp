// OLE frames: the compound file an embedded object is saved in, read without OLE, and the
// presentation picture found in it; the hexadecimal chunks a frame is read from.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/CompoundFile.h"
#include "model/Ole.h"

namespace draftwell {
namespace {

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint32_t kEnd = 0xFFFFFFFE;

// A compound file of 512-byte sectors: sector 0 the allocation table, 1 the directory, 2
// the mini table, then the mini stream, then the large streams, each contiguous.
struct TStream {
  std::u16string Name;
  std::string Data;
};

struct TBuilt {
  std::string Bytes;
  // Where things are, so a test can damage them.
  size_t FatAt = 0;         // file offset of the allocation table
  uint32_t FirstLarge = 0;  // first sector of the first large stream
  size_t DirectoryAt = 0;   // file offset of the directory
};

TBuilt BuildCompoundFile(const std::vector<TStream>& streams) {
  EXPECT_LE(streams.size(), 3u);  // one directory sector: root and three streams
  std::string mini, miniFat(512, '\xFF');
  std::vector<std::string> large;
  std::vector<uint32_t> starts;
  uint32_t miniSectors = 0;
  for (const TStream& s : streams) {
    if (s.Data.size() < 4096) {
      const uint32_t n = static_cast<uint32_t>((s.Data.size() + 63) / 64);
      starts.push_back(s.Data.empty() ? kEnd : miniSectors);
      for (uint32_t i = 0; i < n; ++i)
        Put32(miniFat, 4 * (miniSectors + i), i + 1 < n ? miniSectors + i + 1 : kEnd);
      miniSectors += n;
      mini += s.Data;
      mini.resize(64 * miniSectors, '\0');
    } else {
      starts.push_back(0);  // set below
      large.push_back(s.Data);
    }
  }
  const uint32_t miniStreamSectors = static_cast<uint32_t>((mini.size() + 511) / 512);
  std::string fat(512, '\xFF');
  Put32(fat, 0, 0xFFFFFFFD);  // the table's own sector
  Put32(fat, 4, kEnd);        // directory
  Put32(fat, 8, kEnd);        // mini table
  uint32_t next = 3;
  for (uint32_t i = 0; i < miniStreamSectors; ++i, ++next)
    Put32(fat, 4 * next, i + 1 < miniStreamSectors ? next + 1 : kEnd);
  TBuilt out;
  out.FirstLarge = next;
  size_t largeIndex = 0;
  for (size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].Data.size() < 4096) continue;
    const uint32_t n = static_cast<uint32_t>((large[largeIndex++].size() + 511) / 512);
    starts[i] = next;
    for (uint32_t k = 0; k < n; ++k, ++next) Put32(fat, 4 * next, k + 1 < n ? next + 1 : kEnd);
  }

  std::string header(512, '\0');
  std::memcpy(header.data(), kCompoundFileSignature.data(), 8);
  Put16(header, 24, 0x3E);
  Put16(header, 26, 3);
  Put16(header, 28, 0xFFFE);
  Put16(header, 30, 9);
  Put16(header, 32, 6);
  Put32(header, 44, 1);  // one allocation sector
  Put32(header, 48, 1);  // directory
  Put32(header, 56, 4096);
  Put32(header, 60, 2);  // mini table
  Put32(header, 64, 1);
  Put32(header, 68, kEnd);
  for (size_t i = 0; i < 109; ++i) Put32(header, 76 + 4 * i, 0xFFFFFFFF);
  Put32(header, 76, 0);

  std::string dir(512, '\0');
  auto entry = [&](size_t i, std::u16string_view name, uint8_t type, uint32_t right, uint32_t child,
                   uint32_t start, uint32_t size) {
    const size_t at = 128 * i;
    for (size_t k = 0; k < name.size(); ++k) Put16(dir, at + 2 * k, name[k]);
    Put16(dir, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
    dir[at + 66] = static_cast<char>(type);
    Put32(dir, at + 68, 0xFFFFFFFF);
    Put32(dir, at + 72, right);
    Put32(dir, at + 76, child);
    Put32(dir, at + 116, start);
    Put32(dir, at + 120, size);
  };
  entry(0, u"Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1, mini.empty() ? kEnd : 3,
        static_cast<uint32_t>(mini.size()));
  for (size_t i = 0; i < streams.size(); ++i)
    entry(i + 1, streams[i].Name, 2,
          i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : 0xFFFFFFFF, 0xFFFFFFFF, starts[i],
          static_cast<uint32_t>(streams[i].Data.size()));

  out.Bytes = header + fat + dir + miniFat + mini;
  out.Bytes.resize(512 * (4 + miniStreamSectors), '\0');
  for (const std::string& l : large) {
    out.Bytes += l;
    out.Bytes.resize((out.Bytes.size() + 511) / 512 * 512, '\0');
  }
  out.FatAt = 512;
  out.DirectoryAt = 1024;
  return out;
}

// A presentation stream: standard clipboard format, no target device, content aspect.
std::string PresentationStream(uint32_t format, const std::string& data) {
  std::string s(40, '\0');
  Put32(s, 0, 0xFFFFFFFF);
  Put32(s, 4, format);
  Put32(s, 8, 4);   // target device size: none
  Put32(s, 12, 1);  // aspect
  Put32(s, 16, 0xFFFFFFFF);
  Put32(s, 20, 2);  // advf
  Put32(s, 28, 2540);
  Put32(s, 32, 1270);
  Put32(s, 36, static_cast<uint32_t>(data.size()));
  return s + data;
}

// The smallest Windows metafile: its header and the end record.
std::string TinyWmf() {
  std::string w(24, '\0');
  Put16(w, 0, 1);
  Put16(w, 2, 9);
  Put16(w, 4, 0x300);
  Put32(w, 6, 12);
  Put32(w, 18, 3);  // end record: 3 words, function 0
  return w;
}

std::string TinyBmp(size_t pad) {
  std::string b(54 + 4 + pad, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, 1);
  Put32(b, 22, 1);
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  return b;
}

TEST(CompoundFileTest, StreamsAreReadFromTheMiniStreamAndFromSectors) {
  const std::string small(300, 's');
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const TBuilt built = BuildCompoundFile({{u"Small", small}, {u"Big", big}});
  const TCompoundFile file(built.Bytes);
  const int64_t s = file.FindStream(u"SMALL");  // names ignore letter case
  const int64_t b = file.FindStream(u"Big");
  ASSERT_GE(s, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(file.ReadStream(static_cast<uint32_t>(s)), small);
  EXPECT_EQ(file.ReadStream(static_cast<uint32_t>(b)), big);
  EXPECT_EQ(file.FindStream(u"Missing"), -1);
}

TEST(CompoundFileTest, DamagedFilesGiveAnErrorThatSaysWhy) {
  struct Case {
    const char* name;
    void (*damage)(TBuilt&);
    const char* message;  // part of the error
  };
  const Case cases[] = {
      {"no signature", [](TBuilt& b) { b.Bytes[0] = 'X'; }, "no compound-file header"},
      {"large stream chain loops back to itself",
       [](TBuilt& b) { Put32(b.Bytes, b.FatAt + 4 * b.FirstLarge, b.FirstLarge); }, "loops"},
      {"directory in a sector past the end", [](TBuilt& b) { Put32(b.Bytes, 48, 4000); },
       "outside the file"},
      {"allocation sector past the end", [](TBuilt& b) { Put32(b.Bytes, 76, 70000); },
       "outside the file"},
      {"stream shorter than its size",
       [](TBuilt& b) { Put32(b.Bytes, b.FatAt + 4 * (b.FirstLarge + 3), kEnd); },
       "shorter than its size"},
      {"file cut inside a sector", [](TBuilt& b) { b.Bytes.resize(b.Bytes.size() - 100); },
       "ends inside sector"},
      {"size larger than the file",
       [](TBuilt& b) { Put32(b.Bytes, b.DirectoryAt + 256 + 120, 0x7FFFFFFF); },
       "larger than the file"},
      {"more allocation sectors than the file holds",
       [](TBuilt& b) { Put32(b.Bytes, 44, 1000000); }, "more allocation sectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBuilt built =
        BuildCompoundFile({{u"Small", std::string(100, 's')}, {u"Big", std::string(5000, 'b')}});
    c.damage(built);
    try {
      const TCompoundFile file(built.Bytes);
      const int64_t big = file.FindStream(u"Big");
      ASSERT_GE(big, 0);
      file.ReadStream(static_cast<uint32_t>(big));
      ADD_FAILURE() << "no error";
    } catch (const ECompoundFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(OlePresentationTest, ThePresentationStreamComesFirstThenAContentsBitmap) {
  const std::string wmf = TinyWmf();
  {
    const TBuilt built = BuildCompoundFile({{u"\x01Ole", std::string(20, '\0')},
                                            {u"\x02OlePres000", PresentationStream(3, wmf)},
                                            {u"CONTENTS", TinyBmp(0)}});
    const TkqOlePresentation p = FindOlePresentation(built.Bytes);
    EXPECT_EQ(p.Kind, TkqOlePictureKind::Wmf);
    EXPECT_EQ(p.Data, wmf);
    EXPECT_EQ(p.ClipboardFormat, 3u);
    EXPECT_EQ(p.Aspect, 1u);
    EXPECT_EQ(p.Width, 2540);
    EXPECT_EQ(p.Height, 1270);
  }
  {
    // A Paintbrush object: no presentation, its bitmap (large enough for sectors) inside.
    const std::string bmp = TinyBmp(5000);
    const TBuilt built = BuildCompoundFile({{u"CONTENTS", bmp}});
    const TkqOlePresentation p = FindOlePresentation(built.Bytes);
    EXPECT_EQ(p.Kind, TkqOlePictureKind::Bmp);
    EXPECT_EQ(p.Data, bmp);
  }
  {
    // A registered clipboard format names no picture this viewer can draw.
    std::string named(4, '\0');
    Put32(named, 0, 5);
    named += "Text";
    named.push_back('\0');
    const std::string rest = PresentationStream(3, wmf).substr(8);
    const TBuilt built = BuildCompoundFile({{u"\x02OlePres000", named + rest}});
    EXPECT_EQ(FindOlePresentation(built.Bytes).Kind, TkqOlePictureKind::None);
  }
  {
    // A data size past the stream's end.
    std::string cut = PresentationStream(3, wmf);
    Put32(cut, 36, 100000);
    const TBuilt built = BuildCompoundFile({{u"\x02OlePres000", cut}});
    EXPECT_THROW(FindOlePresentation(built.Bytes), ECompoundFileError);
  }
}

TEST(OleFrameTest, TheFirstChunkIsAHeaderUnlessItIsTheCompoundFile) {
  auto hex = [](const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
      out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
      out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
  };
  std::string header(128, '\x11');
  header[24] = 3;
  {
    TkqDXFOle2Frame frame;
    EXPECT_TRUE(frame.AddData(hex(header)));
    EXPECT_TRUE(frame.AddData(hex("\xD0\xCF\x11\xE0")));
    EXPECT_TRUE(frame.AddData("a1b1"));
    EXPECT_EQ(frame.ObjectType, 3);
    EXPECT_EQ(frame.Data, std::string("\xD0\xCF\x11\xE0\xA1\xB1", 6));
  }
  {
    // A header too short to hold the type: type 0, never a byte from beyond it.
    TkqDXFOle2Frame frame;
    frame.ObjectType = 9;
    EXPECT_TRUE(frame.AddData(hex(std::string(24, '\x05'))));
    EXPECT_EQ(frame.ObjectType, 0);
    EXPECT_TRUE(frame.Data.empty());
  }
  {
    // Data from the first chunk on.
    TkqDXFOle2Frame frame;
    EXPECT_TRUE(frame.AddData("D0CF11E0"));
    EXPECT_EQ(frame.Data.size(), 4u);
    // Pairs before a bad digit are kept; the text is reported as malformed.
    EXPECT_FALSE(frame.AddData("A1B1ZZ"));
    EXPECT_FALSE(frame.AddData("A1B"));
    EXPECT_EQ(frame.Data, std::string("\xD0\xCF\x11\xE0\xA1\xB1\xA1", 7));
  }
}

TEST(OleFrameTest, LoadingFindsThePictureOrLeavesTheFrameAlone) {
  TkqDXFOle2Frame frame;
  frame.Point = {0, 10, 0};
  frame.LowerRight = {20, 0, 0};
  frame.Data =
      "junk" + BuildCompoundFile({{u"\x02OlePres000", PresentationStream(3, TinyWmf())}}).Bytes;
  frame.Loaded(nullptr);
  EXPECT_EQ(frame.Presentation.Kind, TkqOlePictureKind::Wmf);
  const TBox3 box = frame.GetBox();
  EXPECT_EQ(box.TopLeft.X, 0);
  EXPECT_EQ(box.TopLeft.Y, 10);
  EXPECT_EQ(box.BottomRight.X, 20);
  EXPECT_EQ(box.BottomRight.Y, 0);

  frame.Data = "not a compound file";
  frame.Loaded(nullptr);  // no error: the frame is drawn alone
  EXPECT_EQ(frame.Presentation.Kind, TkqOlePictureKind::None);
}

}  // namespace
}  // namespace draftwell
