// The draftwell tool end to end, through the real executable: the tree command, what
// goes to stderr, and every command line the README promises.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace draftwell {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int Status = -1;
  std::string Out;
  std::string Errors;
};

// A path in the temporary folder private to this process and test.
std::string Temp(const std::string& name) {
  return test::ScratchPath(name);
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the tool with the arguments (each quoted for the shell) in an environment without
// XDG_RUNTIME_DIR, as on a server or in CI; `environment` is prepended ("NAME=value").
RunResult RunCli(const std::vector<std::string>& args, const std::string& environment = "") {
  const std::string out = Temp("stdout.txt"), errors = Temp("stderr.txt");
  std::string line = "env -u XDG_RUNTIME_DIR " + environment + " " + Quoted(DRAFTWELL_CLI);
  for (const std::string& a : args) line += " " + Quoted(a);
  line += " >" + Quoted(out) + " 2>" + Quoted(errors);
  const int raw = std::system(line.c_str());
  RunResult result;
  result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.Out = Slurp(out);
  result.Errors = Slurp(errors);
  return result;
}

std::string Fixture(const std::string& name) {
  return (fs::path(DRAFTWELL_FIXTURES_DIR) / "dxf" / name).string();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tree shows each record with the lines it was read from, counted as the reader
// counts them whatever ends the lines, and children indented under their parent.
TEST(TreeCommandTest, ItemsAreIndentedUnderTheirParentsWithTheirLines) {
  const std::string body =
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n1\n0\nPOLYLINE\n66\n1\n0\nVERTEX\n10\n2\n"
      "0\nSEQEND\n0\nTEXT\n1\nhello\n0\nENDSEC\n0\nEOF\n";
  struct Case {
    const char* name;
    std::string lineEnd;
  };
  const Case cases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const char ch : body) text += ch == '\n' ? c.lineEnd : std::string(1, ch);
    const std::string file = Temp("tree.dxf");
    std::ofstream(file, std::ios::binary) << text;
    const RunResult r = RunCli({"tree", file});
    ASSERT_EQ(r.Status, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    const std::vector<std::string> lines = Lines(r.Out);
    const std::vector<std::string> expected = {"ENTITIES  (lines 1-4)", "  LINE  (lines 5-10)",
                                               "  POLYLINE  (lines 11-14)",
                                               "  TEXT hello  (lines 21-24)"};
    // The model may add default items of its own (a layer table without a file line):
    // the items of the file must appear in this order.
    size_t at = 0;
    for (const std::string& line : lines)
      if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << r.Out;
    EXPECT_NE(r.Out.find("\n    VERTEX"), std::string::npos) << r.Out;
  }
}

// A binary DXF is shown with the lines of its text form, the form the Structure tab shows.
TEST(TreeCommandTest, ABinaryDrawingShowsTheLinesOfItsTextForm) {
  const RunResult r = RunCli({"tree", Fixture("binary-two-byte-codes.dxf")});
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_EQ(r.Out,
            "HEADER  (lines 1-8)\n"
            "ENTITIES  (lines 11-14)\n"
            "  LINE  (lines 15-28)\n"
            "  CIRCLE  (lines 29-40)\n");
}

// 1 x 1 pixel, 24 bits: a picture the registry opens that holds no drawing.
std::string OnePixelBmp() {
  std::string bmp = "BM";
  const auto put32 = [&bmp](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto put16 = [&bmp](uint16_t v) {
    bmp += static_cast<char>(v & 0xFF);
    bmp += static_cast<char>(v >> 8);
  };
  put32(58), put32(0), put32(54);                      // file size, reserved, pixel offset
  put32(40), put32(1), put32(1), put16(1), put16(24);  // header size, 1 x 1, 1 plane, 24 bits
  put32(0), put32(4), put32(2835), put32(2835), put32(0), put32(0);
  bmp += std::string("\x20\x40\x60\x00", 4);  // one pixel and its row padding
  return bmp;
}

TEST(TreeCommandTest, ExitStatusSaysWhatWentWrong) {
  const std::string bmp = Temp("picture.bmp");
  std::ofstream(bmp, std::ios::binary) << OnePixelBmp();
  const std::string notDxf = Temp("notes.dxf");
  std::ofstream(notDxf) << "these are notes, not a drawing\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"no file", {"tree"}, 2, "usage: draftwell tree FILE"},
      {"two files", {"tree", bmp, bmp}, 2, "only one FILE"},
      {"unknown option", {"tree", "--json", bmp}, 2, "unknown option '--json'"},
      {"missing file", {"tree", Temp("missing.dxf")}, 1, "No such file or directory"},
      {"not DXF", {"tree", notDxf}, 1, "not a DXF file"},
      {"a picture", {"tree", bmp}, 1, "a picture without a drawing has no structure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunCli(c.args);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_NE(r.Errors.find(c.message), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Out, "");
  }
}

// Bodies are counted with the edges drawn of them, tables with those drawn through their
// block.
TEST(InfoCommandTest, JsonCountsBodiesAndTables) {
  const RunResult r = RunCli({"info", Fixture("acis-body-table.dxf"), "--json"});
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_NE(r.Out.find("\"bodies\": {\"count\": 1, \"edges\": 7, \"without_edges\": 0}"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("\"tables\": {\"count\": 1, \"drawn\": 1}"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"TkqDXF3dSolid\": 1"), std::string::npos) << r.Out;
}

// Qt's notes about its environment are not the tool's messages: without XDG_RUNTIME_DIR
// Qt warns, and only DRAFTWELL_QT_DEBUG lets that through to stderr.
TEST(CliMessagesTest, StderrHoldsOnlyTheToolsOwnMessages) {
  const std::string sample = Fixture("line-weights.dxf");
  const RunResult debug = RunCli({"info", sample}, "DRAFTWELL_QT_DEBUG=1");
  EXPECT_EQ(debug.Status, 0);
  if (debug.Errors.find("draftwell: Qt: ") == std::string::npos)
    GTEST_SKIP() << "Qt says nothing about its environment here, so a quiet stderr proves "
                    "nothing";
  const std::vector<std::vector<std::string>> commands = {
      {"info", sample}, {"tree", sample}, {"render", sample, "-o", Temp("out.png")}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Errors, "");
  }
}

// A folder and a file rendered into a folder: one output per drawing under its base name
// (the file's extension added where two inputs share one), files no format reads left
// out, and a broken drawing failing the batch by name without stopping the others.
TEST(BatchRenderTest, FoldersAndFilesRenderIntoOneFolderAndFailuresAreListed) {
  const fs::path in = Temp("batch-in");
  const fs::path out = Temp("batch-out");
  fs::create_directories(in);
  fs::copy_file(Fixture("line-weights.dxf"), in / "plan.dxf");
  fs::copy_file(Fixture("dashed-polyline.dxf"), in / "dashed.dxf");
  std::ofstream(in / "broken.dxf") << "this is no drawing\n";
  std::ofstream(in / "notes.txt") << "not a picture\n";
  fs::create_directories(Temp("other"));
  const std::string plan2 = (fs::path(Temp("other")) / "plan.dxf").string();
  fs::copy_file(Fixture("thick-polyline.dxf"), plan2);

  const RunResult r =
      RunCli({"render", in.string(), plan2, "-o", out.string(), "--jobs", "2", "--width", "64"});
  EXPECT_EQ(r.Status, 1) << r.Errors;
  EXPECT_NE(r.Errors.find("2 failed"), std::string::npos) << r.Errors;
  EXPECT_NE(r.Errors.find("broken.dxf"), std::string::npos) << r.Errors;
  EXPECT_NE(r.Errors.find(plan2 + " (its output"), std::string::npos) << r.Errors;
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  // Two inputs named "plan.dxf" in different folders would write the same output: the
  // second is refused by name rather than overwriting the first.
  EXPECT_EQ(made, (std::vector<std::string>{"dashed.png", "plan.dxf.png"}));

  // Piped, the batch shows no progress bar; --quiet says nothing when all went well.
  fs::remove(in / "broken.dxf");
  const RunResult quiet = RunCli({"render", in.string(), "-o", out.string(), "--quiet"});
  EXPECT_EQ(quiet.Status, 0) << quiet.Errors;
  EXPECT_EQ(quiet.Errors, "");
}

// The command line of the file managers' thumbnailer entry, run as they run it: the
// picture's longer side is the size they ask for.
TEST(BatchRenderTest, TheThumbnailerEntryMakesPicturesOfTheAskedSize) {
  std::string exec;
  for (const std::string& line : Lines(Slurp(DRAFTWELL_THUMBNAILER)))
    if (line.starts_with("Exec=")) exec = line.substr(5);
  ASSERT_FALSE(exec.empty()) << "no Exec line in " << DRAFTWELL_THUMBNAILER;
  std::vector<std::string> inputs{Fixture("line-weights.dxf")};
  const fs::path corpus = test::CorpusDir() / "dxf" / "ezdxf" / "text_alignments.dxf";
  if (fs::exists(corpus)) inputs.push_back(corpus.string());
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string png = Temp("thumb.png");
    std::vector<std::string> args;
    for (const std::string& word : Words(exec))
      args.push_back(word == "%s" ? "48" : word == "%i" ? input : word == "%o" ? png : word);
    ASSERT_EQ(args.at(0), "draftwell");
    args.erase(args.begin());
    const RunResult r = RunCli(args);
    ASSERT_EQ(r.Status, 0) << r.Errors;
    // The PNG header holds the width and height, big-endian, at bytes 16 and 20.
    const std::string bytes = Slurp(png);
    ASSERT_GE(bytes.size(), 24u);
    const auto be32 = [&bytes](size_t at) {
      uint32_t v = 0;
      for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(bytes[at + k]);
      return v;
    };
    EXPECT_EQ(std::max(be32(16), be32(20)), 48u);
  }
}

// A style naming an SHX font draws with it once --shx-path names its folder, whatever
// the settings file says; without the folder the text falls back to a TrueType face.
TEST(CliFontsTest, ShxPathFindsAndUsesTheStylesFont) {
  const std::string dxf = Temp("shx.dxf");
  std::ofstream(dxf) << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nS\n3\n"
                        "letters.shx\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nTEXT\n"
                        "7\nS\n40\n10\n1\nHIT\n0\nLINE\n11\n40\n21\n10\n0\nENDSEC\n0\nEOF\n";
  const std::string fonts = (fs::path(DRAFTWELL_FIXTURES_DIR) / "fonts").string();
  const std::string with = Temp("with.png"), without = Temp("without.png");
  const std::string home = "HOME=" + Temp("home") + " XDG_CONFIG_HOME=" + Temp("config");
  ASSERT_EQ(RunCli({"render", dxf, "-o", without, "--width", "200"}, home).Status, 0);
  const RunResult r =
      RunCli({"render", dxf, "-o", with, "--width", "200", "--shx-path", fonts}, home);
  ASSERT_EQ(r.Status, 0) << r.Errors;
  EXPECT_NE(Slurp(with), Slurp(without));
}

// The synopsis of the README's "Command-line tool" section: one command per line that
// starts with "draftwell", continued by indented lines.
std::vector<std::string> ReadmeSynopsis() {
  std::ifstream in(DRAFTWELL_README);
  std::vector<std::string> commands;
  bool inSection = false, inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      if (inSection && !commands.empty()) break;
      inSection = line == "## Command-line tool";
      continue;
    }
    if (!inSection) continue;
    if (line.starts_with("```")) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    if (line.starts_with("draftwell "))
      commands.push_back(line.substr(10));
    else if (!line.empty() && line[0] == ' ' && !commands.empty())
      commands.back() += " " + line;
  }
  return commands;
}

// Splits a synopsis into its words and "[...]" groups.
std::vector<std::string> SynopsisParts(const std::string& synopsis) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < synopsis.size();) {
    if (synopsis[i] == ' ') {
      ++i;
    } else if (synopsis[i] == '[') {
      const size_t end = synopsis.find(']', i);
      parts.push_back(synopsis.substr(i, end - i + 1));
      i = end + 1;
    } else {
      const size_t end = std::min(synopsis.find(' ', i), synopsis.size());
      parts.push_back(synopsis.substr(i, end - i));
      i = end;
    }
  }
  return parts;
}

// Every command line the README shows runs: its required words, and then each optional
// group with each of its alternatives. Placeholders get real values.
TEST(ReadmeTest, EveryCommandLineOfTheSynopsisRuns) {
  const std::vector<std::string> synopsis = ReadmeSynopsis();
  ASSERT_GE(synopsis.size(), 3u) << "no synopsis found in " << DRAFTWELL_README;
  const std::map<std::string, std::string> kValues = {{"FILE", Fixture("line-weights.dxf")},
                                                      {"OUT", Temp("out.png")},
                                                      {"FOLDER", Temp("batch")},
                                                      {"N", "120"},
                                                      {"NAME", "Model"},
                                                      {"INDEX", "0"}};
  const auto value = [&kValues](const std::string& word) {
    const bool placeholder =
        !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
    if (!placeholder) return word;
    const auto it = kValues.find(word);
    EXPECT_NE(it, kValues.end()) << "no value for the README's placeholder " << word;
    return it == kValues.end() ? word : it->second;
  };
  int runs = 0;
  for (const std::string& line : synopsis) {
    std::vector<std::string> required;
    std::vector<std::vector<std::string>> variants;
    for (const std::string& part : SynopsisParts(line)) {
      if (part[0] != '[') {
        required.push_back(value(part));
        continue;
      }
      // "[--layout NAME|INDEX]": the option, then each alternative of its value.
      const std::vector<std::string> words = Words(part.substr(1, part.size() - 2));
      if (words.size() == 1) {
        variants.push_back({words[0]});
        continue;
      }
      std::istringstream alternatives(words[1]);
      for (std::string alt; std::getline(alternatives, alt, '|');)
        variants.push_back({words[0], value(alt)});
    }
    variants.insert(variants.begin(), std::vector<std::string>{});
    for (const auto& extra : variants) {
      std::vector<std::string> args = required;
      args.insert(args.end(), extra.begin(), extra.end());
      std::string shown;
      for (const std::string& a : args) shown += " " + a;
      SCOPED_TRACE("draftwell" + shown);
      const RunResult r = RunCli(args);
      EXPECT_EQ(r.Status, 0) << r.Errors;
      EXPECT_EQ(r.Errors.find("usage"), std::string::npos) << r.Errors;
      EXPECT_EQ(r.Errors.find("unknown"), std::string::npos) << r.Errors;
      ++runs;
    }
  }
  EXPECT_GE(runs, 10);
}

// The other way round: every command the tool knows is in the README.
TEST(ReadmeTest, EveryCommandOfTheToolIsInTheSynopsis) {
  const RunResult help = RunCli({"--help"});
  ASSERT_EQ(help.Status, 0);
  const std::vector<std::string> synopsis = ReadmeSynopsis();
  for (const std::string& line : Lines(help.Out)) {
    const size_t at = line.find("draftwell ");
    if (at == std::string::npos) continue;
    const std::string command = Words(line.substr(at + 10))[0];
    SCOPED_TRACE(command);
    bool found = false;
    for (const std::string& s : synopsis) found |= Words(s)[0] == command;
    EXPECT_TRUE(found) << "the README does not show 'draftwell " << command << "'";
  }
}

}  // namespace
}  // namespace draftwell
