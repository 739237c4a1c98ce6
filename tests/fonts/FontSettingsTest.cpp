// The process-wide font settings, the settings file keys and the search folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fonts/FontSettings.h"
#include "fonts/FontTestSupport.h"

namespace draftwell {
namespace {

using test::TempFolder;

// Restores the settings and the environment variables a test changes.
class FontSettingsTest : public ::testing::Test {
 protected:
  // Saves the settings, the default SHX font and three environment variables; a variable that is
  // not set is saved as nullopt, so TearDown unsets it instead of setting it empty.
  void SetUp() override {
    saved_ = FontSettings();
    savedFont_ = SHXDefaultFont();
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"}) {
      const char* v = std::getenv(name);
      env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    FontSettings() = saved_;
    SetSHXDefaultFont(savedFont_);
    // Restores each saved variable, overwriting any value the test set, or removes it when it was
    // not set before.
    for (const auto& [name, value] : env_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  TFontSettings saved_;
  std::string savedFont_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
};

TEST_F(FontSettingsTest, UseSHXSwitchedOffForAScope) {
  FontSettings().UseSHXFonts = true;
  {
    // Switches UseSHXFonts off for as long as this object exists; it is back on after the closing
    // brace.
    TSHXFontsOff off;
    EXPECT_FALSE(FontSettings().UseSHXFonts);
  }
  EXPECT_TRUE(FontSettings().UseSHXFonts);
}

TEST_F(FontSettingsTest, NoAutoCADPathsHere) {
  std::vector<std::string> paths{"/kept"};
  std::string message;
  // On failure the list is left as it was and only the message is set.
  EXPECT_FALSE(FindAutoCADSHXPaths(paths, message));
  EXPECT_EQ(paths, std::vector<std::string>{"/kept"});
  EXPECT_EQ(message, "There are no AutoCAD SHX fonts paths");
}

// Settings first, then the drawing's folder, then the XDG folders.
TEST_F(FontSettingsTest, SearchPathOrder) {
  setenv("XDG_DATA_HOME", "/home/u/.data", 1);
  setenv("XDG_DATA_DIRS", "/usr/local/share/:/usr/share", 1);
  // Spaces, empty items and the trailing ';' are dropped, giving "/one;/two;".
  FontSettings().SHXSearchPaths = " /one ;; /two;";
  // The data folders each gain fonts/shx/, and "/usr/local/share/" keeps a single slash.
  EXPECT_EQ(BuildSHXSearchPath("/drawings/"),
            "/one;/two;/drawings/;/home/u/.data/fonts/shx/;/usr/local/share/fonts/shx/;"
            "/usr/share/fonts/shx/;");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  setenv("HOME", "/home/v", 1);
  // With no XDG variables set, HOME's .local/share is used together with the two system folders,
  // and an empty drawing folder is left out.
  FontSettings().SHXSearchPaths.clear();
  EXPECT_EQ(BuildSHXSearchPath(""),
            "/home/v/.local/share/fonts/shx/;/usr/local/share/fonts/shx/;/usr/share/fonts/shx/;");
}

TEST_F(FontSettingsTest, FolderIndexIgnoresLetterCase) {
  TempFolder folder;
  std::ofstream(folder.Path() / "simplex.shx") << "x";
  std::ofstream(folder.Path() / "Romans.SHX") << "x";
  std::filesystem::create_directory(folder.Path() / "sub.shx");
  TFolderIndex index;
  // The match ignores letter case and returns the name as spelled on disk.
  EXPECT_EQ(index.Find(folder.Slash(), "SIMPLEX.SHX"), folder.Slash() + "simplex.shx");
  EXPECT_EQ(index.Find(folder.Slash(), "simplex.shx"), folder.Slash() + "simplex.shx");
  EXPECT_EQ(index.Find(folder.Slash(), "romans.shx"), folder.Slash() + "Romans.SHX");
  EXPECT_EQ(index.Find(folder.Slash(), "sub.shx"), "") << "folders are not fonts";
  EXPECT_EQ(index.Find(folder.Slash(), "txt.shx"), "");
  EXPECT_TRUE(index.HasFileWithExtension(folder.Slash(), ".shx"));
  // The listing is kept: a file added later is not seen by this index.
  std::ofstream(folder.Path() / "txt.shx") << "x";
  EXPECT_EQ(index.Find(folder.Slash(), "txt.shx"), "");
  // A new index lists the folder again, so it finds the file added later.
  EXPECT_EQ(TFolderIndex().Find(folder.Slash(), "TXT.SHX"), folder.Slash() + "txt.shx");
}

TEST_F(FontSettingsTest, FontsFolderAndShellNames) {
  std::string path;
  // The fonts folder must be found on this system, and its path ends in '/'.
  ASSERT_TRUE(FindFontsFolder(path));
  EXPECT_EQ(path.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(ShellFolderName(20), "Fonts");
  EXPECT_EQ(ShellFolderName(16), "Desktop");
  EXPECT_EQ(ShellFolderName(26), "AppData");
  // A number this function does not know gives an empty name.
  EXPECT_EQ(ShellFolderName(3), "");
}

}  // namespace
}  // namespace draftwell
