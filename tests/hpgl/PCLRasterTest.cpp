// The raster pictures of PCL jobs: each compression method, planes and direct colour,
// placement and size on the page, and rows or counts the job cannot back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "hpgl/HPGL2.h"
#include "model/Image.h"
#include "model/Tables.h"

namespace draftwell {
namespace {

struct Job {
  explicit Job(const std::string& bytes) {
    Converter->SetSource(bytes);
    Reader = std::make_unique<TkqHPGLReader>(*Converter);
    Reader->Run();
    for (const auto& e : Converter->EntitiesSection()->Children)
      if (auto* image = dynamic_cast<TkqDXFImageEnt*>(e.get())) Images.push_back(image);
  }
  TkqConverterRef Converter = TkqConverterRef::Adopt(new TkqHPGLConverter());
  std::unique_ptr<TkqHPGLReader> Reader;
  std::vector<TkqDXFImageEnt*> Images;

  // The pixel values of a picture's row.
  std::vector<uint32_t> Row(size_t image, int y, int count) const {
    std::vector<uint32_t> out;
    for (int x = 0; x < count; ++x) out.push_back(Images[image]->Picture->PixelValue(x, y));
    return out;
  }
};

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A row transfer: ESC * b <n> W and its bytes.
std::string Row(const std::string& data) {
  return "\x1b*b" + std::to_string(data.size()) + "W" + data;
}

TEST(PCLRasterTest, RowsOfEachMethodBecomeOnePicture) {
  struct Case {
    const char* name;
    std::string job;
    std::vector<uint32_t> lastRow;  // 8-bit pixel values of the picture's last row
  };
  // One byte per pixel: encoding mode 1 (by pixel) with 8 bits per index.
  const std::string bytePixels = "\x1b*v6W" + Bytes({0, 1, 8, 8, 8, 8});
  const Case cases[] = {
      {"unencoded", bytePixels + "\x1b*r1A" + Row(Bytes({1, 2, 3})) + "\x1b*rB", {1, 2, 3}},
      {"run-length pairs",
       bytePixels + "\x1b*r1A\x1b*b1M" + Row(Bytes({2, 9, 0, 4, 7})) + "\x1b*rB",
       {9, 9, 9, 4}},
      {"PackBits",
       bytePixels + "\x1b*r1A\x1b*b2M" + Row(Bytes({1, 5, 6, 0xFE, 7})) + "\x1b*rB",
       {5, 6, 7, 7, 7}},
      // Delta row: 0xE0 replaces eight bytes of the row before from where it stands.
      {"delta row",
       bytePixels + "\x1b*r1A" + Row(std::string(10, '\x01')) + "\x1b*b3M" +
           Row(Bytes({0xE0, 2, 2, 2, 2, 2, 2, 2, 2, 0x01, 5})) + "\x1b*rB",
       {2, 2, 2, 2, 2, 2, 2, 2, 1, 5}},
      // Method and transfer in one sequence: lower-case m goes on to W.
      {"combined sequence",
       bytePixels + "\x1b*r1A\x1b*b2m3W" + Bytes({0xFD, 4, 0}) + "\x1b*rB",
       {4, 4, 4, 4}},
      // By plane, three bits per index: plane k gives bit k of each pixel.
      {"planes",
       "\x1b*v6W" + Bytes({0, 0, 3, 8, 8, 8}) + "\x1b*r1A" + Row(Bytes({0x80})) +
           Row(Bytes({0xC0})) + Row(Bytes({0xE0})) + "\x1b*rB",
       {7, 6, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(c.job);
    ASSERT_EQ(job.Images.size(), 1u);
    const TkqBitmapImage& picture = *job.Images[0]->Picture;
    EXPECT_EQ(picture.Format(), TkqPixelFormat::Bits8);
    EXPECT_EQ(job.Row(0, picture.Height() - 1, static_cast<int>(c.lastRow.size())), c.lastRow);
  }
}

TEST(PCLRasterTest, OneBitAndDirectColourPictures) {
  // Three one-bit rows, one of them blank: a monochrome picture three rows high.
  Job mono("IN;PD100,0;\x1b*r1A" + Row(Bytes({0xF0})) + "\x1b*b1Y" + Row(Bytes({0x0F})) +
           "\x1b*rB\x1b%1BPD100,100;");
  ASSERT_EQ(mono.Images.size(), 1u);
  const TkqDXFImageEnt& image = *mono.Images[0];
  EXPECT_TRUE(image.Monochrome);
  EXPECT_EQ(image.Picture->Width(), 8);
  EXPECT_EQ(image.Picture->Height(), 3);
  EXPECT_EQ(mono.Row(0, 0, 8), (std::vector<uint32_t>{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(mono.Row(0, 1, 8), std::vector<uint32_t>(8, 0));
  // One pixel is one dot at 300 dots per inch.
  EXPECT_NEAR(image.UVector.X, 1016.0 / 300, 1e-9);

  // Encoding mode 3 with 8 bits per index: 24-bit pixels, red first in the data.
  Job rgb("\x1b*v6W" + Bytes({2, 3, 8, 8, 8, 8}) + "\x1b*r1A" + Row(Bytes({0x11, 0x22, 0x33})) +
          "\x1b*rB");
  ASSERT_EQ(rgb.Images.size(), 1u);
  EXPECT_EQ(rgb.Images[0]->Picture->Format(), TkqPixelFormat::Bgr24);
  EXPECT_EQ(rgb.Images[0]->Picture->PixelValue(0, 0), 0x112233u);  // B | G << 8 | R << 16

  // Rows left pending at the end of the job still make their picture.
  EXPECT_EQ(Job("\x1b*r1A" + Row(Bytes({0xFF}))).Images.size(), 1u);
}

TEST(PCLRasterTest, PlacementFollowsCursorResolutionAndDestinationSize) {
  // 600 dots per inch, cursor at (600, 300) dots: the top left corner lies 1016 and 508
  // plotter units from the page's top left; 1000 pixels stretched into 7200 decipoints
  // (ten inches) at 300 dots per inch: kx = 300 x 7.2 / 720 = 3.
  Job job("\x1b*t600R\x1b*p600x300Y\x1b*r1A" + Row(std::string(2, '\xFF')) + "\x1b*rB");
  ASSERT_EQ(job.Images.size(), 1u);
  const TkqDXFImageEnt& image = *job.Images[0];
  EXPECT_NEAR(image.Insertion.X, 1016, 1e-9);
  EXPECT_NEAR(image.Insertion.Y, -508 - 1016.0 / 600, 1e-9);  // its bottom left corner
  Job scaled("\x1b*r1000S\x1b*t7200H\x1b*r3A" + Row(std::string(125, '\xFF')) + "\x1b*rB");
  ASSERT_EQ(scaled.Images.size(), 1u);
  EXPECT_NEAR(scaled.Images[0]->UVector.X, 3 * 1016.0 / 300, 1e-9);
  // The next block goes on below the first.
  Job two("\x1b*r1A" + Row(Bytes({0xFF})) + "\x1b*rB\x1b*r1A" + Row(Bytes({0xFF})) + "\x1b*rB");
  ASSERT_EQ(two.Images.size(), 2u);
  EXPECT_LT(two.Images[1]->Insertion.Y, two.Images[0]->Insertion.Y);
}

TEST(PCLRasterTest, CountsAndSizesTheJobCannotBackAreBounded) {
  // A transfer longer than the job: what is there is read, nothing past it.
  Job truncated("\x1b*r1A\x1b*b1000000W" + Bytes({0xFF, 0xFF}));
  ASSERT_EQ(truncated.Images.size(), 1u);
  EXPECT_EQ(truncated.Images[0]->Picture->Width(), 16);
  // A billion blank rows: the block stops at its cap, and says so.
  Job blank("\x1b*r1A" + Row(Bytes({0xFF})) + "\x1b*b1000000000Y\x1b*rB");
  ASSERT_EQ(blank.Images.size(), 1u);
  EXPECT_EQ(blank.Images[0]->Picture->Height(), 65535);
  EXPECT_EQ(blank.Converter->Report.Count(TkqLoadReport::TkqReportKind::Repaired,
                                          "PCL raster block beyond 65535 rows or 256 MB (rows "
                                          "dropped)"),
            1);
  // Run-length output past the row buffer is dropped, never written.
  std::string runs;
  for (int i = 0; i < 200; ++i) runs += Bytes({255, 0xAA});
  Job longRow("\x1b*v6W" + Bytes({0, 1, 8, 8, 8, 8}) + "\x1b*b1M\x1b*r1A" + Row(runs) + "\x1b*rB");
  ASSERT_EQ(longRow.Images.size(), 1u);
  EXPECT_EQ(longRow.Images[0]->Picture->Width(), static_cast<int>(TpclReader::kMaxRowBytes));
  // A picture wider than a bitmap may be is left out and named.
  Job wide("\x1b*v6W" + Bytes({0, 0, 8, 8, 8, 8}) + "\x1b*r1A" + Row(std::string(9000, 'x')) +
           "\x1b*rB");
  EXPECT_TRUE(wide.Images.empty());
  EXPECT_EQ(wide.Converter->Report.Total(TkqLoadReport::TkqReportKind::Unsupported), 1);
}

TEST(PCLRasterTest, PrintJobOfTheCorpusDrawsItsScreenPicture) {
  const auto path = test::CorpusDir() / "pcl" / "tgoodhew_test-print.pcl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // 340 rows of 640 pixels; two rows hold a byte less than their count says, so the
  // reader finds its way back at the next sequence and loses the row after each.
  Job job(bytes.str());
  ASSERT_EQ(job.Images.size(), 1u);
  EXPECT_EQ(job.Images[0]->Picture->Width(), 640);
  EXPECT_EQ(job.Images[0]->Picture->Height(), 338);
  EXPECT_EQ(job.Converter->Report.Count(TkqLoadReport::TkqReportKind::Repaired,
                                        "PCL raster data outside a row (skipped)"),
            2);
}

}  // namespace
}  // namespace draftwell
