#pragma once
// External references: a block whose record names another DXF or DWG file draws that
// drawing's model space in its place. The drawing is read by the reader layer through
// TkqXrefLoader; the model only finds the file, guards against cycles and walks it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/DXFConv.h"
#include "model/Entity.h"

namespace draftwell {

/// External references nested deeper than this are not loaded.
inline constexpr int kMaxXrefDepth = 16;

/// Reads the drawing file of an external reference into a new converter whose
/// ParentConverter is `host` (set before reading, so that nested references see the
/// chain). Throws the reader's error when the file cannot be read.
class TkqXrefLoader {
 public:
  virtual ~TkqXrefLoader() = default;
  virtual TkqConverterRef Load(const std::filesystem::path& file, TkqDXFConverter& host) = 0;
};

/// Finds the file a drawing names, with Windows paths taken apart by hand (drive
/// letters, "\" separators, UNC names). In order: the name itself when it is an
/// absolute POSIX path; `baseFolder` joined with a relative name; a file in
/// `baseFolder` whose name matches the last part of the name, ignoring letter case.
/// Only regular files count; names with a URL scheme ("http://") find nothing.
std::optional<std::filesystem::path> FindReferencedFile(std::string_view name,
                                                        const std::filesystem::path& baseFolder);

/// An external reference: the converter of another drawing, drawn as a child of the
/// block that names it.
class TkqDXFXref : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFXref"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFXref>(); }
  TBox3 GetBox() override { return Box; }
  /// Walks the referenced drawing's model space with the host's walk state.
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  /// Links the referenced drawing to the host: its parent, its box, the host's numbers of
  /// parts in circles and splines.
  void Loaded(TkqDXFConverter* converter) override;
  /// Finds and reads the file `path` names for the host drawing. False (with a line in
  /// the host's load report) when it is not found, has another kind, leads back to a
  /// drawing being loaded, nests too deep or cannot be read.
  bool LoadFile(const std::string& path, TkqDXFConverter& host);

  TBox3 Box = EmptyBox3();
  TkqConverterRef Drawing;  // the referenced drawing, shared with nobody else
  std::string Name;         // the file name without extension
  std::string Path;
};

}  // namespace draftwell
