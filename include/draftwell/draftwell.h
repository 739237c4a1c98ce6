#pragma once
// Draftwell: opens CAD drawings (DXF, DWG, CGM) and raster pictures, tells what they hold and
// draws them into images or files.
//
//   draftwell::Drawing drawing = draftwell::Drawing::Open("plan.dwg");
//   for (const draftwell::LayoutInfo& layout : drawing.Layouts()) ...
//   drawing.RenderToFile("plan.png", {.Width = 2000});
//
// Rendering needs Qt's GUI module: the library starts a QGuiApplication (offscreen when
// there is no display) unless the program has one already. Calls on one Drawing must not
// run at the same time; different Drawings may be used from different threads only when
// the program has made its own QGuiApplication.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define DRAFTWELL_API __attribute__((visibility("default")))

namespace draftwell {

/// The library's version, "MAJOR.MINOR.PATCH".
DRAFTWELL_API const char* LibraryVersion();

/// A file that cannot be opened or written, a layout the drawing lacks, an output kind
/// that is not known. what() says which, with the file's name.
class DRAFTWELL_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A layout of a drawing: the model space or a paper space sheet.
struct LayoutInfo {
  std::string Name;
  /// False for an empty layout; the extents are then 0.
  bool HasExtents = false;
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

enum class ColorMode { Color, Monochrome, Gray };

struct RenderOptions {
  /// Output size in pixels (points for PDF). With one side 0 it follows the drawing's
  /// aspect; with both 0 the longer side is 1600.
  int Width = 0;
  int Height = 0;
  /// A layout name (any case) or index as text; empty: the layout the drawing opens with.
  std::string Layout;
  /// 0xRRGGBB. Drawings draw black on white and white on black.
  uint32_t Background = 0xFFFFFF;
  ColorMode Mode = ColorMode::Color;
  bool LineWeights = true;
};

/// Pixels of a rendered image, 0xFFRRGGBB each, row by row from the top.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const {
    return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
  }
};

class DRAFTWELL_API Drawing {
 public:
  /// Opens a drawing or picture; the kind comes from the file's contents and extension.
  /// Throws Error when the file cannot be read.
  static Drawing Open(const std::string& path);

  Drawing(Drawing&&) noexcept;
  Drawing& operator=(Drawing&&) noexcept;
  ~Drawing();

  /// "DXF", "DWG", "PNG", ...: the file's extension in capitals.
  std::string Format() const;
  /// The release that wrote a drawing ("AC1027"); empty for pictures.
  std::string Version() const;
  /// False for raster pictures, which have no layouts or entities.
  bool IsDrawing() const;
  std::vector<LayoutInfo> Layouts() const;
  /// Entities of the model and paper spaces by class name ("TkqDXFLine": 120, ...).
  std::map<std::string, int> EntityCounts() const;
  /// What the load could not read in full, one line each.
  std::vector<std::string> Warnings() const;

  /// Draws into a new image. Throws Error for a layout the drawing lacks.
  Image Render(const RenderOptions& options = {}) const;
  /// Draws into a PNG, BMP, JPEG or PDF file chosen by the path's extension. Throws Error.
  void RenderToFile(const std::string& path, const RenderOptions& options = {}) const;

 private:
  struct Impl;
  explicit Drawing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace draftwell
