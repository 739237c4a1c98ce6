/*
 * Tests TIniFile on real files in a per-test folder: how keys and values are parsed and matched,
 * how integers and booleans fall back to defaults, how UpdateFile rewrites only the changed values
 * and creates missing folders, and how a failed write leaves the file and the Modified flag as
 * they were.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace draftwell {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  // Each test gets a folder named after it, emptied first so files from an earlier run cannot
  // affect it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(DRAFTWELL_TEST_OUTPUT_DIR) / "ini" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Binary mode keeps carriage returns and the byte order mark exactly as given.
  fs::path Write(const std::string& text) {
    const fs::path file = dir_ / "Settings.ini";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(IniFileTest, ReadsKeysAsWrittenWhateverTheCaseAndBlanks) {
  const TIniFile ini(
      Write("\xEF\xBB\xBF; written by hand\r\n"
            "[General]\r\n"
            "Use SHX=1\r\n"
            "  SHX search paths =  /fonts;/more fonts  \r\n"
            "SHX default font=\"  spaced.shx \"\r\n"
            "Quoted='x'\r\n"
            "Empty=\r\n"
            "# Commented=1\r\n"
            "[Other]\r\n"
            "Use SHX=0\r\n"));
  struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Section and key names match case-insensitively but inner blanks count, so UseSHX is not Use
  // SHX; blanks around keys and values are trimmed, double or single quotes are stripped with the
  // spaces inside kept, and a line starting with # is a comment, not a key.
  const ReadCase cases[] = {
      {"General", "Use SHX", "1"},
      {"general", "use shx", "1"},
      {"General", "SHX search paths", "/fonts;/more fonts"},
      {"General", "SHX default font", "  spaced.shx "},
      {"General", "Quoted", "x"},
      {"General", "Empty", ""},
      {"General", "# Commented", "(default)"},
      {"General", "UseSHX", "(default)"},
      {"Other", "Use SHX", "0"},
      {"Missing", "Use SHX", "(default)"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected);
  }
}

TEST_F(IniFileTest, NumbersAndBooleansFallBackToTheDefault) {
  const TIniFile ini(
      Write("[General]\nOne=1\nZero=0\nTwelve=+12\nMinus=-3\nWord=true\nNo=off\nJunk=12abc\n"));
  EXPECT_EQ(ini.ReadInteger("General", "Twelve", 7), 12);
  EXPECT_EQ(ini.ReadInteger("General", "Minus", 7), -3);
  EXPECT_EQ(ini.ReadInteger("General", "Junk", 7), 7);
  EXPECT_EQ(ini.ReadInteger("General", "Missing", 7), 7);
  struct BoolCase {
    const char* key;
    bool defaultValue;
    bool expected;
  };
  // Booleans accept numbers, +12 counting as true, and words such as true and off; 12abc gives the
  // default either way.
  const BoolCase cases[] = {{"One", false, true},   {"Zero", true, false},  {"Twelve", false, true},
                            {"Word", false, true},  {"No", true, false},    {"Junk", true, true},
                            {"Junk", false, false}, {"Missing", true, true}};
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadBool("General", c.key, c.defaultValue), c.expected);
  }
}

TEST_F(IniFileTest, WritingChangesOnlyTheValuesSetAndReadsBack) {
  const fs::path file = Write(
      "; fonts\n"
      "[General]\n"
      "use shx=0\n"
      "SHX default font=simplex.shx\n"
      "\n"
      "[Window]\n"
      "Left=10\n");
  {
    TIniFile ini(file);
    EXPECT_FALSE(ini.Modified());
    ini.WriteBool("General", "Use SHX", true);
    ini.WriteString("General", "SHX search paths", "/a b;/c");
    ini.WriteString("General", "SHX default path", " padded ");
    ini.WriteString("General", "SHX default font", "two\nlines");
    ini.WriteInteger("Fresh", "Count", 3);
    EXPECT_TRUE(ini.Modified());
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
  }
  // The rewrite keeps the comment, the blank line, the other section and the existing key's
  // lower-case spelling; new keys follow the section's last key, the new section comes after a
  // blank line, the newline in a value becomes a space, and a value with outer spaces is quoted so
  // it reads back intact.
  EXPECT_EQ(Read(file),
            "; fonts\n"
            "[General]\n"
            "use shx=1\n"
            "SHX default font=two lines\n"
            "SHX search paths=/a b;/c\n"
            "SHX default path=\" padded \"\n"
            "\n"
            "[Window]\n"
            "Left=10\n"
            "\n"
            "[Fresh]\n"
            "Count=3\n");
  const TIniFile again(file);
  EXPECT_TRUE(again.ReadBool("General", "Use SHX", false));
  EXPECT_EQ(again.ReadString("General", "SHX default path", ""), " padded ");
  EXPECT_EQ(again.ReadInteger("Fresh", "Count", 0), 3);
}

// A missing file reads as having no sections; UpdateFile creates both missing folders before
// writing.
TEST_F(IniFileTest, MissingFileIsEmptyAndIsCreatedWithItsFolder) {
  const fs::path file = dir_ / "config" / "draftwell" / "Settings.ini";
  TIniFile ini(file);
  EXPECT_FALSE(ini.SectionExists("General"));
  ini.WriteString("General", "SHX default font", "txt.shx");
  ini.UpdateFile();
  EXPECT_EQ(Read(file), "[General]\nSHX default font=txt.shx\n");
}

TEST_F(IniFileTest, AFailedWriteNamesTheFileAndLeavesWhatWasThere) {
  const fs::path file = dir_ / "Settings.ini";
  TIniFile ini(file);
  ini.WriteString("General", "Use SHX", "1");
  // A folder appears where the file should go: the finished copy cannot replace it.
  fs::create_directories(file / "inside");
  try {
    ini.UpdateFile();
    FAIL() << "writing over a folder must fail";
  } catch (const EIniFileError& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
  // After the failure the change is still pending, the folder is untouched and no Settings.ini.new
  // copy is left beside it.
  EXPECT_TRUE(ini.Modified());
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_FALSE(fs::exists(dir_ / "Settings.ini.new"));
}

}  // namespace
}  // namespace draftwell
