// The render command end to end: the real executable, its exit status, its messages and
// the files it writes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "platform/PlatformTestSupport.h"

namespace draftwell {
namespace {

struct RunResult {
  int Status = -1;
  std::string Errors;
};

// A path in the temporary folder private to this process and test, so parallel runs of
// the suite (ctest -j, other build folders) never share files.
std::string Temp(const std::string& name) {
  return test::ScratchPath(name);
}

RunResult RunCli(const std::string& command, const std::string& args) {
  const std::string errors = Temp("stderr.txt");
  const std::string line =
      std::string(DRAFTWELL_CLI) + " " + command + " " + args + " >/dev/null 2>'" + errors + "'";
  const int raw = std::system(line.c_str());
  RunResult result;
  result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(errors);
  result.Errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

RunResult Render(const std::string& args) {
  return RunCli("render", args);
}

// 40 x 20: red on the left half, blue on the right.
std::string WriteInput(const std::string& name, const char* format) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(qRgb(220, 0, 0));
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) image.setPixel(x, y, qRgb(0, 0, 220));
  const std::string path = Temp(name);
  EXPECT_TRUE(image.save(QString::fromStdString(path), format));
  return path;
}

TEST(RenderCommandTest, RasterPicturesRenderFittedAtTheRequestedSize) {
  const std::string jpeg = WriteInput("in.jpg", "jpeg");
  const std::string out = Temp("from-jpeg.png");
  RunResult r = Render("'" + jpeg + "' -o '" + out + "' --width 100 --height 80");
  ASSERT_EQ(r.Status, 0) << r.Errors;
  QImage image(QString::fromStdString(out));
  ASSERT_EQ(image.size(), QSize(100, 80));
  // 40 x 20 fitted into 100 x 80 is 100 x 50, centred: white bands above and below.
  EXPECT_EQ(image.pixel(50, 5), qRgb(255, 255, 255));
  EXPECT_GT(qRed(image.pixel(20, 40)), 180);
  EXPECT_GT(qBlue(image.pixel(80, 40)), 180);

  const std::string bmp = WriteInput("in.bmp", "bmp");
  const std::string out2 = Temp("from-bmp.png");
  r = Render("'" + bmp + "' -o '" + out2 + "' --height 30");
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_EQ(QImage(QString::fromStdString(out2)).size(), QSize(60, 30));

  const std::string pdf = Temp("out.pdf");
  r = Render("'" + bmp + "' -o '" + pdf + "' --background black");
  ASSERT_EQ(r.Status, 0) << r.Errors;
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

TEST(RenderCommandTest, UnreadableInputsExitWithOne) {
  const std::string unknown = Temp("drawing.xyz");
  std::ofstream(unknown) << "anything";
  RunResult r = Render("'" + unknown + "' -o '" + Temp("x.png") + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Errors.find("Unknown picture file extension (.xyz)"), std::string::npos) << r.Errors;

  r = Render("'" + Temp("missing.png") + "' -o '" + Temp("x.png") + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Errors.find("Cannot open"), std::string::npos) << r.Errors;

  const std::string broken = Temp("broken.png");
  std::ofstream(broken) << "\x89PNG but nothing more";
  r = Render("'" + broken + "' -o '" + Temp("x.png") + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Errors.find("Cannot read PNG picture"), std::string::npos) << r.Errors;
}

// Files that are no drawing fail the same way in both commands, with exit status 1.
TEST(RenderCommandTest, FilesThatAreNoDrawingFailAlikeInInfoAndRender) {
  const std::string empty = Temp("empty.dxf");
  std::ofstream(empty).flush();
  const std::string folder = Temp("folder.dxf");
  std::filesystem::create_directories(folder);
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {{empty, "not a DXF file: the file is empty"},
                        {folder, "is a folder, not a file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult results[] = {RunCli("info", "'" + c.file + "'"),
                                 Render("'" + c.file + "' -o '" + Temp("x.png") + "'")};
    for (const RunResult& r : results) {
      EXPECT_EQ(r.Status, 1);
      EXPECT_NE(r.Errors.find(c.message), std::string::npos) << r.Errors;
    }
  }
}

// A drawing that loads in part renders what there is, says what is missing on stderr and
// still succeeds; extents that overflow give the default size, not a 1 x 1 picture.
TEST(RenderCommandTest, IncompleteDrawingsRenderWithWarnings) {
  const std::string cut = Temp("cut.dxf");
  std::ofstream(cut) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n5\n21";
  const std::string out = Temp("cut.png");
  RunResult r = Render("'" + cut + "' -o '" + out + "'");
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_NE(r.Errors.find("warning: file ends inside LINE at line 13"), std::string::npos)
      << r.Errors;

  // A reference scaled far beyond what extents can hold.
  const std::string huge = Temp("huge.dxf");
  std::ofstream(huge) << "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nLINE\n10\n1e19\n11\n-1e19"
                         "\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB\n41"
                         "\n1e19\n42\n1e19\n0\nENDSEC\n0\nEOF\n";
  const std::string hugeOut = Temp("huge.png");
  r = Render("'" + huge + "' -o '" + hugeOut + "'");
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_NE(r.Errors.find("beyond 1e20 drawing units"), std::string::npos) << r.Errors;
  EXPECT_GT(QImage(QString::fromStdString(hugeOut)).width(), 100);
}

// Drawings take the drawing options: background with its foreground, colour modes and
// layouts by name or index.
TEST(RenderCommandTest, DrawingOptions) {
  const std::string dxf = std::string(DRAFTWELL_FIXTURES_DIR) + "/dxf/line-weights.dxf";
  struct Case {
    const char* options;
    QRgb corner;      // the background
    bool colourSeen;  // any pixel that is neither black, white nor grey
  };
  const Case cases[] = {{"", qRgb(255, 255, 255), true},
                        {"--background black", qRgb(0, 0, 0), true},
                        {"--mode mono", qRgb(255, 255, 255), false},
                        {"--mode gray --no-lineweight", qRgb(255, 255, 255), false},
                        {"--layout Model --no-border", qRgb(255, 255, 255), true},
                        {"--layout 0", qRgb(255, 255, 255), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = Temp("drawing.png");
    const RunResult r = Render("'" + dxf + "' -o '" + out + "' --width 200 " + c.options);
    ASSERT_EQ(r.Status, 0) << r.Errors;
    const QImage image(QString::fromStdString(out));
    ASSERT_EQ(image.width(), 200);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, c.corner & 0xFFFFFF);
    bool colour = false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        colour |= !(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
      }
    EXPECT_EQ(colour, c.colourSeen);
  }
  const RunResult missing = Render("'" + dxf + "' -o '" + Temp("x.png") + "' --layout Sheet9");
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Errors.find("no layout 'Sheet9'"), std::string::npos) << missing.Errors;
}

TEST(RenderCommandTest, WrongUsageExitsWithTwo) {
  const std::string in = WriteInput("usage.png", "png");
  const std::string cases[] = {
      "'" + in + "'",                     // no output
      "-o x.png",                         // no input
      "'" + in + "' -o x.png --width 0",  // size out of range
      "'" + in + "' -o x.png --height 40000",
      "'" + in + "' -o x.png --width 12px",
      "'" + in + "' -o x.png --frobnicate",  // unknown option
      "'" + in + "' -o x.svg",               // output kind not available
      "'" + in + "' -o x.png --background grey",
      "'" + in + "' other.png -o x.png",  // two inputs
      "'" + in + "' -o",                  // option without its value
  };
  for (const std::string& args : cases) {
    const RunResult r = Render(args);
    EXPECT_EQ(r.Status, 2) << args << "\n" << r.Errors;
    EXPECT_NE(r.Errors.find("usage:"), std::string::npos) << args;
  }
}

}  // namespace
}  // namespace draftwell
