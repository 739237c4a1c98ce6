#pragma once
// Raster images placed in a drawing: the definition names the file and holds its decoded
// pixels, the image entity places them as a parallelogram (insertion point, one pixel
// along U and along V) with an optional clip boundary. Files are decoded only by the
// raster decoder a higher layer installs (TkqRasterDecoder): the model never opens a
// picture through the picture registry, which would also open drawings.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Bitmap.h"
#include "model/SimpleEntities.h"

namespace draftwell {

/// Decodes raster files (BMP, JPEG, PNG, TIFF, GIF) into bitmaps. Implemented over Qt's
/// image reader and installed by the format layer, which the model cannot include.
class TkqRasterDecoder {
 public:
  virtual ~TkqRasterDecoder() = default;
  /// The pixels of the file; throws (EBitmapError or another std::exception) with the
  /// reason when it is not a raster file of an allowed format or is too large.
  virtual std::shared_ptr<const TkqBitmapImage> DecodeFile(const std::filesystem::path& file) = 0;
  /// The same for file data held in memory (pictures embedded in a drawing).
  virtual std::shared_ptr<const TkqBitmapImage> DecodeBytes(std::string_view bytes) = 0;
};

/// A raster image file definition (IMAGEDEF).
class TkqDXFImageDef : public TkqDXFObjectEntity {
 public:
  const char* ClassName() const override { return "TkqDXFImageDef"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFImageDef>();
  }
  /// Joins the converter's Images list and loads the picture.
  void Loaded(TkqDXFConverter* converter) override;
  /// Finds the file beside the drawing as external references are found and decodes it.
  /// A file not found or not readable leaves the picture empty, with one warning per
  /// file in the load report.
  void LoadPicture(TkqDXFConverter& converter);

  std::string FileName;                           // group 1
  TPoint3 Size;                                   // pixels, as stored (group 10)
  std::shared_ptr<const TkqBitmapImage> Picture;  // null or empty: none
};

/// Display flags of an image (group 70).
enum TkqImageDisplay : int32_t {
  kImageShow = 1,
  kImageShowUnaligned = 2,
  kImageUseClip = 4,
  kImageTransparent = 8,
};

/// A placed raster image (IMAGE). After loading, Point1 is the insertion point (the
/// lower left corner of the picture), Point2 the end of the bottom edge, Point3 the end
/// of the left edge and Point4 the opposite corner, as a solid's corners.
class TkqDXFImageEnt : public TkqDXFSolid {
 public:
  const char* ClassName() const override { return "TkqDXFImageEnt"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFImageEnt>();
  }
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;
  /// The type name with the picture's size: "IMAGE 640 x 480".
  std::string GetEntityName() const override;

  /// Shares the picture of the definition ImageDefHandle names, once; an entity with a
  /// picture of its own keeps it.
  void ResolvePicture(TkqDXFConverter& converter);
  /// Gives the entity a picture of its own (readers that carry the pixels themselves).
  void SetPicture(std::shared_ptr<const TkqBitmapImage> picture);
  bool HasPicture() const { return Picture && !Picture->Empty(); }

  /// The world point of a pixel position (x right, y down from the top left corner of
  /// the picture; pixel centres at halves).
  TPoint3 PixelToWorld(double x, double y) const;
  /// The clip boundary as world points; empty when the image is not clipped.
  std::vector<TPoint3> ClipPolygon() const;

  TPoint3 Insertion;
  TPoint3 UVector{1, 0, 0};  // one pixel along the picture's X
  TPoint3 VVector{0, 1, 0};  // one pixel along its Y (up)
  TPoint3 Size;              // pixels: X width, Y height
  int32_t ImageDefHandle = -1;
  double Rotation = 0;  // degrees, added by the 3-D view
  int32_t DisplayFlags = kImageShow | kImageShowUnaligned;
  bool Clipping = false;            // group 280
  int32_t ClipType = 1;             // 1 rectangle (two corners), 2 polygon
  std::vector<TPoint3> ClipPoints;  // pixel coordinates, from the top left pixel's centre
  int32_t Brightness = 50;          // 0-100
  int32_t Contrast = 50;            // 0-100
  int32_t Fade = 0;                 // 0-100
  std::shared_ptr<const TkqBitmapImage> Picture;
  bool SharedPicture = false;  // the definition's
  bool Monochrome = false;
  bool Resolved = false;
};

}  // namespace draftwell
