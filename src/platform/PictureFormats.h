#pragma once
// The registry of graphic classes by file extension and clipboard format. The class that
// opens a file is chosen by the file's extension alone; the Open dialog's filter is built
// from the same list. Every format is registered at start-up in one place
// (RegisterAllFormats).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphic.h"

namespace draftwell {

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

/// One registered extension.
struct TPictureFormat {
  std::string Extension;    // as registered, without the dot: "dxf", "SVG"
  std::string Description;  // for the Open dialog: "AutoCAD DXF"
  std::string ClassName;    // the graphic class; entries of one class and description
                            // share one filter entry
  TGraphicFactory Create;
};

/// One entry of an Open dialog filter.
struct TFileFilter {
  std::string Description;
  std::vector<std::string> Patterns;  // "*.dxf", lower case
  /// "AutoCAD DXF (*.dxf)", "HPGL/2 image (*.plt *.hgl)"; join entries with ";;" for Qt.
  std::string Text() const;
};

class TPictureFormats {
 public:
  /// Registers (or re-registers, replacing the class) an extension, without the dot.
  void Register(std::string_view extension, std::string_view description,
                std::string_view className, TGraphicFactory create);
  /// Links a clipboard format name to a graphic class.
  void RegisterClipboardFormat(std::string_view format, std::string_view className,
                               TGraphicFactory create);
  /// Drops every extension and clipboard format of the class.
  void Unregister(std::string_view className);

  /// The entry of an extension (with or without its dot), ignoring letter case; null when
  /// none is registered.
  const TPictureFormat* FindExtension(std::string_view extension) const;
  /// A new, empty graphic of the class registered for the file's extension. Throws
  /// EInvalidGraphic "Unknown picture file extension (.xyz)" when there is none.
  std::unique_ptr<TGraphic> CreateForFile(std::string_view fileName) const;
  /// A new graphic of the class linked to the clipboard format; null when none is.
  std::unique_ptr<TGraphic> CreateForClipboardFormat(std::string_view format) const;
  /// The registered clipboard format names, in registration order (drawings first).
  std::vector<std::string> ClipboardFormats() const;

  /// The Open dialog filter: all registered extensions first, then one entry per format
  /// (class and description) in registration order.
  std::vector<TFileFilter> OpenDialogFilter() const;
  const std::vector<TPictureFormat>& Formats() const { return formats_; }

 private:
  struct ClipboardEntry {
    std::string Format;
    std::string ClassName;
    TGraphicFactory Create;
  };
  std::vector<TPictureFormat> formats_;
  std::vector<ClipboardEntry> clipboard_;
};

/// The process-wide registry the picture and the viewer use. User-interface thread only.
TPictureFormats& PictureFormats();

/// The text after the last dot of the file name's last component, without the dot; empty
/// when there is none ("a.b/c" has none, ".profile" is "profile").
std::string FileExtension(std::string_view fileName);

}  // namespace draftwell
