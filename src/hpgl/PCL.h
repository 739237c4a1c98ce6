#pragma once
// TpclReader: the raster pictures of a PCL print job around an HP-GL/2 plot. The plot
// reader hands it every "ESC *" sequence of the groups that carry raster graphics (start
// and end, compression and rows, sizes, cursor, logical operation, palette and image
// configuration); it decompresses the rows (methods 0, 1, 2, 3 and 10) and, at each raster
// end, makes one bitmap that the plot reader places as an image entity.
//
// Everything the job says about sizes is bounded: a row holds at most kMaxRowBytes, a
// block at most kMaxRows rows and kMaxBlockBytes bytes, and the palette stack
// kMaxPaletteStack states; what goes past is dropped and counted.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "geometry/Bitmap.h"

namespace draftwell {

class TpclReader {
 public:
  /// What the reader needs of the plot it sits in.
  class THost {
   public:
    virtual ~THost() = default;
    /// The next byte of the job (0 at its end, without advancing), and the position.
    virtual int NextByte() = 0;
    virtual int PeekByte() const = 0;
    virtual void StepBack() = 0;
    virtual size_t BytesLeft() const = 0;
    /// The cursor moved (plotter units): the plot's pen goes there too.
    virtual void CursorMoved(double x, double y) = 0;
    /// Plotter units per dot of the job's resolution, and setting that resolution.
    virtual double PlotterUnitsPerDot() const = 0;
    virtual void SetDotsPerInch(double dotsPerInch) = 0;
    virtual double DotsPerInch() const = 0;
    /// The plot's rotation in degrees (0, 90, 180, 270).
    virtual int PlotRotation() const = 0;
    /// "ESC * r 3 U": the first five pens become the job's simple colours.
    virtual void SimpleColours() = 0;
    /// One finished picture: its top left corner at the cursor (plotter units), one pixel
    /// `pixelX` by `pixelY` plotter units.
    virtual void PlacePicture(std::shared_ptr<const TkqBitmapImage> picture, double x, double y,
                              double pixelX, double pixelY) = 0;
    /// Something the reader could not use, or repaired, by name.
    virtual void Unsupported(std::string_view name) = 0;
    virtual void Repaired(std::string_view name) = 0;
    virtual void Progress() = 0;
  };

  static constexpr size_t kMaxRowBytes = 32764;
  static constexpr size_t kMaxRows = 65535;
  static constexpr size_t kMaxBlockBytes = size_t{256} << 20;
  static constexpr size_t kMaxPaletteStack = 64;

  explicit TpclReader(THost& host);

  /// Whether the group letter after "ESC *" is one this reader interprets.
  static bool Handles(int group);
  /// Reads the parameters of one sequence of the group (the group letter already read).
  void Sequence(int group);
  /// Makes the picture of the rows collected so far, if any.
  void EndRaster();
  /// The raster operation of the next pictures (the plot's MC command).
  void SetLogicalOperation(int rop) { rop_ = static_cast<uint8_t>(rop); }
  bool RowsPending() const { return !rows_.empty(); }
  /// Between a raster start and its end: bytes outside a sequence are a damaged row's,
  /// never plot commands.
  bool InRaster() const { return inRaster_; }

  // State, public for the tests.
  double CursorX = 0, CursorY = 0;  // plotter units; Y grows down the page
  int Compression = 0;
  std::array<uint32_t, 256> Palette{};  // 0x00BBGGRR

 private:
  using TRow = std::optional<std::vector<uint8_t>>;  // empty: a blank row

  void Handle(int group, int letter, bool relative, int64_t value);
  std::vector<uint8_t> ReadBytes(int64_t count);
  void AppendRow(std::vector<uint8_t> input);
  void AppendBlank(int64_t count);
  std::vector<uint8_t> Decompress(const std::vector<uint8_t>& in) const;

  THost& host_;
  std::vector<TRow> rows_;
  size_t blockBytes_ = 0;
  bool dropped_ = false;
  bool inRaster_ = false;
  int64_t sourceWidth_ = 0, sourceHeight_ = 0;
  int64_t destWidth_ = 0, destHeight_ = 0;  // decipoints
  size_t widest_ = 0;
  int64_t startMode_ = 0;
  uint8_t colour_[3] = {};
  std::array<uint8_t, 18> config_{};  // colour space, pixel encoding mode, bits per index
  uint8_t rop_ = 252;
  struct TSaved {
    std::array<uint8_t, 18> Config;
    std::array<uint32_t, 256> Palette;
  };
  std::vector<TSaved> stack_;
};

}  // namespace draftwell
