#pragma once
// TkqHPGLImage: the picture of an HP-GL/2 plot (also one inside a PCL or PJL job). It
// reads the plot with the HP-GL reader into plotter units, one layout per page, and
// draws it with the drawing image's pipeline.

#include <string>
#include <string_view>

#include "render/DXFImage.h"

namespace draftwell {

class TkqHPGLImage : public TkqDXFImage {
 public:
  static constexpr const char* kClipboardFormat = "Korvane HPGL Image";
  /// The extensions the image is registered under (matched ignoring case).
  static constexpr std::string_view kExtensions[] = {"plt", "hgl", "hg",  "hpg",  "plo",
                                                     "hp",  "hp1", "hp2", "hpgl", "hpgl2",
                                                     "gl2", "prn", "spl", "rtl"};

  TkqHPGLImage();

  TkqConverterRef CreateConverter() override;
  std::string ClipboardFormat() const override { return kClipboardFormat; }
  /// Throws EInvalidGraphic "Invalid HPGL data" for another format or no data.
  void LoadFromClipboardFormat(std::string_view format, std::string_view data) override;
  /// Another image that is loading is asked to stop (nothing more: its load unwinds on
  /// its own); the shared SHX setting is off while the plot loads.
  void LoadFromStream(std::istream& stream) override;
  void LoadFromFile(const std::string& fileName) override;
  void AttachDrawProc(TkqDXFEntity& entity) override;
  /// Shares the other image's drawing and copies the paper size.
  void Assign(const TkqHPGLImage& source);

  /// Take PS (plot size) commands as the paper size.
  bool PlotSizeOption = false;
  /// The paper size the plot gave, in plotter units, and the print page size in
  /// hundredths of a millimetre.
  double PaperX = 8128, PaperY = 10160;
  int32_t PageWidth = 21000, PageLength = 29200;

 protected:
  void ReadSource(std::string bytes) override;

 private:
  void StopOtherLoad();
  void ComputePageSize();
};

/// Registers the HP-GL/2 image under its extensions ("HPGL/2 image") and its clipboard
/// format.
void RegisterHPGLImage(TPictureFormats& formats);

}  // namespace draftwell
