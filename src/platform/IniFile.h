#pragma once
// TIniFile: a settings file of "[Section]" headers and "Key=Value" lines, as the viewer
// keeps its "Settings.ini". Keys keep their exact spelling, spaces included ("Use SHX");
// look-ups ignore ASCII letter case, as INI files always have. Lines it does not
// understand (comments, blank lines) stay where they are, so writing the file back changes
// only the values that were set. No Qt: the font settings of the core read it too.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Errors.h"

namespace draftwell {

/// A settings file that exists but cannot be read, or cannot be written; the message names
/// the file.
class EIniFileError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

class TIniFile {
 public:
  /// Reads the file when it exists; a missing file is an empty one. Throws EIniFileError
  /// when the file exists but cannot be read.
  explicit TIniFile(std::filesystem::path fileName);

  const std::filesystem::path& FileName() const { return fileName_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  /// The value with surrounding blanks removed and one pair of matching surrounding quotes
  /// taken off; the default when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  /// A whole decimal number; the default when missing or not a number.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  /// A number (non-zero is true) or "true"/"false", "yes"/"no", "on"/"off"; the default
  /// otherwise.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  /// Sets a value in memory (UpdateFile writes it). An existing key keeps its spelling and
  /// place; a new one goes at the end of its section, a new section at the end of the
  /// file. Line breaks in the value become spaces; a value with outer blanks or quotes is
  /// quoted so that it reads back unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  /// Writes "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

  /// Writes the contents to the file, creating its folder, through a temporary file that
  /// replaces the old one only once it is complete. Throws EIniFileError naming the file.
  void UpdateFile() const;
  /// A value was written since the file was read or last updated.
  bool Modified() const { return modified_; }

 private:
  // The line index of the section header, or -1.
  long FindSection(std::string_view section) const;
  // The line index of the key inside the section that starts after header, or -1.
  long FindKey(long header, std::string_view key) const;

  std::filesystem::path fileName_;
  std::vector<std::string> lines_;
  mutable bool modified_ = false;
};

}  // namespace draftwell
